#pragma once
// State and steps of the command-line program. Start-up fills the flags and the
// column list before any task exists; the mapping run creates its objects, asks
// the devices, prints and saves. Only main() lives elsewhere (main.cpp), so the
// tests can drive the steps directly.

#include "Common.CmdLine.h"
#include "LimitColumns.h"

#include <memory>
#include <string>
#include <string_view>

class TMappingTree;
class TSNMPSwitchInfo;
class TSNMPRouterInfo;
class TSNMPBasicDeviceInfo;

// Lives from the flags' reading to the end of the run; null while the usage text runs.
extern std::unique_ptr<TLimitColumns> LimitColumns;
extern bool ScanNet;
extern bool Resolve;
extern bool Verbose;
extern bool Neighbr;

// The run's objects, created at its start and freed at its end (also on errors).
extern std::unique_ptr<TMappingTree> MappingTree;
extern std::unique_ptr<TSNMPSwitchInfo> SwitchInfo;
extern std::unique_ptr<TSNMPRouterInfo> RouterInfo;

// Everything the program says goes to standard output; a line end also flushes, so
// a slow consumer sees progress as it happens.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});
void Flush();
// Whether anything written to standard output failed (with SIGPIPE ignored, a closed
// pipe is a failed write). Flushes first.
bool StandardOutputFailed();

// Text from devices and the network, made safe for a terminal: C0 and C1 control
// characters, DEL and bytes that are not UTF-8 become '?', so a port name cannot
// send escape sequences or break the table's lines. Saved files keep the original.
std::string TerminalText(std::string_view text);
// Terminal columns that text takes on screen, the table's widths: wide characters
// count two, combining marks none.
int PrintedLength(std::string_view text);

void PrintUsage(const TCmdLineArgs& args);

// Whether the printed table may show the column (0 to 16) with the switches given.
bool CanPrintColumn(int column);
// The mapping as a text table: header, rule and one line per client row.
void PrintMappingTree();

void OutputDeviceInfo();
void PrintDeviceInfo(const TSNMPBasicDeviceInfo& deviceInfo);
void PerformParallelRequest();
void PerformParallelNetScan();
void PerformDomainResolution();
// Everything after the switch reading: objects, connection strings, devices,
// printing and saving. Raises on any error.
void PerformMappingRun(const TCmdLineArgs& args, const std::string& switchConnection);

// The whole program below main(): returns the exit code.
int RunVantoqCon(const TCmdLineArgs& args);
