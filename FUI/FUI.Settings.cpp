/*
 * Preferences dialog with View, Applications and Discovery tabs, plus two helpers. TColorComboBox
 * picks an ARGB colour from a named list, "none" or one custom value. TAppGridModel shows
 * MainData().Apps as table rows. ShowPreferences loads TPreferenceValues into the widgets with
 * SetValues, runs the dialog modally and copies them back with GetValues on OK. The Applications
 * tab works differently: its Add, Edit and Delete actions change MainData().Apps at once through
 * InvokeApplicationEditor, then resync the grid with UpdateView. Those changes remain even if the
 * dialog is cancelled.
 */
#include "FUI.Settings.h"

#include "Common.MainData.h"
#include "FUI.Actions.h"
#include "FUI.ApplicationEdit.h"
#include "FUI.Seams.h"
#include "FUI.UIHelpers.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>
#include <memory>

namespace {

// The named colours offered, in alphabetical order: light tints for the row
// backgrounds, strong colours for the highlight. Each name without its blanks
// is one the colour parser knows.
constexpr std::array ColorNames = {
    "Alice Blue",   "Antique White", "Aqua",          "Azure",          "Beige",        "Bisque",
    "Black",        "Blanched Almond", "Blue",        "Coral",          "Cornsilk",     "Dark Gray",
    "Dark Orange",  "Floral White",  "Fuchsia",       "Gainsboro",      "Ghost White",  "Gold",
    "Gray",         "Green",         "Honeydew",      "Ivory",          "Khaki",        "Lavender",
    "Lavender Blush", "Lemon Chiffon", "Light Blue",  "Light Cyan",     "Light Gray",   "Light Green",
    "Light Pink",   "Light Salmon",  "Light Sky Blue", "Light Steel Blue", "Light Yellow", "Lime",
    "Linen",        "Maroon",        "Mint Cream",    "Misty Rose",     "Moccasin",     "Navy",
    "Old Lace",     "Olive",         "Orange",        "Pale Green",     "Pale Turquoise", "Papaya Whip",
    "Peach Puff",   "Pink",          "Plum",          "Powder Blue",    "Purple",       "Red",
    "Seashell",     "Silver",        "Sky Blue",      "Snow",           "Teal",         "Tomato",
    "Violet",       "Wheat",         "White",         "White Smoke",    "Yellow",       "Yellow Green",
};

QRgb NamedColor(const char* name)
{
    // "Light Sky Blue" becomes "lightskyblue" for QColor. The named colours are opaque, so their
    // alpha is 0xFF; even Black, 0xFF000000, differs from 0, the value for "none".
    return QColor(QString::fromLatin1(name).remove(QLatin1Char(' ')).toLower()).rgba();
}

// A swatch: the colour over a light checkerboard (so that translucent colours
// show as such) in a dark frame; "none" is an empty frame crossed out.
QIcon Swatch(std::uint32_t argb, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // One pixel smaller than the pixmap, because drawRect with a one-pixel pen covers width plus
    // one; 28x14 gives a 27x13 box.
    const QRect box(0, 0, size.width() - 1, size.height() - 1);
    painter.fillRect(box, Qt::white);
    // ARGB 0 means "none": a white box crossed by a red diagonal.
    if (argb == 0) {
        painter.setPen(QPen(QColor(0xC0, 0x30, 0x30), 1));
        painter.drawLine(box.bottomLeft(), box.topRight());
    } else {
        // The grey 4-pixel checks are drawn only under translucent colours, and each row of checks
        // starts at 0 or 4 by turns. The colour painted next blends over them, so the pattern
        // shows through.
        if (qAlpha(argb) < 255)
            for (int y = 0; y < box.height(); y += 4)
                for (int x = (y / 4) % 2 * 4; x < box.width(); x += 8)
                    painter.fillRect(x, y, 4, 4, QColor(0xCC, 0xCC, 0xCC));
        painter.fillRect(box, QColor::fromRgba(argb));
    }
    painter.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
    painter.drawRect(box);
    return QIcon(pixmap);
}

QString ColorText(std::uint32_t argb)
{
    // Eight upper-case hex digits, zero-padded: 0x80FF0000 gives "#80FF0000".
    return QStringLiteral("#%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// ---------------------------------------------------------------------------
// TColorComboBox

TColorComboBox::TColorComboBox(QWidget* parent) : QComboBox(parent)
{
    // These settings come before the swatches, which take their size from iconSize().
    setIconSize(QSize(28, 14));
    setMaxVisibleItems(20);
    // Entry 0 is always "none", with data 0.
    addItem(Swatch(0, iconSize()), QStringLiteral("none"), QVariant::fromValue<uint>(0));
    for (const char* name : ColorNames) {
        const QRgb argb = NamedColor(name);
        addItem(Swatch(argb, iconSize()), QString::fromLatin1(name), QVariant::fromValue<uint>(argb));
    }
    // The count of "none" plus the named colours; entries from this index on are custom.
    FNamedCount = count();
    setCurrentIndex(0);
}

std::uint32_t TColorComboBox::Color() const
{
    // With no current entry the colour reads as 0, that is "none".
    return currentIndex() < 0 ? 0 : currentData().toUInt();
}

void TColorComboBox::SetColor(std::uint32_t argb)
{
    // An exact ARGB match, alpha included, against "none" and the named entries; the first match
    // wins.
    for (int i = 0; i < FNamedCount; ++i)
        if (itemData(i).toUInt() == argb) {
            setCurrentIndex(i);
            return;
        }
    // Only the value set last needs an entry of its own.
    while (count() > FNamedCount)
        removeItem(count() - 1);
    // Labelled with its hex text, for example "#80FF0000", and shown over the checkerboard when
    // translucent.
    addItem(Swatch(argb, iconSize()), ColorText(argb), QVariant::fromValue<uint>(argb));
    setCurrentIndex(count() - 1);
}

// ---------------------------------------------------------------------------
// TAppGridModel

void TAppGridModel::Reset() { TCountedTableModel::Reset(static_cast<int>(MainData().Apps.Count())); }

QVariant TAppGridModel::data(const QModelIndex& index, int role) const
{
    const int row = DisplayIndex(index, role, MainData().Apps.Count());
    // A negative value means this index and role get no display value.
    if (row < 0)
        return {};
    const TExtAppItem& app = MainData().Apps[static_cast<std::size_t>(row)];
    switch (index.column()) {
    case clName:
        return ToQ(app.Name);
    case clCommandLine:
        return ToQ(app.ExecPath);
    default:
        // The clShortcut column is empty in every row.
        return {};   // the shortcut is not shown
    }
}

QVariant TAppGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers with the display role have text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case clName:
        return QStringLiteral("Name");
    case clCommandLine:
        return QStringLiteral("Command line");
    case clShortcut:
        return QStringLiteral("Shortcut");
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------
// TfmSettings

TfmSettings::TfmSettings(QWidget* owner)
    : TfmBaseDialogWithButtons(owner),
      tcSettings(new QTabWidget(Client)),
      tiView(new QWidget),
      gbReportView(new QGroupBox(QStringLiteral("Report presentation"), tiView)),
      cbDisplayHorGridLines(new QCheckBox(QStringLiteral("Display horizontal grid lines"), gbReportView)),
      cbDisplayVerGridLines(new QCheckBox(QStringLiteral("Display vertical grid lines"), gbReportView)),
      lbOddRowColor(new QLabel(QStringLiteral("Odd row colour"), gbReportView)),
      cmbOddRowColor(new TColorComboBox(gbReportView)),
      lbEvenRowColor(new QLabel(QStringLiteral("Even row colour"), gbReportView)),
      cmbEvenRowColor(new TColorComboBox(gbReportView)),
      lbHighlightColor(new QLabel(QStringLiteral("Filter highlight colour"), gbReportView)),
      cmbHighlightColor(new TColorComboBox(gbReportView)),
      lbMACFormat(new QLabel(QStringLiteral("MAC address format"), gbReportView)),
      cmbMACFormat(new QComboBox(gbReportView)),
      gbOutput(new QGroupBox(QStringLiteral("File output"), tiView)),
      lbCSVDelimiter(new QLabel(QStringLiteral("CSV file delimiter"), gbOutput)),
      cmbCSVDelimiter(new QComboBox(gbOutput)),
      edCSVDelimiter(new QLineEdit(gbOutput)),
      lbCSVEncoding(new QLabel(QStringLiteral("CSV file encoding"), gbOutput)),
      cmbCSVEncoding(new QComboBox(gbOutput)),
      cbFullRow(new QCheckBox(QStringLiteral("Don't replace repeating values in CSV and HTML output with whitespace"),
                              gbOutput)),
      tiApplications(new QWidget),
      gdApps(new QTableView(tiApplications)),
      acAddApp(new TAction(QStringLiteral("Add..."), this)),
      acEditApp(new TAction(QStringLiteral("Edit..."), this)),
      acDelApp(new TAction(QStringLiteral("Delete"), this)),
      btAdd(new QPushButton(tiApplications)),
      btEdit(new QPushButton(tiApplications)),
      btDelete(new QPushButton(tiApplications)),
      tiDiscovery(new QWidget),
      gbIPAddress(new QGroupBox(QStringLiteral("IP address"), tiDiscovery)),
      cbScanNetwork(new QCheckBox(QStringLiteral("Scan the current subnet for MAC-to-IP address mappings"),
                                  gbIPAddress)),
      lbAttempts(new QLabel(QStringLiteral("Attempts"), gbIPAddress)),
      nbAttempts(new QSpinBox(gbIPAddress)),
      FModel(new TAppGridModel(this))
{
    setWindowTitle(QStringLiteral("Preferences"));
    SetClientSize(585, 497);
    tcSettings->setObjectName(QStringLiteral("tcSettings"));
    // The page widgets were made without a parent; addTab reparents them, so they are deleted with
    // the tab widget.
    tcSettings->addTab(tiView, QStringLiteral("View"));
    tcSettings->addTab(tiApplications, QStringLiteral("Applications"));
    tcSettings->addTab(tiDiscovery, QStringLiteral("Discovery"));
    auto* clientLayout = new QVBoxLayout(Client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(tcSettings);

    // ---- View ----
    cmbMACFormat->addItems({QStringLiteral("AA-BB-CC-DD-EE-FF"), QStringLiteral("AA:BB:CC:DD:EE:FF"),
                            QStringLiteral("AABBCCDDEEFF")});
    cmbCSVDelimiter->addItems({QStringLiteral("System default"), QStringLiteral("Custom")});
    cmbCSVEncoding->addItems({QStringLiteral("System default"), QStringLiteral("UTF-8"), QStringLiteral("UTF-16")});
    // Room for four 'M' characters plus 12 pixels.
    edCSVDelimiter->setFixedWidth(edCSVDelimiter->fontMetrics().horizontalAdvance(QStringLiteral("MMMM")) + 12);
    const QList<QLabel*> viewLabels{lbOddRowColor, lbEvenRowColor, lbHighlightColor, lbMACFormat,
                                    lbCSVDelimiter, lbCSVEncoding};
    for (QLabel* label : viewLabels)
        label->setTextFormat(Qt::PlainText);
    lbOddRowColor->setBuddy(cmbOddRowColor);
    lbEvenRowColor->setBuddy(cmbEvenRowColor);
    lbHighlightColor->setBuddy(cmbHighlightColor);
    lbMACFormat->setBuddy(cmbMACFormat);
    lbCSVDelimiter->setBuddy(cmbCSVDelimiter);
    lbCSVEncoding->setBuddy(cmbCSVEncoding);
    // Both groups' drop-downs line up: one width for all, the labels' column as
    // wide as the widest label.
    int labelWidth = 0;
    for (QLabel* label : viewLabels)
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    const QList<QComboBox*> combos{cmbOddRowColor, cmbEvenRowColor, cmbHighlightColor, cmbMACFormat,
                                   cmbCSVDelimiter, cmbCSVEncoding};
    // 200 pixels is the minimum; a wider size hint raises the width for all six combo boxes.
    int comboWidth = 200;
    for (QComboBox* combo : combos)
        comboWidth = std::max(comboWidth, combo->sizeHint().width());
    for (QComboBox* combo : combos)
        combo->setFixedWidth(comboWidth);

    auto* report = new QGridLayout(gbReportView);
    // The check boxes span all three columns; row 2 is a 6-pixel gap; the label and combo rows
    // start at row 3.
    report->addWidget(cbDisplayHorGridLines, 0, 0, 1, 3);
    report->addWidget(cbDisplayVerGridLines, 1, 0, 1, 3);
    report->setRowMinimumHeight(2, 6);
    int row = 3;
    const std::pair<QLabel*, QComboBox*> reportRows[] = {{lbOddRowColor, cmbOddRowColor},
                                                         {lbEvenRowColor, cmbEvenRowColor},
                                                         {lbHighlightColor, cmbHighlightColor},
                                                         {lbMACFormat, cmbMACFormat}};
    for (const auto& [label, combo] : reportRows) {
        report->addWidget(label, row, 0);
        report->addWidget(combo, row, 1);
        ++row;
    }
    // Both grids use labelWidth + 12, so their combo boxes start at the same x.
    report->setColumnMinimumWidth(0, labelWidth + 12);
    // Column 2 takes the spare width, keeping the fixed-width combo boxes packed to the left.
    report->setColumnStretch(2, 1);

    auto* delimiter = new QHBoxLayout;
    delimiter->addWidget(cmbCSVDelimiter);
    delimiter->addWidget(edCSVDelimiter);
    delimiter->addStretch(1);
    auto* output = new QGridLayout(gbOutput);
    output->addWidget(lbCSVDelimiter, 0, 0);
    output->addLayout(delimiter, 0, 1);
    output->addWidget(lbCSVEncoding, 1, 0);
    output->addWidget(cmbCSVEncoding, 1, 1);
    output->setRowMinimumHeight(2, 6);
    // Row 3 follows the 6-pixel gap in row 2, as in the report grid.
    output->addWidget(cbFullRow, 3, 0, 1, 3);
    output->setColumnMinimumWidth(0, labelWidth + 12);
    output->setColumnStretch(2, 1);

    auto* viewLayout = new QVBoxLayout(tiView);
    viewLayout->addWidget(gbReportView);
    viewLayout->addWidget(gbOutput);
    viewLayout->addStretch(1);

    // ---- Applications ----
    gdApps->setModel(FModel);
    gdApps->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdApps->setSelectionMode(QAbstractItemView::SingleSelection);
    gdApps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdApps->setTabKeyNavigation(false);
    gdApps->verticalHeader()->hide();
    // All rows are 21 pixels high and cannot be resized.
    gdApps->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    gdApps->verticalHeader()->setDefaultSectionSize(21);
    gdApps->horizontalHeader()->setSectionsMovable(true);
    gdApps->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    gdApps->horizontalHeader()->setHighlightSections(false);
    // The last column, Shortcut, fills whatever width is left.
    gdApps->horizontalHeader()->setStretchLastSection(true);
    gdApps->setColumnWidth(TAppGridModel::clName, 140);
    // Leaves the last column its default width within the designed size.
    gdApps->setColumnWidth(TAppGridModel::clCommandLine, 200);
    SetHorGridLines(gdApps, true);
    SetVerGridLines(gdApps, false);

    const auto enabledAnytime = [](TAction& sender) { sender.setEnabled(true); };
    // Add is always available; Edit and Delete follow whether a row is selected.
    const auto enabledWhenSelected = [this](TAction& sender) { sender.setEnabled(SelectedRow() >= 0); };
    acAddApp->OnUpdate = enabledAnytime;
    acEditApp->OnUpdate = enabledWhenSelected;
    acDelApp->OnUpdate = enabledWhenSelected;
    acAddApp->OnExecute = [this](TAction&) { acAddAppExecute(); };
    acEditApp->OnExecute = [this](TAction&) { acEditAppExecute(); };
    acDelApp->OnExecute = [this](TAction&) { acDelAppExecute(); };
    BindButton(btAdd, acAddApp);
    BindButton(btEdit, acEditApp);
    BindButton(btDelete, acDelApp);
    auto* appButtons = new QVBoxLayout;
    for (QPushButton* button : {btAdd, btEdit, btDelete}) {
        // Not a default button: Return in the dialog still means OK.
        button->setAutoDefault(false);   // Return still means OK
        appButtons->addWidget(button);
    }
    appButtons->addStretch(1);
    auto* appsLayout = new QHBoxLayout(tiApplications);
    appsLayout->addWidget(gdApps, 1);
    appsLayout->addLayout(appButtons);
    // Connected after setModel, because setModel replaces the selection model and a connection to
    // the old one would never fire.
    connect(gdApps->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(this); });

    // ---- Discovery ----
    nbAttempts->setRange(1, 10);
    nbAttempts->setSingleStep(1);
    nbAttempts->setValue(1);
    // At least 80 pixels wide.
    nbAttempts->setFixedWidth(std::max(80, nbAttempts->sizeHint().width()));
    lbAttempts->setTextFormat(Qt::PlainText);
    lbAttempts->setBuddy(nbAttempts);
    auto* attempts = new QHBoxLayout;
    attempts->addWidget(lbAttempts);
    attempts->addWidget(nbAttempts);
    attempts->addStretch(1);
    auto* scan = new QVBoxLayout(gbIPAddress);
    scan->addWidget(cbScanNetwork);
    scan->addSpacing(6);
    scan->addLayout(attempts);
    auto* discoveryLayout = new QVBoxLayout(tiDiscovery);
    discoveryLayout->addWidget(gbIPAddress);
    discoveryLayout->addStretch(1);

    // Tab order within each page: View from the grid check boxes down to the full-row box,
    // Applications from the grid to the three buttons, Discovery from the check box to the
    // attempts box.
    setTabOrder(cbDisplayHorGridLines, cbDisplayVerGridLines);
    setTabOrder(cbDisplayVerGridLines, cmbOddRowColor);
    setTabOrder(cmbOddRowColor, cmbEvenRowColor);
    setTabOrder(cmbEvenRowColor, cmbHighlightColor);
    setTabOrder(cmbHighlightColor, cmbMACFormat);
    setTabOrder(cmbMACFormat, cmbCSVDelimiter);
    setTabOrder(cmbCSVDelimiter, edCSVDelimiter);
    setTabOrder(edCSVDelimiter, cmbCSVEncoding);
    setTabOrder(cmbCSVEncoding, cbFullRow);
    setTabOrder(gdApps, btAdd);
    setTabOrder(btAdd, btEdit);
    setTabOrder(btEdit, btDelete);
    setTabOrder(cbScanNetwork, nbAttempts);

    // Choosing "Custom" or "System default" enables or disables the delimiter edit at once.
    connect(cmbCSVDelimiter, &QComboBox::currentIndexChanged, this, [this] { EnableDisableItems(); });

    tcSettings->setCurrentIndex(0);
    // Loads the application rows from MainData and sets the action states.
    UpdateView();
}

void TfmSettings::showEvent(QShowEvent* event)
{
    // Resynced before showing, so the edit's state matches the delimiter choice whatever was set
    // earlier.
    EnableDisableItems();
    TfmBaseDialogWithButtons::showEvent(event);
}

void TfmSettings::SetValues(const TPreferenceValues& values)
{
    cbDisplayHorGridLines->setChecked(values.HorGridLines);
    cbDisplayVerGridLines->setChecked(values.VerGridLines);
    // A colour that matches no named entry gets the single custom entry.
    cmbOddRowColor->SetColor(values.OddRowColor);
    cmbEvenRowColor->SetColor(values.EvenRowColor);
    cmbHighlightColor->SetColor(values.HighlightColor);
    cmbMACFormat->setCurrentIndex(values.MACFormatIndex);
    cmbCSVDelimiter->setCurrentIndex(values.DelimiterChoice);
    edCSVDelimiter->setText(values.Delimiter);
    cmbCSVEncoding->setCurrentIndex(values.EncodingIndex);
    cbFullRow->setChecked(values.FullRow);
    cbScanNetwork->setChecked(values.ScanNetwork);
    // The double is truncated and QSpinBox clamps it to 1..10: 2.7 gives 2, 0 gives 1, 15 gives
    // 10.
    nbAttempts->setValue(static_cast<int>(values.ScanAttempt));
    // Called explicitly because setCurrentIndex signals only when the index actually changes.
    EnableDisableItems();
}

void TfmSettings::GetValues(TPreferenceValues& values) const
{
    values.HorGridLines = cbDisplayHorGridLines->isChecked();
    values.VerGridLines = cbDisplayVerGridLines->isChecked();
    // A colour combo box with no entry selected yields 0, "none".
    values.OddRowColor = cmbOddRowColor->Color();
    values.EvenRowColor = cmbEvenRowColor->Color();
    values.HighlightColor = cmbHighlightColor->Color();
    values.MACFormatIndex = cmbMACFormat->currentIndex();
    values.DelimiterChoice = cmbCSVDelimiter->currentIndex();
    values.Delimiter = edCSVDelimiter->text();
    values.EncodingIndex = cmbCSVEncoding->currentIndex();
    values.FullRow = cbFullRow->isChecked();
    values.ScanNetwork = cbScanNetwork->isChecked();
    values.ScanAttempt = nbAttempts->value();
}

void TfmSettings::EnableDisableItems()
{
    // The edit is enabled only for index 1, "Custom"; index 0 or -1 disables it.
    edCSVDelimiter->setEnabled(cmbCSVDelimiter->currentIndex() > 0);
}

void TfmSettings::UpdateView()
{
    // Read before Reset and selected again afterwards if that row still exists.
    const int row = SelectedRow();
    FModel->Reset();
    if (row >= 0 && row < FModel->rowCount())
        gdApps->selectRow(row);
    gdApps->viewport()->update();
    UpdateActions(this);
}

int TfmSettings::SelectedRow() const
{
    const QModelIndexList rows = gdApps->selectionModel()->selectedRows();
    // Single selection, so this is the only selected row, or -1 when none is.
    return rows.isEmpty() ? -1 : rows.first().row();
}

bool TfmSettings::InvokeApplicationEditor(TExtAppItem& item)
{
    TfmApplicationEdit editor(this);
    editor.edName->setText(ToQ(item.Name));
    // The shortcut field is always shown empty and ShortCut is stored as 0, so shortcuts are never
    // edited here.
    editor.edShortcut->setText(QString());
    editor.edExec->setText(ToQ(item.ExecPath));
    // On anything other than OK, item is left unchanged.
    if (editor.exec() != QDialog::Accepted)
        return false;
    item.Name = FromQ(editor.edName->text());
    item.ShortCut = 0;
    item.ExecPath = FromQ(editor.edExec->text());
    return true;
}

void TfmSettings::acAddAppExecute()
{
    // When the editor is cancelled, the unique_ptr frees the new item on return; otherwise Apps
    // takes ownership.
    auto app = std::make_unique<TExtAppItem>();
    if (!InvokeApplicationEditor(*app))
        return;
    MainData().Apps.Add(std::move(app));
    UpdateView();
}

void TfmSettings::acEditAppExecute()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // The item is edited in place inside MainData().Apps.
    if (InvokeApplicationEditor(MainData().Apps[static_cast<std::size_t>(row)]))
        UpdateView();
}

void TfmSettings::acDelAppExecute()
{
    const int row = SelectedRow();
    if (row < 0 || !ConfirmMessage(this, QStringLiteral("OK to delete selected item(s)?")))
        return;
    MainData().Apps.Delete(static_cast<std::size_t>(row));
    // The selection and current index are cleared first, so UpdateView does not select whichever
    // row now occupies the deleted row's index.
    gdApps->clearSelection();
    gdApps->setCurrentIndex({});
    UpdateView();
}

bool ShowPreferences(QWidget* owner, TPreferenceValues& values)
{
    TfmSettings dialog(owner);
    dialog.SetValues(values);
    // On cancel, values is returned untouched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.GetValues(values);
    return true;
}
