#pragma once
// What tests and benches need around the code under test: starting child processes
// (in the background, or run to their end with what they print collected), and a
// temporary folder of their own.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct TChildResult
{
    std::string Out;
    std::string Err;
    int ExitCode = -1;   // -1: did not run, was killed or did not finish in time
};

// Runs program, or argv[0] when program is empty (looked up in PATH when it has
// no '/'), with argv as its argument vector, no shell; standard input is
// /dev/null, standard output and standard error are collected apart. Reading
// stops when both are closed or nothing arrives for two minutes.
TChildResult RunChild(const std::vector<std::string>& argv, const std::string& program = {});

// "sh -c command": for tests that pipe or redirect.
TChildResult RunShell(const std::string& command);

// A child for StartChild. Standard input is /dev/null.
struct TChildSpec
{
    std::vector<std::string> Argv;       // argv[0] is looked up in PATH when it has no '/'
    std::string OutPath = "/dev/null";   // standard output, created or emptied; "" keeps this process's
    bool ErrorsToOut = false;            // standard error to OutPath too, else to /dev/null
    std::vector<std::string> Env;        // "NAME=value" set for the child on top of this process's
    std::string WorkDir;                 // changed into before the program starts, when not empty
};

// Starts the child without waiting for it; -1 when it could not be started (no such
// program included). End it with WaitChild or StopChild.
pid_t StartChild(const TChildSpec& spec);

// Waits for the child to end: its exit code, -1 when it did not exit normally. With
// usage, its user and system time (seconds) and largest resident set (KiB) as well.
struct TChildUsage
{
    double UserSeconds = 0;
    double SystemSeconds = 0;
    long PeakKB = 0;
};
int WaitChild(pid_t pid, TChildUsage* usage = nullptr);

// Ends a child started by StartChild: TERM, up to 5 s, then KILL.
void StopChild(pid_t pid);

// Runs child in a forked child process and gives back what it returned (written to
// the parent through a pipe; the child then ends with _exit). ended tells whether the
// child ran to that end: false where it could not be started, was killed or crashed.
// For tests that change what the process is (its user, its namespaces).
std::string RunForked(const std::function<std::string()>& child, bool& ended);

// The whole of the file at path, as bytes; empty where it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A new empty folder under the system's temporary folder, named prefix plus six
// random characters, removed with everything in it when the object goes.
class TTempDir
{
public:
    explicit TTempDir(std::string_view prefix = "veltrane-");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const noexcept { return FPath; }
    std::string operator/(std::string_view name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

// For a test of something that must never wait: once limit has passed, whatever
// the thread that made it is blocked in (open on a pipe without a writer, say) is
// interrupted, and again every tenth of a second until the object goes. The
// call fails with EINTR, so the test fails instead of hanging.
class TTimeLimit
{
public:
    explicit TTimeLimit(std::chrono::milliseconds limit);
    ~TTimeLimit();
    TTimeLimit(const TTimeLimit&) = delete;
    TTimeLimit& operator=(const TTimeLimit&) = delete;

    bool Expired() const noexcept;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

} // namespace TestSupport
