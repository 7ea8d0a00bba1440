#include "Common.LibraryFolders.h"

#include "Common.ActingUser.h"
#include "Common.Files.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr std::array<const char*, 4> Names = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                              "XDG_STATE_HOME"};
// Where each lies below a home folder when its variable does not say.
constexpr std::array<const char*, 4> BelowHome = {"/.config", "/.cache", "/.local/share", "/.local/state"};

std::array<std::optional<std::string>*, 4> Folders(TLibraryFolders& folders)
{
    return {&folders.Config, &folders.Cache, &folders.Data, &folders.State};
}

std::array<const std::optional<std::string>*, 4> Folders(const TLibraryFolders& folders)
{
    return {&folders.Config, &folders.Cache, &folders.Data, &folders.State};
}

// Set once at start, before any thread, and only read afterwards.
struct TStartedWith
{
    bool Kept = false;
    TLibraryFolders Given;
    TLibraryFolders Chosen;
};

TStartedWith& StartedWith() noexcept
{
    static TStartedWith started;
    return started;
}

// The group root's write bit counts as root's own.
bool OthersMayWrite(const struct stat& entry) noexcept
{
    return (entry.st_mode & S_IWOTH) != 0 || ((entry.st_mode & S_IWGRP) != 0 && entry.st_gid != 0);
}

// Root's entry, that no one else may write to, or a sticky folder of root's that
// others may write to but where they cannot move root's entries.
bool RootsEntry(const struct stat& entry) noexcept
{
    return entry.st_uid == 0 &&
           (!OthersMayWrite(entry) || (S_ISDIR(entry.st_mode) && (entry.st_mode & S_ISVTX) != 0));
}

} // namespace

bool RootsAlone(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    struct stat entry {};
    if (::lstat("/", &entry) != 0 || !RootsEntry(entry))
        return false;
    // Whether others may put names in the folder reached (a sticky one, as /tmp): only
    // an entry of root's that is there already is passed then.
    bool shared = OthersMayWrite(entry);
    const std::vector<std::string> names = PathNames(path);
    std::deque<std::string> rest(names.begin(), names.end());
    std::string at;   // the folder reached, as a path ("" is "/")
    int links = 0;
    while (!rest.empty()) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".")
            continue;
        const std::string next = at + "/" + name;
        if (::lstat(next.c_str(), &entry) != 0)
            // The rest would be made by root, in a folder where no one else makes names.
            return errno == ENOENT && !shared;
        if (S_ISLNK(entry.st_mode)) {
            // A link of root's where no one else may replace it: its text is walked on.
            std::string text(static_cast<std::size_t>(entry.st_size) + 1, '\0');
            const ssize_t n = ::readlink(next.c_str(), text.data(), text.size());
            if (entry.st_uid != 0 || ++links > 40 || n <= 0 || static_cast<std::size_t>(n) >= text.size())
                return false;
            text.resize(static_cast<std::size_t>(n));
            const std::vector<std::string> target = PathNames(text);
            rest.insert(rest.begin(), target.begin(), target.end());
            if (text.front() == '/') {
                at.clear();
                if (::lstat("/", &entry) != 0)
                    return false;
                shared = OthersMayWrite(entry);
            }
            continue;
        }
        if (!S_ISDIR(entry.st_mode) || !RootsEntry(entry))
            return false;
        at = next;
        shared = OthersMayWrite(entry);
    }
    // The libraries put their own names in the folder at the end.
    return !shared;
}

TLibraryFolders ChooseLibraryFolders(bool root, const TActingUser& user, const TLibraryFolders& given,
                                     const std::string& home, const std::string& rootHome,
                                     const std::function<bool(const std::string& path)>& rootsAlone)
{
    TLibraryFolders chosen;
    if (!root)
        return chosen;
    // Nothing can be made below a device, not even by root.
    std::string roots = !rootHome.empty() && rootHome.front() == '/' ? rootHome : "/dev/null";
    while (!roots.empty() && roots.back() == '/')
        roots.pop_back();
    const bool ownHome = user.RootsOwnHome && user.Refusal.empty() && !home.empty();
    const auto givenFolders = Folders(given);
    const auto chosenFolders = Folders(chosen);
    for (std::size_t i = 0; i < Names.size(); ++i) {
        if (ownHome) {
            // An empty variable counts as unset, as the libraries take it.
            const std::optional<std::string>& value = *givenFolders[i];
            const std::string place = value && !value->empty() ? *value : home + BelowHome[i];
            if (rootsAlone(place))
                continue;
        }
        *chosenFolders[i] = roots + BelowHome[i];
    }
    return chosen;
}

bool MoveLibraryFolders() noexcept
{
    try {
        TStartedWith& started = StartedWith();
        if (!started.Kept) {
            const auto given = Folders(started.Given);
            for (std::size_t i = 0; i < Names.size(); ++i)
                if (const char* value = std::getenv(Names[i]))
                    *given[i] = value;
            started.Kept = true;
        }
        const bool root = ::geteuid() == 0;
        const char* home = std::getenv("HOME");
        started.Chosen = ChooseLibraryFolders(root, *ActingUser(), started.Given, home != nullptr ? home : "",
                                              root ? UserDatabaseHome(0) : std::string(), RootsAlone);
        const auto chosen = Folders(started.Chosen);
        for (std::size_t i = 0; i < Names.size(); ++i)
            if (*chosen[i] && ::setenv(Names[i], (*chosen[i])->c_str(), 1) != 0)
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
    const auto chosen = Folders(started.Chosen);
    const auto given = Folders(started.Given);
    const auto moved = [&](std::string_view entry) {
        for (std::size_t i = 0; i < Names.size(); ++i) {
            const std::string_view name(Names[i]);
            if (*chosen[i] && entry.size() > name.size() && entry.substr(0, name.size()) == name &&
                entry[name.size()] == '=')
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (!moved(*entry))
            environment.emplace_back(*entry);
    for (std::size_t i = 0; i < Names.size(); ++i)
        if (*chosen[i] && *given[i])
            environment.push_back(std::string(Names[i]) + '=' + **given[i]);
    return environment;
}
