// main() of the command-line program; everything else is in VantoqCon.cpp.
#include "VantoqCon.h"

#include "Common.TaskPool.h"
#include "Common.Types.h"

int main(int argc, char** argv)
{
    CreateMutexes();
    // Most of the run's parallel work waits on the network (a silent NetBIOS peer
    // costs a second), so the pool runs ten workers per processor; set before any
    // task exists.
    TTaskPool::SetProcessorCount(TTaskPool::SystemProcessorCount() * 10);
    return RunVantoqCon(MakeCmdLineArgs(argc, argv));
}
