/*
 * Runs the command-line program in a forked child whose standard output and error go into two
 * pipes, either by executing it directly or through "ip netns exec" when a namespace is given. The
 * parent reads both pipes with poll until each reaches end of file or stays silent for two
 * minutes, then waits for the child and records its exit code. Tests compare the collected text,
 * so nothing is echoed.
 */
#pragma once
// Runs the built command-line program (optionally inside a network namespace, through
// "ip netns exec") and collects standard output, standard error and the exit code.

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Output and error are kept apart so tests can check each on its own; exitCode stays -1 when the
// child did not exit normally, for instance when a signal ended it.
struct TRunResult
{
    std::string out;
    std::string err;
    int exitCode = -1;
};

// netns: run inside that namespace (the program then sees its /etc/netns files).
TRunResult RunProgram(const std::vector<std::string>& args, const std::string& argv0 = VANTOQCON_PATH,
                      const std::string& netns = {})
{
    // Two pipes rather than one so that standard error never mixes into the expected table text.
    int outPipe[2];
    int errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<char*> argv;
    // These strings must stay alive until execv, because argv holds only their c_str pointers;
    // execv takes non-const char pointers, hence the const_cast. argv0 only sets what the program
    // sees as argv[0]; the executable is always VANTOQCON_PATH or ip.
    const std::string ip = "/usr/sbin/ip", netnsWord = "netns", exec = "exec", program = VANTOQCON_PATH;
    if (!netns.empty()) {
        for (const std::string* a : {&ip, &netnsWord, &exec, &netns, &program})
            argv.push_back(const_cast<char*>(a->c_str()));
    } else {
        argv.push_back(const_cast<char*>(argv0.c_str()));
    }
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(outPipe[0]);
        close(outPipe[1]);
        close(errPipe[0]);
        close(errPipe[1]);
        // execv returns only on failure; the child then leaves with 127 through _exit, which skips
        // the stdio flushing and atexit handlers copied from the test process.
        execv(netns.empty() ? VANTOQCON_PATH : ip.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or read would never see end of file and open would
    // never reach zero.
    close(outPipe[1]);
    close(errPipe[1]);

    TRunResult result;
    // Polling both pipes keeps a child that fills one pipe from blocking while the parent waits on
    // the other.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        // The timeout is 120000 ms: two minutes without any output, or a poll error, ends the loop
        // with whatever was read so far.
        if (poll(fds, 2, 120000) <= 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A closed stream is marked by fd -1, which poll also ignores.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // Only streams still open after a timeout or poll error are closed here.
    for (const pollfd& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}


} // namespace
