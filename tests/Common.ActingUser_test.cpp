#include "Common.ActingUser.h"

#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace TestSupport;

namespace {

// A user namespace needs a process of one thread, and ThreadSanitizer keeps a thread
// of its own in every process: its runs leave those rows out.
#ifdef __SANITIZE_THREAD__
constexpr bool NamespacesHere = false;
#else
constexpr bool NamespacesHere = true;
#endif

// What run gives back, run in a child process that sees the test accounts and has
// HOME at home (unset when empty); "<child failed>" when it did not finish.
std::string InChild(const std::string& home, const std::function<std::string()>& run,
                    const std::function<std::string()>& before = {})
{
    bool ended = false;
    const std::string result = RunForked(
        [&] {
            std::string refused = UseTestUsers("carol:x:40021:40021::/:/bin/sh\ndan:x:40022:40022::/:/bin/sh\n"
                                               "erin:x:40023:40023::/:/bin/sh\nfrank:x:40024:40024::/:/bin/sh\n"
                                               "gina:x:40025:200::/:/bin/sh\n",
                                               "carol:x:40021:dan\ndgroup:x:40022:\n"
                                               "erin:x:40023:\nerintoo:x:40023:bob\n"
                                               "frank:x:40024:\noutside:x:300:frank\n"
                                               "ginas:x:200:\n");
            if (home.empty())
                ::unsetenv("HOME");
            else
                ::setenv("HOME", home.c_str(), 1);
            if (refused.empty() && before)
                refused = before();
            if (!refused.empty())
                return refused;
            FixActingUser();
            return run();
        },
        ended);
    return ended ? result : "<child failed>";
}

std::string Describe(const TActingUser& user)
{
    std::ostringstream out;
    out << user.Uid << ':' << user.Gid << " groups";
    for (const gid_t group : user.Groups)
        out << ' ' << group;
    out << (user.Switch ? " switch" : " as is");
    out << (user.PrimaryGroup == pgPrivate ? " private" : user.PrimaryGroup == pgShared ? " shared" : " unknown");
    if (user.RootsOwnHome)
        out << " own home";
    if (!user.Refusal.empty())
        out << " refused: " << user.Refusal;
    return out.str();
}

class ActingUserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the test accounts need root";
        ASSERT_EQ(::chmod(FTemp.Path().c_str(), 0755), 0);
    }

    // A folder owned by uid:gid (0755), below the test's folder.
    std::string Home(const std::string& name, uid_t uid, gid_t gid) const
    {
        const fs::path home = FTemp.Path() / name;
        fs::create_directory(home);
        EXPECT_EQ(::chown(home.c_str(), uid, gid), 0);
        return home.string();
    }

    TTempDir FTemp{"veltrane-acting-"};
};

} // namespace

// Whom root acts for is HOME's owner as the user database has them: their primary
// group, their groups as the database lists them, and whether that group is theirs
// alone. An owner the database does not know, or that the namespace does not map,
// is refused; root's own HOME, or none, is root as it is.
TEST_F(ActingUserTest, RootActsForTheOwnerOfHomeAsTheUserDatabaseHasThem)
{
    struct Case
    {
        std::string name;
        uid_t owner;
        gid_t group;
        std::string expected;
        TNamespaceMap map = nmRootAlone;
        bool inNamespace = false;
    };
    const Case cases[] = {
        {"a user with a private group and a team", Alice, Alice, "40001:40001 groups 40000 40001 switch private"},
        {"a user whose primary group is another account's too", PairOne, Pair,
         "40011:40010 groups 40010 switch shared"},
        {"a user whose group lists another member", 40021, 40021, "40021:40021 groups 40021 switch shared"},
        {"a user whose group bears another name", 40022, 40022, "40022:40022 groups 40021 40022 switch shared"},
        {"a user whose group has a second entry that lists another member", 40023, 40023,
         "40023:40023 groups 40023 switch shared"},
        {"the user nobody, whose group is nogroup", 65534, 65534, "65534:65534 groups 65534 switch shared"},
        {"an owner the user database does not know", 40009, 40009,
         "40009:0 groups as is unknown refused: The owner of HOME, user 40009, is not in the user database"},
        {"root's own HOME", 0, 0, "0:0 groups as is private own home"},
        {"a user the namespace does not map", Alice, Alice,
         "65534:0 groups as is unknown refused: The owner of HOME is not mapped in this user namespace", nmRootAlone,
         true},
        {"nobody, where 65534 is mapped but shows the outer root's files too", 65534, 65534,
         "65534:0 groups as is unknown refused: The owner of HOME is not mapped in this user namespace",
         nmRangeWithNobody, true},
        {"a user that a wider map holds", Alice, Alice, "40001:40001 groups 40000 40001 switch private",
         nmRangeWithNobody, true},
        {"a user in a group that the namespace does not map, which is left out", 40024, 40024,
         "40024:40024 groups 40024 switch private", nmRangeWithNobody, true},
        {"the same user outside the namespace", 40024, 40024, "40024:40024 groups 300 40024 switch private"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inNamespace && !NamespacesHere)
            continue;
        const std::string home = Home("home-" + std::to_string(++n), c.owner, c.group);
        EXPECT_EQ(InChild(
                      home, [] { return Describe(*ActingUser()); },
                      [&] { return c.inNamespace ? EnterUserNamespace(c.map) : std::string(); }),
                  c.expected);
    }
    // No HOME, or one that leads nowhere: root as it is, but not in a home of its own.
    EXPECT_EQ(InChild("", [] { return Describe(*ActingUser()); }), "0:0 groups as is private");
    EXPECT_EQ(InChild((FTemp.Path() / "missing").string(), [] { return Describe(*ActingUser()); }),
              "0:0 groups as is private");
    // Anyone but root is who they are, and nobody else.
    const std::string home = Home("bobs", Bob, Bob);
    EXPECT_EQ(InChild(
                  home, [] { return Describe(*ActingUser()); },
                  [] {
                      const gid_t group = Alice;
                      return std::string(::setgroups(1, &group) == 0 && ::setgid(Alice) == 0 &&
                                                 ::setuid(Alice) == 0
                                             ? ""
                                             : "could not become alice");
                  }),
              "40001:40001 groups as is private");
    // A process that the namespace does not map is no one, whoever owns HOME.
    if (NamespacesHere) {
        EXPECT_EQ(InChild(home, [] { return Describe(*ActingUser()); }, [] { return EnterUserNamespace(nmNoMap); }),
                  "65534:65534 groups as is unknown refused: This program's user is not mapped in this user namespace");
    }
}

namespace {

// The calling thread's file-system ids and groups, as the kernel has them.
std::string ThreadIds()
{
    const long uid = ::syscall(SYS_setfsuid, -1);
    const long gid = ::syscall(SYS_setfsgid, -1);
    std::vector<gid_t> groups(static_cast<std::size_t>(::syscall(SYS_getgroups, 0, nullptr)));
    groups.resize(static_cast<std::size_t>(::syscall(SYS_getgroups, groups.size(), groups.data())));
    std::sort(groups.begin(), groups.end());
    std::ostringstream out;
    out << uid << ':' << gid;
    for (const gid_t group : groups)
        out << ' ' << group;
    return out.str();
}

// Whether every asynchronous signal is blocked on the calling thread.
bool SignalsBlocked()
{
    sigset_t mask;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return ::sigismember(&mask, SIGTERM) == 1 && ::sigismember(&mask, SIGINT) == 1 &&
           ::sigismember(&mask, SIGHUP) == 1 && ::sigismember(&mask, SIGUSR1) == 1;
}

std::string OwnerOf(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    return std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
}

std::string CanOpen(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return "opened";
}

} // namespace

// The switch acts on the calling thread alone: while one thread acts as the user,
// another goes on as root. While switched the thread has the user's ids and groups,
// none of root's rights over files, and every asynchronous signal blocked; afterwards
// everything is as it was.
TEST_F(ActingUserTest, TheSwitchActsOnTheCallingThreadAlone)
{
    const std::string home = Home("alices", Alice, Alice);
    const fs::path shared = FTemp.Path() / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path secret = FTemp.Path() / "secret";
    std::ofstream(secret) << "root's";
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

    const std::string result = InChild(home, [&] {
        std::ostringstream out;
        const std::string before = ThreadIds();
        std::promise<void> switched, othersDone;
        std::thread other([&] {
            switched.get_future().wait();
            // Root as it is, while the first thread acts as alice.
            out << "other " << (ThreadIds() == before ? "as before" : ThreadIds()) << ", " << CanOpen(secret) << "; ";
            std::ofstream(shared / "roots").flush();
            othersDone.set_value();
        });
        {
            const TActAsUser acting;
            out << "error " << acting.Error() << "; switched " << ThreadIds() << ", blocked " << SignalsBlocked()
                << ", " << CanOpen(secret) << "; ";
            std::ofstream(shared / "alices").flush();
            switched.set_value();
            othersDone.get_future().wait();
        }
        other.join();
        out << "back " << (ThreadIds() == before ? "as before" : ThreadIds()) << ", blocked " << SignalsBlocked()
            << ", " << CanOpen(secret);
        return out.str();
    });
    EXPECT_EQ(result, "error 0; switched 40001:40001 40000 40001, blocked 1, Permission denied; "
                      "other as before, opened; back as before, blocked 0, opened");
    EXPECT_EQ(OwnerOf(shared / "alices"), "40001:40001");
    EXPECT_EQ(OwnerOf(shared / "roots"), "0:0");
}

// Where the switch itself cannot be made, the step is refused with the user's name
// and the cause; a group the namespace does not map is left out, not a cause.
TEST_F(ActingUserTest, ASwitchThatCannotBeMadeSaysSo)
{
    if (!NamespacesHere)
        GTEST_SKIP() << "a user namespace needs a process of one thread";
    struct Case
    {
        std::string name;
        uid_t owner;
        gid_t group;
        std::string expected;
    };
    const Case cases[] = {
        {"a primary group that the namespace does not map", 40025, 200,
         "13 Cannot act as gina here. Its group 200 cannot be set, as before"},
        {"another group that the namespace does not map", 40024, 40024, "0 , switched 40024:40024 40024"},
        {"a user whose groups are all mapped", Alice, Alice, "0 , switched 40001:40001 40000 40001"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = Home("cannot-" + std::to_string(++n), c.owner, c.group);
        EXPECT_EQ(InChild(
                      home,
                      [] {
                          const std::string before = ThreadIds();
                          std::string switched;
                          std::string text;
                          int error = 0;
                          {
                              const TActAsUser acting;
                              error = acting.Error();
                              switched = ThreadIds();
                              text = acting.ErrorText();
                          }
                          return std::to_string(error) + " " + text + ", " +
                                 (error != 0 ? (switched == before ? "as before" : switched) : "switched " + switched);
                      },
                      [] { return EnterUserNamespace(nmRangeWithNobody); }),
                  c.expected);
    }
}

// Where root may not act for HOME's owner, the step is refused and nothing changes:
// the thread keeps root's ids, and no switch is tried half-way.
TEST_F(ActingUserTest, AStepForAUserThatCannotBeActedForIsRefused)
{
    struct Case
    {
        std::string name;
        uid_t owner;
        TNamespaceMap map;
        bool inNamespace;
    };
    const Case cases[] = {
        {"an owner the user database does not know", 40009, nmRootAlone, false},
        {"an owner the namespace does not map", Alice, nmRootAlone, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inNamespace && !NamespacesHere)
            continue;
        const std::string home = Home("refused-" + std::to_string(++n), c.owner, c.owner);
        EXPECT_EQ(InChild(
                      home,
                      [] {
                          const std::string before = ThreadIds();
                          const TActAsUser acting;
                          return std::string(std::strerror(acting.Error())) + ", " +
                                 (ThreadIds() == before ? "as before" : ThreadIds()) + ", blocked " +
                                 std::to_string(SignalsBlocked());
                      },
                      [&] { return c.inNamespace ? EnterUserNamespace(c.map) : std::string(); }),
                  "Permission denied, as before, blocked 0");
    }
}
