#pragma once
// Network namespaces for tests that need real interfaces, neighbours and
// peers. Each namespace gets a name unique to this process and is deleted when
// its object goes; nothing is added to the namespace the tests run in. Code
// under test runs on a thread that has joined a namespace (setns affects only
// the calling thread), so one test process can talk between several of them.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <fcntl.h>
#include <sched.h>
#include <csignal>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace netns {

// Runs a program (no shell) and returns its exit code (127 when it could not be
// started); what it prints and does not hand back goes to this process's output.
inline int Run(const std::vector<std::string>& argv, std::string* output = nullptr)
{
    TestSupport::TChildResult run = TestSupport::RunChild(argv);
    if (output != nullptr)
        *output = std::move(run.Out);
    else
        std::cout << run.Out << std::flush;
    std::cerr << run.Err << std::flush;
    return run.ExitCode;
}

// Starts a program in the background with its output in logPath; -1 on failure.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& logPath)
{
    TestSupport::TChildSpec child;
    child.Argv = argv;
    child.OutPath = logPath;
    child.ErrorsToOut = true;
    return TestSupport::StartChild(child);
}

// Ends a child started by Spawn: TERM, up to 5 s, then KILL.
inline void Stop(pid_t pid)
{
    TestSupport::StopChild(pid);
}

inline bool CanUseNamespaces()
{
    std::string version;
    return geteuid() == 0 && Run({"ip", "-V"}, &version) == 0;
}

// Namespaces (and their /etc/netns folders) left by a test process that died
// before deleting them: this process's own pid at start, or one no longer alive.
inline void RemoveStaleNamespaces()
{
    std::error_code ignored;
    for (const char* root : {"/run/netns", "/etc/netns"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("vtnl-", 0) != 0)
                continue;
            const pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + 5));
            if (owner <= 0 || (owner != getpid() && (kill(owner, 0) == 0 || errno != ESRCH)))
                continue;
            if (std::string(root) == "/run/netns")
                Run({"ip", "netns", "del", name});
            else
                std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

class TNetns
{
public:
    TNetns()
    {
        static const bool cleaned = (RemoveStaleNamespaces(), true);
        (void)cleaned;
        static std::atomic<int> counter{0};
        FName = "vtnl-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        FOk = Run({"ip", "netns", "add", FName}) == 0;
        if (FOk) {
            Ip({"link", "set", "lo", "up"});
            // Duplicate address detection would hold new IPv6 addresses, the link-local
            // ones that neighbour discovery needs included, for a second or more.
            Sysctl("net.ipv6.conf.default.accept_dad=0");
            Sysctl("net.ipv6.conf.all.accept_dad=0");
        }
    }
    ~TNetns()
    {
        if (FOk)
            Run({"ip", "netns", "del", FName});
    }
    TNetns(const TNetns&) = delete;
    TNetns& operator=(const TNetns&) = delete;

    bool Ok() const { return FOk; }
    const std::string& Name() const { return FName; }

    // "ip -n NAME args..."; a failure fails the test.
    void Ip(std::vector<std::string> args) const
    {
        std::vector<std::string> argv{"ip", "-n", FName};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string joined;
        for (const std::string& a : argv)
            joined += a + " ";
        EXPECT_EQ(Run(argv), 0) << joined;
    }

    void Sysctl(const std::string& setting) const
    {
        EXPECT_EQ(Run({"ip", "netns", "exec", FName, "sysctl", "-qw", setting}), 0) << setting;
    }

    // Runs fn on a thread inside the namespace and hands back its result.
    template <class F>
    auto Inside(F&& fn) const -> decltype(fn())
    {
        using R = decltype(fn());
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<R>, int, R> result{};
        std::thread worker([&] {
            try {
                const int fd = open(("/run/netns/" + FName).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0 || setns(fd, CLONE_NEWNET) != 0)
                    throw std::runtime_error("cannot join namespace " + FName);
                close(fd);
                if constexpr (std::is_void_v<R>)
                    fn();
                else
                    result = fn();
            } catch (...) {
                error = std::current_exception();
            }
        });
        worker.join();
        if (error)
            std::rethrow_exception(error);
        if constexpr (!std::is_void_v<R>)
            return result;
    }

private:
    std::string FName;
    bool FOk = false;
};

// A veth pair whose ends are born inside two namespaces (or one).
inline void Veth(const TNetns& a, const std::string& nameA, const TNetns& b, const std::string& nameB)
{
    EXPECT_EQ(Run({"ip", "link", "add", nameA, "netns", a.Name(), "type", "veth", "peer", "name", nameB, "netns",
                   b.Name()}),
              0);
    a.Ip({"link", "set", nameA, "up"});
    b.Ip({"link", "set", nameB, "up"});
}

} // namespace netns

#define SKIP_WITHOUT_NAMESPACES()                                                   \
    do {                                                                            \
        if (!netns::CanUseNamespaces())                                             \
            GTEST_SKIP() << "network namespaces need root and iproute2";            \
    } while (false)
