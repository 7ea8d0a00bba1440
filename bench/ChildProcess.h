// Runs a program from a bench and measures what it used.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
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
// standard error goes there too with errorsToo, else to /dev/null.
inline TUsage Run(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null",
                  bool errorsToo = false)
{
    const auto start = std::chrono::steady_clock::now();
    std::fflush(stdout);   // else a child that fails to start writes our buffered lines again
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out, 1);
        dup2(errorsToo ? out : null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    TUsage result;
    result.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.CPU = CPUOf(usage);
    result.PeakKB = usage.ru_maxrss;
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace ChildProcess
