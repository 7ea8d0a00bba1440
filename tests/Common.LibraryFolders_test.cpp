#include "Common.LibraryFolders.h"

#include "Common.ActingUser.h"
#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using TestSupport::Alice;
using TestSupport::Share;

namespace {

// One line: each variable's chosen value, "-" where the environment's stands.
std::string Describe(const TLibraryFolders& folders)
{
    std::string text;
    for (const std::optional<std::string>* folder : {&folders.Config, &folders.Cache, &folders.Data, &folders.State})
        text += (text.empty() ? "" : " ") + folder->value_or("-");
    return text;
}

} // namespace

// Root whose HOME is not its own has all four below its home in the user database;
// root with its own HOME keeps each folder that is root's alone, wherever it is named;
// anyone else keeps what the environment says.
TEST(ChooseLibraryFolders, RootKeepsThemWhereOnlyRootCanChangeThem)
{
    TActingUser alice;
    alice.Uid = Alice;
    alice.Switch = true;
    TActingUser unknownOwner;
    unknownOwner.Uid = 40009;
    unknownOwner.Refusal = "The owner of HOME, user 40009, is not in the user database";
    TActingUser rootsHome;
    rootsHome.RootsOwnHome = true;
    const TActingUser noHome;   // unset, or leading nowhere
    const TLibraryFolders unset;
    TLibraryFolders given;
    given.Config = "/root/xdg";            // root's alone
    given.Cache = "";                      // empty: below HOME, as unset
    given.Data = "/home/alice/.local/share";
    const std::set<std::string> alone = {"/root/xdg", "/root/.config", "/root/.cache", "/root/.local/share",
                                         "/root/.local/state"};
    const auto rootsAlone = [&](const std::string& path) { return alone.count(path) != 0; };
    const std::string moved = "/root/.config /root/.cache /root/.local/share /root/.local/state";
    struct Case
    {
        const char* name;
        bool root;
        const TActingUser& user;
        const TLibraryFolders& given;
        std::string home;
        std::string rootHome;
        std::string expected;
    };
    const Case cases[] = {
        {"root with a user's HOME", true, alice, unset, "/home/alice", "/root", moved},
        {"root with a user's HOME, whatever the variables say", true, alice, given, "/home/alice", "/root", moved},
        {"root's home given with a trailing slash", true, alice, unset, "/home/alice", "/root/", moved},
        {"root whose home is /", true, alice, unset, "/home/alice", "/",
         "/.config /.cache /.local/share /.local/state"},
        {"root with the HOME of a refused owner", true, unknownOwner, unset, "/home/x", "/root", moved},
        {"root with no HOME, or one that leads nowhere", true, noHome, unset, "", "/root", moved},
        {"root without an entry in the user database", true, alice, unset, "/home/alice", "",
         "/dev/null/.config /dev/null/.cache /dev/null/.local/share /dev/null/.local/state"},
        {"root whose home there is no absolute path", true, alice, unset, "/home/alice", "root",
         "/dev/null/.config /dev/null/.cache /dev/null/.local/share /dev/null/.local/state"},
        {"root with its own HOME in a folder others may change", true, rootsHome, unset, "/tmp", "/root", moved},
        {"root with its own HOME, a variable that names a user's folder", true, rootsHome, given, "/root", "/root",
         "- - /root/.local/share -"},
        // Neighbours: as before.
        {"root with its own HOME", true, rootsHome, unset, "/root", "/root", "- - - -"},
        {"a user in their own session", false, TActingUser{}, given, "/home/alice", "/root", "- - - -"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ChooseLibraryFolders(c.root, c.user, c.given, c.home, c.rootHome, rootsAlone)),
                  c.expected);
    }
}

namespace {

// What run gives back in a child that sees the test accounts and has a folder of
// root's own (0700) bound over /root, which before puts things into first.
std::string WithRootsHome(const std::function<void(const fs::path& roots)>& before,
                          const std::function<std::string()>& run)
{
    const TestSupport::TTempDir temp("veltrane-libfolders-");
    const fs::path roots = temp.Path() / "root";
    fs::create_directory(roots);
    ::chmod(roots.c_str(), 0700);
    before(roots);
    bool ended = false;
    const std::string result = TestSupport::RunForked(
        [&] {
            if (std::string refused = TestSupport::UseTestUsers(); !refused.empty())
                return refused;
            if (::mount(roots.c_str(), "/root", nullptr, MS_BIND, nullptr) != 0)
                return std::string("cannot bind over /root: ") + std::strerror(errno);
            return run();
        },
        ended);
    return ended ? result : "<child failed>";
}

void Owned(const fs::path& path, uid_t owner, gid_t group, mode_t mode)
{
    ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    }
}

} // namespace

// A folder is root's alone where nobody else may change any folder or link on the
// way to it (a sticky folder keeps root's entries in place, not what is missing);
// what does not exist yet counts by the folder it would be made in.
TEST(RootsAlone, NobodyButRootMayChangeAnythingOnTheWay)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test accounts need root";
    struct Case
    {
        std::string path;
        bool alone;
    };
    const Case cases[] = {
        {"/root", true},
        {"/root/", true},
        {"/root/missing/deeper", true},
        {"/root/own", true},
        {"/root/grouproot", true},                // group-writable, the group root
        {"/root/groupshare", false},              // group-writable, another group
        {"/root/open", false},                    // writable by all
        {"/root/open/missing", false},
        {"/root/sticky", false},                  // as /tmp: others put names there
        {"/root/sticky/missing", false},
        {"/root/sticky/roots", true},             // root's folder, which others cannot move
        {"/root/sticky/rootslink", true},         // root's link there to root's folder
        {"/root/sticky/roots/..", false},
        {"/root/sticky/alices", false},
        {"/root/open/roots", false},              // others may move it
        {"/root/alices", false},
        {"/root/alices/missing", false},
        {"/root/own/../open", false},
        {"/root/own/./sub", true},
        {"/root/tomine", true},                   // root's link to root's folder
        {"/root/toabsolute/sub", true},           // ... by an absolute path
        {"/root/toalices", false},                // root's link to a user's folder
        {"/root/alicelink", false},               // a user's link to root's folder
        {"/root/alices/link", false},             // root's link in a user's folder
        {"/root/file", false},
        {"root", false},
        {"", false},
    };
    const std::string result = WithRootsHome(
        [](const fs::path& roots) {
            for (const char* name : {"own", "own/sub", "grouproot", "groupshare", "open", "open/roots", "sticky",
                                     "sticky/roots", "sticky/alices", "alices"})
                fs::create_directory(roots / name);
            Owned(roots / "sticky/alices", Alice, Alice, 0700);
            fs::create_directory_symlink("/root/own", roots / "sticky/rootslink");
            Owned(roots / "own", 0, 0, 0755);
            Owned(roots / "grouproot", 0, 0, 0770);
            Owned(roots / "groupshare", 0, Share, 0770);
            Owned(roots / "open", 0, 0, 0777);
            Owned(roots / "sticky", 0, 0, 01777);
            Owned(roots / "alices", Alice, Alice, 0700);
            fs::create_directory_symlink("own", roots / "tomine");
            fs::create_directory_symlink("/root/own", roots / "toabsolute");
            fs::create_directory_symlink("alices", roots / "toalices");
            fs::create_directory_symlink("own", roots / "alicelink");
            Owned(roots / "alicelink", Alice, Alice, 0);
            fs::create_directory_symlink("/root/own", roots / "alices/link");
            std::ofstream(roots / "file") << "a file\n";
        },
        [&] {
            std::string seen;
            for (const Case& c : cases)
                seen += c.path + (RootsAlone(c.path) ? " alone\n" : " not alone\n");
            return seen;
        });
    std::string expected;
    for (const Case& c : cases)
        expected += c.path + (c.alone ? " alone\n" : " not alone\n");
    EXPECT_EQ(result, expected);
}

namespace {

const char* const XdgNames[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};

std::vector<std::string> ThisEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

// The XDG variables of this process, one "NAME=value" or "NAME unset" a line.
std::string XdgHere()
{
    std::string text;
    for (const char* name : XdgNames) {
        const char* value = std::getenv(name);
        text += std::string(name) + (value != nullptr ? "=" + std::string(value) : " unset") + "\n";
    }
    return text;
}

// With HOME at home and the XDG variables as a session may have them (config set to
// root's own folder, data to a user's, cache and state unset): the variables after
// MoveLibraryFolders, and whether StartingEnvironment is the environment given.
std::string MovedFor(const std::string& home)
{
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", "/root/xdg", 1);
    ::setenv("XDG_DATA_HOME", "/root/alices", 1);
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("XDG_STATE_HOME");
    std::vector<std::string> before = ThisEnvironment();
    FixActingUser();
    if (!MoveLibraryFolders())
        return "not moved";
    std::vector<std::string> started = StartingEnvironment();
    std::sort(started.begin(), started.end());
    std::sort(before.begin(), before.end());
    return XdgHere() + (started == before ? "started with the environment given" : "started with another");
}

} // namespace

// The libraries see what was chosen; a program started gets the variables as they
// were given, unset ones unset, and everything else untouched.
TEST(MoveLibraryFolders, SetsTheChosenFoldersAndStartedProgramsGetTheGivenOnesBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test accounts need root";
    const auto folders = [](const fs::path& roots) {
        fs::create_directory(roots / "alices");
        Owned(roots / "alices", Alice, Alice, 0700);
    };
    EXPECT_EQ(WithRootsHome(folders, [] { return MovedFor("/root/alices"); }),
              "XDG_CONFIG_HOME=/root/.config\n"
              "XDG_CACHE_HOME=/root/.cache\n"
              "XDG_DATA_HOME=/root/.local/share\n"
              "XDG_STATE_HOME=/root/.local/state\n"
              "started with the environment given");
    // Root with its own HOME keeps what is root's alone.
    EXPECT_EQ(WithRootsHome(folders, [] { return MovedFor("/root"); }),
              "XDG_CONFIG_HOME=/root/xdg\n"
              "XDG_CACHE_HOME unset\n"
              "XDG_DATA_HOME=/root/.local/share\n"
              "XDG_STATE_HOME unset\n"
              "started with the environment given");
}
