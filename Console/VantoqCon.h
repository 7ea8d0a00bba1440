#pragma once
// State of the command-line program, filled at start-up before any task exists and
// only read afterwards.

#include "Common.CmdLine.h"
#include "LimitColumns.h"

#include <memory>
#include <string_view>

// Lives from the flags' reading to the end of the run; null while the usage text runs.
extern std::unique_ptr<TLimitColumns> LimitColumns;
extern bool ScanNet;
extern bool Resolve;
extern bool Verbose;
extern bool Neighbr;

// Everything the program says goes to standard output; a line end also flushes, so
// a slow consumer sees progress as it happens.
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

void PrintUsage(const TCmdLineArgs& args);
