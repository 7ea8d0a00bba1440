// The MAC address history against the bare SQLite C API.
//   write:  WriteInfo of a run with 20,000 clients, against a plain loop over the
//           same two prepared INSERTs in one transaction on a file with the same
//           settings (the floor). Goal: at most 1.2 times the floor, under 150 ms.
//   detail: LoadDetail of one MAC in a history of 1,000,000 rows (it must use the
//           unique index). Goal: under 1 ms, opening the file included.
//   master: LoadMaster of 100,000 addresses. Goal: under 100 ms.
// Runs in a temporary home folder, which it removes at the end.
//
//   Common.HWDB_bench [repetitions]

#include "Common.HWDB.h"
#include "Common.Reporting.h"

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Builds a MAC address from two fixed leading bytes and the four bytes of n, highest first, so
// each non-negative n gives its own address: n = 258 gives 00:1A:00:00:01:02.
THWAddr MacOf(int n)
{
    return THWAddr(THWBytes{0x00, 0x1A, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
}

// 20,000 clients over 48 ports and four stacked members, as a big access switch.
void BuildRun(TMappingTree& tree, int clients)
{
    for (int i = 0; i < clients; ++i) {
        // The interface index encodes member and port: i = 5 gives member 5 % 4 = 1 and port (5 /
        // 4) % 48 = 1, so 10101 + 100 + 1 = 10202. The four members × 48 ports make 192 lines.
        const TLineInfo key = TLineInfo::Create(TGUID::Empty, 10101 + (i % 4) * 100 + (i / 4) % 48);
        TMappingList* line = tree.GetItem(key);
        // GetItem gives nullptr for a line not yet added. After Add has taken the new list, the
        // pointer is fetched again from the tree.
        if (line == nullptr) {
            tree.Add(key, std::make_unique<TMappingList>());
            line = tree.GetItem(key);
        }
        auto item = std::make_unique<TMappingItem>();
        item->ClientHW = MacOf(i);
        item->ClientIP = TIPAddr(static_cast<std::uint32_t>(0x0A000000u | static_cast<std::uint32_t>(i)));
        line->Add(std::move(item));
    }
}

// SQLITE_ROW and SQLITE_DONE count as success, because sqlite3_step returns them. Any other code
// prints the connection's message and ends the process, so no time is reported for a failed run.
void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

// A connection with the history's settings and schema, made by the history itself.
sqlite3* OpenLikeHistory(const std::string& fileName)
{
    { THWDBFile schema(fileName); }
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    for (const char* sql : {"PRAGMA temp_store = 2", "PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                            "PRAGMA synchronous = NORMAL"})
        Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
    return db;
}

std::string NowText()
{
    int y, mo, d, h, mi, s;
    TDateTime::Now().Decode(y, mo, d, h, mi, s);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

// The floor: the same rows through the C API, positional binds, one time stamp.
double FloorWrite(const std::string& fileName, const TMappingTree& tree, const std::string& switchName)
{
    // The clock starts only after the file is opened and its schema made. HistoryWrite likewise
    // opens before timing, so both measure the writes alone.
    sqlite3* db = OpenLikeHistory(fileName);
    const auto start = TClock::now();
    // All rows go in one transaction, ended by the timed COMMIT below.
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* master = nullptr;
    // Named parameters are bound by position, :HWADDR being 1. OR IGNORE leaves a MAC already in
    // the table as it is.
    Check(sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO HWADDR VALUES(:HWADDR)", -1, &master, nullptr), db);
    sqlite3_stmt* history = nullptr;
    Check(sqlite3_prepare_v2(db,
                             "INSERT OR REPLACE INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) "
                             "VALUES(:HWADDR, :SWITCH, :PORTNO, :SEEN, :IPADDR)",
                             -1, &history, nullptr),
          db);
    // One time stamp for every row, formatted once outside the loops.
    const std::string seen = NowText();
    // Every HWADDR row is inserted before any HISTORY row.
    for (int i = 0; i < tree.Count(); ++i) {
        const TMappingList& line = tree.Line(i);
        for (int j = 0; j < line.Count(); ++j) {
            const std::string mac = line[j].ClientHW.GetAsString();
            // SQLITE_TRANSIENT makes SQLite copy the text, since mac is destroyed at the end of
            // each pass.
            Check(sqlite3_bind_text(master, 1, mac.c_str(), static_cast<int>(mac.size()), SQLITE_TRANSIENT), db);
            Check(sqlite3_step(master), db);
            // The reset lets the statement run again for the next row. Its bindings stay until
            // replaced.
            Check(sqlite3_reset(master), db);
        }
    }
    for (int i = 0; i < tree.Count(); ++i) {
        const TMappingList& line = tree.Line(i);
        // The port text comes from the line's IfIndex and is built once per line, not per client.
        const std::string port = std::to_string(tree.LineKey(i).IfIndex);
        for (int j = 0; j < line.Count(); ++j) {
            const std::string mac = line[j].ClientHW.GetAsString();
            const std::string ip = line[j].ClientIP.GetAsString();
            Check(sqlite3_bind_text(history, 1, mac.c_str(), static_cast<int>(mac.size()), SQLITE_TRANSIENT), db);
            Check(sqlite3_bind_text(history, 2, switchName.c_str(), static_cast<int>(switchName.size()),
                                    SQLITE_TRANSIENT), db);
            Check(sqlite3_bind_text(history, 3, port.c_str(), static_cast<int>(port.size()), SQLITE_TRANSIENT), db);
            Check(sqlite3_bind_text(history, 4, seen.c_str(), static_cast<int>(seen.size()), SQLITE_TRANSIENT), db);
            Check(sqlite3_bind_text(history, 5, ip.c_str(), static_cast<int>(ip.size()), SQLITE_TRANSIENT), db);
            Check(sqlite3_step(history), db);
            Check(sqlite3_reset(history), db);
        }
    }
    // Both statements are finalized before COMMIT. The time then includes the commit.
    sqlite3_finalize(master);
    sqlite3_finalize(history);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    const double ms = Milliseconds(TClock::now() - start);
    sqlite3_close(db);
    return ms;
}

double HistoryWrite(const std::string& fileName, const TMappingTree& tree, const std::string& switchName)
{
    // Constructing THWDBFile opens the file before the clock starts.
    THWDBFile db(fileName);
    const auto start = TClock::now();
    db.WriteInfo(tree, switchName);
    return Milliseconds(TClock::now() - start);
}

// In WAL mode the database leaves -wal and -shm files beside it. fs::remove of a file that does
// not exist returns false without throwing, so a first run needs no check.
void RemoveDatabase(const std::string& fileName)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(fileName + suffix);
}

// 100,000 addresses, each seen ten times: 1,000,000 rows.
void FillHistory(const std::string& fileName, int addresses, int sightings)
{
    // This fill is not timed here; main times it around the call.
    sqlite3* db = OpenLikeHistory(fileName);
    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt* master = nullptr;
    // A plain INSERT: the MACs of 0 to addresses − 1 are all distinct, so no conflict arises.
    Check(sqlite3_prepare_v2(db, "INSERT INTO HWADDR VALUES(?)", -1, &master, nullptr), db);
    sqlite3_stmt* history = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) VALUES(?, ?, ?, ?, ?)",
                             -1, &history, nullptr),
          db);
    for (int i = 0; i < addresses; ++i) {
        const std::string mac = MacOf(i).GetAsString();
        // A length of −1 makes SQLite read up to the terminating NUL.
        sqlite3_bind_text(master, 1, mac.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(master), db);
        sqlite3_reset(master);
    }
    for (int s = 0; s < sightings; ++s) {
        char seen[32];
        // Sighting s is hour s % 24 of day 1 + s / 24, so each of a MAC's ten rows has its own
        // SEEN: sighting 9 is 09:00 of day 01.
        std::snprintf(seen, sizeof seen, "2026-12-%02d %02d:00:00", 1 + s / 24, s % 24);
        for (int i = 0; i < addresses; ++i) {
            const std::string mac = MacOf(i).GetAsString();
            // Ports run 1 to 48 by address index.
            const std::string port = std::to_string(1 + i % 48);
            sqlite3_bind_text(history, 1, mac.c_str(), -1, SQLITE_TRANSIENT);
            // SQLITE_STATIC makes SQLite use the pointer without copying, so the text must stay
            // valid until it is bound again.
            sqlite3_bind_text(history, 2, "sw1", -1, SQLITE_STATIC);
            sqlite3_bind_text(history, 3, port.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(history, 4, seen, -1, SQLITE_STATIC);
            sqlite3_bind_text(history, 5, "10.0.0.1", -1, SQLITE_STATIC);
            Check(sqlite3_step(history), db);
            sqlite3_reset(history);
        }
    }
    sqlite3_finalize(master);
    sqlite3_finalize(history);
    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    // The TRUNCATE checkpoint moves the write-ahead log into the main file and empties the log.
    // The timed reads then open a file without a large log.
    Check(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
}

// Column 3 of EXPLAIN QUERY PLAN holds the detail text, such as whether an index is searched. The
// rows are joined with "; " and printed, not checked.
std::string QueryPlan(const std::string& fileName)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db);
    sqlite3_stmt* stmt = nullptr;
    Check(sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT * FROM HISTORY WHERE HWADDR = :HWADDR ORDER BY SEEN DESC",
                             -1, &stmt, nullptr),
          db);
    std::string plan;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        if (!plan.empty())
            plan += "; ";
        plan += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return plan;
}

// The values are taken by value, so the caller's order is kept. For an even count this picks the
// upper middle: four values give index 2. It needs at least one value, which repetitions ≥ 1
// ensures.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max raises it to 1.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // mkdtemp replaces the trailing XXXXXX in place, through home.data().
    std::string home = (fs::temp_directory_path() / "veltrane-hwdb-bench-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // HOME points at the new folder before any history file is opened.
    setenv("HOME", home.c_str(), 1);

    constexpr int Clients = 20000;
    TMappingTree tree;
    BuildRun(tree, Clients);
    const std::string floorFile = home + "/floor.db";
    const std::string historyFile = home + "/history.db";
    std::vector<double> floors, writes;
    for (int r = 0; r < repetitions; ++r) {
        // A fresh file each time, alternating which one goes first.
        RemoveDatabase(floorFile);
        RemoveDatabase(historyFile);
        if (r % 2 == 0) {
            floors.push_back(FloorWrite(floorFile, tree, "sw1"));
            writes.push_back(HistoryWrite(historyFile, tree, "sw1"));
        } else {
            writes.push_back(HistoryWrite(historyFile, tree, "sw1"));
            floors.push_back(FloorWrite(floorFile, tree, "sw1"));
        }
        std::printf("write %d clients: WriteInfo %.2f ms, floor %.2f ms\n", Clients, writes.back(), floors.back());
    }
    // The ratio uses the medians, so one slow repetition moves neither side.
    const double ratio = Median(writes) / Median(floors);
    std::printf("write median: WriteInfo %.2f ms, floor %.2f ms, ratio %.3f (goal <= 1.2, < 150 ms)\n",
                Median(writes), Median(floors), ratio);

    constexpr int Addresses = 100000;
    constexpr int Sightings = 10;
    // The default file of the history gets the million rows. The load loops below take no file
    // name and check the counts they find.
    const std::string fileName = THWDBFile::GetFileName();
    const auto fillStart = TClock::now();
    FillHistory(fileName, Addresses, Sightings);
    std::printf("fill %d rows: %.0f ms\n", Addresses * Sightings, Milliseconds(TClock::now() - fillStart));
    std::printf("detail plan: %s\n", QueryPlan(fileName).c_str());

    std::vector<double> details;
    for (int r = 0; r < 200; ++r) {
        THWDBList list;
        const auto start = TClock::now();
        // Stepping by 7919 spreads the look-ups over the addresses: r = 13 gives 102947 % 100000 =
        // 2947. The largest product, 199 × 7919, fits an int.
        list.LoadDetail(MacOf((r * 7919) % Addresses));
        details.push_back(Milliseconds(TClock::now() - start));
        // A wrong count ends main with 1 at once.
        if (list.Count() != Sightings) {
            std::fprintf(stderr, "LoadDetail found %d sightings\n", list.Count());
            return 1;
        }
    }
    std::printf("detail of 1 MAC in %d rows: median %.3f ms, worst %.3f ms (goal < 1 ms)\n", Addresses * Sightings,
                Median(details), *std::max_element(details.begin(), details.end()));

    std::vector<double> masters;
    for (int r = 0; r < repetitions; ++r) {
        THWDBDict dict;
        const auto start = TClock::now();
        dict.LoadMaster();
        masters.push_back(Milliseconds(TClock::now() - start));
        if (dict.Count() != Addresses) {
            std::fprintf(stderr, "LoadMaster found %d addresses\n", dict.Count());
            return 1;
        }
    }
    std::printf("master of %d addresses: median %.2f ms (goal < 100 ms)\n", Addresses, Median(masters));

    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    fs::remove_all(home, ec);
    return 0;
}
