// Writes what a run with "-debug" writes: log lines, a table dump, a walk log,
// and the same dump name again as a per-VLAN walk would.
#include "Common.CmdLine.h"
#include "Common.Debug.h"

#include <iostream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    try {
        EnableDebugFileFromCmdLine(MakeCmdLineArgs(argc, argv));
        DebugFile().WriteMessage("start");
        DebugFile().WriteBytes(std::string("first table"), "IfTable.bin");
        DebugFile().WriteBytes(std::string("walk log\n"), "1.3.6.1.2.1.2.2.txt");
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    DebugFile().WriteMessage("thread " + std::to_string(t) + " line " + std::to_string(i));
            });
        }
        for (auto& thread : threads)
            thread.join();
        DebugFile().WriteBytes(std::string("second table"), "IfTable.bin", "10.0.0.1 VLAN 2");
        DebugFile().WriteMessage("end");
        return 0;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
}
