/*
 * Tests the debug archive writer. TDebugFile collects named byte entries and timestamped log lines
 * into a zip archive, and TDebugCapture holds a thread's writes until Replay passes them on. Each
 * test writes through these classes and lets the destructor complete the archive. It then reads
 * the archive back with Python's zipfile through ReadArchive, so the check does not rest on the
 * writer's own code. The tests check entry names, data, compression method, the form of log lines,
 * the file mode and how files and links already at the path are handled, and they run helper
 * programs to check the -debug switch end to end.
 */
#include "Common.Debug.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One archive entry as read back: its name, the zip compression method number and the uncompressed
// bytes.
struct TEntry
{
    std::string Name;
    int Method;
    std::string Data;
};

// Valid is set only when the reader exited with 0 and found every CRC good; Entries then holds the
// entries in their stored order.
struct TArchive
{
    bool Valid = false;
    std::vector<TEntry> Entries;

    // Entry names in archive order, so a whole listing can be compared in one EXPECT.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TEntry& e : Entries)
            names.push_back(e.Name);
        return names;
    }
};

struct TRun
{
    int ExitCode = -1;
    std::string Out;
};

// Runs a shell command, collecting standard output and the exit code.
TRun RunCommand(const std::string& command)
{
    TestSupport::TChildResult child = TestSupport::RunShell(command);
    return {child.ExitCode, std::move(child.Out)};
}

// Turns each pair of hex digits into one byte, e.g. "0a41" gives a line feed, then 'A'; a single
// digit left at the end is dropped, since the loop needs two characters.
std::string Unhex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Reads the archive with Python's zipfile, an implementation independent of ours.
TArchive ReadArchive(const fs::path& path)
{
    // The script prints "ok" when testzip finds no entry with a bad CRC, then one tab-separated
    // line per entry with the name, compress_type and the data as hex, so binary data survives the
    // text pipe.
    static const char* const script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print('bad' if z.testzip() else 'ok')\n"
        "for i in z.infolist():\n"
        "    print(i.filename, i.compress_type, z.open(i).read().hex(), sep='\\t')\n";
    // The script is written beside the archive, in the test's own temporary folder.
    const fs::path scriptFile = path.parent_path() / "read_zip.py";
    std::ofstream(scriptFile) << script;
    // 2>&1 folds Python's error text into Out, so the traceback for an unreadable archive appears
    // in the failure message.
    const TRun run = RunCommand("/usr/bin/python3 '" + scriptFile.string() + "' '" + path.string() + "' 2>&1");
    TArchive archive;
    std::istringstream lines(run.Out);
    std::string line;
    // Any failure leaves Valid false and Entries empty, so callers ASSERT_TRUE(Valid) before
    // indexing.
    if (run.ExitCode != 0 || !std::getline(lines, line) || line != "ok") {
        ADD_FAILURE() << "unreadable archive " << path << ":\n" << run.Out;
        return archive;
    }
    archive.Valid = true;
    while (std::getline(lines, line)) {
        // The first two tabs split the line: the name before the first, the method number between
        // them and the hex data after the second.
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = line.find('\t', tab1 + 1);
        archive.Entries.push_back({line.substr(0, tab1), std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                                   Unhex(line.substr(tab2 + 1))});
    }
    return archive;
}

// Splits at line feeds and keeps empty lines. Text after the last line feed gets "<no line feed>"
// appended, so a log that does not end in one fails the ends_with checks and shows in the output.
// Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Every log line is a blank, the time of day, a blank and the message.
void ExpectLogLines(const std::string& log, std::size_t expectedCount)
{
    // For example, " 14:03:59 done" matches, but an empty line or one without the leading blank
    // does not.
    static const std::regex form(R"( \d\d:\d\d:\d\d [^\r\n]+)");
    const std::vector<std::string> lines = SplitLines(log);
    EXPECT_EQ(lines.size(), expectedCount);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_match(line, form)) << "line: [" << line << "]";
}

// Each test gets a fresh temporary folder in FDir, so archive paths never collide between tests.
class DebugFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FTemp = std::make_unique<TestSupport::TTempDir>("veltrane-debug-");
        FDir = FTemp->Path();
    }
    // Releases the temporary folder before the next test's SetUp makes another one.
    void TearDown() override { FTemp.reset(); }

    std::unique_ptr<TestSupport::TTempDir> FTemp;
    fs::path FDir;
};

} // namespace

// A name written again (a per-VLAN walk, a table that both the switch and the router
// walk, a second run) gets a name of its own that says whose it is; the first keeps
// its name. Unpacking then keeps every entry.
TEST_F(DebugFileTest, RepeatedNamesSayWhoseTheyAre)
{
    const fs::path path = FDir / "repeats.zip";
    struct Case { const char* name; const char* owner; const char* entry; };
    const Case cases[] = {
        {"TpFdbTable.bin", "10.0.0.1", "-TpFdbTable.bin"},
        {"TpFdbTable.bin", "10.0.0.1 VLAN 10", "-TpFdbTable (10.0.0.1 VLAN 10).bin"},
        {"TpFdbTable.bin", "10.0.0.1 VLAN 20", "-TpFdbTable (10.0.0.1 VLAN 20).bin"},
        {"TpFdbTable.bin", "10.0.0.1 VLAN 10", "-TpFdbTable (10.0.0.1 VLAN 10, 2).bin"},   // the next run
        {"1.3.6.1.2.1.4.22.1.txt", "switch", "-1.3.6.1.2.1.4.22.1.txt"},
        {"1.3.6.1.2.1.4.22.1.txt", "router", "-1.3.6.1.2.1.4.22.1 (router).txt"},
        {"1.3.6.1.2.1.4.22.1.txt", "", "-1.3.6.1.2.1.4.22.1 (2).txt"},
        {"1.3.6.1.2.1.4.22.1.txt", "", "-1.3.6.1.2.1.4.22.1 (3).txt"},
        {"noextension", "", "-noextension"},
        {"noextension", "a/b\\c\n", "-noextension (a_b_c_)"},   // no folders, no control characters
    };
    {
        // Leaving this block ends debug's life, and its destructor completes the archive before it
        // is read.
        TDebugFile debug;
        debug.Open(path.string());
        for (const Case& c : cases)
            debug.WriteBytes(std::string(c.entry), c.name, c.owner);
    }
    const TArchive archive = ReadArchive(path);
    ASSERT_TRUE(archive.Valid);
    // The extra entry is messages.txt, added last.
    ASSERT_EQ(archive.Entries.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(archive.Entries[i].Name, cases[i].entry);
        EXPECT_EQ(archive.Entries[i].Data, cases[i].entry);
    }
    // unzip itself lists every name once and unpacks every entry.
    const std::string dir = (FDir / "unpacked").string();
    // uniq -d prints only names that occur more than once, so empty output means every name is
    // unique.
    EXPECT_EQ(RunCommand("unzip -Z1 '" + path.string() + "' | sort | uniq -d").Out, "");
    // echo $? makes unzip's exit status the only output; it is 0 when every entry unpacked.
    EXPECT_EQ(RunCommand("unzip -qo '" + path.string() + "' -d '" + dir + "' >/dev/null 2>&1; echo $?").Out, "0\n");
    // No name holds a folder, so the unpack folder has one file per entry, messages.txt included.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(std::size(cases) + 1));

    // A new archive starts with no names taken.
    {
        TDebugFile debug;
        debug.Open(path.string());
        debug.WriteBytes(std::string("again"), "TpFdbTable.bin", "10.0.0.1 VLAN 10");
    }
    // Even with the VLAN 10 owner the name is plain, since the names taken in the earlier archive
    // are not carried over.
    EXPECT_EQ(ReadArchive(path).Names(), (std::vector<std::string>{"-TpFdbTable.bin", "messages.txt"}));
}

TEST_F(DebugFileTest, EntriesInOrderDuplicatesKeptMessagesLast)
{
    const fs::path path = FDir / "run.zip";
    std::string binary;
    // All 256 byte values, so any translation of bytes would show.
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    {
        TDebugFile debug;
        debug.Open(path.string());
        EXPECT_TRUE(debug.GetEnabled());
        debug.WriteMessage("Error getting VLANs: timeout");
        debug.WriteBytes(binary, "IfTable.bin");
        const std::vector<std::uint8_t> walk{'a', '\n', 'b'};
        // The vector<uint8_t> overload, with a line feed inside the data.
        debug.WriteBytes(walk, "1.3.6.1.2.1.17.4.3.txt");
        // A second IfTable.bin with no owner becomes "-IfTable (2).bin".
        debug.WriteBytes(std::string("vlan 2"), "IfTable.bin");
        // An empty entry is still stored, as "-empty.bin" with no data.
        debug.WriteBytes(std::string(), "empty.bin");
        debug.WriteMessage("done");
        // entries are on disk as they come, before the archive is complete
        EXPECT_GT(fs::file_size(path), binary.size() / 2);
    }   // the destructor adds messages.txt and completes the archive

    const TArchive archive = ReadArchive(path);
    ASSERT_TRUE(archive.Valid);
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"-IfTable.bin", "-1.3.6.1.2.1.17.4.3.txt",
                                                         "-IfTable (2).bin", "-empty.bin", "messages.txt"}));
    ASSERT_EQ(archive.Entries.size(), 5u);
    EXPECT_EQ(archive.Entries[0].Data, binary);
    EXPECT_EQ(archive.Entries[1].Data, "a\nb");
    EXPECT_EQ(archive.Entries[2].Data, "vlan 2");
    EXPECT_EQ(archive.Entries[3].Data, "");
    // Every entry, the empty one and messages.txt included, is stored with method 8.
    for (const TEntry& e : archive.Entries)
        EXPECT_EQ(e.Method, 8) << e.Name;   // deflate
    // Two WriteMessage calls give exactly two log lines.
    ExpectLogLines(archive.Entries[4].Data, 2);
    EXPECT_NE(archive.Entries[4].Data.find(" Error getting VLANs: timeout\n"), std::string::npos);
    // " done\n" is six characters, so the last message ends the log with its line feed.
    EXPECT_EQ(archive.Entries[4].Data.substr(archive.Entries[4].Data.size() - 6), " done\n");

    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);   // walk logs may carry community strings
}

// Work done side by side reaches the archive in the order the captures are replayed,
// whatever order the threads wrote in; writes outside a capture, and writes to
// another archive, go straight through.
TEST_F(DebugFileTest, CapturedWritesReachTheArchiveWhenReplayedInReplayOrder)
{
    const fs::path path = FDir / "captured.zip";
    const fs::path otherPath = FDir / "other.zip";
    {
        TDebugFile debug, other;
        debug.Open(path.string());
        other.Open(otherPath.string());
        // Both captures hold writes to debug only; other is not captured.
        TDebugCapture first(debug), second(debug);
        // The second capture's thread writes first, and both write while the other is
        // between two of its writes.
        std::mutex lock;
        std::condition_variable turn;
        // step counts finished turns, and the writer whose myTurn equals step % 2 goes. So b (turn
        // 0) writes at steps 0 and 2 and a (turn 1) at steps 1 and 3, giving b0, a0, b1, a1.
        int step = 0;
        const auto writer = [&](TDebugCapture& capture, const std::string& name, int myTurn) {
            // While the scope lasts, this thread's writes to debug go into capture.
            TDebugCapture::TScope scope(capture);
            for (int i = 0; i < 2; ++i) {
                // The lock is held through all three writes, so each turn completes before the
                // other thread wakes.
                std::unique_lock<std::mutex> guard(lock);
                turn.wait(guard, [&] { return step % 2 == myTurn; });
                debug.WriteBytes(name + std::to_string(i), name + ".bin");
                debug.WriteMessage(name + " line " + std::to_string(i));
                other.WriteBytes(std::string("elsewhere"), "other.bin");
                ++step;
                turn.notify_all();
            }
        };
        // b starts first and takes the first turn, yet its entries land after a's because first is
        // replayed first.
        std::thread b(writer, std::ref(second), "b", 0);
        std::thread a(writer, std::ref(first), "a", 1);
        b.join();
        a.join();
        // Written outside any capture, so it goes straight into the archive and comes first.
        debug.WriteBytes(std::string("direct"), "direct.bin");
        // Captured messages are held as well, so the log is empty before Replay.
        EXPECT_EQ(debug.GetMessages(), "");
        // The order of Replay calls sets the archive order: a's two entries and lines, then b's.
        first.Replay();
        second.Replay();
        second.Replay();   // nothing left to write
    }
    const TArchive archive = ReadArchive(path);
    ASSERT_TRUE(archive.Valid);
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"-direct.bin", "-a.bin", "-a (2).bin", "-b.bin",
                                                         "-b (2).bin", "messages.txt"}));
    // Six entries show that the second Replay of second added nothing.
    ASSERT_EQ(archive.Entries.size(), 6u);
    EXPECT_EQ(archive.Entries[1].Data, "a0");
    EXPECT_EQ(archive.Entries[4].Data, "b1");
    const std::vector<std::string> lines = SplitLines(archive.Entries[5].Data);
    ASSERT_EQ(lines.size(), 4u);
    const char* const expected[] = {" a line 0", " a line 1", " b line 0", " b line 1"};
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(expected[i])) << lines[i];
    ExpectLogLines(archive.Entries[5].Data, 4);
    // other saw four direct writes of the same name, numbered 2 to 4 after the first.
    EXPECT_EQ(ReadArchive(otherPath).Names(), (std::vector<std::string>{"-other.bin", "-other (2).bin",
                                                                      "-other (3).bin", "-other (4).bin",
                                                                      "messages.txt"}));
}

TEST_F(DebugFileTest, DisabledWritesNothingButKeepsMessages)
{
    // DefaultPath is the running program's path from /proc/self/exe with ".zip" added; a program
    // whose name has an extension gets it replaced, as the writer test shows.
    const std::string defaultPath = TDebugFile::DefaultPath();
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(defaultPath, std::string(self) + ".zip");   // the test program's name has no extension
    // An archive at the default path may be left from an earlier run, so only a change is checked.
    const bool existedBefore = fs::exists(defaultPath);
    {
        TDebugFile debug;
        // Never opened, so the object stays disabled and writes no file.
        EXPECT_FALSE(debug.GetEnabled());
        debug.WriteBytes(std::string("dump"), "IfTable.bin");
        debug.WriteMessage("kept in memory");
        debug.FlushBuffers();
        // Messages are kept in memory while disabled: one WriteMessage gives one log line.
        ExpectLogLines(debug.GetMessages(), 1);
    }
    EXPECT_EQ(fs::exists(defaultPath), existedBefore);
    // Nothing was written into the test's folder either.
    EXPECT_TRUE(fs::is_empty(FDir));
}

TEST_F(DebugFileTest, EnabledArchiveWithoutEntriesHoldsOnlyMessages)
{
    const fs::path path = FDir / "quiet.zip";
    {
        TDebugFile debug;
        debug.Open(path.string());
    }
    const TArchive archive = ReadArchive(path);
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"messages.txt"}));
    ASSERT_EQ(archive.Entries.size(), 1u);
    // No message was written, so messages.txt is present but empty.
    EXPECT_EQ(archive.Entries[0].Data, "");
}

TEST_F(DebugFileTest, ReplacesEarlierArchiveAndLinks)
{
    const fs::path path = FDir / "run.zip";
    // This file is not a zip at all, so reading passes only if Open replaced it.
    std::ofstream(path) << "an older archive";
    {
        TDebugFile debug;
        debug.Open(path.string());
        debug.WriteBytes(std::string("x"), "new.bin");
    }
    EXPECT_EQ(ReadArchive(path).Names(), (std::vector<std::string>{"-new.bin", "messages.txt"}));

    // a link planted at the path is replaced, its target left alone
    const fs::path target = FDir / "precious.txt";
    std::ofstream(target) << "keep me";
    fs::remove(path);
    // path is now a link to target, so writing through the link would overwrite target.
    fs::create_symlink(target, path);
    {
        TDebugFile debug;
        debug.Open(path.string());
        debug.WriteBytes(std::string("y"), "new.bin");
    }
    EXPECT_FALSE(fs::is_symlink(path));
    EXPECT_TRUE(fs::is_regular_file(path));
    std::ifstream in(target);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // target still holds its own text.
    EXPECT_EQ(content, "keep me");
    EXPECT_EQ(ReadArchive(path).Names(), (std::vector<std::string>{"-new.bin", "messages.txt"}));
}

TEST_F(DebugFileTest, CreationFailureRaisesClearError)
{
    // One case has a folder with a file in it at the archive path; the other lacks the parent
    // folder.
    fs::create_directory(FDir / "taken.zip");
    std::ofstream(FDir / "taken.zip" / "file") << "x";
    const fs::path cases[] = {FDir / "missing" / "run.zip", FDir / "taken.zip"};
    for (const fs::path& path : cases) {
        SCOPED_TRACE(path.string());
        TDebugFile debug;
        try {
            debug.Open(path.string());
            FAIL() << "no exception";
        } catch (const EDebugFileError& e) {
            const std::string message = e.what();
            // The message holds "debug archive <path>: " followed by the cause.
            EXPECT_NE(message.find("debug archive " + path.string() + ": "), std::string::npos) << message;
        }
        // A failed Open leaves the object disabled, so later writes go nowhere.
        EXPECT_FALSE(debug.GetEnabled());
        debug.WriteBytes(std::string("x"), "after.bin");   // harmless
    }
}

TEST_F(DebugFileTest, ConcurrentWritersKeepLinesAndEntriesWhole)
{
    const fs::path path = FDir / "busy.zip";
    // Each thread writes 200 messages and an entry on every 20th one: 4 × 10 = 40 entries plus
    // messages.txt, and 800 log lines.
    constexpr int Threads = 4;
    constexpr int PerThread = 200;
    {
        TDebugFile debug;
        debug.Open(path.string());
        std::vector<std::thread> threads;
        for (int t = 0; t < Threads; ++t) {
            threads.emplace_back([&debug, t] {
                // Each thread's payload is 1000 copies of its own letter, 'a' for thread 0, so a
                // mixed or cut entry shows.
                const std::string payload(1000, static_cast<char>('a' + t));
                for (int i = 0; i < PerThread; ++i) {
                    debug.WriteMessage("thread " + std::to_string(t) + " message " + std::to_string(i)
                                       + std::string(50, 'x'));
                    if (i % 20 == 0)
                        debug.WriteBytes(payload, "t" + std::to_string(t) + ".bin");
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    const TArchive archive = ReadArchive(path);
    ASSERT_TRUE(archive.Valid);
    ASSERT_EQ(archive.Entries.size(), static_cast<std::size_t>(Threads * PerThread / 20 + 1));
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < archive.Entries.size(); ++i) {
        const TEntry& e = archive.Entries[i];
        ASSERT_TRUE(e.Name.starts_with("-t") && e.Name.ends_with(".bin")) << e.Name;
        // Name[2] is the thread digit after "-t"; e.g. "-t2 (5).bin" must hold 1000 'c's.
        EXPECT_EQ(e.Data, std::string(1000, static_cast<char>('a' + (e.Name[2] - '0')))) << e.Name;
        names.push_back(e.Name);
    }
    std::sort(names.begin(), names.end());
    // After sorting, adjacent_find finds any duplicate, and none may be left.
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());   // every name once
    EXPECT_EQ(archive.Entries.back().Name, "messages.txt");
    // Every message is one whole line, none split or interleaved.
    ExpectLogLines(archive.Entries.back().Data, Threads * PerThread);
}

TEST_F(DebugFileTest, ProgramWithDebugSwitchWritesArchiveBesideItself)
{
    const fs::path writer = FDir / "writer";
    // The helper program is copied into the temporary folder, so its archive is written beside the
    // copy.
    fs::copy_file(DEBUG_ARCHIVE_WRITER_PATH, writer);
    // The switch is spelled -Debug here and -debug below, so both spellings are accepted.
    const std::string command = "cd '" + FDir.string() + "' && ./writer -Debug 2>stderr.txt";

    TRun run = RunCommand(command);
    EXPECT_EQ(run.ExitCode, 0);
    // With the switch, nothing goes to standard output or standard error.
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(fs::file_size(FDir / "stderr.txt"), 0u);
    const TArchive archive = ReadArchive(FDir / "writer.zip");
    EXPECT_EQ(archive.Names(), (std::vector<std::string>{"-IfTable.bin", "-1.3.6.1.2.1.2.2.txt",
                                                         "-IfTable (10.0.0.1 VLAN 2).bin", "messages.txt"}));
    ASSERT_EQ(archive.Entries.size(), 4u);
    EXPECT_EQ(archive.Entries[0].Data, "first table");
    EXPECT_EQ(archive.Entries[2].Data, "second table");
    ExpectLogLines(archive.Entries[3].Data, 102);
    // unzip's own test of every entry must also exit with 0.
    EXPECT_EQ(RunCommand("unzip -tq '" + (FDir / "writer.zip").string() + "' >/dev/null 2>&1; echo $?").Out, "0\n");

    // the same program without the switch leaves no archive
    fs::remove(FDir / "writer.zip");
    run = RunCommand("cd '" + FDir.string() + "' && ./writer 2>stderr.txt");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_FALSE(fs::exists(FDir / "writer.zip"));

    // an extension is replaced, not appended to
    fs::rename(writer, FDir / "writer.bin");
    // Renamed to writer.bin, the program writes writer.zip, not writer.bin.zip.
    run = RunCommand("cd '" + FDir.string() + "' && ./writer.bin -debug 2>stderr.txt");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_TRUE(fs::exists(FDir / "writer.zip"));
    EXPECT_FALSE(fs::exists(FDir / "writer.bin.zip"));
}

TEST_F(DebugFileTest, ProgramThatCannotCreateArchiveEndsWithMessage)
{
    fs::copy_file(DEBUG_ARCHIVE_WRITER_PATH, FDir / "writer");
    fs::create_directory(FDir / "writer.zip");
    std::ofstream(FDir / "writer.zip" / "in the way") << "x";
    const TRun run = RunCommand("cd '" + FDir.string() + "' && ./writer -debug 2>stderr.txt");
    // A folder holding a file stands where the archive goes, so creation fails and the program
    // exits with 1.
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.Out.rfind("Cannot replace the debug archive " + (FDir / "writer.zip").string() + ": ", 0), 0u)
        << run.Out;
    // The message is the only line of output.
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 1);
    EXPECT_EQ(fs::file_size(FDir / "stderr.txt"), 0u);
}

TEST_F(DebugFileTest, ConsoleProgramWritesArchiveWithDebugSwitch)
{
    // The console program is copied in so its archive lands in the temporary folder.
    fs::copy_file(VANTOQCON_PATH, FDir / "VantoqCon");
    TRun run = RunCommand("cd '" + FDir.string() + "' && ./VantoqCon -debug 2>stderr.txt");
    EXPECT_EQ(run.ExitCode, 0);
    // With only the switch, the program prints its usage text, exits with 0 and leaves an archive
    // holding just messages.txt.
    EXPECT_EQ(std::count(run.Out.begin(), run.Out.end(), '\n'), 26);   // the usage text
    EXPECT_EQ(fs::file_size(FDir / "stderr.txt"), 0u);
    EXPECT_EQ(ReadArchive(FDir / "VantoqCon.zip").Names(), (std::vector<std::string>{"messages.txt"}));

    // a failure to create the archive ends the program before anything else
    fs::remove(FDir / "VantoqCon.zip");
    fs::create_directory(FDir / "VantoqCon.zip");
    std::ofstream(FDir / "VantoqCon.zip" / "in the way") << "x";
    run = RunCommand("cd '" + FDir.string() + "' && ./VantoqCon -debug 2>stderr.txt");
    EXPECT_EQ(run.ExitCode, 1);
    // The cause is the system's error text for a folder in the way.
    EXPECT_EQ(run.Out, "Cannot replace the debug archive " + (FDir / "VantoqCon.zip").string() + ": Is a directory\n");
    EXPECT_EQ(fs::file_size(FDir / "stderr.txt"), 0u);
}
