#include "TestUsers.h"

#include "Common.ActingUser.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace TestSupport {

namespace {

std::string Slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string result = text.str();
    if (!result.empty() && result.back() != '\n')
        result += '\n';
    return result;
}

// Writes text to a new file of its own and binds it over target.
std::string BindText(const std::string& text, const char* target)
{
    char name[] = "/tmp/veltrane-users-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return std::string("no file for ") + target + ": " + std::strerror(errno);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fchmod(fd, 0644);
    ::close(fd);
    std::string error;
    if (!written)
        error = std::string("cannot write ") + name;
    else if (::mount(name, target, nullptr, MS_BIND, nullptr) != 0)
        error = std::string("cannot bind over ") + target + ": " + std::strerror(errno);
    // The bind holds the file; its name is not needed.
    ::unlink(name);
    return error;
}

} // namespace

std::string UseTestUsers(const std::string& morePasswd, const std::string& moreGroup)
{
    if (::geteuid() != 0)
        return "the test accounts need root";
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace: ") + std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    // Called again (in a child, with other lines), the machine's files are read as they
    // were at the first call, and that call's binds make way: a bind over a file whose
    // name is gone cannot be covered by another.
    static const std::string machinePasswd = Slurp("/etc/passwd");
    static const std::string machineGroup = Slurp("/etc/group");
    static bool bound = false;
    if (bound) {
        ::umount2("/etc/passwd", MNT_DETACH);
        ::umount2("/etc/group", MNT_DETACH);
    }
    bound = true;
    const std::string passwd = machinePasswd +
                               "alice:x:40001:40001:Alice:/home/alice:/bin/sh\n"
                               "bob:x:40002:40002:Bob:/home/bob:/bin/sh\n"
                               "lead:x:40003:40003:Lead:/home/lead:/bin/sh\n"
                               "pairone:x:40011:40010::/home/pairone:/bin/sh\n"
                               "pairtwo:x:40012:40010::/home/pairtwo:/bin/sh\n" +
                               morePasswd;
    const std::string group = machineGroup +
                              "share:x:40000:alice,bob,lead\n"
                              "alice:x:40001:\n"
                              "bob:x:40002:\n"
                              "lead:x:40003:\n"
                              "pair:x:40010:\n" +
                              moreGroup;
    if (std::string error = BindText(passwd, "/etc/passwd"); !error.empty())
        return error;
    return BindText(group, "/etc/group");
}

namespace {

bool WriteFile(const std::string& file, const std::string& text)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

} // namespace

std::string EnterUserNamespace(TNamespaceMap map)
{
    if (map == nmRootAlone) {
        // A process may map its own id alone.
        if (::unshare(CLONE_NEWUSER) != 0 || !WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 0 1") || !WriteFile("/proc/self/gid_map", "0 0 1"))
            return std::string("no user namespace: ") + std::strerror(errno);
    } else if (map == nmNoMap) {
        if (::unshare(CLONE_NEWUSER) != 0)
            return std::string("no user namespace: ") + std::strerror(errno);
    } else {
        // A wider map needs root of the namespace above: a helper that stays there
        // writes it once this process has moved.
        int moved[2];
        if (::pipe(moved) != 0)
            return "no pipe";
        const pid_t self = ::getpid();
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::close(moved[1]);
            char byte = 0;
            const bool go = ::read(moved[0], &byte, 1) == 1;
            const std::string proc = "/proc/" + std::to_string(self);
            const std::string ids = "0 0 1\n40000 40000 25536\n";
            ::_exit(go && WriteFile(proc + "/uid_map", ids) && WriteFile(proc + "/gid_map", ids) ? 0 : 1);
        }
        ::close(moved[0]);
        const bool unshared = ::unshare(CLONE_NEWUSER) == 0;
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(moved[1], "x", unshared ? 1 : 0);
        ::close(moved[1]);
        int status = 0;
        ::waitpid(helper, &status, 0);
        if (!unshared)
            return std::string("no user namespace: ") + std::strerror(error);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "the id maps could not be written";
    }
    FixActingUser();
    return {};
}

bool SetAccessAcl(const std::string& path, const std::vector<TAclEntry>& entries, bool groupWrites)
{
    // As the system keeps it (system.posix_acl_access): a version, then entries of a
    // tag, the permissions and an id, little-endian, in the order of their tags.
    std::string value;
    const auto put = [&value](std::uint32_t word, int bytes) {
        for (int i = 0; i < bytes; ++i)
            value += static_cast<char>((word >> (8 * i)) & 0xFF);
    };
    const auto entry = [&put](unsigned tag, bool writes, std::uint32_t id) {
        put(tag, 2);
        put(writes ? 6 : 4, 2);
        put(id, 4);
    };
    constexpr std::uint32_t NoId = 0xFFFFFFFF;
    put(2, 4);
    entry(0x01, true, NoId);
    for (const TAclEntry& e : entries)
        if (e.Kind == 'u')
            entry(0x02, e.Writes, e.Id);
    entry(0x04, groupWrites, NoId);
    for (const TAclEntry& e : entries)
        if (e.Kind == 'g')
            entry(0x08, e.Writes, e.Id);
    entry(0x10, true, NoId);
    entry(0x20, false, NoId);
    return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

} // namespace TestSupport
