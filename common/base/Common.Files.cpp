#include "Common.Files.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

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
    std::string current = path;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat info {};
        // Whatever cannot be looked at here (no such file, no access) is the caller's
        // to create or to fail on with its own message.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            target = std::move(current);
            return true;
        }
        if (error = MayFollowLink(current, info); error != 0)
            return false;
        std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
        const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
        if (n < 0) {
            error = errno;
            return false;
        }
        if (n == 0 || static_cast<std::size_t>(n) >= buffer.size()) {
            error = n == 0 ? ENOENT : ENAMETOOLONG;
            return false;
        }
        std::string link(buffer.data(), static_cast<std::size_t>(n));
        current = link[0] == '/' ? std::move(link) : FolderPart(current) + link;
    }
    error = ELOOP;
    return false;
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
    constexpr mode_t others = S_IRWXG | S_IRWXO;
    if (::lstat(target.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) &&
        info.st_uid == ::geteuid() && (info.st_mode & others) != 0)
        ::chmod(target.c_str(), info.st_mode & 07777 & ~others);
}
