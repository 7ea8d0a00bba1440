// Loads and saves a settings file the way the desktop program does at start and at
// shut-down: 1,000 stored devices, 100 external applications and 20,000 port, MAC
// and address comments, then twice and four times that, to show the cost grows
// linearly. Goals at the base size: load under 30 ms, save under 30 ms, and saving
// after every device and application was deleted (their keys all removed) under 30 ms.
//
//   Common.MainData_bench [repetitions]

#include "Common.MainData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double Milliseconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Processor time of this thread: the machine may be busy with other work.
double CpuMilliseconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string CommentKey(int i)
{
    char text[40];
    switch (i % 3) {
    case 0:
        std::snprintf(text, sizeof text, "%d@core-sw%d", i % 48 + 1, i / 48);
        break;
    case 1:
        std::snprintf(text, sizeof text, "00112233%04X", i & 0xFFFF);
        break;
    default:
        std::snprintf(text, sizeof text, "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
    }
    return text;
}

void Fill(TDeviceList& devices, TExtAppList& apps, int scale)
{
    for (int i = 0; i < 1000 * scale; ++i) {
        TDeviceItem& d = devices.Add(std::make_unique<TDeviceItem>());
        d.Name = "Switch " + std::to_string(i);
        d.SwitchAuth.Version = snmpV3;
        d.SwitchAuth.UserName = "monitor";
        d.SwitchAuth.AuthPass = "authentication pass";
        d.SwitchAuth.DataPass = "privacy pass";
        d.SwitchAuth.HostName = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        d.RouterAuth.Version = snmpV2c;
        d.RouterAuth.Community = "public";
        d.RouterAuth.HostName = "10.0.0.1";
    }
    for (int i = 0; i < 100 * scale; ++i)
        apps.Add("Application " + std::to_string(i), "x-terminal-emulator -e ssh admin@%0", 0);
}

struct TTimes
{
    double Load = 0, LoadCpu = 0;
    double Save = 0, SaveCpu = 0;
    double Write = 0;   // of Save: writing and syncing the file
    double Delete = 0;  // saving empty lists over the loaded file, without writing it
    std::uintmax_t Bytes = 0;
};

TTimes Run(const std::string& file, int scale)
{
    TTimes times;
    {
        TDeviceList devices;
        TExtAppList apps;
        Fill(devices, apps, scale);
        TConfigStorage storage(3, file);
        TCustomIniFile& ini = storage.IniFile();
        const auto start = std::chrono::steady_clock::now();
        const double cpu = CpuMilliseconds();
        devices.SaveConfig(ini);
        apps.SaveConfig(ini);
        ini.EraseSection("Comments");
        for (int i = 0; i < 20000 * scale; ++i)
            ini.WriteString("Comments", CommentKey(i), "uplink to building " + std::to_string(i % 97));
        const auto written = std::chrono::steady_clock::now();
        ini.UpdateFile();
        times.Save = Milliseconds(std::chrono::steady_clock::now() - start);
        times.SaveCpu = CpuMilliseconds() - cpu;
        times.Write = Milliseconds(std::chrono::steady_clock::now() - written);
    }
    times.Bytes = fs::file_size(file);

    const auto start = std::chrono::steady_clock::now();
    const double cpu = CpuMilliseconds();
    TConfigStorage storage(3, file, saReadOnly);
    TDeviceList devices;
    TExtAppList apps;
    devices.LoadConfig(storage.IniFile());
    apps.LoadConfig(storage.IniFile());
    std::size_t comments = 0;
    for (const std::string& key : storage.IniFile().ReadSection("Comments"))
        comments += storage.IniFile().ReadString("Comments", key, {}).empty() ? 0 : 1;
    times.Load = Milliseconds(std::chrono::steady_clock::now() - start);
    times.LoadCpu = CpuMilliseconds() - cpu;
    if (devices.Count() != 1000u * scale || apps.Count() != 100u * scale || comments != 20000u * scale)
        std::fprintf(stderr, "unexpected counts %zu %zu %zu\n", devices.Count(), apps.Count(), comments);

    TXMLIniFile loaded(file);
    devices.Clear();
    apps.Clear();
    const double deleteCpu = CpuMilliseconds();
    devices.SaveConfig(loaded);
    apps.SaveConfig(loaded);
    times.Delete = CpuMilliseconds() - deleteCpu;
    if (loaded.ReadSection("Devices").size() != 1 || loaded.ReadSection("Applications").size() != 1)
        std::fprintf(stderr, "keys of deleted items left\n");
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/maindata-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        return 1;
    const std::string file = std::string(pattern) + "/Veltrane.xml.";
    // The sizes take turns, so that a busy moment of the machine does not fall on one
    // size only; the best of each size counts.
    constexpr int Scales[] = {1, 2, 4};
    TTimes best[3];
    for (TTimes& b : best)
        b = TTimes{1e9, 1e9, 1e9, 1e9, 1e9, 1e9, 0};
    for (int r = 0; r < repetitions; ++r)
        for (int k = 0; k < 3; ++k) {
            const TTimes t = Run(file + std::to_string(Scales[k]), Scales[k]);   // one file per size
            best[k].Load = std::min(best[k].Load, t.Load);
            best[k].LoadCpu = std::min(best[k].LoadCpu, t.LoadCpu);
            best[k].Save = std::min(best[k].Save, t.Save);
            best[k].SaveCpu = std::min(best[k].SaveCpu, t.SaveCpu);
            best[k].Write = std::min(best[k].Write, t.Write);
            best[k].Delete = std::min(best[k].Delete, t.Delete);
            best[k].Bytes = t.Bytes;
        }
    for (int k = 0; k < 3; ++k) {
        const int scale = Scales[k];
        std::printf("%5d devices, %4d apps, %6d comments, %5.2f MB: load %6.2f ms (cpu %6.2f), "
                    "save %6.2f ms (cpu %6.2f; file write and sync %6.2f ms), all deleted %6.2f ms cpu, "
                    "best of %d\n",
                    1000 * scale, 100 * scale, 20000 * scale, static_cast<double>(best[k].Bytes) / 1e6,
                    best[k].Load, best[k].LoadCpu, best[k].Save, best[k].SaveCpu, best[k].Write, best[k].Delete,
                    repetitions);
    }
    fs::remove_all(pattern);
    return 0;
}
