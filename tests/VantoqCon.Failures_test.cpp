// The built command-line program where things go wrong as users meet them: agents
// that send hostile or wrongly typed values, stop answering in the middle of a table
// or never answer, names that do not resolve, a reader that closes the pipe, a full
// standard output and a run ended by a signal. The agents are scripted responders on
// 127.0.0.13-20 (root, port 161).
#include "VantoqConRun.h"

#include "NetnsTestSupport.h"
#include "PeerAgents.h"
#include "SNMPMalformed.h"
#include "SNMPStub.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using TestSupport::ReadFile;

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t Int = 0x02, Str = 0x04, Counter = 0x41, Gauge = 0x42;

// A switch of three Ethernet ports; port 2 has two learned clients.
TMib SmallSwitch()
{
    TMib mib;
    const std::string ifEntry = "1.3.6.1.2.1.2.2.1.";
    for (int p = 1; p <= 3; ++p) {
        const std::string n = std::to_string(p);
        AddMib(mib, ifEntry + "1." + n, n, Int);
        AddMib(mib, ifEntry + "2." + n, "port" + n, Str);
        AddMib(mib, ifEntry + "3." + n, "6", Int);
        AddMib(mib, ifEntry + "5." + n, "1000000000", Gauge);
        AddMib(mib, ifEntry + "7." + n, "1", Int);
        AddMib(mib, ifEntry + "8." + n, "1", Int);
        AddMib(mib, ifEntry + "13." + n, "0", Counter);
        AddMib(mib, ifEntry + "14." + n, "3", Counter);
        AddMib(mib, ifEntry + "19." + n, "0", Counter);
        AddMib(mib, ifEntry + "20." + n, "4", Counter);
        AddMib(mib, "1.3.6.1.2.1.17.1.4.1.1." + n, n, Int);
        AddMib(mib, "1.3.6.1.2.1.17.1.4.1.2." + n, n, Int);
    }
    const std::string fdb = "1.3.6.1.2.1.17.4.3.1.";
    for (const char* mac : {"0.27.33.0.0.1", "0.27.33.0.0.2"}) {
        std::string bytes;
        std::istringstream arcs(mac);
        for (std::string arc; std::getline(arcs, arc, '.');)
            bytes += static_cast<char>(std::stoi(arc));
        AddMib(mib, fdb + "1." + mac, bytes, Str);
        AddMib(mib, fdb + "2." + mac, "2", Int);
        AddMib(mib, fdb + "3." + mac, "3", Int);
    }
    return mib;
}

// A v2c agent over a MIB: GET, GETNEXT and GETBULK with at most maxRepetitions
// objects per answer. skip decides which requests (by the OID asked) go unanswered.
TSNMPStub::THandler Agent(TMib mib, int maxRepetitions = 50,
                          std::function<bool(const std::string&)> skip = nullptr)
{
    return [mib = std::move(mib), maxRepetitions, skip](const std::string& datagram) -> std::vector<TStubAnswer> {
        TSNMPRec request;
        if (!request.DecodeBuf(datagram) || request.MIBCount() != 1)
            return {};
        const std::string asked = request.MIBByIndex(0)->OID;
        if (skip && skip(asked))
            return {};
        std::vector<TSNMPMib> varbinds;
        if (request.PDUType == 0xA0) {
            const auto it = mib.find(asked);
            varbinds.push_back(it != mib.end() ? it->second : TSNMPMib{asked, "", 0x81});
        } else {
            const int count = request.PDUType == 0xA5 ? std::min(request.ErrorIndex, maxRepetitions) : 1;
            std::string current = asked;
            for (int n = 0; n < count; ++n) {
                const auto it = mib.upper_bound(current);
                if (it == mib.end()) {
                    varbinds.push_back({current, "", 0x82});
                    break;
                }
                varbinds.push_back(it->second);
                current = it->first;
            }
        }
        return {{CommunityAnswer(request, varbinds)}};
    };
}

// Before every answer of agent, a reply to the same request that does not decode; for
// the requests that onlyMalformed picks (by the OID asked), nothing else.
TSNMPStub::THandler WithMalformedReplies(TSNMPStub::THandler agent, TMalformedList malformed,
                                         std::function<bool(const std::string&)> onlyMalformed = nullptr)
{
    return [agent = std::move(agent), malformed = std::move(malformed),
            onlyMalformed = std::move(onlyMalformed)](const std::string& datagram) {
        TSNMPRec request;
        if (!request.DecodeBuf(datagram) || request.MIBCount() != 1)
            return std::vector<TStubAnswer>{};
        std::vector<TStubAnswer> answers{{RawCommunityAnswer(request, malformed.Varbinds, malformed.ListExtra)}};
        if (onlyMalformed && onlyMalformed(request.MIBByIndex(0)->OID))
            return answers;
        for (TStubAnswer& answer : agent(datagram))
            answers.push_back(std::move(answer));
        return answers;
    };
}

void AddSystemGroup(TMib& mib, const std::string& upTime, std::int32_t upTimeType)
{
    AddMib(mib, "1.3.6.1.2.1.1.1.0", "Stub switch", Str);
    AddMib(mib, "1.3.6.1.2.1.1.3.0", upTime, upTimeType);
    AddMib(mib, "1.3.6.1.2.1.1.4.0", "ops", Str);
    AddMib(mib, "1.3.6.1.2.1.1.5.0", "sw1", Str);
    AddMib(mib, "1.3.6.1.2.1.1.6.0", "lab", Str);
}

class TempDir : public TestSupport::TTempDir
{
public:
    TempDir() : TTempDir("vantoqcon-failures-") {}
};

class VantoqConFailures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the scripted agents bind port 161: needs root";
    }

    static std::string Connection(const TSNMPStub& agent) { return "-switch:" + agent.Address() + ":2:public"; }

    // A plain run against agent that saves folder/reference.csv: what it printed, and
    // that report.
    struct TReference
    {
        TRunResult Run;
        std::string Report;
    };
    static TReference ReferenceRun(const TSNMPStub& agent, const fs::path& folder)
    {
        const fs::path reference = folder / "reference.csv";
        TReference result{RunProgram({Connection(agent), "-output:" + reference.string()}), {}};
        result.Report = ReadFile(reference);
        return result;
    }
};

} // namespace

// A router's ARP address that is no address (7 bytes of text holding an escape
// sequence) costs only its row: the run maps the rest, and the text never reaches
// the terminal.
TEST_F(VantoqConFailures, AHostileARPValueCostsOnlyItsRowAndNeverReachesTheTerminal)
{
    TMib router;
    AddMib(router, "1.3.6.1.2.1.4.22.1.2.1.10.0.0.8", std::string("\x00\x1B\x21\x00\x00\x01", 6), Str);
    AddMib(router, "1.3.6.1.2.1.4.22.1.2.1.10.0.0.9", std::string("\x00\x1B\x21\x00\x00\x02", 6), Str);
    AddMib(router, "1.3.6.1.2.1.4.22.1.3.1.10.0.0.8", std::string("\x0A\x00\x00\x08", 4), Str);
    AddMib(router, "1.3.6.1.2.1.4.22.1.3.1.10.0.0.9", "\x1B[31mab", Str);
    const auto switchAgent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    const auto routerAgent = TSNMPStub::OnPort161(Agent(router));
    const TRunResult r = RunProgram({Connection(*switchAgent), "-router:" + routerAgent->Address() + ":2:public",
                                     "-column:Port ID,Client MAC address,Client IP address"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("00-1B-21-00-00-01          10.0.0.8 \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("00-1B-21-00-00-02"), std::string::npos) << r.out;   // the client, without an address
    EXPECT_EQ(r.out.find("10.0.0.9"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
    EXPECT_EQ(r.out.find("[31m"), std::string::npos);
}

// A device that sends its uptime as text is described with the text as sent.
TEST_F(VantoqConFailures, AnUptimeSentAsTextIsShownAsSent)
{
    TMib mib = SmallSwitch();
    AddSystemGroup(mib, "12 days", Str);
    const auto agent = TSNMPStub::OnPort161(Agent(mib));
    const TRunResult r = RunProgram({Connection(*agent), "-verbose", "-column:Port ID,Port name"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("\n      Name: sw1\n      Desc: Stub switch\n    Uptime: 12 days\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("      3     port3 \n"), std::string::npos) << r.out;
}

// A reply that does not decode is dropped: the answer that follows it is read and the
// switch maps as it would without it. A table that only ever gets such replies has no
// answer, and the run says which device gave none.
TEST_F(VantoqConFailures, MalformedRepliesAreDroppedAndTheRestMaps)
{
    TMib mib = SmallSwitch();
    AddSystemGroup(mib, "8640000", 0x43);
    const std::vector<std::string> args = {"-verbose", "-column:Port ID,Port name,Client MAC address,Errors"};
    const auto run = [&args](const TSNMPStub& agent) {
        std::vector<std::string> all = {Connection(agent)};
        all.insert(all.end(), args.begin(), args.end());
        TRunResult r = RunProgram(all);
        // The address differs from agent to agent.
        for (std::size_t at = r.out.find(agent.Address()); at != std::string::npos; at = r.out.find(agent.Address()))
            r.out.replace(at, agent.Address().size(), "ADDR");
        return r;
    };
    const TRunResult plain = [&] {
        const auto agent = TSNMPStub::OnPort161(Agent(mib));
        return run(*agent);
    }();
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    ASSERT_NE(plain.out.find("00-1B-21-00-00-02"), std::string::npos) << plain.out;

    for (const TMalformedList& m : MalformedLists("1.3.6.1.2.1.2.2.1.1.1")) {
        SCOPED_TRACE(m.Kind);
        const auto agent = TSNMPStub::OnPort161(WithMalformedReplies(Agent(mib), m));
        const TRunResult r = run(*agent);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, plain.out);
    }

    const std::string ifEntry = "1.3.6.1.2.1.2.2.1";
    const auto agent = TSNMPStub::OnPort161(WithMalformedReplies(
        Agent(mib), MalformedLists(ifEntry + ".1.1").front(),
        [&ifEntry](const std::string& asked) { return asked.rfind(ifEntry, 0) == 0; }));
    const TRunResult r = RunProgram({Connection(*agent), "-column:Port ID"});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = "No data from switch " + agent->Address() + ": no answer\n";
    ASSERT_GE(r.out.size(), line.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
}

// An error that still ends the run (here an SNMPv3 key that cannot be made from an
// empty password) says which device it came from.
TEST_F(VantoqConFailures, AnErrorThatEndsTheRunNamesTheDevice)
{
    const auto switchAgent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    const auto silent = TSNMPStub::OnPort161([](const std::string&) { return std::vector<TStubAnswer>{}; });
    const std::string emptyPassword = ":3:admin:authNoPriv:md5:";
    struct Case { std::vector<std::string> args; std::string line; };
    const Case cases[] = {
        {{"-switch:" + silent->Address() + emptyPassword},
         "Error reading switch " + silent->Address() + ": SNMPv3 password is empty\n"},
        {{Connection(*switchAgent), "-router:" + silent->Address() + emptyPassword},
         "Error reading router " + silent->Address() + ": SNMPv3 password is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const TRunResult r = RunProgram(c.args);
        EXPECT_EQ(r.exitCode, 1);
        ASSERT_GE(r.out.size(), c.line.size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - c.line.size()), c.line) << r.out;
    }
}

// A run with "-debug" over a switch with three VLANs and a router that walks a table
// the switch walks too leaves an archive whose entries all unpack: every repeated walk
// log and dump has a name of its own that says whose it is.
TEST_F(VantoqConFailures, EveryWalkOfADebugRunUnpacksUnderANameOfItsOwn)
{
    TempDir dir;
    fs::copy_file(VANTOQCON_PATH, dir.Path() / "VantoqCon");
    TMib switchMib = SmallSwitch();
    for (const int vlan : {10, 20, 30})
        AddMib(switchMib, "1.3.6.1.2.1.17.7.1.4.3.1.1." + std::to_string(vlan), "vlan" + std::to_string(vlan), Str);
    TMib router;
    AddMib(router, "1.3.6.1.2.1.4.22.1.2.1.10.0.0.8", std::string("\x00\x1B\x21\x00\x00\x01", 6), Str);
    AddMib(router, "1.3.6.1.2.1.4.22.1.3.1.10.0.0.8", std::string("\x0A\x00\x00\x08", 4), Str);
    const auto switchAgent = TSNMPStub::OnPort161(Agent(switchMib));
    const auto routerAgent = TSNMPStub::OnPort161(Agent(router));
    const std::string program = (dir.Path() / "VantoqCon").string();
    const TestSupport::TChildResult r = TestSupport::RunChild(
        {program, Connection(*switchAgent), "-router:" + routerAgent->Address() + ":2:public", "-debug"}, program);
    ASSERT_EQ(r.ExitCode, 0) << r.Out;
    const std::string archive = (dir.Path() / "VantoqCon.zip").string();
    const TestSupport::TChildResult list = TestSupport::RunShell("unzip -Z1 '" + archive + "'");
    ASSERT_EQ(list.ExitCode, 0) << list.Out;
    std::vector<std::string> names;
    std::istringstream lines(list.Out);
    for (std::string name; std::getline(lines, name);)
        names.push_back(name);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << list.Out;
    const std::string sw = switchAgent->Address();
    for (const std::string& name : std::vector<std::string>{
             "-BasePortTable.bin", "-TpFdbTable.bin", "-1.3.6.1.2.1.17.4.3.1.txt",
          "-BasePortTable (" + sw + " VLAN 10).bin", "-BasePortTable (" + sw + " VLAN 30).bin",
          "-TpFdbTable (" + sw + " VLAN 20).bin", "-1.3.6.1.2.1.17.4.3.1 (" + sw + " VLAN 30).txt",
          "-1.3.6.1.2.1.4.22.1.txt", "messages.txt"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name << "\n" << list.Out;
    // The table both devices walk: once under its plain name, once under the other device's.
    const auto arpLogs = std::count_if(names.begin(), names.end(),
                                       [](const std::string& n) { return n.starts_with("-1.3.6.1.2.1.4.22.1"); });
    EXPECT_EQ(arpLogs, 2) << list.Out;
    const std::string unpacked = (dir.Path() / "unpacked").string();
    EXPECT_EQ(TestSupport::RunShell("unzip -q '" + archive + "' -d '" + unpacked + "'").ExitCode, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(unpacked), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(names.size()));
}

TEST_F(VantoqConFailures, OneWronglyTypedValueCostsOnlyThatValue)
{
    const TRunResult plain = [] {
        const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
        return RunProgram({Connection(*agent), "-column:Port ID,Port name,Client MAC address,Speed,Errors"});
    }();
    ASSERT_EQ(plain.exitCode, 0) << plain.out;

    TMib hostile = SmallSwitch();
    AddMib(hostile, "1.3.6.1.2.1.2.2.1.5.1", "\x1B]0;owned\x07\x1B[2J", Str);   // ifSpeed as text
    AddMib(hostile, "1.3.6.1.2.1.2.2.1.14.3", "3", Gauge);                     // ifInErrors as Gauge32
    AddMib(hostile, "1.3.6.1.2.1.2.2.1.5.2", "\x01\x02", 0x47);                 // ifSpeed of no value kind
    const auto agent = TSNMPStub::OnPort161(Agent(hostile));
    const TRunResult r = RunProgram({Connection(*agent), "-column:Port ID,Port name,Client MAC address,Speed,Errors"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Every port and client is there; only the two values are not.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), std::count(plain.out.begin(), plain.out.end(), '\n'));
    for (const char* cell : {"port1", "port2", "port3", "00-1B-21-00-00-01", "00-1B-21-00-00-02"})
        EXPECT_NE(r.out.find(cell), std::string::npos) << cell << "\n" << r.out;
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
    EXPECT_NE(r.out.find("0 / 4"), std::string::npos) << r.out;   // port 3's errors without the bad one
}

TEST_F(VantoqConFailures, ASilentSwitchOrAnUnknownNameFailsWithItsCause)
{
    TempDir dir;
    const std::string file = (dir.Path() / "map.xml").string();
    std::ofstream(file) << "earlier report";
    const auto silent = TSNMPStub::OnPort161([](const std::string&) { return std::vector<TStubAnswer>{}; });
    const TRunResult r = RunProgram({Connection(*silent), "-output:" + file});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = "No data from switch " + silent->Address() + ": no answer\n";
    ASSERT_GE(r.out.size(), line.size());
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
    EXPECT_EQ(ReadFile(file), "earlier report");

    // A name that does not resolve, inside a namespace whose only resolver is a
    // loopback address nobody serves: the query stays on this machine.
    if (!netns::CanUseNamespaces())
        GTEST_SKIP() << "needs network namespaces";
    netns::TNetns ns;
    ASSERT_TRUE(ns.Ok());
    const fs::path etc = fs::path("/etc/netns") / ns.Name();
    fs::create_directories(etc);
    std::ofstream(etc / "resolv.conf") << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
    std::ofstream(etc / "hosts") << "127.0.0.1 localhost\n";
    const TRunResult unknown = RunProgram({"-switch:no-such-switch.invalid:2:public"}, VANTOQCON_PATH, ns.Name());
    std::error_code ignored;
    fs::remove_all(etc, ignored);
    EXPECT_EQ(unknown.exitCode, 1);
    const std::string unresolved = "No data from switch no-such-switch.invalid: cannot resolve the host name\n";
    ASSERT_GE(unknown.out.size(), unresolved.size()) << unknown.out;
    EXPECT_EQ(unknown.out.substr(unknown.out.size() - unresolved.size()), unresolved) << unknown.out;
}

TEST_F(VantoqConFailures, AWalkBrokenOffInTheMiddleIsAWarning)
{
    // Five objects per answer, and the forwarding table's second answer never comes.
    const std::string fdb = "1.3.6.1.2.1.17.4.3.1";
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch(), 5, [fdb](const std::string& asked) {
        return asked.rfind(fdb + ".", 0) == 0;
    }));
    const TRunResult r = RunProgram({Connection(*agent), "-column:Port ID,Port name"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out.rfind("Warning: " + agent->Address() + " stopped answering while reading " + fdb +
                              "; the figures may be incomplete\n\nPort ID Port name \n",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("port3"), std::string::npos) << r.out;
}

TEST_F(VantoqConFailures, AClosedPipeOrAFullOutputStillLeavesTheSavedFile)
{
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    TempDir dir;
    const auto [plain, saved] = ReferenceRun(*agent, dir.Path());
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_FALSE(saved.empty());

    // "| head -1": the reader has gone before the table is printed.
    const fs::path piped = dir.Path() / "piped.csv";
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    close(pipeFd[0]);
    const std::string program = VANTOQCON_PATH;
    const std::string connection = Connection(*agent);
    const std::string output = "-output:" + piped.string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFd[1], STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), connection.c_str(), output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFd[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(piped), saved);

    // Standard output that takes nothing.
    const fs::path full = dir.Path() / "full.csv";
    const std::string toFull = "'" + std::string(VANTOQCON_PATH) + "' " + Connection(*agent) + " -output:'" +
                               full.string() + "' >/dev/full";
    const int rc = std::system(toFull.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    EXPECT_EQ(ReadFile(full), saved);
}

// "-output" needs an extension, so a link to /dev/stdout named so.csv is how the
// report reaches the program's own output. There it follows the table, whatever
// that output is: a file is written on from where the table ended, never replaced.
TEST_F(VantoqConFailures, AReportSentToTheProgramsOwnOutputFollowsWhatWasPrinted)
{
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    TempDir dir;
    const auto [plain, report] = ReferenceRun(*agent, dir.Path());
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const std::string& table = plain.out;
    ASSERT_FALSE(report.empty());
    fs::create_symlink("/dev/stdout", dir.Path() / "so.csv");
    fs::create_symlink("/dev/stderr", dir.Path() / "se.csv");

    const std::string earlier = "earlier line\n";
    struct Case {
        std::string name;
        std::string output;     // the "-output" name
        std::string redirect;   // the shell's
        std::string file;       // holds earlier before the run; none: what the shell's output gets
        std::string expected;
    };
    const Case cases[] = {
        {"standard output appended to a file", "so.csv", ">> log.txt", "log.txt", earlier + table + report},
        {"standard output into a file", "so.csv", "> out.txt", "out.txt", table + report},
        {"standard error appended to a file", "se.csv", "2>> err.txt >/dev/null", "err.txt", earlier + report},
        {"the output's file named directly", "both.csv", "> both.csv", "both.csv", table + report},
        {"a file named directly, the output elsewhere", "named.csv", "> /dev/null", "named.csv", report},
        {"a pipe", "so.csv", "| cat", "", table + report},
        {"/dev/null", "so.csv", "> /dev/null", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.file.empty())
            std::ofstream(dir.Path() / c.file) << earlier;
        const TestSupport::TChildResult run =
            TestSupport::RunShell("cd '" + dir.Path().string() + "' && '" + VANTOQCON_PATH + "' " + Connection(*agent) +
                                  " -output:" + c.output + " " + c.redirect);
        EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
        EXPECT_EQ(c.file.empty() ? run.Out : ReadFile(dir.Path() / c.file), c.expected);
    }
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "so.csv"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "se.csv"));
}

// In a chroot or a container without /proc, a report to /dev/null or to a pipe is
// still written, and the pipe's reader is waited for.
TEST_F(VantoqConFailures, WhereProcIsNotMountedAReportToAPipeOrDevNullIsStillWritten)
{
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    TempDir dir;
    const auto [plain, report] = ReferenceRun(*agent, dir.Path());
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    ASSERT_FALSE(report.empty());
    fs::create_symlink("/dev/null", dir.Path() / "null.csv");
    ASSERT_EQ(::mkfifo((dir.Path() / "pipe.csv").c_str(), 0600), 0);
    // The run in a mount namespace of its own, /proc unmounted (or, where it stays,
    // an empty file system over it). A sanitized build reads its options and makes
    // its leak check through /proc, and would end every such run with 1: there only
    // the run's own /proc/<pid>/fd goes under an empty file system, which leaves the
    // save without the system's way to reopen a descriptor all the same. 99 where
    // this cannot be had.
#if defined(__SANITIZE_ADDRESS__)
    const std::string hide = "mount -t tmpfs -o size=4k tmpfs /proc/$$/fd 2>/dev/null; ";
#else
    const std::string hide = "umount -l /proc 2>/dev/null; [ -e /proc/self ] && mount -t tmpfs tmpfs /proc; ";
#endif
    const auto withoutProc = [&](const std::string& program) {
        return "timeout 20 unshare -m --propagation private sh -c '" + hide +
               "[ -e /proc/self/fd/0 ] && exit 99; exec " + program + "'; echo rc=$?";
    };
    const std::string run = "'" + std::string(VANTOQCON_PATH) + "' " + Connection(*agent) + " -output:";
    const std::string inDir = "cd '" + dir.Path().string() + "' || exit 1; ";

    const TestSupport::TChildResult probe = TestSupport::RunShell(withoutProc("true"));
    if (probe.Out != "rc=0\n")
        GTEST_SKIP() << "no mount namespace without /proc: " << probe.Out << probe.Err;
    const TestSupport::TChildResult toNull = TestSupport::RunShell(inDir + withoutProc(run + "null.csv"));
    EXPECT_EQ(toNull.Out, plain.out + "rc=0\n") << toNull.Err;
    // The reader comes after the run has started.
    const TestSupport::TChildResult toPipe = TestSupport::RunShell(
        inDir + "{ sleep 0.5; timeout 20 cat pipe.csv > got.txt; } & " + withoutProc(run + "pipe.csv") + "; wait");
    EXPECT_EQ(toPipe.Out, plain.out + "rc=0\n") << toPipe.Err;
    EXPECT_EQ(ReadFile(dir.Path() / "got.txt"), report);
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "null.csv"));
    EXPECT_EQ(fs::status(dir.Path() / "pipe.csv").type(), fs::file_type::fifo);
}

// In a shared folder (a group's share, /tmp), the console never writes the report
// into what another member put at the name: their link to a private file is not
// followed, their pipe gets nothing, their file becomes the saver's own. The same
// holds in a folder that a member made there, whatever its mode. The run says why
// and ends with exit code 1; the saver's own link still leads the save.
TEST_F(VantoqConFailures, AnotherMembersEntryInASharedFolderGetsNoReport)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    constexpr uid_t Alice = 40001, Bob = 40002;
    constexpr gid_t Share = 40000;
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // A copy that the members may run, wherever the build is.
    const fs::path program = dir.Path() / "VantoqCon";
    fs::copy_file(VANTOQCON_PATH, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    const auto [plain, report] = ReferenceRun(*agent, dir.Path());
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const auto give = [](const fs::path& path, uid_t uid, gid_t gid, mode_t mode) {
        ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path << ": " << std::strerror(errno);
        if (!fs::is_symlink(path)) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        }
    };
    const fs::path share = dir.Path() / "share", tmp = dir.Path() / "tmp", alice = dir.Path() / "alice";
    const fs::path bobsInShare = share / "bob", bobsInTmp = tmp / "shared";
    for (const fs::path& folder : {share, tmp, alice, bobsInShare, bobsInTmp})
        fs::create_directory(folder);
    ASSERT_NO_FATAL_FAILURE(give(share, 0, Share, 02770));
    ASSERT_NO_FATAL_FAILURE(give(tmp, 0, 0, 01777));
    ASSERT_NO_FATAL_FAILURE(give(alice, Alice, Alice, 0700));
    ASSERT_NO_FATAL_FAILURE(give(bobsInShare, Bob, Share, 02770));
    ASSERT_NO_FATAL_FAILURE(give(bobsInTmp, Bob, Bob, 0755));

    enum TKind { File, Link, Pipe };
    struct Case
    {
        std::string name;
        fs::path folder;
        TKind kind;
        uid_t owner;   // of the entry at the name
        uid_t saver;
        std::string reason;   // "" when saved
    };
    const Case cases[] = {
        {"Bob's link to Alice's secret, Alice saves", share, Link, Bob, Alice, "Permission denied"},
        {"Bob's link to root's secret, root saves", share, Link, Bob, 0, "Permission denied"},
        {"Bob's pipe in /tmp, root saves", tmp, Pipe, Bob, 0, "It belongs to another user"},
        {"Bob's file, root saves", share, File, Bob, 0, ""},
        {"Alice's own link, Alice saves", share, Link, Alice, Alice, ""},
        {"Bob's folder in the share, his link to Alice's secret, Alice saves", bobsInShare, Link, Bob, Alice,
         "Permission denied"},
        {"Bob's folder in /tmp, his link to root's secret, root saves", bobsInTmp, Link, Bob, 0, "Permission denied"},
        {"Bob's folder in the share, his pipe, root saves", bobsInShare, Pipe, Bob, 0,
         "It belongs to another user"},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path secret = (c.saver == 0 ? dir.Path() : alice) / ("secret-" + std::to_string(++row));
        std::ofstream(secret) << "private";
        ASSERT_NO_FATAL_FAILURE(give(secret, c.saver, c.saver, 0600));
        const fs::path name = c.folder / ("g" + std::to_string(row) + ".csv");
        int reader = -1;
        if (c.kind == File) {
            std::ofstream(name) << "their report";
            ASSERT_NO_FATAL_FAILURE(give(name, c.owner, Share, 0640));
        } else if (c.kind == Link) {
            fs::create_symlink(secret, name);
            ASSERT_NO_FATAL_FAILURE(give(name, c.owner, Share, 0));
        } else {
            ASSERT_EQ(::mkfifo(name.c_str(), 0622), 0);
            ASSERT_NO_FATAL_FAILURE(give(name, c.owner, c.owner, 0622));
            reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        const std::string as = c.saver == 0 ? "" : "setpriv --reuid=" + std::to_string(c.saver) + " --regid=" +
                                                      std::to_string(c.saver) + " --groups=" + std::to_string(Share) +
                                                      " ";
        const TestSupport::TChildResult run = TestSupport::RunShell(
            as + "timeout 20 '" + program.string() + "' " + Connection(*agent) + " -output:" + name.string() +
            "; echo rc=$?");
        const std::string failed = "Cannot write file \"" + name.string() + "\". " + c.reason + "\n";
        EXPECT_TRUE(run.Out.ends_with(c.reason.empty() ? "rc=0\n" : failed + "rc=1\n")) << run.Out << run.Err;
        EXPECT_EQ(ReadFile(secret), c.kind == Link && c.reason.empty() ? report : "private");
        if (c.kind == Pipe) {
            char sink[4096];
            EXPECT_LE(::read(reader, sink, sizeof sink), 0) << "written into their pipe";
            ::close(reader);
        } else if (c.kind == File) {
            struct stat info {};
            ASSERT_EQ(::lstat(name.c_str(), &info), 0);
            EXPECT_EQ(ReadFile(name), report);
            EXPECT_EQ(info.st_uid, 0u) << "the report is the saver's own";
        }
    }
}

// Cron lines, service managers and scripts start programs with a standard descriptor
// closed. No file that the run opens takes its number: the report replaces the
// earlier one, the program's own output is still told apart, and the exit code is
// as ever, 1 only where the table or the report could not be written (to a closed
// output).
TEST_F(VantoqConFailures, AClosedStandardDescriptorLeavesTheSaveAsItIs)
{
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    TempDir dir;
    const auto [plain, report] = ReferenceRun(*agent, dir.Path());
    ASSERT_EQ(plain.exitCode, 0) << plain.out;
    const std::string& table = plain.out;
    ASSERT_FALSE(report.empty());
    fs::create_symlink("/dev/stdout", dir.Path() / "so.csv");
    fs::create_symlink("/dev/stderr", dir.Path() / "se.csv");

    // Longer than the report: a save into it in place would leave a tail behind.
    const std::string earlierReport = std::string(8192, 'e') + "\n";
    const std::string earlier = "earlier line\n";
    struct Case {
        std::string name;
        std::string output;                        // the "-output" name
        std::string redirect;                      // the shell's, for the program alone
        int exitCode;
        std::map<std::string, std::string> files;  // what they hold afterwards
        std::string out;                           // what reaches the pipe that the run's output goes to
    };
    const Case cases[] = {
        {"standard error closed", "r.csv", "2>&-", 0, {{"r.csv", report}}, table},
        {"standard output closed", "r.csv", ">&-", 1, {{"r.csv", report}}, ""},
        {"standard output and error closed", "r.csv", ">&- 2>&-", 1, {{"r.csv", report}}, ""},
        {"standard input closed", "r.csv", "<&-", 0, {{"r.csv", report}}, table},
        {"all three closed", "r.csv", "<&- >&- 2>&-", 1, {{"r.csv", report}}, ""},
        {"standard output into a file", "r.csv", "> out.txt", 0, {{"r.csv", report}, {"out.txt", table}}, ""},
        {"standard output appended to a file", "r.csv", ">> log.txt", 0,
         {{"r.csv", report}, {"log.txt", earlier + table}}, ""},
        {"a pipe", "r.csv", "", 0, {{"r.csv", report}}, table},
        {"/dev/null", "r.csv", "> /dev/null", 0, {{"r.csv", report}}, ""},
        {"the own output appended to, error closed", "so.csv", "2>&- >> log.txt", 0,
         {{"r.csv", earlierReport}, {"log.txt", earlier + table + report}}, ""},
        {"the own output closed", "so.csv", ">&-", 1, {{"r.csv", earlierReport}}, ""},
        // A report sent to a closed output cannot be written, as the table cannot.
        {"the own error closed", "se.csv", "2>&-", 1, {{"r.csv", earlierReport}},
         table + "Cannot write file \"se.csv\". Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir.Path() / "r.csv") << earlierReport;
        std::ofstream(dir.Path() / "log.txt") << earlier;
        fs::remove(dir.Path() / "out.txt");
        const TestSupport::TChildResult run = TestSupport::RunShell(
            "cd '" + dir.Path().string() + "' && { '" + VANTOQCON_PATH + "' " + Connection(*agent) + " -output:" +
            c.output + " " + c.redirect + "; echo $? > rc.txt; } | cat");
        EXPECT_EQ(ReadFile(dir.Path() / "rc.txt"), std::to_string(c.exitCode) + "\n") << run.Out;
        EXPECT_EQ(run.Out, c.out);
        for (const auto& [name, expected] : c.files)
            EXPECT_EQ(ReadFile(dir.Path() / name), expected) << name;
    }
    // No temporary file is left.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"log.txt", "r.csv", "rc.txt", "reference.csv", "se.csv", "so.csv"}));
}

TEST_F(VantoqConFailures, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    // Another user plants map.csv in a folder like /tmp, linked to one of root's files.
    TempDir dir;
    const fs::path shared = dir.Path() / "tmp";
    fs::create_directory(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path notes = dir.Path() / "notes.txt";
    std::ofstream(notes) << "root's notes";
    const fs::path planted = shared / "map.csv";
    fs::create_symlink(notes, planted);
    ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);

    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch()));
    const TRunResult r = RunProgram({Connection(*agent), "-output:" + planted.string()});
    EXPECT_EQ(r.exitCode, 1);
    const std::string line = "Cannot write file \"" + planted.string() + "\". Permission denied\n";
    ASSERT_GE(r.out.size(), line.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
    EXPECT_EQ(ReadFile(notes), "root's notes");
    EXPECT_TRUE(fs::is_symlink(planted));
    std::vector<std::string> names;
    for (const fs::path& folder : {dir.Path(), shared})
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"map.csv", "notes.txt", "tmp"}));
}

TEST_F(VantoqConFailures, SIGTERMDuringADebugRunLeavesAReadableArchive)
{
    TempDir dir;
    fs::copy_file(VANTOQCON_PATH, dir.Path() / "VantoqCon");
    // Answers the interface table, then hangs: the run is still walking when ended.
    const auto agent = TSNMPStub::OnPort161(Agent(SmallSwitch(), 50, [](const std::string& asked) {
        return asked.rfind("1.3.6.1.2.1.2.2.1", 0) != 0;
    }));
    const std::string program = (dir.Path() / "VantoqCon").string();
    const std::string connection = Connection(*agent);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), connection.c_str(), "-debug", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const fs::path archive = dir.Path() / "VantoqCon.zip";
    ASSERT_TRUE(fs::exists(archive));
    const std::string check = "unzip -tq '" + archive.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    const std::string list = "unzip -l '" + archive.string() + "' | grep -q 'messages.txt'";
    EXPECT_EQ(std::system(list.c_str()), 0);
}
