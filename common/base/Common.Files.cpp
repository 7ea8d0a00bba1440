#include "Common.Files.h"

#include "Common.ActingUser.h"
#include "Common.Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef PROC_SUPER_MAGIC
#define PROC_SUPER_MAGIC 0x9fa0
#endif
#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif

std::function<void(const std::string& looked)> FilePlaceAfterLook;

namespace {

// As the kernel does for a path: more links than this in one chain is a circle.
constexpr int MaxLinkHops = 40;

// A folder that users other than its owner may write to, sticky or not: /tmp, a
// group's share (2770, 3770), a folder left open to all.
bool SharedFolder(const struct stat& folder) noexcept
{
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

int OpenRoot(bool absolute) noexcept;

// 0 when link (info) may be followed in a folder the walk trusts so, else the cause.
// In a folder walked as shared, a link is followed only when it is one of the
// trusted's, so that no other member can lead a save to another file; root is no
// exception.
int MayFollowLink(const struct stat& info, const TFolderTrust& trust) noexcept
{
    return PlantedInSharedFolder(info, trust) ? EACCES : 0;
}

// The trust in a folder (info) entered from one trusted so (parent). Another member's
// folder below a shared folder is walked as shared, and its owner is not trusted.
TFolderTrust Enter(const TFolderTrust& parent, const struct stat& info)
{
    TFolderTrust trust = parent;
    if (parent.Shared && !parent.Trusts(info.st_uid))
        return trust;
    if (!trust.Trusts(info.st_uid) && !IsNoOne(info.st_uid))
        trust.Owners.push_back(info.st_uid);
    trust.Shared = SharedFolder(info);
    return trust;
}

// What the walk trusts before "/": the saver and root, nothing shared yet.
TFolderTrust FreshTrust(bool settingsPath)
{
    TFolderTrust trust;
    trust.Saver = settingsPath ? SettingsOwner() : ::geteuid();
    return trust;
}

// The trust back in a folder left by "..": never more than where the walk was, so
// at most what the folder had when the walk went down through it (above, when it
// did), and shared when it is shared.
TFolderTrust LeaveFolder(const TFolderTrust& now, const TFolderTrust* above, const struct stat& info)
{
    TFolderTrust trust = now;
    trust.Shared = now.Shared || SharedFolder(info) || (above != nullptr && above->Shared);
    if (above != nullptr)
        std::erase_if(trust.Owners, [&](uid_t owner) {
            return std::find(above->Owners.begin(), above->Owners.end(), owner) == above->Owners.end();
        });
    return trust;
}

// The trust in the current folder (cwd, held open), walked as from "/" along its
// path, with what was trusted in each folder above it; where that path cannot be
// known (or leads elsewhere now), the current folder counts as another member's
// below a shared folder.
void TrustOfCurrentFolder(int cwd, bool settingsPath, TFolderTrust& trust, std::vector<TFolderTrust>& above)
{
    const TFolderTrust fresh = FreshTrust(settingsPath);
    above.clear();
    trust = fresh;
    trust.Shared = true;
    std::vector<char> buffer(PATH_MAX + 1);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return;
        buffer.resize(buffer.size() * 2);
    }
    if (buffer[0] != '/')
        return;
    TFileHandle folder(OpenRoot(true));
    struct stat info {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &info) != 0)
        return;
    std::vector<TFolderTrust> walked;
    TFolderTrust now = Enter(fresh, info);
    for (const std::string& name : PathNames(buffer.data())) {
        if (name == "." || name == "..")
            return;
        const int next = ::openat(folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return;
        folder.Reset(next);
        if (::fstat(folder.Get(), &info) != 0)
            return;
        walked.push_back(now);
        now = Enter(now, info);
    }
    struct stat current {};
    if (::fstat(cwd, &current) != 0 || current.st_dev != info.st_dev || current.st_ino != info.st_ino)
        return;
    trust = std::move(now);
    above = std::move(walked);
}

// The names of path in order, as PathNames gives them. A path that ends in "/" names
// a folder, as the system reads it: it ends in "." there, so that its last name is
// walked as a folder ("r.csv/" is no way to "r.csv").
void AppendNames(std::string_view path, std::deque<std::string>& names, bool front)
{
    std::vector<std::string> found = PathNames(path);
    if (!found.empty() && path.back() == '/' && found.back() != ".")
        found.emplace_back(".");
    if (front)
        names.insert(names.begin(), found.begin(), found.end());
    else
        names.insert(names.end(), found.begin(), found.end());
}

int OpenRoot(bool absolute) noexcept
{
    return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool IsProcFolder(int folder) noexcept
{
    struct statfs info {};
    return ::fstatfs(folder, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether the calling thread holds CAP_FOWNER now (the kernel takes it away while
// the thread's fsuid is not 0).
bool HoldsFowner() noexcept
{
    std::uint64_t effective = 0;
    return ThreadCapabilities(effective) && (effective & (1ull << CAP_FOWNER)) != 0;
}

// Whether the sticky bit of folder keeps what stands at name in it from the calling
// thread, as the system decides it for a rename: the thread's fsuid owns neither that
// entry nor the folder, and the thread holds no CAP_FOWNER that reaches the entry's
// owner and group (ids this user namespace does not map it cannot reach). A folder
// that the system keeps from all changes (append-only, immutable) refuses the rename
// before its sticky bit is asked, so it is not the reason there.
bool KeptByStickyBit(int folder, const std::string& name) noexcept
{
    struct statx dir {};
    struct statx entry {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &dir) != 0 ||
        ::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_UID | STATX_GID, &entry) != 0)
        return false;
    if ((dir.stx_mode & S_ISVTX) == 0 || (dir.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0)
        return false;
    const uid_t fsuid = ThreadFsUid();
    if (entry.stx_uid == fsuid || dir.stx_uid == fsuid)
        return false;
    return !HoldsFowner() || IsNoOne(entry.stx_uid) || IsNoGroup(entry.stx_gid);
}

// Gives fd owner and group, or where that is refused the group alone.
int ChangeOwner(int fd, uid_t owner, gid_t group) noexcept
{
    if (::fchownat(fd, "", owner, group, AT_EMPTY_PATH) == 0)
        return 0;
    int error = errno;
    if (error == EPERM && ::fchownat(fd, "", static_cast<uid_t>(-1), group, AT_EMPTY_PATH) == 0)
        return 0;
    if (error == EPERM)
        error = errno;
    return error == EPERM || error == EINVAL ? 0 : error;
}

} // namespace

int OpenDescriptorFolder() noexcept
{
    const int folder = ::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0 && !IsProcFolder(folder)) {
        ::close(folder);
        return -1;
    }
    return folder;
}

std::vector<std::string> PathNames(std::string_view path)
{
    std::vector<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

namespace {

// The same entry, looked at twice.
bool SameEntry(const struct stat& one, const struct stat& other) noexcept
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino && one.st_uid == other.st_uid &&
           (one.st_mode & S_IFMT) == (other.st_mode & S_IFMT);
}

bool Walk(const std::string& path, TFilePlace& place, int& error, const TWalkRules& rules)
{
    const bool followLast = rules.FollowLast;
    const TNameCheck& checkName = rules.CheckName;
    place = TFilePlace();
    if (path.empty()) {
        error = ENOENT;
        return false;
    }
    const auto fail = [&](int number) {
        error = number;
        place = TFilePlace();
        return false;
    };
    std::deque<std::string> names;
    AppendNames(path, names, false);
    place.Folder.Reset(OpenRoot(path[0] == '/'));
    if (!place.Folder.IsOpen())
        return fail(errno);
    // Whom the walk trusts in the folder it holds, and in each folder it went down
    // through to get there.
    TFolderTrust trust;
    std::vector<TFolderTrust> above;
    const auto startAtRoot = [&]() -> bool {
        struct stat info {};
        if (::fstat(place.Folder.Get(), &info) != 0)
            return false;
        above.clear();
        trust = Enter(FreshTrust(rules.SettingsPath), info);
        return true;
    };
    if (path[0] == '/') {
        if (!startAtRoot())
            return fail(errno);
    } else
        TrustOfCurrentFolder(place.Folder.Get(), rules.SettingsPath, trust, above);
    std::string walked = path[0] == '/' ? "/" : "";   // the folders so far, without links
    if (names.empty()) {
        // "/" itself: the last name is the folder.
        names.emplace_back(".");
    }
    int hops = 0;
    bool nameLooked = false;   // the path's own last name: the first name looked at as the last
    while (!names.empty()) {
        std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name == "." && !last) {
            walked += "./";
            continue;
        }
        if (::fstat(place.Folder.Get(), &place.FolderInfo) != 0)
            return fail(errno);
        if (last && !nameLooked && rules.CheckFolder)
            if (const int refused = rules.CheckFolder(place.FolderInfo); refused != 0)
                return fail(refused);
        struct stat info {};
        const int looked = ::fstatat(place.Folder.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        const int lookError = errno;
        if (FilePlaceAfterLook)
            FilePlaceAfterLook(walked + name);
        place.Trust = trust;
        if (last && !nameLooked) {
            nameLooked = true;
            if (checkName && (looked == 0 || lookError == ENOENT))
                if (const int refused = checkName(looked == 0 ? &info : nullptr, place.FolderInfo); refused != 0)
                    return fail(refused);
        }
        if (looked != 0) {
            if (lookError == ENOENT && last) {
                place.Name = std::move(name);
                place.Path = walked + place.Name;
                return true;
            }
            return fail(lookError);
        }
        if (S_ISLNK(info.st_mode) && (followLast || !last)) {
            if (last && IsProcFolder(place.Folder.Get())) {
                place.SystemLink = true;
                place.LinkAtEnd = true;
                place.Exists = true;
                place.Entry = info;
                place.Name = std::move(name);
                place.Path = walked + place.Name;
                return true;
            }
            if (const int refused = MayFollowLink(info, trust); refused != 0)
                return fail(refused);
            if (++hops > MaxLinkHops)
                return fail(ELOOP);
            // The text is read from the link looked at: one put at the name since then
            // is not followed.
            const TFileHandle link(::openat(place.Folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            struct stat held {};
            if (!link.IsOpen() || ::fstat(link.Get(), &held) != 0)
                return fail(errno);
            if (!SameEntry(held, info))
                return fail(ELOOP);
            std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
            const ssize_t n = ::readlinkat(link.Get(), "", buffer.data(), buffer.size());
            if (n < 0)
                return fail(errno);
            if (n == 0)
                return fail(ENOENT);
            if (static_cast<std::size_t>(n) >= buffer.size())
                return fail(ENAMETOOLONG);
            const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
            if (last)
                place.LinkAtEnd = true;
            if (text[0] == '/') {
                place.Folder.Reset(OpenRoot(true));
                if (!place.Folder.IsOpen() || !startAtRoot())
                    return fail(errno);
                walked = "/";
            }
            const std::size_t before = names.size();
            AppendNames(text, names, true);
            if (names.size() == before)   // a link to "/"
                names.emplace_front(".");
            continue;
        }
        if (last) {
            place.Exists = true;
            place.Entry = info;
            place.Name = std::move(name);
            place.Path = walked + place.Name;
            return true;
        }
        // A folder on the way; what was looked at may have been swapped for a link
        // since, which the open refuses.
        const int folder = ::openat(place.Folder.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0)
            return fail(errno);
        place.Folder.Reset(folder);
        struct stat entered {};
        if (::fstat(folder, &entered) != 0)
            return fail(errno);
        if (name == "..") {
            trust = LeaveFolder(trust, above.empty() ? nullptr : &above.back(), entered);
            if (!above.empty())
                above.pop_back();
        } else {
            above.push_back(trust);
            trust = Enter(trust, entered);
        }
        walked += name;
        walked += '/';
    }
    return fail(ENOENT);   // not reached: the last name returns
}

} // namespace

bool FindFilePlace(const std::string& path, TFilePlace& place, int& error)
{
    return Walk(path, place, error, TWalkRules{});
}

bool FindFilePlace(const std::string& path, TFilePlace& place, int& error, const TWalkRules& rules)
{
    return Walk(path, place, error, rules);
}

bool ResolveSaveTarget(const std::string& path, std::string& target, int& error)
{
    TFilePlace place;
    if (!FindFilePlace(path, place, error))
        return false;
    target = std::move(place.Path);
    return true;
}

int OpenFilePlace(const TFilePlace& place, int flags, mode_t mode) noexcept
{
    if (!place.SystemLink)
        flags |= O_NOFOLLOW;
    return ::openat(place.Folder.Get(), place.Name.c_str(), flags | O_CLOEXEC, mode);
}

std::string TemporaryNameIn(int folder, std::string_view name, std::string_view suffix)
{
    long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    std::size_t keep = std::min(name.size(), static_cast<std::size_t>(nameMax) > suffix.size()
                                                 ? static_cast<std::size_t>(nameMax) - suffix.size()
                                                 : 0);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string result(name.substr(0, keep));
    result.append(suffix);
    return result;
}

int CreateTemporaryIn(int folder, std::string_view name, mode_t mode, std::string& temporary)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint32_t random = 0;
        if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random))
            random = static_cast<std::uint32_t>(std::random_device()());
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random));
        temporary = TemporaryNameIn(folder, name, suffix);
        const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

std::string FileErrorText(int error)
{
    if (error == OwnedByAnotherUser)
        return "It belongs to another user";
    if (error == WritableByOthers)
        return "Others may write to it";
    if (error == GroupNotChecked)
        return "Its group could not be checked";
    if (error == NotARegularFile)
        return "Not a regular file";
    return ErrnoText(error);
}

int CheckPrivateEntry(const struct stat& entry, const struct stat& folder) noexcept
{
    const uid_t owner = entry.st_uid;
    if (IsNoOne(owner))
        return OwnedByAnotherUser;
    return owner == SettingsOwner() || owner == 0 || owner == folder.st_uid ? 0 : OwnedByAnotherUser;
}

uid_t SettingsOwner() noexcept
{
    try {
        return ActingUser()->Uid;
    } catch (...) {
        return ::geteuid();
    }
}

int CheckUsersFolder(const struct stat& folder) noexcept
{
    const uid_t owner = folder.st_uid;
    if (IsNoOne(owner))
        return OwnedByAnotherUser;
    if (owner == SettingsOwner())
        return 0;
    // Root acting for a user works there with the user's rights alone: a folder of
    // root's (one an older version left, or one the user's link leads to) would take
    // the user's settings without letting them be saved, so it is refused as
    // another user's is.
    bool forAnotherUser = true;
    try {
        forAnotherUser = ActingUser()->Switch;
    } catch (...) {
    }
    return owner == 0 && !forAnotherUser ? 0 : OwnedByAnotherUser;
}

TWalkRules UsersFolderRules(std::optional<uid_t>& refusedOwner)
{
    TWalkRules rules;
    rules.SettingsPath = true;
    rules.CheckFolder = [&refusedOwner](const struct stat& folder) {
        const int refused = CheckUsersFolder(folder);
        if (refused != 0)
            refusedOwner = folder.st_uid;
        return refused;
    };
    rules.CheckName = [](const struct stat* entry, const struct stat& folder) {
        return entry != nullptr ? CheckPrivateEntry(*entry, folder) : 0;
    };
    return rules;
}

namespace {

// The access ACL of the file at fd (may be O_PATH), as the system keeps it; false
// where the file has none or it could not be read.
bool ReadAccessAcl(int fd, std::string& value) noexcept
{
    static constexpr const char* Name = "system.posix_acl_access";
    try {
        value.resize(1024);
        for (int attempt = 0; attempt < 4; ++attempt) {
            ssize_t n = ::fgetxattr(fd, Name, value.data(), value.size());
            // An O_PATH descriptor: through its entry in /proc, which leads to the very
            // file it holds (no call reads an attribute through such a descriptor).
            if (n < 0 && errno == EBADF) {
                const TFileHandle descriptors(OpenDescriptorFolder());
                if (!descriptors.IsOpen())
                    return false;
                const std::string path = "/proc/self/fd/" + std::to_string(fd);
                n = ::getxattr(path.c_str(), Name, value.data(), value.size());
            }
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                return true;
            }
            if (errno != ERANGE)
                return false;
            value.resize(value.size() * 4);
        }
    } catch (...) {
    }
    return false;
}

// Who may write to a file through its access ACL (an entry's write counts where the
// mask lets it through).
struct TAclWriters
{
    bool FileGroup = false;           // the file's own group
    std::vector<uid_t> Users;         // named users
    std::vector<gid_t> Groups;        // named groups
};

// False where value is no ACL this code knows: then nothing of it is trusted.
bool ParseAccessAcl(const std::string& value, TAclWriters& writers)
{
    enum : unsigned { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
    constexpr unsigned Write = 2;
    const auto word = [&value](std::size_t at, int bytes) {
        std::uint32_t result = 0;
        for (int i = bytes - 1; i >= 0; --i)
            result = (result << 8) | static_cast<unsigned char>(value[at + static_cast<std::size_t>(i)]);
        return result;
    };
    if (value.size() < 4 || (value.size() - 4) % 8 != 0 || word(0, 4) != 2)
        return false;
    unsigned mask = 7;
    bool groupWrites = false;
    for (std::size_t at = 4; at < value.size(); at += 8)
        if (word(at, 2) == Mask)
            mask = word(at + 2, 2);
    for (std::size_t at = 4; at < value.size(); at += 8) {
        const unsigned tag = word(at, 2);
        const bool writes = (word(at + 2, 2) & mask & Write) != 0;
        const std::uint32_t id = word(at + 4, 4);
        switch (tag) {
        case User:
            if (writes)
                writers.Users.push_back(id);
            break;
        case Group:
            if (writes)
                writers.Groups.push_back(id);
            break;
        case GroupObj:
            groupWrites = writes;
            break;
        case UserObj:
        case Mask:
        case Other:
            break;
        default:
            return false;
        }
    }
    writers.FileGroup = groupWrites;
    return true;
}

} // namespace

int CheckUsersFile(const struct stat& file, const struct stat& folder, int fd) noexcept
{
    const uid_t owner = file.st_uid;
    std::shared_ptr<const TActingUser> acting;
    try {
        acting = ActingUser();
    } catch (...) {
        return OwnedByAnotherUser;
    }
    const uid_t user = acting->Uid;
    if (IsNoOne(owner) || (owner != user && owner != 0))
        return OwnedByAnotherUser;
    // A second name may be another member's, made to what they could already write.
    if (!S_ISDIR(file.st_mode) && file.st_nlink > 1 && owner != user)
        return OwnedByAnotherUser;
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return 0;
    // The user's own file with one name, in a folder of theirs that nobody else may
    // search: nobody else can reach it to write, whatever its mode says.
    if (owner == user && file.st_nlink == 1 && folder.st_uid == user && (folder.st_mode & (S_IXGRP | S_IXOTH)) == 0)
        return 0;
    // Otherwise whoever may write to it may have written what is in it: others, and
    // the group's members unless the group is the owner's alone.
    if (owner != user)
        return OwnedByAnotherUser;
    if ((file.st_mode & S_IWOTH) != 0)
        return WritableByOthers;
    // With an ACL, the group's bits are its mask: who may write through it is in the
    // ACL's entries. An entry for another user, or for a group that is not the user's
    // own, lets someone else write.
    std::vector<gid_t> writingGroups{file.st_gid};
    if (std::string acl; fd >= 0 && ReadAccessAcl(fd, acl)) {
        TAclWriters writers;
        if (!ParseAccessAcl(acl, writers))
            return WritableByOthers;
        if (std::any_of(writers.Users.begin(), writers.Users.end(), [user](uid_t id) { return id != user; }))
            return WritableByOthers;
        writingGroups = std::move(writers.Groups);
        if (writers.FileGroup)
            writingGroups.push_back(file.st_gid);
        if (writingGroups.empty())
            return 0;
    }
    for (const gid_t group : writingGroups)
        if (group != acting->Gid || IsNoGroup(group))
            return WritableByOthers;
    switch (acting->PrimaryGroup) {
    case pgPrivate:
        return 0;
    case pgUnknown:
        return GroupNotChecked;
    default:
        return WritableByOthers;
    }
}

bool TFolderTrust::Trusts(uid_t owner) const noexcept
{
    // An owner that this user namespace cannot tell from others is no one's trust.
    if (IsNoOne(owner))
        return false;
    return owner == ::geteuid() || owner == 0 || owner == Saver ||
           std::find(Owners.begin(), Owners.end(), owner) != Owners.end();
}

bool PlantedInSharedFolder(const struct stat& entry, const TFolderTrust& trust) noexcept
{
    if (!trust.Shared)
        return false;
    if (!trust.Trusts(entry.st_uid))
        return true;
    // A link's second name is a hard link made to someone's link, whoever owns it.
    if (S_ISLNK(entry.st_mode) && entry.st_nlink > 1)
        return true;
    return !S_ISDIR(entry.st_mode) && entry.st_nlink > 1 && entry.st_uid != trust.Saver;
}

bool PlantedSpecialFile(const struct stat& entry, const TFolderTrust& trust) noexcept
{
    return !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode) && PlantedInSharedFolder(entry, trust);
}

int ReplaceIn(int folder, const std::string& temporary, const std::string& name) noexcept
{
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0)
        return 0;
    const int error = errno;
    // The sticky bit keeps someone else's file where it is: that, not the system's
    // word, is the reason.
    if (error == EPERM && KeptByStickyBit(folder, name))
        return OwnedByAnotherUser;
    return error;
}

int KeepOwnerAndGroup(int fd, const struct stat& replaced, const TFolderTrust& trust) noexcept
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return errno;
    if (replaced.st_uid == now.st_uid && replaced.st_gid == now.st_gid)
        return 0;
    // Planted in a shared folder to be filled by this save: the new file stays ours.
    if (PlantedInSharedFolder(replaced, trust))
        return 0;
    return ChangeOwner(fd, replaced.st_uid, replaced.st_gid);
}

int ChangeModeOf(int fd, mode_t mode) noexcept
{
    if (::syscall(SYS_fchmodat2, fd, "", mode, AT_EMPTY_PATH) == 0)
        return 0;
    if (errno != ENOSYS && errno != EINVAL)
        return errno;
    // A kernel without that call: through the descriptor's entry in /proc.
    const TFileHandle descriptors(OpenDescriptorFolder());
    if (!descriptors.IsOpen())
        return ENOENT;
    if (::fchmodat(descriptors.Get(), std::to_string(fd).c_str(), mode, 0) == 0)
        return 0;
    return errno;
}

int RestrictToOwner(const std::string& path, bool settingsPath) noexcept
{
    try {
        TFilePlace place;
        TWalkRules rules;
        rules.SettingsPath = settingsPath;
        if (int error = 0; !FindFilePlace(path, place, error, rules) || !place.Exists || place.SystemLink)
            return 0;
        // What is changed is the very file looked at now: an O_PATH descriptor, whose
        // closing drops no lock this process holds on the file (SQLite's among them).
        const TFileHandle handle(OpenFilePlace(place, O_PATH));
        struct stat info {};
        const uid_t user = settingsPath ? SettingsOwner() : ::geteuid();
        if (!handle.IsOpen() || ::fstat(handle.Get(), &info) != 0 || info.st_uid != user || IsNoOne(user))
            return 0;
        // A folder that a link leads to is someone's chosen place (the home folder, a
        // group's share, /tmp): it keeps the mode its owner gave it. Only a folder of
        // that name is ours to close.
        if (S_ISDIR(info.st_mode) ? place.LinkAtEnd : !S_ISREG(info.st_mode))
            return 0;
        constexpr mode_t others = S_IRWXG | S_IRWXO;
        if ((info.st_mode & others) != 0)
            return ChangeModeOf(handle.Get(), info.st_mode & 07777 & ~others);
    } catch (...) {
    }
    return 0;
}

bool ReadOpenRegularFile(int handle, std::string& data, TReadError& error, struct stat& info)
{
    const auto fail = [&](bool reading, int number) {
        error = TReadError{reading, number};
        return false;
    };
    if (::fstat(handle, &info) != 0)
        return fail(false, errno);
    if (!S_ISREG(info.st_mode))
        return fail(false, S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile);
    // A regular file is read as usual (some file systems would honour the flag).
    if (const int flags = ::fcntl(handle, F_GETFL); flags >= 0)
        ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
    data.clear();
    data.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(handle, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(true, errno);
        if (n == 0)
            return true;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

bool ReadRegularFile(const std::string& path, std::string& data, TReadError& error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = TReadError{false, errno};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = TReadError{false, S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile};
        return false;
    }
    const TFileHandle handle(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!handle.IsOpen()) {
        error = TReadError{false, errno};
        return false;
    }
    return ReadOpenRegularFile(handle.Get(), data, error, info);
}

void OpenStandardDescriptors() noexcept
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open gives the lowest free number, which is fd itself while those below it
        // are open (they were, or were given /dev/null in an earlier round). Opened
        // for reading only: what the program writes there fails as it would have on
        // the closed descriptor (a table that cannot be printed is an error), but no
        // file opened later takes the number.
        const int opened = ::open("/dev/null", O_RDONLY | O_NOCTTY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}
