/*
 * Test helpers for running child processes, plus a temporary directory and a time limit. RunChild
 * and RunShell run a program to its end and collect both output streams through pipes. StartChild
 * launches one in the background, writing to a file, and leaves it to WaitChild or StopChild. All
 * three start the program through ForkExec, which learns of a failed exec through a close-on-exec
 * pipe. TTimeLimit's watcher thread sends SIGALRM to the thread that created it once the limit
 * passes, and RunForked runs a function in a forked child and gets its string back through a pipe.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace TestSupport {

namespace {

// The pointers point into the strings' own buffers and end with a null entry, as argv and envp
// need; callers keep strings alive and unchanged until ForkExec returns.
std::vector<char*> CStrings(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// This process's environment with the NAME=value entries of changes set.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const std::string& change : changes) {
        // Each change is taken as NAME=value, and the name kept includes the '=', so "PATH=x"
        // matches "PATH=/bin" but not "PATHX=1".
        const std::string name = change.substr(0, change.find('=') + 1);
        bool replaced = false;
        // Every entry with that name is replaced, duplicates included; a name not found is
        // appended.
        for (std::string& entry : env)
            if (entry.rfind(name, 0) == 0) {
                entry = change;
                replaced = true;
            }
        if (!replaced)
            env.push_back(change);
    }
    return env;
}

// The one place that forks and execs: standard input /dev/null, standard output and
// error on out and err (-1 keeps this process's), then the program, looked up in PATH
// when it has no '/'. Everything the child needs is made before the fork, which may
// happen in a process with threads. -1 when the fork failed, or when the program
// could not be started and execFailed is null (with it, *execFailed says so and the
// ended child is already waited for).
pid_t ForkExec(const char* file, char* const* argv, char* const* envp, int out, int err, const char* workDir,
               bool* execFailed = nullptr)
{
    // Because the pipe is close-on-exec, a successful exec closes the child's write end and the
    // parent's read gets 0 bytes. A failed exec writes errno instead, so the read gets more than 0
    // bytes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return -1;
    std::fflush(stdout);   // else what this process has buffered could be written twice
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, STDIN_FILENO);
        // dup2 does not copy O_CLOEXEC, so the copies on descriptors 1 and 2 survive the exec
        // while the originals close.
        if (out >= 0)
            dup2(out, STDOUT_FILENO);
        if (err >= 0)
            dup2(err, STDERR_FILENO);
        // If chdir fails, the exec is skipped and chdir's errno is reported like an exec failure.
        if (workDir == nullptr || chdir(workDir) == 0)
            execvpe(file, argv, envp);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        // _exit skips atexit handlers and does not flush the stdio buffers the child inherited
        // from the parent.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file.
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return -1;
    }
    int childError = 0;
    ssize_t n;
    // The read blocks until the exec succeeds or the child has written its errno; it is retried on
    // EINTR.
    do
        n = read(report[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (execFailed)
        *execFailed = n > 0;
    // The child has already exited with 127, so it is reaped here to leave no zombie.
    if (n > 0) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// A child ended by a signal gives -1, not a code.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

} // namespace

TChildResult RunChild(const std::vector<std::string>& argv, const std::string& program)
{
    TChildResult result;
    // With empty argv nothing runs: Out and Err stay empty and ExitCode stays -1.
    if (argv.empty())
        return result;
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    std::vector<char*> args = CStrings(argv);
    bool execFailed = false;
    const pid_t pid = ForkExec(program.empty() ? args[0] : program.c_str(), args.data(), environ, outPipe[1],
                               errPipe[1], nullptr, &execFailed);
    // With the parent's write ends closed, end of file comes once the child and anything that
    // inherited them close theirs.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (execFailed)
            result.ExitCode = 127;   // as a shell reports a program it cannot start
        return result;
    }

    // Both pipes are polled together, so a child that fills one pipe cannot deadlock against a
    // parent blocked reading the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.Out, &result.Err};
    int open = 2;
    while (open > 0) {
        // 120000 ms is two minutes; a timeout or a poll error stops reading, and the open ends are
        // closed below.
        if (poll(fds, 2, 120000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed writer shows as POLLHUP in revents; the read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            // A read error is handled like end of file: that stream is closed and no longer
            // counted.
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = ExitCodeOf(status);
    return result;
}

pid_t StartChild(const TChildSpec& spec)
{
    if (spec.Argv.empty())
        return -1;
    int out = -1;
    int null = -1;
    // Without OutPath, out and null both stay -1, so the child keeps this process's standard
    // output and error.
    if (!spec.OutPath.empty()) {
        out = open(spec.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (out < 0 || null < 0) {
            if (out >= 0)
                close(out);
            if (null >= 0)
                close(null);
            return -1;
        }
    }
    std::vector<char*> args = CStrings(spec.Argv);
    // envp points into env, so both are declared here to outlive ForkExec.
    const std::vector<std::string> env = spec.Env.empty() ? std::vector<std::string>() : MergedEnvironment(spec.Env);
    std::vector<char*> envp = spec.Env.empty() ? std::vector<char*>() : CStrings(env);
    const pid_t pid = ForkExec(args[0], args.data(), spec.Env.empty() ? environ : envp.data(), out,
                               spec.ErrorsToOut ? out : null, spec.WorkDir.empty() ? nullptr : spec.WorkDir.c_str());
    // After the fork, the child holds its own copies; the parent's are no longer needed.
    if (out >= 0)
        close(out);
    if (null >= 0)
        close(null);
    return pid;
}

int WaitChild(pid_t pid, TChildUsage* usage)
{
    int status = 0;
    rusage used{};
    pid_t ended;
    do
        ended = wait4(pid, &status, 0, &used);
    while (ended < 0 && errno == EINTR);
    // Returns -1 when pid is not a child of this process or was already reaped.
    if (ended != pid)
        return -1;
    if (usage) {
        // The timeval is turned into seconds: for example 1 s and 250000 µs give 1.25.
        usage->UserSeconds = static_cast<double>(used.ru_utime.tv_sec) + static_cast<double>(used.ru_utime.tv_usec) / 1e6;
        usage->SystemSeconds =
            static_cast<double>(used.ru_stime.tv_sec) + static_cast<double>(used.ru_stime.tv_usec) / 1e6;
        usage->PeakKB = used.ru_maxrss;
    }
    return ExitCodeOf(status);
}

void StopChild(pid_t pid)
{
    // The guard matters: kill with 0 would signal the whole process group, and with -1 every
    // process it may signal.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    // 50 checks 100 ms apart give the child 5 s to end after SIGTERM.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(100000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TChildResult RunShell(const std::string& command)
{
    return RunChild({"/bin/sh", "-c", command});
}

TTempDir::TTempDir(std::string_view prefix)
{
    // mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created path.
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    FPath = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ignored;
    // This overload of remove_all reports errors through the error code instead of throwing, so
    // the destructor does not throw.
    std::filesystem::remove_all(FPath, ignored);
}

// The state lives on the heap behind FState, so the pointer the watcher captures stays valid until
// the destructor joins it. Target is the thread that built the limit. Expired is atomic because
// Expired() reads it without the mutex.
struct TTimeLimit::TState
{
    pthread_t Target = pthread_self();
    struct sigaction Saved {};
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Done = false;
    std::atomic<bool> Expired = false;
    std::thread Watcher;
};

TTimeLimit::TTimeLimit(std::chrono::milliseconds limit) : FState(std::make_unique<TState>())
{
    // Without SA_RESTART, so that the blocked call returns instead of going on.
    struct sigaction interrupt {};
    // The handler does nothing. Its only effect is that a blocked call returns with EINTR, which
    // ignoring the signal would not do.
    interrupt.sa_handler = [](int) {};
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGALRM, &interrupt, &FState->Saved);
    FState->Watcher = std::thread([state = FState.get(), limit] {
        std::unique_lock lock(state->Mutex);
        // With the predicate, wait_for returns true when Done was set before the limit, and the
        // thread then ends without signalling.
        if (state->Wake.wait_for(lock, limit, [state] { return state->Done; }))
            return;
        state->Expired = true;
        // The signal is sent again every 100 ms, with the mutex released while waiting, until the
        // destructor sets Done.
        do
            pthread_kill(state->Target, SIGALRM);
        while (!state->Wake.wait_for(lock, std::chrono::milliseconds(100), [state] { return state->Done; }));
    });
}

TTimeLimit::~TTimeLimit()
{
    {
        // Done is set under the mutex, so the watcher cannot check the predicate and then miss the
        // notify.
        std::lock_guard lock(FState->Mutex);
        FState->Done = true;
    }
    FState->Wake.notify_all();
    // The join comes before the old SIGALRM action is restored, so no signal from the watcher
    // arrives after that.
    FState->Watcher.join();
    sigaction(SIGALRM, &FState->Saved, nullptr);
}

bool TTimeLimit::Expired() const noexcept { return FState->Expired; }

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // When the file cannot be opened, rdbuf inserts nothing and the result is empty.
    text << in.rdbuf();
    return text.str();
}

std::string RunForked(const std::function<std::string()>& child, bool& ended)
{
    ended = false;
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return {};
    }
    if (pid == 0) {
        ::close(channel[0]);
        const std::string result = child();
        // Partial writes are continued; an error stops the writing.
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    // The parent reads until end of file, which comes when the child exits, retrying after EINTR.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            result.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // ended is true only for exit status 0; a child killed or crashed gives false.
    ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

} // namespace TestSupport
