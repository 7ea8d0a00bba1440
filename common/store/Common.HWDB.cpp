#include "Common.HWDB.h"

#include "AssocList.h"
#include "Common.ActingUser.h"
#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.MainData.h"
#include "Common.Reporting.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace {

// ---- The file ----

// The history's file and what SQLite keeps beside it while it is in use: the
// write-ahead log, its shared-memory index and a rollback journal.
constexpr const char* HistoryFileSuffixes[] = {"", "-wal", "-shm", "-journal"};
// What SQLite may name beside the history: those files, and the folder that a
// connection with dot-file locking makes as its lock.
constexpr const char* CheckedNameSuffixes[] = {"", "-wal", "-shm", "-journal", ".lock"};

// A history opened by a path of the caller's. The file records which device was on
// which port and when, so it is its owner's only: created so, and closed to others when an older file, or its write-ahead log
// and shared-memory index, was left open. SQLite gives new journal files the main
// file's mode and puts them beside the file at the end of a link, so it is that
// file which is created and closed. A file that exists is never opened here:
// closing the descriptor would drop the locks that other connections of this
// process hold on it. 0, or why the links at fileName may not be followed (another
// user's link in a shared sticky folder, a circle).
int KeepOwnerOnly(const std::string& fileName)
{
    std::string target;
    if (int error = 0; !ResolveSaveTarget(fileName, target, error))
        return error;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    for (const char* suffix : HistoryFileSuffixes)
        RestrictToOwner(target + suffix);
    return 0;
}

// ---- The history in the user's folder: opened as it was checked ----
//
// SQLite opens a database's files by name, and the log, its index and a journal
// only when it needs them, long after any check of ours. In a group's share, which
// the settings folder may lead to, another member can rename a file or a link of
// theirs over one of those names at any moment. So, for the history of the user's
// folder, the unix VFS's own system calls are replaced: its files are opened in the
// folder that the check found, held by descriptor, never through a link, and what
// was opened is checked again before SQLite gets it. The owner and the mode that
// SQLite would give a new journal file come from a look at the database's name,
// which may lead elsewhere by then; for these files they are ours to give. Every
// call on those files that the system checks against its caller (opens, looks,
// links read, access checks, unlinks, folders made and removed, the folder's open,
// mode changes) is made as the user (TActAsUser), once per call, on whatever thread
// SQLite makes it. So are the looks at the folders on the way to the history's name,
// which SQLite makes to find links before it opens the file: root whose rights over
// the user's files are nobody's (a home on NFS with root_squash) may not look into a
// home closed to others. Those looks only tell SQLite whether there is a link, and
// the history's name has none (SQLiteFileName), so a link found there refuses the
// open. Every other name SQLite uses is left to the calls the VFS had. getcwd is
// not replaced: the history's name is absolute, and the system answers getcwd
// whatever the folders' modes are.

using TOpenCall = int (*)(const char*, int, int);
using TCloseCall = int (*)(int);
using TFchownCall = int (*)(int, uid_t, gid_t);
using TFchmodCall = int (*)(int, mode_t);
using TUnlinkCall = int (*)(const char*);
using TAccessCall = int (*)(const char*, int);
using TStatCall = int (*)(const char*, struct stat*);
using TOpenDirectoryCall = int (*)(const char*, int*);
using TMkdirCall = int (*)(const char*, mode_t);
using TRmdirCall = int (*)(const char*);
using TReadlinkCall = ssize_t (*)(const char*, char*, size_t);
using TLstatCall = int (*)(const char*, struct stat*);

struct TCheckedFolder
{
    std::shared_ptr<const TFileHandle> Folder;   // O_PATH, the latest check's
    int Users = 0;                               // THWDBFile objects that rely on it
};

struct TCheckedFiles
{
    std::mutex Lock;
    // By the name SQLite gives the database (its full path); the history's other
    // files are that name and a suffix.
    std::map<std::string, TCheckedFolder, std::less<>> Histories;
    std::set<int> Descriptors;   // opened for those names, until SQLite closes them
    TOpenCall Open = nullptr;
    TCloseCall Close = nullptr;
    TFchownCall Fchown = nullptr;
    TFchmodCall Fchmod = nullptr;
    TUnlinkCall Unlink = nullptr;
    TAccessCall Access = nullptr;
    TStatCall Stat = nullptr;
    TOpenDirectoryCall OpenDirectory = nullptr;
    TMkdirCall Mkdir = nullptr;
    TRmdirCall Rmdir = nullptr;
    TReadlinkCall Readlink = nullptr;
    TLstatCall Lstat = nullptr;
};

// Never destroyed: SQLite may close a file after static objects are gone.
TCheckedFiles& CheckedFiles()
{
    static TCheckedFiles& files = *new TCheckedFiles;
    return files;
}

// The folder that holds path when path is one of the names of a checked history.
std::shared_ptr<const TFileHandle> CheckedFolderOf(std::string_view path)
{
    TCheckedFiles& files = CheckedFiles();
    const std::lock_guard lock(files.Lock);
    for (std::string_view suffix : CheckedNameSuffixes) {
        if (!path.ends_with(suffix))
            continue;
        const auto it = files.Histories.find(path.substr(0, path.size() - suffix.size()));
        if (it != files.Histories.end())
            return it->second.Folder;
    }
    return nullptr;
}

// Whether path names a folder on the way to a checked history's name.
bool IsOnTheWayToCheckedHistory(std::string_view path)
{
    if (path.empty())
        return false;
    TCheckedFiles& files = CheckedFiles();
    const std::lock_guard lock(files.Lock);
    for (auto it = files.Histories.lower_bound(path); it != files.Histories.end() && it->first.starts_with(path);
         ++it)
        if (it->first.size() > path.size() && it->first[path.size()] == '/')
            return true;
    return false;
}

bool IsCheckedDescriptor(int fd)
{
    TCheckedFiles& files = CheckedFiles();
    const std::lock_guard lock(files.Lock);
    return files.Descriptors.contains(fd);
}

// Removes name from folder while it is still the file at fd, which this process has
// just created there.
void RemoveCreated(int folder, const char* name, int fd) noexcept
{
    struct stat made {};
    struct stat now {};
    if (::fstat(fd, &made) == 0 && ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        made.st_dev == now.st_dev && made.st_ino == now.st_ino)
        ::unlinkat(folder, name, 0);
}

// Opens name in folder as SQLite asked (flags), without following a link and without
// waiting on a pipe put there, and keeps it only when it is a regular file of the
// user's own (CheckUsersFile). The caller acts as the user, so a file created here is
// the user's, and the user's alone (0600). One that exists keeps its owner and group,
// and is closed to others when it is the user's. The descriptor, or -1 with errno.
int OpenCheckedFile(int folder, const char* name, int flags)
{
    const int asked = flags;
    // Nothing is emptied before it has been checked.
    flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = -1;
    bool created = false;
    // A file removed between the two opens is looked for again, a few times.
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        if ((flags & O_CREAT) != 0) {
            fd = ::openat(folder, name, flags | O_EXCL, 0600);
            created = fd >= 0;
            if (created || errno != EEXIST || (asked & O_EXCL) != 0)
                break;
        }
        fd = ::openat(folder, name, flags & ~(O_CREAT | O_EXCL));
        if (fd >= 0 || errno != ENOENT || (flags & O_CREAT) == 0)
            break;
    }
    if (fd < 0)
        return -1;
    struct stat info {};
    struct stat folderInfo {};
    int refused = 0;
    if (::fstat(fd, &info) != 0 || ::fstat(folder, &folderInfo) != 0)
        refused = errno;
    else if (!S_ISREG(info.st_mode) || CheckUsersFile(info, folderInfo, fd) != 0)
        refused = EACCES;
    if (refused != 0) {
        if (created)
            RemoveCreated(folder, name, fd);
        ::close(fd);
        errno = refused;
        return -1;
    }
    // What passed is the user's alone from now on.
    constexpr mode_t others = S_IRWXG | S_IRWXO;
    if (!created && info.st_uid == SettingsOwner() && (info.st_mode & others) != 0)
        ::fchmod(fd, info.st_mode & 07777 & ~others);
    if ((asked & O_TRUNC) != 0 && !created && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if ((asked & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// One step as the user (TActAsUser) on this thread. A step within a step (SQLite's
// looks for SQLiteFileName, while the history is opened as the user) keeps the
// switch in place and its answer.
class TUserStep
{
public:
    TUserStep() noexcept
    {
        if (Outer == nullptr) {
            FActing.emplace();
            Outer = &*FActing;
        }
        FError = Outer->Error();
    }
    ~TUserStep()
    {
        if (FActing)
            Outer = nullptr;
    }
    TUserStep(const TUserStep&) = delete;
    TUserStep& operator=(const TUserStep&) = delete;

    int Error() const noexcept { return FError; }
    // TActAsUser::ErrorText of the switch this step made.
    std::string ErrorText() const { return FError != 0 && FActing ? FActing->ErrorText() : std::string(); }

private:
    static thread_local const TActAsUser* Outer;
    std::optional<TActAsUser> FActing;
    int FError = 0;
};

thread_local const TActAsUser* TUserStep::Outer = nullptr;

// Runs call as the user (TUserStep): its result and errno as the call left them, or
// -1 with errno where the step may not be done.
template <typename TCall>
auto AsUser(TCall call) -> decltype(call())
{
    decltype(call()) result = -1;
    int error = 0;
    {
        const TUserStep acting;
        error = acting.Error();
        if (error == 0) {
            result = call();
            error = errno;
        }
    }
    errno = error;
    return result;
}

// Runs call as the user with the folder and the name of path, where path is one of
// the files of a checked history (checked, when given, says so); else the VFS's own
// call (other) is made.
template <typename TCall, typename TOther>
auto AtCheckedName(const char* path, TCall call, TOther other, bool* checked = nullptr) -> decltype(other())
{
    const char* slash = std::strrchr(path, '/');
    const std::shared_ptr<const TFileHandle> folder = slash != nullptr ? CheckedFolderOf(path) : nullptr;
    if (checked != nullptr)
        *checked = folder != nullptr;
    if (!folder)
        return other();
    return AsUser([&] { return call(folder->Get(), slash + 1); });
}

int CheckedOpen(const char* path, int flags, int mode)
{
    TCheckedFiles& files = CheckedFiles();
    bool checked = false;
    const int fd = AtCheckedName(
        path, [flags](int folder, const char* name) { return OpenCheckedFile(folder, name, flags); },
        [&] { return files.Open(path, flags, mode); }, &checked);
    if (!checked)
        return fd;
    // A create that the folder refuses (EACCES) is tried again read-only, and that
    // try's ENOENT would hide the reason: the create's error stays the answer.
    thread_local std::string refusedCreate;
    thread_local int refusedCreateError = 0;
    if (fd >= 0) {
        refusedCreate.clear();
        const std::lock_guard lock(files.Lock);
        files.Descriptors.insert(fd);
    } else if (const int error = errno; (flags & O_CREAT) != 0) {
        refusedCreate = path;
        refusedCreateError = error;
    } else {
        // Only the retry that follows the refused create, once.
        if (error == ENOENT && refusedCreate == path)
            errno = refusedCreateError;
        refusedCreate.clear();
    }
    return fd;
}

int CheckedClose(int fd)
{
    TCheckedFiles& files = CheckedFiles();
    {
        // Forgotten before the number is free for the next open.
        const std::lock_guard lock(files.Lock);
        files.Descriptors.erase(fd);
    }
    return files.Close(fd);
}

int CheckedFchown(int fd, uid_t owner, gid_t group)
{
    // SQLite running as root gives a journal file the owner of whatever the
    // database's name shows; a checked file already has the owner it should.
    if (IsCheckedDescriptor(fd))
        return 0;
    return CheckedFiles().Fchown(fd, owner, group);
}

int CheckedFchmod(int fd, mode_t mode)
{
    // The same look gives the mode of a new journal file: never more than the user's.
    if (!IsCheckedDescriptor(fd))
        return CheckedFiles().Fchmod(fd, mode);
    return AsUser([&] { return CheckedFiles().Fchmod(fd, mode & (S_IRUSR | S_IWUSR)); });
}

int CheckedUnlink(const char* path)
{
    return AtCheckedName(
        path, [](int folder, const char* name) { return ::unlinkat(folder, name, 0); },
        [&] { return CheckedFiles().Unlink(path); });
}

// The system's access check by the thread's file-system ids (AT_EACCESS), which the
// switch sets; a plain access(2) would ask for root.
int CheckedAccess(const char* path, int mode)
{
    return AtCheckedName(
        path,
        [mode](int folder, const char* name) {
            return ::faccessat(folder, name, mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW);
        },
        [&] { return CheckedFiles().Access(path, mode); });
}

// A look (other) at path by the VFS's own call: made as the user where path is a
// folder on the way to a checked history's name, else as this process is.
template <typename TOther>
auto LookOnTheWay(const char* path, TOther other) -> decltype(other())
{
    return IsOnTheWayToCheckedHistory(path) ? AsUser(other) : other();
}

int CheckedStat(const char* path, struct stat* info)
{
    return AtCheckedName(
        path, [info](int folder, const char* name) { return ::fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW); },
        [&] { return LookOnTheWay(path, [&] { return CheckedFiles().Stat(path, info); }); });
}

int CheckedLstat(const char* path, struct stat* info)
{
    return AtCheckedName(
        path, [info](int folder, const char* name) { return ::fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW); },
        [&] { return LookOnTheWay(path, [&] { return CheckedFiles().Lstat(path, info); }); });
}

ssize_t CheckedReadlink(const char* path, char* buffer, size_t size)
{
    return AtCheckedName(
        path, [=](int folder, const char* name) { return ::readlinkat(folder, name, buffer, size); },
        [&] { return LookOnTheWay(path, [&] { return CheckedFiles().Readlink(path, buffer, size); }); });
}

// SQLite makes and removes folders only as dot-file locks, for a connection that
// asks for that VFS; at the history's names they are the user's, in its folder.
int CheckedMkdir(const char* path, mode_t mode)
{
    return AtCheckedName(
        path, [mode](int folder, const char* name) { return ::mkdirat(folder, name, mode); },
        [&] { return CheckedFiles().Mkdir(path, mode); });
}

int CheckedRmdir(const char* path)
{
    return AtCheckedName(
        path, [](int folder, const char* name) { return ::unlinkat(folder, name, AT_REMOVEDIR); },
        [&] { return CheckedFiles().Rmdir(path); });
}

// The folder of a history file, opened to sync a rename or an unlink in it: the one
// that was checked, never a name looked up again.
int CheckedOpenDirectory(const char* path, int* fd)
{
    int answer = SQLITE_OK;
    bool checked = false;
    const int opened = AtCheckedName(
        path, [](int folder, const char*) { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); },
        [&] {
            answer = CheckedFiles().OpenDirectory(path, fd);
            return *fd;
        },
        &checked);
    if (!checked)
        return answer;
    *fd = opened;
    return opened >= 0 ? SQLITE_OK : SQLITE_CANTOPEN;
}

// Puts the calls above in place of the unix VFS's own, once. False when that VFS
// cannot take them.
bool InstallCheckedCalls()
{
    static const bool installed = [] {
        sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
        if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr)
            return false;
        TCheckedFiles& files = CheckedFiles();
        files.Open = reinterpret_cast<TOpenCall>(vfs->xGetSystemCall(vfs, "open"));
        files.Close = reinterpret_cast<TCloseCall>(vfs->xGetSystemCall(vfs, "close"));
        files.Fchown = reinterpret_cast<TFchownCall>(vfs->xGetSystemCall(vfs, "fchown"));
        files.Fchmod = reinterpret_cast<TFchmodCall>(vfs->xGetSystemCall(vfs, "fchmod"));
        files.Unlink = reinterpret_cast<TUnlinkCall>(vfs->xGetSystemCall(vfs, "unlink"));
        files.Access = reinterpret_cast<TAccessCall>(vfs->xGetSystemCall(vfs, "access"));
        files.Stat = reinterpret_cast<TStatCall>(vfs->xGetSystemCall(vfs, "stat"));
        files.OpenDirectory = reinterpret_cast<TOpenDirectoryCall>(vfs->xGetSystemCall(vfs, "openDirectory"));
        files.Mkdir = reinterpret_cast<TMkdirCall>(vfs->xGetSystemCall(vfs, "mkdir"));
        files.Rmdir = reinterpret_cast<TRmdirCall>(vfs->xGetSystemCall(vfs, "rmdir"));
        files.Readlink = reinterpret_cast<TReadlinkCall>(vfs->xGetSystemCall(vfs, "readlink"));
        files.Lstat = reinterpret_cast<TLstatCall>(vfs->xGetSystemCall(vfs, "lstat"));
        if (!files.Open || !files.Close || !files.Fchown || !files.Fchmod || !files.Unlink || !files.Access ||
            !files.Stat || !files.OpenDirectory || !files.Mkdir || !files.Rmdir || !files.Readlink || !files.Lstat)
            return false;
        const std::pair<const char*, sqlite3_syscall_ptr> calls[] = {
            {"open", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedOpen)},
            {"close", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedClose)},
            {"fchown", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedFchown)},
            {"fchmod", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedFchmod)},
            {"unlink", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedUnlink)},
            {"access", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedAccess)},
            {"stat", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedStat)},
            {"openDirectory", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedOpenDirectory)},
            {"mkdir", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedMkdir)},
            {"rmdir", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedRmdir)},
            {"readlink", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedReadlink)},
            {"lstat", reinterpret_cast<sqlite3_syscall_ptr>(&CheckedLstat)},
        };
        for (const auto& [name, call] : calls)
            if (vfs->xSetSystemCall(vfs, name, call) != SQLITE_OK)
                return false;
        return true;
    }();
    return installed;
}

// The name SQLite gives the database at path, which has no link: 0, else ELOOP when
// SQLite found a link in it after all, or ENAMETOOLONG.
int SQLiteFileName(const std::string& path, std::string& name)
{
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr)
        return ENOSYS;
    name.assign(static_cast<std::size_t>(vfs->mxPathname) + 1, '\0');
    const int rc = vfs->xFullPathname(vfs, path.c_str(), static_cast<int>(name.size()), name.data());
    if (rc != SQLITE_OK)
        return rc == SQLITE_OK_SYMLINK ? ELOOP : ENAMETOOLONG;
    name.resize(std::strlen(name.c_str()));
    return 0;
}

void ForgetCheckedHistory(const std::string& name) noexcept
{
    TCheckedFiles& files = CheckedFiles();
    const std::lock_guard lock(files.Lock);
    const auto it = files.Histories.find(name);
    if (it != files.Histories.end() && --it->second.Users == 0)
        files.Histories.erase(it);
}

// CheckUsersFile for the regular file entry, looked at as name in place's folder, with
// its ACL while the name still holds that file; the open that follows checks again.
int CheckUsersFileNamed(const TFilePlace& place, const std::string& name, const struct stat& entry)
{
    const TFileHandle file(::openat(place.Folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat now {};
    const bool same = file.IsOpen() && ::fstat(file.Get(), &now) == 0 && now.st_dev == entry.st_dev &&
                      now.st_ino == entry.st_ino;
    return CheckUsersFile(same ? now : entry, place.FolderInfo, same ? file.Get() : -1);
}

// Where the history at fileName, in the user's own folder, really is. That folder
// must be the user's (CheckUsersFolder): no history is opened or created in anyone
// else's. The entry at that name is looked at without following it: a link
// there is the user's, the folder owner's or root's (the history kept elsewhere by a
// dotfile manager), else it is refused, and the link followed is the one checked,
// under the rule of FindFilePlace for the settings path. A file at the end is one of
// the user's own (CheckUsersFile). 0, or why the history may not be used there, and
// whose the folder is where it was refused itself (refusedFolder).
int FindHistoryPlace(const std::string& fileName, TFilePlace& place, std::optional<uid_t>& refusedFolder)
{
    int error = 0;
    if (!FindFilePlace(fileName, place, error, UsersFolderRules(refusedFolder)))
        return error;
    if (!place.Exists)
        return 0;
    if (place.SystemLink)
        return EACCES;
    if (!S_ISREG(place.Entry.st_mode))
        return S_ISDIR(place.Entry.st_mode) ? EISDIR : NotARegularFile;
    return CheckUsersFileNamed(place, place.Name, place.Entry);
}

// The history's other files beside the one at place, as they are now: each one
// there is a regular file of the user's own (CheckUsersFile); SQLite follows no link
// at these names, and anything else of someone the walk does not trust in that folder
// is theirs. 0, or the cause with the suffix of the file refused.
int CheckCompanions(const TFilePlace& place, std::string& refusedSuffix)
{
    for (const char* suffix : HistoryFileSuffixes) {
        if (*suffix == '\0')
            continue;
        const std::string name = place.Name + suffix;
        struct stat info {};
        const int looked = ::fstatat(place.Folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        const int lookError = errno;
        // The walk's test seam serves these looks too.
        if (FilePlaceAfterLook)
            FilePlaceAfterLook(place.Path.substr(0, place.Path.size() - place.Name.size()) + name);
        int error = 0;
        if (looked != 0)
            error = lookError == ENOENT ? 0 : lookError;
        else if (S_ISREG(info.st_mode))
            error = CheckUsersFileNamed(place, name, info);
        else if (!place.Trust.Trusts(info.st_uid))
            error = OwnedByAnotherUser;
        else if (S_ISLNK(info.st_mode))
            error = ELOOP;
        else
            error = S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile;
        if (error != 0) {
            refusedSuffix = suffix;
            return error;
        }
    }
    return 0;
}

// Takes the group's and others' permissions from the history's files in the folder
// at place that the user owns, left readable by an older version. One that others
// may write is left as it is: it is not used (CheckUsersFile), whoever may have
// written it, and no change of mode would make its content the user's. What was
// looked at is changed through an O_PATH descriptor, so the locks this process holds
// on it stay (closing any other descriptor of the file would drop them). The first
// error of a change that failed, or 0.
int CloseToOthers(const TFilePlace& place) noexcept
{
    int failed = 0;
    try {
        for (const char* suffix : HistoryFileSuffixes) {
            const std::string name = place.Name + suffix;
            const TFileHandle file(::openat(place.Folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat info {};
            constexpr mode_t others = S_IRWXG | S_IRWXO;
            if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)
                || info.st_uid != SettingsOwner() || (info.st_mode & others) == 0
                || CheckUsersFile(info, place.FolderInfo, file.Get()) != 0)
                continue;
            if (const int error = ChangeModeOf(file.Get(), info.st_mode & 07777 & ~others); error != 0 && failed == 0)
                failed = error;
        }
    } catch (...) {
    }
    return failed;
}

std::string DefaultShortTime(const TDateTime& value)
{
    int year, month, day, hour, minute, second;
    value.Decode(year, month, day, hour, minute, second);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
    return text;
}

} // namespace

THWDBClock& HWDBClock()
{
    static THWDBClock clock;
    return clock;
}

// ---- THWDBFile ----

struct THWDBFile::TCheckedHistory
{
    std::string Name;   // SQLite's name of the history, whose files are opened as checked
};

void THWDBFile::TCheckedHistoryRelease::operator()(TCheckedHistory* history) const noexcept
{
    ForgetCheckedHistory(history->Name);
    delete history;
}

THWDBFile::THWDBFile() : TSQLiteDB(GetFileName(), false)
{
    const auto refuse = [&](const std::string& name, int error) {
        RaiseException(SQLITE_CANTOPEN, (name + ": " + FileErrorText(error)).c_str());
    };
    const std::string folderName = FileName().substr(0, FileName().rfind('/'));
    if (const auto user = ActingUser(); !user->Refusal.empty())
        RaiseException(SQLITE_CANTOPEN, SettingsFolderRefusal(folderName, user->Refusal).c_str());
    // Everything up to SQLite's own open is done as the user; what is refused is said
    // once the thread acts as itself again.
    TFilePlace place;
    std::string name;
    std::string refusedName;
    int refused = 0;
    std::optional<uid_t> refusedFolder;
    int notTightened = 0;
    std::string switchText;
    {
        const TUserStep acting;
        refused = acting.Error();
        if (refused != 0)
            switchText = acting.ErrorText();
        refusedName = FileName();
        if (refused == 0)
            refused = FindHistoryPlace(FileName(), place, refusedFolder);
        // The user's own folder: a history or companion file that someone else put
        // there, or may have written, is never opened, whatever the folder's mode is or was.
        if (std::string suffix; refused == 0 && (refused = CheckCompanions(place, suffix)) != 0)
            refusedName = place.Path + suffix;
        if (refused == 0) {
            notTightened = CloseToOthers(place);
            refused = SQLiteFileName(place.Path, name);
            refusedName = FileName();
        }
    }
    if (refusedFolder)
        RaiseException(SQLITE_CANTOPEN, SettingsFolderOwnedBy(folderName, *refusedFolder).c_str());
    if (!switchText.empty())
        RaiseException(SQLITE_CANTOPEN, (refusedName + ": " + switchText).c_str());
    if (refused != 0)
        refuse(refusedName, refused);
    if (notTightened != 0)
        DebugFile().WriteMessage("The MAC address history could not be closed to others. " + ErrnoText(notTightened));
    if (!InstallCheckedCalls())
        refuse(FileName(), ENOSYS);
    // From here on, SQLite opens the history's files only in the folder checked.
    auto history = std::make_unique<TCheckedHistory>(TCheckedHistory{name});
    auto folder = std::make_shared<const TFileHandle>(std::move(place.Folder));
    {
        TCheckedFiles& files = CheckedFiles();
        const std::lock_guard lock(files.Lock);
        TCheckedFolder& checked = files.Histories[name];
        checked.Folder = std::move(folder);
        ++checked.Users;
    }
    FChecked.reset(history.release());
    OpenWithoutLinks(name);
}

THWDBFile::THWDBFile(const std::string& fileName) : TSQLiteDB(fileName, false)
{
    // SQLite would follow a link that saves refuse; the history is not opened then.
    if (fileName != ":memory:")
        if (const int error = KeepOwnerOnly(fileName); error != 0)
            RaiseException(SQLITE_CANTOPEN, (fileName + ": " + std::strerror(error)).c_str());
    Open();
}

THWDBFile::~THWDBFile()
{
    // Closed before its files stop being opened as checked.
    Close();
}

std::string THWDBFile::GetFileName()
{
    return GetSettingsFolder() + "/Veltrane.db";
}

void THWDBFile::InitSchema()
{
    SetBusyTimeout(10000);
    ExecSQL("PRAGMA temp_store = 2");
    ExecSQL("PRAGMA foreign_keys = ON");
    ExecSQL("PRAGMA journal_mode = WAL");
    ExecSQL("PRAGMA synchronous = NORMAL");
    ExecSQL("CREATE TABLE IF NOT EXISTS HWADDR (\n"
            "HWADDR CHAR(12) PRIMARY KEY NOT NULL)\n");
    ExecSQL("CREATE TABLE IF NOT EXISTS HISTORY (\n"
            "ID INTEGER PRIMARY KEY NOT NULL,\n"
            "SEEN DATETIME NOT NULL,\n"
            "SWITCH TEXT NOT NULL,\n"
            "PORTNO TEXT NOT NULL,\n"
            "IPADDR TEXT,\n"
            "HWADDR CHAR(12) REFERENCES HWADDR(HWADDR)\n"
            "ON UPDATE CASCADE ON DELETE CASCADE)\n");
    ExecSQL("CREATE UNIQUE INDEX IF NOT EXISTS HISTORY_UNIQUE ON HISTORY(HWADDR, SWITCH, PORTNO, SEEN)");
}

void THWDBFile::WriteInfo(const TMappingTree& tree, const std::string& switchName)
{
    const auto isRecorded = [](const TMappingItem& item) {
        return item.ClientHW != THWAddr::Zero && item.ClientHW != THWAddr::Broadcast;
    };
    BeginTrans();
    try {
        OpenQuery("INSERT OR IGNORE INTO HWADDR VALUES(:HWADDR)");
        tree.GetItems(isRecorded, [&](const TLineInfo&, const TMappingItem& item) {
            SetParamByNameAsString("HWADDR", item.ClientHW.GetAsString());
            Exec();
        });
        FreeQuery();

        OpenQuery("INSERT OR REPLACE INTO HISTORY (HWADDR, SWITCH, PORTNO, SEEN, IPADDR) "
                  "VALUES(:HWADDR, :SWITCH, :PORTNO, :SEEN, :IPADDR)");
        // A line of a stored device records that device's switch; runs feed their
        // lines with the empty GUID, so they record the name given.
        const TGUID* lastDevice = nullptr;
        const std::string* lineSwitch = &switchName;
        tree.GetItems(isRecorded, [&](const TLineInfo& line, const TMappingItem& item) {
            if (lastDevice == nullptr || *lastDevice != line.DeviceID) {
                lastDevice = &line.DeviceID;
                TDeviceItem* device = nullptr;
                lineSwitch = MainData().Devices.FindGuid(line.DeviceID, device) ? &device->SwitchAuth.HostName
                                                                                   : &switchName;
            }
            SetParamByNameAsString("HWADDR", item.ClientHW.GetAsString());
            SetParamByNameAsString("SWITCH", *lineSwitch);
            SetParamByNameAsString("PORTNO", std::to_string(line.IfIndex));
            SetParamByNameAsDateTime("SEEN", HWDBClock().Now());
            if (item.ClientIP.GetIsZero())
                ParamByNameSetNull("IPADDR");
            else
                SetParamByNameAsString("IPADDR", item.ClientIP.GetAsString());
            Exec();
        });
        FreeQuery();
        CommitTrans();
    } catch (const std::exception& e) {
        AbandonWrite(e.what());
    } catch (...) {
        AbandonWrite("unknown exception");
    }
}

void THWDBFile::AbandonWrite(const char* reason) noexcept
{
    ReleaseStatementNoThrow();
    try {
        RollbackTrans();
    } catch (...) {
        // Closing the connection rolls back whatever is still open.
    }
    try {
        DebugFile().WriteMessage(std::string("Error writing the MAC address history: ") + reason);
    } catch (...) {
    }
}

// ---- Reading back ----

void THWDBDict::LoadMaster()
{
    FItems.clear();
    TItems items;
    THWDBFile db;
    db.OpenQuery("SELECT HWADDR FROM HWADDR");
    while (db.Next()) {
        const THWAddr mac(db.GetFieldByNameAsString("HWADDR"));
        if (!items.try_emplace(mac, std::make_unique<THWDBList>()).second)
            throw EListError("Duplicates not allowed");
    }
    db.FreeQuery();
    FItems = std::move(items);
}

THWDBList* THWDBDict::Find(const THWAddr& mac) const
{
    const auto it = FItems.find(mac);
    return it != FItems.end() ? it->second.get() : nullptr;
}

void THWDBList::LoadDetail(const THWAddr& mac)
{
    FItems.clear();
    std::vector<THWDBItem> items;
    THWDBFile db;
    db.OpenQuery("SELECT * FROM HISTORY WHERE HWADDR = :HWADDR ORDER BY SEEN DESC");
    db.SetParamByNameAsString("HWADDR", mac.GetAsString());
    while (db.Next()) {
        THWDBItem& item = items.emplace_back();
        item.Switch = db.GetFieldByNameAsString("SWITCH");
        item.Port = db.GetFieldByNameAsString("PORTNO");
        const std::string ip = db.GetFieldByNameAsString("IPADDR");
        std::uint32_t v4 = 0;
        TIn6_addr v6{};
        if (TryStrToIPv4(ip, v4))
            item.IPAddr = TIPAddr(v4);
        else if (TryStrToIPv6(ip, v6))
            item.IPAddr = TIPAddr(v6);
        item.Seen = db.GetFieldByNameAsDateTime("SEEN");
    }
    db.FreeQuery();
    FItems = std::move(items);
}

// ---- Texts of the history window ----

std::string THWDBItem::GetSeenAsString() const
{
    const THWDBClock& clock = HWDBClock();
    const TDateTime now = clock.Now();
    const auto shortTime = [&] { return clock.ShortTime ? clock.ShortTime(Seen) : DefaultShortTime(Seen); };
    if (Seen.Date() == now.Date())
        return "Today " + shortTime();
    if (Seen.Date() == now.Date() - std::chrono::days(1))
        return "Yesterday " + shortTime();
    auto span = now.Value() - Seen.Value();
    if (span < span.zero())
        span = -span;
    return std::to_string(std::chrono::floor<std::chrono::days>(span).count()) + " days ago";
}

std::string THWDBItem::GetPortAsString() const
{
    std::string text = Port;
    CommentList().WrapComment(Port + "@" + Switch, TGUID::Empty, text);
    return text;
}

std::string THWDBItem::GetHostAsString() const
{
    if (IPAddr.GetIsZero())
        return {};
    const std::string address = IPAddr.GetAsString();
    std::string text = address;
    CommentList().WrapComment(address, TGUID::Empty, text);
    return text;
}
