#include "Common.Files.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }

mode_t ModeOf(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// ResolveSaveTarget's answer for path: the target when error is 0, else that error.
void ExpectTarget(const std::string& path, const std::string& expected, int expectedError)
{
    std::string target;
    int error = 0;
    EXPECT_EQ(ResolveSaveTarget(path, target, error), expectedError == 0);
    EXPECT_EQ(error, expectedError);
    if (expectedError == 0) {
        EXPECT_EQ(target, expected);
    }
}

} // namespace

TEST(Files, ASaveReachesTheFileAtTheEndOfItsLinks)
{
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    fs::create_directories(dir / "a" / "b");
    Touch(dir / "plain");
    fs::create_symlink(dir / "plain", dir / "absolute");
    fs::create_symlink("b/../../plain", dir / "a" / "relative");   // counted from the link's folder
    fs::create_symlink("a/relative", dir / "chain");
    fs::create_symlink("a/b/not-yet", dir / "dangling");
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");

    struct Case { std::string path; std::string target; int error; };
    const std::string d = dir.string();
    const Case cases[] = {
        {d + "/plain", d + "/plain", 0},
        {d + "/missing", d + "/missing", 0},
        {d + "/absolute", d + "/plain", 0},
        {d + "/a/relative", d + "/a/b/../../plain", 0},
        {d + "/chain", d + "/a/b/../../plain", 0},
        {d + "/dangling", d + "/a/b/not-yet", 0},
        {d + "/loop1", "", ELOOP},
        // A path that ends in "/" names a folder, as the system reads it.
        {d + "/plain/", "", ENOTDIR},
        {d + "/missing/", "", ENOENT},
        {d + "/absolute/", "", ENOTDIR},
        {d + "/a/b/", d + "/a/b/.", 0},
        {d + "/a//b//", d + "/a/b/.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ExpectTarget(c.path, c.target, c.error);
    }

    // A name without a folder counts from the current folder.
    const fs::path saved = fs::current_path();
    fs::current_path(dir / "a");
    std::string target;
    int error = 0;
    EXPECT_TRUE(ResolveSaveTarget("relative", target, error));
    EXPECT_EQ(target, "b/../../plain");
    fs::current_path(saved);
}

TEST(Files, ALinkInASharedFolderIsFollowedOnlyWhenItsOwnerMayBeTrusted)
{
    // Links in a folder that users other than its owner may write to (/tmp, a group's
    // share, sticky or not) are followed only when they are the saving user's, root's
    // or the folder owner's; root is held to that too. Where only the folder's owner
    // may write, any link is followed.
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    const uid_t me = ::geteuid();
    constexpr uid_t nobody = 65534;
    Touch(dir / "notes.txt");
    struct Case { std::string name; mode_t folderMode; uid_t folderOwner; uid_t linkOwner; int error; };
    const Case cases[] = {
        {"own link, shared folder", 01777, me, me, 0},
        {"another's link, shared folder", 01777, me, nobody, EACCES},
        {"the folder owner's link, shared folder", 01777, nobody, nobody, 0},
        {"another's link, private folder", 0755, me, nobody, 0},
        {"another's link, writable folder without sticky bit", 0777, me, nobody, EACCES},
        {"another's link, sticky folder not writable by all", 01770, me, nobody, EACCES},
        {"another's link, a group's share", 02770, me, nobody, EACCES},
        {"another's link, a group's sticky share", 03770, me, nobody, EACCES},
        {"another's link, a folder its group may write to", 0775, me, nobody, EACCES},
        {"another's link, a folder its group may only read", 02750, me, nobody, 0},
        {"the folder owner's link, a group's share", 02770, nobody, nobody, 0},
        {"root's link, another's group share", 02770, nobody, 0, 0},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.folderOwner != me || c.linkOwner != me) && me != 0) {
            skipped = true;
            continue;
        }
        const fs::path folder = dir / ("folder-" + std::to_string(&c - cases));
        fs::create_directory(folder);
        const fs::path link = folder / "map.csv";
        fs::create_symlink(dir / "notes.txt", link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        std::string target;
        int error = 0;
        EXPECT_EQ(ResolveSaveTarget(link.string(), target, error), c.error == 0);
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(target, (dir / "notes.txt").string());
        }
    }

    // A chain is refused at the link that may not be followed, wherever it is in the chain.
    if (me == 0) {
        const fs::path shared = dir / "shared";
        fs::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        fs::create_symlink(dir / "notes.txt", shared / "theirs");
        ASSERT_EQ(::lchown((shared / "theirs").c_str(), nobody, static_cast<gid_t>(-1)), 0);
        fs::create_symlink("shared/theirs", dir / "mine");
        std::string target;
        int error = 0;
        EXPECT_FALSE(ResolveSaveTarget((dir / "mine").string(), target, error));
        EXPECT_EQ(error, EACCES);
    }
    if (skipped)
        GTEST_SKIP() << "links of another user need root (lchown)";
}

TEST(Files, EveryLinkOnThePathIsPutToTheSameRule)
{
    // Another user's link in a shared folder leads nowhere, wherever it stands
    // on the way: as the folder part of the path, or inside the text of a link that
    // was followed. Links that may be followed are replaced by their text, so the
    // target holds no link at all.
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    const std::string d = dir.string();
    const uid_t me = ::geteuid();
    constexpr uid_t nobody = 65534;
    fs::create_directories(dir / "private" / "sub");
    fs::create_directories(dir / "home-real" / "reports");
    fs::create_directory(dir / "shared");
    fs::create_directory(dir / "open");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    const auto link = [&](const std::string& text, const fs::path& at, uid_t owner) {
        fs::create_symlink(text, at);
        ASSERT_EQ(::lchown(at.c_str(), owner, static_cast<gid_t>(-1)), 0) << at << ": " << std::strerror(errno);
    };
    link(d + "/home-real", dir / "home", me);             // a HOME that is a link
    link(d + "/private", dir / "shared" / "mine", me);    // the user's own link in /tmp
    link("../home/reports", dir / "shared" / "up", me);   // relative, through another link
    link("../home-real/reports", dir / "shared" / "rel", me);
    link("loop-b", dir / "loop-a", me);
    link("loop-a", dir / "loop-b", me);
    bool skipped = me != 0;
    if (me == 0) {
        link(d + "/private", dir / "shared" / "dir", nobody);
        link(d + "/private", dir / "open" / "dir", nobody);      // no sticky bit: still another's
        link("shared/dir/sub", dir / "via-theirs", me);          // the user's link, their link in its text
        link(d + "/shared/dir", dir / "private" / "back", me);
    }

    struct Case { std::string path; std::string target; int error; bool needsRoot; };
    const Case cases[] = {
        {d + "/home/reports/out.csv", d + "/home-real/reports/out.csv", 0, false},
        {d + "/shared/mine/sub/out.csv", d + "/private/sub/out.csv", 0, false},
        {d + "/shared/up/out.csv", d + "/home-real/reports/out.csv", 0, false},
        {d + "/shared/rel/out.csv", d + "/shared/../home-real/reports/out.csv", 0, false},
        {d + "/shared/mine/../home/x.csv", d + "/home-real/x.csv", 0, false},
        {d + "/loop-a/out.csv", "", ELOOP, false},
        {d + "/shared/dir/out.csv", "", EACCES, true},
        {d + "/shared/dir/sub/deeper/out.csv", "", EACCES, true},
        {d + "/via-theirs/out.csv", "", EACCES, true},
        {d + "/private/back/out.csv", "", EACCES, true},
        {d + "/open/dir/sub/out.csv", "", EACCES, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.needsRoot && me != 0)
            continue;
        ExpectTarget(c.path, c.target, c.error);
    }
    if (skipped)
        GTEST_SKIP() << "links of another user need root (lchown)";
}

TEST(Files, BelowASharedFolderTheWalkTrustsNoMoreThanAbove)
{
    // A folder that another member made in a shared folder gives its owner no trust:
    // it is walked as shared, and their links in it or below it are not followed.
    // The walk's trust never relaxes on the way: ".." keeps it, a relative path counts
    // the folders above the current one, and only an absolute link starts afresh.
    if (::geteuid() != 0)
        GTEST_SKIP() << "folders and links of another user need root (chown)";
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    const std::string d = dir.string();
    constexpr uid_t nobody = 65534;
    const auto own = [](const fs::path& path, uid_t owner, mode_t mode) {
        ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path << ": " << std::strerror(errno);
        if (!fs::is_symlink(path)) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        }
    };
    const auto link = [&](const std::string& text, const fs::path& at, uid_t owner) {
        fs::create_symlink(text, at);
        own(at, owner, 0);
    };
    fs::create_directories(dir / "private");
    fs::create_directories(dir / "shared" / "theirs" / "deeper");
    fs::create_directories(dir / "shared" / "mine");
    fs::create_directories(dir / "home");
    ASSERT_NO_FATAL_FAILURE(own(dir / "shared", 0, 01777));
    ASSERT_NO_FATAL_FAILURE(own(dir / "shared" / "theirs", nobody, 0755));
    ASSERT_NO_FATAL_FAILURE(own(dir / "shared" / "theirs" / "deeper", nobody, 0755));
    ASSERT_NO_FATAL_FAILURE(own(dir / "home", nobody, 0755));   // a user's home: no shared folder holds it
    ASSERT_NO_FATAL_FAILURE(link(d + "/private", dir / "shared" / "theirs" / "l", nobody));
    ASSERT_NO_FATAL_FAILURE(link(d + "/private", dir / "shared" / "theirs" / "deeper" / "l", nobody));
    ASSERT_NO_FATAL_FAILURE(link(d + "/private", dir / "home" / "l", nobody));
    ASSERT_NO_FATAL_FAILURE(link(d + "/home/l", dir / "shared" / "theirs" / "abs", 0));
    ASSERT_NO_FATAL_FAILURE(link("../../home/l", dir / "shared" / "theirs" / "rel", 0));
    ASSERT_NO_FATAL_FAILURE(link(d + "/private", dir / "shared" / "mine" / "l", 0));

    struct Case { std::string name; std::string cwd; std::string path; std::string target; int error; };
    const std::string home = d + "/private/x.csv";
    const Case cases[] = {
        {"their link in their folder", "", d + "/shared/theirs/l/x.csv", "", EACCES},
        {"their link deeper down", "", d + "/shared/theirs/deeper/l/x.csv", "", EACCES},
        {"their link after \"..\"", "", d + "/shared/theirs/deeper/../l/x.csv", "", EACCES},
        {"their link, from their folder as the current one", d + "/shared/theirs", "l/x.csv", "", EACCES},
        {"their link, up from below their folder", d + "/shared/theirs/deeper", "../l/x.csv", "", EACCES},
        {"root's relative link up and out keeps the share's trust", "", d + "/shared/theirs/rel/x.csv", "",
         EACCES},
        // Neighbours.
        {"root's absolute link starts afresh", "", d + "/shared/theirs/abs/x.csv", home, 0},
        {"root's own folder in the share", "", d + "/shared/mine/l/x.csv", home, 0},
        {"a user's home, the user's link", "", d + "/home/l/x.csv", home, 0},
        {"a user's home as the current folder", d + "/home", "l/x.csv", home, 0},
    };
    const fs::path saved = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(c.cwd.empty() ? saved : fs::path(c.cwd));
        ExpectTarget(c.path, c.target, c.error);
    }
    fs::current_path(saved);
}

TEST(Files, TheTemporaryNameFitsWhereTheTargetFits)
{
    const TestSupport::TTempDir temp("files-");
    const TFileHandle folder(::open(temp.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.IsOpen());
    const std::string umlauts = [] {
        std::string text = "x";
        for (int i = 0; i < 126; ++i)
            text += "\xC3\xBC";
        return text + "x";
    }();
    struct Case { std::string name; std::string suffix; std::string temporary; };
    const Case cases[] = {
        {"report.csv", ".XXXXXX", "report.csv.XXXXXX"},
        {"report.csv", ".1234abcd.tmp", "report.csv.1234abcd.tmp"},
        {std::string(248, 'n'), ".XXXXXX", std::string(248, 'n') + ".XXXXXX"},
        {std::string(249, 'n'), ".XXXXXX", std::string(248, 'n') + ".XXXXXX"},
        {std::string(255, 'n'), ".1234abcd.tmp", std::string(242, 'n') + ".1234abcd.tmp"},
        // Cut before the character that would be split (byte 248 is inside an "ü").
        {umlauts, ".XXXXXX", umlauts.substr(0, 247) + ".XXXXXX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TemporaryNameIn(folder.Get(), c.name, c.suffix), c.temporary);
    }

    // The longest name the folder takes leaves room for a temporary file beside it,
    // made with the mode asked for (under the umask), and each one is new.
    const std::string longest(255, 'n');
    const mode_t oldMask = ::umask(022);
    std::string first, second;
    const TFileHandle one(CreateTemporaryIn(folder.Get(), longest, 0640, first));
    const TFileHandle two(CreateTemporaryIn(folder.Get(), longest, 0666, second));
    ::umask(oldMask);
    ASSERT_TRUE(one.IsOpen()) << std::strerror(errno);
    ASSERT_TRUE(two.IsOpen()) << std::strerror(errno);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.ends_with(".tmp")) << first;
    EXPECT_EQ(ModeOf(temp.Path() / first), 0640u);
    EXPECT_EQ(ModeOf(temp.Path() / second), 0644u);
    EXPECT_EQ(::renameat(folder.Get(), first.c_str(), folder.Get(), longest.c_str()), 0) << std::strerror(errno);
}

TEST(Files, OnlyTheUsersOwnFilesAreClosedToOthers)
{
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    struct Case { std::string name; bool folder; mode_t before; mode_t after; };
    const Case cases[] = {
        {"open", false, 0644, 0600}, {"group", false, 0660, 0600}, {"private", false, 0600, 0600},
        {"read-only", false, 0444, 0400}, {"setuid", false, 04755, 04700},
        {"folder", true, 0755, 0700}, {"shared-folder", true, 0777, 0700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        if (c.folder)
            fs::create_directory(path);
        else
            Touch(path);
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        RestrictToOwner(path.string());
        EXPECT_EQ(ModeOf(path), c.after);
    }

    // A link is followed as a save follows it: the file at its end is closed, the
    // link stays. Another user's link in a shared sticky folder is not followed.
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    struct LinkCase { std::string name; fs::path link; fs::path end; bool folder; uid_t linkOwner; mode_t after; };
    const uid_t me = ::geteuid();
    const LinkCase links[] = {
        {"own link to a file", dir / "link", dir / "end-file", false, me, 0600},
        // A folder that a link leads to is its owner's choice (a home folder, a share).
        {"own link to a folder", dir / "folder-link", dir / "end-folder", true, me, 0755},
        {"own link in a shared folder", shared / "mine", dir / "end-mine", false, me, 0600},
        {"another's link in a shared folder", shared / "theirs", dir / "end-theirs", false, 65534, 0644},
    };
    for (const LinkCase& c : links) {
        SCOPED_TRACE(c.name);
        if (c.linkOwner != me && me != 0)
            continue;
        if (c.folder)
            fs::create_directory(c.end);
        else
            Touch(c.end);
        ASSERT_EQ(::chmod(c.end.c_str(), c.folder ? 0755 : 0644), 0);
        fs::create_symlink(c.end, c.link);
        ASSERT_EQ(::lchown(c.link.c_str(), c.linkOwner, static_cast<gid_t>(-1)), 0);
        RestrictToOwner(c.link.string());
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(ModeOf(c.end), c.after);
    }
    fs::create_symlink("circle", dir / "circle");
    RestrictToOwner((dir / "circle").string());
    EXPECT_TRUE(fs::is_symlink(dir / "circle"));

    RestrictToOwner((dir / "missing").string());
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // Another user's file is not ours to change.
    if (::geteuid() == 0) {
        Touch(dir / "theirs");
        ::chmod((dir / "theirs").c_str(), 0644);
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        RestrictToOwner((dir / "theirs").string());
        EXPECT_EQ(ModeOf(dir / "theirs"), 0644u);
    }
}

TEST(Files, ANameIsNeverPassedUnlookedAtWhateverTheLengthOfThePath)
{
    // Each name is looked at on its own, in the folder held open: a link whose text
    // makes the whole path longer than the system takes in one call does not let the
    // names after it pass as "no link", and a name too long to look at fails.
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    const std::string d = dir.string();
    fs::create_directories(dir / "private" / "sub");
    fs::create_directory(dir / "shared");
    ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
    std::string longText;
    while (longText.size() < PATH_MAX - 100)
        longText += "./";
    fs::create_symlink(longText + "shared", dir / "long");
    fs::create_symlink(longText + "private", dir / "long-private");
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::create_symlink(d + "/private", dir / "shared" / "theirs");
        ASSERT_EQ(::lchown((dir / "shared" / "theirs").c_str(), 65534, static_cast<gid_t>(-1)), 0);
    }
    struct Case { std::string path; int error; bool needsRoot; };
    const Case cases[] = {
        {d + "/long/theirs/sub/out.csv", EACCES, true},
        {d + "/" + std::string(NAME_MAX + 1, 'n') + "/out.csv", ENAMETOOLONG, false},
        {d + "/private/" + std::string(NAME_MAX + 1, 'n'), ENAMETOOLONG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        if (c.needsRoot && !root)
            continue;
        TFilePlace place;
        int error = 0;
        EXPECT_FALSE(FindFilePlace(c.path, place, error));
        EXPECT_EQ(error, c.error);
    }
    // The long link itself is followed where nothing on its way forbids it.
    TFilePlace place;
    int error = 0;
    ASSERT_TRUE(FindFilePlace(d + "/long-private/sub/out.csv", place, error)) << std::strerror(error);
    EXPECT_EQ(place.Name, "out.csv");
    EXPECT_FALSE(place.Exists);
    struct stat sub {};
    ASSERT_EQ(::stat((dir / "private" / "sub").c_str(), &sub), 0);
    EXPECT_EQ(place.FolderInfo.st_ino, sub.st_ino);
    if (!root)
        GTEST_SKIP() << "links of another user need root (lchown)";
}

TEST(Files, WhatIsSwappedInAfterItsLookIsNeverFollowed)
{
    // After each look at a name, the name is replaced by a link to a decoy folder or
    // file: the walk either fails or ends where the look showed, never in the decoy.
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    const std::string d = dir.string();
    struct Case { std::string swapped; bool walkFails; };
    const Case cases[] = {
        {"/a", true},      // a folder on the way
        {"/a/b", true},
        {"/a/b/out.csv", false},   // the last name: found, but its open refuses the link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swapped);
        fs::remove_all(dir / "a");
        fs::remove_all(dir / "decoy");
        fs::create_directories(dir / "a" / "b");
        fs::create_directories(dir / "decoy" / "b");
        Touch(dir / "a" / "b" / "out.csv");
        Touch(dir / "decoy" / "b" / "out.csv");
        Touch(dir / "decoy" / "out.csv");
        const std::string swapped = d + c.swapped;
        FilePlaceAfterLook = [&](const std::string& looked) {
            if (looked != swapped)
                return;
            fs::rename(swapped, d + "/moved-away");
            fs::create_symlink(d + (c.swapped == "/a/b/out.csv" ? "/decoy/out.csv" : "/decoy"), swapped);
        };
        TFilePlace place;
        int error = 0;
        const bool found = FindFilePlace(d + "/a/b/out.csv", place, error);
        FilePlaceAfterLook = nullptr;
        fs::remove_all(d + "/moved-away");
        EXPECT_EQ(found, !c.walkFails) << std::strerror(error);
        if (found) {
            const int fd = OpenFilePlace(place, O_WRONLY);
            EXPECT_LT(fd, 0);
            EXPECT_EQ(errno, ELOOP);
            if (fd >= 0)
                ::close(fd);
        } else {
            EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << std::strerror(error);
        }
    }
}

TEST(Files, ClosedStandardDescriptorsAreGivenTheNullDevice)
{
    // Run in a child: the test's own descriptors stay as they are.
    struct Case { std::string name; std::vector<int> closed; };
    const Case cases[] = {
        {"all three", {0, 1, 2}}, {"output", {1}}, {"error", {2}}, {"input and error", {0, 2}}, {"none", {}},
    };
    struct stat null {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Descriptor 1 is a pipe's in "none" so that what stays open can be told apart.
            int keep[2];
            if (::pipe(keep) != 0 || ::dup2(keep[1], 1) < 0)
                ::_exit(10);
            for (int fd : c.closed)
                ::close(fd);
            OpenStandardDescriptors();
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat info {};
                if (::fstat(fd, &info) != 0)
                    ::_exit(20 + fd);
                const bool closed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
                if (closed && !(S_ISCHR(info.st_mode) && info.st_rdev == null.st_rdev))
                    ::_exit(30 + fd);
                if (!closed && fd == 1 && !S_ISFIFO(info.st_mode))
                    ::_exit(40);   // an open descriptor is left as it was
            }
            const int next = ::open("/dev/null", O_RDONLY);
            ::_exit(next > 2 ? 0 : 50);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}
