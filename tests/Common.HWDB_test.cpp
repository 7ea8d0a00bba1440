#include "Common.HWDB.h"

#include "AssocList.h"
#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.MainData.h"
#include "Common.Reporting.h"

#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test here sees the test accounts (alice, bob, lead, the share group).
class TTestUsers : public ::testing::Environment
{
public:
    void SetUp() override { TestSupport::UseTestUsers(); }
};
[[maybe_unused]] ::testing::Environment* const TestUsers = ::testing::AddGlobalTestEnvironment(new TTestUsers);

} // namespace

namespace {

void AddClient(TMappingTree& tree, std::int32_t ifIndex, const std::string& mac = {}, const std::string& ip = {},
               const TGUID& device = TGUID::Empty)
{
    const TLineInfo key = TLineInfo::Create(device, ifIndex);
    TMappingList* line = tree.GetItem(key);
    if (line == nullptr) {
        tree.Add(key, std::make_unique<TMappingList>());
        line = tree.GetItem(key);
    }
    auto item = std::make_unique<TMappingItem>();
    if (!mac.empty())
        item->ClientHW = THWAddr(mac);
    if (!ip.empty())
        item->ClientIP = TIPAddr(ip);
    line->Add(std::move(item));
}

// Every row of a query, its columns joined with "|" (NULL as "NULL").
std::vector<std::string> Rows(const std::string& sql)
{
    THWDBFile db;
    std::vector<std::string> rows;
    db.OpenQuery(sql);
    while (db.Next()) {
        std::string row;
        for (int i = 0; i < static_cast<int>(db.FieldNames().size()); ++i) {
            if (i > 0)
                row += '|';
            row += db.GetFieldIsNull(i) ? "NULL" : db.GetFieldAsString(i);
        }
        rows.push_back(row);
    }
    db.FreeQuery();
    return rows;
}

class HWDBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv("HOME"))
            FSavedHome = home;
        setenv("HOME", FHome.c_str(), 1);
        SetClock(TDateTime::Encode(2026, 12, 12, 17, 54, 20));
    }
    void TearDown() override
    {
        HWDBClock() = THWDBClock();
        MainData().Devices.Clear();
        CommentList().Clear();
        CommentList().OnGetDeviceKey = nullptr;
        if (FSavedHome.empty())
            unsetenv("HOME");
        else
            setenv("HOME", FSavedHome.c_str(), 1);
    }

    static void SetClock(TDateTime now)
    {
        HWDBClock().Now = [now] { return now; };
    }

    const TestSupport::TTempDir FTemp{"veltrane-hwdb-"};
    const fs::path FHome = FTemp.Path();
    std::string FSavedHome;
};

// Which of file (1) and its shared-memory index file-shm (2) another process finds
// locked by this one.
int LocksSeenFromAnotherProcess(const std::string& file)
{
    const std::string index = file + "-shm";
    const char* const names[] = {file.c_str(), index.c_str()};
    const pid_t self = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        for (int i = 0; i < 2; ++i) {
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            const int fd = ::open(names[i], O_RDWR | O_CLOEXEC);
            if (fd >= 0 && ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK && probe.l_pid == self)
                seen |= 1 << i;
        }
        ::_exit(seen);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

template <typename F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const ESQLiteException& e) {
        return e.what();
    }
    return "<no ESQLiteException>";
}

} // namespace

TEST_F(HWDBTest, RecordsEveryClientWithAMacOnce)
{
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    AddClient(tree, 6);                                        // a port without client
    AddClient(tree, 7, "FF:FF:FF:FF:FF:FF", "10.0.0.255");
    AddClient(tree, 8, "00:1A:2B:3C:4D:5F");                   // no IP address known
    AddClient(tree, 9, "00:1A:2B:3C:4D:60", "fe80::1");
    AddClient(tree, 10101, "00:1A:2B:3C:4D:5E", "10.0.0.7");   // the same MAC seen on a second port
    {
        THWDBFile db;
        db.WriteInfo(tree, "sw1");
    }

    const fs::path folder = FHome / ".config/Tervane/Veltrane";
    EXPECT_EQ(THWDBFile::GetFileName(), (folder / "Veltrane.db").string());
    struct stat st{};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((folder / "Veltrane.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Rows("SELECT HWADDR FROM HWADDR ORDER BY HWADDR"),
              (std::vector<std::string>{"001A2B3C4D5E", "001A2B3C4D5F", "001A2B3C4D60"}));
    EXPECT_EQ(Rows("SELECT HWADDR, SWITCH, PORTNO, SEEN, IPADDR FROM HISTORY ORDER BY ID"),
              (std::vector<std::string>{
                  "001A2B3C4D5E|sw1|5|2026-12-12 17:54:20|10.0.0.7",
                  "001A2B3C4D5F|sw1|8|2026-12-12 17:54:20|NULL",
                  "001A2B3C4D60|sw1|9|2026-12-12 17:54:20|fe80::1",
                  "001A2B3C4D5E|sw1|10101|2026-12-12 17:54:20|10.0.0.7",
              }));
    EXPECT_EQ(Rows("PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
    EXPECT_EQ(Rows("PRAGMA foreign_keys"), (std::vector<std::string>{"1"}));

    THWDBDict dict;
    dict.LoadMaster();
    EXPECT_EQ(dict.Count(), 3);
    THWDBList* list = dict.Find(THWAddr("00:1A:2B:3C:4D:5F"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Count(), 0);   // details come on demand
    EXPECT_EQ(dict.Find(THWAddr("00:1A:2B:3C:4D:61")), nullptr);

    list->LoadDetail(THWAddr("00:1A:2B:3C:4D:5F"));
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ((*list)[0].Switch, "sw1");
    EXPECT_EQ((*list)[0].Port, "8");
    EXPECT_EQ((*list)[0].Seen, TDateTime::Encode(2026, 12, 12, 17, 54, 20));
    EXPECT_TRUE((*list)[0].IPAddr.GetIsZero());
    EXPECT_EQ((*list)[0].GetHostAsString(), "");

    THWDBList v6;
    v6.LoadDetail(THWAddr("00:1A:2B:3C:4D:60"));
    ASSERT_EQ(v6.Count(), 1);
    EXPECT_EQ(v6[0].IPAddr, TIPAddr("fe80::1"));
}

TEST_F(HWDBTest, ALineOfAStoredDeviceRecordsThatDevicesSwitch)
{
    auto stored = std::make_unique<TDeviceItem>();
    stored->SwitchAuth.HostName = "core.example";
    const TGUID storedGuid = stored->Guid();
    MainData().Devices.Add(std::move(stored));
    TGUID unknown = storedGuid;
    unknown.D1 ^= 1;

    TMappingTree tree;
    AddClient(tree, 1, "00:1A:00:00:00:01", {}, storedGuid);
    AddClient(tree, 2, "00:1A:00:00:00:02", {}, unknown);
    AddClient(tree, 3, "00:1A:00:00:00:03", {}, storedGuid);
    AddClient(tree, 4, "00:1A:00:00:00:04");
    THWDBFile db;
    db.WriteInfo(tree, "sw1");
    EXPECT_EQ(Rows("SELECT HWADDR, SWITCH FROM HISTORY ORDER BY HWADDR"),
              (std::vector<std::string>{"001A00000001|core.example", "001A00000002|sw1", "001A00000003|core.example",
                                        "001A00000004|sw1"}));
}

TEST_F(HWDBTest, LaterRunsAddRowsAndTheSameSecondReplaces)
{
    const TDateTime first = TDateTime::Encode(2026, 12, 12, 17, 54, 20);
    const TDateTime second = TDateTime::Encode(2026, 12, 12, 17, 55, 20);
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    THWDBFile db;
    SetClock(first);
    db.WriteInfo(tree, "sw1");
    SetClock(second);
    db.WriteInfo(tree, "sw1");

    THWDBList list;
    list.LoadDetail(THWAddr("00:1A:2B:3C:4D:5E"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].Seen, second);   // newest first
    EXPECT_EQ(list[1].Seen, first);

    // Within the same second on the same switch and port the new row takes the
    // old one's place; on another switch it is a sighting of its own.
    TMappingTree moved;
    AddClient(moved, 5, "00:1A:2B:3C:4D:5E", "10.0.0.8");
    db.WriteInfo(moved, "sw1");
    db.WriteInfo(moved, "sw2");
    EXPECT_EQ(Rows("SELECT ID, SWITCH, SEEN, IPADDR FROM HISTORY ORDER BY ID"),
              (std::vector<std::string>{"1|sw1|2026-12-12 17:54:20|10.0.0.7", "3|sw1|2026-12-12 17:55:20|10.0.0.8",
                                        "4|sw2|2026-12-12 17:55:20|10.0.0.8"}));
    EXPECT_EQ(Rows("SELECT count(*) FROM HWADDR"), (std::vector<std::string>{"1"}));
}

TEST_F(HWDBTest, SeenTextsCountCalendarDaysAndWholeDays)
{
    HWDBClock().ShortTime = [](const TDateTime& value) {
        int y, mo, d, h, mi, s;
        value.Decode(y, mo, d, h, mi, s);
        return std::to_string(h) + "h" + std::to_string(mi);
    };
    struct Case { TDateTime now; TDateTime seen; const char* text; };
    const Case cases[] = {
        {TDateTime::Encode(2026, 12, 12, 10, 0, 0), TDateTime::Encode(2026, 12, 12, 0, 0, 0), "Today 0h0"},
        {TDateTime::Encode(2026, 12, 12, 10, 0, 0), TDateTime::Encode(2026, 12, 12, 23, 59, 0), "Today 23h59"},
        {TDateTime::Encode(2026, 12, 12, 0, 1, 0), TDateTime::Encode(2026, 12, 11, 23, 59, 0), "Yesterday 23h59"},
        {TDateTime::Encode(2026, 12, 12, 23, 0, 0), TDateTime::Encode(2026, 12, 11, 0, 5, 0), "Yesterday 0h5"},
        {TDateTime::Encode(2027, 1, 1, 9, 0, 0), TDateTime::Encode(2026, 12, 31, 9, 0, 0), "Yesterday 9h0"},
        {TDateTime::Encode(2026, 12, 12, 10, 0, 0), TDateTime::Encode(2026, 12, 9, 10, 0, 0), "3 days ago"},
        {TDateTime::Encode(2026, 12, 12, 10, 0, 0), TDateTime::Encode(2026, 12, 9, 10, 0, 1), "2 days ago"},
        // 30 hours back but two calendar days: a whole day, in the plural.
        {TDateTime::Encode(2026, 12, 12, 2, 0, 0), TDateTime::Encode(2026, 12, 10, 20, 0, 0), "1 days ago"},
        {TDateTime::Encode(2026, 3, 1, 12, 0, 0), TDateTime::Encode(2025, 3, 1, 12, 0, 0), "365 days ago"},
    };
    for (const Case& c : cases) {
        SetClock(c.now);
        THWDBItem item;
        item.Seen = c.seen;
        EXPECT_EQ(item.GetSeenAsString(), c.text);
    }

    HWDBClock().ShortTime = nullptr;   // the default until the desktop sets one
    SetClock(TDateTime::Encode(2026, 12, 12, 10, 0, 0));
    THWDBItem item;
    item.Seen = TDateTime::Encode(2026, 12, 12, 7, 5, 9);
    EXPECT_EQ(item.GetSeenAsString(), "Today 07:05");
}

TEST_F(HWDBTest, PortAndHostTextsCarryTheUsersComments)
{
    CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("core"); };
    CommentList().Add("5@sw1=uplink");
    CommentList().Add("10.0.0.7=printer");

    THWDBItem item;
    item.Switch = "sw1";
    item.Port = "5";
    item.IPAddr = TIPAddr("10.0.0.7");
    EXPECT_EQ(item.GetPortAsString(), "5 [uplink]");
    EXPECT_EQ(item.GetHostAsString(), "10.0.0.7 [printer]");
    item.Switch = "sw2";
    item.IPAddr = TIPAddr("10.0.0.8");
    EXPECT_EQ(item.GetPortAsString(), "5");
    EXPECT_EQ(item.GetHostAsString(), "10.0.0.8");
}

TEST_F(HWDBTest, AFailedWriteLeavesTheHistoryAsItWas)
{
    TMappingTree before;
    AddClient(before, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    THWDBFile db;
    db.WriteInfo(before, "sw1");
    // Test-only: the second HISTORY insert of the next run fails, as a full disk would.
    db.ExecSQL("CREATE TRIGGER FAIL_SECOND BEFORE INSERT ON HISTORY WHEN NEW.PORTNO = '7' "
               "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const std::vector<std::string> master = Rows("SELECT * FROM HWADDR ORDER BY HWADDR");
    const std::vector<std::string> history = Rows("SELECT * FROM HISTORY ORDER BY ID");

    TMappingTree run;
    AddClient(run, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    AddClient(run, 7, "00:1A:2B:3C:4D:70", "10.0.0.70");
    AddClient(run, 8, "00:1A:2B:3C:4D:80", "10.0.0.80");
    SetClock(TDateTime::Encode(2026, 12, 13, 8, 0, 0));
    EXPECT_NO_THROW(db.WriteInfo(run, "sw1"));
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(Rows("SELECT * FROM HWADDR ORDER BY HWADDR"), master);
    EXPECT_EQ(Rows("SELECT * FROM HISTORY ORDER BY ID"), history);
    EXPECT_NE(DebugFile().GetMessages().find(
                  "Error writing the MAC address history: THWDBFile: Abort due to constraint violation: disk is full"),
              std::string::npos);

    // The connection stays usable; only a failing BEGIN reaches the caller.
    db.ExecSQL("DROP TRIGGER FAIL_SECOND");
    db.WriteInfo(run, "sw1");
    EXPECT_EQ(Rows("SELECT count(*) FROM HISTORY"), (std::vector<std::string>{"4"}));
    db.BeginTrans();
    EXPECT_EQ(ErrorOf([&] { db.WriteInfo(run, "sw1"); }),
              "THWDBFile: SQL error or missing database: cannot start a transaction within a transaction");
    db.RollbackTrans();
}

TEST_F(HWDBTest, AnUnreadableHistoryIsReportedNotShownEmpty)
{
    TMappingTree tree;
    for (int i = 0; i < 500; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1A:00:00:%02X:%02X", i / 256, i % 256);
        AddClient(tree, 1 + i % 48, mac, "10.0.0.1");
    }
    std::vector<int> roots;
    {
        THWDBFile db;
        db.WriteInfo(tree, "sw1");
        db.OpenQuery("SELECT rootpage FROM sqlite_master WHERE tbl_name IN ('HWADDR', 'HISTORY')");
        while (db.Next())
            roots.push_back(db.GetFieldAsInt(0));
        db.FreeQuery();
    }
    ASSERT_FALSE(roots.empty());
    {
        // The schema on page 1 stays readable; the tables' own pages do not.
        std::fstream file(THWDBFile::GetFileName(), std::ios::in | std::ios::out | std::ios::binary);
        for (int root : roots) {
            file.seekp(static_cast<std::streamoff>(root - 1) * 4096);
            file << std::string(4096, '\xFF');
        }
    }

    THWDBDict dict;
    const std::string master = ErrorOf([&] { dict.LoadMaster(); });
    EXPECT_EQ(master.rfind("THWDBFile: The database disk image is malformed: ", 0), 0u) << master;
    EXPECT_EQ(dict.Count(), 0);
    THWDBList list;
    const std::string detail = ErrorOf([&] { list.LoadDetail(THWAddr("00:1A:00:00:00:05")); });
    EXPECT_EQ(detail.rfind("THWDBFile: The database disk image is malformed: ", 0), 0u) << detail;

    // A file that is no database at all fails when it is opened.
    {
        std::ofstream(THWDBFile::GetFileName(), std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
    }
    EXPECT_EQ(ErrorOf([&] { dict.LoadMaster(); }), "THWDBFile: Unknown DB error (26): file is not a database");
}

TEST_F(HWDBTest, TwoAddressesThatReadAlikeAreADuplicate)
{
    {
        THWDBFile db;
        db.ExecSQL("INSERT INTO HWADDR VALUES ('001A2B3C4D5E'), ('001a2b3c4d5e')");
    }
    THWDBDict dict;
    EXPECT_THROW(dict.LoadMaster(), EListError);
}

TEST_F(HWDBTest, AReaderSeesWholeRunsWhileAWriterWrites)
{
    constexpr int Runs = 30;
    constexpr int Clients = 100;
    TMappingTree tree;
    for (int i = 0; i < Clients; ++i) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1A:00:00:00:%02X", i);
        AddClient(tree, 1 + i, mac, "10.0.0.1");
    }
    std::atomic<int> tick{0};
    const TDateTime start = TDateTime::Encode(2026, 12, 12, 8, 0, 0);
    HWDBClock().Now = [&] { return TDateTime(start.Value() + std::chrono::seconds(tick.load())); };
    { THWDBFile create; }

    std::atomic<bool> done{false};
    std::string writerError;
    std::thread writer([&] {
        try {
            for (int r = 0; r < Runs; ++r) {
                THWDBFile db;
                db.WriteInfo(tree, "sw1");
                ++tick;
            }
        } catch (const std::exception& e) {
            writerError = e.what();
        }
        done = true;
    });

    int reads = 0;
    bool consistent = true;
    std::string readerError;
    try {
        while (!done || reads == 0) {
            const std::vector<std::string> counts = Rows(
                "SELECT (SELECT count(*) FROM HISTORY WHERE HWADDR = '001A00000000'), "
                "(SELECT count(*) FROM HISTORY WHERE HWADDR = '001A00000063'), (SELECT count(*) FROM HISTORY)");
            const int first = std::stoi(counts.at(0).substr(0, counts[0].find('|')));
            consistent = consistent && counts[0] == std::to_string(first) + "|" + std::to_string(first) + "|"
                                                        + std::to_string(first * Clients);
            THWDBList list;
            list.LoadDetail(THWAddr("00:1A:00:00:00:00"));
            for (int i = 1; i < list.Count(); ++i)
                consistent = consistent && list[i - 1].Seen > list[i].Seen;
            ++reads;
        }
    } catch (const std::exception& e) {
        readerError = e.what();
    }
    writer.join();
    EXPECT_EQ(writerError, "");
    EXPECT_EQ(readerError, "");
    EXPECT_TRUE(consistent);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(Rows("SELECT count(*) FROM HISTORY"), (std::vector<std::string>{std::to_string(Runs * Clients)}));
}

TEST_F(HWDBTest, AnOlderHistoryIsClosedToOthersWhenOpened)
{
    // A history left readable by others (an older version, a copy) with its
    // write-ahead log and index in use by another connection.
    THWDBFile first;
    first.ExecSQL("INSERT INTO HWADDR VALUES('001A2B3C4D5E')");
    const std::string file = THWDBFile::GetFileName();
    const fs::path folder = fs::path(file).parent_path();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        ASSERT_TRUE(fs::exists(file + suffix));
        ASSERT_EQ(::chmod((file + suffix).c_str(), 0644), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    THWDBFile second;
    struct stat st{};
    for (const char* suffix : {"", "-wal", "-shm"}) {
        SCOPED_TRACE(suffix);
        ASSERT_EQ(::stat((file + suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Rows("SELECT HWADDR FROM HWADDR"), std::vector<std::string>{"001A2B3C4D5E"});
}

TEST_F(HWDBTest, OpeningTheHistoryLeavesTheLocksOfOtherConnections)
{
    // A reader in the middle of a read transaction: its locks on the file and on the
    // shared-memory index keep another instance from overwriting what it reads.
    THWDBFile reader;
    reader.ExecSQL("INSERT INTO HWADDR VALUES('001A2B3C4D5E')");
    reader.BeginTrans();
    reader.OpenQuery("SELECT HWADDR FROM HWADDR");
    ASSERT_TRUE(reader.Next());
    const std::string file = THWDBFile::GetFileName();
    ASSERT_EQ(LocksSeenFromAnotherProcess(file), 3);
    {
        THWDBFile second;
        EXPECT_EQ(LocksSeenFromAnotherProcess(file), 3);
    }
    EXPECT_EQ(LocksSeenFromAnotherProcess(file), 3);
    EXPECT_EQ(reader.GetFieldAsString(0), "001A2B3C4D5E");
    reader.FreeQuery();
    reader.CommitTrans();
}

TEST_F(HWDBTest, TheHistoryThroughTheUsersLinksIsClosedToOthers)
{
    // Dotfile managers keep the history or the whole settings folder elsewhere and
    // link to it. What the links lead to is the history; the kernel's and SQLite's
    // own defaults (umask 022) would leave it, its log and its index readable by all.
    constexpr uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    const auto settingsFolder = [](const fs::path& home) { return home / ".config/Tervane/Veltrane"; };
    struct Case
    {
        std::string name;
        bool needsRoot;
        // Prepares home; the history file to open ("" for the usual one).
        std::function<std::string(const fs::path& home)> setup;
        std::string error;   // the end of the message when it is not opened
        // Paths below home with the mode that each has while the history is open; the
        // first one's owner is owner (else the user).
        std::vector<std::pair<std::string, mode_t>> modes;
        uid_t owner = static_cast<uid_t>(-1);
    };
    const Case cases[] = {
        {"a dangling link", false,
         [&](const fs::path& home) {
             fs::create_directories(settingsFolder(home));
             fs::create_directory(home / "dotfiles");
             fs::create_symlink("../../../dotfiles/hist.db", settingsFolder(home) / "Veltrane.db");
             return std::string();
         },
         "",
         {{"dotfiles/hist.db", 0600}, {"dotfiles/hist.db-wal", 0600}, {"dotfiles/hist.db-shm", 0600}}},
        {"a link to an existing file open to others", false,
         [&](const fs::path& home) {
             fs::create_directories(settingsFolder(home));
             fs::create_directory(home / "dotfiles");
             std::ofstream(home / "dotfiles/hist.db").flush();
             ::chmod((home / "dotfiles/hist.db").c_str(), 0644);
             fs::create_symlink(home / "dotfiles/hist.db", settingsFolder(home) / "Veltrane.db");
             return std::string();
         },
         "",
         {{"dotfiles/hist.db", 0600}, {"dotfiles/hist.db-wal", 0600}, {"dotfiles/hist.db-shm", 0600}}},
        {"a settings folder that is a link to a folder open to others", false,
         [&](const fs::path& home) {
             fs::create_directories(home / ".config/Tervane");
             fs::create_directories(home / "dots/veltrane");
             ::chmod((home / "dots/veltrane").c_str(), 0755);
             fs::create_directory_symlink("../../dots/veltrane", settingsFolder(home));
             return std::string();
         },
         "",
         {{"dots/veltrane", 0755}, {"dots/veltrane/Veltrane.db", 0600}, {"dots/veltrane/Veltrane.db-wal", 0600},
          {"dots/veltrane/Veltrane.db-shm", 0600}}},
        {"a plain file", false, [](const fs::path&) { return std::string(); }, "",
         {{".config/Tervane/Veltrane", 0700}, {".config/Tervane/Veltrane/Veltrane.db", 0600},
          {".config/Tervane/Veltrane/Veltrane.db-wal", 0600}, {".config/Tervane/Veltrane/Veltrane.db-shm", 0600}}},
        // The settings folder is the user's alone: what someone else put there is
        // not the user's history.
        {"another user's file in the settings folder", true,
         [&](const fs::path& home) {
             fs::create_directories(settingsFolder(home));
             const fs::path file = settingsFolder(home) / "Veltrane.db";
             std::ofstream(file).flush();
             ::chmod(file.c_str(), 0644);
             EXPECT_EQ(::chown(file.c_str(), nobody, nobody), 0);
             return std::string();
         },
         "Veltrane.db: It belongs to another user", {{".config/Tervane/Veltrane/Veltrane.db", 0644}}, nobody},
        {"another user's file elsewhere", true,
         [&](const fs::path& home) {
             const fs::path file = home / "theirs.db";
             std::ofstream(file).flush();
             ::chmod(file.c_str(), 0644);
             EXPECT_EQ(::chown(file.c_str(), nobody, nobody), 0);
             return file.string();
         },
         "", {{"theirs.db", 0644}}, nobody},
        {"another user's link to a file in a shared sticky folder", true,
         [&](const fs::path& home) {
             fs::create_directory(home / "shared");
             ::chmod((home / "shared").c_str(), 01777);
             std::ofstream(home / "mine.db") << "not a history";
             ::chmod((home / "mine.db").c_str(), 0644);
             fs::create_symlink(home / "mine.db", home / "shared/hist.db");
             EXPECT_EQ(::lchown((home / "shared/hist.db").c_str(), nobody, static_cast<gid_t>(-1)), 0);
             return (home / "shared/hist.db").string();
         },
         "shared/hist.db: Permission denied", {{"mine.db", 0644}}},
        {"another user's dangling link in a shared sticky folder", true,
         [&](const fs::path& home) {
             fs::create_directory(home / "shared");
             ::chmod((home / "shared").c_str(), 01777);
             fs::create_symlink(home / "new.db", home / "shared/hist.db");
             EXPECT_EQ(::lchown((home / "shared/hist.db").c_str(), nobody, static_cast<gid_t>(-1)), 0);
             return (home / "shared/hist.db").string();
         },
         "shared/hist.db: Permission denied", {}},
        {"a circle of links", false,
         [&](const fs::path& home) {
             fs::create_directories(settingsFolder(home));
             fs::create_symlink("Veltrane.db", settingsFolder(home) / "Veltrane.db");
             return std::string();
         },
         "Veltrane.db: Too many levels of symbolic links", {}},
    };

    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    struct RestoreMask
    {
        mode_t Saved = ::umask(022);
        ~RestoreMask() { ::umask(Saved); }
    } restoreMask;
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root) {
            skipped = true;
            continue;
        }
        const fs::path home = FHome / ("home-" + std::to_string(&c - cases));
        fs::create_directory(home);
        setenv("HOME", home.c_str(), 1);
        const std::string fileName = c.setup(home);
        const auto entries = [&] {
            std::vector<std::string> names;
            for (const auto& entry : fs::recursive_directory_iterator(home))
                names.push_back(entry.path().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> prepared = entries();
        std::unique_ptr<THWDBFile> db;
        try {
            db = fileName.empty() ? std::make_unique<THWDBFile>() : std::make_unique<THWDBFile>(fileName);
            db->WriteInfo(tree, "sw1");
            EXPECT_EQ(c.error, "");
        } catch (const ESQLiteException& e) {
            EXPECT_TRUE(!c.error.empty() && std::string(e.what()).ends_with(c.error)) << e.what();
        }
        for (const auto& [name, mode] : c.modes) {
            SCOPED_TRACE(name);
            struct stat st {};
            EXPECT_EQ(::stat((home / name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode);
            if (name == c.modes.front().first) {
                EXPECT_EQ(st.st_uid, c.owner == nobody ? nobody : ::geteuid());
            }
        }
        if (db && fileName.empty()) {
            // Read back by another connection through the same links.
            EXPECT_EQ(Rows("SELECT HWADDR, SWITCH, PORTNO FROM HISTORY"),
                      std::vector<std::string>{"001A2B3C4D5E|sw1|5"});
        } else if (!db) {
            // Nothing was created or changed anywhere.
            EXPECT_EQ(entries(), prepared);
            if (fs::exists(home / "mine.db")) {
                std::ifstream in(home / "mine.db");
                std::string content;
                std::getline(in, content);
                EXPECT_EQ(content, "not a history");
            }
        }
        db.reset();
        // The links are still links.
        if (fs::exists(home / "dotfiles")) {
            EXPECT_TRUE(fs::is_symlink(settingsFolder(home) / "Veltrane.db"));
        }
        if (fs::exists(home / "dots")) {
            EXPECT_TRUE(fs::is_symlink(settingsFolder(home)));
        }
    }
    if (skipped)
        GTEST_SKIP() << "files and links of another user need root";
}

namespace {

// One run of the window as far as its files go: the settings saved, the history
// written; f sees the files while the history is still open.
void RunOnce(const std::function<void()>& whileOpen)
{
    {
        TConfigStorage storage(0, std::string());
        storage.IniFile().WriteString("Window", "Width", "1027");
        storage.IniFile().UpdateFile();
    }
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    THWDBFile db;
    db.WriteInfo(tree, "sw1");
    whileOpen();
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The bytes of a file, to show that nothing wrote to it.
std::string BytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(HWDBTest, AFolderTheSettingsLinkLeadsToKeepsItsModeWhileTheFilesInItArePrivate)
{
    // The settings folder kept elsewhere through a link: that folder is the home
    // folder, a group's share, a dotfile folder, and keeps what its owner gave it.
    // The program's own files in it are its owner's only, one by one.
    struct RestoreMask
    {
        mode_t Saved = ::umask(022);
        ~RestoreMask() { ::umask(Saved); }
    } restoreMask;
    struct Case { std::string name; std::string linkText; std::string end; mode_t endMode; };
    const Case cases[] = {
        {"a link to a folder open to all", "../../dots/veltrane", "dots/veltrane", 0755},
        {"a link to a group's share", "../../share", "share", 02770},
        {"a link to the home folder", "../..", "", 0755},
        {"no link: a folder an older version left open", "", ".config/Tervane/Veltrane", 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(&c - cases));
        fs::create_directories(home / ".config/Tervane");
        ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        const fs::path end = home / c.end;
        fs::create_directories(end);
        ASSERT_EQ(::chmod(end.c_str(), c.endMode), 0);
        if (!c.linkText.empty())
            fs::create_directory_symlink(c.linkText, folder);
        setenv("HOME", home.c_str(), 1);

        RunOnce([&] {
            for (const char* name : {"Veltrane.xml", "Veltrane.db", "Veltrane.db-wal", "Veltrane.db-shm"}) {
                SCOPED_TRACE(name);
                EXPECT_EQ(ModeOf(end / name), 0600u);
            }
        });
        EXPECT_EQ(ModeOf(end), c.linkText.empty() ? 0700u : c.endMode);
        EXPECT_EQ(fs::is_symlink(folder), !c.linkText.empty());
        EXPECT_EQ(ModeOf(end / "Veltrane.xml"), 0600u);
        EXPECT_EQ(TConfigStorage(0, std::string(), saReadOnly).IniFile().ReadString("Window", "Width", ""), "1027");
    }
}

TEST_F(HWDBTest, WhatAnotherUserPutInTheSettingsFolderIsNeverUsed)
{
    // An older version under umask 000 left the settings folder open to all (1777).
    // Another user planted the settings (whose applications run on a key) and the
    // history there, as links to files of their choosing or as files of their own.
    // Closing the folder does not make those the user's: they are neither read, nor
    // followed, nor written through. What the user, the folder's owner or root put
    // there is used, where it leads to files of the user's or root's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files and links of another user need root";
    // Root acting for the user goes no further than the user could.
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    constexpr uid_t nobody = 65534;
    const std::string planted =
        "<Configuration><Applications><Count>1</Count><App0Name>Theirs</App0Name>"
        "<App0ExecPath>touch /tmp/owned</App0ExecPath><App0ShortCut>112</App0ShortCut></Applications>"
        "</Configuration>";
    struct Case
    {
        std::string name;
        uid_t folderOwner;
        std::function<void(const fs::path& folder, const fs::path& victims)> plant;
        bool settingsUsed;   // else refused
        bool historyUsed;
        bool rootsHome = false;   // HOME is root's, else the folder owner's
        // What reading Veltrane.xml gives afterwards where the settings were refused:
        // what they planted, as they planted it, or through their link, or nothing
        // where their link leads nowhere and still does.
        std::string settingsLeft = {};
    };
    const auto plantLink = [](const fs::path& at, const fs::path& to, uid_t owner) {
        fs::create_symlink(to, at);
        ASSERT_EQ(::lchown(at.c_str(), owner, static_cast<gid_t>(-1)), 0);
    };
    const auto plantFile = [](const fs::path& at, const std::string& bytes, uid_t owner) {
        std::ofstream(at, std::ios::binary) << bytes;
        ASSERT_EQ(::chown(at.c_str(), owner, owner), 0);
        ASSERT_EQ(::chmod(at.c_str(), 0644), 0);
    };
    const Case cases[] = {
        {"another user's links", 0,
         [&](const fs::path& folder, const fs::path& victims) {
             plantLink(folder / "Veltrane.xml", victims / "settings.xml", nobody);
             plantLink(folder / "Veltrane.db", victims / "history.db", nobody);
         },
         false, false, false, planted},
        {"another user's dangling links", 0,
         [&](const fs::path& folder, const fs::path& victims) {
             plantLink(folder / "Veltrane.xml", victims / "new.xml", nobody);
             plantLink(folder / "Veltrane.db", victims / "new.db", nobody);
         },
         false, false, false, ""},
        {"another user's files", 0,
         [&](const fs::path& folder, const fs::path&) {
             plantFile(folder / "Veltrane.xml", planted, nobody);
             plantFile(folder / "Veltrane.db", "", nobody);
         },
         false, false, false, planted},
        {"another user's write-ahead log beside the user's history", 0,
         [&](const fs::path& folder, const fs::path& victims) {
             plantLink(folder / "Veltrane.db-wal", victims / "history.db", nobody);
         },
         true, false},
        {"root's links", 0,
         [&](const fs::path& folder, const fs::path& victims) {
             plantFile(victims / "roots.xml", planted, 0);
             plantLink(folder / "Veltrane.xml", victims / "roots.xml", 0);
             plantLink(folder / "Veltrane.db", victims / "new.db", 0);
         },
         true, true},
        // Where root's link ends, another user's history is theirs all the same.
        {"root's link to another user's history", 0,
         [&](const fs::path& folder, const fs::path& victims) {
             plantLink(folder / "Veltrane.db", victims / "history.db", 0);
         },
         true, false},
        // Root running with the user's HOME uses the user's files.
        {"the folder owner's files", nobody,
         [&](const fs::path& folder, const fs::path&) {
             plantFile(folder / "Veltrane.xml", planted, nobody);
         },
         true, true},
        // Root's own HOME: a settings folder of another user's is not used at all, and
        // nothing is created in it.
        {"a settings folder of another user's", nobody,
         [&](const fs::path& folder, const fs::path&) {
             plantFile(folder / "Veltrane.xml", planted, nobody);
         },
         false, false, true, planted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(&c - cases));
        const fs::path folder = home / ".config/Tervane/Veltrane";
        const fs::path victims = home / "victims";
        fs::create_directories(folder);
        fs::create_directories(victims);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        // The folder owner's HOME: root running with the user's HOME.
        ASSERT_EQ(::chown(home.c_str(), c.rootsHome ? 0 : c.folderOwner, c.rootsHome ? 0 : c.folderOwner), 0);
        plantFile(victims / "settings.xml", planted, nobody);
        plantFile(victims / "history.db", "their data", nobody);
        c.plant(folder, victims);
        setenv("HOME", home.c_str(), 1);

        std::string settingsError;
        try {
            TConfigStorage storage(0, std::string());
            EXPECT_TRUE(c.settingsUsed);
            storage.IniFile().WriteString("Window", "Width", "1027");
            storage.IniFile().UpdateFile();
        } catch (const ESettingsFileError& e) {
            settingsError = e.what();
        }
        std::string historyError;
        try {
            THWDBFile db;
            EXPECT_TRUE(c.historyUsed);
        } catch (const ESQLiteException& e) {
            historyError = e.what();
        }
        if (c.settingsUsed) {
            EXPECT_EQ(settingsError, "");
        } else if (c.rootsHome) {
            // The box names the folder, and whose it is.
            EXPECT_EQ(settingsError, "Cannot use the settings folder \"" + folder.string() + "\". It belongs to nobody");
        } else {
            EXPECT_EQ(settingsError, "Cannot open file \"" + (folder / "Veltrane.xml").string() +
                                         "\". It belongs to another user");
            EXPECT_EQ(fs::symlink_status(folder / "Veltrane.xml").type() == fs::file_type::symlink,
                      c.name != "another user's files" && !c.rootsHome);
            EXPECT_EQ(BytesOf(folder / "Veltrane.xml"), c.settingsLeft);
        }
        if (c.historyUsed) {
            EXPECT_EQ(historyError, "");
        } else {
            // Whatever was refused there is another user's, as the settings box says.
            EXPECT_TRUE(historyError.ends_with(c.rootsHome ? ". It belongs to nobody" : ": It belongs to another user"))
                << historyError;
        }
        EXPECT_EQ(BytesOf(victims / "history.db"), "their data");
        EXPECT_EQ(ModeOf(victims / "history.db"), 0644u);
        EXPECT_EQ(BytesOf(victims / "settings.xml"), planted);
        EXPECT_FALSE(fs::exists(victims / "new.xml"));
        if (c.rootsHome) {
            EXPECT_FALSE(fs::exists(folder / "Veltrane.db"));
        }
        EXPECT_FALSE(fs::exists(victims / "new.db") && c.name != "root's links");
    }
}

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// What f returns, run in a child process that become made what it should be;
// "<child failed>" when become failed or the child did not end normally.
std::string InChild(const std::function<bool()>& become, const std::function<std::string()>& f)
{
    bool ended = false;
    const std::string result = TestSupport::RunForked(
        [&] {
            if (!become())
                return std::string("<child failed>");
            try {
                return f();
            } catch (const std::exception& e) {
                return std::string("<exception> ") + e.what();
            }
        },
        ended);
    return ended ? result : "<child failed>";
}

// What f returns, run in a child process as nobody (group nogroup).
std::string AsNobody(const std::function<std::string()>& f)
{
    return InChild(
        [] {
            const gid_t groups[] = {NoGroup};
            return ::setgroups(1, groups) == 0 && ::setgid(NoGroup) == 0 && ::setuid(Nobody) == 0;
        },
        f);
}

// A folder of owner:group with mode (chmod after chown, which clears set-group-ID).
void MakeFolder(const fs::path& folder, uid_t owner, gid_t group, mode_t mode)
{
    fs::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
}

struct TOwnerMode
{
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    friend bool operator==(const TOwnerMode&, const TOwnerMode&) = default;
    friend std::ostream& operator<<(std::ostream& out, const TOwnerMode& value)
    {
        return out << value.Owner << ':' << value.Group << " 0" << std::oct << value.Mode << std::dec;
    }
};

TOwnerMode OwnerModeOf(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

} // namespace

TEST_F(HWDBTest, SQLiteGetsOnlyTheHistoryFilesThatWereChecked)
{
    // The settings folder is a link to a group's share (2770). Another member renames
    // a file or a link of theirs over one of the history's names right after the
    // program looked at it, or after its last look, just before SQLite opens the
    // files by name. Their file is never read from or written to, and their link is
    // never followed. A link of the user's own put there after the look is not
    // followed either: only a link found by the look is (the dotfile rows of
    // TheHistoryThroughTheUsersLinksIsClosedToOthers).
    if (::geteuid() != 0)
        GTEST_SKIP() << "files and links of another user need root";
    enum TPlant { pTheirFile, pTheirLink, pOwnLink };
    const char* const plantNames[] = {"their file", "their link", "the user's own link"};
    const std::string lastLook = "Veltrane.db-journal";
    struct Case
    {
        std::string name;     // the name swapped
        TPlant plant;
        std::string trigger;  // swapped right after the look at this name
    };
    std::vector<Case> cases;
    for (const std::string name : {"Veltrane.db", "Veltrane.db-wal", "Veltrane.db-shm", "Veltrane.db-journal"})
        for (TPlant plant : {pTheirFile, pTheirLink}) {
            cases.push_back({name, plant, name});
            if (name != lastLook)
                cases.push_back({name, plant, lastLook});
        }
    cases.push_back({"Veltrane.db", pOwnLink, "Veltrane.db"});
    cases.push_back({"Veltrane.db", pOwnLink, lastLook});

    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + ", " + plantNames[c.plant] + ", after the look at " + c.trigger);
        const fs::path home = FHome / ("swap-" + std::to_string(++n));
        const fs::path share = home / "share";
        const fs::path theirs = home / "theirs";
        const fs::path mine = home / "mine";
        fs::create_directories(home / ".config/Tervane");
        MakeFolder(share, 0, NoGroup, 02770);
        MakeFolder(theirs, Nobody, NoGroup, 0755);
        MakeFolder(mine, 0, 0, 0700);
        fs::create_directory_symlink("../../share", home / ".config/Tervane/Veltrane");
        if (c.name == "Veltrane.db") {
            // A history of theirs, which SQLite would read and write.
            THWDBFile((theirs / "data").string()).ExecSQL("INSERT INTO HWADDR VALUES('00DEADBEEF00')");
        } else {
            std::ofstream(theirs / "data") << "their data";
        }
        const std::string theirBytes = BytesOf(theirs / "data");
        ASSERT_EQ(::chown((theirs / "data").c_str(), Nobody, NoGroup), 0);
        ASSERT_EQ(::chmod((theirs / "data").c_str(), 0644), 0);
        setenv("HOME", home.c_str(), 1);
        {
            // The user's history, written and closed: a journal put beside it is
            // looked into, as a hot journal would be.
            THWDBFile db;
            db.WriteInfo(tree, "sw1");
        }

        const fs::path swapped = share / c.name;
        bool planted = false;
        FilePlaceAfterLook = [&](const std::string& looked) {
            if (planted || fs::path(looked).filename() != c.trigger)
                return;
            planted = true;
            const fs::path temporary = share / ".planted";
            if (c.plant == pTheirFile) {
                ASSERT_EQ(::link((theirs / "data").c_str(), temporary.c_str()), 0);
            } else {
                fs::create_symlink(c.plant == pTheirLink ? theirs / "data" : mine / "hist.db", temporary);
                ASSERT_EQ(::lchown(temporary.c_str(), c.plant == pTheirLink ? Nobody : 0, NoGroup), 0);
            }
            ASSERT_EQ(::rename(temporary.c_str(), swapped.c_str()), 0);
        };
        std::string error;
        try {
            THWDBFile db;
            db.WriteInfo(tree, "sw2");
        } catch (const ESQLiteException& e) {
            error = e.what();
        }
        FilePlaceAfterLook = nullptr;
        EXPECT_TRUE(planted);
        EXPECT_NE(error, "") << "the history was opened";
        EXPECT_FALSE(fs::exists(mine / "hist.db"));
        const std::string bytes = BytesOf(theirs / "data");
        EXPECT_TRUE(bytes == theirBytes) << "written to: " << bytes.size() << " bytes now";
        EXPECT_EQ(OwnerModeOf(theirs / "data"), (TOwnerMode{Nobody, NoGroup, 0644}));
        // What they put there is where they put it.
        if (c.plant == pTheirFile) {
            struct stat at {}, data {};
            EXPECT_EQ(::lstat(swapped.c_str(), &at), 0);
            EXPECT_EQ(::stat((theirs / "data").c_str(), &data), 0);
            EXPECT_EQ(at.st_ino, data.st_ino);
        } else {
            EXPECT_TRUE(fs::is_symlink(swapped));
        }
    }
}

TEST_F(HWDBTest, WhatTheHistoryCreatesInAnotherUsersFolderIsTheirs)
{
    // Root running with the HOME of a user who has no history yet (sudo -E): the
    // history, its log and its index are the user's, as if the user had run it, so
    // that the user's next run can open them, also in a settings folder that anyone
    // may write to. Nothing is handed over with root's own HOME; what exists keeps its
    // owner.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    struct Case
    {
        std::string name;
        bool asNobody;
        std::function<void(const fs::path& home, const fs::path& folder)> setup;
        TOwnerMode history;   // Veltrane.db, and its -wal and -shm while it is open
        TOwnerMode file;      // Veltrane.db alone, when it differs
    };
    const TOwnerMode rootsOwn{0, 0, 0600};
    const TOwnerMode nobodysOwn{Nobody, NoGroup, 0600};
    const Case cases[] = {
        {"root with the HOME of a user who has settings but no history", false,
         [](const fs::path& home, const fs::path& folder) {
             MakeFolder(home, Nobody, NoGroup, 0755);
             MakeFolder(home / ".config", Nobody, NoGroup, 0700);
             MakeFolder(home / ".config/Tervane", Nobody, NoGroup, 0700);
             MakeFolder(folder, Nobody, NoGroup, 0700);
         },
         nobodysOwn, nobodysOwn},
        {"root with its own HOME", false, [](const fs::path&, const fs::path&) {}, rootsOwn, rootsOwn},
        {"a user's own first run", true,
         [](const fs::path& home, const fs::path&) { MakeFolder(home, Nobody, NoGroup, 0755); }, nobodysOwn,
         nobodysOwn},
        {"root with the HOME of a user whose settings folder anyone may write to", false,
         [](const fs::path& home, const fs::path& folder) {
             MakeFolder(folder, Nobody, NoGroup, 01777);
             MakeFolder(home, Nobody, NoGroup, 0755);
         },
         nobodysOwn, nobodysOwn},
        {"root over a history of the user's that exists", false,
         [](const fs::path& home, const fs::path& folder) {
             MakeFolder(home, Nobody, NoGroup, 0755);
             MakeFolder(folder, Nobody, NoGroup, 0700);
             const fs::path file = folder / "Veltrane.db";
             std::ofstream(file).flush();
             ASSERT_EQ(::chown(file.c_str(), Nobody, 1), 0);
             ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
         },
         nobodysOwn, {Nobody, 1, 0600}},
    };
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(++n));
        const fs::path folder = home / ".config/Tervane/Veltrane";
        ASSERT_NO_FATAL_FAILURE(c.setup(home, folder));
        setenv("HOME", home.c_str(), 1);
        const auto run = [&] {
            THWDBFile db;
            db.WriteInfo(tree, "sw1");
            std::ostringstream seen;
            for (const char* suffix : {"", "-wal", "-shm"})
                seen << suffix << ' ' << OwnerModeOf(folder / ("Veltrane.db" + std::string(suffix))) << '\n';
            return seen.str();
        };
        std::ostringstream expected;
        expected << ' ' << c.file << '\n' << "-wal " << c.history << '\n' << "-shm " << c.history << '\n';
        EXPECT_EQ(c.asNobody ? AsNobody(run) : run(), expected.str());
        EXPECT_EQ(OwnerModeOf(folder / "Veltrane.db"), c.file);
    }
}

TEST_F(HWDBTest, AHistoryTheUserCannotOpenIsNamedWithTheReason)
{
    // Left behind as root's by a run of root's with the user's HOME: the user is told
    // which file it is and why it cannot be opened. Where the file or the folder is
    // another user's, that is the reason, as the settings box gives it: no change of
    // mode would make it the user's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    constexpr uid_t member = 40001;
    struct Case
    {
        std::string name;
        uid_t folderOwner;     // of the settings folder, 0755 for root or a member, else 0700
        std::string file;      // put there by fileOwner (0600) after the user's history was made, when not empty
        uid_t fileOwner;
        std::string named;     // the file the message names
        std::string reason;
    };
    const Case cases[] = {
        {"root's history", Nobody, "Veltrane.db", 0, "Veltrane.db", "Permission denied"},
        {"root's write-ahead log", Nobody, "Veltrane.db-wal", 0, "Veltrane.db", "Permission denied"},
        // A settings folder of root's that the user may only read: the history cannot
        // be created there, and the cause is the create's, not a read-only retry's.
        {"no history in a folder of root's", 0, "", 0, "Veltrane.db", "Permission denied"},
        {"another user's history in the user's folder", Nobody, "Veltrane.db", member, "Veltrane.db",
         "It belongs to another user"},
        {"another user's write-ahead log in the user's folder", Nobody, "Veltrane.db-wal", member, "Veltrane.db-wal",
         "It belongs to another user"},
        // The folder itself is named, and whose it is.
        {"a settings folder of another user's", member, "", 0, "", "It belongs to alice"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(++n));
        const fs::path folder = home / ".config/Tervane/Veltrane";
        MakeFolder(home, Nobody, NoGroup, 0755);
        MakeFolder(home / ".config", Nobody, NoGroup, 0700);
        MakeFolder(home / ".config/Tervane", Nobody, NoGroup, 0700);
        MakeFolder(folder, c.folderOwner, c.folderOwner == Nobody ? NoGroup : c.folderOwner,
                   c.folderOwner == Nobody ? 0700 : 0755);
        setenv("HOME", home.c_str(), 1);
        if (c.file == "Veltrane.db-wal") {
            // The user's history in write-ahead mode, closed.
            EXPECT_EQ(AsNobody([] {
                          THWDBFile db;
                          return std::string();
                      }),
                      "");
        }
        if (!c.file.empty()) {
            const fs::path file = folder / c.file;
            std::ofstream(file).flush();
            ASSERT_EQ(::chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        }

        const std::string error = AsNobody([] {
            THWDBFile db;
            return std::string("<opened>");
        });
        EXPECT_EQ(error, "<exception> THWDBFile: Unable to open the database file: " +
                             (c.named.empty() ? "Cannot use the settings folder \"" + folder.string() + "\". "
                                              : (folder / c.named).string() + ": ") +
                             c.reason);
        if (c.file.empty()) {
            // Nothing was created where the history may not be.
            EXPECT_FALSE(fs::exists(folder / "Veltrane.db"));
        } else {
            // What was put there is as it was left.
            struct stat info {};
            ASSERT_EQ(::lstat((folder / c.file).c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, c.fileOwner);
            EXPECT_EQ(info.st_size, 0);
        }
    }
}

namespace {

// Every entry below folder with its owner, group, mode and number of names, and the
// bytes of each file: what shows that nothing there was created, changed or removed.
std::vector<std::string> Snapshot(const fs::path& folder)
{
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0)
            continue;
        std::ostringstream line;
        line << entry.path().lexically_relative(folder).string() << ' ' << st.st_uid << ':' << st.st_gid << " 0"
             << std::oct << (st.st_mode & 07777) << std::dec << " x" << st.st_nlink;
        if (S_ISREG(st.st_mode))
            line << ' ' << BytesOf(entry.path()).size() << ':' << std::hash<std::string>()(BytesOf(entry.path()));
        entries.push_back(line.str());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

TEST_F(HWDBTest, TheHistoryIsUsedOnlyWhereTheLinksEndInAFileOfTheUsersAlone)
{
    // The user keeps the history in a group's share (root:nogroup 2770) through their
    // own link, ~/.config/Tervane/Veltrane/Veltrane.db -> share/n.db. What the desktop
    // opens there, where the links end, must be the user's or root's, may be written
    // by its owner alone, and has one name unless it is the user's: anything else may
    // have been written by someone else. It is then not opened, not changed, and
    // nothing is created beside it; the reason is whose it is. The links that the walk
    // does not follow keep their own reason.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    constexpr uid_t member = 40001;
    const auto put = [](const fs::path& file, uid_t owner, mode_t mode) {
        std::ofstream(file).flush();
        ASSERT_EQ(::chown(file.c_str(), owner, NoGroup), 0);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
    struct Case
    {
        std::string name;
        // Fills the share (and the settings folder) beside the user's link to share/n.db.
        std::function<void(const fs::path& share, const fs::path& folder)> setup;
        std::string refused;   // the file the message names, below the test's folder; used when empty
        std::string reason;
        mode_t usedMode = 0600;   // of share/n.db, after a use
    };
    const std::string belongs = "It belongs to another user";
    const std::string othersMay = "Others may write to it";
    const std::string link = "home/.config/Tervane/Veltrane/Veltrane.db";
    const Case cases[] = {
        // Neighbours: the user's own file in the share, also with a second name of
        // the user's (a backup made with hard links), and one an older version left
        // readable, which is closed to others.
        {"the user's own file", [&](const fs::path& share, const fs::path&) { put(share / "n.db", Nobody, 0600); },
         "", ""},
        {"the user's own file with a second name",
         [&](const fs::path& share, const fs::path&) {
             put(share / "n.db", Nobody, 0600);
             fs::create_hard_link(share / "n.db", share / "n.db.backup");
         },
         "", ""},
        {"the user's own file left readable by others",
         [&](const fs::path& share, const fs::path&) { put(share / "n.db", Nobody, 0644); }, "", ""},
        {"another member's file", [&](const fs::path& share, const fs::path&) { put(share / "n.db", member, 0660); },
         link, belongs},
        // Root once saved it with umask 007: the members may write it.
        {"root's file that the group may write",
         [&](const fs::path& share, const fs::path&) { put(share / "n.db", 0, 0660); }, link, belongs},
        // The user's own file that others may write: said so, in a folder that others
        // may search, where the group (nogroup) is not the user's alone.
        {"the user's own file that the group may write",
         [&](const fs::path& share, const fs::path&) { put(share / "n.db", Nobody, 0660); }, link, othersMay},
        // A file of root's that the user may not write, hard-linked into the user's
        // folder in place of the link.
        {"root's file with a second name in the user's folder",
         [&](const fs::path& share, const fs::path& folder) {
             THWDBFile((share / "roots.db").string()).ExecSQL("INSERT INTO HWADDR VALUES('00DEADBEEF00')");
             ASSERT_EQ(::chmod((share / "roots.db").c_str(), 0644), 0);
             fs::remove(folder / "Veltrane.db");
             fs::create_hard_link(share / "roots.db", folder / "Veltrane.db");
         },
         link, belongs},
        {"the user's own write-ahead log that the group may write",
         [&](const fs::path& share, const fs::path&) {
             put(share / "n.db", Nobody, 0600);
             put(share / "n.db-wal", Nobody, 0660);
         },
         "share/n.db-wal", othersMay},
        {"another member's index beside the user's file",
         [&](const fs::path& share, const fs::path&) {
             put(share / "n.db", Nobody, 0600);
             put(share / "n.db-shm", member, 0600);
         },
         "share/n.db-shm", belongs},
        // Their folder in the share, with their link on to the user's file: the walk
        // does not follow it.
        {"another member's link in their folder in the share",
         [&](const fs::path& share, const fs::path& folder) {
             put(share / "n.db", Nobody, 0600);
             MakeFolder(share / "sub", member, NoGroup, 02770);
             fs::create_symlink(share / "n.db", share / "sub/l.db");
             ASSERT_EQ(::lchown((share / "sub/l.db").c_str(), member, NoGroup), 0);
             fs::remove(folder / "Veltrane.db");
             fs::create_symlink(share / "sub/l.db", folder / "Veltrane.db");
             ASSERT_EQ(::lchown((folder / "Veltrane.db").c_str(), Nobody, NoGroup), 0);
         },
         link, "Permission denied"},
    };
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = FHome / ("links-" + std::to_string(++n));
        const fs::path home = top / "home";
        const fs::path folder = home / ".config/Tervane/Veltrane";
        const fs::path share = top / "share";
        MakeFolder(top, 0, 0, 0755);
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane", folder})
            MakeFolder(p, Nobody, NoGroup, 0700);
        MakeFolder(share, 0, NoGroup, 02770);
        fs::create_symlink(share / "n.db", folder / "Veltrane.db");
        ASSERT_EQ(::lchown((folder / "Veltrane.db").c_str(), Nobody, NoGroup), 0);
        ASSERT_NO_FATAL_FAILURE(c.setup(share, folder));
        setenv("HOME", home.c_str(), 1);
        const std::vector<std::string> before = Snapshot(top);

        const std::string result = AsNobody([&] {
            THWDBFile db;
            db.WriteInfo(tree, "sw1");
            return std::string();
        });
        if (c.refused.empty()) {
            EXPECT_EQ(result, "");
            EXPECT_EQ(OwnerModeOf(share / "n.db"), (TOwnerMode{Nobody, NoGroup, c.usedMode}));
            EXPECT_EQ(AsNobody([] {
                          THWDBDict dict;
                          dict.LoadMaster();
                          return std::to_string(dict.Count());
                      }),
                      "1");
        } else {
            EXPECT_EQ(result, "<exception> THWDBFile: Unable to open the database file: " + (top / c.refused).string() +
                                  ": " + c.reason);
            EXPECT_EQ(Snapshot(top), before);
        }
    }
}

namespace {

// Makes this process root in a user namespace of its own that maps root alone, as a
// container's root is: every other user's id is unmapped there (EINVAL on chown).
bool BecomeRootOfANamespace()
{
    return TestSupport::EnterUserNamespace(TestSupport::nmRootAlone).empty();
}

// Takes capabilities (each below 32) from this root process, and with bounding from
// its bounding set too, so that nothing it starts gets them back.
bool DropCapabilities(std::initializer_list<int> capabilities, bool bounding)
{
    __u32 dropped = 0;
    for (const int capability : capabilities) {
        if (bounding && ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return false;
        dropped |= 1u << capability;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (__u32* set : {&data[0].effective, &data[0].permitted, &data[0].inheritable})
        *set &= ~dropped;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Takes from this root process the right to give files to another user (EPERM on
// chown), as a file system that maps root to nobody does.
bool DropTheRightToChown() { return DropCapabilities({CAP_CHOWN}, false); }

} // namespace

TEST_F(HWDBTest, WhatRootCreatesForTheUserIsTheirsFromTheStart)
{
    // Root running with a user's HOME acts as the user on the history, so what it
    // creates is the user's as it is made: nothing is handed over afterwards, and root
    // without the right to give files away works all the same. Where root cannot act
    // for the user (a user namespace that does not map them), nothing is created and
    // the history is not opened, with the reason. Neighbour: root's own HOME.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    constexpr uid_t user = 40001;
    enum TRoot { rPlain, rNamespace, rNoChown };
    struct Case
    {
        std::string name;
        TRoot root;
        uid_t homeOwner;
        uid_t folderOwner;   // of the settings folder (0700)
        bool usersHistory;   // the user's history exists, closed
        std::string error;   // the message's end when the history is not opened
        std::vector<std::string> left;   // the names in the settings folder afterwards, when not opened
        uid_t historyOwner = user;       // of the history, where it was opened
    };
    const std::vector<std::string> none;
    const std::vector<std::string> history{"Veltrane.db"};
    const Case cases[] = {
        // A folder of root's that root made for the user, inside a user namespace
        // that does not map the user.
        {"a user namespace that does not map the user", rNamespace, user, 0, false,
         "\". The owner of HOME is not mapped in this user namespace", none},
        {"root without the right to give files away", rNoChown, user, user, false, "", {}},
        {"root without that right, beside the user's history", rNoChown, user, user, true, "", {}},
        {"plain root with the user's HOME", rPlain, user, user, false, "", {}},
        {"root's own HOME in a user namespace", rNamespace, 0, 0, false, "", {}, 0},
    };
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("handover-" + std::to_string(++n));
        const fs::path folder = home / ".config/Tervane/Veltrane";
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane"})
            MakeFolder(p, c.homeOwner, c.homeOwner, 0755);
        MakeFolder(folder, c.folderOwner, c.folderOwner, 0700);
        setenv("HOME", home.c_str(), 1);
        if (c.usersHistory) {
            const auto asUser = [] {
                return ::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0;
            };
            ASSERT_EQ(InChild(asUser,
                              [] {
                                  THWDBFile db;
                                  return std::string();
                              }),
                      "");
        }
        const std::vector<std::string> before = Snapshot(folder);

        const auto become = [&] {
            switch (c.root) {
            case rNamespace:
                return BecomeRootOfANamespace();
            case rNoChown:
                return DropTheRightToChown();
            default:
                return true;
            }
        };
        const std::string result = InChild(become, [&] {
            THWDBFile db;
            db.WriteInfo(tree, "sw1");
            return std::string();
        });
        if (c.error.empty()) {
            EXPECT_EQ(result, "");
        } else {
            EXPECT_EQ(result, "<exception> THWDBFile: Unable to open the database file: Cannot use the settings "
                              "folder \"" + folder.string() + c.error);
        }
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        if (c.error.empty()) {
            // Closed, the history is one file again.
            EXPECT_EQ(names, history);
            EXPECT_EQ(OwnerModeOf(folder / "Veltrane.db"), (TOwnerMode{c.historyOwner, c.folderOwner, 0600}));
        } else {
            EXPECT_EQ(names, c.left);
            EXPECT_EQ(Snapshot(folder), before);
        }
    }
}

// Root running with a user's HOME works on the history as the user: through the
// user's link into a folder of root's it creates nothing there, and a history of
// root's own that the link leads to is neither opened nor changed. A settings folder
// of root's, at the name or where the user's link leads, is refused as another
// user's is, and named with whose it is, whatever its mode. What it creates
// in the user's folder, the log and the index included, is the user's from the
// start. The history at 0664 in the user's private group is the user's, used and
// closed to them alone.
TEST_F(HWDBTest, RootWithAUsersHomeWorksOnTheHistoryAsTheUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    using TestSupport::Alice;
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    struct Case
    {
        std::string name;
        uid_t runner;   // root, or alice herself
        std::function<void(const fs::path& root, const fs::path& folder)> setup;
        std::string error;   // the message after its opening words, % for the settings folder; empty: used
    };
    const std::string ownedByRoot = "Cannot use the settings folder \"%\". It belongs to root";
    const Case cases[] = {
        {"the history is the user's link to a name in a folder of root's", 0,
         [](const fs::path& root, const fs::path& folder) {
             fs::create_symlink(root / "rootonly/zz.db", folder / "Veltrane.db");
             ASSERT_EQ(::lchown((folder / "Veltrane.db").c_str(), Alice, Alice), 0);
         },
         "%/Veltrane.db: Permission denied"},
        {"the history is the user's link to root's own history", 0,
         [](const fs::path& root, const fs::path& folder) {
             THWDBFile((root / "rootonly/root.db").string()).ExecSQL("INSERT INTO HWADDR VALUES('00DEADBEEF00')");
             fs::create_symlink(root / "rootonly/root.db", folder / "Veltrane.db");
             ASSERT_EQ(::lchown((folder / "Veltrane.db").c_str(), Alice, Alice), 0);
         },
         "%/Veltrane.db: Permission denied"},
        {"a settings folder that an older version left root's", 0,
         [](const fs::path&, const fs::path& folder) { MakeFolder(folder, 0, 0, 0700); }, ownedByRoot},
        {"a settings folder of root's that all may read", 0,
         [](const fs::path&, const fs::path& folder) { MakeFolder(folder, 0, 0, 0755); }, ownedByRoot},
        {"the settings folder is the user's link to a folder of root's", 0,
         [](const fs::path& root, const fs::path& folder) {
             fs::remove(folder);
             fs::create_directory_symlink(root / "rootonly", folder);
             ASSERT_EQ(::lchown(folder.c_str(), Alice, Alice), 0);
         },
         ownedByRoot},
        // Neighbours.
        {"root in the user's own folder", 0, [](const fs::path&, const fs::path&) {}, ""},
        {"the user's own run with a settings folder of root's", Alice,
         [](const fs::path&, const fs::path& folder) { MakeFolder(folder, 0, 0, 0755); },
         "%/Veltrane.db: Permission denied"},
        {"the user's history at 0664 in their private group", Alice,
         [](const fs::path& root, const fs::path& folder) {
             fs::create_directory(root / "dotfiles");
             ASSERT_EQ(::chown((root / "dotfiles").c_str(), Alice, Alice), 0);
             InChild([] { return ::setgid(Alice) == 0 && ::setuid(Alice) == 0; },
                     [&] {
                         THWDBFile((root / "dotfiles/h.db").string());
                         return std::string();
                     });
             ASSERT_EQ(::chmod((root / "dotfiles/h.db").c_str(), 0664), 0);
             fs::create_symlink(root / "dotfiles/h.db", folder / "Veltrane.db");
             ASSERT_EQ(::lchown((folder / "Veltrane.db").c_str(), Alice, Alice), 0);
         },
         ""},
    };
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("asuser-" + std::to_string(++n));
        const fs::path home = root / "home";
        const fs::path folder = home / ".config/Tervane/Veltrane";
        MakeFolder(root, 0, 0, 0755);
        MakeFolder(root / "rootonly", 0, 0, 0755);
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane", folder})
            MakeFolder(p, Alice, Alice, 0700);
        ASSERT_NO_FATAL_FAILURE(c.setup(root, folder));
        setenv("HOME", home.c_str(), 1);
        const std::vector<std::string> roots = Snapshot(root / "rootonly");
        // The log and the index, as they are while the history is open.
        const std::string result = InChild(
            [&] { return c.runner == 0 || (::setgid(c.runner) == 0 && ::setuid(c.runner) == 0); },
            [&] {
                THWDBFile db;
                db.WriteInfo(tree, "sw1");
                const fs::path real = fs::canonical(folder / "Veltrane.db");
                std::string owners;
                for (const char* suffix : {"", "-wal", "-shm"}) {
                    const TOwnerMode owner = OwnerModeOf(real.string() + suffix);
                    owners += std::to_string(owner.Owner) + " ";
                }
                return owners;
            });
        EXPECT_EQ(Snapshot(root / "rootonly"), roots);
        if (c.error.empty()) {
            EXPECT_EQ(result, "40001 40001 40001 ");
            EXPECT_EQ(OwnerModeOf(fs::canonical(folder / "Veltrane.db")), (TOwnerMode{Alice, Alice, 0600}));
        } else {
            std::string expected = c.error;
            expected.replace(expected.find('%'), 1, folder.string());
            EXPECT_EQ(result, "<exception> THWDBFile: Unable to open the database file: " + expected);
        }
    }
}

namespace {

// The call of the unix VFS's system-call table named which, as SQLite makes it.
template <typename TCall>
TCall* SystemCall(const char* which)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    return reinterpret_cast<TCall*>(vfs->xGetSystemCall(vfs, which));
}
using TNameCall = int(const char*);
using TLookCall = int(const char*, struct stat*);

// Takes from this root process its rights over other users' files (reading, writing
// and searching them whatever their modes say), from its bounding set too, as a home
// on NFS with root_squash does: root may then do there only what anyone may.
bool DropTheRightsOverOthersFiles() { return DropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}, true); }

} // namespace

// SQLite looks at every folder on the way to the history's name (is it a link?)
// before it opens the file. Root whose rights over the user's files are nobody's
// cannot look into a home closed to others: those looks are the user's too, so the
// history is recorded and read back, also by a second connection while the first is
// open, as with root's full rights, by the user herself, or in root's own home.
TEST_F(HWDBTest, RootThatMayNotLookIntoTheUsersHomeRecordsTheirHistory)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    using TestSupport::Alice;
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    struct Case
    {
        std::string name;
        std::function<bool()> become;
        uid_t owner = Alice;   // of the home, its folders and the history
    };
    const Case cases[] = {
        {"root without its rights over others' files", DropTheRightsOverOthersFiles},
        // Neighbours.
        {"root with all its rights", [] { return true; }},
        {"the user's own run",
         [] { return ::setgroups(0, nullptr) == 0 && ::setgid(Alice) == 0 && ::setuid(Alice) == 0; }},
        {"root without those rights in its own home", DropTheRightsOverOthersFiles, 0},
    };
    TMappingTree tree;
    AddClient(tree, 5, "00:1A:2B:3C:4D:5E", "10.0.0.7");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("closed-" + std::to_string(++n)) / "home";
        const fs::path folder = home / ".config/Tervane/Veltrane";
        MakeFolder(home.parent_path(), 0, 0, 0755);
        for (const fs::path& p : {home, home / ".config", home / ".config/Tervane", folder})
            MakeFolder(p, c.owner, c.owner, 0700);
        setenv("HOME", home.c_str(), 1);
        const auto readBack = [] {
            THWDBDict dict;
            dict.LoadMaster();
            THWDBList* list = dict.Find(THWAddr("00:1A:2B:3C:4D:5E"));
            if (list == nullptr)
                return std::to_string(dict.Count()) + " addresses, not the one recorded";
            list->LoadDetail(THWAddr("00:1A:2B:3C:4D:5E"));
            std::string rows;
            for (const THWDBItem& item : *list)
                rows += item.Switch + " " + item.Port + " " + item.IPAddr.GetAsString() + ";";
            return rows;
        };
        const std::string result = InChild(c.become, [&] {
            std::string seen;
            {
                THWDBFile db;
                db.WriteInfo(tree, "sw1");
                seen = readBack() + " ";
            }
            return seen + readBack();
        });
        EXPECT_EQ(result, "sw1 5 10.0.0.7; sw1 5 10.0.0.7;");
        EXPECT_EQ(OwnerModeOf(folder / "Veltrane.db"), (TOwnerMode{c.owner, c.owner, 0600}));
    }
}

// Every call of the unix VFS's system-call table that takes a name, made as SQLite
// makes it on the history's names and on a folder on the way to them, is the
// user's: it works for root whose rights over the user's files are nobody's, and
// what it makes is the user's. A call the table holds that is not known here fails
// the test: it may take a name.
TEST_F(HWDBTest, EveryCallOfSQLiteOnTheHistorysNamesIsTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root";
    using TestSupport::Alice;
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    // getcwd gives a name but takes none: the system answers it whatever the modes are.
    const std::set<std::string> withoutNames{
        "close", "getcwd", "fstat", "ftruncate", "fcntl", "read", "pread", "pread64", "write", "pwrite",
        "pwrite64", "fchmod", "fallocate", "fchown", "geteuid", "mmap", "munmap", "mremap", "getpagesize", "ioctl"};
    const fs::path top = fs::canonical(FHome);
    const fs::path home = top / "alice";
    const fs::path folder = home / ".config/Tervane/Veltrane";
    for (const fs::path& p : {home, home / ".config", home / ".config/Tervane", folder})
        MakeFolder(p, Alice, Alice, 0700);
    setenv("HOME", home.c_str(), 1);
    const std::string name = (folder / "Veltrane.db").string();
    const std::string onTheWay = (home / ".config").string();
    const std::string lock = name + ".lock";

    const std::string result = InChild(DropTheRightsOverOthersFiles, [&] {
        THWDBFile db;
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        struct stat info {};
        // Each true where the call did what one who may look into the folder gets.
        const std::map<std::string, std::function<bool()>> withNames{
            {"open",
             [&] {
                 const int fd = SystemCall<int(const char*, int, int)>("open")(name.c_str(), O_RDONLY, 0);
                 return fd >= 0 && SystemCall<int(int)>("close")(fd) == 0;
             }},
            {"access",
             [&] { return SystemCall<int(const char*, int)>("access")(name.c_str(), R_OK | W_OK) == 0; }},
            {"stat",
             [&] {
                 const auto look = SystemCall<TLookCall>("stat");
                 return look(onTheWay.c_str(), &info) == 0 && look(name.c_str(), &info) == 0;
             }},
            {"lstat",
             [&] {
                 const auto look = SystemCall<TLookCall>("lstat");
                 return look(onTheWay.c_str(), &info) == 0 && look(name.c_str(), &info) == 0;
             }},
            {"readlink",
             [&] {
                 // Neither is a link.
                 char target[64];
                 const auto read = SystemCall<ssize_t(const char*, char*, size_t)>("readlink");
                 return read(onTheWay.c_str(), target, sizeof target) < 0 && errno == EINVAL &&
                        read(name.c_str(), target, sizeof target) < 0 && errno == EINVAL;
             }},
            {"unlink",
             [&] {
                 // A journal that is not there.
                 return SystemCall<TNameCall>("unlink")((name + "-journal").c_str()) < 0 && errno == ENOENT;
             }},
            {"mkdir",
             [&] {
                 return SystemCall<int(const char*, mode_t)>("mkdir")(lock.c_str(), 0777) == 0 &&
                        SystemCall<TLookCall>("stat")(lock.c_str(), &info) == 0 && info.st_uid == Alice &&
                        SystemCall<TNameCall>("rmdir")(lock.c_str()) == 0;
             }},
            {"rmdir",
             [&] {
                 return SystemCall<int(const char*, mode_t)>("mkdir")(lock.c_str(), 0700) == 0 &&
                        SystemCall<TNameCall>("rmdir")(lock.c_str()) == 0;
             }},
            {"openDirectory",
             [&] {
                 int fd = -1;
                 const bool opened =
                     SystemCall<int(const char*, int*)>("openDirectory")(name.c_str(), &fd) == SQLITE_OK;
                 if (fd >= 0)
                     ::close(fd);
                 return opened;
             }},
        };
        std::string seen;
        for (const char* which = vfs->xNextSystemCall(vfs, nullptr); which != nullptr;
             which = vfs->xNextSystemCall(vfs, which)) {
            if (const auto it = withNames.find(which); it != withNames.end()) {
                errno = 0;
                if (!it->second())
                    seen += std::string(which) + ": " + std::strerror(errno) + "\n";
            } else if (!withoutNames.contains(which)) {
                seen += std::string(which) + ": not known here\n";
            }
        }
        return seen;
    });
    EXPECT_EQ(result, "");
    EXPECT_FALSE(fs::exists(lock));
}
