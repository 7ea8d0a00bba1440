/*
 * Builds and drives the main window. It creates the actions, tool bar, menus, quick-connect and
 * quick-filter panels, mapping grid and status bar, then opens the settings (moving an unreadable
 * file aside, or falling back to in-memory session settings) and loads them into every control.
 * Commands are TAction handlers whose update handlers UpdateActionStates re-evaluates after any
 * change of selection, panel or run state; UpdateCommandKeys then gives each shared key to either
 * an external application or a window command. A mapping run goes through TMappingRun with a
 * TMainViewRunHost, whose handlers feed ScanState, the status bar, the progress bar and the
 * warnings panel, and Go both starts and stops it. The grid's colours, port filter and
 * quick-filter highlight are kept in the window and reach the model and delegate only through
 * UpdateTreeState, so every change to them must be followed by that call.
 */
#include "FUI.MainView.h"

#include "Common.ActingUser.h"
#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.MainData.h"
#include "Common.Report.CSV.h"
#include "Common.SNMPInfo.h"
#include "Common.Types.h"
#include "FUI.Actions.h"
#include "FUI.AddComment.h"
#include "FUI.Application.h"
#include "FUI.DeviceInfo.h"
#include "FUI.DeviceManager.h"
#include "FUI.Discovery.h"
#include "FUI.Expander.h"
#include "FUI.MainView.Run.h"
#include "FUI.NetworkScanning.h"
#include "FUI.QuickConnectFrame.h"
#include "FUI.SaveFormat.h"
#include "FUI.Seams.h"
#include "FUI.ShortCuts.h"
#include "FUI.UIHelpers.h"
#include "FUI.UIThread.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>

namespace {

// A status-bar panel of lines: text() and the tool tip hold them all, and it
// shows what fits (FitLines).
class TLinesLabel : public QLabel
{
public:
    using QLabel::QLabel;
    // Width 0 lets the status bar squeeze this panel down to nothing beside the fixed-width
    // labels, while the height stays what QLabel needs, so the bar itself keeps its height.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

    // The lines are joined by two blanks for text() and by line breaks for the tool tip, and an
    // empty list hides the panel; paintEvent draws from FLines, not from text().
    void SetLines(const QStringList& lines)
    {
        FLines = lines;
        setText(lines.join(QStringLiteral("  ")));
        setToolTip(lines.join(QLatin1Char('\n')));
        setVisible(!lines.isEmpty());
    }

protected:
    // Replaces QLabel's own painting: FitLines picks, from all the lines, what fits the contents
    // width, and that is drawn left-aligned and vertically centred, so a narrow panel shows a
    // shortened text while the tool tip keeps everything.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect area = contentsRect();
        style()->drawItemText(&painter, area, Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(),
                              FitLines(FLines, fontMetrics(), area.width()), foregroundRole());
    }

private:
    QStringList FLines;
};

// Passed with the Line constants to Assert and RaiseAssertion, so that an assertion failure names
// this unit and a fixed line.
constexpr std::string_view UnitName = "FUI.MainView";
// Fixed lines of the assertions users may see (values outside their sets).
constexpr int LineMACFormat = 1140;
constexpr int LineCSVEncoding = 1150;
constexpr int LinePortFilter = 1160;
constexpr int LineCommentKind = 2244;
constexpr int LineSaveFormat = 2321;

// The window's starting client size; LoadWindowBounds also centres on a rectangle of this size at
// the origin when there is no primary screen.
constexpr int DesignedClientWidth = 1027;
constexpr int DesignedClientHeight = 575;
// Width of every column until CreateControls gives some of them a designed width and LoadColumns
// applies the stored ones.
constexpr int DefaultColumnWidth = 100;
// A stored column width beyond this is a damaged file, not a user's choice.
constexpr int MaxColumnWidth = 10000;

// Section names of the settings file; the key names inside them are written out where they are
// read and written, so LoadConfig and SaveConfig must spell each key the same way.
const char* const SectionWindow = "Window";
const char* const SectionColumns = "Columns";
const char* const SectionDiscovery = "Discovery";
const char* const SectionDevices = "Devices";
const char* const SectionComments = "Comments";

// Image indexes of the actions.
enum TImage { imLoad, imSave, imSettings, imGo, imStop, imAllPorts, imUpPorts, imDownPorts, imCount };

// Maps a TImage value to one of the style's standard icons. The table follows the order of TImage,
// so a new image needs its entry at the same place, and image must lie in 0 to imCount - 1.
QIcon ImageOf(const QWidget* widget, int image)
{
    static constexpr QStyle::StandardPixmap Pixmaps[imCount] = {
        QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton, QStyle::SP_FileDialogDetailedView,
        QStyle::SP_MediaPlay,        QStyle::SP_MediaStop,        QStyle::SP_FileDialogListView,
        QStyle::SP_ArrowUp,          QStyle::SP_ArrowDown,
    };
    return widget->style()->standardIcon(Pixmaps[image]);
}

// A menu or action text shows '&' as it stands.
QString PlainActionText(const std::string& text) { return ToQ(text).replace(QLatin1Char('&'), QLatin1String("&&")); }

// Settings kept for this session only: the settings file could not be read and
// could not be moved aside either, so nothing may be written over it.
class TSessionIniFile : public TCustomIniFile
{
public:
    // No file name, and UpdateFile does nothing, so the settings live in FSections only and vanish
    // with the window. Sections and keys keep the order in which they were first written, and
    // every look-up is a linear search by exact name.
    TSessionIniFile() : TCustomIniFile(std::string()) {}

    // Returns the value of the first key named ident in the first section of that name, or
    // defaultValue when either is missing.
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override
    {
        if (const TKeys* keys = Find(section))
            for (const auto& [name, value] : *keys)
                if (name == ident)
                    return value;
        return std::string(defaultValue);
    }
    // A new section is appended at the end, an existing key gets its value replaced in place, and
    // a new key is appended. One name therefore never appears twice in a section, and ReadSection
    // and ReadSectionValues list names and values in the same order.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override
    {
        TKeys* keys = Find(section);
        if (!keys)
            keys = &FSections.emplace_back(std::string(section), TKeys()).second;
        for (auto& [name, old] : *keys)
            if (name == ident) {
                old = value;
                return;
            }
        keys->emplace_back(std::string(ident), std::string(value));
    }
    // Key names in the order they were first written; an unknown section gives an empty list.
    std::vector<std::string> ReadSection(std::string_view section) const override
    {
        std::vector<std::string> names;
        if (const TKeys* keys = Find(section))
            for (const auto& key : *keys)
                names.push_back(key.first);
        return names;
    }
    std::vector<std::string> ReadSections() const override
    {
        std::vector<std::string> names;
        for (const auto& section : FSections)
            names.push_back(section.first);
        return names;
    }
    // Values in the same order as ReadSection's names, which LoadComments pairs up by position.
    std::vector<std::string> ReadSectionValues(std::string_view section) const override
    {
        std::vector<std::string> values;
        if (const TKeys* keys = Find(section))
            for (const auto& key : *keys)
                values.push_back(key.second);
        return values;
    }
    // Removes the section with all its keys; SaveConfig relies on this to drop comments that were
    // deleted.
    void EraseSection(std::string_view section) override
    {
        std::erase_if(FSections, [section](const auto& s) { return s.first == section; });
    }
    void DeleteKey(std::string_view section, std::string_view ident) override
    {
        if (TKeys* keys = Find(section))
            std::erase_if(*keys, [ident](const auto& key) { return key.first == ident; });
    }
    // Nothing is written: the file that could not be read must stay as it is.
    void UpdateFile() override {}

private:
    using TKeys = std::vector<std::pair<std::string, std::string>>;
    // Returns a pointer into FSections, which stays valid only until a section is added or erased,
    // because the vector may move its elements.
    TKeys* Find(std::string_view section)
    {
        for (auto& s : FSections)
            if (s.first == section)
                return &s.second;
        return nullptr;
    }
    // The const overload reuses the non-const search; nothing is changed through the pointer it
    // returns.
    const TKeys* Find(std::string_view section) const { return const_cast<TSessionIniFile*>(this)->Find(section); }

    std::vector<std::pair<std::string, TKeys>> FSections;
};

// What the start box adds when the window runs without a settings file.
constexpr std::string_view SessionOnlyText =
    "The window runs on its defaults. Changes made in this session will not be saved.";

// How many names beside the settings file are tried for one that cannot be read.
constexpr int AsideNames = 100;

// Moves the settings file that cannot be read out of the way, to the first free name
// of a few beside it, so that nothing in it is lost. It is reached by the same walk
// as the read (the settings path's): a file behind a link that the read refused, or
// in a folder that cannot be looked into, is never renamed, and no rename follows a
// link: a link at the name, to a file that is not the user's, is itself what moves.
// 0 and the new name, or the error number; reached tells whether the walk got to the
// file.
int MoveAsideAsUser(const std::string& fileName, const std::string& stamp, std::string& aside, bool& reached)
{
    // With FollowLast off, a link at the file's name is not followed, so the link itself is what
    // gets renamed; SettingsPath applies the same walk the settings read uses.
    TFilePlace place;
    int error = 0;
    TWalkRules rules;
    rules.FollowLast = false;
    rules.SettingsPath = true;
    // When the walk fails, reached keeps the value the caller set and the walk's error number is
    // returned.
    if (!FindFilePlace(fileName, place, error, rules))
        return error;
    // Nothing is renamed in a settings folder of anyone else's.
    if (const int refused = CheckUsersFolder(place.FolderInfo); refused != 0)
        return refused;
    // Only from here on has the walk got to the file's folder; OpenConfigStorage then adds the
    // move's failure to the read's error, because the two reasons may differ.
    reached = true;
    // The file has gone since the read failed: there is nothing to move, and ENOENT reports it.
    if (!place.Exists)
        return ENOENT;
    // Every rename and look-up below is relative to this open folder, so they act in the folder
    // the walk opened and checked, not on the path again.
    const int folder = place.Folder.Get();
    // The first name tried is the file's name, ".unreadable-" and the stamp; later tries add "-1"
    // up to "-99", e.g. n = 3 tries the base name with "-3".
    const std::string base = place.Name + ".unreadable-" + stamp;
    for (int n = 0; n < AsideNames; ++n) {
        const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        // RENAME_NOREPLACE makes a taken name fail with EEXIST instead of replacing that file,
        // which moves the loop on to the next number.
        int moved = ::renameat2(folder, place.Name.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && errno == EINVAL) {
            // A file system that cannot rename without replacing: look first.
            struct stat taken {};
            // The fallback counts any entry at the name, a link included, as taken; only ENOENT
            // lets the plain renameat go ahead, and any other look-up error ends the move.
            if (::fstatat(folder, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (errno != ENOENT)
                return errno;
            moved = ::renameat(folder, place.Name.c_str(), folder, name.c_str());
        }
        // aside is the full path: the original path with the suffix the new name added, e.g.
        // "…/name" becomes "…/name.unreadable-<stamp>".
        if (moved == 0) {
            aside = fileName + name.substr(place.Name.size());
            return 0;
        }
        // Any failure other than a taken name ends the loop with that error; once all AsideNames
        // names are taken, the result is EEXIST.
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The move is done as the user (TActAsUser): root running with a user's HOME renames
// only what that user could, and nothing for a user it may not act for.
int MoveAside(const std::string& fileName, const QDateTime& now, std::string& aside, bool& reached)
{
    // Cleared first, so that a failure to act as the user reports that the walk never got to the
    // file.
    reached = false;
    // The stamp has a resolution of one second: two failed starts within the same second get the
    // same base name and are told apart by the numbered names.
    const std::string stamp = FromQ(now.toString(QStringLiteral("yyyyMMdd-HHmmss")));
    // acting lives until the function returns, so the whole walk and rename run within it; its
    // error ends the move before anything is looked at.
    const TActAsUser acting;
    if (acting.Error() != 0)
        return acting.Error();
    return MoveAsideAsUser(fileName, stamp, aside, reached);
}

// Both ends are included: InRange(2, 0, 2) is true and InRange(3, 0, 2) is false.
bool InRange(int value, int low, int high) noexcept { return value >= low && value <= high; }

} // namespace

// ---------------------------------------------------------------------------
// Creation (FormCreate)

TfmMainView::TfmMainView(TCmdLineArgs args, QWidget* parent) : QMainWindow(parent), FArgs(std::move(args))
{
    // The actions come first, because the tool buttons and menus made next take them, and each
    // button copies its action's text, icon and enabled state.
    CreateActions();
    CreateControls();
    CreateMenus();
    // The designed size until LoadConfig restores the stored bounds; LoadWindowBounds also keeps
    // this size when a stored size is missing or not positive.
    resize(DesignedClientWidth, DesignedClientHeight);

    // 1. The row index starts empty (member).
    // 2.
    UpdateControls();
    // The keys of the window's commands, from the actions themselves, before
    // any external application has an action.
    for (TAction* action : findChildren<TAction*>(Qt::FindDirectChildrenOnly))
        if (!action->shortcuts().isEmpty())
            FCommandKeys.emplace_back(action, action->shortcuts());
    // 3.
    setWindowTitle(QStringLiteral("Tervane Veltrane"));
    // 4.
    connect(exQuickFilter, &TExpander::ExpandedChanged, this, Guarded([this] { QuickFilterExpanded(); }));
    // Expanding or collapsing a panel changes which connection counts and which filter columns are
    // offered, through the two handlers connected here.
    connect(exQuickConnect, &TExpander::ExpandedChanged, this, Guarded([this] { QuickConnectExpanded(); }));
    // 5.
    OpenConfigStorage();
    // 6.
    fmSwitchInfo->SetCaption(QStringLiteral("Switch"));
    fmRouterInfo->SetCaption(QStringLiteral("Router"));
    // Escape and Return in either frame close the panel or start Go; Return never stops a run that
    // is going, because QuickConnectReturn checks for idle.
    for (TfmQuickConnect* frame : {fmSwitchInfo, fmRouterInfo}) {
        frame->OnCancel = [this](QObject*) { QuickConnectCancel(); };
        frame->OnReturn = [this](QObject*) { QuickConnectReturn(); };
    }
    // 7.
    CommentList().OnGetDeviceKey = [this](const TGUID& deviceID) { return CommentNeedHost(deviceID); };
    // Port keys once upper-cased their host (after the last "@") with Qt;
    // UpperCaseHostName now keeps every byte but ASCII letters. Comments stored
    // then are still found.
    CommentList().OnGetFormerName = [](std::string_view name) {
        const std::size_t at = name.rfind('@');
        if (at == std::string_view::npos)
            return std::string(name);
        return std::string(name.substr(0, at + 1)) + FromQ(ToQ(name.substr(at + 1)).toUpper());
    };
    // 8.
    CreateColumnsMenu();
    // 9.
    MappingTree = std::make_unique<TMappingTree>();
    // Reports find a column's position among the grid's current visible columns. The lambda
    // captures this, so the tree must not outlive the window, and the destructor resets it.
    MappingTree->OnGetColumnPosition = [this](const std::string& title, int& position) {
        return FilterColumn(title, position);
    };
    // The model gets its tree only here; until then it shows headers and no rows.
    FGrid->SetTree(*MappingTree);
    // 10.
    SwitchInfo = Seams().NewSwitchInfo();
    RouterInfo = Seams().NewRouterInfo();
    QuickSwitchAuth = std::make_unique<TSNMPAuthInfo>();
    QuickRouterAuth = std::make_unique<TSNMPAuthInfo>();
    // CreateRun must follow OpenConfigStorage: it reads FSessionOnlyCause to learn which
    // settings-folder causes the start box already named.
    CreateRun();
    // 11.
    LoadConfig();
    // 12.
    UpdateDevices();
    // 13.
    UpdateStatusBar();
}

// Creates every fixed window command; the external applications' actions are made later, in
// UpdateApplications.
void TfmMainView::CreateActions()
{
    // make builds one TAction with its text, a tool tip only when hint is not empty, and an update
    // handler bound to this window; with nullptr, no handler sets the action's enabled state.
    auto make = [this](const char* text, const char* hint, void (TfmMainView::*update)(TAction&)) {
        auto* action = new TAction(QString::fromUtf8(text), this);
        if (*hint)
            action->setToolTip(QString::fromUtf8(hint));
        if (update)
            action->OnUpdate = [this, update](TAction& sender) { (this->*update)(sender); };
        return action;
    };
    // run binds the member function that execute points to as the action's OnExecute.
    auto run = [this](TAction* action, void (TfmMainView::*execute)()) {
        action->OnExecute = [this, execute](TAction&) { (this->*execute)(); };
    };

    acLoad = make("Load...", "Load result", &TfmMainView::EnabledWhenReady);
    acLoad->setIcon(ImageOf(this, imLoad));
    run(acLoad, &TfmMainView::acLoadExecute);
    acSave = make("Save", "Save result", &TfmMainView::EnabledWhenReady);
    acSave->setIcon(ImageOf(this, imSave));
    run(acSave, &TfmMainView::acSaveExecute);
    // No tool tip. NoRole keeps Qt from moving the item, by its text, into an application menu of
    // its own on platforms that have one; the About and Quit items below need the same.
    acSettings = make("Preferences", "", &TfmMainView::EnabledWhenReady);
    acSettings->setIcon(ImageOf(this, imSettings));
    acSettings->setMenuRole(QAction::NoRole);
    run(acSettings, &TfmMainView::acSettingsExecute);
    // Go doubles as Stop: acGoExecute chooses by ScanState, and SetScanStateOn and SetScanStateOff
    // swap its icon, text and tool tip.
    acGo = make("Go", "Start mapping", &TfmMainView::acGoUpdate);
    acGo->setIcon(ImageOf(this, imGo));
    run(acGo, &TfmMainView::acGoExecute);

    // Exclusive: checking one of All, Up and Down unchecks the others, so GetPortFilterState finds
    // a single checked action.
    agPortFilter = new QActionGroup(this);
    agPortFilter->setExclusive(true);
    // image advances through imAllPorts, imUpPorts and imDownPorts together with the slots, so
    // Texts, the slots and these TImage values must stay in the same order.
    int image = imAllPorts;
    for (TAction** slot : {&acAllPorts, &acUpPorts, &acDownPorts}) {
        static constexpr const char* Texts[] = {"All", "Up", "Down"};
        TAction* action = make(Texts[image - imAllPorts], "", &TfmMainView::EnabledAnyTime);
        action->setIcon(ImageOf(this, image++));
        action->setCheckable(true);
        agPortFilter->addAction(action);
        run(action, &TfmMainView::PortFilterExecute);
        *slot = action;
    }
    // All ports until LoadConfig reads ShowPorts.
    acAllPorts->setChecked(true);

    acManageDevices = make("Manage Devices", "", &TfmMainView::EnabledWhenReady);
    run(acManageDevices, &TfmMainView::acManageDevicesExecute);
    acInfo = make("Get Info", "", &TfmMainView::EnabledWhenDeviceSelected);
    run(acInfo, &TfmMainView::acInfoExecute);
    acExportSettings = make("Export Settings...", "", &TfmMainView::EnabledWhenReady);
    run(acExportSettings, &TfmMainView::acExportSettingsExecute);
    acImportSettings = make("Import Settings...", "", &TfmMainView::EnabledWhenReady);
    run(acImportSettings, &TfmMainView::acImportSettingsExecute);
    // UpdateControls fills in the %s.
    acAbout = make("About %s", "", &TfmMainView::EnabledAnyTime);
    acAbout->setMenuRole(QAction::NoRole);
    run(acAbout, &TfmMainView::acAboutExecute);
    acFilterHighlight = make("Highlight", "", &TfmMainView::acFilterHighlightUpdate);
    run(acFilterHighlight, &TfmMainView::acFilterHighlightExecute);
    acAddComment = make("Add/Edit Comment", "", &TfmMainView::EnabledWhenItemsSelected);
    // F2 also works in the window itself, because CreateMenus adds this action to it.
    acAddComment->setShortcut(QKeySequence(Qt::Key_F2));
    run(acAddComment, &TfmMainView::acAddCommentExecute);
    acUserManual = make("User manual", "", &TfmMainView::EnabledAnyTime);
    acUserManual->setShortcut(QKeySequence(Qt::Key_F1));
    run(acUserManual, &TfmMainView::acUserManualExecute);
    acWebSite = make("Web-site", "", &TfmMainView::EnabledAnyTime);
    run(acWebSite, &TfmMainView::acWebSiteExecute);
    acQuickConnect = make("Quick Connect", "", &TfmMainView::EnabledWhenReady);
    run(acQuickConnect, &TfmMainView::acQuickConnectExecute);
    acHWDB = make("MAC Address Database", "", &TfmMainView::EnabledAnyTime);
    run(acHWDB, &TfmMainView::acHWDBExecute);
    acHWHistory = make("Client MAC Address History", "", &TfmMainView::acHWHistoryUpdate);
    run(acHWHistory, &TfmMainView::acHWHistoryExecute);

    // No update handler, so Quit stays enabled; closing waits for a running mapping to stop
    // (closeEvent).
    acFileExit = make("Quit", "Quits the application", nullptr);
    acFileExit->setShortcut(QKeySequence::Quit);
    acFileExit->setMenuRole(QAction::NoRole);
    acFileExit->OnExecute = [this](TAction&) { close(); };
}

void TfmMainView::CreateControls()
{
    // Fixed in place: the file and settings buttons, a separator, then the three port filter
    // buttons.
    tbMain = addToolBar(QStringLiteral("Main"));
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setMovable(false);
    tbMain->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Every button shows its action's text beside the icon; the buttons in the controls panel and
    // the filter pane turn auto-raise off again.
    auto toolButton = [this](QAction* action) {
        auto* button = new QToolButton(this);
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        return button;
    };
    sbLoad = toolButton(acLoad);
    sbSave = toolButton(acSave);
    sbSettings = toolButton(acSettings);
    sbAllPorts = toolButton(acAllPorts);
    sbUpPorts = toolButton(acUpPorts);
    sbDownPorts = toolButton(acDownPorts);
    for (QToolButton* button : {sbLoad, sbSave, sbSettings})
        tbMain->addWidget(button);
    tbMain->addSeparator();
    for (QToolButton* button : {sbAllPorts, sbUpPorts, sbDownPorts})
        tbMain->addWidget(button);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    pnControls = new QWidget(central);
    auto* controls = new QHBoxLayout(pnControls);
    controls->setContentsMargins(6, 4, 6, 4);
    // Lists the stored devices; its current index is the device Go maps while the quick-connect
    // panel is collapsed, since the expanded panel disables this combo.
    cmbDeviceInfo = new QComboBox(pnControls);
    cmbDeviceInfo->setMaxVisibleItems(20);
    cmbDeviceInfo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbDeviceInfo->setMinimumContentsLength(30);
    cmbDeviceInfo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    controls->addWidget(cmbDeviceInfo, 1);
    sbManageDevices = toolButton(acManageDevices);
    sbInfo = toolButton(acInfo);
    sbGo = toolButton(acGo);
    for (QToolButton* button : {sbManageDevices, sbInfo, sbGo}) {
        button->setAutoRaise(false);
        controls->addWidget(button);
    }
    column->addWidget(pnControls);

    // The frames and filter controls go into the expanders' Content widgets; FormShow collapses
    // both once the window is first shown.
    exQuickConnect = new TExpander(QStringLiteral("Quick Connect"), central);
    auto* frames = new QHBoxLayout(exQuickConnect->Content());
    frames->setContentsMargins(6, 0, 6, 4);
    fmSwitchInfo = new TfmQuickConnect(exQuickConnect->Content());
    fmRouterInfo = new TfmQuickConnect(exQuickConnect->Content());
    frames->addWidget(fmSwitchInfo);
    frames->addWidget(fmRouterInfo);
    column->addWidget(exQuickConnect);

    exQuickFilter = new TExpander(QStringLiteral("Quick Filter Pane"), central);
    auto* filter = new QHBoxLayout(exQuickFilter->Content());
    filter->setContentsMargins(6, 0, 6, 4);
    cmbFilterColumn = new QComboBox(exQuickFilter->Content());
    cmbFilterColumn->setMinimumContentsLength(16);
    cmbFilterCompare = new QComboBox(exQuickFilter->Content());
    // These texts follow the order of TFilterCompare, because the combo's index is passed on as
    // the comparison; indexes 4 and 5 need no filter text.
    cmbFilterCompare->addItems({QStringLiteral("Is"), QStringLiteral("Is not"), QStringLiteral("Contains"),
                                QStringLiteral("Doesn't contain"), QStringLiteral("Empty"),
                                QStringLiteral("Not empty")});
    cmbFilterCompare->setCurrentIndex(0);
    edFilterValue = new QLineEdit(exQuickFilter->Content());
    sbFilterHighlight = toolButton(acFilterHighlight);
    sbFilterHighlight->setAutoRaise(false);
    filter->addWidget(cmbFilterColumn);
    filter->addWidget(cmbFilterCompare);
    filter->addWidget(edFilterValue, 1);
    filter->addWidget(sbFilterHighlight);
    column->addWidget(exQuickFilter);

    // Single-row selection: GetSelectedRow, and with it copy, comments and the applications,
    // handle at most one row.
    gdMain = new QTableView(central);
    // Created without a tree; the constructor's step 9 gives it one with SetTree. gdMain is the
    // model's parent, so the model is destroyed with the grid.
    FGrid = new TMappingGridModel(static_cast<QObject*>(gdMain));
    gdMain->setModel(FGrid);
    // The delegate keeps references to the model and to FGridLook, so FGridLook must stay a member
    // of this window for as long as the grid can paint.
    gdMain->setItemDelegate(new TMappingGridDelegate(*FGrid, FGridLook, gdMain));
    gdMain->setSelectionBehavior(QAbstractItemView::SelectRows);
    gdMain->setSelectionMode(QAbstractItemView::SingleSelection);
    gdMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gdMain->setShowGrid(false);   // row and column lines come from the grid-line switches
    gdMain->setWordWrap(false);
    gdMain->setContextMenuPolicy(Qt::CustomContextMenu);
    gdMain->verticalHeader()->hide();
    // One line of text per row with a little air: a mapping has hundreds of rows.
    gdMain->verticalHeader()->setMinimumSectionSize(gdMain->fontMetrics().height() + 4);
    gdMain->verticalHeader()->setDefaultSectionSize(gdMain->fontMetrics().height() + 8);
    QHeaderView* header = gdMain->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultSectionSize(DefaultColumnWidth);
    // FColumnWidths keeps each column's width also while the column is hidden, and GetColumnWidth
    // reads it then.
    for (int c = 0; c < scColumnCount; ++c)
        FColumnWidths[static_cast<std::size_t>(c)] = DefaultColumnWidth;
    SetColumnWidth(scHWAddr, 150);
    SetColumnWidth(scIPAddr, 130);
    SetColumnWidth(scHostName, 120);
    SetColumnWidth(scHWVendor, 120);
    // Moving a column changes the grid order that an open filter list follows.
    connect(header, &QHeaderView::sectionMoved, this, Guarded([this] { UpdateFilterColumns(); }));
    // Only shown sections with a positive size update FColumnWidths, so whatever size a hidden
    // section reports never replaces its remembered width.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int logical, int, int newSize) {
        if (logical >= 0 && logical < scColumnCount && !header->isSectionHidden(logical) && newSize > 0)
            FColumnWidths[static_cast<std::size_t>(logical)] = newSize;
    });
    // Both grid-line switches start off; LoadConfig sets them from the file.
    SetHorGridLines(gdMain, false);
    SetVerGridLines(gdMain, false);
    column->addWidget(gdMain, 1);
    setCentralWidget(central);

    QStatusBar* sbMain = statusBar();
    sbMain->setSizeGripEnabled(true);
    // The state and the Up and Down counts have fixed widths; the warnings panel and the progress
    // bar share the rest at 2 to 1.
    lbStatusState = new QLabel(sbMain);
    lbStatusState->setFixedWidth(200);
    lbStatusUp = new QLabel(sbMain);
    lbStatusUp->setFixedWidth(120);
    lbStatusDown = new QLabel(sbMain);
    lbStatusDown->setFixedWidth(120);
    // The warnings of the last run, shown only while there are some, in the
    // place of the progress bar (idle then); the whole lines are in its tool tip.
    lbStatusText = new TLinesLabel(sbMain);
    lbStatusText->setObjectName(QStringLiteral("lbStatusText"));
    lbStatusText->setTextFormat(Qt::PlainText);
    lbStatusText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lbStatusText->setVisible(false);
    // Shows progress in percent, set through the run host's OnShowProgress; SetScanStateOff puts
    // it back to 0.
    pbMain = new QProgressBar(sbMain);
    pbMain->setRange(0, 100);
    pbMain->setValue(0);
    pbMain->setTextVisible(false);
    sbMain->addWidget(lbStatusState);
    sbMain->addWidget(lbStatusUp);
    sbMain->addWidget(lbStatusDown);
    sbMain->addWidget(lbStatusText, 2);
    sbMain->addWidget(pbMain, 1);

    // Any change that can enable or disable a command re-evaluates them.
    connect(cmbDeviceInfo, &QComboBox::currentIndexChanged, this, [this] { UpdateActionStates(); });
    // A new comparison enables or disables the value edit.
    connect(cmbFilterCompare, &QComboBox::currentIndexChanged, this, Guarded([this] { cmbFilterCompareChange(); }));
    connect(cmbFilterColumn, &QComboBox::currentIndexChanged, this, [this] { UpdateActionStates(); });
    connect(edFilterValue, &QLineEdit::textChanged, this, [this] { UpdateActionStates(); });
    // Return in the value edit runs the Highlight command.
    connect(edFilterValue, &QLineEdit::returnPressed, this, Guarded([this] { acFilterHighlight->Execute(); }));
    // Typing in the quick-connect fields can make IsQuickConnection true or false, so Go and the
    // other commands are re-evaluated on every change.
    for (TfmQuickConnect* frame : {fmSwitchInfo, fmRouterInfo})
        for (QLineEdit* edit : {frame->edHostName, frame->edCommunity})
            connect(edit, &QLineEdit::textChanged, this, [this] { UpdateActionStates(); });
    connect(gdMain->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { UpdateActionStates(); });
    // Selecting the current row again changes no current row; a shortcut (F2)
    // still needs the commands' states to follow the selection.
    connect(gdMain->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActionStates(); });
    // The states are updated before the menu opens, because its items' enabled states follow the
    // selection at that moment.
    connect(gdMain, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        UpdateActionStates();
        pmActions->popup(gdMain->viewport()->mapToGlobal(point));
    });
}

void TfmMainView::CreateMenus()
{
    QMenuBar* bar = menuBar();
    mmiFile = bar->addMenu(QStringLiteral("&File"));
    mmiFile->addAction(acExportSettings);
    mmiFile->addAction(acImportSettings);
    mmiFile->addAction(acHWDB);
    mmiFile->addSeparator();
    mmiFile->addAction(acLoad);
    mmiFile->addAction(acSave);
    mmiFile->addSeparator();
    mmiFile->addAction(acManageDevices);
    mmiFile->addAction(acQuickConnect);
    mmiFile->addSeparator();
    mmiFile->addAction(acFileExit);

    mmiEdit = bar->addMenu(QStringLiteral("&Edit"));
    mmiEdit->addAction(acSettings);

    mmiView = bar->addMenu(QStringLiteral("&View"));
    // CreateColumnsMenu fills it with one checkable item per column.
    mmiColumns = mmiView->addMenu(QStringLiteral("Columns"));
    mmiView->addSeparator();
    mmiView->addAction(acAllPorts);
    mmiView->addAction(acUpPorts);
    mmiView->addAction(acDownPorts);

    mmiActions = bar->addMenu(QStringLiteral("&Actions"));
    // UpdateApplications fills it with the external applications; the pop-up menu's Open Computer
    // gets the same actions.
    mmiOpenComputer = mmiActions->addMenu(QStringLiteral("Open Computer"));
    // Before it opens, the menu bar's Open Computer is enabled only while a client with an IP
    // address is selected.
    connect(mmiActions, &QMenu::aboutToShow, this, Guarded([this] { mmiActionsClick(); }));

    mmiHelp = bar->addMenu(QStringLiteral("&Help"));
    mmiHelp->addAction(acUserManual);
    mmiHelp->addAction(acWebSite);
    mmiHelp->addSeparator();
    mmiHelp->addAction(acAbout);

    pmActions = new QMenu(this);
    pmiOpenComputer = pmActions->addMenu(QStringLiteral("Open Computer"));
    // UpdateCopyColumnMenu rebuilds it whenever the shown columns change.
    pmiCopyColumn = pmActions->addMenu(QStringLiteral("Copy"));
    pmActions->addSeparator();
    pmActions->addAction(acAddComment);
    pmActions->addAction(acHWHistory);
    // The pop-up menu is not part of the window, so its shortcut (F2) is the
    // window's own as well; the grid does not edit, so F2 has no other use there.
    addAction(acAddComment);

    // Opening any menu re-evaluates the commands first, so each item shows its current state.
    for (QMenu* menu : {mmiFile, mmiEdit, mmiView, mmiActions, mmiHelp, pmActions})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActionStates(); });
}

void TfmMainView::UpdateControls()
{
    // Set here, before the constructor collects the command keys, so that Ctrl+comma is among the
    // keys UpdateCommandKeys hands over.
    acSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // Fills the name into the About text made in CreateActions.
    acAbout->setText(acAbout->text().replace(QStringLiteral("%s"), QStringLiteral("Veltrane")));
}

void TfmMainView::OpenConfigStorage()
{
    std::string error;
    try {
        // The normal case. Any exception from opening the settings leads to the recovery below,
        // with its message as error.
        ConfigStorage = std::make_unique<TConfigStorage>(0, std::string());
        return;
    } catch (const std::exception& e) {
        error = e.what();
    }
    // The file is never deleted or written over: it moves aside, and the program
    // starts with the defaults in a new file. Where it cannot move, the window runs on
    // the defaults without a file, and the one box says why.
    const std::string fileName = GetSettingsFileName();
    std::string aside;
    bool reached = false;
    // The stamp's time comes from Seams().Now, so tests can choose the aside name.
    const int moveError = MoveAside(fileName, Seams().Now(), aside, reached);
    // After a move, a first box names the new place. If the second open also fails, the
    // session-only box follows, so the user can see two boxes.
    if (moveError == 0) {
        // Where the file went, so that the user can look at it or take it back.
        ErrorMessage(ToQ(error + "\n\nIt was moved aside as \"" + aside + "\"."));
        DebugFile().WriteMessage("Unreadable settings file kept as " + aside);
        try {
            ConfigStorage = std::make_unique<TConfigStorage>(0, std::string());
            return;
        } catch (const std::exception& e) {
            error = e.what();
        }
    } else {
        // FileErrorText puts the error number into words for the log and, when the walk got to the
        // file, for the box.
        const std::string notMoved = "Cannot move \"" + fileName + "\" aside. " + FileErrorText(moveError);
        DebugFile().WriteMessage(notMoved);
        // Where the walk did not get to the file, the read's reason is the same one.
        if (reached)
            error += "\n" + notMoved;
    }
    DebugFile().WriteMessage(error);
    ErrorMessage(ToQ(error + "\n\n" + std::string(SessionOnlyText)));
    // There is no file now: Settings() returns this in-memory one, and SaveConfig writes only into
    // it.
    FSessionSettings = std::make_unique<TSessionIniFile>();
    // Kept for CreateRun, so that the history's reporting leaves out the settings-folder causes
    // this text already named.
    FSessionOnlyCause = error;
}

// Exactly one of the two is set once OpenConfigStorage has run: the file's storage, or the session
// settings when the file could not be opened.
TCustomIniFile& TfmMainView::Settings() const
{
    return ConfigStorage ? ConfigStorage->IniFile() : *FSessionSettings;
}

// ---------------------------------------------------------------------------
// Show, close, destroy

void TfmMainView::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first show processes the command line; showing the window again does nothing more.
    if (FShown)
        return;
    FShown = true;
    // Out of the show event: the command line may start a run and show boxes.
    QTimer::singleShot(0, this, [this] { GuardUI([this] { FormShow(); }, this); });
}

void TfmMainView::FormShow()
{
    // The command line may expand the quick-connect panel and start Go. Collapsing the panel right
    // after leaves the run with the source it already took, and enables the device list again.
    ProcessCmdLine();
    exQuickConnect->SetExpanded(false);
    exQuickFilter->SetExpanded(false);
}

void TfmMainView::ProcessCmdLine()
{
    std::string switchValue;
    // Without a switch value the command line starts nothing, whatever else it holds; a router
    // value alone is ignored.
    if (!FindCmdLineValue(FArgs, "switch", switchValue))
        return;
    try {
        ParseConnectionString(switchValue, *QuickSwitchAuth);
        std::string routerValue;
        // The router is optional; without it QuickRouterAuth keeps its defaults.
        if (FindCmdLineValue(FArgs, "router", routerValue))
            ParseConnectionString(routerValue, *QuickRouterAuth);
        exQuickConnect->SetExpanded(true);
        fmSwitchInfo->SetHostName(QuickSwitchAuth->HostName);
        fmSwitchInfo->SetCommunity(QuickSwitchAuth->Community);
        fmRouterInfo->SetHostName(QuickRouterAuth->HostName);
        fmRouterInfo->SetCommunity(QuickRouterAuth->Community);
        // Disabled fields make GetRunSource treat QuickSwitchAuth and QuickRouterAuth as a
        // command-line source, and make IsQuickConnection accept an empty community.
        fmSwitchInfo->SetEnabled(false);
        fmRouterInfo->SetEnabled(false);
        // Go starts only if both parses succeeded; a bad string shows its message and leaves the
        // panel collapsed.
        acGo->Execute();
    } catch (const EConnectionStringError& e) {
        ErrorMessage(ToQ(e.Message()));
    }
}

void TfmMainView::WaitForIdle()
{
    if (ScanState == ssIdle)
        return;
    // closeEvent ignores every close while this flag is set, so a second close cannot start a
    // second wait inside this loop.
    FClosing = true;
    // A run that is already stopping needs no second request; the loop just waits for it.
    if (ScanState == ssRunning)
        RequestStop();
    // The workers' hand-overs keep arriving while we wait; user input waits.
    while (ScanState != ssIdle)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
    FClosing = false;
}

void TfmMainView::closeEvent(QCloseEvent* event)
{
    if (FClosing) {
        // A close while the first one waits: the first one closes the window.
        event->ignore();
        return;
    }
    // Returns only once the run is idle, so the window never closes under a running mapping.
    WaitForIdle();
    event->accept();
}

TfmMainView::~TfmMainView()
{
    // Destroyed without a close (tests, a failed start): never leave a run behind.
    WaitForIdle();
    // The run goes first, because it holds references to the tree, the device readers, the host,
    // the network steps and the history that are reset below.
    FRun.reset();
    try {
        // A failure to save shows a box instead of leaving the destructor by an exception.
        SaveConfig();
    } catch (const std::exception& e) {
        ::ErrorMessage(this, ToQ(e.what()));
    }
    ConfigStorage.reset();   // writes the file when anything changed since the save
    // These handlers capture this window; clearing them keeps the comment list from calling into
    // it afterwards.
    CommentList().OnGetDeviceKey = nullptr;
    CommentList().OnGetFormerName = nullptr;
    MappingTree.reset();
    SwitchInfo.reset();
    RouterInfo.reset();
    QuickSwitchAuth.reset();
    QuickRouterAuth.reset();
}

// ---------------------------------------------------------------------------
// Settings

std::string TfmMainView::StripSpaces(std::string_view text)
{
    // Only the ASCII blank is removed, not tabs or other spaces, e.g. a title "Host Name" gives
    // the key prefix "HostName".
    std::string result;
    result.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            result += c;
    return result;
}

// Both use Settings(): the file's storage, or the session settings when there is no file.
void TfmMainView::LoadConfig() { LoadConfig(Settings()); }
void TfmMainView::SaveConfig() { SaveConfig(Settings()); }

void TfmMainView::LoadConfig(TCustomIniFile& iniFile)
{
    // Every step runs whatever an earlier one met: one bad value must not cost the
    // applications or the comments that follow it (the next save would drop them).
    std::string firstError;
    // Runs one part and keeps only the first failure's message; later messages are dropped, and a
    // single box shows at the end.
    auto step = [&firstError](const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            if (firstError.empty())
                firstError = e.what();
        }
    };
    // A const view, so every read goes through the const reading interface; LoadWindowBounds,
    // LoadColumns and LoadComments still receive the file itself.
    const TCustomIniFile& ini = iniFile;

    step([&] { LoadWindowBounds(iniFile); });
    step([&] {
        // Both grid-line switches default to off.
        SetHorGridLines(gdMain, ini.ReadBool(SectionWindow, "HorGridLines", false));
        SetVerGridLines(gdMain, ini.ReadBool(SectionWindow, "VerGridLines", false));
    });
    step([&] {
        // The ARGB bits round-trip through a signed integer: SaveConfig writes them as int32, so a
        // colour whose alpha is above 0x7F is stored as a negative number and reads back as the
        // same bits.
        OddRowColor = static_cast<std::uint32_t>(ini.ReadInteger(SectionWindow, "OddRowColor", 0));
        EvenRowColor = static_cast<std::uint32_t>(ini.ReadInteger(SectionWindow, "EvenRowColor", 0));
        HighlightColor = static_cast<std::uint32_t>(ini.ReadInteger(SectionWindow, "HighlightColor", -23296));
    });
    step([&] {
        // Out-of-range values fall back to the defaults here, so acSettingsExecute's assertions on
        // MACFormat and CSVEncoding hold for anything read from a file.
        const int macFormat = ini.ReadInteger(SectionWindow, "HWAddrSep", 1);
        MACFormat = static_cast<std::uint8_t>(InRange(macFormat, 0, 2) ? macFormat : 1);
        const int delimiter = ini.ReadInteger(SectionWindow, "CSVSep", 0);
        // One UTF-16 code unit that stands for a character on its own.
        const bool validDelimiter = InRange(delimiter, 0, 0xFFFF) && !InRange(delimiter, 0xD800, 0xDFFF);
        // 0 means the locale's list separator (see acSettingsExecute); e.g. 0xD800, a lone
        // surrogate half, or 70000, beyond one code unit, becomes 0.
        CSVDelimiter = static_cast<char16_t>(validDelimiter ? delimiter : 0);
        const int encoding = ini.ReadInteger(SectionWindow, "CSVEncoding", 0);
        CSVEncoding = static_cast<std::uint8_t>(InRange(encoding, 0, 2) ? encoding : 0);
        MappingTree->FullRow = ini.ReadBool(SectionWindow, "OutputFullRow", false);
        const int showPorts = ini.ReadInteger(SectionWindow, "ShowPorts", 0);
        // Only 0 to 2 reach SetPortFilterState, which raises an assertion failure for any other
        // value.
        SetPortFilterState(InRange(showPorts, 0, 2) ? showPorts : 0);
    });
    // Loads column widths, visibility and order, and also rebuilds the copy menu and the filter
    // list.
    step([&] { LoadColumns(iniFile); });
    step([&] {
        ScanNetwork = ini.ReadBool(SectionDiscovery, "ScanNetwork", true);
        // As many tries as Preferences offers (1 to 10): a hand-edited huge value
        // would make every silent address of a scan cost minutes.
        const int scanAttempt = ini.ReadInteger(SectionDiscovery, "ScanAttempt", 1);
        ScanAttempt = InRange(scanAttempt, 1, 10) ? scanAttempt : 1;
    });
    step([&] { LoadDiscoveryCommunity(ini); });
    // The device list must be loaded before the next step refills the device combo.
    step([&] { MainData().Devices.LoadConfig(ini); });
    step([&] {
        // The combo is refilled from the loaded devices before LastUsed is applied; e.g. with 3
        // devices, 0 to 2 and -1 (nothing selected) are kept, while 5 selects the first device.
        UpdateDevices();
        const int lastUsed = ini.ReadInteger(SectionDevices, "LastUsed", 0);
        const int count = cmbDeviceInfo->count();
        cmbDeviceInfo->setCurrentIndex(InRange(lastUsed, -1, count - 1) ? lastUsed : 0);
    });
    step([&] {
        fmSwitchInfo->SetHostName(ini.ReadString(SectionWindow, "QuickSwitchHostName", ""));
        fmSwitchInfo->SetCommunity(ini.ReadString(SectionWindow, "QuickSwitchCommunity", ""));
        fmRouterInfo->SetHostName(ini.ReadString(SectionWindow, "QuickRouterHostName", ""));
        fmRouterInfo->SetCommunity(ini.ReadString(SectionWindow, "QuickRouterCommunity", ""));
    });
    // Loads the applications; the next step builds their menu actions and keys.
    step([&] { MainData().Apps.LoadConfig(ini); });
    step([&] { UpdateApplications(); });
    step([&] { LoadComments(iniFile); });
    // Runs once, after all steps, for the states that the loaded values change.
    UpdateActionStates();
    // Only the first failure is shown; the others are lost, but each step still applied what it
    // could.
    if (!firstError.empty())
        ErrorMessage(ToQ(firstError));
}

void TfmMainView::LoadWindowBounds(TCustomIniFile& iniFile)
{
    const TCustomIniFile& ini = iniFile;
    const int state = ini.ReadInteger(SectionWindow, "State", 0);
    // Maximized (2): the stored bounds are not applied.
    if (state == 2) {
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        return;
    }
    // Values above 2 change nothing. 1, which SaveConfig stores for a minimized window, and
    // negative values restore a normal window at the stored bounds, so the window never starts
    // minimized.
    if (state > 2)
        return;

    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen the window is centred on a rectangle of the designed size at the
    // origin.
    const QRect screen = primary ? primary->geometry() : QRect(0, 0, DesignedClientWidth, DesignedClientHeight);
    int width = ini.ReadInteger(SectionWindow, "Width", this->width());
    int height = ini.ReadInteger(SectionWindow, "Height", this->height());
    // A missing or non-positive size keeps the current size, which is the designed one at start.
    if (width <= 0 || height <= 0) {
        width = this->width();
        height = this->height();
    }
    // Centred on the primary screen (divisions round toward zero).
    const int centredTop = screen.top() + screen.height() / 2 - height / 2;
    // E.g. on a 1920 by 1080 screen at the origin with the designed 1027 by 575: top is 540 - 287
    // = 253 and left is 960 - 513 = 447.
    const int centredLeft = screen.left() + screen.width() / 2 - width / 2;
    int top = ini.ReadInteger(SectionWindow, "Top", centredTop);
    int left = ini.ReadInteger(SectionWindow, "Left", centredLeft);
    // A window that would land entirely off every screen (a screen that is gone,
    // a damaged file) comes back centred.
    const QRect bounds(left, top, width, height);
    const QList<QScreen*> screens = QGuiApplication::screens();
    // When no screens are listed, the stored position is kept as it is.
    const bool visible = screens.isEmpty() || std::any_of(screens.begin(), screens.end(), [&bounds](QScreen* s) {
                             return s->geometry().intersects(bounds);
                         });
    if (!visible) {
        top = centredTop;
        left = centredLeft;
    }
    // move places the window including its frame, while resize sets the size without it, matching
    // how SaveConfig stores x(), y(), width() and height().
    move(left, top);
    resize(width, height);
}

void TfmMainView::LoadColumns(TCustomIniFile& iniFile)
{
    const TCustomIniFile& ini = iniFile;
    QHeaderView* header = GridHeader();
    // First pass: visibility marks and widths, item by item.
    for (QAction* item : ColumnItems) {
        // The item's column comes from its data, so the order of ColumnItems does not matter here.
        const int column = item->data().toInt();
        const std::string prefix = StripSpaces(FromQ(item->text()));
        item->setChecked(ini.ReadBool(SectionColumns, prefix + "State", true));
        const int current = GetColumnWidth(column);
        const int width = ini.ReadInteger(SectionColumns, prefix + "Width", current);
        // A width outside 0 to MaxColumnWidth keeps the current one; SetColumnWidth stores it even
        // for a column that is about to be hidden.
        SetColumnWidth(column, InRange(width, 0, MaxColumnWidth) ? width : current);
    }
    // Second pass: positions. Only a permutation of the positions is an order;
    // anything else (a hand-edited file) keeps the current one.
    std::array<int, scColumnCount> target{};
    std::array<bool, scColumnCount> taken{};
    bool permutation = true;
    for (int column = 0; column < scColumnCount; ++column) {
        const std::string prefix = StripSpaces(ColumnTitles[static_cast<std::size_t>(column)]);
        // A missing key defaults to the current position, so a file without positions yields the
        // current order, which is a permutation, and nothing moves.
        const int position = ini.ReadInteger(SectionColumns, prefix + "Pos", header->visualIndex(column));
        // The first position that is out of range or already taken ends the check, so a single bad
        // key keeps the whole current order.
        if (!InRange(position, 0, scColumnCount - 1) || taken[static_cast<std::size_t>(position)]) {
            permutation = false;
            break;
        }
        taken[static_cast<std::size_t>(position)] = true;
        target[static_cast<std::size_t>(column)] = position;
    }
    if (permutation) {
        // In ascending target position: each move leaves the places already filled alone.
        std::array<int, scColumnCount> columnAt{};
        // columnAt inverts target: e.g. targets 2, 0, 1 for columns 0, 1, 2 put column 1 at 0,
        // column 2 at 1 and column 0 at 2.
        for (int column = 0; column < scColumnCount; ++column)
            columnAt[static_cast<std::size_t>(target[static_cast<std::size_t>(column)])] = column;
        // Each step moves the wanted column from wherever it is now to its place. Every move comes
        // from a later position, so the places already filled before it stay as they are.
        for (int position = 0; position < scColumnCount; ++position) {
            const int from = header->visualIndex(columnAt[static_cast<std::size_t>(position)]);
            if (from != position)
                header->moveSection(from, position);
        }
    }
    // Applies the loaded checks to the header, then refreshes the copy menu and the filter list
    // for the new order.
    UpdateColumns();
}

void TfmMainView::LoadComments(TCustomIniFile& iniFile)
{
    const TCustomIniFile& ini = iniFile;
    TCommentList& comments = CommentList();
    // Replaces every comment, so an import drops the comments its file lacks.
    comments.Clear();
    const std::vector<std::string> names = ini.ReadSection(SectionComments);
    // Names and values both come in document order: one pass, no look-up per key.
    const std::vector<std::string> values = ini.ReadSectionValues(SectionComments);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // When the two lists differ in length, pairing them by position would mix up names and
        // values, so each value is looked up by its name instead.
        const std::string value =
            names.size() == values.size() ? values[i] : ini.ReadString(SectionComments, names[i], "");
        // Stored as name=value lines, the form SaveConfig splits at the first '='.
        comments.Add(names[i] + "=" + value);
    }
}

void TfmMainView::SaveConfig(TCustomIniFile& ini)
{
    // 1.
    int state = 0;
    // A minimized window is stored as 1, which LoadWindowBounds restores as a normal window.
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    // The position includes the frame and the size does not, the same way LoadWindowBounds applies
    // them.
    ini.WriteInteger(SectionWindow, "Top", y());
    ini.WriteInteger(SectionWindow, "Left", x());
    ini.WriteInteger(SectionWindow, "Width", width());
    ini.WriteInteger(SectionWindow, "Height", height());
    ini.WriteInteger(SectionWindow, "State", state);
    // 2.
    QHeaderView* header = GridHeader();
    for (QAction* item : ColumnItems) {
        const int column = item->data().toInt();
        // Keys are the title without blanks plus State, Width and Pos; a hidden column's width is
        // its remembered one.
        const std::string prefix = StripSpaces(ColumnTitles[static_cast<std::size_t>(column)]);
        ini.WriteBool(SectionColumns, prefix + "State", item->isChecked());
        ini.WriteInteger(SectionColumns, prefix + "Width", GetColumnWidth(column));
        ini.WriteInteger(SectionColumns, prefix + "Pos", header->visualIndex(column));
    }
    // 3.
    ini.WriteBool(SectionWindow, "HorGridLines", GetHorGridLines(gdMain));
    ini.WriteBool(SectionWindow, "VerGridLines", GetVerGridLines(gdMain));
    ini.WriteInteger(SectionWindow, "OddRowColor", static_cast<std::int32_t>(OddRowColor));
    ini.WriteInteger(SectionWindow, "EvenRowColor", static_cast<std::int32_t>(EvenRowColor));
    ini.WriteInteger(SectionWindow, "HighlightColor", static_cast<std::int32_t>(HighlightColor));
    ini.WriteInteger(SectionWindow, "HWAddrSep", MACFormat);
    // 0 means the locale's separator; any other value is the UTF-16 code unit itself.
    ini.WriteInteger(SectionWindow, "CSVSep", CSVDelimiter);
    ini.WriteInteger(SectionWindow, "CSVEncoding", CSVEncoding);
    ini.WriteInteger(SectionWindow, "ShowPorts", GetPortFilterState());
    ini.WriteBool(SectionWindow, "OutputFullRow", MappingTree->FullRow);
    // 4.
    ini.WriteBool(SectionDiscovery, "ScanNetwork", ScanNetwork);
    ini.WriteInteger(SectionDiscovery, "ScanAttempt", ScanAttempt);
    SaveDiscoveryCommunity(ini);
    // 5.
    MainData().Devices.SaveConfig(ini);
    ini.WriteInteger(SectionDevices, "LastUsed", cmbDeviceInfo->currentIndex());
    // 6.
    ini.WriteString(SectionWindow, "QuickSwitchHostName", fmSwitchInfo->GetHostName());
    ini.WriteString(SectionWindow, "QuickSwitchCommunity", fmSwitchInfo->GetCommunity());
    ini.WriteString(SectionWindow, "QuickRouterHostName", fmRouterInfo->GetHostName());
    ini.WriteString(SectionWindow, "QuickRouterCommunity", fmRouterInfo->GetCommunity());
    // 7.
    MainData().Apps.SaveConfig(ini);
    // 8.
    ini.EraseSection(SectionComments);
    // The section is emptied just before this, so a comment that was removed does not stay in the
    // file.
    const TCommentList& comments = CommentList();
    for (int i = 0; i < comments.Count(); ++i) {
        const std::string& line = comments[i];
        // Split at the first '=': the line "12@SW1=uplink=a" gives the key "12@SW1" and the value
        // "uplink=a".
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;   // not a name=value line: nothing to key it by
        ini.WriteString(SectionComments, std::string_view(line).substr(0, equals),
                        std::string_view(line).substr(equals + 1));
    }
    // 9.
    ini.UpdateFile();
}

void TfmMainView::acSettingsExecute()
{
    TPreferenceValues values;
    values.HorGridLines = GetHorGridLines(gdMain);
    values.VerGridLines = GetVerGridLines(gdMain);
    values.OddRowColor = OddRowColor;
    values.EvenRowColor = EvenRowColor;
    values.HighlightColor = HighlightColor;
    // LoadConfig and this method keep MACFormat and CSVEncoding in 0 to 2; any other value becomes
    // an assertion failure the user sees with its fixed line.
    Assert(MACFormat <= 2, UnitName, LineMACFormat);
    values.MACFormatIndex = MACFormat;
    // 0 opens the dialog on its first delimiter choice, showing the locale's list separator; a
    // stored code unit opens the custom choice with that character.
    if (CSVDelimiter == 0) {
        values.DelimiterChoice = 0;
        values.Delimiter = QString(QChar(LocaleListSeparator()));
    } else {
        values.DelimiterChoice = 1;
        values.Delimiter = QString(QChar(CSVDelimiter));
    }
    Assert(CSVEncoding <= 2, UnitName, LineCSVEncoding);
    values.EncodingIndex = CSVEncoding;
    values.FullRow = MappingTree->FullRow;
    values.ScanNetwork = ScanNetwork;
    values.ScanAttempt = ScanAttempt;

    // Without a Preferences seam, or when the dialog is not accepted, none of the values below
    // change.
    if (Seams().Preferences && Seams().Preferences(this, values)) {
        SetHorGridLines(gdMain, values.HorGridLines);
        SetVerGridLines(gdMain, values.VerGridLines);
        OddRowColor = values.OddRowColor;
        EvenRowColor = values.EvenRowColor;
        HighlightColor = values.HighlightColor;
        // Clamped, so an index outside 0 to 2 from the dialog becomes the nearer end.
        MACFormat = static_cast<std::uint8_t>(std::clamp(values.MACFormatIndex, 0, 2));
        // "Custom" takes the edit's first character; an empty edit names none and
        // keeps the delimiter as it was, and so does a character outside the
        // 16-bit range, which one code unit cannot hold.
        if (values.DelimiterChoice != 1)
            CSVDelimiter = 0;
        else if (!values.Delimiter.isEmpty() && !values.Delimiter[0].isSurrogate())
            CSVDelimiter = values.Delimiter[0].unicode();
        CSVEncoding = static_cast<std::uint8_t>(std::clamp(values.EncodingIndex, 0, 2));
        MappingTree->FullRow = values.FullRow;
        ScanNetwork = values.ScanNetwork;
        // Truncated toward zero, e.g. 2.9 gives 2.
        ScanAttempt = static_cast<int>(std::trunc(values.ScanAttempt));
        // Repaints the grid with the new colours and row data.
        UpdateTreeState();
    }
    // Whatever the result: the dialog edits the applications in place.
    SaveConfig();
    // Rebuilds the menu actions and keys, because the dialog may have changed the applications.
    UpdateApplications();
}

// ---------------------------------------------------------------------------
// Lists and menus

void TfmMainView::UpdateDevices()
{
    // The selection is kept by position, not by device; clearing the combo resets its current
    // index, so the index is read first.
    int index = cmbDeviceInfo->currentIndex();
    cmbDeviceInfo->clear();
    for (const auto& device : MainData().Devices)
        cmbDeviceInfo->addItem(ToQ(device->ToString()));
    if (index < 0)
        index = 0;
    // The selected device is gone (deleted in the manager): the last one is closest.
    if (index >= cmbDeviceInfo->count())
        index = cmbDeviceInfo->count() - 1;
    // E.g. with 5 devices, the last one (4) selected and one deleted, 4 becomes 3; an empty list
    // gives -1, which means no selection.
    cmbDeviceInfo->setCurrentIndex(index);
}

void TfmMainView::UpdateApplications()
{
    // The menus are emptied before the actions they showed are deleted; then every action is made
    // anew from MainData().Apps.
    mmiOpenComputer->clear();
    pmiOpenComputer->clear();
    while (!alActions.empty()) {
        delete alActions.back();
        alActions.pop_back();
    }
    // Of several applications on one key, the first in the list has it.
    QList<QKeySequence> taken;
    int index = 0;
    for (const auto& app : MainData().Apps) {
        // An '&' in the name shows as it is instead of marking a mnemonic.
        auto* action = new TAction(PlainActionText(app->Name), this);
        const QKeySequence key = ShortCutToKeySequence(app->ShortCut);
        // A key goes to the first application that has it; later applications with the same key
        // get an action without one.
        if (!key.isEmpty() && !taken.contains(key)) {
            action->setShortcut(key);
            taken.append(key);
        }
        // The action's data is the application's index, which ExtAppItemExecute checks against the
        // list when it runs.
        action->setData(index++);
        action->OnExecute = [this](TAction& sender) { ExtAppItemExecute(sender); };
        // Enabled only while a client that has an IP address is selected.
        action->OnUpdate = [this](TAction& sender) { EnabledWhenClientSelected(sender); };
        alActions.push_back(action);
        mmiOpenComputer->addAction(action);
        pmiOpenComputer->addAction(action);
    }
    // The new keys may take keys away from window commands (UpdateCommandKeys).
    UpdateActionStates();
}

void TfmMainView::UpdateCommandKeys()
{
    // Qt runs neither of two enabled actions on one key, and skips a disabled
    // one. An application that can run holds its key; while it cannot (no
    // client selected) the window command with that key runs on it, so the
    // key is never dead.
    QList<QKeySequence> running;
    // E.g. an application on F1 with a client selected takes F1 from the User manual command. When
    // no client is selected the application is disabled, and the command gets F1 back, because
    // FCommandKeys keeps the original keys.
    for (const TAction* app : alActions)
        if (app->isEnabled())
            running += app->shortcuts();
    for (const auto& [command, keys] : FCommandKeys) {
        QList<QKeySequence> kept;
        for (const QKeySequence& key : keys)
            if (!running.contains(key))
                kept.append(key);
        command->setShortcuts(kept);
    }
}

void TfmMainView::CreateColumnsMenu()
{
    // ColumnItems is indexed by model column and each item's data holds that column; the items
    // start unchecked until LoadColumns reads State, which defaults to shown.
    for (int column = 0; column < scColumnCount; ++column) {
        QAction* item = mmiColumns->addAction(PlainActionText(ColumnTitles[static_cast<std::size_t>(column)]));
        item->setCheckable(true);
        item->setChecked(false);
        item->setData(column);
        connect(item, &QAction::triggered, this, Guarded([this] { MenuColumnItemClick(); }));
        ColumnItems[static_cast<std::size_t>(column)] = item;
    }
}

void TfmMainView::MenuColumnItemClick() { UpdateColumns(); }

void TfmMainView::UpdateColumns()
{
    QHeaderView* header = GridHeader();
    // Updates are switched off while several sections change, so the grid paints once.
    gdMain->setUpdatesEnabled(false);
    for (QAction* item : ColumnItems) {
        const int column = item->data().toInt();
        header->setSectionHidden(column, !item->isChecked());
    }
    gdMain->setUpdatesEnabled(true);
    // Both lists offer only the shown columns in grid order, so they are rebuilt after every
    // change of visibility.
    UpdateCopyColumnMenu();
    UpdateFilterColumns();
}

void TfmMainView::UpdateFilterColumns()
{
    // An open quick filter offers the columns as they are now, in the grid's
    // order; the column the user chose there stays chosen while it is shown.
    if (!exQuickFilter->IsExpanded())
        return;
    // The chosen column is remembered by model column (the item's data), not by position, because
    // hiding or moving columns shifts the positions.
    const QVariant chosen = cmbFilterColumn->currentData();
    PrepareFilter();
    // E.g. a chosen column moved from third place to first is found again at index 0; a hidden one
    // is not found, and the list keeps the choice PrepareFilter made.
    const int again = chosen.isValid() ? cmbFilterColumn->findData(chosen) : -1;
    if (again >= 0) {
        cmbFilterColumn->setCurrentIndex(again);
        return;
    }
    // The list now shows another column, which nobody chose to highlight.
    if (Highlight) {
        Highlight = false;
        UpdateTreeState();
    }
}

QHeaderView* TfmMainView::GridHeader() const { return gdMain->horizontalHeader(); }

// A hidden column gets its remembered width instead of the header's size.
int TfmMainView::GetColumnWidth(int column) const
{
    const QHeaderView* header = GridHeader();
    return header->isSectionHidden(column) ? FColumnWidths[static_cast<std::size_t>(column)]
                                           : header->sectionSize(column);
}

// Precondition: column is a model column from 0 to scColumnCount - 1; the array index is not
// checked.
void TfmMainView::SetColumnWidth(int column, int width)
{
    FColumnWidths[static_cast<std::size_t>(column)] = width;
    // Qt keeps the size of a hidden section for when it is shown again.
    GridHeader()->resizeSection(column, width);
}

// ---------------------------------------------------------------------------
// Commands and panels

void TfmMainView::acManageDevicesExecute()
{
    // The manager's grid gets the main grid's line settings.
    TfmDeviceManager manager(this);
    SetHorGridLines(manager.gdDevices, GetHorGridLines(gdMain));
    SetVerGridLines(manager.gdDevices, GetVerGridLines(gdMain));
    // Modal; afterwards whatever it changed is saved, and the combo is refilled, keeping the
    // selection by position.
    manager.exec();
    SaveConfig();
    UpdateDevices();
}

void TfmMainView::acAboutExecute()
{
    // Without the seam nothing is shown.
    if (Seams().ShowAbout)
        Seams().ShowAbout(this);
}

// Expanding the panel triggers QuickConnectExpanded.
void TfmMainView::acQuickConnectExecute() { exQuickConnect->SetExpanded(true); }

void TfmMainView::QuickConnectExpanded()
{
    // While the panel is expanded the device list is disabled, so IsDeviceSelected is false and
    // only the panel can give the connection. A command-line start leaves the frames disabled, and
    // the focus is not moved then.
    if (exQuickConnect->IsExpanded()) {
        DisableDeviceSelection();
        if (fmSwitchInfo->isEnabled())
            fmSwitchInfo->edHostName->setFocus(Qt::OtherFocusReason);
    } else
        EnableDeviceSelection();
    UpdateActionStates();
}

void TfmMainView::QuickConnectCancel() { exQuickConnect->SetExpanded(false); }

// Return starts a run only when the window is idle; it never stops one.
void TfmMainView::QuickConnectReturn()
{
    if (ScanState == ssIdle)
        acGo->Execute();
}

void TfmMainView::DisableDeviceSelection() { cmbDeviceInfo->setEnabled(false); }
void TfmMainView::EnableDeviceSelection() { cmbDeviceInfo->setEnabled(true); }

// Both show their boxes over this window.
void TfmMainView::ErrorMessage(const QString& text) { ::ErrorMessage(this, text); }
bool TfmMainView::ConfirmMessage(const QString& text) { return ::ConfirmMessage(this, text); }

// ---------------------------------------------------------------------------
// Update handlers

void TfmMainView::EnabledAnyTime(TAction& sender) { sender.setEnabled(true); }
// For commands that must not run during a mapping.
void TfmMainView::EnabledWhenReady(TAction& sender) { sender.setEnabled(ScanState == ssIdle); }
// Enabled with either a selected stored device or a usable quick connection.
void TfmMainView::EnabledWhenDeviceSelected(TAction& sender) { sender.setEnabled(IsValidConnection()); }

void TfmMainView::acGoUpdate(TAction& sender)
{
    // Stop stays reachable whatever the selection: after a command-line start
    // nothing may be selected at all.
    sender.setEnabled(ScanState != ssIdle || IsValidConnection());
}

// GetSelCount is 0 or 1, because the grid selects single rows.
void TfmMainView::EnabledWhenItemsSelected(TAction& sender)
{
    sender.setEnabled(ScanState == ssIdle && GetSelCount() > 0 && IsValidConnection());
}

void TfmMainView::UpdateActionStates()
{
    UpdateActions(this);
    // Which of an application and a command runs on their key follows from
    // whether the application can run now.
    UpdateCommandKeys();
}

// ---------------------------------------------------------------------------
// Run state

bool TfmMainView::IsDeviceSelected() const
{
    // All three must hold: a device exists, one is current, and the combo is enabled, which means
    // the quick-connect panel is collapsed.
    return MainData().Devices.Count() > 0 && cmbDeviceInfo->currentIndex() >= 0 && cmbDeviceInfo->isEnabled();
}

bool TfmMainView::IsQuickConnection() const
{
    // An empty community is accepted only while the switch frame is disabled, that is, after a
    // command-line start whose credentials are in QuickSwitchAuth.
    return exQuickConnect->IsExpanded() && !fmSwitchInfo->GetHostName().empty() &&
           (!fmSwitchInfo->GetCommunity().empty() || !fmSwitchInfo->isEnabled());
}

bool TfmMainView::IsValidConnection() const { return IsDeviceSelected() || IsQuickConnection(); }

std::string TfmMainView::GetCurrentHostName() const
{
    // The panel takes precedence over the device list; the host is upper-cased by
    // UpperCaseHostName, as comment keys need.
    if (IsQuickConnection())
        return UpperCaseHostName(fmSwitchInfo->GetHostName());
    if (IsDeviceSelected()) {
        const int index = cmbDeviceInfo->currentIndex();
        // The index is checked against the device list once more before it is used.
        if (index < static_cast<int>(MainData().Devices.Count()))
            return UpperCaseHostName(MainData().Devices[static_cast<std::size_t>(index)].SwitchAuth.HostName);
    }
    return {};
}

void TfmMainView::acGoExecute()
{
    switch (ScanState) {
    case ssRunning:
        RequestStop();
        break;
    // A second press while stopping does nothing; the run ends on its own, and ShowRunState resets
    // the button.
    case ssStopping:
        break;
    case ssIdle:
        StartRun();
        break;
    }
}

void TfmMainView::StartRun()
{
    // The window shows running before OnRunStart is called, so a start that ends at once (no
    // source) goes back to idle through SetScanStateOff.
    SetScanStateOn();
    // CreateRun sets OnRunStart; when it is unset, the run ends before it starts.
    if (OnRunStart)
        OnRunStart(*this);
    else
        SetScanStateOff();
}

void TfmMainView::RequestStop()
{
    // When the run is idle although ScanState says running, the window marks itself stopping on
    // its own, and Cancel makes OnAskScanRange refuse the range dialog.
    if (!FRun->IsIdle()) {
        FRun->RequestStop();   // shows the state through ShowRunState
        return;
    }
    Cancel = true;
    ScanState = ssStopping;
    UpdateStatusBar();
}

void TfmMainView::SetScanStateOn()
{
    ScanState = ssRunning;
    acGo->setIcon(ImageOf(this, imStop));
    acGo->setText(QStringLiteral("Stop"));
    acGo->setToolTip(QStringLiteral("Stop mapping"));
    UpdateStatusBar();
}

void TfmMainView::SetScanStateOff()
{
    // Cancel is cleared for the next run, and the progress bar goes back to 0.
    Cancel = false;
    ScanState = ssIdle;
    acGo->setIcon(ImageOf(this, imGo));
    acGo->setText(QStringLiteral("Go"));
    acGo->setToolTip(QStringLiteral("Start mapping"));
    pbMain->setValue(0);
    UpdateStatusBar();
}

void TfmMainView::UpdateStatusBar()
{
    // The default case covers a ScanState outside the three states.
    switch (ScanState) {
    case ssIdle:
        lbStatusState->setText(QStringLiteral("Ready"));
        break;
    case ssRunning:
        lbStatusState->setText(QStringLiteral("Running..."));
        break;
    case ssStopping:
        lbStatusState->setText(QStringLiteral("Stopping..."));
        break;
    default:
        lbStatusState->clear();
    }
    // Counts the ports whose operational status is 1 and 2, the same values the Up and Down port
    // filters select.
    lbStatusUp->setText(QStringLiteral("Up: %1").arg(MappingTree->GetOperStatusCount(1)));
    lbStatusDown->setText(QStringLiteral("Down: %1").arg(MappingTree->GetOperStatusCount(2)));
    UpdateActionStates();
}

// ---------------------------------------------------------------------------
// The mapping run

void TfmMainView::CreateRun()
{
    // The host's context is this window: its queued and blocking calls run on the UI thread, and
    // calls still pending when the window goes are dropped.
    FRunHost = std::make_unique<TMainViewRunHost>(this);
    FRunHost->OnUpdateTreeState = [this] { UpdateTreeState(); };
    FRunHost->OnUpdateStatusBar = [this] { UpdateStatusBar(); };
    FRunHost->OnShowRunState = [this](TScanState state) { ShowRunState(state); };
    FRunHost->OnShowProgress = [this](int value) { pbMain->setValue(value); };
    // Called during a run on the UI thread through the host; returning false skips the scan.
    FRunHost->OnAskScanRange = [this](const std::string& hostName, TIPAddrPair& range) {
        // Stopped (or closing) while the router was asked: no dialog any more.
        if (Cancel)
            return false;
        // Modal; only an accepted dialog gives a range.
        TfmNetworkScanning dialog(this, hostName);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        range = dialog.Range;
        return true;
    };
    FRunHost->OnShowRunError = [this](const std::string& message) { ErrorMessage(ToQ(message)); };
    FRunHost->OnShowRunWarnings = [this](const std::vector<std::string>& lines) { ShowRunWarnings(lines); };
    // The network steps and the history come from the seams once, at creation; a null history from
    // the seam leaves FRunHistory null, and the run then records nothing.
    FRunNetwork = RunSeams().NewNetwork();
    FRunHistory = RunSeams().NewHistory();
    // A history that cannot be written fails on every Go, mostly for the same reason:
    // each cause shows once a session, whether the start box came or not; a refused
    // settings folder that the start box named, not at all.
    if (FRunHistory)
        FRunHistory = ReportedOncePerCause(std::move(FRunHistory), SettingsFolderCauses(FSessionOnlyCause));
    // The run holds references to everything passed here, and the destructor resets it before any
    // of them.
    FRun = std::make_unique<TMappingRun>(*FRunHost, *MappingTree, *SwitchInfo, *RouterInfo, *FRunNetwork,
                                         FRunHistory.get());
    // StartRun calls this after switching to running.
    OnRunStart = [](TfmMainView& view) { view.StartMappingRun(); };
}

void TfmMainView::ShowRunState(TScanState state)
{
    switch (state) {
    case ssRunning:
        // A running report while already running changes nothing, so the button is not set again.
        if (ScanState != ssRunning)
            SetScanStateOn();
        break;
    case ssStopping:
        // Cancel is set here as well, so a range request that arrives after the stop is refused.
        Cancel = true;
        ScanState = ssStopping;
        UpdateStatusBar();
        break;
    default:
        // Idle, and any other state, ends the run on the window's side.
        SetScanStateOff();
    }
}

void TfmMainView::ShowRunWarnings(const std::vector<std::string>& lines)
{
    QStringList texts;
    for (const std::string& line : lines)
        texts.append(ToQ(line));
    // The cast holds because CreateControls made lbStatusText a TLinesLabel.
    static_cast<TLinesLabel*>(lbStatusText)->SetLines(texts);
    // Warnings take the progress bar's place; an empty list brings the bar back, and SetLines
    // hides the panel.
    pbMain->setVisible(texts.isEmpty());
}

TRunSource TfmMainView::GetRunSource() const
{
    TRunSource source;
    if (IsQuickConnection()) {
        // Both frames enabled means typed values, and the strings are copied. A command-line start
        // disables both frames, and the parsed credentials are passed by pointer.
        if (fmSwitchInfo->isEnabled() && fmRouterInfo->isEnabled()) {
            source.Kind = rsQuickTyped;
            source.SwitchHostName = fmSwitchInfo->GetHostName();
            source.SwitchCommunity = fmSwitchInfo->GetCommunity();
            source.RouterHostName = fmRouterInfo->GetHostName();
            source.RouterCommunity = fmRouterInfo->GetCommunity();
        } else {
            source.Kind = rsCommandLine;
            source.SwitchAuth = QuickSwitchAuth.get();
            source.RouterAuth = QuickRouterAuth.get();
        }
    } else if (IsDeviceSelected()) {
        const int index = cmbDeviceInfo->currentIndex();
        // These pointers point into MainData().Devices, and StartMappingRun and acInfoExecute use
        // them right away.
        if (index < static_cast<int>(MainData().Devices.Count())) {
            const TDeviceItem& device = MainData().Devices[static_cast<std::size_t>(index)];
            source.Kind = rsStoredDevice;
            source.SwitchAuth = &device.SwitchAuth;
            source.RouterAuth = &device.RouterAuth;
        }
    }
    // With no connection, neither branch fills in the source; callers check the pointers before
    // using them.
    return source;
}

void TfmMainView::StartMappingRun()
{
    const TRunSource source = GetRunSource();
    if (source.Kind != rsQuickTyped && (!source.SwitchAuth || !source.RouterAuth)) {
        // Nothing to map (Go is disabled then; a start from elsewhere ends at once).
        SetScanStateOff();
        return;
    }
    TRunOptions options;
    // The run's queries follow which columns are shown in the grid.
    options.SetQueriesFromColumns([this](int column) { return !gdMain->isColumnHidden(column); });
    options.ScanNetwork = ScanNetwork;
    options.ScanAttempt = ScanAttempt;
    // The mapping is this source's until a file is loaded or the next Go, whatever
    // the panel and the device list show meanwhile (a command-line run collapses
    // the panel right after it starts).
    FHasRunSource = false;
    // FHasRunSource was cleared just above, so GetReportInfoTitle builds the caption from the
    // panel or device list as they are now, not from the previous run.
    FRunCaption = source.Kind == rsCommandLine
                      ? GetQuickTitle(source.SwitchAuth->HostName, source.RouterAuth->HostName)
                      : GetReportInfoTitle();
    FRunHostName = source.GetHostName();
    FHasRunSource = true;
    FRun->Go(source, options);
}

// ---------------------------------------------------------------------------
// The grid

void TfmMainView::UpdateTreeState()
{
    // The delegate reads FGridLook when painting, so every look value is copied here; a new colour
    // or highlight shows only after this call.
    FGridLook.OddRowColor = OddRowColor;
    FGridLook.EvenRowColor = EvenRowColor;
    FGridLook.HighlightColor = HighlightColor;
    FGridLook.Highlight = Highlight;
    // The filter compares a model column (the combo's data), so moving columns does not change
    // which column is compared; -1 when nothing is chosen.
    FGridLook.FilterColumn = cmbFilterColumn->currentIndex() >= 0 ? cmbFilterColumn->currentData().toInt() : -1;
    FGridLook.FilterCompare = std::max(0, cmbFilterCompare->currentIndex());
    FGridLook.FilterText = FromQ(edFilterValue->text());
    FGrid->SetPortFilter(GetPortFilterState());
    // Read before the model rebuilds its rows, because a reset clears the selection.
    const int selected = GetSelectedRow();
    if (FGrid->UpdateTreeState()) {
        // A reset drops the selection: the same row is selected again while it exists.
        if (selected >= 0 && selected < FGrid->rowCount())
            gdMain->selectRow(selected);
        UpdateActionStates();
    }
    // Repaints even when the rows did not change, so new colours or a new highlight show.
    gdMain->viewport()->update();
}

// The checked action gives 0, 1 or 2, the TPortFilter values the model expects; when none is
// checked, an assertion failure is raised.
int TfmMainView::GetPortFilterState() const
{
    if (acAllPorts->isChecked())
        return 0;
    if (acUpPorts->isChecked())
        return 1;
    if (acDownPorts->isChecked())
        return 2;
    RaiseAssertion({}, UnitName, LinePortFilter);
}

// Accepts only 0 to 2; LoadConfig checks the stored value before calling.
void TfmMainView::SetPortFilterState(int value)
{
    switch (value) {
    case 0:
        acAllPorts->setChecked(true);
        break;
    case 1:
        acUpPorts->setChecked(true);
        break;
    case 2:
        acDownPorts->setChecked(true);
        break;
    default:
        RaiseAssertion({}, UnitName, LinePortFilter + 5);
    }
}

// The port filter takes effect through UpdateTreeState.
void TfmMainView::PortFilterExecute() { UpdateTreeState(); }

// Used through the tree's OnGetColumnPosition when reports are written.
bool TfmMainView::FilterColumn(const std::string& title, int& position) const
{
    return ::FilterColumn(gdMain, title, position);
}

// ---- Quick filter ----

void TfmMainView::QuickFilterExpanded()
{
    // Opening the pane fills the column list. Closing it also drops the highlight and repaints, so
    // no cell stays marked by a pane that is no longer shown.
    if (exQuickFilter->IsExpanded())
        PrepareFilter();
    else {
        Highlight = false;
        UpdateTreeState();
    }
    UpdateActionStates();
}

void TfmMainView::PrepareFilter()
{
    // Only the position is kept here; UpdateFilterColumns then picks the same column again by its
    // data.
    const int remembered = cmbFilterColumn->currentIndex();
    {
        // Signals are blocked while the list is cleared and filled, so its handler does not run
        // for each item; the setCurrentIndex after the block sends a single change.
        const QSignalBlocker blocker(cmbFilterColumn);
        cmbFilterColumn->clear();
        for (int column : VisibleColumns(gdMain))
            cmbFilterColumn->addItem(ToQ(ColumnTitles[static_cast<std::size_t>(column)]), column);
    }
    // E.g. position 5 with only 3 columns shown now falls back to the first column.
    cmbFilterColumn->setCurrentIndex(remembered >= 0 && remembered < cmbFilterColumn->count() ? remembered : 0);
}

// Indexes 4 and 5 (Empty, Not empty) compare without a value, so the edit is disabled for them.
void TfmMainView::cmbFilterCompareChange() { edFilterValue->setEnabled(cmbFilterCompare->currentIndex() < 4); }

void TfmMainView::acFilterHighlightUpdate(TAction& sender)
{
    // E.g. Contains with an empty edit stays disabled, while Empty with its edit disabled is
    // enabled.
    sender.setEnabled(cmbFilterColumn->currentIndex() >= 0 && cmbFilterCompare->currentIndex() >= 0 &&
                      (!edFilterValue->isEnabled() || !edFilterValue->text().isEmpty()));
}

void TfmMainView::acFilterHighlightExecute()
{
    // The look takes the column, comparison and text as they are now; later changes in the pane
    // show only at the next UpdateTreeState.
    Highlight = true;
    UpdateTreeState();
}

// ---- Selection ----

int TfmMainView::GetSelectedRow() const
{
    // A current row that is not selected counts as none, so the copy, comment and application
    // commands all see -1 then.
    const QModelIndex current = gdMain->currentIndex();
    if (!current.isValid() || !gdMain->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return -1;
    return current.row();
}

// Either 0 or 1, because the grid selects single rows.
int TfmMainView::GetSelCount() const { return GetSelectedRow() >= 0 ? 1 : 0; }

std::vector<TMappingItem*> TfmMainView::GetSelectedMappingItems(
    const std::function<bool(const TMappingItem&)>& accept) const
{
    std::vector<TMappingItem*> items;
    const int row = GetSelectedRow();
    // Row -1 gives port and client -1; the tree checks below also cover a row index that was built
    // before the tree changed.
    const int port = FGrid->GetPortIndex(row);
    const int client = FGrid->GetClientIndex(row);
    if (port < 0 || port >= MappingTree->Count() || client < 0 || client >= MappingTree->Line(port).Count())
        return items;
    TMappingItem& item = MappingTree->Line(port)[client];
    // At most one item, and only when accept takes it.
    if (accept(item))
        items.push_back(&item);
    return items;
}

std::vector<TMappingList*> TfmMainView::GetSelectedMappingLists(
    const std::function<bool(const TMappingList&)>& accept) const
{
    std::vector<TMappingList*> lists;
    // Every row of a port gives that port's list, whichever of its client rows is selected.
    const int port = FGrid->GetPortIndex(GetSelectedRow());
    if (port < 0 || port >= MappingTree->Count())
        return lists;
    TMappingList& list = MappingTree->Line(port);
    if (accept(list))
        lists.push_back(&list);
    return lists;
}

bool TfmMainView::IsClientSelected() const
{
    // A client counts only when its IP address is not zero; a row with just a MAC address does
    // not.
    return !GetSelectedMappingItems([](const TMappingItem& item) { return !item.ClientIP.GetIsZero(); }).empty();
}

void TfmMainView::EnabledWhenItemSelected(TAction& sender) { sender.setEnabled(GetSelCount() > 0); }
void TfmMainView::EnabledWhenClientSelected(TAction& sender) { sender.setEnabled(IsClientSelected()); }
// Runs as the Actions menu opens; the pop-up's Open Computer is not disabled this way, but its
// actions are, through EnabledWhenClientSelected.
void TfmMainView::mmiActionsClick() { mmiOpenComputer->setEnabled(IsClientSelected()); }

// ---- Copy ----

void TfmMainView::UpdateCopyColumnMenu()
{
    // Rebuilt the same way as the application actions: the menu is cleared first, then the actions
    // it showed are deleted.
    pmiCopyColumn->clear();
    while (!alCopy.empty()) {
        delete alCopy.back();
        alCopy.pop_back();
    }
    const auto add = [this](const QString& text, int column) {
        auto* action = new TAction(text, this);
        action->setData(column);
        action->OnExecute = [this](TAction& sender) { CopyColumnItemExecute(sender); };
        action->OnUpdate = [this](TAction& sender) { EnabledWhenItemSelected(sender); };
        alCopy.push_back(action);
        pmiCopyColumn->addAction(action);
    };
    // -1 marks Copy Line(s), which copies every column of the row.
    add(QStringLiteral("Copy Line(s)"), -1);
    pmiCopyColumn->addSeparator();
    for (int column : VisibleColumns(gdMain))
        add(PlainActionText(ColumnTitles[static_cast<std::size_t>(column)]), column);
}

void TfmMainView::CopyColumnItemExecute(TAction& sender)
{
    const int row = GetSelectedRow();
    if (row < 0)
        return;
    const int column = sender.data().toInt();
    // A single column's value gets a line break, which SetClipboardText trims again, leaving just
    // the value.
    const std::string text = column < 0 ? CopyLineText(gdMain, *FGrid, row) : FGrid->GetValue(column, row) + "\n";
    SetClipboardText(ToQ(text));
}

void TfmMainView::SetClipboardText(const QString& text)
{
    // Leading and trailing white space is dropped, so the clipboard text never ends with a line
    // break.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text.trimmed());
}

// ---- Comments ----

std::string TfmMainView::CommentNeedHost(const TGUID& deviceID) const
{
    // Lookup order: the stored switch of a known device ID, then the last run's host, then the
    // host the panel or device list shows now.
    if (!deviceID.IsEmpty()) {
        // Only a mapping file from elsewhere names a device: its stored switch
        // when this program knows the device, else the current switch.
        TDeviceItem* device = nullptr;
        if (MainData().Devices.FindGuid(deviceID, device) && device)
            return UpperCaseHostName(device->SwitchAuth.HostName);
    }
    if (FHasRunSource)
        return FRunHostName;
    return GetCurrentHostName();
}

std::vector<std::string> TfmMainView::GetKeyForPort(const std::vector<TMappingList*>& ports) const
{
    std::vector<std::string> keys;
    // Each list is matched by address to its tree position, whose line key gives the interface
    // index and device; e.g. index 12 on host SW1 gives "12@SW1". A list not found in the tree
    // gives no key.
    for (const TMappingList* port : ports)
        for (int line = 0; line < MappingTree->Count(); ++line)
            if (&MappingTree->Line(line) == port) {
                const TLineInfo& key = MappingTree->LineKey(line);
                keys.push_back(std::to_string(key.IfIndex) + "@" + CommentNeedHost(key.DeviceID));
                break;
            }
    return keys;
}

std::vector<std::string> TfmMainView::GetKeyForHWAddr(const std::vector<TMappingItem*>& clients)
{
    std::vector<std::string> keys;
    for (const TMappingItem* client : clients)
        keys.push_back(HWToStr(client->ClientHW));
    return keys;
}

std::vector<std::string> TfmMainView::GetKeyForIPAddr(const std::vector<TMappingItem*>& clients)
{
    std::vector<std::string> keys;
    for (const TMappingItem* client : clients)
        keys.push_back(client->ClientIP.GetAsString());
    return keys;
}

void TfmMainView::acAddCommentExecute()
{
    // selCount is 0 or 1, and each list below is offered only when it holds as many entries as
    // there are selected rows.
    const int selCount = GetSelCount();
    if (selCount == 0)
        return;
    // From the selected row come its port, its client if it has a MAC address, and its client if
    // it has an IP address: up to three kinds of key for one row.
    const std::vector<TMappingList*> ports = GetSelectedMappingLists([](const TMappingList&) { return true; });
    const std::vector<TMappingItem*> withMAC =
        GetSelectedMappingItems([](const TMappingItem& item) { return item.ClientHW != THWAddr::Zero; });
    const std::vector<TMappingItem*> withIP =
        GetSelectedMappingItems([](const TMappingItem& item) { return !item.ClientIP.GetIsZero(); });
    TSelectedCommentList portList;
    portList.ValueType = TSelectedCommentList::vtPorts;
    for (const TMappingList* port : ports)
        portList.Add(port->IfDescr);
    TSelectedCommentList macList;
    macList.ValueType = TSelectedCommentList::vtMACAddresses;
    for (const TMappingItem* client : withMAC)
        macList.Add(client->GetClientHWAsString());
    TSelectedCommentList ipList;
    ipList.ValueType = TSelectedCommentList::vtIPAddresses;
    for (const TMappingItem* client : withIP)
        ipList.Add(client->ClientIP.GetAsString());

    // Gives keys in the same order as the list's entries; any other value type raises an assertion
    // failure.
    const auto keysOf = [&](const TSelectedCommentList& list) -> std::vector<std::string> {
        switch (list.ValueType) {
        case TSelectedCommentList::vtPorts:
            return GetKeyForPort(ports);
        case TSelectedCommentList::vtMACAddresses:
            return GetKeyForHWAddr(withMAC);
        case TSelectedCommentList::vtIPAddresses:
            return GetKeyForIPAddr(withIP);
        default:
            RaiseAssertion({}, UnitName, LineCommentKind);
        }
    };

    TfmAddComment dialog(this);
    for (TSelectedCommentList* list : {&portList, &macList, &ipList}) {
        // A list with fewer entries than selected rows is not offered, e.g. a row without a MAC
        // address offers no MAC choice.
        if (list->Count() != selCount)
            continue;
        // With one entry, the dialog opens on that key's stored comment.
        if (list->Count() == 1)
            list->CommentText = CommentList().Comment(keysOf(*list).front());
        dialog.AddCommentFor(ToQ(GetSingleLine(list->Strings)), list);
    }
    if (dialog.exec() != QDialog::Accepted)
        return;
    const TSelectedCommentList* chosen = dialog.GetSelectedList();
    // With no list chosen, nothing changes.
    if (!chosen)
        return;
    // The edit's text goes to every key of the chosen kind, replacing their comments.
    const std::string text = FromQ(dialog.edCommentBody->text());
    for (const std::string& key : keysOf(*chosen))
        CommentList().SetComment(key, text);   // an empty text removes the key
    // Repaints so that the grid shows the new comment.
    UpdateTreeState();
}

// ---- External applications ----

void TfmMainView::ExtAppItemExecute(TAction& sender)
{
    // The index comes from UpdateApplications; an index outside the current list does nothing.
    const int index = sender.data().toInt();
    if (index < 0 || index >= static_cast<int>(MainData().Apps.Count()))
        return;
    // The application runs once for each selected client with an IP address, with that address as
    // its argument; with single-row selection, that is at most once.
    const TExtAppItem& app = MainData().Apps[static_cast<std::size_t>(index)];
    for (const TMappingItem* client :
         GetSelectedMappingItems([](const TMappingItem& item) { return !item.ClientIP.GetIsZero(); }))
        app.Execute(client->ClientIP.GetAsString());
}

// ---- Files ----

std::string TfmMainView::GetName(const std::string& hostName) { return hostName.empty() ? "none" : hostName; }

// E.g. a switch SW1 and no router give "Switch: SW1 / Router: none".
std::string TfmMainView::GetQuickTitle(const std::string& switchHost, const std::string& routerHost)
{
    return "Switch: " + GetName(switchHost) + " / Router: " + GetName(routerHost);
}

std::string TfmMainView::GetReportInfoTitle() const
{
    // A mapping made here names the devices it mapped, whatever the panel and
    // the device list show afterwards.
    if (FHasRunSource)
        return FRunCaption;
    if (IsQuickConnection())
        return GetQuickTitle(fmSwitchInfo->GetHostName(), fmRouterInfo->GetHostName());
    // A stored device gives its name with both hosts, e.g. "Lab (switch: SW1 / router: none)".
    if (IsDeviceSelected()) {
        const int index = cmbDeviceInfo->currentIndex();
        if (index < static_cast<int>(MainData().Devices.Count())) {
            const TDeviceItem& device = MainData().Devices[static_cast<std::size_t>(index)];
            return device.Name + " (switch: " + GetName(device.SwitchAuth.HostName) +
                   " / router: " + GetName(device.RouterAuth.HostName) + ")";
        }
    }
    // Empty when there is no connection at all.
    return {};
}

namespace {

// The name chosen in a save dialog, with the format's extension when it has none.
// The dialog asked before replacing the name it returned; a name that only gets
// its extension here is asked about when that file exists. False: keep it.
bool CompleteSaveName(QWidget* owner, QString& fileName, const QString& extension)
{
    // Any suffix counts: "report.v2" is kept as it is, while "report" becomes "report.csv" for
    // CSV.
    if (!QFileInfo(fileName).suffix().isEmpty())
        return true;
    fileName += extension;
    // Only a name that got its extension here is asked about, because the dialog already asked
    // about the name it returned.
    return !QFileInfo::exists(fileName) ||
           ConfirmMessage(owner, QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(fileName));
}

} // namespace

void TfmMainView::acSaveExecute()
{
    // Two dialogs: the format first, then the file, with that format's filter and extension.
    TfmSaveFormat format(this);
    if (format.exec() != QDialog::Accepted)
        return;
    enum { kXML, kCSV, kHTML } kind;
    QString filter;
    QString extension;
    if (format.rbXML->isChecked()) {
        kind = kXML;
        filter = QStringLiteral("XML files (*.xml)");
        extension = QStringLiteral(".xml");
    } else if (format.rbCSV->isChecked()) {
        kind = kCSV;
        filter = QStringLiteral("CSV files (*.csv)");
        extension = QStringLiteral(".csv");
    } else if (format.rbHTML->isChecked()) {
        kind = kHTML;
        filter = QStringLiteral("HTML files (*.htm *.html)");
        extension = QStringLiteral(".htm");
    } else
        RaiseAssertion({}, UnitName, LineSaveFormat);
    QString fileName = Seams().GetSaveFileName(this, QStringLiteral("Save"), QString(), filter);
    // An empty name means the file dialog was cancelled; a refused replacement also ends here.
    if (fileName.isEmpty() || !CompleteSaveName(this, fileName, extension))
        return;
    // The caption written into the file names the mapping's source, which is the last run's while
    // there is one.
    MappingTree->Caption = GetReportInfoTitle();
    const std::string path = FromQ(fileName);
    // A pipe that nothing reads would hold the window until a reader came.
    switch (kind) {
    case kXML:
        MappingTree->SaveToXML(path, pwDoNotWait);
        break;
    case kCSV:
        MappingTree->SaveToCSV(path, pwDoNotWait);
        break;
    case kHTML:
        MappingTree->SaveToHTML(path, pwDoNotWait);
        break;
    }
}

void TfmMainView::acLoadExecute()
{
    const QString fileName =
        Seams().GetOpenFileName(this, QStringLiteral("Load"), QString(), QStringLiteral("XML files (*.xml)"));
    if (fileName.isEmpty())
        return;
    MappingTree->LoadFromFile(FromQ(fileName));
    // A loaded mapping is not the last run's any more.
    FHasRunSource = false;
    FRunHostName.clear();
    FRunCaption.clear();
    // The rows and the Up and Down counts follow the loaded tree.
    UpdateTreeState();
    UpdateStatusBar();
}

void TfmMainView::acExportSettingsExecute()
{
    QString fileName = Seams().GetSaveFileName(this, QStringLiteral("Export Settings"), QString(),
                                               QStringLiteral("XML files (*.xml)"));
    if (fileName.isEmpty() || !CompleteSaveName(this, fileName, QStringLiteral(".xml")))
        return;
    // A storage for the chosen file; SaveConfig writes the whole window's settings into it.
    TConfigStorage storage(3, FromQ(fileName));
    SaveConfig(storage.IniFile());   // ends with UpdateFile: a failure to write is seen here
}

void TfmMainView::acImportSettingsExecute()
{
    const QString fileName = Seams().GetOpenFileName(this, QStringLiteral("Import Settings"), QString(),
                                                     QStringLiteral("XML files (*.xml)"));
    if (fileName.isEmpty())
        return;
    // Read-only: the user's file is never rewritten by an import.
    TConfigStorage storage(3, FromQ(fileName), saReadOnly);
    // Loads the file into the window as if it were the settings file; the values reach the
    // settings file itself at the next SaveConfig, such as in the destructor.
    LoadConfig(storage.IniFile());
    // The colours, row data and port filter just loaded show only after this.
    UpdateTreeState();
}

// ---- Device information, MAC history, help ----

void TfmMainView::acInfoExecute()
{
    // One reader for each device.
    std::unique_ptr<TSNMPExtraDeviceInfo> switchDevice = Seams().NewExtraDeviceInfo();
    std::unique_ptr<TSNMPExtraDeviceInfo> routerDevice = Seams().NewExtraDeviceInfo();
    // The credentials Go would use: typed fields try SNMPv2c, then SNMPv1;
    // command-line and stored credentials keep their version (an SNMPv3 command
    // line shows its devices too).
    const TRunSource source = GetRunSource();
    const bool quick = source.Kind == rsQuickTyped;
    // Typed fields give only a host and a community, while the other sources copy the whole
    // credentials; without any source nothing is asked.
    if (quick) {
        switchDevice->AuthInfo.HostName = source.SwitchHostName;
        switchDevice->AuthInfo.Community = source.SwitchCommunity;
        routerDevice->AuthInfo.HostName = source.RouterHostName;
        routerDevice->AuthInfo.Community = source.RouterCommunity;
    } else if (source.SwitchAuth && source.RouterAuth) {
        switchDevice->AuthInfo.Assign(*source.SwitchAuth);
        routerDevice->AuthInfo.Assign(*source.RouterAuth);
    } else
        return;
    // Never set, so each query runs until it ends on its own.
    const std::atomic<bool> cancel{false};
    TDeviceQuery switchQuery{*switchDevice, {}};
    TDeviceQuery routerQuery{*routerDevice, {}};
    WaitProcessingEvents({switchQuery.Start([&] { RunDeviceRequest(*switchDevice, quick, &cancel); }),
                          routerQuery.Start([&] { RunDeviceRequest(*routerDevice, quick, &cancel); })});
    ShowDeviceAnswers(this, switchQuery, routerQuery, true);
}

void TfmMainView::acHWHistoryUpdate(TAction& sender)
{
    // Enabled only when idle, with a connection, and with a selected client that has a MAC
    // address.
    sender.setEnabled(ScanState == ssIdle && IsValidConnection() &&
                      !GetSelectedMappingItems([](const TMappingItem& item) {
                           return item.ClientHW != THWAddr::Zero;
                       }).empty());
}

void TfmMainView::acHWHistoryExecute()
{
    const std::vector<TMappingItem*> clients =
        GetSelectedMappingItems([](const TMappingItem& item) { return item.ClientHW != THWAddr::Zero; });
    if (!clients.empty() && Seams().ShowHWDB) {
        // The first client's MAC address; the pointer to this local is valid only during the call.
        const THWAddr mac = clients.front()->ClientHW;
        Seams().ShowHWDB(this, &mac);
    }
}

void TfmMainView::acHWDBExecute()
{
    // Called without a MAC address.
    if (Seams().ShowHWDB)
        Seams().ShowHWDB(this, nullptr);
}

// Opens the page that WebPageAddress builds for this path, through ShellExec.
void TfmMainView::acUserManualExecute() { ShellExec(WebPageAddress(QStringLiteral("/products/veltrane/manual/"))); }
void TfmMainView::acWebSiteExecute() { ShellExec(WebPageAddress()); }
