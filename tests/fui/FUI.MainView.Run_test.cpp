#include "FUI.MainView.Run.h"

#include "Common.Debug.h"
#include "FUI.Actions.h"
#include "FUI.Expander.h"
#include "FUI.MainView.Grid.h"
#include "FUI.MainView.h"
#include "FUI.QuickConnectFrame.h"
#include "QtTestSupport.h"
#include "TestSupport.h"

#include <QProgressBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace {

THWAddr Mac(int client)
{
    return THWAddr(THWBytes{0x00, 0x11, 0x22, 0x00, static_cast<std::uint8_t>(client >> 8),
                            static_cast<std::uint8_t>(client)});
}

TIPAddr IP(int client)
{
    return TIPAddr("10.0." + std::to_string(client >> 8) + "." + std::to_string(client & 0xFF));
}

constexpr int Clients = 300;

class TFakeSwitch : public TSNMPSwitchInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 1; client <= Clients; ++client) {
            auto item = std::make_unique<TSwitchInfoItem>();
            item->IfIndex = 1 + client % 24;
            item->IfDescr = "Gi0/" + std::to_string(item->IfIndex);
            item->IfOperStatus = 1;
            item->ClientHW = Mac(client);
            Items.push_back(std::move(item));
        }
    }
};

class TFakeRouter : public TSNMPRouterInfo
{
public:
    void GetInfo(const std::atomic<bool>*) override
    {
        for (int client = 1; client <= Clients; ++client)
            Items.AddIfNotExists(Mac(client), IP(client));
    }
};

// Names every address; each look-up waits until the test lets them through.
class TFakeNetwork : public IRunNetwork
{
public:
    bool ProbeHWAddr(const TIPAddr&, THWAddr&) override { return false; }
    bool LookupName(const TIPAddr& address, std::string& name) override
    {
        {
            std::unique_lock<std::mutex> guard(FLock);
            FWake.wait(guard, [&] { return FOpen; });
        }
        name = "pc-" + address.GetAsString();
        return true;
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FOpen = true;
        }
        FWake.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FWake;
    bool FOpen = false;
};

TEST(MainViewRunHost, RunThroughTheUIThreadKeepsTheSelectionWhileNamesArrive)
{
    TMappingTree tree;
    TMappingGridModel model(tree);
    TMappingGridLook look;
    TMappingGridDelegate delegate(model, look);
    QTableView grid;
    grid.setModel(&model);
    grid.setItemDelegate(&delegate);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.resize(800, 300);
    grid.show();
    QProgressBar progress;
    std::vector<int> progressValues;
    std::vector<TScanState> states;
    std::vector<std::string> errors;

    TMainViewRunHost host(&grid);
    host.OnUpdateTreeState = [&] {
        // A reset would drop the selection: put the row back, as the window does.
        const int selected = grid.currentIndex().row();
        if (model.UpdateTreeState() && selected >= 0 && selected < model.rowCount())
            grid.selectRow(selected);
    };
    host.OnShowProgress = [&](int value) {
        progress.setValue(value);
        progressValues.push_back(value);
    };
    host.OnShowRunState = [&](TScanState state) { states.push_back(state); };
    host.OnShowRunError = [&](const std::string& message) { errors.push_back(message); };

    TFakeSwitch switchInfo;
    TFakeRouter routerInfo;
    TFakeNetwork network;
    TMappingRun run(host, tree, switchInfo, routerInfo, network, nullptr);
    TSNMPAuthInfo switchAuth;
    switchAuth.HostName = "sw";
    TSNMPAuthInfo routerAuth;
    routerAuth.HostName = "gw";
    TRunSource source;
    source.SwitchAuth = &switchAuth;
    source.RouterAuth = &routerAuth;
    run.Go(source, TRunOptions());

    // The ports and then the addresses arrive while the look-ups are held.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), Clients, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.GetValue(rcClientIP, 150).empty(), 10000);
    grid.selectRow(150);
    grid.scrollTo(model.index(150, 0));
    const int scroll = grid.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    network.Open();
    QTRY_VERIFY_WITH_TIMEOUT(run.IsIdle(), 20000);
    EXPECT_EQ(grid.currentIndex().row(), 150);
    EXPECT_EQ(grid.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(grid.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(model.GetValue(rcClientHostName, 150), "pc-" + model.GetValue(rcClientIP, 150));
    EXPECT_EQ(states, (std::vector<TScanState>{ssRunning, ssIdle}));
    EXPECT_EQ(progressValues.front(), 10);
    EXPECT_EQ(*std::max_element(progressValues.begin(), progressValues.end()), 100);
    EXPECT_EQ(progress.value(), 0);
    EXPECT_TRUE(errors.empty());
}

// The look-ups answer at once.
class TOpenNetwork : public TFakeNetwork
{
public:
    TOpenNetwork() { Open(); }
};

// One case's HOME (a folder of its own, with the folders below it to the settings
// folder, of homeOwner) with the settings folder, of mode folderMode, owned by owner,
// and the runs on an open network; HOME and the run seams are given back when it
// goes, however the case ends.
class TCaseHome
{
public:
    explicit TCaseHome(uid_t owner, uid_t homeOwner = 0, mode_t folderMode = 0700)
    {
        std::filesystem::create_directories(FFolder);
        for (const std::filesystem::path& part : {FTemp.Path(), FTemp.Path() / ".config", FFolder.parent_path()})
            if (::chown(part.c_str(), homeOwner, homeOwner) != 0)
                throw std::system_error(errno, std::generic_category(), part.string());
        if (::chown(FFolder.c_str(), owner, owner) != 0 || ::chmod(FFolder.c_str(), folderMode) != 0)
            throw std::system_error(errno, std::generic_category(), FFolder.string());
        if (const char* home = std::getenv("HOME"))
            FSavedHome = home;
        ::setenv("HOME", FTemp.Path().c_str(), 1);
        RunSeams().NewNetwork = [] { return std::unique_ptr<IRunNetwork>(std::make_unique<TOpenNetwork>()); };
    }
    ~TCaseHome()
    {
        RunSeams() = FSavedSeams;
        if (FSavedHome)
            ::setenv("HOME", FSavedHome->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    TCaseHome(const TCaseHome&) = delete;
    TCaseHome& operator=(const TCaseHome&) = delete;

    const std::filesystem::path& Folder() const noexcept { return FFolder; }

private:
    const TestSupport::TTempDir FTemp{"veltrane-home-"};
    const std::filesystem::path FFolder = FTemp.Path() / ".config/Tervane/Veltrane";
    const TRunSeams FSavedSeams = RunSeams();
    std::optional<std::string> FSavedHome;
};

// The window on the fake switch and router, shown, with its start over (and its
// start box, if any, shown).
std::unique_ptr<TfmMainView> StartedWindow()
{
    Seams().NewSwitchInfo = [] { return std::unique_ptr<TSNMPSwitchInfo>(std::make_unique<TFakeSwitch>()); };
    Seams().NewRouterInfo = [] { return std::unique_ptr<TSNMPRouterInfo>(std::make_unique<TFakeRouter>()); };
    auto view = std::make_unique<TfmMainView>(std::vector<std::string>{"VantoqFUI"});
    view->resize(1200, 500);
    view->show();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return view;
}

// Quick Connect filled for sw and gw, then Go runs times, each to its end.
void RunGo(TfmMainView& view, std::size_t runs)
{
    view.exQuickConnect->SetExpanded(true);
    view.fmSwitchInfo->SetHostName("sw");
    view.fmSwitchInfo->SetCommunity("public");
    view.fmRouterInfo->SetHostName("gw");
    view.fmRouterInfo->SetCommunity("public");
    for (std::size_t run = 0; run < runs; ++run) {
        ASSERT_TRUE(view.acGo->Execute());
        QTRY_COMPARE_WITH_TIMEOUT(view.ScanState, ssIdle, 20000);
    }
}

// Where the start box has already said that the window runs without its settings
// folder, the history there is refused on every Go for that same reason, which the
// start box named: no box, the refusals go to the debug log; so for root with a
// user's HOME and a settings folder of root's, whatever its mode. Where the window
// keeps its settings, the first Go that cannot write the history says so, and the
// same reason again goes to the debug log. The reason is whose the file or the
// folder is.
TEST(MainViewRunHistory, TheHistorysBoxNeverRepeatsTheCauseTheStartBoxNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a folder or a file of another user needs root";
    namespace fs = std::filesystem;
    constexpr uid_t member = 40001;
    constexpr uid_t nobody = 65534;   // a user the user database knows, whom root may act for
    struct Case
    {
        std::string name;
        uid_t folderOwner;       // of the settings folder
        bool membersHistory;     // Veltrane.db in it is the member's
        bool sessionOnly;        // the start box says that nothing is kept
        int historyBoxes;        // of three runs
        uid_t homeOwner = 0;     // of HOME: else root runs with that user's HOME
        mode_t folderMode = 0700;
    };
    const Case cases[] = {
        {"a settings folder of another user's", member, false, true, 0},
        {"root with the user's HOME, a settings folder of root's", 0, false, true, 0, nobody},
        {"root with the user's HOME, a settings folder of root's that all may read", 0, false, true, 0, nobody, 0755},
        {"another user's history beside the user's own settings", 0, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TCaseHome home(c.folderOwner, c.homeOwner, c.folderMode);
        const fs::path& folder = home.Folder();
        if (c.membersHistory) {
            std::ofstream(folder / "Veltrane.db").flush();
            ASSERT_EQ(::chown((folder / "Veltrane.db").c_str(), member, member), 0);
            ASSERT_EQ(::chmod((folder / "Veltrane.db").c_str(), 0600), 0);
        }
        {
            FuiTest::TMessageLog messages;
            const std::unique_ptr<TfmMainView> started = StartedWindow();
            TfmMainView& view = *started;
            ASSERT_EQ(messages.Entries.size(), c.sessionOnly ? 1u : 0u);
            if (c.sessionOnly) {
                EXPECT_TRUE(messages.Entries[0].Text.ends_with("Changes made in this session will not be saved."))
                    << messages.Entries[0].Text;
                EXPECT_TRUE(messages.Entries[0].Text.starts_with("Cannot use the settings folder \"" +
                                                                 folder.string() + "\". It belongs to "))
                    << messages.Entries[0].Text;
            }
            messages.Entries.clear();
            ASSERT_NO_FATAL_FAILURE(RunGo(view, 3));
            const std::string box = "THWDBFile: Unable to open the database file: " +
                                    (folder / "Veltrane.db").string() + ": It belongs to another user";
            EXPECT_EQ(messages.Texts(), std::vector<std::string>(static_cast<std::size_t>(c.historyBoxes), box));
            view.hide();
        }
    }
}

// Throws the next of its messages on each write; once they are used up it writes
// nothing. The test may fill them after the window has taken its history.
class TFailingHistory : public IRunHistory
{
public:
    explicit TFailingHistory(std::shared_ptr<const std::vector<std::string>> messages)
        : FMessages(std::move(messages))
    {
    }
    void WriteInfo(const TMappingTree&, const std::string&) override
    {
        if (FNext < FMessages->size())
            throw std::runtime_error((*FMessages)[FNext++]);
    }

private:
    std::shared_ptr<const std::vector<std::string>> FMessages;
    std::size_t FNext = 0;   // runs write one after another
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Each cause of a failed history (its message) shows its box once in the session,
// whether the start box said that nothing is kept or the settings are kept; the
// cause that the start box named, the refused settings folder, none. What is held
// back goes to the debug log. In the texts, {start} stands for the start box's cause
// and {folder} for the folder.
TEST(MainViewRunHistory, EachCauseShowsOnceASession)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a settings folder of another user needs root";
    namespace fs = std::filesystem;
    const std::string A = "THWDBFile: Unable to open the database file: /srv/a/Veltrane.db: Permission denied";
    const std::string B = "THWDBFile: Unable to open the database file: /srv/b/Veltrane.db: Disk I/O error";
    const std::string named = "THWDBFile: Unable to open the database file: {start}";
    const std::string otherReason =
        "THWDBFile: Unable to open the database file: Cannot use the settings folder \"{folder}\". Not a folder";
    const std::string longer = named + ", and its parent folder too";
    struct Case
    {
        std::string name;
        bool sessionOnly;                   // the start box says that nothing is kept
        std::vector<std::string> failures;  // one for each Go
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"the same cause on every Go", true, {A, A, A}, {A}},
        {"two causes by turns", true, {A, B, A, B}, {A, B}},
        {"the cause that the start box named", true, {named, named, B, named}, {B}},
        {"another reason for the same folder", true, {otherReason, otherReason}, {otherReason}},
        {"a longer reason than the start box's", true, {longer, longer}, {longer}},
        {"settings kept, the same cause on every Go", false, {A, A, A}, {A}},
        {"settings kept, two causes by turns", false, {A, B, A, B}, {A, B}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TCaseHome home(c.sessionOnly ? 40001 : 0);
        const fs::path& folder = home.Folder();
        auto failures = std::make_shared<std::vector<std::string>>();
        RunSeams().NewHistory = [failures] {
            return std::unique_ptr<IRunHistory>(std::make_unique<TFailingHistory>(failures));
        };
        {
            FuiTest::TMessageLog messages;
            const std::unique_ptr<TfmMainView> started = StartedWindow();
            TfmMainView& view = *started;
            ASSERT_EQ(messages.Entries.size(), c.sessionOnly ? 1u : 0u);
            std::string start;
            if (c.sessionOnly) {
                // Its first line is the settings folder's refusal.
                const std::string& text = messages.Entries[0].Text;
                start = text.substr(0, text.find('\n'));
                ASSERT_TRUE(start.starts_with("Cannot use the settings folder \"" + folder.string() + "\". "))
                    << text;
            }
            const auto filled = [&](const std::string& text) {
                return Replaced(Replaced(text, "{start}", start), "{folder}", folder.string());
            };
            for (const std::string& failure : c.failures)
                failures->push_back(filled(failure));
            std::vector<std::string> boxes;
            for (const std::string& box : c.boxes)
                boxes.push_back(filled(box));
            messages.Entries.clear();
            const std::size_t logged = DebugFile().GetMessages().size();

            ASSERT_NO_FATAL_FAILURE(RunGo(view, failures->size()));
            EXPECT_EQ(messages.Texts(), boxes);
            // Every failure without a box is in the debug log.
            const std::string log = DebugFile().GetMessages().substr(logged);
            const std::string notWritten = "The MAC address history was not written: ";
            EXPECT_EQ(Count(log, notWritten), failures->size() - boxes.size()) << log;
            for (const std::string& failure : *failures) {
                if (std::find(boxes.begin(), boxes.end(), failure) == boxes.end()) {
                    EXPECT_NE(log.find(notWritten + failure), std::string::npos) << failure;
                }
            }
            view.hide();
        }
    }
}

} // namespace
