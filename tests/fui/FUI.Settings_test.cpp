/*
 * Tests the preferences dialog in two ways. The Settings fixture builds the dialog on its own over
 * two sample applications in MainData. The Preferences fixture drives it through the main window's
 * settings command, where the values are read from the view and globals and written back to them
 * and to the settings file. Modal dialogs are answered from WhenModal handlers, each set up before
 * the click or command that opens the dialog. Teardown restores the application list and the
 * globals so the next test starts from known values.
 */
#include "FUI.Settings.h"

#include "Common.MainData.h"
#include "Common.Report.CSV.h"
#include "FUI.Actions.h"
#include "FUI.ApplicationEdit.h"
#include "FUI.MainView.h"
#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"
#include "StoredState.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <set>

using namespace FuiTest;

namespace {

// Returns the names in list order, so tests can check both which applications MainData holds after
// the dialog changes them and their order.
std::vector<std::string> AppNames()
{
    std::vector<std::string> names;
    for (const auto& app : MainData().Apps)
        names.push_back(app->Name);
    return names;
}

// Collects the display text of every column in one grid row; a cell with no data comes out as an
// empty string, which is how the shortcut column reads.
std::vector<std::string> GridRow(const TfmSettings& dialog, int row)
{
    std::vector<std::string> cells;
    const QAbstractItemModel* model = dialog.gdApps->model();
    for (int column = 0; column < model->columnCount(); ++column)
        cells.push_back(model->index(row, column).data().toString().toStdString());
    return cells;
}

// Selects an entry by its visible text. ASSERT_GE only leaves this helper, not the calling test,
// so a missing entry is reported with its text and the combo is left unchanged.
void Choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
}

// Replaces the spin box text with real key presses, so the box's own input checks run on each
// character: select all, erase, then type. For example, with a maximum of 10, typing "11" keeps
// the first 1 and refuses the second.
void Type(QSpinBox* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, text);
}

// The dialog on its own, over the application list of MainData.
class Settings : public testing::Test
{
protected:
    void SetUp() override
    {
        // Clears before adding so each test starts from exactly Ping and Web, in that order. Ping
        // carries a non-zero shortcut so the edit test can tell whether Cancel keeps it and OK
        // drops it.
        MainData().Apps.Clear();
        MainData().Apps.Add("Ping", "ping -c 4 %0", 0x4000 | 'P');
        MainData().Apps.Add("Web", "http://%0", 0);
    }
    void TearDown() override { MainData().Apps.Clear(); }

    TSeamsOverride FRestore;
};

// The Preferences command of the main window with the real dialog.
class Preferences : public testing::Test
{
protected:
    void SetUp() override
    {
        // Stored state is cleared before the main window is built so every test starts from the
        // same settings.
        FuiTest::ClearStoredState();
        View = std::make_unique<TfmMainView>(std::vector<std::string>{"VantoqFUI"});
    }
    void TearDown() override
    {
        // The window goes first. The globals the tests change are then set back to the values
        // other tests expect; the cancel test below relies on MACFormat being 1.
        View.reset();
        MainData().Apps.Clear();
        MACFormat = 1;
        CSVDelimiter = 0;
        CSVEncoding = 0;
    }
    static std::unique_ptr<TXMLIniFile> ReadSettings()
    {
        // Opens a fresh read-only copy on each call, so a read made after a dialog's OK sees what
        // that OK wrote.
        return std::make_unique<TXMLIniFile>(GetSettingsFileName(), saReadOnly);
    }

    TSeamsOverride FRestore;
    std::unique_ptr<TfmMainView> View;
};

} // namespace

TEST(ColorComboBox, OffersNoneAndNamedColoursAndKeepsAnyOtherValue)
{
    // Entry 0 is "none" and stands for colour 0; every later entry is a named colour.
    TColorComboBox combo(nullptr);
    EXPECT_EQ(combo.itemText(0), "none");
    EXPECT_EQ(combo.Color(), 0u);

    // Every name is one the colour parser knows: an unknown name would come out
    // as black, a second black, or translucent.
    std::set<std::uint32_t> values;
    // The count is taken before any SetColor, so it covers only the built-in list and no entry
    // added for an unlisted value.
    const int named = combo.count();
    for (int i = 1; i < named; ++i) {
        const auto value = combo.itemData(i).toUInt();
        // The top byte is alpha: 0xFFF0F8FF >> 24 gives 0xFF, so every listed colour must be fully
        // opaque.
        EXPECT_EQ(value >> 24, 0xFFu) << combo.itemText(i).toStdString();
        EXPECT_TRUE(values.insert(value).second) << combo.itemText(i).toStdString() << " twice";
        EXPECT_FALSE(combo.itemIcon(i).isNull());
    }

    struct Case { std::uint32_t argb; const char* shown; };
    // Listed values show their name. Any other value shows as #AARRGGBB, including one with zero
    // alpha that is not 0. Only exactly 0 maps to "none".
    const Case cases[] = {
        {0xFFFFA500, "Orange"},        // the highlight's default
        {0xFFF0F8FF, "Alice Blue"},
        {0, "none"},
        {0xFFEEF3FA, "#FFEEF3FA"},     // not in the list
        {0x80FFA500, "#80FFA500"},     // orange, half transparent
        {0x00FFFFFF, "#00FFFFFF"},     // transparent, but not "none"
        {0xFF000000, "Black"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        combo.SetColor(c.argb);
        EXPECT_EQ(combo.currentText(), c.shown);
        EXPECT_EQ(combo.Color(), c.argb);
        // Setting several unlisted values in turn must reuse one extra entry rather than add one
        // per call.
        EXPECT_LE(combo.count(), named + 1) << "one entry of its own at most";
    }

    // The swatch shows the colour itself.
    combo.SetColor(0xFF123456);
    // Renders the current entry's icon at the combo's icon size and samples its centre pixel.
    const QImage swatch = combo.itemIcon(combo.currentIndex()).pixmap(combo.iconSize()).toImage();
    EXPECT_EQ(swatch.pixel(swatch.width() / 2, swatch.height() / 2), 0xFF123456u);
}

TEST_F(Settings, OpensOnTheFirstPageAndTheDelimiterEditFollowsTheChoice)
{
    TfmSettings dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    // ASSERT so that the tabText reads below never ask for a page that is not there.
    ASSERT_EQ(dialog.tcSettings->count(), 3);
    EXPECT_EQ(dialog.tcSettings->tabText(0), "View");
    EXPECT_EQ(dialog.tcSettings->tabText(1), "Applications");
    EXPECT_EQ(dialog.tcSettings->tabText(2), "Discovery");
    EXPECT_EQ(dialog.tcSettings->currentIndex(), 0);

    TPreferenceValues values;
    // Choice 1 is "Custom" and choice 0 is "System default"; the edit is enabled only for Custom.
    values.DelimiterChoice = 1;
    values.Delimiter = "|";
    dialog.SetValues(values);
    dialog.show();
    EXPECT_TRUE(dialog.edCSVDelimiter->isEnabled());
    dialog.cmbCSVDelimiter->setCurrentIndex(0);
    EXPECT_FALSE(dialog.edCSVDelimiter->isEnabled());
    dialog.cmbCSVDelimiter->setCurrentIndex(1);
    EXPECT_TRUE(dialog.edCSVDelimiter->isEnabled());
    // The typed delimiter survives switching to the system default and back.
    EXPECT_EQ(dialog.edCSVDelimiter->text(), "|");
}

TEST_F(Settings, AttemptsStayBetweenOneAndTen)
{
    TfmSettings dialog(nullptr);
    dialog.show();
    dialog.tcSettings->setCurrentWidget(dialog.tiDiscovery);
    EXPECT_EQ(dialog.nbAttempts->value(), 1);
    Type(dialog.nbAttempts, "10");
    EXPECT_EQ(dialog.nbAttempts->value(), 10);
    Type(dialog.nbAttempts, "11");
    EXPECT_EQ(dialog.nbAttempts->value(), 1) << "the second 1 is refused";
    // Enter commits what the editor holds, and the value stays 1.
    QTest::keyClick(dialog.nbAttempts, Qt::Key_Enter);
    EXPECT_EQ(dialog.nbAttempts->value(), 1);

    TPreferenceValues values;
    values.ScanAttempt = 25;   // a hand-edited file
    // SetValues clamps an out-of-range count to the top of the range: 25 becomes 10.
    dialog.SetValues(values);
    EXPECT_EQ(dialog.nbAttempts->value(), 10);
}

TEST_F(Settings, ApplicationsGridShowsNameAndCommandLineButNoShortcut)
{
    TfmSettings dialog(nullptr);
    dialog.show();
    const QAbstractItemModel* model = dialog.gdApps->model();
    // Two rows, one for each of the fixture's applications.
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Command line");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Shortcut");
    // Ping has a shortcut in MainData, yet its third column is empty.
    EXPECT_EQ(GridRow(dialog, 0), (std::vector<std::string>{"Ping", "ping -c 4 %0", ""}));

    const auto enabled = [&] {
        return std::vector<bool>{dialog.btAdd->isEnabled(), dialog.btEdit->isEnabled(), dialog.btDelete->isEnabled()};
    };
    // Add is always enabled; Edit and Delete follow whether a row is selected.
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
    dialog.gdApps->selectRow(1);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    dialog.gdApps->clearSelection();
    EXPECT_EQ(enabled(), (std::vector<bool>{true, false, false}));
}

TEST_F(Settings, AddEditAndDeleteChangeTheListAtOnce)
{
    // Records every message box and answers it with Cancel until Answer changes the reply.
    TMessageLog messages(QMessageBox::Cancel);
    TfmSettings dialog(nullptr);
    dialog.show();

    // Add: Cancel adds nothing, OK appends.
    WhenModal<TfmApplicationEdit>([](TfmApplicationEdit& editor) {
        editor.edName->setText("Trace");
        editor.btCancel->click();
    });
    // Cancel discards the typed name, so the list is unchanged.
    dialog.btAdd->click();
    EXPECT_EQ(AppNames(), (std::vector<std::string>{"Ping", "Web"}));
    WhenModal<TfmApplicationEdit>([](TfmApplicationEdit& editor) {
        // Add opens the editor with empty fields.
        EXPECT_EQ(editor.edName->text(), "");
        EXPECT_EQ(editor.edExec->text(), "");
        editor.edName->setText("Trace");
        editor.edExec->setText("traceroute %0");
        editor.btOK->click();
    });
    dialog.btAdd->click();
    EXPECT_EQ(AppNames(), (std::vector<std::string>{"Ping", "Web", "Trace"}));
    // The new row shows in the grid at once, without reopening the dialog.
    EXPECT_EQ(GridRow(dialog, 2), (std::vector<std::string>{"Trace", "traceroute %0", ""}));

    // Edit: Cancel keeps everything, the shortcut included; OK takes the fields
    // and clears the shortcut.
    dialog.gdApps->selectRow(0);
    WhenModal<TfmApplicationEdit>([](TfmApplicationEdit& editor) {
        // Edit fills the editor from the selected application; the shortcut field reads empty even
        // though Ping has one.
        EXPECT_EQ(editor.edName->text(), "Ping");
        EXPECT_EQ(editor.edShortcut->text(), "");
        EXPECT_EQ(editor.edExec->text(), "ping -c 4 %0");
        editor.edName->setText("Changed");
        editor.btCancel->click();
    });
    dialog.btEdit->click();
    EXPECT_EQ(MainData().Apps[0].Name, "Ping");
    EXPECT_EQ(MainData().Apps[0].ShortCut, 0x4000 | 'P');
    WhenModal<TfmApplicationEdit>([](TfmApplicationEdit& editor) {
        editor.edName->setText("Ping 10");
        editor.edExec->setText("ping -c 10 %0");
        editor.btOK->click();
    });
    dialog.btEdit->click();
    EXPECT_EQ(MainData().Apps[0].Name, "Ping 10");
    EXPECT_EQ(MainData().Apps[0].ExecPath, "ping -c 10 %0");
    // After OK the stored shortcut is 0, unlike after Cancel above.
    EXPECT_EQ(MainData().Apps[0].ShortCut, 0);
    EXPECT_EQ(GridRow(dialog, 0), (std::vector<std::string>{"Ping 10", "ping -c 10 %0", ""}));
    // The edited row stays selected.
    EXPECT_EQ(dialog.SelectedRow(), 0);

    // Delete asks first; Cancel changes nothing.
    dialog.gdApps->selectRow(1);
    // Row 1 is Web. The confirmation text is the only message shown, and with the Cancel answer
    // nothing is removed.
    dialog.btDelete->click();
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"OK to delete selected item(s)?"});
    EXPECT_EQ(AppNames(), (std::vector<std::string>{"Ping 10", "Web", "Trace"}));
    messages.Answer(QMessageBox::Ok);
    dialog.btDelete->click();
    // With Ok as the answer, Web is removed and the others keep their order.
    EXPECT_EQ(AppNames(), (std::vector<std::string>{"Ping 10", "Trace"}));
    EXPECT_EQ(dialog.gdApps->model()->rowCount(), 2);
    EXPECT_FALSE(dialog.btDelete->isEnabled()) << "nothing selected after a deletion";
}

TEST_F(Preferences, EveryValueIsFilledAndTakenBack)
{
    // Each preference gets a value that differs from both the default and what the dialog will
    // set, so both the fill and the take-back can be seen.
    SetHorGridLines(View->gdMain, true);
    SetVerGridLines(View->gdMain, false);
    View->OddRowColor = 0xFFF0F8FF;     // Alice Blue
    View->EvenRowColor = 0x80123456;    // in no list
    View->HighlightColor = 0xFFFFA500;
    MACFormat = 2;
    // Any non-zero character is a custom delimiter; 0 means the system default.
    CSVDelimiter = u'|';
    CSVEncoding = 1;
    View->MappingTree->FullRow = true;
    View->ScanNetwork = false;
    View->ScanAttempt = 7;

    // The handler first checks that the dialog was filled from the view and the globals, then
    // changes every field and presses OK.
    WhenModal<TfmSettings>([](TfmSettings& dialog) {
        EXPECT_TRUE(dialog.cbDisplayHorGridLines->isChecked());
        EXPECT_FALSE(dialog.cbDisplayVerGridLines->isChecked());
        EXPECT_EQ(dialog.cmbOddRowColor->currentText(), "Alice Blue");
        EXPECT_EQ(dialog.cmbEvenRowColor->currentText(), "#80123456");
        EXPECT_EQ(dialog.cmbHighlightColor->currentText(), "Orange");
        // MAC format value 2 shows as "AABBCCDDEEFF"; the choice made below is stored as 0.
        EXPECT_EQ(dialog.cmbMACFormat->currentText(), "AABBCCDDEEFF");
        EXPECT_EQ(dialog.cmbCSVDelimiter->currentText(), "Custom");
        EXPECT_EQ(dialog.edCSVDelimiter->text(), "|");
        EXPECT_TRUE(dialog.edCSVDelimiter->isEnabled());
        // Encoding value 1 shows as "UTF-8"; choosing "UTF-16" below stores 2.
        EXPECT_EQ(dialog.cmbCSVEncoding->currentText(), "UTF-8");
        EXPECT_TRUE(dialog.cbFullRow->isChecked());
        EXPECT_FALSE(dialog.cbScanNetwork->isChecked());
        EXPECT_EQ(dialog.nbAttempts->value(), 7);

        dialog.cbDisplayHorGridLines->setChecked(false);
        dialog.cbDisplayVerGridLines->setChecked(true);
        Choose(dialog.cmbOddRowColor, "none");
        Choose(dialog.cmbEvenRowColor, "Light Yellow");
        Choose(dialog.cmbHighlightColor, "Gold");
        Choose(dialog.cmbMACFormat, "AA-BB-CC-DD-EE-FF");
        dialog.edCSVDelimiter->setText(";;");   // only the first character counts
        Choose(dialog.cmbCSVEncoding, "UTF-16");
        dialog.cbFullRow->setChecked(false);
        dialog.cbScanNetwork->setChecked(true);
        // The Discovery page is shown first so the spin box, which sits on it, can take the focus
        // and the key presses.
        dialog.tcSettings->setCurrentWidget(dialog.tiDiscovery);
        Type(dialog.nbAttempts, "10");
        dialog.btOK->click();
    });
    // Execute returns true here after OK, and the cancel test expects true as well, so the result
    // does not tell OK and Cancel apart.
    EXPECT_TRUE(View->acSettings->Execute());

    EXPECT_FALSE(GetHorGridLines(View->gdMain));
    EXPECT_TRUE(GetVerGridLines(View->gdMain));
    // "none" is taken back as 0, Light Yellow as 0xFFFFFFE0 and Gold as 0xFFFFD700.
    EXPECT_EQ(View->OddRowColor, 0u);
    EXPECT_EQ(View->EvenRowColor, 0xFFFFFFE0u);
    EXPECT_EQ(View->HighlightColor, 0xFFFFD700u);
    EXPECT_EQ(MACFormat, 0);
    // Only the first ';' of ";;" is kept.
    EXPECT_EQ(CSVDelimiter, u';');
    EXPECT_EQ(CSVEncoding, 2);
    EXPECT_FALSE(View->MappingTree->FullRow);
    EXPECT_TRUE(View->ScanNetwork);
    EXPECT_EQ(View->ScanAttempt, 10);
    const auto ini = ReadSettings();
    // The delimiter is stored under Window/CSVSep as its character code.
    EXPECT_EQ(ini->ReadInteger("Window", "CSVSep", -1), ';');
    // ReadInteger returns an int, so the expected colour goes through the same cast to int before
    // the comparison.
    EXPECT_EQ(ini->ReadInteger("Window", "EvenRowColor", 0), static_cast<int>(0xFFFFFFE0u));
    EXPECT_EQ(ini->ReadInteger("Discovery", "ScanAttempt", -1), 10);

    // "System default" stores 0, and the edit shows the locale's separator next time.
    WhenModal<TfmSettings>([](TfmSettings& dialog) {
        Choose(dialog.cmbCSVDelimiter, "System default");
        EXPECT_FALSE(dialog.edCSVDelimiter->isEnabled());
        dialog.btOK->click();
    });
    EXPECT_TRUE(View->acSettings->Execute());
    EXPECT_EQ(CSVDelimiter, 0);
    // The 0 is written to the file too, not only to the global.
    EXPECT_EQ(ReadSettings()->ReadInteger("Window", "CSVSep", -1), 0);
    WhenModal<TfmSettings>([](TfmSettings& dialog) {
        EXPECT_EQ(dialog.cmbCSVDelimiter->currentText(), "System default");
        // With the system default stored, the edit shows the locale's list separator.
        EXPECT_EQ(dialog.edCSVDelimiter->text(), QString(QChar(LocaleListSeparator())));
        // "Custom" with nothing typed keeps what there was.
        Choose(dialog.cmbCSVDelimiter, "Custom");
        // With Custom chosen and the edit emptied, CSVDelimiter stays 0 after OK.
        dialog.edCSVDelimiter->clear();
        dialog.btOK->click();
    });
    EXPECT_TRUE(View->acSettings->Execute());
    EXPECT_EQ(CSVDelimiter, 0);
}

TEST_F(Preferences, AnApplicationAddedBeforeCancelIsKeptAndSaved)
{
    // Both counts are taken before the dialog opens, so the checks do not depend on how many
    // applications and actions the window starts with.
    const std::size_t before = MainData().Apps.Count();
    const std::size_t menuBefore = View->alActions.size();
    WhenModal<TfmSettings>([](TfmSettings& dialog) {
        Choose(dialog.cmbMACFormat, "AABBCCDDEEFF");
        dialog.cbScanNetwork->setChecked(false);
        dialog.tcSettings->setCurrentWidget(dialog.tiApplications);
        // The editor opens from inside the dialog's own modal loop, so its handler is set up
        // inside the dialog's handler.
        WhenModal<TfmApplicationEdit>([](TfmApplicationEdit& editor) {
            editor.edName->setText("Trace");
            editor.edExec->setText("traceroute %0");
            editor.btOK->click();
        });
        dialog.btAdd->click();
        // Cancel after Add keeps the new application, because Add changes MainData at once. The
        // MAC format and scan choices made in the dialog are dropped.
        dialog.btCancel->click();
    });
    EXPECT_TRUE(View->acSettings->Execute());

    ASSERT_EQ(MainData().Apps.Count(), before + 1);
    EXPECT_EQ(MainData().Apps[before].Name, "Trace");
    EXPECT_EQ(View->alActions.size(), menuBefore + 1) << "the application commands are rebuilt";
    EXPECT_EQ(View->alActions.back()->text(), "Trace");
    EXPECT_EQ(MACFormat, 1) << "the other preferences keep their values";
    EXPECT_TRUE(View->ScanNetwork);

    const auto ini = ReadSettings();
    // Applications are saved as a Count plus per-index keys; if before were 2, the new entry would
    // be stored under App2Name and App2ExecPath.
    EXPECT_EQ(ini->ReadInteger("Applications", "Count", -1), static_cast<int>(before + 1));
    const std::string key = "App" + std::to_string(before);
    EXPECT_EQ(ini->ReadString("Applications", key + "Name", ""), "Trace");
    EXPECT_EQ(ini->ReadString("Applications", key + "ExecPath", ""), "traceroute %0");
    // HWAddrSep still holds 1, the unchanged MAC format, so the save did not take the cancelled
    // choice.
    EXPECT_EQ(ini->ReadInteger("Window", "HWAddrSep", -1), 1);
}
