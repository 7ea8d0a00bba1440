// Runs the name look-ups of TPlatformNetIO in a process of its own, so that a
// test can start it with "ip netns exec" and give it that namespace's hosts
// file and resolver settings. Prints "1 result" or "0 result" per call.
//   reverse ADDRESS
//   forward NAME 4|6

#include "IPUtil.Linux.h"

#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "reverse") == 0) {
        std::string name;
        const bool found = TPlatformNetIO().GetNameFromIPAddr(TIPAddr(argv[2]), name);
        std::cout << found << ' ' << name << '\n';
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "forward") == 0) {
        std::vector<TIPAddr> found;
        const bool ok =
            TPlatformNetIO().GetIPAddrFromName(argv[2], std::strcmp(argv[3], "6") == 0 ? atIPv6 : atIPv4, found);
        std::cout << ok;
        for (const TIPAddr& a : found)
            std::cout << ' ' << a.GetAsString();
        std::cout << '\n';
        return 0;
    }
    std::cerr << "usage: reverse ADDRESS | forward NAME 4|6\n";
    return 2;
}
