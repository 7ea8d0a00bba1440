// Entry point of the command-line program: switch reading, usage text, and the one
// place where errors become a message on standard output and exit code 1.
#include "VantoqCon.h"

#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.TaskPool.h"
#include "Common.Types.h"

#include <exception>
#include <iostream>
#include <string>

std::unique_ptr<TLimitColumns> LimitColumns;
bool ScanNet = false;
bool Resolve = false;
bool Verbose = false;
bool Neighbr = false;

void Write(std::string_view text)
{
    std::cout << text;
}

void WriteLn(std::string_view text)
{
    std::cout << text << '\n' << std::flush;
}

namespace {

// The program's file name without its folder, lower-cased (ASCII letters only).
std::string ProgramName(const TCmdLineArgs& args)
{
    if (args.empty())
        return {};
    const std::string& path = args[0];
    const std::size_t slash = path.find_last_of('/');
    return LowerCase(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Stands in for the mapping run: only the connection strings are read, so a bad
// one is reported before anything else would happen.
void PerformMappingRun(const TCmdLineArgs& args, const std::string& switchConnection)
{
    TSNMPAuthInfo switchAuth;
    TSNMPAuthInfo routerAuth;
    ParseConnectionString(switchConnection, switchAuth);
    std::string routerConnection;
    if (FindCmdLineValue(args, "router", routerConnection))
        ParseConnectionString(routerConnection, routerAuth);
}

} // namespace

void PrintUsage(const TCmdLineArgs& args)
{
    const std::string name = ProgramName(args);
    const std::string s(1, SwitchChar);
    WriteLn("Tervane Veltrane v" + GetVersionInfo());
    WriteLn("Usage: " + name + " " + s + "switch:connectionstring [" + s + "router:connectionstring] [" + s +
            "resolve " + s + "scannet " + s + "verbose " + s + "neighbr " + s + "output:filename]");
    WriteLn();
    WriteLn("Where connectionstring is:");
    WriteLn();
    WriteLn("For SNMPv1: hostname:1:community");
    WriteLn("For SNMPv2: hostname:2:community");
    WriteLn("For SNMPv3: hostname:3:username:(noAuthNoPriv|authNoPriv|authPriv)");
    WriteLn("Add (md5|sha1):authpass for authNoPriv and authPriv");
    WriteLn("Add (md5|sha1):authpass:(des|3des|aes):privpass for authPriv");
    WriteLn();
    WriteLn(s + "resolve - resolve client host names");
    WriteLn(s + "scannet - scan the current subnet for IP info; or");
    WriteLn(s + "scannet x.x.x.x-y.y.y.y - scan the range for IP info");
    WriteLn(s + "verbose - print device info and progress");
    WriteLn(s + "neighbr - discover neighbouring devices [LLDP/CDP]");
    WriteLn(s + "fullrow - don't replace repeating values in output with whitespace");
    WriteLn(s + "column:name 1,name 2,... - only print the columns specified in the list");
    WriteLn(s + "output:filename.(xml|htm|csv) - save mapping info to an XML, HTML or CSV file");
    WriteLn();
    WriteLn("Examples:");
    WriteLn(name + " " + s + "switch:10.0.0.100:1:korvid");
    WriteLn(name + " " + s + "switch:10.0.0.100:2:korvid " + s + "router:10.0.0.200:2:korvid");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:noAuthNoPriv");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:authNoPriv:md5:tarvix");
    WriteLn(name + " " + s + "switch:10.0.0.100:3:admin:authPriv:md5:tarvix:des:gravolint");
}

int main(int argc, char** argv)
{
    CreateMutexes();
    // Most of the run's parallel work waits on the network (a silent NetBIOS peer
    // costs a second), so the pool runs ten workers per processor; set before any
    // task exists.
    TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
    const TCmdLineArgs args = MakeCmdLineArgs(argc, argv);
    try {
        // Inside the handler, so a failure to create the debug archive ends the
        // program with its message and exit code 1.
        EnableDebugFileFromCmdLine(args);
        std::string switchConnection;
        if (!FindCmdLineValue(args, "switch", switchConnection)) {
            PrintUsage(args);
            return 0;
        }

        LimitColumns = std::make_unique<TLimitColumns>();
        struct FreeColumns { ~FreeColumns() { LimitColumns.reset(); } } freeColumns;
        LimitColumns->ParseCommandLine(args);
        ScanNet = FindCmdLineFlag(args, "scannet");
        Resolve = FindCmdLineFlag(args, "resolve");
        Verbose = FindCmdLineFlag(args, "verbose");
        Neighbr = FindCmdLineFlag(args, "neighbr");

        PerformMappingRun(args, switchConnection);
        return 0;
    } catch (const std::exception& e) {
        // Exception and anything the standard library throws: the message alone, on
        // standard output, so scripts read one stream.
        WriteLn(e.what());
        return 1;
    }
}
