// main() of the command-line program; everything else is in VantoqCon.cpp.
#include "VantoqCon.h"

#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.TaskPool.h"
#include "Common.Types.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

namespace {

// Ctrl-C, SIGTERM and SIGHUP end the program as they always do, but first the debug
// archive gets its log and central directory: the run a user interrupts because it
// hangs is the one worth reading. The signals are blocked in every thread and taken
// by one thread that waits for them, so the archive is finished by ordinary code,
// not inside a signal handler.
void FinishDebugArchiveOnSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Before any other thread exists, so that all of them inherit the mask.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return;
    std::thread([signals] {
        int signal = 0;
        while (sigwait(&signals, &signal) != 0) {
        }
        try {
            DebugFile().FlushBuffers();
        } catch (...) {
            // Ending anyway; an archive that cannot be finished stays as it is.
        }
        // The usual end for that signal, so the caller sees how the program ended.
        ::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    // A standard descriptor that the caller left closed (">&-" in a cron line) gets
    // /dev/null before anything opens a file, so that no file of the run takes its
    // number and is then taken for the program's own output. A closed standard
    // output still takes no table (/dev/null is open for reading only there): the run
    // ends with exit code 1 after its save, as with a reader that went away.
    OpenStandardDescriptors();
    // A reader that goes away (| head) makes writes fail instead of killing the
    // program before it saved its file; the run reports the failure in its exit code.
    ::signal(SIGPIPE, SIG_IGN);
    FinishDebugArchiveOnSignals();
    CreateMutexes();
    // Most of the run's parallel work waits on the network (a silent NetBIOS peer
    // costs a second), so the pool runs ten workers per processor; set before any
    // task exists.
    TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
    return RunVantoqCon(MakeCmdLineArgs(argc, argv));
}
