// One whole mapping run of VantoqCon against a large simulated switch and router,
// side by side with net-snmp's snmpbulkwalk -Cr50 fetching the same tables from the
// same agents, under SNMPv2c and SNMPv3 (SHA/AES). Reports wall time, CPU time and
// peak memory of both.
//
// The switch has 96 ports and 20,000 forwarding entries spread over 50 VLANs (one
// snmpsim data file per VLAN, 400 entries each, named by VTP; VLAN 1 in the default
// context); the router holds 20,000 ARP entries. Both are snmpsim processes on
// 127.0.0.70 and 127.0.0.71 (run as root; nothing leaves loopback). snmpsim itself
// is the slow side of every walk, so both clients mostly wait for the same agent.
//
// Goals: VantoqCon's wall time at most 1.2 times the snmpbulkwalk total under v2c,
// its CPU time no more than theirs, its peak memory under 100 MB.
//
//   VantoqCon_bench [VantoqCon path]     (default: ../Console/VantoqCon beside this program)

#include "ChildProcess.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Ports = 96;
constexpr int VLANs = 50;
constexpr int Entries = 20000;
constexpr int ArpEntries = 20000;
const std::string SwitchAddr = "127.0.0.70";
const std::string RouterAddr = "127.0.0.71";

std::string Hex(unsigned value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*x", digits, value);
    return buffer;
}

// 02:00:00:xx:yy:zz for entry n
std::string MacHex(int n)
{
    return "020000" + Hex(static_cast<unsigned>(n), 6);
}

std::string MacArcs(int n)
{
    return "2.0.0." + std::to_string((n >> 16) & 0xFF) + "." + std::to_string((n >> 8) & 0xFF) + "." +
           std::to_string(n & 0xFF);
}

int IfIndex(int port)
{
    return 10101 + 500 * ((port - 1) / 48) + (port - 1) % 48;
}

// SNMPv3 requests with the empty context name reach the default file through these
// names (snmpsim picks a file by transport when no context names one).
void AliasEmptyContext(const fs::path& dir)
{
    fs::create_symlink("public.snmprec", dir / "1.3.6.1.6.1.1.0.snmprec");
    fs::create_symlink("public.snmprec", dir / "1.3.6.1.2.1.100.1.2.0.snmprec");
}

// The 400 forwarding entries of one VLAN (dot1dTpFdbTable, three columns).
void WriteFdb(std::ofstream& out, int vlan)
{
    const int first = (vlan - 1) * (Entries / VLANs);
    const int last = first + Entries / VLANs;
    for (int column = 1; column <= 3; ++column)
        for (int n = first; n < last; ++n) {
            out << "1.3.6.1.2.1.17.4.3.1." << column << "." << MacArcs(n);
            if (column == 1)
                out << "|4x|" << MacHex(n) << "\n";
            else if (column == 2)
                out << "|2|" << 1 + n % Ports << "\n";
            else
                out << "|2|3\n";
        }
}

// snmpsim wants every file in numeric OID order; the writers below emit them so.
void WriteSwitch(const fs::path& dir)
{
    fs::create_directories(dir);
    {
        std::ofstream out(dir / "public.snmprec");
        out << "1.3.6.1.2.1.1.1.0|4|bench switch, 96 ports\n"
               "1.3.6.1.2.1.1.3.0|67|123456\n"
               "1.3.6.1.2.1.1.4.0|4|bench\n"
               "1.3.6.1.2.1.1.5.0|4|bench-switch\n"
               "1.3.6.1.2.1.1.6.0|4|loopback\n";
        const std::pair<int, std::string> columns[] = {{1, "2"}, {2, "4"}, {3, "2"}, {5, "66"}, {7, "2"},
                                                       {8, "2"}, {13, "65"}, {14, "65"}, {19, "65"}, {20, "65"}};
        for (const auto& [column, tag] : columns)
            for (int p = 1; p <= Ports; ++p) {
                const int ifIndex = IfIndex(p);
                std::string value;
                switch (column) {
                case 1: value = std::to_string(ifIndex); break;
                case 2: value = "GigabitEthernet" + std::to_string(ifIndex); break;
                case 3: value = "6"; break;
                case 5: value = "1000000000"; break;
                case 7: case 8: value = "1"; break;
                default: value = "0"; break;
                }
                out << "1.3.6.1.2.1.2.2.1." << column << "." << ifIndex << "|" << tag << "|" << value << "\n";
            }
        for (int p = 1; p <= Ports; ++p)
            out << "1.3.6.1.2.1.17.1.4.1.1." << p << "|2|" << p << "\n";
        for (int p = 1; p <= Ports; ++p)
            out << "1.3.6.1.2.1.17.1.4.1.2." << p << "|2|" << IfIndex(p) << "\n";
        // VLAN 1 is the default context's own bridge table.
        WriteFdb(out, 1);
        for (int column : {2, 4})
            for (int v = 1; v <= VLANs; ++v)
                out << "1.3.6.1.4.1.9.9.46.1.3.1.1." << column << ".1." << v
                    << (column == 2 ? "|2|1\n" : "|4|vlan" + std::to_string(v) + "\n");
        out << "1.3.6.1.6.3.1.1.6.1.0|2|1\n";
    }
    AliasEmptyContext(dir);
    // VLANs 2 and up: one bridge instance each, with its base ports and 400 entries.
    for (int v = 2; v <= VLANs; ++v) {
        std::ofstream out(dir / ("public@" + std::to_string(v) + ".snmprec"));
        out << "1.3.6.1.2.1.1.5.0|4|bench-switch\n";
        for (int p = 1; p <= Ports; ++p)
            out << "1.3.6.1.2.1.17.1.4.1.1." << p << "|2|" << p << "\n";
        for (int p = 1; p <= Ports; ++p)
            out << "1.3.6.1.2.1.17.1.4.1.2." << p << "|2|" << IfIndex(p) << "\n";
        WriteFdb(out, v);
        out << "1.3.6.1.6.3.1.1.6.1.0|2|1\n";
        fs::create_symlink("public@" + std::to_string(v) + ".snmprec",
                           dir / ("vlan-" + std::to_string(v) + ".snmprec"));
    }
}

std::string Ip(int n)
{
    return "10." + std::to_string(1 + n / 65536) + "." + std::to_string((n >> 8) & 0xFF) + "." +
           std::to_string(n & 0xFF);
}

void WriteRouter(const fs::path& dir)
{
    fs::create_directories(dir);
    std::ofstream out(dir / "public.snmprec");
    out << "1.3.6.1.2.1.1.1.0|4|bench router\n"
           "1.3.6.1.2.1.1.3.0|67|123456\n"
           "1.3.6.1.2.1.1.4.0|4|bench\n"
           "1.3.6.1.2.1.1.5.0|4|bench-router\n"
           "1.3.6.1.2.1.1.6.0|4|loopback\n";
    // ipNetToMediaTable, ifIndex 1: rows in numeric order of the address arcs.
    std::vector<int> order;
    for (int n = 0; n < ArpEntries; ++n)
        order.push_back(n);
    for (int column = 1; column <= 4; ++column)
        for (int n : order) {
            out << "1.3.6.1.2.1.4.22.1." << column << ".1." << Ip(n);
            switch (column) {
            case 1: out << "|2|1\n"; break;
            case 2: out << "|4x|" << MacHex(n) << "\n"; break;
            case 3: out << "|64|" << Ip(n) << "\n"; break;
            default: out << "|2|3\n"; break;
            }
        }
    out << "1.3.6.1.6.3.1.1.6.1.0|2|1\n";
    AliasEmptyContext(dir);
}

pid_t StartSnmpsim(const fs::path& run, const std::string& name, const fs::path& data, const std::string& addr)
{
    const fs::path dir = run / name;
    fs::create_directories(dir / "cache");
    fs::create_directories(dir / "tmp");
    ChildProcess::Run({"chown", "nobody:nogroup", (dir / "cache").string(), (dir / "tmp").string()});
    TestSupport::TChildSpec snmpsim;
    snmpsim.Argv = {"/usr/bin/snmpsimd", "--process-user=nobody", "--process-group=nogroup",
                    "--cache-dir=" + (dir / "cache").string(), "--logging-method=null", "--v3-engine-id=auto",
                    "--data-dir=" + data.string(), "--v3-user=shaaes", "--v3-auth-key=authpass1",
                    "--v3-auth-proto=SHA", "--v3-priv-key=privpass1", "--v3-priv-proto=AES",
                    "--agent-udpv4-endpoint=" + addr + ":161"};
    snmpsim.OutPath = (dir / "snmpsimd.log").string();
    snmpsim.ErrorsToOut = true;
    snmpsim.Env = {"TMPDIR=" + (dir / "tmp").string()};
    snmpsim.WorkDir = "/";
    return TestSupport::StartChild(snmpsim);
}

bool WaitAnswer(const std::string& addr)
{
    for (int i = 0; i < 600; ++i) {
        const std::vector<std::string> get = {"snmpget", "-v2c", "-c", "public", "-t", "0.5", "-r", "0",
                                              addr, "1.3.6.1.2.1.1.5.0"};
        if (ChildProcess::Run(get).ExitCode == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

void Print(const char* label, const ChildProcess::TUsage& u)
{
    std::printf("  %-34s %8.2f s wall %8.2f s CPU %8.1f MB peak\n", label, u.Wall, u.CPU, u.PeakKB / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path self = fs::canonical("/proc/self/exe");
    const std::string program = argc > 1 ? argv[1] : (self.parent_path().parent_path() / "Console/VantoqCon").string();
    if (geteuid() != 0 || access("/usr/bin/snmpsimd", X_OK) != 0 || access(program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "needs root, /usr/bin/snmpsimd and %s\n", program.c_str());
        return 2;
    }
    char pattern[] = "/tmp/vantoqcon-bench-XXXXXX";
    const fs::path run = mkdtemp(pattern);
    fs::permissions(run, fs::perms(0755));
    std::printf("Writing the simulated devices to %s ...\n", run.c_str());
    WriteSwitch(run / "switch");
    WriteRouter(run / "router");
    const pid_t switchPid = StartSnmpsim(run, "switch-agent", run / "switch", SwitchAddr);
    const pid_t routerPid = StartSnmpsim(run, "router-agent", run / "router", RouterAddr);
    int rc = 0;
    if (!WaitAnswer(SwitchAddr) || !WaitAnswer(RouterAddr)) {
        std::fprintf(stderr, "the simulated agents did not answer (see %s)\n", run.c_str());
        rc = 1;
    }

    struct TVersion
    {
        const char* Name;
        std::vector<std::string> WalkArgs;   // snmpbulkwalk credentials, without host
        std::string Switch, Router;          // VantoqCon connection strings
        std::vector<std::string> VLANArgs(int vlan) const
        {
            std::vector<std::string> a = WalkArgs;
            if (std::string(Name) == "v2c")
                a[2] = "public@" + std::to_string(vlan);
            else {
                a.push_back("-n");
                a.push_back("vlan-" + std::to_string(vlan));
            }
            return a;
        }
    };
    const TVersion versions[] = {
        {"v2c", {"-v2c", "-c", "public"}, SwitchAddr + ":2:public", RouterAddr + ":2:public"},
        {"v3 SHA/AES",
         {"-v3", "-l", "authPriv", "-u", "shaaes", "-a", "SHA", "-A", "authpass1", "-x", "AES", "-X", "privpass1", "-n",
          "public"},
         SwitchAddr + ":3:shaaes:authPriv:sha1:authpass1:aes:privpass1",
         RouterAddr + ":3:shaaes:authPriv:sha1:authpass1:aes:privpass1"},
    };
    for (const TVersion& v : versions) {
        if (rc != 0)
            break;
        std::printf("\n%s: %d ports, %d forwarding entries in %d VLANs, %d ARP entries\n", v.Name, Ports, Entries,
                    VLANs, ArpEntries);
        const ChildProcess::TUsage mapping = ChildProcess::Run(
            {program, "-switch:" + v.Switch, "-router:" + v.Router, "-verbose"}, (run / "mapping.txt").string());
        if (mapping.ExitCode != 0)
            std::printf("  VantoqCon ended with exit code %d (output in %s)\n", mapping.ExitCode,
                        (run / "mapping.txt").c_str());
        std::ifstream in(run / "mapping.txt");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("Received ", 0) == 0)
                std::printf("  VantoqCon: %s\n", line.c_str());

        // The same tables, one bulk walk each: interfaces, bridge ports, VLAN names,
        // the forwarding table of every VLAN, the router's ARP table.
        ChildProcess::TUsage walks;
        const auto walk = [&](const std::string& addr, std::vector<std::string> creds, const std::string& oid) {
            std::vector<std::string> a{"snmpbulkwalk", "-Cr50", "-On", "-t", "5", "-r", "1"};
            a.insert(a.end(), creds.begin(), creds.end());
            a.push_back(addr);
            a.push_back(oid);
            const ChildProcess::TUsage u = ChildProcess::Run(a);
            walks.Wall += u.Wall;
            walks.CPU += u.CPU;
            walks.PeakKB = std::max(walks.PeakKB, u.PeakKB);
        };
        walk(SwitchAddr, v.WalkArgs, "1.3.6.1.2.1.2.2");
        walk(SwitchAddr, v.WalkArgs, "1.3.6.1.2.1.17.1.4");
        walk(SwitchAddr, v.WalkArgs, "1.3.6.1.4.1.9.9.46.1.3.1");
        walk(SwitchAddr, v.WalkArgs, "1.3.6.1.2.1.17.4.3");
        for (int vlan = 2; vlan <= VLANs; ++vlan) {
            walk(SwitchAddr, v.VLANArgs(vlan), "1.3.6.1.2.1.17.1.4");
            walk(SwitchAddr, v.VLANArgs(vlan), "1.3.6.1.2.1.17.4.3");
        }
        walk(RouterAddr, v.WalkArgs, "1.3.6.1.2.1.4.22");

        Print("VantoqCon (one whole run)", mapping);
        Print("snmpbulkwalk -Cr50 (sum of walks)", walks);
        std::printf("  ratio wall %.2f, CPU %.2f; peak memory %s 100 MB\n", mapping.Wall / walks.Wall,
                    mapping.CPU / walks.CPU, mapping.PeakKB < 100 * 1024 ? "under" : "OVER");
    }

    for (pid_t pid : {switchPid, routerPid})
        TestSupport::StopChild(pid);
    std::error_code ignored;
    fs::remove_all(run, ignored);
    return rc;
}
