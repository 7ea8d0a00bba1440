#include "Common.ActingUser.h"

#include "Common.Files.h"
#include "Common.Exceptions.h"
#include "Common.Types.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

static_assert(sizeof(sigset_t) <= 128, "TActAsUser keeps the signal mask in 128 bytes");

namespace {

// --- User namespaces ---

// A small file of /proc, whole; false when it cannot be read.
bool ReadSmallFile(const char* path, std::string& text)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[512];
    bool read = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            read = false;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 65536)
            break;
    }
    ::close(fd);
    return read;
}

// The fields of text, separated by blanks and line ends.
std::vector<std::string> Fields(std::string_view text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while ((start = text.find_first_not_of(" \t\n", start)) != std::string_view::npos) {
        const std::size_t end = text.find_first_of(" \t\n", start);
        fields.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            break;
        start = end;
    }
    return fields;
}

// Whether an id map is the identity map of the system's own namespace.
bool IdentityMap(const char* path)
{
    std::string text;
    return ReadSmallFile(path, text) && Fields(text) == std::vector<std::string>{"0", "0", "4294967295"};
}

unsigned ReadOverflowId(const char* path)
{
    std::string text;
    std::uint32_t value = 0;
    if (ReadSmallFile(path, text)) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        if (TryStrToInt(text, value))
            return value;
    }
    return 65534;
}

// The ranges of inner ids that an id map maps, a line each ("inner outer count");
// false where it cannot be read.
bool MappedRanges(const char* path, std::vector<std::pair<gid_t, gid_t>>& ranges)
{
    std::string text;
    if (!ReadSmallFile(path, text))
        return false;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::vector<std::string> fields = Fields(std::string_view(text).substr(start, end - start));
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        if (fields.size() == 3 && TryStrToInt(fields[0], first) && TryStrToInt(fields[2], count))
            ranges.emplace_back(first, count);
        start = end + 1;
    }
    return true;
}

TUserNamespaceIds ReadUserNamespaceIds()
{
    TUserNamespaceIds ids;
    ids.SystemNamespace = IdentityMap("/proc/self/uid_map") && IdentityMap("/proc/self/gid_map");
    ids.GroupMapRead = MappedRanges("/proc/self/gid_map", ids.MappedGroups);
    ids.OverflowUid = ReadOverflowId("/proc/sys/kernel/overflowuid");
    ids.OverflowGid = ReadOverflowId("/proc/sys/kernel/overflowgid");
    return ids;
}

// --- The user database ---

// getpwuid_r with a buffer that grows; 0 with entry null where there is none, else
// the error number.
int FindUser(uid_t uid, passwd& entry, std::vector<char>& buffer, passwd*& found)
{
    buffer.resize(16384);
    for (;;) {
        found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // "Not found" comes as one of these from some back ends.
        if (found == nullptr && (error == ENOENT || error == ESRCH || error == EBADF || error == EPERM))
            return 0;
        return found != nullptr ? 0 : error;
    }
}

bool FindGroups(const char* name, gid_t primary, std::vector<gid_t>& groups)
{
    int count = 32;
    for (int attempt = 0; attempt < 16; ++attempt) {
        groups.resize(static_cast<std::size_t>(count));
        int n = count;
        if (::getgrouplist(name, primary, groups.data(), &n) >= 0) {
            groups.resize(static_cast<std::size_t>(n));
            std::sort(groups.begin(), groups.end());
            groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
            return true;
        }
        if (n <= count)
            count *= 2;
        else
            count = n;
    }
    return false;
}

// Whether entry lists a member other than name.
bool ListsOthers(const group& entry, const char* name)
{
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        if (std::strcmp(*member, name) != 0)
            return true;
    return false;
}

// Goes through the entries of a database that next enumerates (getgrent_r,
// getpwent_r; the caller opens and closes it) until shares says one shares the group:
// pgShared then, pgUnknown where the enumeration failed, else pgPrivate.
template <typename TEntry, typename TNext, typename TShares>
TPrivateGroup SharedByAnEntry(TNext next, TShares shares)
{
    std::vector<char> row(16384);
    for (;;) {
        TEntry entry{};
        TEntry* got = nullptr;
        const int error = next(&entry, row.data(), row.size(), &got);
        if (error == ERANGE && row.size() < (1u << 24)) {
            row.resize(row.size() * 2);
            continue;
        }
        if (got == nullptr)
            return error != 0 && error != ENOENT ? pgUnknown : pgPrivate;
        if (shares(entry))
            return pgShared;
    }
}

// Whether the primary group of the user (entry) is theirs alone.
TPrivateGroup PrimaryGroupOf(const passwd& user)
{
    if (IsNoGroup(user.pw_gid))
        return pgShared;
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    for (;;) {
        const int error = ::getgrgid_r(user.pw_gid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 && found == nullptr)
            return pgUnknown;
        break;
    }
    if (found == nullptr || found->gr_name == nullptr || std::strcmp(found->gr_name, user.pw_name) != 0 ||
        ListsOthers(*found, user.pw_name))
        return pgShared;
    static std::mutex enumeration;   // the database's own iterators are one per process
    const std::lock_guard lock(enumeration);
    // No other entry of the group database with that number lists anyone else: a
    // second name for the group (groupadd -o, a directory's group) gives its members
    // the same group.
    ::setgrent();
    TPrivateGroup result = SharedByAnEntry<group>(::getgrent_r, [&user](const group& other) {
        return other.gr_gid == user.pw_gid && ListsOthers(other, user.pw_name);
    });
    ::endgrent();
    if (result != pgPrivate)
        return result;
    // No other account has it as its primary group.
    ::setpwent();
    result = SharedByAnEntry<passwd>(::getpwent_r, [&user](const passwd& account) {
        return account.pw_gid == user.pw_gid && account.pw_uid != user.pw_uid;
    });
    ::endpwent();
    return result;
}

// The owner of HOME, reached by the walk's own rule as this process: a link that
// another member put on the way (in /tmp) makes nobody the user. False where HOME is
// not set or leads nowhere.
bool HomeOwner(const std::string& home, uid_t& owner)
{
    if (home.empty())
        return false;
    try {
        TFilePlace place;
        if (int error = 0; FindFilePlace(home, place, error) && place.Exists && !place.SystemLink) {
            owner = place.Entry.st_uid;
            return true;
        }
    } catch (...) {
    }
    return false;
}

std::shared_ptr<const TActingUser> FindActingUser(const std::string& home, uid_t effective)
{
    auto user = std::make_shared<TActingUser>();
    user->Uid = effective;
    user->Gid = ::getegid();
    uid_t owner = effective;
    const bool homeFound = effective == 0 && HomeOwner(home, owner);
    const bool rootForUser = homeFound && owner != 0;
    user->RootsOwnHome = homeFound && owner == 0;
    if (IsNoOne(effective)) {
        user->Refusal = "This program's user is not mapped in this user namespace";
        return user;
    }
    if (rootForUser && IsNoOne(owner)) {
        user->Uid = owner;
        user->Refusal = "The owner of HOME is not mapped in this user namespace";
        return user;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    const int error = FindUser(rootForUser ? owner : effective, entry, buffer, found);
    if (!rootForUser) {
        user->PrimaryGroup = found != nullptr && found->pw_gid == user->Gid ? PrimaryGroupOf(entry)
                             : found != nullptr                           ? pgShared
                                                                          : pgUnknown;
        return user;
    }
    user->Uid = owner;
    if (found == nullptr) {
        user->Refusal = error != 0 ? "The user database could not be read. " + ErrnoText(error)
                                   : "The owner of HOME, user " + std::to_string(owner) +
                                         ", is not in the user database";
        return user;
    }
    user->Gid = entry.pw_gid;
    if (IsNoGroup(user->Gid)) {
        user->Refusal = "The group of the owner of HOME is not mapped in this user namespace";
        return user;
    }
    if (!FindGroups(entry.pw_name, entry.pw_gid, user->Groups)) {
        user->Refusal = "The groups of the owner of HOME could not be read";
        return user;
    }
    std::erase_if(user->Groups, [](gid_t group) { return IsNoGroup(group) || !IsMappedGroup(group); });
    user->PrimaryGroup = PrimaryGroupOf(entry);
    user->Switch = true;
    return user;
}

struct TActingUserCache
{
    std::mutex Lock;
    bool Found = false;
    std::string Home;
    uid_t Effective = 0;
    std::shared_ptr<const TActingUser> User;
};

TActingUserCache& Cache()
{
    static TActingUserCache& cache = *new TActingUserCache;
    return cache;
}

std::string HomeText()
{
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// --- Switching ---

long FsUid(long uid) noexcept { return ::syscall(SYS_setfsuid, uid); }
long FsGid(long gid) noexcept { return ::syscall(SYS_setfsgid, gid); }
constexpr long Unchanged = -1;   // an id no call accepts: the current one comes back

bool ThreadGroups(std::vector<gid_t>& groups) noexcept
{
    const long count = ::syscall(SYS_getgroups, 0, nullptr);
    if (count < 0)
        return false;
    try {
        groups.resize(static_cast<std::size_t>(count));
    } catch (...) {
        return false;
    }
    const long n = ::syscall(SYS_getgroups, count, groups.data());
    if (n < 0)
        return false;
    groups.resize(static_cast<std::size_t>(n));
    std::sort(groups.begin(), groups.end());
    return true;
}

bool SameGroups(std::vector<gid_t> wanted) noexcept
{
    std::vector<gid_t> now;
    if (!ThreadGroups(now))
        return false;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    return now == wanted;
}

// Whether the thread holds none of the capabilities that pass over the owner and
// mode of a file: the kernel drops them when the fsuid leaves 0.
bool NoFileCapabilities() noexcept
{
    std::uint64_t effective = 0;
    constexpr std::uint64_t files = (1ull << CAP_CHOWN) | (1ull << CAP_DAC_OVERRIDE) |
                                    (1ull << CAP_DAC_READ_SEARCH) | (1ull << CAP_FOWNER) | (1ull << CAP_FSETID) |
                                    (1ull << CAP_MAC_OVERRIDE);
    return ThreadCapabilities(effective) && (effective & files) == 0;
}

} // namespace

namespace {

// Read at the first use, and again by FixActingUser; a set of ids once given out is
// never freed, as callers on other threads may still hold it.
std::atomic<const TUserNamespaceIds*> NamespaceIds{nullptr};

const TUserNamespaceIds* ReadNamespaceIdsNow() noexcept
{
    try {
        return new TUserNamespaceIds(ReadUserNamespaceIds());
    } catch (...) {
        static const TUserNamespaceIds inside;
        return &inside;
    }
}

} // namespace

const TUserNamespaceIds& UserNamespaceIds() noexcept
{
    const TUserNamespaceIds* ids = NamespaceIds.load(std::memory_order_acquire);
    if (ids == nullptr) {
        const TUserNamespaceIds* read = ReadNamespaceIdsNow();
        if (NamespaceIds.compare_exchange_strong(ids, read, std::memory_order_acq_rel))
            ids = read;
    }
    return *ids;
}

bool IsNoOne(uid_t owner) noexcept
{
    const TUserNamespaceIds& ids = UserNamespaceIds();
    return !ids.SystemNamespace && owner == ids.OverflowUid;
}

std::string OwnerName(uid_t owner)
{
    if (!IsNoOne(owner)) {
        passwd entry{};
        passwd* found = nullptr;
        std::vector<char> buffer;
        if (FindUser(owner, entry, buffer, found) == 0 && found != nullptr && found->pw_name != nullptr &&
            *found->pw_name != '\0')
            return found->pw_name;
    }
    return "user " + std::to_string(owner);
}

std::string UserDatabaseHome(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer;
    if (FindUser(uid, entry, buffer, found) == 0 && found != nullptr && found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

bool IsNoGroup(gid_t group) noexcept
{
    const TUserNamespaceIds& ids = UserNamespaceIds();
    return !ids.SystemNamespace && group == ids.OverflowGid;
}

uid_t ThreadFsUid() noexcept { return static_cast<uid_t>(FsUid(Unchanged)); }

bool ThreadCapabilities(std::uint64_t& effective) noexcept
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    effective = (static_cast<std::uint64_t>(data[1].effective) << 32) | data[0].effective;
    return true;
}

bool IsMappedGroup(gid_t group) noexcept
{
    const TUserNamespaceIds& ids = UserNamespaceIds();
    if (ids.SystemNamespace || !ids.GroupMapRead)
        return true;
    return std::any_of(ids.MappedGroups.begin(), ids.MappedGroups.end(), [group](const auto& range) {
        return group >= range.first && group - range.first < range.second;
    });
}

std::shared_ptr<const TActingUser> ActingUser()
{
    TActingUserCache& cache = Cache();
    const std::string home = HomeText();
    const uid_t effective = ::geteuid();
    const std::lock_guard lock(cache.Lock);
    if (!cache.Found || cache.Home != home || cache.Effective != effective) {
        cache.User = FindActingUser(home, effective);
        cache.Home = home;
        cache.Effective = effective;
        cache.Found = true;
    }
    return cache.User;
}

void FixActingUser()
{
    // The ids given out before stay where callers may still hold them.
    static std::mutex retiring;
    static auto& retired = *new std::vector<const TUserNamespaceIds*>;
    if (const TUserNamespaceIds* old = NamespaceIds.exchange(ReadNamespaceIdsNow(), std::memory_order_acq_rel)) {
        const std::lock_guard lock(retiring);
        retired.push_back(old);
    }
    TActingUserCache& cache = Cache();
    {
        const std::lock_guard lock(cache.Lock);
        cache.Found = false;
    }
    ActingUser();
}

TActAsUser::TActAsUser() noexcept
{
    std::shared_ptr<const TActingUser> user;
    try {
        user = ActingUser();
    } catch (...) {
        FError = EACCES;
        return;
    }
    if (!user->Refusal.empty()) {
        FError = EACCES;
        return;
    }
    if (!user->Switch)
        return;
    FUser = user->Uid;
    FGroup = user->Gid;
    if (!Enter(*user)) {
        Leave();
        FError = EACCES;
    }
}

std::string TActAsUser::ErrorText() const
{
    if (FError == 0 || FCause == nullptr)
        return {};
    std::string cause = FCause;
    if (const std::size_t at = cause.find("%g"); at != std::string::npos)
        cause.replace(at, 2, std::to_string(FGroup));
    if (FCauseError != 0)
        cause += ". " + ErrnoText(FCauseError);
    return "Cannot act as " + OwnerName(FUser) + " here. " + cause;
}

TActAsUser::~TActAsUser() { Leave(); }

bool TActAsUser::Enter(const TActingUser& user) noexcept
{
    const auto fail = [this](const char* cause, int error) {
        FCause = cause;
        FCauseError = error;
        return false;
    };
    sigset_t all;
    ::sigfillset(&all);
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &all, reinterpret_cast<sigset_t*>(FOldMask)); error != 0)
        return fail("Its signals cannot be blocked", error);
    FSignalsBlocked = true;
    FOldUid = static_cast<unsigned>(FsUid(Unchanged));
    FOldGid = static_cast<unsigned>(FsGid(Unchanged));
    if (!ThreadGroups(FOldGroups))
        return fail("This thread's groups cannot be read", errno);
    FSwitched = true;
    // The raw calls act on this thread alone (the C library's setgroups changes every
    // thread of the process).
    if (::syscall(SYS_setgroups, user.Groups.size(), user.Groups.data()) != 0)
        return fail("Its groups cannot be set", errno);
    FGroupsChanged = true;
    FsGid(user.Gid);
    if (FsGid(Unchanged) != static_cast<long>(user.Gid))
        return fail("Its group %g cannot be set", 0);
    FsUid(user.Uid);
    if (FsUid(Unchanged) != static_cast<long>(user.Uid))
        return fail("Its user id cannot be set", 0);
    if (!SameGroups(user.Groups))
        return fail("Its groups did not take", 0);
    if (!NoFileCapabilities())
        return fail("This thread keeps root's rights over files", 0);
    return true;
}

void TActAsUser::Leave() noexcept
{
    if (FSwitched) {
        FSwitched = false;
        FsUid(FOldUid);
        FsGid(FOldGid);
        // Groups that were never changed need no restoring (and a namespace may refuse
        // every change of them).
        const bool groups = !FGroupsChanged || ::syscall(SYS_setgroups, FOldGroups.size(), FOldGroups.data()) == 0;
        FGroupsChanged = false;
        const bool restored = groups && FsUid(Unchanged) == static_cast<long>(FOldUid) &&
                              FsGid(Unchanged) == static_cast<long>(FOldGid) && SameGroups(FOldGroups);
        // A thread left with another user's ids would act for them from now on.
        if (!restored)
            std::abort();
    }
    if (FSignalsBlocked) {
        FSignalsBlocked = false;
        ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(FOldMask), nullptr);
    }
}
