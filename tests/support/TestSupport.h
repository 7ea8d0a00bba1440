#pragma once
// What tests and benches need around the code under test: running a child
// process and collecting what it prints, and a temporary folder of their own.

#include <filesystem>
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

} // namespace TestSupport
