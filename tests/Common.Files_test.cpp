#include "Common.Files.h"

#include "Common.ActingUser.h"
#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>
#include <algorithm>

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452
#endif
// The inode flags of <linux/fs.h>, whose other names clash with <sys/mount.h>.
#ifndef FS_IOC_SETFLAGS
#define FS_IOC_GETFLAGS _IOR('f', 1, long)
#define FS_IOC_SETFLAGS _IOW('f', 2, long)
#define FS_IMMUTABLE_FL 0x00000010
#define FS_APPEND_FL 0x00000020
#endif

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

// A link with text at at, owned by owner.
void MakeLink(const std::string& text, const fs::path& at, uid_t owner)
{
    fs::create_symlink(text, at);
    ASSERT_EQ(::lchown(at.c_str(), owner, static_cast<gid_t>(-1)), 0) << at << ": " << std::strerror(errno);
}

// "" when FindFilePlace answers path with error, where 0 means that the links were
// followed to a regular file; else a line that says what it did.
std::string WalkMismatch(const std::string& name, const std::string& path, int error)
{
    TFilePlace place;
    int found = 0;
    const bool followed = FindFilePlace(path, place, found) && place.Exists && S_ISREG(place.Entry.st_mode);
    if (error == 0 ? followed : found == error)
        return {};
    return name + ": " + (followed ? std::string("followed") : found != 0 ? std::strerror(found) : "not a file") +
           "\n";
}

// What run gives back in a child process, once become has made it what the rows need
// ("" when done, else why not: Made is false and Text says why).
struct TChildAnswer
{
    bool Made = false;
    std::string Text;
};
TChildAnswer RunInChild(const std::function<std::string()>& become, const std::function<std::string()>& run)
{
    bool ended = false;
    const std::string answer = TestSupport::RunForked(
        [&] {
            try {
                const std::string refused = become();
                return refused.empty() ? "+" + run() : "-" + refused;
            } catch (const std::exception& e) {
                return std::string("+exception: ") + e.what();
            }
        },
        ended);
    if (!ended || answer.empty())
        return {true, "the child ended without an answer"};
    return {answer[0] == '+', answer.substr(1)};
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

TEST(Files, ALinkWithASecondNameInASharedFolderIsNeverFollowed)
{
    // A hard link made to a link (root may make one, and anyone where the system does
    // not protect hard links) gives the link a name in a folder that its owner never
    // chose. In a folder walked as shared such a link is not followed, whoever owns
    // it, the saver's own included; a regular file's second name counts only when it
    // is not the saver's.
    const auto entry = [](mode_t type, uid_t owner, nlink_t names) {
        struct stat looked {};
        looked.st_mode = type | 0777;
        looked.st_uid = owner;
        looked.st_nlink = names;
        return looked;
    };
    TFolderTrust shared;
    shared.Shared = true;
    shared.Saver = TestSupport::Alice;
    TFolderTrust closed = shared;
    closed.Shared = false;
    struct RuleCase { std::string name; struct stat entry; const TFolderTrust& trust; bool planted; };
    const RuleCase rules[] = {
        {"the saver's link, two names", entry(S_IFLNK, TestSupport::Alice, 2), shared, true},
        {"root's link, two names", entry(S_IFLNK, 0, 2), shared, true},
        {"the saver's link, one name", entry(S_IFLNK, TestSupport::Alice, 1), shared, false},
        {"the saver's link, two names, a folder not shared", entry(S_IFLNK, TestSupport::Alice, 2), closed, false},
        {"the saver's file, two names", entry(S_IFREG, TestSupport::Alice, 2), shared, false},
        {"root's file, two names", entry(S_IFREG, 0, 2), shared, true},
    };
    for (const RuleCase& c : rules) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlantedInSharedFolder(c.entry, c.trust), c.planted);
    }

    if (::geteuid() != 0)
        GTEST_SKIP() << "a second name for a link, and links of other users, need root (linkat, lchown)";
    // The walks: as root, and as alice (a member of the share) in a child.
    const TestSupport::TTempDir temp("files-");
    const fs::path& dir = temp.Path();
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    Touch(dir / "notes.txt");
    ASSERT_EQ(::chmod((dir / "notes.txt").c_str(), 0644), 0);
    struct FolderSetUp { std::string name; mode_t mode; gid_t group; };
    for (const FolderSetUp& f : {FolderSetUp{"sticky", 01777, 0}, FolderSetUp{"share", 02770, TestSupport::Share},
                                 FolderSetUp{"private", 0755, 0}}) {
        fs::create_directory(dir / f.name);
        ASSERT_EQ(::chown((dir / f.name).c_str(), 0, f.group), 0);
        ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
    }
    // secondIn: the folder of the link's second name, "" for a link with one name.
    struct Case
    {
        std::string name;
        uid_t saver;
        std::string folder;
        uid_t linkOwner;
        std::string secondIn;
        int error;
    };
    const uid_t alice = TestSupport::Alice, bob = TestSupport::Bob;
    const Case cases[] = {
        {"root's link, second name beside it, sticky folder", 0, "sticky", 0, "sticky", EACCES},
        {"root's link, second name beside it, a group's share", 0, "share", 0, "share", EACCES},
        {"root's link, second name in a private folder, sticky folder", 0, "sticky", 0, "private", EACCES},
        {"the saver's link, second name beside it, sticky folder", alice, "sticky", alice, "sticky", EACCES},
        {"the saver's link, second name beside it, a group's share", alice, "share", alice, "share", EACCES},
        {"another's link, second name beside it, sticky folder", 0, "sticky", bob, "sticky", EACCES},
        // Neighbours.
        {"root's link, one name, sticky folder", 0, "sticky", 0, "", 0},
        {"root's link, one name, a group's share", 0, "share", 0, "", 0},
        {"the saver's link, one name, sticky folder", alice, "sticky", alice, "", 0},
        {"the saver's link, one name, a group's share", alice, "share", alice, "", 0},
        {"another's link, second name beside it, private folder", 0, "private", bob, "private", 0},
        {"root's link, second name in a sticky folder, private folder", 0, "private", 0, "sticky", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string number = std::to_string(&c - cases);
        const fs::path link = dir / c.folder / ("map-" + number + ".csv");
        ASSERT_NO_FATAL_FAILURE(MakeLink((dir / "notes.txt").string(), link, c.linkOwner));
        if (!c.secondIn.empty()) {
            const fs::path second = dir / c.secondIn / ("second-" + number + ".csv");
            ASSERT_EQ(::linkat(AT_FDCWD, link.c_str(), AT_FDCWD, second.c_str(), 0), 0) << std::strerror(errno);
            struct stat info {};
            ASSERT_EQ(::lstat(link.c_str(), &info), 0);
            ASSERT_TRUE(S_ISLNK(info.st_mode) && info.st_nlink == 2);
        }
        if (c.saver == 0) {
            EXPECT_EQ(WalkMismatch(c.name, link.string(), c.error), "");
            continue;
        }
        const TChildAnswer answer = RunInChild(
            [&] {
                const gid_t groups[] = {TestSupport::Share};
                const bool became = ::setgroups(1, groups) == 0 && ::setgid(c.saver) == 0 && ::setuid(c.saver) == 0;
                return std::string(became ? "" : "could not become the saver");
            },
            [&] { return WalkMismatch(c.name, link.string(), c.error); });
        ASSERT_TRUE(answer.Made) << answer.Text;
        EXPECT_EQ(answer.Text, "");
    }
}

TEST(Files, AnOwnerShownAsTheOverflowIdIsNoOneInAnotherUserNamespace)
{
    // Outside the system's own user namespace, every owner that the namespace does not
    // map shows as the overflow id (65534), and so does this process where nothing maps
    // it: an owner shown so is nobody the walk can trust, not as the saver, not as a
    // folder's owner, even where 65534 is mapped. In the system's namespace, nobody is
    // a user as any other.
    if (::geteuid() != 0)
        GTEST_SKIP() << "user namespaces with wider maps, and links of other users, need root";
    // The fixture stands beside the test where no shared folder holds it: with no map,
    // where everything shows as 65534, all that is in a shared folder is walked as
    // another member's, and the walks would not tell a link's owner from its folder's.
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path();
    bool unsharedWay = true;
    for (fs::path up = beside; up != up.root_path(); up = up.parent_path())
        unsharedWay = unsharedWay && (ModeOf(up) & (S_IWGRP | S_IWOTH)) == 0;
    const TestSupport::TTempDir temp(unsharedWay ? (beside / "files-ns-").string() : "files-ns-");
    const fs::path& dir = temp.Path();
    const std::string notes = (dir / "notes.txt").string();
    Touch(notes);
    ASSERT_EQ(::chmod(notes.c_str(), 0644), 0);
    constexpr uid_t nobody = 65534;
    const uid_t alice = TestSupport::Alice, bob = TestSupport::Bob, lead = TestSupport::Lead;
    struct FolderSetUp { std::string name; uid_t owner; mode_t mode; };
    for (const FolderSetUp& f : {FolderSetUp{"sticky", 0, 01777}, FolderSetUp{"private", 0, 0755},
                                 FolderSetUp{"bobs", bob, 01777}, FolderSetUp{"nobodys", nobody, 01777}}) {
        fs::create_directory(dir / f.name);
        ASSERT_EQ(::chown((dir / f.name).c_str(), f.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
    }
    struct LinkSetUp { std::string at; uid_t owner; };
    for (const LinkSetUp& l : {LinkSetUp{"sticky/bob", bob}, LinkSetUp{"sticky/alice", alice},
                               LinkSetUp{"sticky/nobody", nobody}, LinkSetUp{"sticky/root", 0},
                               LinkSetUp{"private/bob", bob}, LinkSetUp{"private/nobody", nobody},
                               LinkSetUp{"bobs/bob", bob}, LinkSetUp{"bobs/lead", lead},
                               LinkSetUp{"nobodys/nobody", nobody}})
        ASSERT_NO_FATAL_FAILURE(MakeLink(notes, dir / l.at, l.owner));

    enum TWhere { wSystem, wNoMap, wRootAlone, wRange };
    // madeInside: the link is made by root inside the namespace, just before the walk.
    struct Case { std::string name; TWhere where; std::string link; bool madeInside; int error; };
    const Case cases[] = {
        {"nobody's link, root's shared folder", wSystem, "sticky/nobody", false, EACCES},
        {"nobody's link, nobody's shared folder", wSystem, "nobodys/nobody", false, 0},
        {"nobody's link, a private folder", wSystem, "private/nobody", false, 0},
        // Nothing mapped: the process, root's files and bob's all show as 65534.
        {"an outer user's link, root's shared folder", wNoMap, "sticky/bob", false, EACCES},
        {"the outer root's link, root's shared folder", wNoMap, "sticky/root", false, EACCES},
        {"an outer user's link, a private folder", wNoMap, "private/bob", false, 0},
        // Root alone mapped.
        {"an outer user's link, root's shared folder", wRootAlone, "sticky/bob", false, EACCES},
        {"an outer user's link in an outer user's shared folder", wRootAlone, "bobs/lead", false, EACCES},
        {"the folder owner's link, the owner unmapped", wRootAlone, "bobs/bob", false, EACCES},
        {"root's link made inside, root's shared folder", wRootAlone, "sticky/inside-alone", true, 0},
        {"root's link made outside, root's shared folder", wRootAlone, "sticky/root", false, 0},
        {"an outer user's link, a private folder", wRootAlone, "private/bob", false, 0},
        // Root and 40000-65535 mapped, 65534 among them.
        {"nobody's link, root's shared folder", wRange, "sticky/nobody", false, EACCES},
        {"nobody's link, nobody's shared folder", wRange, "nobodys/nobody", false, EACCES},
        {"another member's link, root's shared folder", wRange, "sticky/alice", false, EACCES},
        {"another member's link in a mapped member's shared folder", wRange, "bobs/lead", false, EACCES},
        {"the folder owner's link, the owner mapped", wRange, "bobs/bob", false, 0},
        {"root's link made inside, root's shared folder", wRange, "sticky/inside-range", true, 0},
        {"nobody's link, a private folder", wRange, "private/nobody", false, 0},
    };
    // The rule itself: whether an owner counts as no one, and whom a shared folder of
    // 65534's trusts.
    const auto folderOfNoOne = [] {
        TFolderTrust trust;
        trust.Shared = true;
        trust.Saver = ::geteuid();
        trust.Owners = {nobody};
        return trust;
    };
    struct Check { std::string name; std::function<bool()> holds; bool expected[4]; };
    const Check checks[] = {
        {"65534 is no one", [] { return IsNoOne(nobody); }, {false, true, true, true}},
        {"this process is no one", [] { return IsNoOne(::geteuid()); }, {false, true, false, false}},
        {"root is no one", [] { return IsNoOne(0); }, {false, false, false, false}},
        {"65534's folder trusts 65534", [&] { return folderOfNoOne().Trusts(nobody); }, {true, false, false, false}},
        {"the saver is trusted", [&] { return folderOfNoOne().Trusts(::geteuid()); }, {true, false, true, true}},
    };
    const auto run = [&](TWhere where) {
        std::string mismatches;
        for (const Check& c : checks)
            if (c.holds() != c.expected[where])
                mismatches += c.name + ": " + (c.expected[where] ? "does not hold" : "holds") + "\n";
        for (const Case& c : cases) {
            if (c.where != where || (where == wNoMap && !unsharedWay))
                continue;
            const std::string link = (dir / c.link).string();
            if (c.madeInside && ::symlink(notes.c_str(), link.c_str()) != 0)
                mismatches += c.name + ": not made: " + std::strerror(errno) + "\n";
            mismatches += WalkMismatch(c.name, link, c.error);
        }
        return mismatches;
    };

    EXPECT_EQ(run(wSystem), "");
    std::string notMade;
    using TestSupport::nmNoMap, TestSupport::nmRootAlone, TestSupport::nmRangeWithNobody;
    for (const auto& [where, map, mapName] : {std::tuple{wNoMap, nmNoMap, "no map"},
                                              std::tuple{wRootAlone, nmRootAlone, "root alone"},
                                              std::tuple{wRange, nmRangeWithNobody, "a range with nobody"}}) {
        SCOPED_TRACE(mapName);
        const TChildAnswer answer = RunInChild([map] { return TestSupport::EnterUserNamespace(map); },
                                               [&run, where] { return run(where); });
        if (!answer.Made) {
            notMade += std::string(mapName) + ": " + answer.Text + "; ";
            continue;
        }
        EXPECT_EQ(answer.Text, "");
    }
    if (!unsharedWay)
        notMade += "the walks with no map: a shared folder holds " + beside.string();
    if (!notMade.empty())
        GTEST_SKIP() << notMade;
}

TEST(Files, AModeIsTightenedWithoutProc)
{
    // Without /proc (a container, a chroot) no descriptor can be reached by a path:
    // the mode is changed through the descriptor itself, the O_PATH one the walk held
    // included, where the kernel has the call for it.
    if (::geteuid() != 0)
        GTEST_SKIP() << "a mount namespace without /proc needs root";
    const TestSupport::TTempDir temp("files-");
    // byDescriptor: ChangeModeOf on an O_PATH descriptor, else RestrictToOwner on the path.
    struct Target { std::string name; bool folder; mode_t before; bool byDescriptor; mode_t after; };
    const Target targets[] = {
        {"report.csv", false, 0644, false, 0600},
        {"reports", true, 0755, false, 0700},
        {"held.csv", false, 0664, true, 0600},
        {"held", true, 0755, true, 0700},
    };
    struct Case { std::string name; bool hideProc; };
    const Case cases[] = {{"with /proc", false}, {"without /proc", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = temp.Path() / (c.hideProc ? "hidden" : "shown");
        fs::create_directory(dir);
        for (const Target& t : targets) {
            if (t.folder)
                fs::create_directory(dir / t.name);
            else
                Touch(dir / t.name);
            ASSERT_EQ(::chmod((dir / t.name).c_str(), t.before), 0);
        }
        const auto hideProc = [&]() -> std::string {
            if (!c.hideProc)
                return {};
            if (::syscall(SYS_fchmodat2, -1, "", 0, AT_EMPTY_PATH) != 0 && errno == ENOSYS)
                return "the kernel cannot change a mode through a descriptor";
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("no mount namespace: ") + std::strerror(errno);
            if (::umount2("/proc", MNT_DETACH) != 0 && ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
                return std::string("/proc stays: ") + std::strerror(errno);
            return ::access("/proc/self/fd", F_OK) == 0 ? "/proc stays" : "";
        };
        const TChildAnswer answer = RunInChild(hideProc, [&] {
            std::string mismatches;
            for (const Target& t : targets) {
                const fs::path path = dir / t.name;
                int error = 0;
                if (t.byDescriptor) {
                    const TFileHandle held(::open(path.c_str(), O_PATH | O_CLOEXEC));
                    error = held.IsOpen() ? ChangeModeOf(held.Get(), t.after) : errno;
                } else
                    error = RestrictToOwner(path.string());
                if (error != 0 || ModeOf(path) != t.after) {
                    char line[160];
                    std::snprintf(line, sizeof line, "%s: %s, mode %04o\n", t.name.c_str(),
                                  error != 0 ? std::strerror(error) : "done", static_cast<unsigned>(ModeOf(path)));
                    mismatches += line;
                }
            }
            return mismatches;
        });
        if (!answer.Made)
            GTEST_SKIP() << answer.Text;
        EXPECT_EQ(answer.Text, "");
    }
}

namespace {

// Sets or clears the inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) of the file or
// folder at path, leaving its others; "" when done, else why not.
std::string SetInodeFlags(const fs::path& path, int flags, bool set = true)
{
    const TFileHandle held(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int now = 0;
    if (!held.IsOpen() || ::ioctl(held.Get(), FS_IOC_GETFLAGS, &now) != 0)
        return path.string() + ": " + std::strerror(errno);
    now = set ? now | flags : now & ~flags;
    if (::ioctl(held.Get(), FS_IOC_SETFLAGS, &now) != 0)
        return path.string() + ": " + std::strerror(errno);
    return {};
}

constexpr int KeptFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

} // namespace

TEST(Files, AReplaceThatTheStickyBitStopsSaysWhoseTheFileIs)
{
    // The sticky bit keeps a file from everyone but its owner, the folder's owner and
    // root: the share owner's file from the other members too. That refusal, and only
    // that one, is "It belongs to another user"; an EPERM of another cause (a file or
    // folder the system keeps unchanged) stays the system's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other users need root (chown)";
    const TestSupport::TTempDir temp("files-");
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    const uid_t alice = TestSupport::Alice, bob = TestSupport::Bob, lead = TestSupport::Lead;
    struct Case
    {
        std::string name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        uid_t saver;
        int fileFlags;     // the replaced file's inode flags
        int folderFlags;
        int error;         // ReplaceIn's answer
    };
    const Case cases[] = {
        {"the share owner's file, another member saves", 03770, lead, lead, alice, 0, 0, OwnedByAnotherUser},
        {"another member's file in the share owner's share", 03770, lead, bob, alice, 0, 0, OwnedByAnotherUser},
        {"another member's file in root's share", 03770, 0, bob, alice, 0, 0, OwnedByAnotherUser},
        {"the share owner's file that the system keeps too", 03770, lead, lead, alice, FS_IMMUTABLE_FL, 0,
         OwnedByAnotherUser},
        // Neighbours: what the sticky bit lets through, and EPERM of other causes.
        {"the saver's own file", 03770, lead, alice, alice, 0, 0, 0},
        {"the share owner saves over a member's file", 03770, lead, bob, lead, 0, 0, 0},
        {"root saves over the share owner's file", 03770, lead, lead, 0, 0, 0, 0},
        {"the share owner's file in a share without the sticky bit", 02770, lead, lead, alice, 0, 0, 0},
        {"the saver's own file that the system keeps", 03770, lead, alice, alice, FS_IMMUTABLE_FL, 0, EPERM},
        {"the share owner's file that the system keeps, no sticky bit", 02770, lead, lead, alice, FS_IMMUTABLE_FL, 0,
         EPERM},
        {"the share owner's file in a sticky share that only grows", 03770, lead, lead, alice, 0, FS_APPEND_FL, EPERM},
    };
    std::string notMade;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.Path() / ("share-" + std::to_string(&c - cases));
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, TestSupport::Share), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path file = folder / "r.csv";
        Touch(file);
        ASSERT_EQ(::chown(file.c_str(), c.fileOwner, TestSupport::Share), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        std::string refused;
        if (c.fileFlags != 0)
            refused = SetInodeFlags(file, c.fileFlags);
        if (refused.empty() && c.folderFlags != 0)
            refused = SetInodeFlags(folder, c.folderFlags);
        if (!refused.empty()) {
            notMade += c.name + ": " + refused + "\n";
            SetInodeFlags(file, KeptFlags, false);
            continue;
        }
        const TChildAnswer answer = RunInChild(
            [&] {
                const gid_t groups[] = {TestSupport::Share};
                const bool became = c.saver == 0 || (::setgroups(1, groups) == 0 && ::setgid(c.saver) == 0 &&
                                                     ::setuid(c.saver) == 0);
                return std::string(became ? "" : "could not become the saver");
            },
            [&] {
                const TFileHandle held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                std::string temporary;
                const TFileHandle made(CreateTemporaryIn(held.Get(), "r.csv", 0600, temporary));
                if (!made.IsOpen())
                    return std::string("no temporary file: ") + std::strerror(errno);
                const int error = ReplaceIn(held.Get(), temporary, "r.csv");
                if (error != 0)
                    ::unlinkat(held.Get(), temporary.c_str(), 0);
                return std::to_string(error);
            });
        const std::string cleared = SetInodeFlags(folder, KeptFlags, false) + SetInodeFlags(file, KeptFlags, false);
        ASSERT_TRUE(answer.Made) << answer.Text;
        EXPECT_EQ(answer.Text, std::to_string(c.error));
        EXPECT_EQ(cleared, "");
    }
    if (!notMade.empty())
        GTEST_SKIP() << "inode flags this file system does not keep:\n" << notMade;
}

// The user's own file, in their private group, that the group may write: an ACL entry
// that lets another user write makes it others', read through whatever descriptor
// holds the file (an open file, or an O_PATH one, as a save holds what it replaces);
// a mask alone does not. Without a descriptor only the mode can tell.
TEST(Files, AnACLIsReadThroughTheDescriptorThatHoldsTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test accounts need root";
    using TestSupport::Alice;
    const TestSupport::TTempDir temp("files-");
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
    struct Case
    {
        std::string name;
        bool bobWrites;   // an ACL entry lets bob write, else a mask alone
        int flags;        // how the file is held; -1: no descriptor
        int expected;
    };
    const Case cases[] = {
        {"bob may write, an open file", true, O_RDONLY, WritableByOthers},
        {"bob may write, an O_PATH descriptor", true, O_PATH, WritableByOthers},
        {"bob may write, no descriptor", true, -1, 0},
        {"a mask alone, an open file", false, O_RDONLY, 0},
        {"a mask alone, an O_PATH descriptor", false, O_PATH, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = temp.Path() / ("acl-" + std::to_string(++n));
        Touch(file);
        ASSERT_EQ(::chown(file.c_str(), Alice, Alice), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
        ASSERT_TRUE(TestSupport::SetAccessAcl(
            file.string(), c.bobWrites ? std::vector<TestSupport::TAclEntry>{{'u', TestSupport::Bob, true}}
                                       : std::vector<TestSupport::TAclEntry>{},
            true));
        const TChildAnswer answer = RunInChild(
            [] {
                if (std::string refused = TestSupport::UseTestUsers(); !refused.empty())
                    return refused;
                const gid_t groups[] = {Alice};
                return std::string(::setgroups(1, groups) == 0 && ::setgid(Alice) == 0 && ::setuid(Alice) == 0
                                       ? ""
                                       : "could not become alice");
            },
            [&] {
                const TFileHandle held(c.flags < 0 ? -1 : ::open(file.c_str(), c.flags | O_CLOEXEC));
                struct stat info {};
                struct stat folder {};
                if ((c.flags >= 0 && !held.IsOpen()) || ::stat(file.c_str(), &info) != 0 ||
                    ::stat(temp.Path().c_str(), &folder) != 0)
                    return std::string("cannot look: ") + std::strerror(errno);
                return std::to_string(CheckUsersFile(info, folder, held.Get()));
            });
        ASSERT_TRUE(answer.Made) << answer.Text;
        EXPECT_EQ(answer.Text, std::to_string(c.expected));
    }
}
