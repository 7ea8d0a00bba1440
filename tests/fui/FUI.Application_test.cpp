/*
 * Checks application-wide behaviour. GuardUI and Guarded turn exceptions from callables and slots
 * into logged messages, TApplicationNotify catches what an event handler lets through, and
 * UseLocaleShortTime captures the default locale's short time format into HWDBClock. The last test
 * runs as root. For each row it builds alice's home and root-owned folders in a temporary tree,
 * then forks a child that takes on the row's user and environment and runs the file dialog probe.
 * Comparing the trees before and after shows where Qt's own settings file went.
 */
#include "FUI.Application.h"

#include "Common.HWDB.h"
#include "FUI.UIHelpers.h"
#include "QtTestSupport.h"
#include "TestSupport.h"
#include "TestUsers.h"

#include <QLocale>
#include <QPushButton>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace FuiTest;
using TestSupport::Alice;

TEST(GuardUI, ErrorBoxForExceptionsNothingForAborts)
{
    TMessageLog messages;
    EXPECT_TRUE(GuardUI([] {}));
    EXPECT_FALSE(GuardUI([] { throw EConvertError("'x' is not a valid IP address"); }));
    EXPECT_FALSE(GuardUI([] { throw std::runtime_error("plain"); }));
    EXPECT_FALSE(GuardUI([] { throw 42; }));
    EXPECT_FALSE(GuardUI([] { throw EAbort("silent"); }));
    EXPECT_FALSE(GuardUI([] { throw EValueNeeded("Host name"); }));
    // Only three messages are expected: EAbort and EValueNeeded leave no entry, a throw outside
    // std::exception becomes Unknown error, and every throw makes GuardUI return false.
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"'x' is not a valid IP address", "plain", "Unknown error"}));
}

TEST(GuardUI, GuardedSlotsTakeTheSignalsArgumentsOrNone)
{
    TMessageLog messages;
    QPushButton button;
    // A checkable button turns checked on click, so the first slot receives true. The second slot
    // takes no argument and throws, yet the click still returns and the text is logged.
    button.setCheckable(true);
    bool seen = false;
    int calls = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&](bool checked) { seen = checked; }));
    QObject::connect(&button, &QPushButton::clicked, &button, Guarded([&] {
        ++calls;
        throw Exception("from a slot");
    }));
    button.click();
    EXPECT_TRUE(seen);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"from a slot"});
}

using TestSupport::ReadFile;

namespace {

class TThrowingWidget : public QWidget
{
protected:
    // Throws from event() itself, so the exception leaves the handler and passes up into the
    // application's notify.
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw Exception("escaped a handler");
        return QWidget::event(e);
    }
};

} // namespace

TEST(TApplicationNotify, CatchesWhatAHandlerLetThrough)
{
    TMessageLog messages;
    TThrowingWidget widget;
    QCoreApplication::postEvent(&widget, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&widget, QEvent::User);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"escaped a handler"});
}

TEST(UseLocaleShortTime, TodaysSightingsTakeTheLocalesShortTime)
{
    // The default locale is saved so it can be restored at the end, because setDefault changes it
    // for the whole process.
    const QLocale saved;
    const TDateTime afternoon = TDateTime::Encode(2026, 12, 14, 15, 7, 42);
    struct Case { QLocale::Language language; QLocale::Territory territory; const char* shown; };
    const Case cases[] = {
        {QLocale::German, QLocale::Germany, "15:07"},
        {QLocale::English, QLocale::UnitedStates, "3:07"},   // then the afternoon mark
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QLocale::setDefault(QLocale(c.language, c.territory));
        UseLocaleShortTime();
        ASSERT_TRUE(HWDBClock().ShortTime);
        const std::string shown = HWDBClock().ShortTime(afternoon);
        // rfind at position 0 tests that the text starts with the expected time. The afternoon
        // mark that follows in the US row differs by locale and is not compared.
        EXPECT_EQ(shown.rfind(c.shown, 0), 0u) << shown;
        EXPECT_EQ(shown.find("42"), std::string::npos) << "no seconds in the short format: " << shown;
    }
    // A locale changed afterwards does not reach the history: the format was taken.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The format was captured while the US locale was the default, so a German default now changes
    // nothing.
    EXPECT_NE(HWDBClock().ShortTime(afternoon), "15:07");
    QLocale::setDefault(saved);
    HWDBClock().ShortTime = nullptr;
}

namespace {

// Writes text to path, then sets its owner and mode. chown needs root, which the test using these
// helpers checks first.
void PutFile(const fs::path& path, const std::string& text, uid_t owner, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void PutFolder(const fs::path& path, uid_t owner, mode_t mode)
{
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// lchown changes the owner of the link itself, not of its target, so a dangling link can still
// belong to alice.
void PutLink(const fs::path& path, const fs::path& target, uid_t owner)
{
    fs::create_symlink(target, path);
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

// Every name below folder with its owner, and what a link says or a file holds.
std::string Tree(const fs::path& folder)
{
    // Each line holds the relative path and the owner's uid, then the link target or the file's
    // text. Sorting makes two snapshots comparable whatever order the directory yields. lstat
    // keeps links from being followed. An error ends the walk with what was collected, so a
    // missing folder gives an empty string.
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) != 0)
            continue;
        std::string line = it->path().lexically_relative(folder).string() + " " + std::to_string(entry.st_uid);
        if (S_ISLNK(entry.st_mode))
            line += " -> " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(entry.st_mode))
            line += " [" + ReadFile(it->path()) + "]";
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string tree;
    for (const std::string& line : lines)
        tree += line + "\n";
    return tree;
}

// Who runs the desktop program, and with what HOME and XDG_CONFIG_HOME.
struct TStart
{
    // 0 keeps the child as root; any other uid is taken on before the probe runs.
    uid_t User = 0;
    std::string Home;
    std::optional<std::string> ConfigHome;   // unset when none
    // False takes root's entry out of the user database the child sees.
    bool RootInUserDatabase = true;
};

// Starts FileDialogProbe as start says, in a child that sees the test accounts and
// has rootHome bound over /root, root's home in the user database: what the probe
// printed (the file Qt keeps its settings in), or why it did not run.
std::string StartProbe(const TStart& start, const fs::path& rootHome, const fs::path& runtime)
{
    bool ended = false;
    const std::string result = TestSupport::RunForked(
        [&]() -> std::string {
            if (std::string refused = TestSupport::UseTestUsers(); !refused.empty())
                return refused;
            // Binding rootHome over /root makes root's home in the user database the test's
            // folder, so what the probe writes there can be inspected afterwards.
            if (::mount(rootHome.c_str(), "/root", nullptr, MS_BIND, nullptr) != 0)
                return std::string("cannot bind over /root: ") + std::strerror(errno);
            if (!start.RootInUserDatabase) {
                // The test's user database again without root's entry, and the files
                // alone asked (nss-systemd makes up an entry for root).
                const auto without = [&](const char* file, const std::string& prefix, const std::string& instead) {
                    std::istringstream text(ReadFile(file));
                    const fs::path copy = rootHome.parent_path() / fs::path(file).filename();
                    std::ofstream out(copy);
                    for (std::string line; std::getline(text, line);)
                        out << (line.rfind(prefix, 0) != 0 ? line + "\n" : instead);
                    out.close();
                    // The test database's file has no name left to mount on: it goes first.
                    ::umount2(file, MNT_DETACH);
                    return ::mount(copy.c_str(), file, nullptr, MS_BIND, nullptr) == 0;
                };
                if (!without("/etc/passwd", "root:", "") || !without("/etc/nsswitch.conf", "passwd:", "passwd: files\n"))
                    return std::string("cannot take root out of the user database: ") + std::strerror(errno);
            }
            ::setenv("HOME", start.Home.c_str(), 1);
            if (start.ConfigHome)
                ::setenv("XDG_CONFIG_HOME", start.ConfigHome->c_str(), 1);
            else
                ::unsetenv("XDG_CONFIG_HOME");
            // The other XDG base folders are unset, so only HOME, XDG_CONFIG_HOME and the runtime
            // folder steer where Qt looks.
            for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
                ::unsetenv(name);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            // setgroups and setresgid must come before setresuid: once the uid is no longer 0, the
            // child can no longer change its groups.
            if (start.User != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(start.User, start.User, start.User) != 0 ||
                                    ::setresuid(start.User, start.User, start.User) != 0))
                return std::string("cannot become the user: ") + std::strerror(errno);
            // The probe's standard output, the settings file it reports, is returned. A non-zero
            // exit returns its code and standard error instead.
            const TestSupport::TChildResult probe = TestSupport::RunChild({FILE_DIALOG_PROBE});
            if (probe.ExitCode != 0)
                return "the probe ended with " + std::to_string(probe.ExitCode) + ": " + probe.Err;
            return probe.Out;
        },
        ended);
    // When ended is false after RunForked, the marker is returned in place of the result.
    return ended ? result : "<child failed>";
}

} // namespace

// Root with a user's HOME (sudo -E) opens a file dialog: Qt's own settings go to
// root's own folder, never into the user's home, nor through a link of theirs to a
// file of root's. Root with its own HOME and the user's own session keep them in
// HOME's .config as before.
TEST(PrepareProcess, QtsOwnFilesNeverGoIntoAUsersHomeWithRootsRights)
{
    // Mounts, chown to other users and changing uid all need root, so the test is skipped
    // otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test accounts need root";
    struct Case
    {
        std::string name;
        TStart start;
        // Puts what the row needs into alice's home (home) and root's folder (srv).
        std::function<void(const fs::path& home, const fs::path& srv)> setup;
        std::string settings;   // the probe's settings file, "~" for root's home, "@" for alice's
        bool rootsFile;         // root's home holds the dialog's settings after the start
        bool alicesFile;        // alice's home holds them, as hers
    };
    // Each linkTo row puts an alice-owned link where Qt's settings file would go in her .config,
    // pointing at a file in root's srv folder, whether that file exists or not.
    const auto linkTo = [](std::string target) {
        return [target](const fs::path& home, const fs::path& srv) {
            PutLink(home / ".config/QtProject.conf", srv / target, Alice);
        };
    };
    const auto nothing = [](const fs::path&, const fs::path&) {};
    const std::string alice = "@";
    // Root rows expect the settings in root's own home whatever HOME or XDG_CONFIG_HOME says,
    // except with its own XDG_CONFIG_HOME under /root. Without root in the user database, the path
    // under /dev/null, which is not a folder, keeps nothing. Only alice's own session writes into
    // her home.
    const Case cases[] = {
        {"root with alice's HOME", {0, alice, {}}, nothing, "~/.config/QtProject.conf", true, false},
        {"root with alice's HOME, her link to a file of root's", {0, alice, {}}, linkTo("victim.conf"),
         "~/.config/QtProject.conf", true, false},
        {"root with alice's HOME, her dangling link into root's folder", {0, alice, {}}, linkTo("made.conf"),
         "~/.config/QtProject.conf", true, false},
        {"root with alice's HOME and XDG_CONFIG_HOME, her link there",
         {0, alice, alice + "/xdg"},
         [](const fs::path& home, const fs::path& srv) {
             PutFolder(home / "xdg", Alice, 0700);
             PutLink(home / "xdg/QtProject.conf", srv / "victim.conf", Alice);
         },
         "~/.config/QtProject.conf", true, false},
        {"root with the HOME of an owner the user database does not know", {0, alice, {}},
         [](const fs::path& home, const fs::path&) { ASSERT_EQ(::chown(home.c_str(), 40009, 40009), 0); },
         "~/.config/QtProject.conf", true, false},
        {"root with a HOME that leads nowhere, in alice's home", {0, alice + "/gone", {}}, nothing,
         "~/.config/QtProject.conf", true, false},
        {"root without an entry in the user database keeps nothing", {0, alice, std::nullopt, false},
         linkTo("victim.conf"), "/dev/null/.config/QtProject.conf", false, false},
        {"root with its own HOME and alice's XDG_CONFIG_HOME, her link there",
         {0, "/root", alice + "/xdg"},
         [](const fs::path& home, const fs::path& srv) {
             PutFolder(home / "xdg", Alice, 0700);
             PutLink(home / "xdg/QtProject.conf", srv / "victim.conf", Alice);
         },
         "~/.config/QtProject.conf", true, false},
        // Neighbours: as before.
        {"plain root", {0, "/root", {}}, nothing, "~/.config/QtProject.conf", true, false},
        {"root with its own HOME and XDG_CONFIG_HOME", {0, "/root", "/root/xdg"}, nothing, "~/xdg/QtProject.conf",
         false, false},
        {"alice's own session", {Alice, alice, {}}, nothing, "@/.config/QtProject.conf", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestSupport::TTempDir temp("veltrane-qtfiles-");
        // 0755 lets alice reach her home inside the root-owned temporary folder.
        ASSERT_EQ(::chmod(temp.Path().c_str(), 0755), 0);
        const fs::path home = temp.Path() / "alice", rootHome = temp.Path() / "root", srv = temp.Path() / "srv";
        const fs::path runtime = temp.Path() / "run";
        // Creating .config first also creates home, owned by root; the next call gives home to
        // alice with mode 0700.
        PutFolder(home / ".config", Alice, 0700);
        PutFolder(home, Alice, 0700);
        PutFolder(rootHome, 0, 0700);
        PutFolder(srv, 0, 0755);
        PutFolder(runtime, c.start.User, 0700);
        PutFile(srv / "victim.conf", "root's own\n", 0, 0600);
        c.setup(home, srv);
        // An ASSERT inside a helper only leaves that helper, so fatal failures from setup are
        // checked here.
        ASSERT_FALSE(HasFatalFailure());
        const std::string homeBefore = Tree(home);
        const std::string srvBefore = Tree(srv);

        TStart start = c.start;
        // Replaces a leading @ with alice's home; any other path stays as given.
        const auto place = [&](std::string path) {
            if (path.rfind("@", 0) == 0)
                return home.string() + path.substr(1);
            return path;
        };
        start.Home = place(start.Home);
        if (start.ConfigHome)
            start.ConfigHome = place(*start.ConfigHome);
        std::string settings = c.settings;
        // A leading ~ means /root, where the child sees rootHome bound.
        settings = settings.rfind("~", 0) == 0 ? "/root" + settings.substr(1) : place(settings);
        EXPECT_EQ(StartProbe(start, rootHome, runtime), settings + "\n");

        // An unchanged srv means no file was written or created through alice's links into root's
        // folder.
        EXPECT_EQ(Tree(srv), srvBefore);
        const std::string rootsFile = ReadFile(rootHome / ".config/QtProject.conf");
        EXPECT_EQ(rootsFile.find("[FileDialog]") != std::string::npos, c.rootsFile) << Tree(rootHome);
        // In alice's own session the settings file must be a regular file she owns, not a link,
        // and must hold the dialog's section. In every other row her home must match the snapshot.
        if (c.alicesFile) {
            struct stat entry {};
            ASSERT_EQ(::lstat((home / ".config/QtProject.conf").c_str(), &entry), 0) << Tree(home);
            EXPECT_TRUE(S_ISREG(entry.st_mode));
            EXPECT_EQ(entry.st_uid, Alice);
            EXPECT_NE(ReadFile(home / ".config/QtProject.conf").find("[FileDialog]"), std::string::npos);
        } else {
            EXPECT_EQ(Tree(home), homeBefore);
        }
        // With an XDG_CONFIG_HOME under /root, the settings go into root's xdg folder rather than
        // .config.
        if (c.start.ConfigHome && c.start.ConfigHome->rfind("/root", 0) == 0) {
            EXPECT_NE(ReadFile(rootHome / "xdg/QtProject.conf").find("[FileDialog]"), std::string::npos);
        }
        if (!c.start.RootInUserDatabase) {
            EXPECT_EQ(Tree(rootHome), "") << "root's home in the user database is gone, so nothing is kept";
        }
    }
}
