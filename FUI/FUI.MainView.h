#pragma once
// The desktop program's one main window: its controls, menus and actions, the
// start-up, show and close sequence, the Quick Connect panel, the lists of stored
// devices and external applications, and the settings it keeps (window, columns,
// formats, discovery, last device, quick-connect fields, comments).
//
// The mapping run (Go/Stop and its workers, Common.MappingRun) reaches the window
// through TMainViewRunHost; the grid is a TMappingGridModel over MappingTree.

#include "Common.CmdLine.h"
#include "Common.MappingRun.h"
#include "Common.Reporting.h"
#include "FUI.MainView.Grid.h"

#include <QKeySequence>
#include <QMainWindow>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QCloseEvent;
class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QShowEvent;
class QTableView;
class QToolBar;
class QToolButton;
class TAction;
class TConfigStorage;
class TCustomIniFile;
class TExpander;
class TfmQuickConnect;
class TMainViewRunHost;
class TSNMPRouterInfo;
class TSNMPSwitchInfo;

// The grid's columns in design order; a column's number is its identity (the
// header section's logical index, the columns menu item's tag).
enum TMainColumn : int
{
    scPortID, scPortName, scStatus, scSpeed, scDuplex, scHWAddr, scIPAddr, scHostName, scHWVendor,
    scErrors, scDiscards, scVLAN, scLLDP, scCDP, scPortAlias, scAdminStatus, scTrunkVLAN,
    scColumnCount
};

class TfmMainView : public QMainWindow
{
    Q_OBJECT
public:
    // args: the program's command line after Qt took its own options (element 0
    // is the program). Builds everything and loads the settings (FormCreate).
    explicit TfmMainView(TCmdLineArgs args = {}, QWidget* parent = nullptr);
    // Saves the settings while every control still exists (FormDestroy).
    ~TfmMainView() override;

    // ---- Controls, by the names the other parts of the window use ----
    QToolBar* tbMain = nullptr;
    QToolButton* sbLoad = nullptr;
    QToolButton* sbSave = nullptr;
    QToolButton* sbSettings = nullptr;
    QToolButton* sbAllPorts = nullptr;
    QToolButton* sbUpPorts = nullptr;
    QToolButton* sbDownPorts = nullptr;

    QWidget* pnControls = nullptr;
    QComboBox* cmbDeviceInfo = nullptr;
    QToolButton* sbManageDevices = nullptr;
    QToolButton* sbInfo = nullptr;
    QToolButton* sbGo = nullptr;

    TExpander* exQuickConnect = nullptr;
    TfmQuickConnect* fmSwitchInfo = nullptr;
    TfmQuickConnect* fmRouterInfo = nullptr;

    TExpander* exQuickFilter = nullptr;
    QComboBox* cmbFilterColumn = nullptr;
    QComboBox* cmbFilterCompare = nullptr;
    QLineEdit* edFilterValue = nullptr;
    QToolButton* sbFilterHighlight = nullptr;

    QTableView* gdMain = nullptr;

    QLabel* lbStatusState = nullptr;
    QLabel* lbStatusUp = nullptr;
    QLabel* lbStatusDown = nullptr;
    QLabel* lbStatusText = nullptr;   // the last run's warnings (plain text)
    QProgressBar* pbMain = nullptr;

    // Main menu (Linux layout: About under Help, Preferences under Edit, Quit under File).
    QMenu* mmiFile = nullptr;
    QMenu* mmiEdit = nullptr;
    QMenu* mmiView = nullptr;
    QMenu* mmiColumns = nullptr;
    QMenu* mmiActions = nullptr;
    QMenu* mmiOpenComputer = nullptr;
    QMenu* mmiHelp = nullptr;
    // The grid's pop-up menu.
    QMenu* pmActions = nullptr;
    QMenu* pmiOpenComputer = nullptr;
    QMenu* pmiCopyColumn = nullptr;

    // ---- Actions of alMain ----
    TAction* acLoad = nullptr;
    TAction* acSave = nullptr;
    TAction* acSettings = nullptr;
    TAction* acGo = nullptr;
    TAction* acAllPorts = nullptr;
    TAction* acUpPorts = nullptr;
    TAction* acDownPorts = nullptr;
    TAction* acManageDevices = nullptr;
    TAction* acInfo = nullptr;
    TAction* acExportSettings = nullptr;
    TAction* acImportSettings = nullptr;
    TAction* acAbout = nullptr;
    TAction* acFilterHighlight = nullptr;
    TAction* acAddComment = nullptr;
    TAction* acUserManual = nullptr;
    TAction* acWebSite = nullptr;
    TAction* acQuickConnect = nullptr;
    TAction* acHWDB = nullptr;
    TAction* acHWHistory = nullptr;
    TAction* acFileExit = nullptr;
    QActionGroup* agPortFilter = nullptr;
    // One action per external application, in list order (tag = list index).
    std::vector<TAction*> alActions;
    // The copy actions of the grid's pop-up menu.
    std::vector<TAction*> alCopy;
    // The columns menu: item i stands for column i for the life of the window.
    std::array<QAction*, scColumnCount> ColumnItems{};

    // ---- State ----
    bool Highlight = false;
    std::unique_ptr<TSNMPAuthInfo> QuickSwitchAuth;
    std::unique_ptr<TSNMPAuthInfo> QuickRouterAuth;
    std::unique_ptr<TConfigStorage> ConfigStorage;
    TScanState ScanState = ssIdle;
    std::unique_ptr<TMappingTree> MappingTree;
    std::unique_ptr<TSNMPSwitchInfo> SwitchInfo;
    std::unique_ptr<TSNMPRouterInfo> RouterInfo;
    // Mirrors the run's stop request; the workers read the run's own flag, which
    // is also the collectors' abort flag.
    std::atomic<bool> Cancel{false};
    bool ScanNetwork = true;             // changes only while idle
    int ScanAttempt = 1;
    std::uint32_t OddRowColor = 0;       // ARGB; 0 = no colour
    std::uint32_t EvenRowColor = 0;
    std::uint32_t HighlightColor = 0xFFFFA500;

    // Starts the mapping run once ScanState is ssRunning (see StartRun): the
    // window's own run (StartMappingRun) unless a test replaces it; while unset,
    // a run ends at once.
    std::function<void(TfmMainView& view)> OnRunStart;

    // ---- Life cycle ----
    void ProcessCmdLine();

    // ---- Settings (section "Window", "Columns", "Discovery", "Devices", "Comments") ----
    void LoadConfig();
    void LoadConfig(TCustomIniFile& iniFile);
    void SaveConfig();
    void SaveConfig(TCustomIniFile& iniFile);
    // The key prefix of a column: the header without any blank (character 32).
    static std::string StripSpaces(std::string_view text);
    void acSettingsExecute();

    // ---- Lists and menus ----
    void UpdateDevices();
    void UpdateApplications();
    // Takes from the window's commands the keys that applications able to run
    // now hold, and gives back the others; runs with every UpdateActionStates.
    void UpdateCommandKeys();
    void CreateColumnsMenu();
    void UpdateColumns();
    // The open quick filter's column list after columns were shown, hidden or
    // moved; a highlight ends with its column.
    void UpdateFilterColumns();
    void MenuColumnItemClick();
    void UpdateControls();

    // ---- Commands and panels ----
    void acManageDevicesExecute();
    void acAboutExecute();
    void acQuickConnectExecute();
    void QuickConnectExpanded();
    void QuickFilterExpanded();
    void QuickConnectCancel();
    void QuickConnectReturn();
    void DisableDeviceSelection();
    void EnableDeviceSelection();
    void ErrorMessage(const QString& text);
    bool ConfirmMessage(const QString& text);

    // ---- Update handlers ----
    void EnabledAnyTime(TAction& sender);
    void EnabledWhenReady(TAction& sender);
    void EnabledWhenDeviceSelected(TAction& sender);
    void EnabledWhenItemsSelected(TAction& sender);
    // Go is Stop while a run is active: it stays enabled whatever the selection.
    void acGoUpdate(TAction& sender);
    // Re-evaluates every action of the window.
    void UpdateActionStates();

    // ---- Run state (the run pipeline drives it) ----
    bool IsDeviceSelected() const;
    bool IsQuickConnection() const;
    bool IsValidConnection() const;
    std::string GetCurrentHostName() const;
    void acGoExecute();
    // Idle: starts a run (SetScanStateOn, then OnRunStart). Running: requests the stop.
    void StartRun();
    void RequestStop();
    void SetScanStateOn();
    void SetScanStateOff();
    void UpdateStatusBar();
    // The credentials and switch host Go uses now (UI thread; the run copies them).
    TRunSource GetRunSource() const;
    // The default OnRunStart: starts the pipeline with the current source and the
    // optional steps of the visible columns.
    void StartMappingRun();
    TMappingRun& Run() const noexcept { return *FRun; }

    // ---- Grid and its commands ----
    TMappingGridModel& GridModel() const noexcept { return *FGrid; }
    void UpdateTreeState();
    int GetPortFilterState() const;
    void SetPortFilterState(int value);
    void PortFilterExecute();
    void UpdateCopyColumnMenu();
    void CopyColumnItemExecute(TAction& sender);
    void SetClipboardText(const QString& text);
    void PrepareFilter();
    // Selection: the grid selects one whole row at a time.
    int GetSelectedRow() const;   // -1 when none
    int GetSelCount() const;
    std::vector<TMappingItem*> GetSelectedMappingItems(const std::function<bool(const TMappingItem&)>& accept) const;
    std::vector<TMappingList*> GetSelectedMappingLists(const std::function<bool(const TMappingList&)>& accept) const;
    void EnabledWhenItemSelected(TAction& sender);
    // Comment keys of a target list (the lists' objects are the selected ports and clients).
    std::vector<std::string> GetKeyForPort(const std::vector<TMappingList*>& ports) const;
    static std::vector<std::string> GetKeyForHWAddr(const std::vector<TMappingItem*>& clients);
    static std::vector<std::string> GetKeyForIPAddr(const std::vector<TMappingItem*>& clients);
    // The host name, or "none" when it is empty.
    static std::string GetName(const std::string& hostName);
    // "Switch: S / Router: R": the caption of a mapping of typed devices.
    static std::string GetQuickTitle(const std::string& switchHost, const std::string& routerHost);
    std::string GetReportInfoTitle() const;
    bool FilterColumn(const std::string& title, int& position) const;
    std::string CommentNeedHost(const TGUID& deviceID) const;
    void cmbFilterCompareChange();
    void acFilterHighlightUpdate(TAction& sender);
    void acFilterHighlightExecute();
    void mmiActionsClick();
    bool IsClientSelected() const;
    void EnabledWhenClientSelected(TAction& sender);
    void acHWHistoryUpdate(TAction& sender);
    void ExtAppItemExecute(TAction& sender);
    void acLoadExecute();
    void acSaveExecute();
    void acInfoExecute();
    void acExportSettingsExecute();
    void acImportSettingsExecute();
    void acAddCommentExecute();
    void acUserManualExecute();
    void acWebSiteExecute();
    void acHWDBExecute();
    void acHWHistoryExecute();
    QHeaderView* GridHeader() const;
    // A column's width as the settings keep it: a hidden column keeps the width it
    // had when it was shown (Qt reports 0 for hidden sections).
    int GetColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateActions();
    void CreateControls();
    void CreateMenus();
    void OpenConfigStorage();
    // The settings object LoadConfig and SaveConfig use without an argument.
    TCustomIniFile& Settings() const;
    void FormShow();
    // Requests the stop of an active run and keeps the events flowing until idle.
    void WaitForIdle();
    void LoadWindowBounds(TCustomIniFile& iniFile);
    void LoadColumns(TCustomIniFile& iniFile);
    void LoadComments(TCustomIniFile& iniFile);

    TCmdLineArgs FArgs;
    // Only when the settings file could be neither read nor moved aside.
    std::unique_ptr<TCustomIniFile> FSessionSettings;
    // Why, as the start box said it (without the box's own lines); set with FSessionSettings.
    std::string FSessionOnlyCause;
    void CreateRun();
    // The run's view of the window state: Go, status bar, progress.
    void ShowRunState(TScanState state);
    void ShowRunWarnings(const std::vector<std::string>& lines);

    TMappingGridModel* FGrid = nullptr;
    TMappingGridLook FGridLook;
    std::unique_ptr<TMainViewRunHost> FRunHost;
    std::unique_ptr<IRunNetwork> FRunNetwork;
    std::unique_ptr<IRunHistory> FRunHistory;
    std::unique_ptr<TMappingRun> FRun;
    // The source of the mapping shown, taken at Go: the switch host of its port
    // comment keys and the caption of its reports, whatever is selected later.
    // Unset after a file is loaded (comments then follow the current source).
    bool FHasRunSource = false;
    std::string FRunHostName;
    std::string FRunCaption;
    // The window's commands and the keys they were given; an external
    // application that holds one of them takes it while it can run
    // (UpdateCommandKeys).
    std::vector<std::pair<TAction*, QList<QKeySequence>>> FCommandKeys;
    std::array<int, scColumnCount> FColumnWidths{};
    bool FShown = false;
    bool FClosing = false;
};
