#pragma once
// Where the libraries that the desktop program loads keep files of their own, and
// the environment of the programs it starts.
//
// Qt keeps its file dialog's settings (QtProject.conf), fontconfig and mesa their
// caches, GTK its list of recent files, in the folders that the XDG variables name or
// below HOME, with the rights of the process. Root running with a user's HOME (sudo -E
// keeps HOME and the XDG variables) would write them as root into the user's home,
// and through a link of the user's into any file of root's. So where root runs with a
// HOME that is not its own, the four XDG folders become root's own, below its home in
// the user database, before any library reads them. The program's own settings path
// still comes from HOME (Common.ActingUser), and the programs the window starts get
// the variables as the program was given them.

#include <string>
#include <vector>

struct TActingUser;

// XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and XDG_STATE_HOME.
struct TLibraryFolders
{
    bool Moved = false;   // false: whatever the environment says stands
    std::string Config;
    std::string Cache;
    std::string Data;
    std::string State;
};

// The folders for a process that is root or not, with this acting user: moved only
// for root whose HOME is not a folder of its own (a user's, a refused owner's, one that
// leads nowhere, none). They then lie in rootHome, root's home in the user database;
// where that is empty or not an absolute path, below /dev/null, where nothing can be
// made: the libraries keep nothing.
TLibraryFolders ChooseLibraryFolders(bool root, const TActingUser& user, const std::string& rootHome);

// Sets this process's XDG variables to ChooseLibraryFolders's for it, keeping the
// values they had (or that they were unset) for StartingEnvironment. Called once at
// start, after FixActingUser and before any thread or library reads them. False where
// they could not all be set.
bool MoveLibraryFolders() noexcept;
// What MoveLibraryFolders chose (Moved false before it ran).
const TLibraryFolders& LibraryFolders() noexcept;

// The environment for a program this one starts ("NAME=value" entries): this
// process's, with the variables MoveLibraryFolders set back as they were.
std::vector<std::string> StartingEnvironment();
