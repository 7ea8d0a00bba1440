#include "Common.LibraryFolders.h"

#include "Common.ActingUser.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <unistd.h>

extern char** environ;

namespace {

constexpr std::array<const char*, 4> Names = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                              "XDG_STATE_HOME"};

std::array<const std::string*, 4> Values(const TLibraryFolders& folders)
{
    return {&folders.Config, &folders.Cache, &folders.Data, &folders.State};
}

// Set once at start, before any thread, and only read afterwards.
struct TStartedWith
{
    bool Kept = false;
    std::array<std::optional<std::string>, 4> Values;
    TLibraryFolders Chosen;
};

TStartedWith& StartedWith() noexcept
{
    static TStartedWith started;
    return started;
}

} // namespace

TLibraryFolders ChooseLibraryFolders(bool root, const TActingUser& user, const std::string& rootHome)
{
    TLibraryFolders folders;
    if (!root || (user.RootsOwnHome && user.Refusal.empty()))
        return folders;
    folders.Moved = true;
    // Nothing can be made below a device, not even by root.
    std::string home = !rootHome.empty() && rootHome.front() == '/' ? rootHome : "/dev/null";
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    folders.Config = home + "/.config";
    folders.Cache = home + "/.cache";
    folders.Data = home + "/.local/share";
    folders.State = home + "/.local/state";
    return folders;
}

bool MoveLibraryFolders() noexcept
{
    try {
        TStartedWith& started = StartedWith();
        if (!started.Kept) {
            for (std::size_t i = 0; i < Names.size(); ++i)
                if (const char* value = std::getenv(Names[i]))
                    started.Values[i] = value;
            started.Kept = true;
        }
        const bool root = ::geteuid() == 0;
        const TLibraryFolders chosen =
            ChooseLibraryFolders(root, *ActingUser(), root ? UserDatabaseHome(0) : std::string());
        started.Chosen = chosen;
        if (!chosen.Moved)
            return true;
        const auto values = Values(chosen);
        for (std::size_t i = 0; i < Names.size(); ++i)
            if (::setenv(Names[i], values[i]->c_str(), 1) != 0)
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

const TLibraryFolders& LibraryFolders() noexcept { return StartedWith().Chosen; }

std::vector<std::string> StartingEnvironment()
{
    const TStartedWith& started = StartedWith();
    const bool restore = started.Chosen.Moved;
    const auto moved = [](std::string_view entry) {
        for (const char* name : Names) {
            const std::string_view n(name);
            if (entry.size() > n.size() && entry.substr(0, n.size()) == n && entry[n.size()] == '=')
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!restore || !moved(*entry))
            environment.emplace_back(*entry);
    if (restore)
        for (std::size_t i = 0; i < Names.size(); ++i)
            if (started.Values[i])
                environment.push_back(std::string(Names[i]) + '=' + *started.Values[i]);
    return environment;
}
