#include "Common.Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the kernel does for a path: more links than this in one chain is a circle.
constexpr int MaxLinkHops = 40;

// "" for a name without folder, else everything up to and including the last '/'.
std::string FolderPart(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// 0 when the kernel would follow link (whose lstat is info) for the saving user,
// else the cause. In a folder that anyone may write to but only an entry's owner
// may remove from (sticky, as /tmp), a link is followed only when it is the saving
// user's or the folder owner's, so that nobody else can lead a save to another
// file; root is no exception.
int MayFollowLink(const std::string& link, const struct stat& info)
{
    if (info.st_uid == ::geteuid())
        return 0;
    const std::string folder = FolderPart(link);
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
        return errno;
    constexpr mode_t shared = S_ISVTX | S_IWOTH;
    if ((folderInfo.st_mode & shared) != shared || folderInfo.st_uid == info.st_uid)
        return 0;
    return EACCES;
}

} // namespace

bool ResolveSaveTarget(const std::string& path, std::string& target, int& error)
{
    // The path is walked one name at a time, as the kernel walks it, and every link
    // met on the way (in a folder part as at the end, and in the text of a link
    // already followed) is put to the same rule and replaced by its text. What is
    // left is a path without links, whose names are the folders and the file that
    // the save really reaches.
    std::string current = path;
    std::size_t start = 0;   // the names before start are no links
    int hops = 0;
    for (;;) {
        while (start < current.size() && current[start] == '/')
            ++start;
        if (start >= current.size()) {
            target = std::move(current);
            return true;
        }
        std::size_t end = current.find('/', start);
        if (end == std::string::npos)
            end = current.size();
        const std::string_view name = std::string_view(current).substr(start, end - start);
        if (name == "." || name == "..") {
            // Nothing before it is a link any more, so the system goes up from the
            // folder that is really there.
            start = end;
            continue;
        }
        const std::string prefix = current.substr(0, end);
        struct stat info {};
        // Whatever cannot be looked at here (no such file, no access, no folder) is
        // the caller's to create or to fail on with its own message.
        if (::lstat(prefix.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            start = end;
            continue;
        }
        if (error = MayFollowLink(prefix, info); error != 0)
            return false;
        if (++hops > MaxLinkHops) {
            error = ELOOP;
            return false;
        }
        std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
        const ssize_t n = ::readlink(prefix.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0 || static_cast<std::size_t>(n) >= buffer.size()) {
            error = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        const std::string rest = current.substr(end);
        if (link[0] == '/') {
            current = std::move(link) + rest;
            start = 0;
        } else {
            const std::string folder = FolderPart(prefix);
            current = folder + link + rest;
            start = folder.size();
        }
    }
}

std::string TemporaryPathBeside(const std::string& target, std::string_view suffix)
{
    const std::string folder = FolderPart(target);
    const std::string_view name = std::string_view(target).substr(folder.size());
    long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    const auto room = [](std::size_t limit, std::size_t used) { return limit > used ? limit - used : 0; };
    std::size_t keep = std::min(name.size(), room(static_cast<std::size_t>(nameMax), suffix.size()));
    keep = std::min(keep, room(PATH_MAX - 1, folder.size() + suffix.size()));
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    std::string path = folder;
    path.append(name.substr(0, keep));
    path.append(suffix);
    return path;
}

void RestrictToOwner(const std::string& path) noexcept
{
    // A link (a dotfile manager's) leads to the file that is really used, under the
    // rule that saves follow. The end is changed by name, never through a descriptor:
    // closing a descriptor of a file drops every lock this process holds on it
    // (SQLite's on an open database among them).
    std::string target;
    try {
        if (int error = 0; !ResolveSaveTarget(path, target, error))
            return;
    } catch (...) {
        return;
    }
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    // A folder that a link leads to is someone's chosen place (the home folder, a
    // group's share, /tmp): it keeps the mode its owner gave it. Only a folder of
    // that name is ours to close.
    if (S_ISDIR(info.st_mode)) {
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || S_ISLNK(named.st_mode))
            return;
    } else if (!S_ISREG(info.st_mode))
        return;
    constexpr mode_t others = S_IRWXG | S_IRWXO;
    if ((info.st_mode & others) != 0)
        ::chmod(target.c_str(), info.st_mode & 07777 & ~others);
}

int CheckPrivateFolderEntry(const std::string& path) noexcept
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? 0 : errno;
    if (info.st_uid == ::geteuid() || info.st_uid == 0)
        return 0;
    const std::string folder = FolderPart(path);
    struct stat folderInfo {};
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderInfo) != 0)
        return errno;
    return info.st_uid == folderInfo.st_uid ? 0 : EACCES;
}

bool ReadRegularFile(const std::string& path, std::string& data, TReadError& error)
{
    const auto fail = [&](bool reading, int number) {
        error = TReadError{reading, number};
        return false;
    };
    const auto kindError = [](const struct stat& info) {
        return S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? 0 : NotARegularFile;
    };
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail(false, errno);
    if (const int kind = kindError(info); kind != 0)
        return fail(false, kind);
    const int handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0)
        return fail(false, errno);
    const struct TClose
    {
        int Handle;
        ~TClose() { ::close(Handle); }
    } closer{handle};
    if (::fstat(handle, &info) != 0)
        return fail(false, errno);
    if (const int kind = kindError(info); kind != 0)
        return fail(false, kind);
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
