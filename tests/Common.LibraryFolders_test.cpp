#include "Common.LibraryFolders.h"

#include "Common.ActingUser.h"
#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using TestSupport::Alice;

namespace {

std::string Describe(const TLibraryFolders& folders)
{
    if (!folders.Moved)
        return "as the environment says";
    return folders.Config + " " + folders.Cache + " " + folders.Data + " " + folders.State;
}

} // namespace

// Only root whose HOME is not a folder of its own has the folders moved, and then
// always below root's home in the user database, or where nothing can be made.
TEST(ChooseLibraryFolders, OnlyRootWithAHomeNotItsOwnKeepsThemInRootsHome)
{
    TActingUser alice;
    alice.Uid = Alice;
    alice.Switch = true;
    TActingUser unknownOwner;
    unknownOwner.Uid = 40009;
    unknownOwner.Refusal = "The owner of HOME, user 40009, is not in the user database";
    TActingUser rootsHome;
    rootsHome.RootsOwnHome = true;
    TActingUser noHome;   // unset, or leading nowhere
    const std::string moved = "/root/.config /root/.cache /root/.local/share /root/.local/state";
    const std::string nowhere =
        "/dev/null/.config /dev/null/.cache /dev/null/.local/share /dev/null/.local/state";
    struct Case
    {
        const char* name;
        bool root;
        const TActingUser& user;
        std::string rootHome;
        std::string expected;
    };
    const Case cases[] = {
        {"root with a user's HOME", true, alice, "/root", moved},
        {"root's home given with a trailing slash", true, alice, "/root/", moved},
        {"root whose home is /", true, alice, "/", "/.config /.cache /.local/share /.local/state"},
        {"root with the HOME of a refused owner", true, unknownOwner, "/root", moved},
        {"root with no HOME, or one that leads nowhere", true, noHome, "/root", moved},
        {"root without an entry in the user database", true, alice, "", nowhere},
        {"root whose home there is no absolute path", true, alice, "root", nowhere},
        // Neighbours: as before.
        {"root with its own HOME", true, rootsHome, "/root", "as the environment says"},
        {"a user in their own session", false, TActingUser{}, "/root", "as the environment says"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Describe(ChooseLibraryFolders(c.root, c.user, c.rootHome)), c.expected);
    }
}

namespace {

const char* const XdgNames[] = {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"};

// The XDG variables in an environment, one "NAME=value" or "NAME unset" each.
std::string XdgIn(const std::vector<std::string>& environment)
{
    std::string text;
    for (const std::string name : XdgNames) {
        const auto found = std::find_if(environment.begin(), environment.end(), [&](const std::string& entry) {
            return entry.rfind(name + "=", 0) == 0;
        });
        text += (found != environment.end() ? *found : name + " unset") + "\n";
    }
    return text;
}

std::vector<std::string> ThisEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.emplace_back(*entry);
    return environment;
}

// In a child that sees the test accounts, with HOME at home and the XDG variables
// as a user's session has them (config and data set, cache and state unset): the
// variables after MoveLibraryFolders, then those of StartingEnvironment.
std::string MovedInChild(const std::string& home)
{
    bool ended = false;
    const std::string result = TestSupport::RunForked(
        [&] {
            if (std::string refused = TestSupport::UseTestUsers(); !refused.empty())
                return refused;
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", "/srv/session/config", 1);
            ::setenv("XDG_DATA_HOME", "/srv/session/data", 1);
            ::unsetenv("XDG_CACHE_HOME");
            ::unsetenv("XDG_STATE_HOME");
            ::setenv("VELTRANE_OTHER", "kept", 1);
            const std::vector<std::string> before = ThisEnvironment();
            FixActingUser();
            if (!MoveLibraryFolders())
                return std::string("not moved");
            std::vector<std::string> started = StartingEnvironment();
            std::vector<std::string> expected = before;
            std::sort(started.begin(), started.end());
            std::sort(expected.begin(), expected.end());
            return XdgIn(ThisEnvironment()) + "started with: " +
                   (started == expected ? std::string("the environment given") : XdgIn(started));
        },
        ended);
    return ended ? result : "<child failed>";
}

} // namespace

// Root with a user's HOME: the libraries see root's folders, and a program started
// gets the variables as they were given, unset ones unset, the rest untouched.
TEST(MoveLibraryFolders, RootWithAUsersHomeMovesThemAndStartedProgramsGetThemBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test accounts need root";
    const TestSupport::TTempDir temp("veltrane-libfolders-");
    const fs::path alices = temp.Path() / "alice";
    fs::create_directory(alices);
    ASSERT_EQ(::chown(alices.c_str(), Alice, Alice), 0);
    const std::string rootHome = UserDatabaseHome(0);
    ASSERT_FALSE(rootHome.empty());
    EXPECT_EQ(MovedInChild(alices.string()), "XDG_CONFIG_HOME=" + rootHome + "/.config\n"
                                             "XDG_CACHE_HOME=" + rootHome + "/.cache\n"
                                             "XDG_DATA_HOME=" + rootHome + "/.local/share\n"
                                             "XDG_STATE_HOME=" + rootHome + "/.local/state\n"
                                             "started with: the environment given");
    // Neighbour: root with its own HOME keeps what it was given.
    EXPECT_EQ(MovedInChild(temp.Path().string()), "XDG_CONFIG_HOME=/srv/session/config\n"
                                                  "XDG_CACHE_HOME unset\n"
                                                  "XDG_DATA_HOME=/srv/session/data\n"
                                                  "XDG_STATE_HOME unset\n"
                                                  "started with: the environment given");
}
