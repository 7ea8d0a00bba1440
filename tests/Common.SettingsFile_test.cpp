/*
 * Tests the settings file module in memory and on disk. Names go through %XX escaping so they can
 * be XML element names, values go through XML escaping, and the writer's exact layout is checked.
 * The reader accepts a wider format, and a rejected parse leaves the target document as it was.
 * Sections and keys keep their file order, and the first entry of a repeated name is the one that
 * counts, which an index must agree with. The on-disk tests cover private 0600 files replaced
 * whole without leaving a temporary file, saves through links and to long names, kept owners when
 * run as root, and reads that refuse anything but a regular file without blocking.
 */
#include "Common.SettingsFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

using TestSupport::ReadFile;

namespace {

// Truncates and writes raw bytes, so a test can lay down exact file contents.
void Spit(const fs::path& path, std::string_view data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A parse failure is reported together with its reason and offset, but the document is still
// returned, so the caller's checks go on running.
TSettingsDocument Parse(std::string_view xml)
{
    TSettingsDocument doc;
    TSettingsParseError error;
    EXPECT_TRUE(ParseSettingsXML(xml, doc, error)) << error.Reason << " at " << error.Offset;
    return doc;
}

// "<missing>" keeps an absent key apart from a key whose value is empty.
std::string ValueOf(const TSettingsDocument& doc, std::string_view section, std::string_view key)
{
    const TSettingsSection* s = doc.Find(section);
    const TSettingsKey* k = s ? s->Find(key) : nullptr;
    return k ? k->Value : "<missing>";
}

class SettingsFileOnDisk : public ::testing::Test
{
protected:
    // A test may leave the folder read-only; its owner can remove it again.
    void TearDown() override { ::chmod(FFolder.c_str(), 0700); }

    const TestSupport::TTempDir FTemp{"settingsfile-"};
    // FFolder is initialised from FTemp, so FTemp must stay declared first.
    const fs::path FFolder = FTemp.Path();
};

} // namespace

// Names that occur as keys round-trip byte for byte; names with markup characters go
// through %XX and come back the same.
TEST(SettingsFile, NamesRoundTripThroughTheFile)
{
    struct Case { std::string name; std::string written; };
    // Characters allowed in element names are written as they are. Everything else becomes %XX of
    // its bytes, including "%" itself. "!" and "?" are escaped only where they would open the
    // name. A lone "%" stands for the empty name.
    const Case cases[] = {
        {"10.0.0.1", "10.0.0.1"},
        {"0011223344AA", "0011223344AA"},
        {"AA:BB:CC:DD:EE:FF", "AA:BB:CC:DD:EE:FF"},
        {"5@SW1", "5@SW1"},
        {"fe80::1", "fe80::1"},
        {"fe80::1%eth0", "fe80::1%25eth0"},
        {"Device12SwitchHostName", "Device12SwitchHostName"},
        {"Büro-Switch", "Büro-Switch"},
        {"core sw", "core%20sw"},
        {"a<b>&\"'/=c", "a%3Cb%3E%26%22%27%2F%3Dc"},
        {"tab\there\nnl", "tab%09here%0Anl"},
        {"100%", "100%25"},
        {"!x?", "%21x?"},
        {"?pi", "%3Fpi"},
        {"bad\xFFutf8", "bad%FFutf8"},
        {"", "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeSettingsName(c.name), c.written);
        TSettingsDocument doc;
        doc.Section(c.name).Set(c.name, "v");
        const std::string xml = FormatSettingsXML(doc);
        EXPECT_NE(xml.find("<" + c.written + ">"), std::string::npos) << xml;
        const TSettingsDocument back = Parse(xml);
        ASSERT_EQ(back.Sections().size(), 1u);
        EXPECT_EQ(back.Sections()[0].Name(), c.name);
        ASSERT_EQ(back.Sections()[0].Keys().size(), 1u);
        EXPECT_EQ(back.Sections()[0].Keys()[0].Name, c.name);
    }
    // A hand-written % that starts no escape stays as it is.
    EXPECT_EQ(DecodeSettingsName("50%off%4"), "50%off%4");
    // Lowercase hex digits decode as well.
    EXPECT_EQ(DecodeSettingsName("a%2fb"), "a/b");
}

TEST(SettingsFile, ValuesRoundTripThroughTheFile)
{
    const std::string values[] = {
        "plain", " lead and trail ", "a > b < c & d", "]]>", "\"quoted\" 'single'",
        "line1\nline2", "crlf\r\nand lone\rcr", "tab\there", std::string("ctl\x01\x1F\x7F", 6),
        "Grüße €", "%0 %1",
    };
    TSettingsDocument doc;
    for (std::size_t i = 0; i < std::size(values); ++i)
        doc.Section("S").Set("K" + std::to_string(i), values[i]);
    const std::string xml = FormatSettingsXML(doc);
    const TSettingsDocument back = Parse(xml);
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ValueOf(back, "S", "K" + std::to_string(i)), values[i]);
    }
    // What UTF-8 cannot carry becomes U+FFFD rather than a file that no longer reads.
    TSettingsDocument broken;
    broken.Section("S").Set("K", std::string("a\xC3(b\0c", 6));
    // The stray 0xC3 and the NUL each become the bytes EF BF BD, the UTF-8 form of U+FFFD, while
    // the text around them is kept.
    EXPECT_EQ(ValueOf(Parse(FormatSettingsXML(broken)), "S", "K"), "a\xEF\xBF\xBD(b\xEF\xBF\xBD" "c");
}

TEST(SettingsFile, WritesTheExactLayout)
{
    TSettingsDocument doc;
    doc.Section("Window").Set("State", "0");
    doc.Section("Window").Set("Empty", "");
    doc.Section("Comments").Set("10.0.0.1", "gateway > core");
    doc.Section("Discovery");
    // The file starts with a byte-order mark and the declaration. Sections and keys are indented
    // by two spaces each, and an empty value or an empty section is written as a self-closing tag.
    EXPECT_EQ(FormatSettingsXML(doc),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
              "<Configuration>\n"
              "  <Window>\n"
              "    <State>0</State>\n"
              "    <Empty/>\n"
              "  </Window>\n"
              "  <Comments>\n"
              "    <10.0.0.1>gateway &gt; core</10.0.0.1>\n"
              "  </Comments>\n"
              "  <Discovery/>\n"
              "</Configuration>\n");
    TSettingsDocument empty;
    empty.Declaration.clear();
    // With the declaration cleared, only the byte-order mark and the root remain.
    EXPECT_EQ(FormatSettingsXML(empty), "\xEF\xBB\xBF<Configuration/>\n");
}

// Everything the reader takes besides what the writer produces.
TEST(SettingsFile, ReadsTheWiderFormat)
{
    // The input has a comment, a processing instruction, CRLF endings, entity and character
    // references, CDATA, a repeated key and a repeated section. The declaration is kept exactly as
    // it was written.
    const TSettingsDocument doc = Parse(
        "<?xml version='1.0' encoding='UTF-8'?>\r\n"
        "<!-- written by hand -->\r\n"
        "<?editor keep?>\r\n"
        "<Configuration >\r\n"
        "  <A><!-- c --><K1>x &lt;&#65;&#x42;&quot;&apos;&amp;</K1 ><K2><![CDATA[<raw> & ]]>tail</K2>\r\n"
        "    <K3></K3><K4/><K5>two\r\nlines</K5><K1>second</K1>\r\n"
        "  </A>\r\n"
        "  <A><K1>second section</K1></A>\r\n"
        "  <B/>\r\n"
        "</Configuration>\r\n"
        "<!-- trailing -->\r\n");
    EXPECT_EQ(doc.Declaration, "<?xml version='1.0' encoding='UTF-8'?>");
    EXPECT_EQ(doc.RootName, "Configuration");
    // Both sections named A are kept, and Find returns the first one.
    ASSERT_EQ(doc.Sections().size(), 3u);
    EXPECT_EQ(ValueOf(doc, "A", "K1"), "x <AB\"'&");   // the first of two counts
    EXPECT_EQ(ValueOf(doc, "A", "K2"), "<raw> & tail");
    EXPECT_EQ(ValueOf(doc, "A", "K3"), "");
    EXPECT_EQ(ValueOf(doc, "A", "K4"), "");
    // CRLF inside a value is read as LF.
    EXPECT_EQ(ValueOf(doc, "A", "K5"), "two\nlines");
    EXPECT_EQ(doc.Sections()[2].Name(), "B");

    // A leading byte-order mark is skipped, and a root with another name is accepted as well.
    const TSettingsDocument bare = Parse("\xEF\xBB\xBF<Other><S/></Other>");
    EXPECT_EQ(bare.Declaration, "");
    EXPECT_EQ(bare.RootName, "Other");
}

TEST(SettingsFile, RejectsWhatIsNotAWholeSettingsDocument)
{
    const std::string good = FormatSettingsXML([] {
        TSettingsDocument doc;
        doc.Section("S").Set("K", "value");
        return doc;
    }());
    struct Case { std::string xml; std::string_view reason; };
    // Cutting the good output at different points gives different reasons, so each cut checks its
    // own error path.
    const Case cases[] = {
        {"", "no root element"},
        {"  <!-- only a comment -->", "no root element"},
        {good.substr(0, good.size() / 2), "unterminated start tag"},
        {good.substr(0, good.find("</S>")), "missing end tag"},
        {good.substr(0, good.size() - 2), "unterminated end tag"},
        {"<Configuration><S><K>v</S></K></Configuration>", "end tag does not match its start tag"},
        {"<Configuration><S a=\"1\"/></Configuration>", "attributes are not supported"},
        {"<Configuration><S><K><X/></K></S></Configuration>", "elements nested below a key"},
        {"<Configuration>text<S/></Configuration>", "text between sections"},
        {"<Configuration><S>text</S></Configuration>", "text between keys"},
        {"<Configuration><S><K>&nbsp;</K></S></Configuration>", "unknown entity"},
        {"<Configuration><S><K>&#0;</K></S></Configuration>", "bad character reference"},
        {"<Configuration><S><K>&#xD800;</K></S></Configuration>", "bad character reference"},
        {"<Configuration><S><K>a & b</K></S></Configuration>", "unterminated reference"},
        {"<Configuration><S><K>\xE9t\xE9</K></S></Configuration>", "not UTF-8"},
        {std::string("<Configuration>\0</Configuration>", 31), "NUL character"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><Configuration/>", "the declared encoding is not UTF-8"},
        {"<!DOCTYPE x [<!ENTITY a 'b'>]><Configuration/>", "document type declarations are not supported"},
        {"<Configuration/><Configuration/>", "content after the root element"},
        {"<Configuration/> junk", "text outside the root element"},
        {"<Configuration><!-- open </Configuration>", "unterminated comment"},
        {"<Configuration><S><K><![CDATA[x</K></S></Configuration>", "unterminated CDATA section"},
        {" <?xml version=\"1.0\"?><Configuration/>", "misplaced XML declaration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TSettingsDocument doc;
        // Filled beforehand, so the test can show that a failed parse leaves the document as it
        // was.
        doc.Section("Kept").Set("K", "v");
        TSettingsParseError error;
        EXPECT_FALSE(ParseSettingsXML(c.xml, doc, error));
        EXPECT_EQ(error.Reason, c.reason);
        // Nothing of what parsed before the fault reaches the document.
        EXPECT_EQ(ValueOf(doc, "Kept", "K"), "v");
        EXPECT_EQ(doc.Find("S"), nullptr);
    }
}

TEST(SettingsFile, FirstOfSeveralNamesCountsAlsoAfterDeletes)
{
    TSettingsDocument doc = Parse("<Configuration><S><K>1</K><L>x</L><K>2</K></S><S><K>3</K></S></Configuration>");
    TSettingsSection& s = *doc.Find("S");
    // Set changes the first K in place and leaves the later K with "2" as it was.
    s.Set("K", "one");
    EXPECT_EQ(s.Keys()[0].Value, "one");
    EXPECT_EQ(s.Keys()[2].Value, "2");
    ASSERT_TRUE(s.Delete("K"));
    EXPECT_EQ(s.Find("K")->Value, "2");   // the next one of that name now counts
    // A name that is not in the section yet is appended at the end.
    s.Set("New", "n");
    EXPECT_EQ(s.Keys().back().Name, "New");
    // Erase removes only the first section named S, which makes the second one, whose K is 3, the
    // one that Find returns.
    ASSERT_TRUE(doc.Erase("S"));
    EXPECT_EQ(ValueOf(doc, "S", "K"), "3");
    EXPECT_FALSE(doc.Erase("Missing"));
}

// The look-up index against a plain list searched from the front, over many appends,
// sets and deletes of names that repeat, and now and then a whole group deleted.
TEST(SettingsFile, IndexAgreesWithALinearSearch)
{
    TSettingsSection section("S");
    // The model is a plain vector searched from the front; its first match is the answer that the
    // section's index must give.
    std::vector<TSettingsKey> model;
    std::uint32_t seed = 12345;
    // A fixed seed with a linear congruential step makes every run take the same steps, and each
    // step yields 16 bits of the state.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    const auto modelFind = [&model](const std::string& name) -> TSettingsKey* {
        for (TSettingsKey& k : model)
            if (k.Name == name)
                return &k;
        return nullptr;
    };
    for (int step = 0; step < 6000; ++step) {
        const std::string name = "k" + std::to_string(next() % 300);
        const std::string value = std::to_string(step);
        // Every 500th step deletes all names that end in one chosen digit, and both sides must
        // remove the same number of keys.
        if (step % 500 == 499) {
            const char last = static_cast<char>('0' + next() % 10);
            const auto match = [last](std::string_view n) { return n.back() == last; };
            const std::size_t removed = std::erase_if(model, [&](const TSettingsKey& k) { return match(k.Name); });
            EXPECT_EQ(section.DeleteIf(match), removed);
            continue;
        }
        switch (next() % 4) {
        // Append always adds a key, even when the name already exists, so repeated names build up.
        case 0:   // as a file with repeated names is read
            section.Append(name, value);
            model.push_back({name, value});
            break;
        case 1:
            section.Set(name, value);
            if (TSettingsKey* k = modelFind(name))
                k->Value = value;
            else
                model.push_back({name, value});
            break;
        case 2: {
            TSettingsKey* k = modelFind(name);
            EXPECT_EQ(section.Delete(name), k != nullptr);
            if (k)
                model.erase(model.begin() + (k - model.data()));
            break;
        }
        default: {
            const TSettingsKey* found = section.Find(name);
            const TSettingsKey* expected = modelFind(name);
            ASSERT_EQ(found != nullptr, expected != nullptr) << name << " at step " << step;
            if (found) {
                // The section must return the first key of a name, so its position matches the
                // model's position.
                EXPECT_EQ(found - section.Keys().data(), expected - model.data());
                EXPECT_EQ(found->Value, expected->Value);
            }
        }
        }
    }
    // After the random run both lists must also end with the same number of keys.
    ASSERT_EQ(section.Keys().size(), model.size());
}

TEST(SettingsFile, IniFormRoundTrips)
{
    TSettingsDocument doc;
    doc.Section("Window").Set("Top", "10");
    // The name contains a space and the value contains "=", ";", "%", brackets and a line break,
    // all of which must survive the INI form.
    doc.Section("Comments").Set("5@core sw", "a=b; 100% [x]\nnext");
    doc.Section("odd]name").Set(";key", "");
    const std::string text = FormatSettingsINI(doc);
    // Sixteen characters: "[Window]\n" takes 9 and "Top=10\n" takes 7, so the first section is
    // written first and without padding.
    EXPECT_EQ(text.substr(0, 16), "[Window]\nTop=10\n");
    TSettingsDocument back;
    ParseSettingsINI(text, back);
    EXPECT_EQ(ValueOf(back, "Window", "Top"), "10");
    EXPECT_EQ(ValueOf(back, "Comments", "5@core sw"), "a=b; 100% [x]\nnext");
    EXPECT_EQ(ValueOf(back, "odd]name", ";key"), "");
}

TEST_F(SettingsFileOnDisk, WritesPrivatelyAndReplacesWhole)
{
    const fs::path file = FFolder / "s.xml";
    // With umask 022 a plain create would leave group and others able to read, yet the file must
    // come out 0600.
    const mode_t old = ::umask(022);
    WriteSettingsFile(file.string(), "first");
    ::umask(old);
    EXPECT_EQ(ReadFile(file), "first");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A file that was readable by others becomes private at its next save.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    WriteSettingsFile(file.string(), "second");
    EXPECT_EQ(ReadFile(file), "second");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    std::string data;
    EXPECT_TRUE(ReadSettingsFile(file.string(), data));
    EXPECT_EQ(data, "second");
    // A missing file returns false, while a path that is a folder throws.
    EXPECT_FALSE(ReadSettingsFile((FFolder / "missing.xml").string(), data));
    EXPECT_THROW(ReadSettingsFile(FFolder.string(), data), ESettingsFileError);
}

TEST_F(SettingsFileOnDisk, FailedWriteLeavesTheOldFileWhole)
{
    const fs::path file = FFolder / "s.xml";
    Spit(file, "old content");

    // The disk fills up after half of the bytes.
    struct Restore
    {
        // The destructor puts the real write function back even if an assertion ends the test
        // early.
        TSettingsWriteFunction Saved = SettingsFileWrite;
        ~Restore() { SettingsFileWrite = Saved; }
    } restore;
    // Static, so the capture-less lambda can reach it.
    static std::size_t budget;
    // The first write gets at most 5 bytes through, and every call after that fails with ENOSPC.
    budget = 5;
    SettingsFileWrite = [](int fd, const void* data, std::size_t size) -> long {
        if (budget == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t n = std::min(size, budget);
        budget -= n;
        return ::write(fd, data, n);
    };
    try {
        WriteSettingsFile(file.string(), "new content that does not fit");
        ADD_FAILURE() << "no error raised";
    } catch (const ESettingsFileError& e) {
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    // Restored now, so the later saves in this test use the real write function.
    SettingsFileWrite = restore.Saved;
    EXPECT_EQ(ReadFile(file), "old content");
    // Only s.xml may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 1) << "temporary file left";

    if (::geteuid() != 0) {   // root writes into read-only folders
        ::chmod(FFolder.c_str(), 0500);
        EXPECT_THROW(WriteSettingsFile(file.string(), "x"), ESettingsFileError);
        ::chmod(FFolder.c_str(), 0700);
        EXPECT_EQ(ReadFile(file), "old content");
    }
    // A folder that does not exist, and a folder where the file should be.
    EXPECT_THROW(WriteSettingsFile((FFolder / "no" / "s.xml").string(), "x"), ESettingsFileError);
    fs::create_directory(FFolder / "dir.xml");
    EXPECT_THROW(WriteSettingsFile((FFolder / "dir.xml").string(), "x"), ESettingsFileError);
    // s.xml and dir.xml may remain, but no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(FFolder), fs::directory_iterator()), 2) << "temporary file left";
}

TEST_F(SettingsFileOnDisk, WritesThroughLinksAndToLongNames)
{
    // A chain of relative links, each counted from its own folder: the file at its
    // end gets the new content, and both links stay.
    fs::create_directory(FFolder / "sub");
    Spit(FFolder / "real.xml", "old");
    // The link target is resolved from sub, so "../real.xml" leads back to the top folder.
    fs::create_symlink("../real.xml", FFolder / "sub" / "mid.xml");
    fs::create_symlink("sub/mid.xml", FFolder / "s.xml");
    WriteSettingsFile((FFolder / "s.xml").string(), "new");
    EXPECT_TRUE(fs::is_symlink(FFolder / "s.xml"));
    EXPECT_TRUE(fs::is_symlink(FFolder / "sub" / "mid.xml"));
    EXPECT_EQ(ReadFile(FFolder / "real.xml"), "new");
    EXPECT_EQ(fs::status(FFolder / "real.xml").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // A circle of links is refused with its cause; nothing is written.
    fs::create_symlink("loop-b", FFolder / "loop-a");
    fs::create_symlink("loop-a", FFolder / "loop-b");
    const std::string loop = (FFolder / "loop-a").string();
    try {
        WriteSettingsFile(loop, "x");
        ADD_FAILURE() << "no error raised";
    } catch (const ESettingsFileError& e) {
        // The message is "Cannot create file", then the quoted path, then the system's text for
        // the error.
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + loop + "\". Too many levels of symbolic links");
    }
    EXPECT_TRUE(fs::is_symlink(FFolder / "loop-a"));

    // Names up to the system's limit save: the temporary name beside them is cut to
    // fit, the target's never is.
    const std::string umlauts = [] {
        std::string text = "x";
        for (int i = 0; i < 126; ++i)
            text += "ü";
        return text + "x";
    }();
    // 250 and 251 "n" characters plus ".xml" give names of 254 and 255 bytes, and each is written
    // twice, so replacing a file is covered as well.
    for (const std::string& name : {std::string(250, 'n') + ".xml", std::string(251, 'n') + ".xml", umlauts}) {
        SCOPED_TRACE(name.size());
        WriteSettingsFile((FFolder / name).string(), "long");
        EXPECT_EQ(ReadFile(FFolder / name), "long");
        WriteSettingsFile((FFolder / name).string(), "replaced");
        EXPECT_EQ(ReadFile(FFolder / name), "replaced");
    }

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(FFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Sorted, so the comparison ignores the directory order; no name beyond these may exist.
    EXPECT_EQ(names, (std::vector<std::string>{"loop-a", "loop-b", std::string(250, 'n') + ".xml",
                                               std::string(251, 'n') + ".xml", "real.xml", "s.xml", "sub", umlauts}))
        << "temporary file left";
}

// Root saving into a user's home must not take the user's settings from them: the
// replacement gets the old file's owner and group where this process may give them
// (root both, a user a group of theirs) and keeps the program's own mode, 0600.
TEST_F(SettingsFileOnDisk, AReplacedFileKeepsItsOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of other owners need root (chown)";
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    constexpr uid_t daemonUser = 1;
    constexpr gid_t daemonGroup = 1;
    // The saves that run as nobody work in folders of nobody's below this one.
    ASSERT_EQ(::chmod(FFolder.c_str(), 0711), 0);
    // Creates the file as root, then gives it the owner, group and mode that the case asks for.
    const auto put = [](const fs::path& file, uid_t uid, gid_t gid, mode_t mode) {
        Spit(file, "old");
        ASSERT_EQ(::chown(file.c_str(), uid, gid), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    };
    struct Case
    {
        std::string name;
        std::function<void(const fs::path& folder)> setup;   // what the folder holds before the save
        std::vector<gid_t> asNobody;                         // empty: the save runs as root
        std::string written;                                 // the file the save replaces
        uid_t uid;
        gid_t gid;
    };
    const Case cases[] = {
        {"root over nobody:nogroup 0600", [&](const fs::path& f) { put(f / "s.xml", nobody, nogroup, 0600); }, {},
         "s.xml", nobody, nogroup},
        {"root over root:daemon 0640", [&](const fs::path& f) { put(f / "s.xml", 0, daemonGroup, 0640); }, {},
         "s.xml", 0, daemonGroup},
        {"through a link of another owner: the end's owner and group",
         [&](const fs::path& f) {
             put(f / "real.xml", nobody, nogroup, 0644);
             fs::create_symlink("real.xml", f / "s.xml");
             // lchown changes the link itself, so the link and its target have different owners.
             ASSERT_EQ(::lchown((f / "s.xml").c_str(), daemonUser, daemonGroup), 0);
         },
         {}, "real.xml", nobody, nogroup},
        {"a new file", [](const fs::path&) {}, {}, "s.xml", 0, 0},
        {"a user over root's file: it becomes theirs as a new one would",
         [&](const fs::path& f) { put(f / "s.xml", 0, 0, 0644); }, {nogroup}, "s.xml", nobody, nogroup},
        {"a user over a file of a group of theirs", [&](const fs::path& f) { put(f / "s.xml", 0, daemonGroup, 0660); },
         {nogroup, daemonGroup}, "s.xml", nobody, daemonGroup},
        {"root over another user's file in a shared sticky folder: it stays root's",
         [&](const fs::path& f) {
             ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
             put(f / "s.xml", nobody, nogroup, 0600);
         },
         {}, "s.xml", 0, 0},
        // The reports' rule, in one helper for both: only a file planted in a shared
        // sticky folder is not taken over from.
        {"root over nobody:nogroup 0640 in its own folder that is not sticky",
         [&](const fs::path& f) { put(f / "s.xml", nobody, nogroup, 0640); }, {}, "s.xml", nobody, nogroup},
        {"root over the folder owner's file in a shared sticky folder",
         [&](const fs::path& f) {
             ASSERT_EQ(::chown(f.c_str(), nobody, nogroup), 0);
             ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
             put(f / "s.xml", nobody, nogroup, 0640);
         },
         {}, "s.xml", nobody, nogroup},
        {"a user over their own file in root's shared sticky folder (/tmp)",
         [&](const fs::path& f) {
             ASSERT_EQ(::chown(f.c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
             put(f / "s.xml", nobody, daemonGroup, 0644);
         },
         {nogroup, daemonGroup}, "s.xml", nobody, daemonGroup},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own numbered folder, so the cases cannot disturb one another.
        const fs::path folder = FFolder / std::to_string(++n);
        fs::create_directory(folder);
        if (!c.asNobody.empty()) {
            // Saves made as nobody need a folder that nobody may write in.
            ASSERT_EQ(::chown(folder.c_str(), nobody, nogroup), 0);
        }
        ASSERT_NO_FATAL_FAILURE(c.setup(folder));
        const std::string path = (folder / "s.xml").string();
        if (c.asNobody.empty()) {
            WriteSettingsFile(path, "new");
        } else {
            // The child drops root in order: first the group list, then the group, then the user,
            // since once the user has changed the other two can no longer be set. It uses _exit so
            // the test framework's exit handlers do not run a second time.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int code = 0;
                if (::setgroups(c.asNobody.size(), c.asNobody.data()) != 0 || ::setgid(nogroup) != 0 ||
                    ::setuid(nobody) != 0)
                    code = 2;
                else {
                    try {
                        WriteSettingsFile(path, "new");
                    } catch (...) {
                        code = 1;
                    }
                }
                ::_exit(code);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // Exit code 1 means the save threw, and 2 means the child could not become nobody.
            ASSERT_EQ(WEXITSTATUS(status), 0) << "1: the save failed, 2: could not become nobody";
        }
        const fs::path written = folder / c.written;
        EXPECT_EQ(ReadFile(written), "new");
        struct stat info {};
        ASSERT_EQ(::lstat(written.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, c.uid);
        EXPECT_EQ(info.st_gid, c.gid);
        // Whatever the old file's mode was, the replacement is 0600.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        // When the save went through a link, the link must still be a link and keep its own owner.
        if (c.written != "s.xml") {
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
            EXPECT_EQ(info.st_uid, daemonUser);
        }
        // The folder holds only the written file, plus the link when there is one.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), c.written == "s.xml" ? 1 : 2)
            << "temporary file left";
    }
}

TEST_F(SettingsFileOnDisk, ReadsOnlyARegularFileAndNeverWaits)
{
    // A pipe without a writer would keep a plain open waiting for ever; a device is
    // no settings file either. Both are refused at once, by the path given.
    Spit(FFolder / "s.xml", "content");
    ASSERT_EQ(::mkfifo((FFolder / "pipe.xml").c_str(), 0600), 0);
    fs::create_symlink("pipe.xml", FFolder / "to-pipe.xml");
    fs::create_symlink("s.xml", FFolder / "to-file.xml");
    fs::create_symlink("gone.xml", FFolder / "dangling.xml");
    fs::create_directory(FFolder / "dir.xml");
    const std::string d = FFolder.string() + "/";
    struct Case { std::string path; std::string outcome; };
    const Case cases[] = {
        {d + "s.xml", "read: content"},
        {d + "to-file.xml", "read: content"},
        {d + "missing.xml", "no file"},
        {d + "dangling.xml", "no file"},
        {d + "pipe.xml", "Cannot open file \"" + d + "pipe.xml\". Not a regular file"},
        {d + "to-pipe.xml", "Cannot open file \"" + d + "to-pipe.xml\". Not a regular file"},
        {"/dev/null", "Cannot open file \"/dev/null\". Not a regular file"},
        {d + "dir.xml", "Cannot open file \"" + d + "dir.xml\". Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string outcome;
        // Two seconds is the limit; a read that blocked on the pipe would be caught by Expired
        // below.
        const TestSupport::TTimeLimit limit(std::chrono::seconds(2));
        try {
            // Set beforehand, so the read has something to overwrite.
            std::string data = "before";
            outcome = ReadSettingsFile(c.path, data) ? "read: " + data : "no file";
        } catch (const ESettingsFileError& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_FALSE(limit.Expired());
    }
}
