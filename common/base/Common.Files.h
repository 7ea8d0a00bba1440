#pragma once
// Saving a file by replacing it whole (a temporary file beside it, renamed over it)
// and keeping the user's private files private.
//
// Whatever decides what a save or a read of the user's files does is looked at once,
// on the way to it, and then acted on through descriptors: the folder is held open,
// and the last name in it is opened without following a link. A name swapped for
// something else after the look is never acted on as if it were what was looked at.

#include "Common.Handles.h"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whom a walk trusts in the folder it has reached: the saving user and root always,
// and the owners of the folders on the way that were trusted where they stood. A
// folder is walked as shared when users other than its owner may write to it (/tmp,
// a group's share, sticky or not), or when it is another member's below a shared
// folder: one that stands in a folder walked as shared and belongs to nobody trusted
// there. Such a folder's owner is not trusted in it or below it, whatever its mode.
struct TFolderTrust
{
    bool Shared = false;        // entries of anyone not trusted here are another member's
    uid_t Saver = 0;            // the saving user; on the settings path, for root, the owner of HOME
    std::vector<uid_t> Owners;  // trusted besides the saver and root
    bool Trusts(uid_t owner) const noexcept;
};

// Where a path really leads, found by FindFilePlace.
struct TFilePlace
{
    TFileHandle Folder;        // the folder that holds Name (O_PATH), opened name by name, never through a link
    std::string Name;          // the last name in it
    std::string Path;          // the same place as a path without links (messages, temporary names)
    bool LinkAtEnd = false;    // the last name of the path given was a link (followed)
    bool SystemLink = false;   // Name is the system's own link (/proc/self/fd/1 behind /dev/stdout): its end has no
                               // name to follow by hand, only an open reaches it
    bool Exists = false;       // Entry is Name's look (not followed) during the walk
    struct stat Entry {};
    struct stat FolderInfo {}; // Folder's look
    TFolderTrust Trust;        // whom the walk trusts in Folder
};

// Walks path one name at a time, as the system does, opening each folder by its
// descriptor without following a link. Every link met on the way (in a folder part
// as at the end, and in the text of a link already followed) is put to the program's
// own rule and replaced by its text, so that the link stays and the file it names is
// reached. A relative link counts from the link's folder. The rule: in a folder
// walked as shared (TFolderTrust), only the links of those trusted there are
// followed, for root too (see PlantedInSharedFolder). It is stricter than the
// system's, which guards only the last name of a path. The walk's trust never
// relaxes on the way: ".." keeps it, and only an absolute link that may be followed
// starts again from "/". A relative path is walked as from "/" through the current
// folder's path; where that path cannot be known, the current folder counts as
// another member's below a shared folder. A path that ends in "/" names a folder, as for the
// system. The system's own links in /proc are left to an open (SystemLink). False
// with the error number when a name cannot be looked at (ENAMETOOLONG, EACCES,
// ENOENT for a missing folder, ELOOP for a circle of links) or a link may not be
// followed (EACCES); a missing last name is no error (!Exists).
bool FindFilePlace(const std::string& path, TFilePlace& place, int& error);

// A check of the path's own last name, as looked at in its folder (a link not
// followed), made with that folder before anything more is done with it; a result
// other than 0 (an error number, OwnedByAnotherUser) ends the walk with that error.
// A missing name is put to it too, as nullptr. The link followed is the one checked.
using TNameCheck = std::function<int(const struct stat* entry, const struct stat& folder)>;
// A check of the folder that holds the path's own last name (where the links to it
// end), made before that name is looked at: a folder that cannot be looked into is
// checked too. A result other than 0 ends the walk with that error.
using TFolderCheck = std::function<int(const struct stat& folder)>;

// What a walk is asked to do beyond FindFilePlace's default.
struct TWalkRules
{
    bool FollowLast = true;    // false: a link at the last name is not followed; Name,
                               // Entry and Exists are that link's
    bool SettingsPath = false; // the user's settings and history: for root, the owner of
                               // HOME counts as the saver (SettingsOwner)
    TFolderCheck CheckFolder;  // may be empty
    TNameCheck CheckName;      // may be empty
};
bool FindFilePlace(const std::string& path, TFilePlace& place, int& error, const TWalkRules& rules);

// The folder /proc/self/fd (O_PATH), through which the system reaches what a
// descriptor of this process holds: to open again, with other flags, the very file
// an O_PATH descriptor holds (its number as the name). -1 where /proc is not mounted
// or is not the system's own.
int OpenDescriptorFolder() noexcept;

// The names of path in order, empty ones (from "//") left out.
std::vector<std::string> PathNames(std::string_view path);

// Test seam: called after each look at a name during FindFilePlace, with the path of
// that name as walked so far.
extern std::function<void(const std::string& looked)> FilePlaceAfterLook;

// The file that a save to path replaces, as a path without links (FindFilePlace's Path).
bool ResolveSaveTarget(const std::string& path, std::string& target, int& error);

// Opens place's name in its folder (flags get O_CLOEXEC): never through a link, so a
// link put at the name after the walk fails with ELOOP, except a SystemLink, which
// only an open can follow. The descriptor, or -1 with errno.
int OpenFilePlace(const TFilePlace& place, int flags, mode_t mode = 0) noexcept;

// A temporary name beside name in folder: name and suffix, name cut short (never
// inside a UTF-8 character) where the whole would pass the folder's limit on name
// length, so the temporary name fits whenever name does. Names are taken relative to
// a folder held open, so the length of the whole path does not count.
std::string TemporaryNameIn(int folder, std::string_view name, std::string_view suffix);
// Creates a new file (O_EXCL, never through a link) beside name in folder, open for
// writing, under a random temporary name (TemporaryNameIn, ".xxxxxxxx.tmp"), trying
// another name where one is taken. The descriptor and that name, or -1 with errno.
int CreateTemporaryIn(int folder, std::string_view name, mode_t mode, std::string& temporary);

// What another user's entry is refused with, where error numbers are given.
constexpr int OwnedByAnotherUser = -2;
// What the user's own file is refused with where others may write to it.
constexpr int WritableByOthers = -3;
// ... and where its group's write bit counts unless the group is the user's alone,
// which the user database did not tell.
constexpr int GroupNotChecked = -4;
// The reason for an error number of this unit: "It belongs to another user",
// "Others may write to it", "Its group could not be checked", "Not a regular file",
// else the system's text.
std::string FileErrorText(int error);

// Whose settings these are: this process's user, or for root running with a user's
// HOME (sudo -E), the owner of HOME (the acting user, found once: ActingUser).
uid_t SettingsOwner() noexcept;

// For a folder that is the user's alone (the settings folder), whatever its mode is or
// was: 0 when entry, found in folder, belongs to the user (SettingsOwner), to the
// folder's owner or to root; OwnedByAnotherUser when someone else put it there, or
// its owner is no one (IsNoOne).
int CheckPrivateEntry(const struct stat& entry, const struct stat& folder) noexcept;

// For the folder that holds the user's own files (the settings folder, where the
// walk to it ends): 0 when it belongs to the user (SettingsOwner), or to root unless
// this is root acting for another user (TActingUser::Switch); else OwnedByAnotherUser:
// whoever owns a folder decides what is in it, and a folder of root's is not the
// user's to keep their files in.
int CheckUsersFolder(const struct stat& folder) noexcept;
// The walk to a name in the user's own folder, on the settings path, with both checks
// of that folder: the folder itself before anything in it is looked at
// (CheckUsersFolder), then the entry in it when there is one (CheckPrivateEntry, as
// CheckName). Where the folder is refused, refusedOwner is set to whose it is, for a
// message that names the folder.
TWalkRules UsersFolderRules(std::optional<uid_t>& refusedOwner);
// For a file of the user's own that the program opens, as it is where the links end
// (the settings file, the history's files), in folder: 0 when it belongs to the user
// (SettingsOwner) or root, has one name only unless it is the user's, and nobody
// else may write to it; else OwnedByAnotherUser, or for the user's own file that
// others may write to, WritableByOthers (GroupNotChecked where the group decides and
// the user database could not tell). Nobody else may write to the user's own file
// with one name in a folder of the user's that group and others may not search,
// whatever its mode; elsewhere the group's write bit counts as others' unless the
// group is the user's private group (TActingUser::PrimaryGroup). Where fd holds the
// file (it may be O_PATH), its access ACL counts too: an entry that lets another user,
// or a group that is not the user's private group, write makes it WritableByOthers.
// A file that passes is closed to the user alone by whoever opens it.
int CheckUsersFile(const struct stat& file, const struct stat& folder, int fd = -1) noexcept;

// Whether entry, in a folder whose trust the walk gave, is another member's: the
// folder is walked as shared, and entry belongs to nobody trusted there (an owner
// that is no one, IsNoOne, included), or it is a link with more than one name
// (whoever owns it), or a file with more than one name (a hard link made to what
// someone else may reach) that is not the saver's own. Such a link is not followed; such a regular file may
// have been put there to be filled by this process's save, so a file replacing it
// takes nothing over from it; such a pipe, device or socket is never written.
bool PlantedInSharedFolder(const struct stat& entry, const TFolderTrust& trust) noexcept;
// Whether entry is another member's pipe, device or socket (PlantedInSharedFolder),
// which no save opens or writes.
bool PlantedSpecialFile(const struct stat& entry, const TFolderTrust& trust) noexcept;

// Renames temporary over name, both in folder: 0, or the error number;
// OwnedByAnotherUser where the folder's sticky bit keeps what stands at name from
// being replaced by this thread (it owns neither that file nor the folder, and is not
// root with CAP_FOWNER over it), the share owner's file in a sticky share included.
// An EPERM of any other cause stays EPERM.
int ReplaceIn(int folder, const std::string& temporary, const std::string& name) noexcept;

// The owner and group that a file replacing another keeps: the new file at fd gets
// replaced's owner and group where this process may give them (root both, anyone else
// a group of theirs), then nothing more (EPERM, or EINVAL for an id this user
// namespace does not map). Not when replaced is another member's in a shared folder
// (PlantedInSharedFolder): that file may have been put there to be filled, so the
// new file stays this process's. 0, or the error number of any other failure. fd may be O_PATH.
int KeepOwnerAndGroup(int fd, const struct stat& replaced, const TFolderTrust& trust) noexcept;

// Gives the file or folder at fd (may be O_PATH) the mode: through the kernel's own
// call for a descriptor where it has one, else through /proc. 0, or the error number
// (ENOENT without /proc on an older kernel: the mode could not be changed).
int ChangeModeOf(int fd, mode_t mode) noexcept;

// Takes the group's and others' permissions from path when it is a regular file or a
// folder that the user owns. Links are followed as FindFilePlace follows them, and a
// file at their end is treated so; a folder at the end of a link keeps its mode (it
// is the place its owner chose, not ours). A link that may not be followed, anything
// else, and a path that does not exist, are left alone. What was looked at is changed
// through an O_PATH descriptor, so the locks this process holds on it stay. On the
// settings path (settingsPath), the walk is the settings path's and the user is the
// acting user (SettingsOwner); the caller acts as that user (TActAsUser). 0, or the
// error number where the mode could not be tightened.
int RestrictToOwner(const std::string& path, bool settingsPath = false) noexcept;

// Why a read failed: whether the open or the read, and the error number,
// NotARegularFile for a pipe, a device or a socket (EISDIR for a folder).
constexpr int NotARegularFile = -1;
struct TReadError
{
    bool Reading = false;
    int Error = 0;
};
// Reads the whole of the regular file at path into data; false with the cause
// otherwise (ENOENT when there is no such file). It never waits: a pipe would keep
// a plain open waiting for a writer, and a device may act on being opened, so what
// the name shows is checked before the open, and what was opened once more (the
// name may lead elsewhere by then) with an open that does not wait.
bool ReadRegularFile(const std::string& path, std::string& data, TReadError& error);
// The same for a file already open at handle (opened with O_NONBLOCK, which is
// cleared here for a regular file); info is filled with its fstat.
bool ReadOpenRegularFile(int handle, std::string& data, TReadError& error, struct stat& info);

// Gives /dev/null, open for reading only, to each of the standard descriptors 0, 1
// and 2 that is closed, so that no file this program opens later takes one of their
// numbers, while writing to a closed output still fails as it did. Called first in
// main, before anything opens a file.
void OpenStandardDescriptors() noexcept;
