// Runs a program from a bench and measures what it used.
#pragma once

#include "TestSupport.h"

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

namespace ChildProcess {

struct TUsage
{
    double Wall = 0;     // seconds
    double CPU = 0;      // user + system seconds
    long PeakKB = 0;     // largest resident set
    int ExitCode = 0;    // -1 when it did not exit normally
};

inline double Seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// User + system time of a resource usage record.
inline double CPUOf(const rusage& r)
{
    return Seconds(r.ru_utime) + Seconds(r.ru_stime);
}

// Runs argv with standard input from /dev/null and standard output to outPath;
// standard error goes there too with errorsToo, else to /dev/null. A program that
// cannot be started gives exit code 127, as from a shell.
inline TUsage Run(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null",
                  bool errorsToo = false)
{
    const auto start = std::chrono::steady_clock::now();
    TestSupport::TChildSpec child;
    child.Argv = argv;
    child.OutPath = outPath;
    child.ErrorsToOut = errorsToo;
    const pid_t pid = TestSupport::StartChild(child);
    TestSupport::TChildUsage used;
    TUsage result;
    result.ExitCode = pid < 0 ? 127 : TestSupport::WaitChild(pid, &used);
    result.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.CPU = used.UserSeconds + used.SystemSeconds;
    result.PeakKB = used.PeakKB;
    return result;
}

} // namespace ChildProcess
