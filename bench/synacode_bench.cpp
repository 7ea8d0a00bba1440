// Times one SNMPv3 key localisation (RFC 3414 A.2: the password stretched to a
// mebibyte and hashed, then hashed again around the engine ID) with our MD5 and
// SHA-1. Goal: the first localisation of a process under 5 ms.
//
//   synacode_bench [repetitions]

#include "synacode.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t Mebibyte = 1048576;

std::string Localise(bool sha1, const std::string& password, const std::string& engineID)
{
    if (sha1) {
        const std::string ku = SHA1LongHash(password, Mebibyte);
        return SHA1(ku + engineID + ku);
    }
    const std::string ku = MD5LongHash(password, Mebibyte);
    return MD5(ku + engineID + ku);
}

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const std::string engineID("\x80\x00\x1f\x88\x80\x5e\x11\x22\x33\x44\x55\x66", 12);
    const std::string passwords[] = {"maplesyrup", "a much longer SNMPv3 passphrase!"};

    std::printf("%-6s %-34s %10s %10s %10s\n", "hash", "password", "first ms", "median ms", "min ms");
    unsigned sink = 0;
    for (bool sha1 : {false, true}) {
        for (const std::string& password : passwords) {
            std::vector<double> times;
            for (int i = 0; i < repetitions + 1; ++i) {
                const auto start = std::chrono::steady_clock::now();
                sink += static_cast<unsigned char>(Localise(sha1, password, engineID)[0]);
                times.push_back(Milliseconds(std::chrono::steady_clock::now() - start));
            }
            const double first = times.front();
            times.erase(times.begin());
            std::sort(times.begin(), times.end());
            std::printf("%-6s %-34s %10.3f %10.3f %10.3f\n", sha1 ? "SHA-1" : "MD5", password.c_str(), first,
                        times[times.size() / 2], times.front());
        }
    }
    return sink == 0xFFFFFFFF ? 1 : 0;
}
