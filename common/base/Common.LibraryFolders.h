#pragma once
// Where the libraries that the desktop program loads keep files of their own, and
// the environment of the programs it starts.
//
// Qt keeps its file dialog's settings (QtProject.conf), fontconfig and mesa their
// caches, GTK its list of recent files, in the folders that the XDG variables name or
// below HOME, with the rights of the process. Root running with a user's HOME (sudo -E
// keeps HOME and the XDG variables) would write them as root into the user's home,
// and through a link of the user's into any file of root's. So for root the four XDG
// folders are set before any library reads them: below root's home in the user
// database where root runs with a HOME not its own, and wherever a folder would be one
// that someone else can change. The program's own settings path still comes from HOME
// (Common.ActingUser), and the programs the window starts get the variables as the
// program was given them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct TActingUser;

// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_STATE_HOME. As given: the
// environment's values (nullopt: unset). As chosen: the value a variable gets instead
// of the environment's (nullopt: the environment's stands).
struct TLibraryFolders
{
    std::optional<std::string> Config;
    std::optional<std::string> Cache;
    std::optional<std::string> Data;
    std::optional<std::string> State;
};

// Whether nobody but root can change what path leads to: an absolute path whose every
// folder on the way is root's and writable by no one else (the group root aside), or
// sticky, as /tmp, and then passed only to an entry of root's that is there already;
// links on the way are root's too. The folder at the end, where the libraries make
// their names, or where a missing rest would be made, is writable by no one else.
bool RootsAlone(const std::string& path);

// The folders for a process that is root or not, with this acting user, given the
// XDG variables and HOME (empty: unset). Anyone but root: nothing chosen. Root whose
// HOME is not a folder of its own (a user's, a refused owner's, one that leads
// nowhere, none): all four below rootHome, root's home in the user database. Root with
// its own HOME: each folder stays where the environment puts it (the variable, else
// below HOME) where rootsAlone says that place is root's alone, else it goes below
// rootHome too. A rootHome that is empty or not an absolute path counts as /dev/null,
// below which nothing can be made: the libraries keep nothing.
TLibraryFolders ChooseLibraryFolders(bool root, const TActingUser& user, const TLibraryFolders& given,
                                     const std::string& home, const std::string& rootHome,
                                     const std::function<bool(const std::string& path)>& rootsAlone);

// Sets this process's XDG variables to ChooseLibraryFolders's for it (RootsAlone
// deciding), keeping the values they had, or that they were unset, for
// StartingEnvironment. Called once at start, after FixActingUser and before any thread
// or library reads them. False where they could not all be set.
bool MoveLibraryFolders() noexcept;
// What MoveLibraryFolders chose (nothing before it ran).
const TLibraryFolders& LibraryFolders() noexcept;

// The environment for a program this one starts ("NAME=value" entries): this
// process's, with the variables MoveLibraryFolders set back as they were.
std::vector<std::string> StartingEnvironment();
