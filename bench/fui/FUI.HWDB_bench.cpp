// The MAC address history window over a history of 100,000 addresses and
// 1,000,000 sightings (ten each), with 2,000 address comments, offscreen:
//   open:   creating the window (every address loaded, sorted and listed), showing
//           it and rendering it once. Goal: under 300 ms.
//   search: each keystroke typed into the search box, with the list's repaint.
//           Goal: under 50 ms per keystroke, the slowest one counted.
//   choose: choosing an address (its ten sightings from the database) with the
//           grid's repaint; no goal, for reference.
// Runs in a temporary home folder, which it removes at the end.
//   FUI_HWDB_bench [runs]

#include "Common.HWDB.h"
#include "Common.Reporting.h"
#include "FUI.Application.h"
#include "FUI.HWDB.h"
#include "FUIBench.h"

#include <sqlite3.h>

#include <QLineEdit>
#include <QListView>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Addresses = 100000;
constexpr int Sightings = 10;
constexpr int Comments = 2000;

using TClock = std::chrono::steady_clock;

double Milliseconds(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Spread over the address space, so that the list's order is not the insert order.
THWAddr MacOf(int n)
{
    const std::uint32_t spread = static_cast<std::uint32_t>(n) * 2654435761u;
    return THWAddr(THWBytes{0x00, static_cast<std::uint8_t>(0x10 + n % 7), static_cast<std::uint8_t>(spread >> 24),
                            static_cast<std::uint8_t>(spread >> 16), static_cast<std::uint8_t>(spread >> 8),
                            static_cast<std::uint8_t>(spread)});
}

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void FillHistory()
{
    const std::string fileName = THWDBFile::GetFileName();
    { THWDBFile schema; }
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), db);
    Check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; BEGIN", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* master = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO HWADDR VALUES(?)", -1, &master, nullptr), db);
    sqlite3_stmt* history = nullptr;
    Check(sqlite3_prepare_v2(db, "INSERT INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) VALUES(?, ?, ?, ?, ?)",
                             -1, &history, nullptr),
          db);
    for (int i = 0; i < Addresses; ++i) {
        const std::string mac = MacOf(i).GetAsString();
        sqlite3_bind_text(master, 1, mac.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(master), db);
        sqlite3_reset(master);
    }
    for (int s = 0; s < Sightings; ++s) {
        char seen[32];
        std::snprintf(seen, sizeof seen, "2026-11-%02d %02d:00:00", 1 + s, 8 + s);
        for (int i = 0; i < Addresses; ++i) {
            const std::string mac = MacOf(i).GetAsString();
            const std::string port = std::to_string(10101 + i % 48);
            const std::string ip = "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 0xFF) + "." +
                                   std::to_string(i & 0xFF);
            sqlite3_bind_text(history, 1, mac.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(history, 2, "core-sw1.example.net", -1, SQLITE_STATIC);
            sqlite3_bind_text(history, 3, port.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(history, 4, seen, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(history, 5, ip.c_str(), -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(history), db);
            sqlite3_reset(history);
        }
    }
    sqlite3_finalize(master);
    sqlite3_finalize(history);
    Check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);

    CommentList().OnGetDeviceKey = [](const TGUID&) { return std::string("core-sw1.example.net"); };
    for (int i = 0; i < Comments; ++i)
        CommentList().Add(MacOf(i * (Addresses / Comments)).GetAsString() + "=Printer " + std::to_string(i));
}

// The offscreen platform says so for every fixed-size dialog.
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message != QLatin1String("This plugin does not support propagateSizeHints()"))
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::filesystem::path root = PrepareOffscreenFolder("veltrane-fui-hwdb-bench");
    if (root.empty())
        return 2;

    int result = 0;
    {
        qInstallMessageHandler(FilterMessages);
        PrepareTaskPool();
        TApplication app(argc, argv);
        const auto f0 = TClock::now();
        FillHistory();
        std::printf("history of %d addresses, %d sightings, %d comments written in %.0f ms\n", Addresses,
                    Addresses * Sightings, Comments, Milliseconds(TClock::now() - f0));

        // Typed one key at a time: a prefix that matches a seventh of the list,
        // then narrower; then a comment word, then the box is cleared.
        const std::string mac = HWToFmtStr(MacOf(31337));
        std::vector<QString> typed;
        for (std::size_t n = 1; n <= mac.size(); ++n)
            typed.push_back(QString::fromStdString(mac.substr(3, n)));
        for (const char* word : {"p", "pr", "pri", "prin", "print", "printe", "printer", "printer ", "printer 1",
                                 "printer 19", ""})
            typed.push_back(QString::fromUtf8(word));

        std::vector<double> opens, keys, chooses;
        std::size_t listed = 0;
        for (int run = 0; run < runs; ++run) {
            const auto t0 = TClock::now();
            auto window = std::make_unique<TfmHWDB>(nullptr);
            window->show();
            QCoreApplication::processEvents();
            window->grab();
            opens.push_back(Milliseconds(TClock::now() - t0));
            listed = window->Addresses().size();

            for (const QString& text : typed) {
                const auto k0 = TClock::now();
                window->edSearch->setText(text);
                window->lvMac->viewport()->repaint();
                keys.push_back(Milliseconds(TClock::now() - k0));
            }
            for (int row : {0, 5000, 99999}) {
                const auto c0 = TClock::now();
                window->lvMac->setCurrentIndex(window->MacModel()->index(row));
                window->gdHistory->viewport()->repaint();
                chooses.push_back(Milliseconds(TClock::now() - c0));
            }
            window->close();
        }
        const double slowestKey = *std::max_element(keys.begin(), keys.end());
        std::printf("open with %zu addresses: best %7.1f ms, median %7.1f ms (goal < 300)\n", listed,
                    *std::min_element(opens.begin(), opens.end()), Median(opens));
        std::printf("search keystroke:        median %5.1f ms, slowest %5.1f ms of %zu (goal < 50)\n", Median(keys),
                    slowestKey, keys.size());
        std::printf("choose an address:       median %5.1f ms\n", Median(chooses));
        if (listed != static_cast<std::size_t>(Addresses))
            result = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
