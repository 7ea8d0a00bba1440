#include "Common.MainData.h"

#include "AssocList.h"
#include "Common.Debug.h"
#include "Common.ActingUser.h"
#include "Common.Files.h"
#include "Common.LibraryFolders.h"

#include "TestSupport.h"
#include "TestUsers.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

// The test accounts (TestUsers.h).
using TestSupport::Alice;
using TestSupport::Bob;
using TestSupport::Lead;
using TestSupport::PairOne;
using TestSupport::Share;

using TestSupport::ReadFile;

namespace {

// Every test here sees the test accounts (alice, bob, lead, the share group).
class TTestUsers : public ::testing::Environment
{
public:
    void SetUp() override { TestSupport::UseTestUsers(); }
};
[[maybe_unused]] ::testing::Environment* const TestUsers = ::testing::AddGlobalTestEnvironment(new TTestUsers);

} // namespace

namespace {

void Spit(const fs::path& path, std::string_view data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

const std::string Bom = "\xEF\xBB\xBF";

std::string Xml(std::string_view body)
{
    return Bom + "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<Configuration>" + std::string(body) +
           "</Configuration>\n";
}

// Every test runs with its own empty $HOME.
class MainDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv("HOME"))
            FOldHome = home;
        ::setenv("HOME", FHome.c_str(), 1);
    }
    void TearDown() override
    {
        if (FOldHome)
            ::setenv("HOME", FOldHome->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    fs::path File(std::string_view name) const { return FHome / name; }

    const TestSupport::TTempDir FTemp{"maindata-"};
    const fs::path FHome = FTemp.Path();
    std::optional<std::string> FOldHome;
};

} // namespace

TEST_F(MainDataTest, ReadsAndWritesKeysByTheStoreRules)
{
    const fs::path file = File("s.xml");
    Spit(file, Xml("<Devices><count>7</count><Empty/><Name>x</Name></Devices>"));
    {
        TXMLIniFile ini(file.string());
        EXPECT_EQ(ini.ReadString("Devices", "Empty", "default"), "");   // present and empty is not missing
        EXPECT_EQ(ini.ReadString("Devices", "Missing", "default"), "default");
        EXPECT_EQ(ini.ReadString("Nowhere", "Name", "default"), "default");
        EXPECT_EQ(ini.ReadInteger("Devices", "Count", 3), 3);             // names match case and all
        EXPECT_EQ(ini.ReadInteger("Devices", "count", 3), 7);

        ini.WriteString("Devices", "Empty", "now set");                     // stays in its place
        ini.WriteString("Devices", "Empty", "set twice");
        ini.WriteString("Devices", "Added", "y");                          // appended
        ini.WriteString("Later", "10.0.0.1", "z");
        EXPECT_EQ(ini.ReadSection("Devices"), (std::vector<std::string>{"count", "Empty", "Name", "Added"}));
        EXPECT_EQ(ini.ReadSectionValues("Devices"), (std::vector<std::string>{"7", "set twice", "x", "y"}));
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Devices", "Later"}));

        ini.EraseSection("Absent");
        ini.DeleteKey("Devices", "Absent");
        ini.DeleteKey("Absent", "Name");
        ini.DeleteKey("Later", "10.0.0.1");   // the section stays, empty
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Devices", "Later"}));
        EXPECT_TRUE(ini.ReadSection("Later").empty());
        EXPECT_TRUE(ini.ReadSection("Absent").empty());
    }
    // Freeing the store wrote it, in the store's own layout.
    EXPECT_EQ(ReadFile(file), Xml("\n  <Devices>\n    <count>7</count>\n    <Empty>set twice</Empty>\n"
                               "    <Name>x</Name>\n    <Added>y</Added>\n  </Devices>\n  <Later/>\n"));
    TXMLIniFile again(file.string());
    again.EraseSection("Devices");
    EXPECT_EQ(again.ReadSections(), std::vector<std::string>{"Later"});
}

TEST_F(MainDataTest, TypedReadsFallBackToTheDefault)
{
    TXMLIniFile ini(File("typed.xml").string());
    struct Case { std::string text; std::int32_t expected; };
    const Case cases[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {"  12", 12}, {"0x1F", 31}, {"0X1f", 31}, {"$1F", 31},
        {"0xFFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"0x", -99}, {"0", 0}, {"", -99}, {"abc", -99}, {"12 ", -99}, {"1.5", -99}, {"2147483648", -99},
        {"0x100000000", -99}, {"0xG1", -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "Int", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "Int", -99), c.expected);
    }
    struct BoolCase { std::string text; bool defaultValue; bool expected; };
    const BoolCase bools[] = {
        {"1", false, true}, {"0", true, false}, {"2", false, true}, {"-1", false, true},
        {"yes", true, true}, {"yes", false, false}, {"", true, true},
    };
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "Bool", c.text);
        EXPECT_EQ(ini.ReadBool("S", "Bool", c.defaultValue), c.expected);
    }
    ini.WriteInteger("S", "Written", -23296);
    ini.WriteBool("S", "True", true);
    ini.WriteBool("S", "False", false);
    EXPECT_EQ(ini.ReadString("S", "Written", ""), "-23296");
    EXPECT_EQ(ini.ReadString("S", "True", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "False", ""), "0");
}

TEST_F(MainDataTest, KeepsTheDeclarationOfALoadedFile)
{
    const fs::path file = File("decl.xml");
    Spit(file, "<?xml version='1.0'?>\r\n<Configuration>\r\n\t<A><K>v</K></A>\r\n</Configuration>");
    { TXMLIniFile ini(file.string()); }
    EXPECT_EQ(ReadFile(file), Bom + "<?xml version='1.0'?>\n<Configuration>\n  <A>\n    <K>v</K>\n  </A>\n"
                                 "</Configuration>\n");
    Spit(file, "<Configuration/>");
    { TXMLIniFile ini(file.string()); }
    EXPECT_EQ(ReadFile(file), Bom + "<Configuration/>\n");
}

TEST_F(MainDataTest, ADeclarationOfAnotherEncodingGivesWayToUTF8)
{
    // The file is always written as UTF-8, so a kept declaration must not name another
    // encoding once a value is not ASCII.
    const std::string own(TSettingsDocument::DefaultDeclaration);
    struct Case { std::string declaration; std::string written; };
    const Case cases[] = {
        {R"(<?xml version="1.0" encoding="US-ASCII"?>)", own},
        {R"(<?xml version='1.0' encoding = 'us-ascii' standalone='yes'?>)", own},
        {R"(<?xml version="1.0" encoding="UTF-8"?>)", R"(<?xml version="1.0" encoding="UTF-8"?>)"},
        {R"(<?xml version="1.0" encoding='utf-8'?>)", R"(<?xml version="1.0" encoding='utf-8'?>)"},
        {R"(<?xml version="1.0"?>)", R"(<?xml version="1.0"?>)"},
    };
    const fs::path file = File("declared.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        Spit(file, c.declaration + "\n<Configuration><Devices><Device0Name>x</Device0Name></Devices></Configuration>");
        {
            TXMLIniFile ini(file.string());
            ini.WriteString("Devices", "Device0Name", "Müller ü");
        }
        EXPECT_EQ(ReadFile(file), Bom + c.written + "\n<Configuration>\n  <Devices>\n    <Device0Name>Müller ü</Device0Name>\n"
                                                 "  </Devices>\n</Configuration>\n");
        EXPECT_EQ(TXMLIniFile(file.string(), saReadOnly).ReadString("Devices", "Device0Name", ""), "Müller ü");
    }
}

TEST_F(MainDataTest, RefusesFilesThatAreNotSettingsAndLeavesThemAlone)
{
    const std::string good = Xml("<Devices><Count>1</Count><Device0Name>core</Device0Name></Devices>");
    const std::string cases[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Mapping><Switch>sw1</Switch></Mapping>\n",
        good.substr(0, good.find("<Device0Name>") + 16),
        "",
        "plain text, no XML",
        "<configuration/>",
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content);
        const fs::path file = File("bad.xml");
        Spit(file, content);
        const auto mtime = fs::last_write_time(file);
        try {
            TConfigStorage storage(3, file.string());
            ADD_FAILURE() << "no error raised";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Not a valid configuration file in '" + file.string() + "'");
        }
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_EQ(fs::last_write_time(file), mtime);
    }
}

TEST_F(MainDataTest, ModeAndNameMustSuit)
{
    const std::string name = File("x.xml").string();
    struct Case { int mode; std::string fileName; int line; };
    const Case cases[] = {
        {1, name, 296}, {1, "", 296}, {4, name, 296}, {255, name, 296},
        {0, name, 284}, {2, "", 288}, {3, "", 292},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        try {
            TConfigStorage storage(static_cast<std::uint8_t>(c.mode), c.fileName);
            ADD_FAILURE() << "no assertion";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(std::string(e.what()), "Assertion failure (Common.MainData, line " + std::to_string(c.line) + ")");
        }
    }
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(MainDataTest, DefaultStoreLivesInAPrivateFolder)
{
    const mode_t old = ::umask(022);
    {
        TConfigStorage storage(0, "");
        storage.IniFile().WriteString("Window", "Top", "1");
    }
    ::umask(old);
    const fs::path folder = FHome / ".config/Tervane/Veltrane";
    EXPECT_EQ(GetSettingsFolder(), folder.string());
    EXPECT_EQ(GetSettingsFileName(), (folder / "Veltrane.xml").string());
    for (const fs::path& made : {FHome / ".config", FHome / ".config/Tervane", folder}) {
        SCOPED_TRACE(made);
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    }
    EXPECT_EQ(fs::status(folder / "Veltrane.xml").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadFile(folder / "Veltrane.xml").find("<Top>1</Top>"), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(MainDataTest, AnOlderSettingsFolderIsClosedToOthers)
{
    const fs::path config = FHome / ".config";
    const fs::path folder = config / "Tervane/Veltrane";
    fs::create_directories(folder);
    const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
    fs::permissions(config, open);
    fs::permissions(folder, open);
    { TConfigStorage storage(0, ""); }
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(config).permissions(), open);   // not ours to change

    // A folder of another user's is left as it is.
    if (::geteuid() == 0) {
        fs::permissions(folder, open);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        GetSettingsFolder();
        EXPECT_EQ(fs::status(folder).permissions(), open);
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
    }
}

TEST_F(MainDataTest, SavesGoThroughALinkAndKeepIt)
{
    // The settings file kept elsewhere by a dotfile manager, linked by a relative path.
    const fs::path dotfiles = FHome / "dotfiles";
    fs::create_directories(dotfiles);
    const fs::path folder = GetSettingsFolder();
    const fs::path link = folder / "Veltrane.xml";
    Spit(dotfiles / "veltrane.xml", Xml("<Window><Top>1</Top></Window>"));
    fs::create_symlink("../../../dotfiles/veltrane.xml", link);
    {
        TConfigStorage storage(0, "");
        EXPECT_EQ(storage.IniFile().ReadInteger("Window", "Top", 0), 1);
        storage.IniFile().WriteInteger("Window", "Top", 2);
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../../../dotfiles/veltrane.xml");
    EXPECT_NE(ReadFile(dotfiles / "veltrane.xml").find("<Top>2</Top>"), std::string::npos);

    // An export onto a link whose file does not exist yet creates that file.
    const fs::path exportLink = FHome / "export.xml";
    fs::create_symlink(dotfiles / "exported.xml", exportLink);
    {
        TConfigStorage storage(3, exportLink.string());
        storage.IniFile().WriteInteger("Window", "Top", 3);
        storage.IniFile().UpdateFile();
    }
    EXPECT_TRUE(fs::is_symlink(exportLink));
    EXPECT_NE(ReadFile(dotfiles / "exported.xml").find("<Top>3</Top>"), std::string::npos);

    const auto names = [](const fs::path& dir) {
        std::vector<std::string> list;
        for (const auto& entry : fs::directory_iterator(dir))
            list.push_back(entry.path().filename().string());
        std::sort(list.begin(), list.end());
        return list;
    };
    EXPECT_EQ(names(folder), std::vector<std::string>{"Veltrane.xml"});
    EXPECT_EQ(names(dotfiles), (std::vector<std::string>{"exported.xml", "veltrane.xml"}));
}

TEST_F(MainDataTest, ExportKeepsForeignKeysAndImportNeverWrites)
{
    const fs::path file = File("export.xml");
    Spit(file, Xml("<Foreign><Key>kept</Key></Foreign><Window><Top>5</Top><Other>o</Other></Window>"));
    {
        TConfigStorage storage(3, file.string());
        storage.IniFile().WriteInteger("Window", "Top", 9);
        storage.IniFile().UpdateFile();
    }
    const std::string exported = ReadFile(file);
    EXPECT_NE(exported.find("<Foreign>\n    <Key>kept</Key>"), std::string::npos) << exported;
    EXPECT_NE(exported.find("<Top>9</Top>\n    <Other>o</Other>"), std::string::npos) << exported;

    // An import reads a file of the user's in any layout and leaves its bytes and time alone,
    // even when it changes the store in memory.
    const std::string foreignLayout = "<Configuration><Window><Top>3</Top></Window></Configuration>";
    Spit(file, foreignLayout);
    fs::permissions(file, fs::perms::owner_read);
    const auto mtime = fs::last_write_time(file);
    {
        TConfigStorage storage(3, file.string(), saReadOnly);
        EXPECT_EQ(storage.IniFile().ReadInteger("Window", "Top", 0), 3);
        storage.IniFile().WriteString("Window", "Top", "4");
        EXPECT_THROW(storage.IniFile().UpdateFile(), EAssertionFailed);
    }
    EXPECT_EQ(ReadFile(file), foreignLayout);
    EXPECT_EQ(fs::last_write_time(file), mtime);
    // Importing a file that is gone must not read as "every setting at its default".
    EXPECT_THROW(TConfigStorage(3, File("gone.xml").string(), saReadOnly), ESettingsFileError);
}

TEST_F(MainDataTest, WritesOnlyWhatChangedSinceTheLastUpdateWhenFreed)
{
    const fs::path file = File("s.xml");
    {
        TXMLIniFile fresh(file.string());   // nothing written: a missing file is created when freed
    }
    EXPECT_EQ(ReadFile(file), Bom + std::string(TSettingsDocument::DefaultDeclaration) + "\n<Configuration/>\n");
    {
        TXMLIniFile ini(file.string());
        ini.WriteString("A", "K", "v");
        ini.UpdateFile();
        Spit(file, "changed meanwhile");   // freeing an unchanged store does not write again
    }
    EXPECT_EQ(ReadFile(file), "changed meanwhile");
    // A store that cannot be written when freed raises nothing out of its destructor:
    // the cause goes to the debug archive, what is at the path stays, and no
    // temporary file is left beside it.
    Spit(file, Xml(""));
    const std::size_t logged = DebugFile().GetMessages().size();
    EXPECT_NO_THROW({
        TXMLIniFile ini(file.string());
        ini.WriteString("A", "K", "v");
        fs::remove(file);
        fs::create_directory(file);
    });
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(file));
    const std::string log = DebugFile().GetMessages().substr(logged);
    const std::string line = "Settings not saved: Cannot create file \"" + file.string() + "\". Is a directory";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << "written more than once: " << log;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(FHome))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"s.xml"});
}

TEST_F(MainDataTest, PlainIniMode)
{
    const fs::path file = File("s.ini");
    {
        TConfigStorage storage(2, file.string());
        storage.IniFile().WriteString("Window", "Top", "5");
        storage.IniFile().WriteBool("Window", "Lines", true);
    }
    EXPECT_EQ(ReadFile(file), "[Window]\nTop=5\nLines=1\n");
    TConfigStorage storage(2, file.string());
    EXPECT_EQ(storage.IniFile().ReadInteger("Window", "Top", 0), 5);
}

// --- Devices -----------------------------------------------------------------

TEST_F(MainDataTest, DevicesRoundTripThroughTheSettings)
{
    const fs::path file = File("devices.xml");
    TGUID firstGuid;
    {
        TDeviceList devices;
        auto item = std::make_unique<TDeviceItem>();
        item->Name = "Core <1>";
        item->SwitchAuth.Version = snmpV3;
        item->SwitchAuth.Community = "c&m";
        item->SwitchAuth.SecLevel = slAuthPriv;
        item->SwitchAuth.EncType = etSHA1AES;
        item->SwitchAuth.UserName = "admin";
        item->SwitchAuth.AuthPass = "auth pass";
        item->SwitchAuth.DataPass = "data pass";
        item->SwitchAuth.ContextName = "ctx";
        item->SwitchAuth.HostName = "10.0.0.2";
        item->RouterAuth.Version = snmpV2c;
        item->RouterAuth.Community = "public";
        item->RouterAuth.HostName = "fe80::1%eth0";
        item->SwitchAuth.VLAN = 12;   // transient, not stored
        firstGuid = devices.Add(std::move(item)).Guid();
        devices.Add(std::make_unique<TDeviceItem>());
        TXMLIniFile ini(file.string());
        devices.SaveConfig(ini);
    }
    const std::string xml = ReadFile(file);
    EXPECT_NE(xml.find("<Count>2</Count>\n    <Device0Name>Core &lt;1&gt;</Device0Name>\n    <Device0Guid>" +
                       firstGuid.ToString() + "</Device0Guid>\n    <Device0SwitchVer>2</Device0SwitchVer>\n"
                       "    <Device0SwitchComm>c&amp;m</Device0SwitchComm>\n"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<Device1RouterHostName/>\n  </Devices>"), std::string::npos) << xml;

    TDeviceList loaded;
    loaded.LoadConfig(TXMLIniFile(file.string()));
    ASSERT_EQ(loaded.Count(), 2u);
    const TDeviceItem& d = loaded[0];
    EXPECT_EQ(d.Guid(), firstGuid);
    EXPECT_EQ(d.Name, "Core <1>");
    EXPECT_EQ(d.SwitchAuth.Version, snmpV3);
    EXPECT_EQ(d.SwitchAuth.Community, "c&m");
    EXPECT_EQ(d.SwitchAuth.SecLevel, slAuthPriv);
    EXPECT_EQ(d.SwitchAuth.EncType, etSHA1AES);
    EXPECT_EQ(d.SwitchAuth.UserName, "admin");
    EXPECT_EQ(d.SwitchAuth.AuthPass, "auth pass");
    EXPECT_EQ(d.SwitchAuth.DataPass, "data pass");
    EXPECT_EQ(d.SwitchAuth.ContextName, "ctx");
    EXPECT_EQ(d.SwitchAuth.HostName, "10.0.0.2");
    EXPECT_EQ(d.SwitchAuth.VLAN, 0);
    EXPECT_EQ(d.RouterAuth.Version, snmpV2c);
    EXPECT_EQ(d.RouterAuth.HostName, "fe80::1%eth0");
    TDeviceItem* found = nullptr;
    EXPECT_TRUE(loaded.FindGuid(firstGuid, found));
    EXPECT_EQ(found, &loaded[0]);
    EXPECT_FALSE(loaded.FindGuid(TGUID::Empty, found));
}

TEST_F(MainDataTest, LoadingDevicesMendsMissingAndRepeatedGuids)
{
    const std::string guid = "{0123ABCD-0000-4000-8000-00000000000A}";
    const fs::path file = File("devices.xml");
    Spit(file, Xml("<Devices><Count>5</Count>"
                   "<Device0Name>no guid</Device0Name>"
                   "<Device1Name>one</Device1Name><Device1Guid>" + guid + "</Device1Guid>"
                   "<Device2Name>same again</Device2Name><Device2Guid>{0123abcd-0000-4000-8000-00000000000a}</Device2Guid>"
                   "<Device3Name>zero</Device3Name><Device3Guid>{00000000-0000-0000-0000-000000000000}</Device3Guid>"
                   "<Device4Name>broken</Device4Name><Device4Guid>0123ABCD</Device4Guid>"
                   "<Device4SwitchVer>258</Device4SwitchVer><Device4SwitchEncType>-1</Device4SwitchEncType>"
                   "</Devices>"));
    TDeviceList devices;
    {
        TXMLIniFile ini(file.string());
        devices.LoadConfig(ini);
        ASSERT_EQ(devices.Count(), 5u);   // nothing the user stored is dropped
        EXPECT_EQ(devices[1].Guid().ToString(), guid);
        EXPECT_EQ(devices[2].Name, "same again");
        EXPECT_EQ(devices.GuidIndex().size(), 5u);
        for (std::size_t i : {0u, 2u, 3u, 4u}) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(devices[i].Guid().IsEmpty());
            EXPECT_NE(devices[i].Guid().ToString(), guid);
        }
        EXPECT_NE(DebugFile().GetMessages().find("Stored device 2 repeats the GUID " + guid + "; it now has " +
                                                 devices[2].Guid().ToString()),
                  std::string::npos);
        EXPECT_EQ(devices[4].SwitchAuth.Version, snmpV3);   // 258 keeps its low byte
        EXPECT_EQ(devices[4].SwitchAuth.EncType, 255);
        devices.SaveConfig(ini);
    }
    TDeviceList again;
    again.LoadConfig(TXMLIniFile(file.string()));
    ASSERT_EQ(again.Count(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(again[i].Guid(), devices[i].Guid()) << i;   // the new GUIDs were saved
}

TEST_F(MainDataTest, ListsReadOnlyThePositionsTheirSectionHolds)
{
    // Three devices and two applications as the program saves them, under a Count
    // that claims more: a hostile or damaged file must neither hang the start nor
    // eat the memory.
    const fs::path file = File("count.xml");
    {
        TXMLIniFile ini(file.string());
        TDeviceList devices;
        for (const char* name : {"a", "b", "c"})
            devices.Add(std::make_unique<TDeviceItem>()).Name = name;
        devices.SaveConfig(ini);
        TExtAppList apps;
        apps.Add("one", "ping %0", 0);
        apps.Add("two", "http://%0", 0);
        apps.SaveConfig(ini);
    }
    struct Case { std::string count; std::size_t devices, apps; int deviceLines, appLines; };
    const Case cases[] = {
        {"2", 2, 2, 0, 0}, {"3", 3, 2, 0, 1}, {"5", 3, 2, 1, 1}, {"2147483647", 3, 2, 1, 1}, {"0x7FFFFFFF", 3, 2, 1, 1},
    };
    const auto occurrences = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TXMLIniFile ini(file.string(), saReadOnly);
        ini.WriteString("Devices", "Count", c.count);
        ini.WriteString("Applications", "Count", c.count);
        const std::size_t logged = DebugFile().GetMessages().size();
        const auto start = std::chrono::steady_clock::now();
        TDeviceList devices;
        devices.LoadConfig(ini);
        TExtAppList apps;
        apps.LoadConfig(ini);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        ASSERT_EQ(devices.Count(), c.devices);
        ASSERT_EQ(apps.Count(), c.apps);
        for (std::size_t i = 0; i < devices.Count(); ++i)
            EXPECT_EQ(devices[i].Name, std::string(1, static_cast<char>('a' + i)));
        const std::string log = DebugFile().GetMessages().substr(logged);
        const std::string count = std::to_string(ini.ReadInteger("Devices", "Count", 0));
        EXPECT_EQ(occurrences(log, "Settings section Devices: Count " + count + ", but 3 stored; those are read"),
                  c.deviceLines) << log;
        EXPECT_EQ(occurrences(log, "Settings section Applications: Count " + count + ", but 2 stored; those are read"),
                  c.appLines) << log;
    }

    // Only the keys that the lists read mark a position; a position without one
    // holds nothing and is not read, however far out the others are.
    Spit(file, Xml("<Devices><Count>2147483647</Count><LastUsed>1</LastUsed>"
                   "<Device0Name>first</Device0Name><Device2Name>third</Device2Name>"
                   "<Device02Name>padded</Device02Name><Device1Foo>not a part</Device1Foo>"
                   "<Device-1Name>signed</Device-1Name><DeviceName>no position</DeviceName>"
                   "<Device2000000000SwitchHostName>far</Device2000000000SwitchHostName>"
                   "<Device99999999999Name>beyond any Count</Device99999999999Name></Devices>"
                   "<Applications><Count>2</Count><App1ShortCut>7</App1ShortCut><App5Name>past Count</App5Name>"
                   "</Applications>"));
    const auto start = std::chrono::steady_clock::now();
    TDeviceList devices;
    devices.LoadConfig(TXMLIniFile(file.string(), saReadOnly));
    TExtAppList apps;
    apps.LoadConfig(TXMLIniFile(file.string(), saReadOnly));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    ASSERT_EQ(devices.Count(), 3u);
    EXPECT_EQ(devices[0].Name, "first");
    EXPECT_EQ(devices[1].Name, "third");
    EXPECT_EQ(devices[2].Name, "");
    EXPECT_EQ(devices[2].SwitchAuth.HostName, "far");
    ASSERT_EQ(apps.Count(), 1u);
    EXPECT_EQ(apps[0].ShortCut, 7);
    EXPECT_EQ(apps[0].Name, "");
}

TEST_F(MainDataTest, ADeletedDeviceLeavesNoKeysAndIsNotReadBack)
{
    const fs::path file = File("devices.xml");
    TDeviceList devices;
    for (const char* name : {"a", "b", "c"})
        devices.Add(std::make_unique<TDeviceItem>()).Name = name;
    {
        TXMLIniFile ini(file.string());
        devices.SaveConfig(ini);
        devices.Delete(1);
        devices.SaveConfig(ini);
        EXPECT_EQ(ini.ReadInteger("Devices", "Count", 0), 2);
        EXPECT_EQ(ini.ReadString("Devices", "Device1Name", ""), "c");
        EXPECT_EQ(ini.ReadString("Devices", "Device2Name", "gone"), "gone");
    }
    TDeviceList loaded;
    loaded.LoadConfig(TXMLIniFile(file.string()));
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded[0].Name, "a");
    EXPECT_EQ(loaded[1].Name, "c");
    EXPECT_EQ(loaded[1].Guid(), devices[1].Guid());

    // Count 0 or below reads no device and removes those there were.
    for (const char* count : {"0", "-1"}) {
        TXMLIniFile ini(File("empty.xml").string());
        ini.WriteString("Devices", "Count", count);
        loaded.LoadConfig(ini);
        EXPECT_EQ(loaded.Count(), 0u);
        EXPECT_TRUE(loaded.GuidIndex().empty());
    }
}

// Saving the lists removes the keys of every position from Count on: a deleted
// device's communities and passwords, or a deleted application's command line,
// would stay in the file in the clear, though nothing reads them back. Only the
// names the lists write go; whatever else shares their sections stays.
TEST_F(MainDataTest, SavingTheListsRemovesThePositionsPastCount)
{
    const std::vector<std::string> deviceParts = {
        "Name", "Guid",
        "SwitchVer", "SwitchComm", "SwitchSecLevel", "SwitchEncType", "SwitchUserName", "SwitchAuthPass",
        "SwitchDataPass", "SwitchContName", "SwitchHostName",
        "RouterVer", "RouterComm", "RouterSecLevel", "RouterEncType", "RouterUserName", "RouterAuthPass",
        "RouterDataPass", "RouterContName", "RouterHostName"};
    const std::vector<std::string> appParts = {"Name", "ExecPath", "ShortCut"};
    // Keys the lists never write: the main window's, and names that only look like
    // theirs (no such part, a padded, signed or missing position, another case).
    using TKeys = std::vector<std::pair<std::string, std::string>>;
    const TKeys otherDeviceKeys = {{"LastUsed", "2"},        {"Device5Foo", "foo"},  {"Device02Name", "padded"},
                                   {"Device-1Name", "signed"}, {"DeviceName", "none"}, {"device3Name", "lower"}};
    const TKeys otherAppKeys = {{"App7Extra", "extra"}, {"App01ExecPath", "padded"}, {"AppName", "none"}};
    // What an older save left: every part of positions 0, 1, 2 and 10 (apps 0 to 2),
    // each value unique and marked "old-", among the other keys and sections.
    const auto seed = [&](std::uint8_t mode, const std::string& storeName) {
        TConfigStorage storage(mode, storeName);
        TCustomIniFile& ini = storage.IniFile();
        ini.WriteString("Window", "Top", "5");
        ini.WriteString("Devices", "Count", "11");
        for (int p : {0, 1, 2, 10})
            for (const std::string& part : deviceParts)
                ini.WriteString("Devices", "Device" + std::to_string(p) + part,
                                "old-Device" + std::to_string(p) + part);
        for (const auto& [name, value] : otherDeviceKeys)
            ini.WriteString("Devices", name, value);
        ini.WriteString("Applications", "Count", "3");
        for (const auto& [name, value] : otherAppKeys)
            ini.WriteString("Applications", name, value);
        for (int p : {0, 1, 2})
            for (const std::string& part : appParts)
                ini.WriteString("Applications", "App" + std::to_string(p) + part, "old-App" + std::to_string(p) + part);
        ini.WriteString("Comments", "10.0.0.5", "printer");
        ini.UpdateFile();
    };
    const auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto expectedNames = [&](const TKeys& others, const std::string& prefix,
                                   const std::vector<std::string>& parts, int count) {
        std::vector<std::string> names = {"Count"};
        for (const auto& key : others)
            names.push_back(key.first);
        for (int p = 0; p < count; ++p)
            for (const std::string& part : parts)
                names.push_back(prefix + std::to_string(p) + part);
        return sorted(names);
    };

    struct Case { const char* name; std::uint8_t mode; int devices; int apps; };
    const Case cases[] = {
        {"count 1 over positions 1, 2 and 10", 0, 1, 1},
        {"position 10 is past a count of 2, not below it", 0, 2, 2},
        {"position 1 is below a count of 11, and so are 2 to 9", 0, 11, 3},
        {"no applications: the defaults come back at the next start", 0, 3, 0},
        {"no devices and no applications", 0, 0, 0},
        {"export over an older export with more devices", 3, 1, 1},
        {"plain INI store", 2, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings store names no file of its own.
        const std::string storeName = c.mode == 0   ? std::string()
                                      : c.mode == 2 ? File("store.ini").string()
                                                    : File("export.xml").string();
        const std::string file = c.mode == 0 ? GetSettingsFileName() : storeName;
        seed(c.mode, storeName);
        {
            TDeviceList devices;
            for (int i = 0; i < c.devices; ++i) {
                TDeviceItem& item = devices.Add(std::make_unique<TDeviceItem>());
                item.Name = "new " + std::to_string(i);
                item.SwitchAuth.AuthPass = "new pass";
            }
            TExtAppList apps;
            for (int i = 0; i < c.apps; ++i)
                apps.Add("new " + std::to_string(i), "ping %0", 0);
            TConfigStorage storage(c.mode, storeName);
            devices.SaveConfig(storage.IniFile());
            apps.SaveConfig(storage.IniFile());
            storage.IniFile().UpdateFile();
        }
        // Not one value of the older save is left in the file.
        const std::string bytes = ReadFile(file);
        EXPECT_EQ(bytes.find("old-"), std::string::npos) << bytes;

        const TConfigStorage storage(c.mode, storeName, saReadOnly);
        const TCustomIniFile& ini = storage.IniFile();
        EXPECT_EQ(sorted(ini.ReadSection("Devices")),
                  expectedNames(otherDeviceKeys, "Device", deviceParts, c.devices));
        EXPECT_EQ(sorted(ini.ReadSection("Applications")), expectedNames(otherAppKeys, "App", appParts, c.apps));
        for (const auto& [name, value] : otherDeviceKeys)
            EXPECT_EQ(ini.ReadString("Devices", name, {}), value) << name;
        for (const auto& [name, value] : otherAppKeys)
            EXPECT_EQ(ini.ReadString("Applications", name, {}), value) << name;
        EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Window", "Devices", "Applications", "Comments"}));
        EXPECT_EQ(ini.ReadString("Window", "Top", {}), "5");
        EXPECT_EQ(ini.ReadString("Comments", "10.0.0.5", {}), "printer");

        TDeviceList devices;
        devices.LoadConfig(ini);
        ASSERT_EQ(devices.Count(), static_cast<std::size_t>(c.devices));
        for (int i = 0; i < c.devices; ++i)
            EXPECT_EQ(devices[static_cast<std::size_t>(i)].Name, "new " + std::to_string(i));
        TExtAppList apps;
        apps.LoadConfig(ini);
        if (c.apps == 0) {
            ASSERT_EQ(apps.Count(), 4u);
            EXPECT_EQ(apps[0].Name, "As Web (HTTP)");
        } else {
            ASSERT_EQ(apps.Count(), static_cast<std::size_t>(c.apps));
            EXPECT_EQ(apps[0].Name, "new 0");
        }
    }

    // An import reads such a file as the desktop does and leaves every byte of it.
    const std::string file = File("import.xml").string();
    seed(3, file);
    const std::string before = ReadFile(file);
    {
        TConfigStorage storage(3, file, saReadOnly);
        TDeviceList devices;
        devices.LoadConfig(storage.IniFile());
        TExtAppList apps;
        apps.LoadConfig(storage.IniFile());
        EXPECT_EQ(devices.Count(), 4u);
        EXPECT_EQ(apps.Count(), 3u);
    }
    EXPECT_EQ(ReadFile(file), before);
}

// Deleting every device at once removes all their keys (its cost is measured by the
// settings bench).
TEST_F(MainDataTest, DeletingManyDevicesAtOnceLeavesOnlyTheCount)
{
    const fs::path file = File("many.xml");
    TDeviceList devices;
    for (int i = 0; i < 500; ++i)
        devices.Add(std::make_unique<TDeviceItem>()).Name = "switch " + std::to_string(i);
    TXMLIniFile ini(file.string());
    devices.SaveConfig(ini);
    ASSERT_EQ(ini.ReadSection("Devices").size(), 1u + 20u * 500u);
    devices.Clear();
    devices.SaveConfig(ini);
    EXPECT_EQ(ini.ReadSection("Devices"), std::vector<std::string>{"Count"});
}

TEST_F(MainDataTest, DeviceListKeepsItsIndex)
{
    TDeviceList devices;
    const TGUID guid = CreateGUID();
    devices.Add(std::make_unique<TDeviceItem>(guid)).Name = "b";
    devices.Add(std::make_unique<TDeviceItem>()).Name = "a";
    EXPECT_THROW(devices.Add(std::make_unique<TDeviceItem>(guid)), EListError);
    EXPECT_EQ(devices.Count(), 2u);
    EXPECT_THROW(devices.Items(2), EListError);
    devices.Sort([](const TDeviceItem& l, const TDeviceItem& r) { return l.Name < r.Name; });
    EXPECT_EQ(devices[0].Name, "a");
    TDeviceItem* found = nullptr;
    ASSERT_TRUE(devices.FindGuid(guid, found));
    EXPECT_EQ(devices.IndexOf(found), 1);
    devices.Delete(1);
    EXPECT_FALSE(devices.FindGuid(guid, found));
    EXPECT_EQ(devices.GuidIndex().size(), 1u);
    devices.Add(std::make_unique<TDeviceItem>(guid));   // free again once its holder is gone

    // Version 4 GUIDs, all different.
    const TGUID a = CreateGUID(), b = CreateGUID();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.D3 >> 12, 4);
    EXPECT_EQ(a.D4[0] >> 6, 2);
}

TEST(DeviceItem, ToString)
{
    struct Case { std::string name, switchHost, routerHost, text; };
    const Case cases[] = {
        {"Core", "10.0.0.2", "10.0.0.1", "Core [10.0.0.2 / 10.0.0.1]"},
        {"Core", "10.0.0.2", "", "Core [10.0.0.2]"},
        {"", "", "", " []"},
        {"", "", "r1", " [ / r1]"},
    };
    for (const Case& c : cases) {
        TDeviceItem item;
        item.Name = c.name;
        item.SwitchAuth.HostName = c.switchHost;
        item.RouterAuth.HostName = c.routerHost;
        EXPECT_EQ(item.ToString(), c.text);
    }
}

TEST(DiscoveryList, OwnsItsCredentials)
{
    TDiscoveryList list;
    auto auth = std::make_unique<TSNMPAuthInfo>();
    auth->HostName = "10.0.0.9";
    list.Add("sw9 (10.0.0.9)", std::move(auth));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Strings(0), "sw9 (10.0.0.9)");
    EXPECT_EQ(list.GetAuthInfo(0).HostName, "10.0.0.9");
    EXPECT_THROW(list.GetAuthInfo(1), EListError);
    EXPECT_THROW(list.Add("none", nullptr), EAssertionFailed);
    list.Delete(0);
    EXPECT_EQ(list.Count(), 0u);
}

// --- External applications ---------------------------------------------------

TEST_F(MainDataTest, ApplicationsLoadDefaultsOnlyForCountZero)
{
    struct Case { std::string section; std::size_t count; };
    const Case cases[] = {
        {"", 4},
        {"<Applications><Count>0</Count><App0Name>stale</App0Name></Applications>", 4},
        {"<Applications><Count>-1</Count></Applications>", 0},
        {"<Applications><Count>x</Count></Applications>", 4},
        {"<Applications><Count>1</Count><App0Name>Trace</App0Name><App0ExecPath>traceroute %0</App0ExecPath>"
         "<App0ShortCut>0x1004E</App0ShortCut></Applications>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const fs::path file = File("apps.xml");
        Spit(file, Xml(c.section));
        TExtAppList apps;
        apps.Add("old", "old", 0);
        apps.LoadConfig(TXMLIniFile(file.string(), saReadOnly));
        EXPECT_EQ(apps.Count(), c.count);
    }
    TExtAppList apps;
    apps.LoadConfig(TXMLIniFile(File("none.xml").string()));
    ASSERT_EQ(apps.Count(), 4u);
    const std::pair<std::string, std::string> defaults[] = {
        {"As Web (HTTP)", "http://%0"},
        {"As Secure Web (HTTPS)", "https://%0"},
        {"As File Server (FTP)", "ftp://%0"},
        {"Ping Device", "x-terminal-emulator -e ping %0"},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(apps[i].Name, defaults[i].first);
        EXPECT_EQ(apps[i].ExecPath, defaults[i].second);
        EXPECT_EQ(apps[i].ShortCut, 0);
    }

    // Round trip, the shortcut kept to its 16 bits.
    TExtAppList saved;
    saved.Add("Trace", "traceroute %0 > /tmp/%0.txt", 0x404E);
    {
        TXMLIniFile ini(File("apps2.xml").string());
        saved.SaveConfig(ini);
        ini.WriteString("Applications", "App0ShortCut", "0x1404E");
        TExtAppList loaded;
        loaded.LoadConfig(ini);
        ASSERT_EQ(loaded.Count(), 1u);
        EXPECT_EQ(loaded[0].Name, "Trace");
        EXPECT_EQ(loaded[0].ExecPath, "traceroute %0 > /tmp/%0.txt");
        EXPECT_EQ(loaded[0].ShortCut, 0x404E);
    }
}

TEST(ExtAppItem, PathIsUrl)
{
    struct Case { std::string_view text; bool url; };
    const Case cases[] = {
        {"http://x", true}, {"HTTP://x", true}, {"https://x", true}, {"HtTpS://", true}, {"ftp://x", true},
        {"ftps://x", true}, {"FTPS://x", true}, {"sftp://x", false}, {"http:/x", false}, {"http//x", false},
        {" http://x", false}, {"httpss://x", false}, {"file:///tmp", false}, {"", false}, {"http", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TExtAppItem::PathIsUrl(c.text), c.url) << c.text;
}

class ExtAppExecute : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetProcessStarter([this](const std::vector<std::string>& argv) { FStarted.push_back(argv); });
    }
    void TearDown() override { SetProcessStarter({}); }
    std::vector<std::vector<std::string>> FStarted;
};

TEST_F(ExtAppExecute, SubstitutesAndChoosesOpenerOrShell)
{
    struct Case { std::string execPath; std::string address; std::vector<std::string> argv; };
    const Case cases[] = {
        {"traceroute %0 > /tmp/%0.txt", "10.0.0.5", {"/bin/sh", "-c", "traceroute 10.0.0.5 > /tmp/10.0.0.5.txt"}},
        {"HTTP://%0", "10.0.0.5", {"xdg-open", "HTTP://10.0.0.5"}},
        {"http://%0/a?x=1&y=2", "sw1.example.net", {"xdg-open", "http://sw1.example.net/a?x=1&y=2"}},
        {"ssh admin@%0", "fe80::1%eth0", {"/bin/sh", "-c", "ssh admin@fe80::1%eth0"}},
        {"x-terminal-emulator -e ping %0", "core_sw-2", {"/bin/sh", "-c", "x-terminal-emulator -e ping core_sw-2"}},
        {"no placeholder %1 %%0", "h", {"/bin/sh", "-c", "no placeholder %1 %h"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.execPath);
        FStarted.clear();
        TExtAppItem app;
        app.ExecPath = c.execPath;
        app.Execute(c.address);
        ASSERT_EQ(FStarted.size(), 1u);
        EXPECT_EQ(FStarted[0], c.argv);
    }
}

TEST_F(ExtAppExecute, RefusesValuesThatAreNotHostNames)
{
    TExtAppItem app;
    app.ExecPath = "ping %0";
    // A leading '-' would turn the value into an option of the command ("ping -f"),
    // and no value at all leaves the command without its host ("ping ", "http://").
    for (const char* bad : {"10.0.0.1; rm -rf ~", "$(reboot)", "`id`", "a b", "a|b", "a&b", "a'b", "a\"b", "a/b",
                            "a\nb", "Büro", "-f", "--help", "-c1000000", "", " ", "\t"}) {
        SCOPED_TRACE(bad);
        try {
            app.Execute(bad);
            ADD_FAILURE() << "no error raised";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) +
                                                 "' is not an address or host name; only letters, digits and "
                                                 ". - _ : % can stand for %0");
        }
    }
    EXPECT_TRUE(FStarted.empty());
}

// The real starter: the program runs detached, and a program that is not there raises.
TEST(StartDetachedProcess, RunsAndReportsFailureToStart)
{
    const TestSupport::TTempDir temp("extapp-");
    const fs::path& folder = temp.Path();
    const fs::path out = folder / "10.0.0.5.txt";
    TExtAppItem app;
    app.ExecPath = "echo reached %0 > " + folder.string() + "/%0.txt";
    app.Execute("10.0.0.5");
    // Detached: nothing waits for it, so give it a moment.
    for (int i = 0; i < 500 && ReadFile(out) != "reached 10.0.0.5\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(out), "reached 10.0.0.5\n");

    try {
        StartDetachedProcess({"veltrane-no-such-program", "x"});
        ADD_FAILURE() << "no error raised";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("veltrane-no-such-program"), std::string::npos);
    }
    // Found but not runnable: the error comes back from the child.
    Spit(folder / "bad-format", "\x7F" "ELF garbage");
    fs::permissions(folder / "bad-format", fs::perms::owner_all);
    try {
        StartDetachedProcess({(folder / "bad-format").string()});
        ADD_FAILURE() << "no error raised";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOEXEC) << e.what();
    }
}

// Root with a user's HOME has the libraries' XDG folders moved to its own: a program
// it starts gets them as the program was given them, unset ones unset.
TEST(StartDetachedProcess, StartsProgramsWithTheEnvironmentTheProgramWasGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's home needs root (chown)";
    const TestSupport::TTempDir temp("extapp-");
    const fs::path home = temp.Path() / "alice";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), Alice, Alice), 0);
    const fs::path out = temp.Path() / "env.txt";
    bool ended = false;
    const std::string seen = TestSupport::RunForked(
        [&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", "/srv/session/config", 1);
            ::setenv("XDG_CACHE_HOME", "", 1);
            ::unsetenv("XDG_DATA_HOME");
            ::unsetenv("XDG_STATE_HOME");
            FixActingUser();
            if (!MoveLibraryFolders() || !LibraryFolders().Config)
                return std::string("not moved");
            try {
                StartDetachedProcess({"/bin/sh", "-c", "env > " + out.string() + ".tmp && mv " + out.string() +
                                                           ".tmp " + out.string()});
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string("started");
        },
        ended);
    ASSERT_EQ(seen, "started");
    for (int i = 0; i < 500 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream lines(ReadFile(out));
    std::vector<std::string> xdg;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("XDG_", 0) == 0 && line.find("_HOME=") != std::string::npos)
            xdg.push_back(line);
    std::sort(xdg.begin(), xdg.end());
    EXPECT_EQ(xdg, (std::vector<std::string>{"XDG_CACHE_HOME=", "XDG_CONFIG_HOME=/srv/session/config"}));
}

TEST(MainData, OneInstanceOwnsBothLists)
{
    TMainData& data = MainData();
    EXPECT_EQ(&data, &MainData());
    EXPECT_EQ(data.Devices.Count(), 0u);
    EXPECT_EQ(data.Apps.Count(), 0u);
}

TEST_F(MainDataTest, AnExportRefusesWhatItMayNotReplaceBeforeReadingIt)
{
    // An export reads an existing target first, to keep what it holds. Another
    // user's link in a shared sticky folder (/tmp) is refused as its save refuses it,
    // before anything at its end is read; a pipe is refused without waiting for a
    // writer. The targets beside them still export.
    constexpr uid_t nobody = 65534;
    const fs::path shared = FHome / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    fs::create_directory(FHome / "dot");
    const std::string notSettings = "<Mapping>someone else's</Mapping>";
    struct Case
    {
        std::string name;
        bool needsRoot;
        fs::path target;
        std::function<void()> setup;
        std::string error;     // "" when the export is written
        fs::path written;      // where the export lands
    };
    const Case cases[] = {
        {"a new file", false, FHome / "new.xml", [] {}, "", FHome / "new.xml"},
        {"an existing settings file", false, FHome / "old.xml",
         [&] { Spit(FHome / "old.xml", Xml("<Foreign><Key>kept</Key></Foreign>")); }, "", FHome / "old.xml"},
        {"the user's own link in a shared sticky folder", false, shared / "mine.xml",
         [&] {
             Spit(FHome / "dot/mine.xml", Xml("<Foreign><Key>kept</Key></Foreign>"));
             fs::create_symlink(FHome / "dot/mine.xml", shared / "mine.xml");
         },
         "", FHome / "dot/mine.xml"},
        {"another user's link in a shared sticky folder", true, shared / "theirs.xml",
         [&] {
             Spit(FHome / "dot/secret.xml", notSettings);
             fs::create_symlink(FHome / "dot/secret.xml", shared / "theirs.xml");
             ASSERT_EQ(::lchown((shared / "theirs.xml").c_str(), nobody, static_cast<gid_t>(-1)), 0);
         },
         "Cannot create file \"" + (shared / "theirs.xml").string() + "\". Permission denied", {}},
        {"another user's link to a pipe in a shared sticky folder", true, shared / "their-pipe.xml",
         [&] {
             ASSERT_EQ(::mkfifo((FHome / "dot/pipe").c_str(), 0666), 0);
             fs::create_symlink(FHome / "dot/pipe", shared / "their-pipe.xml");
             ASSERT_EQ(::lchown((shared / "their-pipe.xml").c_str(), nobody, static_cast<gid_t>(-1)), 0);
         },
         "Cannot create file \"" + (shared / "their-pipe.xml").string() + "\". Permission denied", {}},
        // The rule holds for a link in the folder part as for one at the end.
        {"a folder that is another user's link in a shared sticky folder", true, shared / "their-dir/secret.xml",
         [&] {
             Spit(FHome / "dot/secret.xml", notSettings);
             fs::create_directory_symlink(FHome / "dot", shared / "their-dir");
             ASSERT_EQ(::lchown((shared / "their-dir").c_str(), nobody, static_cast<gid_t>(-1)), 0);
         },
         "Cannot create file \"" + (shared / "their-dir/secret.xml").string() + "\". Permission denied", {}},
        {"a folder that is the user's own link in a shared sticky folder", false, shared / "my-dir/export.xml",
         [&] { fs::create_directory_symlink(FHome / "dot", shared / "my-dir"); }, "", FHome / "dot/export.xml"},
        {"a pipe", false, shared / "pipe.xml",
         [&] { ASSERT_EQ(::mkfifo((shared / "pipe.xml").c_str(), 0666), 0); },
         "Cannot open file \"" + (shared / "pipe.xml").string() + "\". Not a regular file", {}},
    };
    bool skipped = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && ::geteuid() != 0) {
            skipped = true;
            continue;
        }
        c.setup();
        const auto mtime = fs::last_write_time(FHome / "dot");
        std::string error;
        {
            const TestSupport::TTimeLimit limit(std::chrono::seconds(2));
            try {
                TConfigStorage storage(3, c.target.string());
                storage.IniFile().WriteInteger("Window", "Top", 7);
                storage.IniFile().UpdateFile();
            } catch (const std::exception& e) {
                error = e.what();
            }
            EXPECT_FALSE(limit.Expired());
        }
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            const std::string exported = ReadFile(c.written);
            EXPECT_NE(exported.find("<Top>7</Top>"), std::string::npos) << exported;
            if (c.name != "a new file" && !c.name.starts_with("a folder")) {
                EXPECT_NE(exported.find("<Key>kept</Key>"), std::string::npos) << exported;
            }
            EXPECT_EQ(fs::status(c.written).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        } else {
            // Nothing was written anywhere, and a link stays a link.
            EXPECT_EQ(fs::last_write_time(FHome / "dot"), mtime);
            EXPECT_EQ(fs::is_symlink(c.target), c.name.starts_with("another user's link"));
        }
    }
    EXPECT_TRUE(fs::is_symlink(shared / "mine.xml"));
    if (fs::exists(FHome / "dot/secret.xml")) {
        EXPECT_EQ(ReadFile(FHome / "dot/secret.xml"), notSettings);
    }
    if (skipped)
        GTEST_SKIP() << "links of another user need root (lchown)";
}

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// While it lives, runs swap once, right after the look at a name numbered at (1 for
// the first) that any walk makes; at 0 it only counts the looks.
class TSwapAfterLook
{
public:
    TSwapAfterLook(int at, std::function<void()> swap) : FAt(at), FSwap(std::move(swap))
    {
        FilePlaceAfterLook = [this](const std::string&) {
            if (++FLooks == FAt)
                FSwap();
        };
    }
    ~TSwapAfterLook() { FilePlaceAfterLook = nullptr; }
    TSwapAfterLook(const TSwapAfterLook&) = delete;
    TSwapAfterLook& operator=(const TSwapAfterLook&) = delete;
    int Looks() const noexcept { return FLooks; }

private:
    int FAt;
    std::function<void()> FSwap;
    int FLooks = 0;
};

// The regular files below folder that owner has and that hold text.
std::vector<std::string> FilesOfHolding(const fs::path& folder, uid_t owner, std::string_view text)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == owner &&
            ReadFile(entry.path()).find(text) != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

// The names in folder, sorted; none when it cannot be listed.
std::vector<std::string> NamesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Setting up a case must work: where it does not, the test ends with the cause.
void Must(bool done, const fs::path& what)
{
    if (!done)
        throw std::system_error(errno, std::generic_category(), what.string());
}

void PutFile(const fs::path& file, std::string_view data, uid_t uid, gid_t gid, mode_t mode)
{
    Spit(file, data);
    ASSERT_EQ(::chown(file.c_str(), uid, gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

void PutLink(const fs::path& link, const fs::path& to, uid_t uid)
{
    fs::create_symlink(to, link);
    ASSERT_EQ(::lchown(link.c_str(), uid, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
}

// Owner, group and permission bits of an entry.
struct TOwner
{
    uid_t uid;
    gid_t gid;
    mode_t mode;
    friend bool operator==(const TOwner&, const TOwner&) = default;
    friend void PrintTo(const TOwner& owner, std::ostream* out)
    {
        *out << owner.uid << ':' << owner.gid << ' ' << std::oct << owner.mode << std::dec;
    }
};

// What run gives back in a child process, once become has made the child what the
// run needs ("" when it did, else why not).
std::string RunInChild(const std::function<std::string()>& become, const std::function<std::string()>& run)
{
    bool ended = false;
    return TestSupport::RunForked(
        [&] {
            std::string result = become();
            if (result.empty()) {
                try {
                    result = run();
                } catch (const std::exception& e) {
                    result = std::string("exception: ") + e.what();
                }
            }
            return result;
        },
        ended);
}

// What run gives back when run by uid, with the group gid and the supplementary
// groups given, in a child process.
std::string RunAs(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<std::string()>& run)
{
    return RunInChild(
        [&] {
            const bool became = ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
                                ::setuid(uid) == 0;
            return std::string(became ? "" : "could not become the user");
        },
        run);
}

std::string RunAsNobody(const std::function<std::string()>& run) { return RunAs(Nobody, NoGroup, {}, run); }

// Opens the user's settings (or, with exportTo, an export), reads who they say
// they are, stores a community and saves: the value read, or the error.
struct TSettingsUse
{
    std::string Owner;
    std::string Error;
};
TSettingsUse UseSettings(const fs::path& exportTo = {})
{
    TSettingsUse use;
    try {
        TConfigStorage storage(exportTo.empty() ? 0 : 3, exportTo.string());
        use.Owner = storage.IniFile().ReadString("Window", "Owner", "");
        storage.IniFile().WriteString("Devices", "Device0SwitchComm", "secret-community");
        storage.IniFile().UpdateFile();
    } catch (const std::exception& e) {
        use.Error = e.what();
    }
    return use;
}

} // namespace

// The settings folder is a link to a group's share (2770), where another member may
// rename entries of their own over the user's. Whatever name is swapped after any
// look that a walk makes, the member's settings are never read and nothing the save
// writes lands in a file of theirs. Without a swap, the user's own file, the user's
// own link (dotfiles) and a missing file work through the linked folder.
TEST_F(MainDataTest, TheSettingsNeverComeFromANameSwappedAfterItsLook)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files and links need root (chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    const std::string mine = Xml("<Window><Owner>mine</Owner></Window>");
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window>");
    struct TStart
    {
        std::string name;
        std::function<void(const fs::path& share, const fs::path& root)> put;
        std::string owner;   // read without a swap
    };
    const TStart starts[] = {
        {"the user's own file",
         [&](const fs::path& share, const fs::path&) { PutFile(share / "Veltrane.xml", mine, 0, 0, 0600); }, "mine"},
        {"the user's own link to their dotfiles",
         [&](const fs::path& share, const fs::path& root) {
             fs::create_directory(root / "dotfiles");
             PutFile(root / "dotfiles/veltrane.xml", mine, 0, 0, 0600);
             PutLink(share / "Veltrane.xml", root / "dotfiles/veltrane.xml", 0);
         },
         "mine"},
        {"no settings yet", [](const fs::path&, const fs::path&) {}, ""},
    };
    struct TSwap
    {
        std::string name;
        std::function<void(const fs::path& planted, const fs::path& member)> put;
    };
    const TSwap swaps[] = {
        {"the member's link to their settings",
         [](const fs::path& planted, const fs::path& member) { PutLink(planted, member / "theirs.xml", Nobody); }},
        {"the member's own file",
         [&](const fs::path& planted, const fs::path&) { PutFile(planted, theirs, Nobody, NoGroup, 0660); }},
    };
    int run = 0;
    for (const TStart& start : starts)
        for (const TSwap& swap : swaps) {
            SCOPED_TRACE(start.name + ", swapped for " + swap.name);
            int looks = 0;
            for (int at = 0; at <= looks; ++at) {
                SCOPED_TRACE("swapped after look " + std::to_string(at));
                const fs::path root = FHome / ("run-" + std::to_string(++run));
                const fs::path share = root / "share";
                const fs::path member = root / "member";
                fs::create_directories(root / ".config/Tervane");
                fs::create_directory(share);
                fs::create_directory(member);
                ASSERT_EQ(::chown(share.c_str(), 0, NoGroup), 0);
                ASSERT_EQ(::chmod(share.c_str(), 02770), 0);
                ASSERT_EQ(::chown(member.c_str(), Nobody, NoGroup), 0);
                ASSERT_NO_FATAL_FAILURE(PutFile(member / "theirs.xml", theirs, Nobody, NoGroup, 0644));
                fs::create_directory_symlink(share, root / ".config/Tervane/Veltrane");
                ASSERT_NO_FATAL_FAILURE(start.put(share, root));
                ASSERT_NO_FATAL_FAILURE(swap.put(share / ".planted", member));
                ::setenv("HOME", root.c_str(), 1);

                TSettingsUse use;
                {
                    TSwapAfterLook swapper(at, [&] { fs::rename(share / ".planted", share / "Veltrane.xml"); });
                    use = UseSettings();
                    if (at == 0)
                        looks = swapper.Looks();
                }
                EXPECT_NE(use.Owner, "theirs") << use.Error;
                EXPECT_EQ(ReadFile(member / "theirs.xml"), theirs);
                EXPECT_EQ(FilesOfHolding(root, Nobody, "secret-community"), std::vector<std::string>{});
                if (at == 0) {
                    EXPECT_EQ(use.Error, "");
                    EXPECT_EQ(use.Owner, start.owner);
                    EXPECT_EQ(fs::status(share).permissions(), fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid)
                        << "the share keeps its mode";
                    EXPECT_NE(ReadFile(root / ".config/Tervane/Veltrane/Veltrane.xml").find("secret-community"),
                              std::string::npos);
                }
            }
            ASSERT_GT(looks, 0);
        }
}

// An export into a folder that anyone may write to and that is sticky (/tmp): a link
// or file that another user puts at the name after any look is neither read nor
// written through (an export takes nothing from a file that is not the saver's), and
// the file the export makes stays the user's.
TEST_F(MainDataTest, AnExportNeverGoesThroughANamePlantedAfterItsLook)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files and links need root (chown)";
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window>");
    struct TSwap
    {
        std::string name;
        std::function<void(const fs::path& planted, const fs::path& member)> put;
    };
    const TSwap swaps[] = {
        {"their link to their settings",
         [](const fs::path& planted, const fs::path& member) { PutLink(planted, member / "theirs.xml", Nobody); }},
        {"their dangling link",
         [](const fs::path& planted, const fs::path& member) { PutLink(planted, member / "new.xml", Nobody); }},
        {"their own file",
         [&](const fs::path& planted, const fs::path&) { PutFile(planted, theirs, Nobody, NoGroup, 0666); }},
    };
    int run = 0;
    for (const TSwap& swap : swaps) {
        SCOPED_TRACE(swap.name);
        int looks = 0;
        for (int at = 0; at <= looks; ++at) {
            SCOPED_TRACE("planted after look " + std::to_string(at));
            const fs::path root = FHome / ("run-" + std::to_string(++run));
            const fs::path shared = root / "shared";
            const fs::path member = root / "member";
            fs::create_directories(shared);
            fs::create_directory(member);
            ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(::chown(member.c_str(), Nobody, NoGroup), 0);
            ASSERT_NO_FATAL_FAILURE(PutFile(member / "theirs.xml", theirs, Nobody, NoGroup, 0644));
            ASSERT_NO_FATAL_FAILURE(swap.put(member / ".planted", member));

            TSettingsUse use;
            {
                TSwapAfterLook swapper(at, [&] { fs::rename(member / ".planted", shared / "e.xml"); });
                use = UseSettings(shared / "e.xml");
                if (at == 0)
                    looks = swapper.Looks();
            }
            EXPECT_NE(use.Owner, "theirs") << use.Error;
            EXPECT_EQ(ReadFile(member / "theirs.xml"), theirs);
            EXPECT_FALSE(fs::exists(member / "new.xml"));
            EXPECT_EQ(FilesOfHolding(root, Nobody, "secret-community"), std::vector<std::string>{});
            if (at == 0) {
                EXPECT_EQ(use.Error, "");
                struct stat info {};
                ASSERT_EQ(::lstat((shared / "e.xml").c_str(), &info), 0);
                EXPECT_TRUE(S_ISREG(info.st_mode));
                EXPECT_EQ(info.st_uid, 0u);
                EXPECT_EQ(info.st_mode & 07777, 0600u);
            }
        }
        ASSERT_GT(looks, 0);
    }
}

// An export into a group's share (2770, or 3770 with the sticky bit) or /tmp, over
// what another member put at the name: their file is replaced by the saver's own
// 0600 file (or, where the sticky bit keeps it, the export says whose it is, the
// share owner's file included), their link is not followed and their pipe is never
// written. The saver's own file keeps its owner and group.
TEST_F(MainDataTest, AnExportIntoASharedFolderNeverGoesToAnotherMember)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr uid_t Root = 0;
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window>");
    const fs::path alice = FHome / "alice";
    fs::create_directory(alice);
    ASSERT_EQ(::chown(alice.c_str(), Alice, Alice), 0);
    ASSERT_EQ(::chmod(alice.c_str(), 0700), 0);
    enum TKind { File, Link, Pipe };
    struct Case
    {
        std::string name;
        mode_t folderMode;
        TKind kind;
        uid_t entryOwner;
        uid_t saver;
        std::string error;   // the export's reason, "" when it was saved
        TOwner after;        // what e.xml (or the file at the link's end) is then
        uid_t folderOwner = Root;
    };
    const Case cases[] = {
        {"Bob's file, root exports", 02770, File, Bob, Root, "", {Root, Share, 0600}},
        {"Bob's file, root exports into a sticky share", 03770, File, Bob, Root, "", {Root, Share, 0600}},
        {"Bob's file, Alice exports", 02770, File, Bob, Alice, "", {Alice, Share, 0600}},
        {"Bob's file, Alice exports into a sticky share", 03770, File, Bob, Alice, "It belongs to another user", {}},
        {"the share owner's file, Alice exports into their sticky share", 03770, File, Lead, Alice,
         "It belongs to another user", {}, Lead},
        {"the share owner's file, root exports into their sticky share", 03770, File, Lead, Root, "",
         {Root, Share, 0600}, Lead},
        {"the share owner's file, Alice exports into their share without the sticky bit", 02770, File, Lead, Alice,
         "", {Alice, Share, 0600}, Lead},
        {"Bob's link to Alice's settings", 02770, Link, Bob, Alice, "Permission denied", {}},
        {"Bob's pipe, root exports", 02770, Pipe, Bob, Root, "It belongs to another user", {}},
        {"Bob's pipe in /tmp, root exports", 01777, Pipe, Bob, Root, "It belongs to another user", {}},
        // An export is the saver's own wherever it stands.
        {"Bob's file in a folder only root may write to", 0755, File, Bob, Root, "", {Root, Root, 0600}},
        // Neighbours: as before.
        {"Alice's own file", 03770, File, Alice, Alice, "", {Alice, Share, 0600}},
        {"Alice's own link to her settings", 02770, Link, Alice, Alice, "", {Alice, Alice, 0600}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = FHome / ("share-" + std::to_string(++n));
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, Share), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path end = alice / ("settings-" + std::to_string(n) + ".xml");
        ASSERT_NO_FATAL_FAILURE(PutFile(end, Xml(""), Alice, Alice, 0600));
        const fs::path name = folder / "e.xml";
        int reader = -1;
        if (c.kind == File) {
            ASSERT_NO_FATAL_FAILURE(PutFile(name, theirs, c.entryOwner, Share, 0640));
        } else if (c.kind == Link) {
            ASSERT_NO_FATAL_FAILURE(PutLink(name, end, c.entryOwner));
        } else {
            ASSERT_EQ(::mkfifo(name.c_str(), 0622), 0);
            ASSERT_EQ(::chown(name.c_str(), c.entryOwner, Share), 0);
            reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reader, 0);
        }
        const std::string result = RunAs(c.saver, c.saver, {Share}, [&] {
            const TSettingsUse use = UseSettings(name);
            return use.Error;
        });
        EXPECT_EQ(result, c.error.empty() ? "" : "Cannot create file \"" + name.string() + "\". " + c.error);
        const fs::path saved = c.kind == Link ? end : name;
        if (c.kind == Pipe) {
            char sink[4096];
            EXPECT_LE(::read(reader, sink, sizeof sink), 0) << "written into their pipe";
            ::close(reader);
            EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::fifo);
        } else if (c.error.empty()) {
            EXPECT_NE(ReadFile(saved).find("secret-community"), std::string::npos);
            struct stat info {};
            ASSERT_EQ(::lstat(saved.c_str(), &info), 0);
            EXPECT_EQ((TOwner{info.st_uid, info.st_gid, info.st_mode & 07777}), c.after);
        } else {
            EXPECT_EQ(ReadFile(end), Xml(""));
            if (c.kind == File) {
                EXPECT_EQ(ReadFile(name), theirs);
            }
        }
        if (c.after.uid != Bob) {
            EXPECT_EQ(FilesOfHolding(folder, Bob, "secret-community"), std::vector<std::string>{});
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "temporary file left";
    }
}

// Root running with a user's HOME (sudo -E) leaves that home the user's: what it
// creates on the settings path is theirs, 0700 and 0600 as for the user's own first
// run, also where HOME is a folder of theirs that anyone may write to.
TEST_F(MainDataTest, WhatTheSettingsNeedInAUsersHomeIsTheirs)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's home needs root (chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    struct Case
    {
        std::string name;
        std::function<void(const fs::path& home)> setup;
        bool asNobody;
        TOwner config, vendor, folder, file;   // .config, Tervane, Veltrane, Veltrane.xml
    };
    const TOwner nobodyFolder{Nobody, NoGroup, 0700}, nobodyFile{Nobody, NoGroup, 0600};
    const TOwner rootFolder{0, 0, 0700}, rootFile{0, 0, 0600};
    const auto nobodysHome = [](const fs::path& home) {
        ASSERT_EQ(::chown(home.c_str(), Nobody, NoGroup), 0);
        ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    };
    const Case cases[] = {
        {"root in a user's home without .config", nobodysHome, false, nobodyFolder, nobodyFolder, nobodyFolder,
         nobodyFile},
        {"root in its own home", [](const fs::path&) {}, false, rootFolder, rootFolder, rootFolder, rootFile},
        {"the user's own first run", nobodysHome, true, nobodyFolder, nobodyFolder, nobodyFolder, nobodyFile},
        {"root in a user's home with .config of theirs",
         [&](const fs::path& home) {
             nobodysHome(home);
             fs::create_directory(home / ".config");
             ASSERT_EQ(::chown((home / ".config").c_str(), Nobody, NoGroup), 0);
             ASSERT_EQ(::chmod((home / ".config").c_str(), 0755), 0);
         },
         false, {Nobody, NoGroup, 0755}, nobodyFolder, nobodyFolder, nobodyFile},
        {"root in a user's home whose settings exist, left open",
         [&](const fs::path& home) {
             nobodysHome(home);
             fs::create_directories(home / ".config/Tervane/Veltrane");
             for (const char* part : {".config", ".config/Tervane", ".config/Tervane/Veltrane"}) {
                 ASSERT_EQ(::chown((home / part).c_str(), Nobody, NoGroup), 0);
                 ASSERT_EQ(::chmod((home / part).c_str(), 0755), 0);
             }
             PutFile(home / ".config/Tervane/Veltrane/Veltrane.xml", Xml(""), Nobody, NoGroup, 0644);
         },
         // Root does for the user what the user's own start does: their folder is closed.
         false, {Nobody, NoGroup, 0755}, {Nobody, NoGroup, 0755}, nobodyFolder, nobodyFile},
        {"a user's own folder left open is closed",
         [&](const fs::path& home) {
             nobodysHome(home);
             fs::create_directories(home / ".config/Tervane/Veltrane");
             for (const char* part : {".config", ".config/Tervane", ".config/Tervane/Veltrane"}) {
                 ASSERT_EQ(::chown((home / part).c_str(), Nobody, NoGroup), 0);
                 ASSERT_EQ(::chmod((home / part).c_str(), 0755), 0);
             }
         },
         true, {Nobody, NoGroup, 0755}, {Nobody, NoGroup, 0755}, nobodyFolder, nobodyFile},
        {"root in a user's home that is a shared sticky folder",
         [](const fs::path& home) {
             ASSERT_EQ(::chown(home.c_str(), Nobody, NoGroup), 0);
             ASSERT_EQ(::chmod(home.c_str(), 01777), 0);
         },
         false, nobodyFolder, nobodyFolder, nobodyFolder, nobodyFile},
    };
    const mode_t oldMask = ::umask(022);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(++n));
        fs::create_directory(home);
        ASSERT_NO_FATAL_FAILURE(c.setup(home));
        ::setenv("HOME", home.c_str(), 1);
        const auto save = [] {
            TConfigStorage storage(0, "");
            storage.IniFile().WriteString("Window", "Top", "1");
            storage.IniFile().UpdateFile();
            return std::string("saved");
        };
        EXPECT_EQ(c.asNobody ? RunAsNobody(save) : save(), "saved");
        const auto ownerOf = [](const fs::path& path) {
            struct stat info {};
            EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
            return TOwner{info.st_uid, info.st_gid, info.st_mode & 07777};
        };
        const fs::path folder = home / ".config/Tervane/Veltrane";
        EXPECT_EQ(ownerOf(home / ".config"), c.config);
        EXPECT_EQ(ownerOf(home / ".config/Tervane"), c.vendor);
        EXPECT_EQ(ownerOf(folder), c.folder);
        EXPECT_EQ(ownerOf(folder / "Veltrane.xml"), c.file);
        EXPECT_NE(ReadFile(folder / "Veltrane.xml").find("<Top>1</Top>"), std::string::npos);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
            << "temporary file left";
    }
    ::umask(oldMask);
}

// Why the user's settings cannot be read is said with the system's own text, and
// "It belongs to another user" only where an entry is someone else's.
TEST_F(MainDataTest, AnUnreadableSettingsFolderIsReportedWithItsCause)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the user is played by nobody (setuid)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0711), 0);
    struct Case
    {
        std::string name;
        std::function<void(const fs::path& folder)> setup;   // the settings folder, with the folders above it made
        std::string reason;
        std::vector<std::string> left;   // what the folder (where its links end) then holds: nothing new
        bool folderRefused = false;      // the box names the folder (whose it is), not the file
    };
    const Case cases[] = {
        {"a settings folder the user closed to themselves (0600)",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(::chown(folder.c_str(), Nobody, NoGroup), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0600), 0);
         },
         "Permission denied", {}},
        {"a settings folder that is a link to itself",
         [](const fs::path& folder) { PutLink(folder, "Veltrane", Nobody); }, "Too many levels of symbolic links", {}},
        {"a settings folder of root's",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
         },
         "Permission denied", {}},
        // Whoever owns the folder decides what is in it: one of another user's is not
        // used, whether the user's link leads there or it stands at the name.
        {"the user's link to another user's folder",
         [](const fs::path& folder) {
             const fs::path theirs = folder.parent_path() / "theirs";
             fs::create_directory(theirs);
             ASSERT_NO_FATAL_FAILURE(PutFile(theirs / "Veltrane.xml", Xml(""), 40001, NoGroup, 0666));
             ASSERT_EQ(::chown(theirs.c_str(), 40001, NoGroup), 0);
             ASSERT_EQ(::chmod(theirs.c_str(), 0777), 0);
             PutLink(folder, "theirs", Nobody);
         },
         "It belongs to alice", {"Veltrane.xml"}, true},
        {"another user's folder without a settings file, an owner with no name",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(::chown(folder.c_str(), 40009, NoGroup), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
         },
         "It belongs to user 40009", {}, true},
        {"another user's folder that they closed to others",
         [](const fs::path& folder) {
             fs::create_directory(folder);
             ASSERT_EQ(::chown(folder.c_str(), 40001, NoGroup), 0);
             ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
         },
         "It belongs to alice", {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(++n));
        fs::create_directories(home / ".config/Tervane");
        for (const fs::path& part : {home, home / ".config", home / ".config/Tervane"})
            ASSERT_EQ(::chown(part.c_str(), Nobody, NoGroup), 0);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        ASSERT_NO_FATAL_FAILURE(c.setup(folder));
        ::setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(RunAsNobody([] {
                      TConfigStorage storage(0, "");
                      return std::string("read");
                  }),
                  c.folderRefused
                      ? "exception: Cannot use the settings folder \"" + folder.string() + "\". " + c.reason
                      : "exception: Cannot open file \"" + (folder / "Veltrane.xml").string() + "\". " + c.reason);
        // Nothing was made in the folder (no settings file, no temporary one), and
        // what another user keeps there is as they left it.
        EXPECT_EQ(NamesIn(folder), c.left);
        if (!c.left.empty()) {
            EXPECT_EQ(ReadFile(folder / "Veltrane.xml"), Xml(""));
        }
    }
}

// The settings file, where the links from the settings folder end, is the user's own:
// it belongs to the user or root (for root, also to the owner of HOME), nobody else
// may write to it, and it has no second name unless it is the user's. Another
// member's file at the end of the user's own link, or a second name of root's file
// that the group may write, is neither read nor saved through. The user's own file in
// a share, through the user's own link or with a second name of theirs, is used as
// before, by root with the user's HOME too; an import reads whatever it is given.
TEST_F(MainDataTest, TheSettingsFileIsTheUsersWhereTheLinksEnd)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr uid_t Root = 0;
    const std::string mine = Xml("<Window><Owner>mine</Owner></Window>");
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window><Applications><Count>1</Count>"
                                   "<App0Name>Theirs</App0Name><App0ExecPath>touch /tmp/owned</App0ExecPath>"
                                   "</Applications>");
    // Each put makes the settings folder (folder, not there yet) and the settings file
    // in it, with the group's share (root:share 2770) beside the home, and gives the
    // file where the links end.
    using TPut = std::function<fs::path(const fs::path& folder, const fs::path& share, uid_t user)>;
    const auto ownFolder = [](const fs::path& folder, uid_t user) {
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    };
    // The user's own link to the user's own file in the share.
    const TPut linkToOwnInShare = [&](const fs::path& folder, const fs::path& share, uid_t user) {
        ownFolder(folder, user);
        PutFile(share / "n.xml", mine, user, Share, 0600);
        PutLink(folder / "Veltrane.xml", share / "n.xml", user);
        return share / "n.xml";
    };
    // The user's own file with a second name of theirs (a backup made with hard links).
    const TPut ownWithBackup = [&](const fs::path& folder, const fs::path&, uid_t user) {
        ownFolder(folder, user);
        PutFile(folder / "Veltrane.xml", mine, user, user, 0600);
        fs::create_hard_link(folder / "Veltrane.xml", folder.parent_path() / "backup.xml");
        return folder / "Veltrane.xml";
    };
    struct Case
    {
        std::string name;
        uid_t user;     // HOME's owner
        uid_t runner;   // the user, or root with the user's HOME
        TPut put;
        bool used;      // else refused: "It belongs to another user"
    };
    const Case cases[] = {
        {"the user's own link to another member's file in the share", Alice, Alice,
         [&](const fs::path& folder, const fs::path& share, uid_t user) {
             ownFolder(folder, user);
             PutFile(share / "n.xml", theirs, Bob, Share, 0644);
             PutLink(folder / "Veltrane.xml", share / "n.xml", user);
             return share / "n.xml";
         },
         false},
        {"a second name of root's file that the group may write, in the user's folder in the share", Alice, Alice,
         [&](const fs::path& folder, const fs::path& share, uid_t user) {
             fs::create_directory(share / "u");
             Must(::chown((share / "u").c_str(), user, Share) == 0, share / "u");
             Must(::chmod((share / "u").c_str(), 02770) == 0, share / "u");
             PutLink(folder, share / "u", user);
             PutFile(share / "team.xml", theirs, Root, Share, 0660);
             fs::create_hard_link(share / "team.xml", share / "u/Veltrane.xml");
             return share / "team.xml";
         },
         false},
        // Nobody else can reach a file of the user's own, with one name, in their
        // own 0700 folder, whatever its mode says.
        {"the user's own file that the group may write, in the user's own 0700 folder", Alice, Alice,
         [&](const fs::path& folder, const fs::path&, uid_t user) {
             ownFolder(folder, user);
             PutFile(folder / "Veltrane.xml", mine, user, Share, 0660);
             return folder / "Veltrane.xml";
         },
         true},
        {"root with the user's HOME, a second name of root's file", Alice, Root,
         [&](const fs::path& folder, const fs::path& share, uid_t user) {
             ownFolder(folder, user);
             PutFile(share / "team.xml", theirs, Root, Share, 0640);
             fs::create_hard_link(share / "team.xml", folder / "Veltrane.xml");
             return share / "team.xml";
         },
         false},
        // Neighbours: as before.
        {"the user's own link to the user's own file in the share", Alice, Alice,
         linkToOwnInShare,
         true},
        {"the user's own file with a second name (a backup)", Alice, Alice,
         ownWithBackup,
         true},
        {"root with the user's HOME, the user's file with a second name", Alice, Root,
         ownWithBackup,
         true},
        {"root with the user's HOME, the user's link to their file in the share", Alice, Root,
         linkToOwnInShare,
         true},
        {"root with its own HOME, its own file with a second name", Root, Root,
         ownWithBackup,
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("run-" + std::to_string(++n));
        const fs::path home = root / "home";
        const fs::path share = root / "share";
        fs::create_directories(home / ".config/Tervane");
        for (const fs::path& part : {home, home / ".config", home / ".config/Tervane"})
            ASSERT_EQ(::chown(part.c_str(), c.user, c.user), 0);
        fs::create_directory(share);
        ASSERT_EQ(::chown(share.c_str(), Root, Share), 0);
        ASSERT_EQ(::chmod(share.c_str(), 02770), 0);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        const fs::path end = c.put(folder, share, c.user);
        ASSERT_FALSE(HasFatalFailure());
        const std::string before = ReadFile(end);
        ::setenv("HOME", home.c_str(), 1);

        const std::string result = RunAs(c.runner, c.runner, {Share}, [] {
            const TSettingsUse use = UseSettings();
            return use.Error.empty() ? "read: " + use.Owner : use.Error;
        });
        if (c.used) {
            EXPECT_EQ(result, "read: mine");
            EXPECT_NE(ReadFile(end).find("secret-community"), std::string::npos) << "saved through";
            EXPECT_EQ(fs::is_symlink(folder / "Veltrane.xml"), end.parent_path() == share);
        } else {
            EXPECT_EQ(result, "Cannot open file \"" + (folder / "Veltrane.xml").string() +
                                  "\". It belongs to another user");
            EXPECT_EQ(ReadFile(end), before);
            for (const uid_t owner : {Root, Alice, Bob})
                EXPECT_EQ(FilesOfHolding(root, owner, "secret-community"), std::vector<std::string>{});
        }
    }

    // An import reads the file it is given, whoever owns it and however many names it has.
    const fs::path colleague = FHome / "run-1/share/colleague.xml";
    PutFile(colleague, theirs, Bob, Share, 0664);
    fs::create_hard_link(colleague, FHome / "run-1/share/again.xml");
    EXPECT_EQ(RunAs(Alice, Alice, {Share},
                    [&] {
                        const TConfigStorage storage(3, colleague.string(), saReadOnly);
                        return storage.IniFile().ReadString("Window", "Owner", "");
                    }),
              "theirs");
}

// What the settings save replaces at the end of the user's link is checked as the read
// checked it: a file swapped in there since the start that is another user's is not
// replaced, so root's settings never become a file of that user's; one of the user's
// own is saved over as before.
TEST_F(MainDataTest, TheSettingsSaveNeverGoesIntoAFileThatIsNotTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files need root (chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr uid_t Root = 0;
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window>");
    struct Case
    {
        std::string name;
        uid_t swappedOwner;   // of the file put at the link's end after the start
        std::string error;    // the save's reason, "" when saved
    };
    const Case cases[] = {
        {"another user's file", Bob, "It belongs to another user"},
        // Neighbour: a new version of root's own file.
        {"root's own file", Root, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path home = FHome / ("home-" + std::to_string(++n));
        const fs::path bob = FHome / ("bob-" + std::to_string(n));
        fs::create_directories(home / ".config/Tervane/Veltrane");
        fs::create_directory(bob);
        ASSERT_EQ(::chown(bob.c_str(), Bob, Bob), 0);
        ASSERT_NO_FATAL_FAILURE(PutFile(bob / "s.xml", Xml("<Window><Owner>mine</Owner></Window>"), Root, Root, 0600));
        fs::create_symlink(bob / "s.xml", home / ".config/Tervane/Veltrane/Veltrane.xml");
        ::setenv("HOME", home.c_str(), 1);

        std::string error;
        try {
            TConfigStorage storage(0, "");
            EXPECT_EQ(storage.IniFile().ReadString("Window", "Owner", ""), "mine");
            ASSERT_NO_FATAL_FAILURE(PutFile(bob / ".new", theirs, c.swappedOwner, c.swappedOwner, 0600));
            fs::rename(bob / ".new", bob / "s.xml");
            storage.IniFile().WriteString("Devices", "Device0SwitchComm", "secret-community");
            storage.IniFile().UpdateFile();
        } catch (const ESettingsFileError& e) {
            error = e.what();
        }
        struct stat info {};
        ASSERT_EQ(::stat((bob / "s.xml").c_str(), &info), 0);
        if (c.error.empty()) {
            EXPECT_EQ(error, "");
            EXPECT_NE(ReadFile(bob / "s.xml").find("secret-community"), std::string::npos);
            EXPECT_EQ((TOwner{info.st_uid, info.st_gid, info.st_mode & 07777}), (TOwner{Root, Root, 0600}));
        } else {
            EXPECT_EQ(error, "Cannot create file \"" + (home / ".config/Tervane/Veltrane/Veltrane.xml").string() +
                                 "\". " + c.error);
            EXPECT_EQ(ReadFile(bob / "s.xml"), theirs);
            EXPECT_EQ(FilesOfHolding(bob, Bob, "secret-community"), std::vector<std::string>{});
        }
        EXPECT_EQ(NamesIn(bob), std::vector<std::string>{"s.xml"}) << "temporary file left";
    }
}

// An export holds the saver's passwords and is handed to no one: over a file that is
// not the saver's own, wherever it stands, it is the saver's own 0600 file and starts
// afresh, taking nothing from what it replaces (sections, comments, whether it was a
// settings file at all). Over the saver's own file it merges as before, and the
// saver's own file that is not a settings file is still refused.
TEST_F(MainDataTest, AnExportIsTheSaversAloneAndTakesNothingFromWhatItReplaces)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "members of a group need root (setuid, chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr uid_t Root = 0;
    const std::string held = Xml("<Foreign><Key>kept</Key></Foreign><Comments><Note>held</Note></Comments>");
    const std::string notSettings = "<Mapping>held</Mapping>";
    struct Case
    {
        std::string name;
        uid_t folderOwner;   // with the group share
        mode_t folderMode;
        std::function<void(const fs::path& target)> put;
        uid_t saver;         // with the groups of the saver and share
        std::string error;   // after "<target>", "" when exported
        bool merged;         // what the file held is kept
        TOwner after;
    };
    const Case cases[] = {
        {"the share owner's export in their share, root exports", Lead, 02770,
         [&](const fs::path& t) { PutFile(t, held, Lead, Share, 0600); }, Root, "", false, {Root, Share, 0600}},
        {"another member's settings with comments of theirs, a member exports", Root, 02770,
         [&](const fs::path& t) { PutFile(t, held, Bob, Share, 0640); }, Alice, "", false, {Alice, Share, 0600}},
        {"another member's file that is not a settings file, a member exports", Root, 02770,
         [&](const fs::path& t) { PutFile(t, notSettings, Bob, Share, 0644); }, Alice, "", false,
         {Alice, Share, 0600}},
        {"a user's file in their own folder, root exports", Bob, 0755,
         [&](const fs::path& t) { PutFile(t, held, Bob, Bob, 0600); }, Root, "", false, {Root, Root, 0600}},
        {"a second name of root's file in the share, a member exports", Root, 02770,
         [&](const fs::path& t) {
             PutFile(t.parent_path() / "team.xml", held, Root, Share, 0660);
             fs::create_hard_link(t.parent_path() / "team.xml", t);
         },
         Alice, "", false, {Alice, Share, 0600}},
        // Neighbours: as before.
        {"the saver's own settings file in the share", Root, 02770,
         [&](const fs::path& t) { PutFile(t, held, Alice, Share, 0640); }, Alice, "", true, {Alice, Share, 0600}},
        {"the saver's own file that is not a settings file", Root, 02770,
         [&](const fs::path& t) { PutFile(t, notSettings, Alice, Share, 0644); }, Alice,
         "Not a valid configuration file in '", false, {}},
        {"a new file", Root, 02770, [](const fs::path&) {}, Alice, "", false, {Alice, Share, 0600}},
        {"root's own file with a second name", Root, 0755,
         [&](const fs::path& t) {
             PutFile(t, held, Root, Root, 0644);
             fs::create_hard_link(t, t.parent_path() / "backup.xml");
         },
         Root, "", true, {Root, Root, 0600}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = FHome / ("export-" + std::to_string(++n));
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, Share), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path target = folder / "e.xml";
        c.put(target);
        ASSERT_FALSE(HasFatalFailure());
        const std::string before = fs::exists(target) ? ReadFile(target) : "";
        const std::string error = RunAs(c.saver, c.saver, {c.saver, Share}, [&] {
            try {
                TConfigStorage storage(3, target.string());
                storage.IniFile().WriteString("Comments", "Mine", "saver's");
                storage.IniFile().WriteString("Devices", "Device0SwitchComm", "secret-community");
                storage.IniFile().UpdateFile();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        });
        const std::string exported = ReadFile(target);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error + target.string() + "'");
            EXPECT_EQ(exported, before);
            continue;
        }
        EXPECT_EQ(error, "");
        EXPECT_NE(exported.find("secret-community"), std::string::npos) << exported;
        EXPECT_EQ(exported.find("<Key>kept</Key>") != std::string::npos, c.merged) << exported;
        EXPECT_EQ(exported.find("held") != std::string::npos, c.merged) << exported;
        struct stat info {};
        ASSERT_EQ(::lstat(target.c_str(), &info), 0);
        EXPECT_EQ((TOwner{info.st_uid, info.st_gid, info.st_mode & 07777}), c.after);
        if (fs::exists(folder / "team.xml")) {
            EXPECT_EQ(ReadFile(folder / "team.xml"), held);
        }
    }
}

namespace {

// What run gives back when run as root in a user namespace of its own that maps
// root alone: every other owner is one that the system cannot give files to there
// (EINVAL), as in a container.
std::string RunWhereOnlyRootIsMapped(const std::function<std::string()>& run)
{
    return RunInChild([] { return TestSupport::EnterUserNamespace(TestSupport::nmRootAlone); }, run);
}

} // namespace

// Root running with a user's HOME whose settings are kept through the user's own link
// in a folder of someone else's (a group's share): root acts as the user there, so
// what it makes is the user's, with the folder's group in a set-group-ID share, and
// the user's own next start finds the settings. Where the user's id is not mapped
// (a user namespace that maps root alone), root cannot act for them, and nothing is
// made at all.
TEST_F(MainDataTest, RootWithAUsersHomeLeavesTheUserAbleToStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's home needs root (chown)";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr uid_t Root = 0, Daemon = 1;
    struct Case
    {
        std::string name;
        // Makes the home (Alice's) and what it needs below root; gives HOME.
        std::function<fs::path(const fs::path& root)> setup;
        TOwner folder, file;   // Veltrane and Veltrane.xml after root's start
    };
    const auto home = [](const fs::path& root) {
        fs::create_directories(root / "home/.config");
        for (const fs::path& part : {root / "home", root / "home/.config"}) {
            Must(::chown(part.c_str(), Alice, Alice) == 0, part);
            Must(::chmod(part.c_str(), 0700) == 0, part);
        }
        return root / "home";
    };
    // ~/.config/Tervane is Alice's link to share/t, in a share of owner's (2770).
    const auto linkedInto = [&](uid_t owner, uid_t tOwner) {
        return [=, &home](const fs::path& root) {
            const fs::path h = home(root);
            fs::create_directories(root / "share/t");
            Must(::chown((root / "share").c_str(), owner, Share) == 0, root / "share");
            Must(::chmod((root / "share").c_str(), 02770) == 0, root / "share");
            Must(::chown((root / "share/t").c_str(), tOwner, Share) == 0, root / "share/t");
            Must(::chmod((root / "share/t").c_str(), 02770) == 0, root / "share/t");
            PutLink(h / ".config/Tervane", root / "share/t", Alice);
            return h;
        };
    };
    const Case cases[] = {
        {"Tervane is the user's link into a folder of the share owner's", linkedInto(Daemon, Daemon),
         {Alice, Share, 02700}, {Alice, Share, 0600}},
        {"Tervane is the user's link into a folder of root's in a share", linkedInto(Root, Root),
         {Alice, Share, 02700}, {Alice, Share, 0600}},
        {"HOME in a shared sticky folder, .config the user's link to their dotfiles",
         [&](const fs::path& root) {
             fs::create_directories(root / "tmp/home/dotfiles");
             Must(::chmod((root / "tmp").c_str(), 01777) == 0, root / "tmp");
             for (const fs::path& part : {root / "tmp/home", root / "tmp/home/dotfiles"}) {
                 Must(::chown(part.c_str(), Alice, Alice) == 0, part);
                 Must(::chmod(part.c_str(), 0700) == 0, part);
             }
             PutLink(root / "tmp/home/.config", "dotfiles", Alice);
             return root / "tmp/home";
         },
         {Alice, Alice, 0700}, {Alice, Alice, 0600}},
        // Neighbours: as before.
        {"Tervane is the user's link into their own folder in the share", linkedInto(Root, Alice),
         {Alice, Share, 02700}, {Alice, Share, 0600}},
        {"the user's existing settings in the share keep their owner and group",
         [&](const fs::path& root) {
             const fs::path h = linkedInto(Root, Alice)(root);
             fs::create_directory(root / "share/t/Veltrane");
             Must(::chown((root / "share/t/Veltrane").c_str(), Alice, Alice) == 0, root / "share/t/Veltrane");
             Must(::chmod((root / "share/t/Veltrane").c_str(), 0700) == 0, root / "share/t/Veltrane");
             PutFile(root / "share/t/Veltrane/Veltrane.xml", Xml(""), Alice, Alice, 0600);
             return h;
         },
         {Alice, Alice, 0700}, {Alice, Alice, 0600}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("run-" + std::to_string(++n));
        const fs::path h = c.setup(root);
        ASSERT_FALSE(HasFatalFailure());
        ::setenv("HOME", h.c_str(), 1);
        const fs::path folder = h / ".config/Tervane/Veltrane";
        EXPECT_EQ(RunAs(Root, Root, {}, [] {
                      TConfigStorage storage(0, "");
                      storage.IniFile().WriteString("Window", "Owner", "set by root");
                      storage.IniFile().UpdateFile();
                      return std::string("saved");
                  }),
                  "saved");
        const auto ownerOf = [](const fs::path& path) {
            struct stat info {};
            EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
            return TOwner{info.st_uid, info.st_gid, info.st_mode & 07777};
        };
        EXPECT_EQ(ownerOf(folder), c.folder);
        EXPECT_EQ(ownerOf(folder / "Veltrane.xml"), c.file);
        EXPECT_EQ(NamesIn(folder), std::vector<std::string>{"Veltrane.xml"}) << "temporary file left";
        // The user's own start finds what root saved for them.
        EXPECT_EQ(RunAs(Alice, Alice, {Share}, [] {
                      const TSettingsUse use = UseSettings();
                      return use.Error.empty() ? use.Owner : use.Error;
                  }),
                  "set by root");
    }

    // Where the user's id is not mapped, root cannot act for them: nothing is made or
    // written on the settings path, and the reason says so. The home and the folders
    // below it a user left open to all, so that root as root could have written there.
    struct TRefused
    {
        std::string name;
        std::vector<std::string> existing;   // below HOME, Alice's, 0777
    };
    const TRefused refused[] = {
        {"no folder there yet", {}},
        {"some folders there", {".config"}},
        {"the settings folder there", {".config", ".config/Tervane", ".config/Tervane/Veltrane"}},
    };
    for (const TRefused& c : refused) {
        SCOPED_TRACE(c.name);
        const fs::path h = FHome / ("unmapped-" + std::to_string(++n));
        fs::create_directory(h);
        ASSERT_EQ(::chown(h.c_str(), Alice, Alice), 0);
        ASSERT_EQ(::chmod(h.c_str(), 0777), 0);
        for (const std::string& part : c.existing) {
            fs::create_directory(h / part);
            ASSERT_EQ(::chown((h / part).c_str(), Alice, Alice), 0);
            ASSERT_EQ(::chmod((h / part).c_str(), 0777), 0);
        }
        ::setenv("HOME", h.c_str(), 1);
        EXPECT_EQ(RunWhereOnlyRootIsMapped([] {
                      TConfigStorage storage(0, "");
                      storage.IniFile().WriteString("Window", "Owner", "set by root");
                      storage.IniFile().UpdateFile();
                      return std::string("saved");
                  }),
                  "exception: Cannot use the settings folder \"" + (h / ".config/Tervane/Veltrane").string() +
                      "\". The owner of HOME is not mapped in this user namespace");
        const fs::path last = c.existing.empty() ? h : h / c.existing.back();
        EXPECT_EQ(NamesIn(last), std::vector<std::string>{}) << "nothing made is left";
    }

    // Where the namespace maps the user but not their primary group, the switch cannot
    // be made: the box names the user and the cause, and nothing is made.
    const fs::path h = FHome / "unmapped-group";
    fs::create_directory(h);
    ASSERT_EQ(::chown(h.c_str(), 40025, 200), 0);
    ASSERT_EQ(::chmod(h.c_str(), 0777), 0);
    ::setenv("HOME", h.c_str(), 1);
    EXPECT_EQ(RunInChild(
                  [] {
                      std::string refused =
                          TestSupport::UseTestUsers("gina:x:40025:200::/:/bin/sh\n", "ginas:x:200:\n");
                      return refused.empty() ? TestSupport::EnterUserNamespace(TestSupport::nmRangeWithNobody)
                                             : refused;
                  },
                  [] {
                      TConfigStorage storage(0, "");
                      return std::string("opened");
                  }),
              "exception: Cannot open file \"" + (h / ".config/Tervane/Veltrane/Veltrane.xml").string() +
                  "\". Cannot act as gina here. Its group 200 cannot be set");
    EXPECT_EQ(NamesIn(h), std::vector<std::string>{}) << "nothing made is left";
}

namespace {

// A folder owned by uid:gid with mode, made where it is missing.
void PutFolder(const fs::path& folder, uid_t uid, gid_t gid, mode_t mode)
{
    fs::create_directories(folder);
    Must(::chown(folder.c_str(), uid, gid) == 0, folder);
    Must(::chmod(folder.c_str(), mode) == 0, folder);
}

// Alice's home below root (0755, with .config and Tervane of hers, 0700): HOME.
fs::path AlicesHome(const fs::path& root)
{
    PutFolder(root, 0, 0, 0755);
    PutFolder(root / "home", Alice, Alice, 0755);
    PutFolder(root / "home/.config", Alice, Alice, 0700);
    PutFolder(root / "home/.config/Tervane", Alice, Alice, 0700);
    return root / "home";
}

std::string OwnerAndMode(const fs::path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::strerror(errno);
    std::ostringstream out;
    out << info.st_uid << ':' << info.st_gid << ' ' << std::oct << (info.st_mode & 07777);
    return out.str();
}

} // namespace

// Root running with a user's HOME (sudo -E) does on the settings path only what that
// user could do: a link of theirs into a folder of root's, or to a file of root's,
// makes root neither create nor read nor rewrite anything there; a group that root
// holds for the moment, but the user database does not give the user, counts for
// nothing. A settings folder of root's, at the name or where the user's link leads,
// is refused as another user's is, whatever its mode. Neighbours: a fresh home, and
// the user's own folder in a team's share, are set up as the user's own start would.
TEST_F(MainDataTest, RootWithAUsersHomeDoesOnlyWhatTheUserCould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's home needs root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr gid_t HeldOnly = 40030;   // a group root holds now, that lists nobody
    const std::string roots = Xml("<Window><Owner>root's</Owner></Window><Devices><Secret>root-secret</Secret></Devices>");
    struct Case
    {
        std::string name;
        // Makes what the case needs below root, beside Alice's settings folder's place.
        std::function<void(const fs::path& root, const fs::path& config)> setup;
        std::string error;   // the save's, else "saved"
        std::vector<std::string> rootOnly;   // what root's folder holds afterwards
    };
    const Case cases[] = {
        {"the settings file is the user's link to a name in a folder of root's",
         [](const fs::path& root, const fs::path& config) {
             PutFolder(config / "Veltrane", Alice, Alice, 0700);
             PutLink(config / "Veltrane/Veltrane.xml", root / "rootonly/zz.sh", Alice);
         },
         "Cannot create file \"%/Veltrane.xml\". Permission denied", {"root.xml"}},
        {"the settings folder is the user's link to a folder of root's",
         [](const fs::path& root, const fs::path& config) { PutLink(config / "Veltrane", root / "rootonly", Alice); },
         "Cannot use the settings folder \"%\". It belongs to root", {"root.xml"}},
        {"the settings file is the user's link to root's own settings",
         [](const fs::path& root, const fs::path& config) {
             PutFolder(config / "Veltrane", Alice, Alice, 0700);
             PutLink(config / "Veltrane/Veltrane.xml", root / "rootonly/root.xml", Alice);
         },
         "Cannot open file \"%/Veltrane.xml\". Permission denied", {"root.xml"}},
        {"a settings folder that an older version left root's",
         [](const fs::path&, const fs::path& config) { PutFolder(config / "Veltrane", 0, 0, 0700); },
         "Cannot use the settings folder \"%\". It belongs to root", {"root.xml"}},
        {"a settings folder of root's that all may read, with root's settings",
         [&roots](const fs::path&, const fs::path& config) {
             PutFolder(config / "Veltrane", 0, 0, 0755);
             PutFile(config / "Veltrane/Veltrane.xml", roots, 0, 0, 0644);
         },
         "Cannot use the settings folder \"%\". It belongs to root", {"root.xml"}},
        {"a folder on the way that the user may not write to",
         [](const fs::path&, const fs::path& config) {
             ::rmdir(config.c_str());
             PutFolder(config.parent_path(), 0, 0, 0755);
         },
         "Cannot create folder \"%\". Permission denied", {"root.xml"}},
        {"a group that root holds but the user database does not give the user",
         [](const fs::path& root, const fs::path& config) {
             PutFolder(root / "held", 0, HeldOnly, 02770);
             ::rmdir((config).c_str());
             PutLink(config, root / "held", Alice);
         },
         "Cannot open file \"%/Veltrane.xml\". Permission denied", {"root.xml"}},
        // Neighbours.
        {"a fresh home", [](const fs::path&, const fs::path&) {}, "saved", {"root.xml"}},
        {"Tervane is the user's link into the team lead's folder that the team may write",
         [](const fs::path& root, const fs::path& config) {
             PutFolder(root / "team", 0, Share, 02770);
             PutFolder(root / "team/lead", Lead, Share, 02770);
             ::rmdir(config.c_str());
             PutLink(config, root / "team/lead", Alice);
         },
         "saved", {"root.xml"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("could-" + std::to_string(++n));
        const fs::path home = AlicesHome(root);
        PutFolder(root / "rootonly", 0, 0, 0755);
        PutFile(root / "rootonly/root.xml", roots, 0, 0, 0600);
        ASSERT_NO_FATAL_FAILURE(c.setup(root, home / ".config/Tervane"));
        ::setenv("HOME", home.c_str(), 1);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        const std::string result = RunAs(0, 0, {0, HeldOnly}, [] {
            const TSettingsUse use = UseSettings();
            return use.Error.empty() ? std::string("saved") : use.Error;
        });
        std::string expected = c.error;
        if (const std::size_t at = expected.find('%'); at != std::string::npos)
            expected.replace(at, 1, expected.starts_with("Cannot create folder") ? folder.parent_path().string()
                                                                                 : folder.string());
        EXPECT_EQ(result, expected);
        EXPECT_EQ(NamesIn(root / "rootonly"), c.rootOnly) << "made in root's folder";
        EXPECT_EQ(ReadFile(root / "rootonly/root.xml"), roots);
        EXPECT_EQ(OwnerAndMode(root / "rootonly/root.xml"), "0:0 600");
        if (c.error == "saved") {
            // What root made is the user's, as the user's own start would have made it.
            const fs::path real = fs::canonical(folder);
            EXPECT_EQ(OwnerAndMode(real).substr(0, 6), "40001:");
            EXPECT_EQ(OwnerAndMode(real / "Veltrane.xml").substr(0, 6), "40001:");
            EXPECT_EQ(OwnerAndMode(real / "Veltrane.xml").substr(OwnerAndMode(real / "Veltrane.xml").size() - 3), "600");
            EXPECT_EQ(RunAs(Alice, Alice, {Share}, [] {
                          const TSettingsUse use = UseSettings();
                          return use.Error.empty() ? std::string("read") : use.Error;
                      }),
                      "read");
        } else {
            EXPECT_EQ(FilesOfHolding(root, Alice, "secret-community"), std::vector<std::string>{});
            EXPECT_EQ(FilesOfHolding(root, 0, "secret-community"), std::vector<std::string>{});
        }
    }
}

// Outside the system's own user namespace, an owner shown as the overflow id is no
// one: HOME of such an owner is nobody root may act for, and a process that the
// namespace does not map is no one itself. The settings of another member, reached
// through their link in a shared folder, are never loaded.
TEST_F(MainDataTest, WhereTheNamespaceShowsNoOneTheSettingsAreNotUsed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "user namespaces and other users' files need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    const std::string theirs = Xml("<Window><Owner>theirs</Owner></Window>");
    constexpr uid_t Outside = 30000;   // outside every map the rows make
    struct Case
    {
        std::string name;
        TestSupport::TNamespaceMap map;
        uid_t user, member;   // HOME's owner, and whose link and settings wait in the shared folder
        std::string reason;
    };
    const Case cases[] = {
        {"a namespace that maps root alone", TestSupport::nmRootAlone, Alice, Bob,
         "The owner of HOME is not mapped in this user namespace"},
        {"a namespace that maps a range with 65534, a user outside it", TestSupport::nmRangeWithNobody, Outside,
         Outside + 1, "The owner of HOME is not mapped in this user namespace"},
        {"a namespace that maps a range with 65534, the user nobody", TestSupport::nmRangeWithNobody, Nobody, Outside,
         "The owner of HOME is not mapped in this user namespace"},
        {"a namespace with no map", TestSupport::nmNoMap, Alice, Bob,
         "This program's user is not mapped in this user namespace"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("ns-" + std::to_string(++n));
        PutFolder(root, 0, 0, 0755);
        const fs::path home = root / "home";
        PutFolder(home, c.user, c.user, 0755);
        PutFolder(home / ".config", c.user, c.user, 0755);
        PutFolder(root / "tmp", 0, 0, 01777);
        PutFolder(root / "member", c.member, c.member, 0755);
        PutFile(root / "member/Veltrane.xml", theirs, c.member, c.member, 0644);
        PutFolder(root / "tmp/t", c.user, c.user, 0755);
        PutLink(root / "tmp/t/Veltrane", root / "member", c.member);
        PutLink(home / ".config/Tervane", root / "tmp/t", c.user);
        ::setenv("HOME", home.c_str(), 1);
        const std::string result = RunInChild([&] { return TestSupport::EnterUserNamespace(c.map); },
                                              [] {
                                                  TConfigStorage storage(0, "");
                                                  return "read: " + storage.IniFile().ReadString("Window", "Owner", "");
                                              });
        EXPECT_EQ(result, "exception: Cannot use the settings folder \"" +
                              (home / ".config/Tervane/Veltrane").string() + "\". " + c.reason);
        EXPECT_EQ(NamesIn(root / "member"), std::vector<std::string>{"Veltrane.xml"});
        EXPECT_EQ(ReadFile(root / "member/Veltrane.xml"), theirs);
    }
}

// The user's own settings file that the group may write is theirs where nobody else
// can write to it: in their own folder that nobody else may search, or with their
// private group. It is then used and closed to them alone. Where others may write to
// it, it is refused with that reason, never as another user's.
// The group's write bit is the user's own only where nobody else may write through
// it: an ACL entry that lets another user or group write, or a second entry of the
// group database with the number of the user's group that lists someone else, makes
// the file others'. An ACL that lets nobody else write, a mask alone and a second
// entry that lists only the user are no obstacle.
TEST_F(MainDataTest, AnACLOrASecondEntryOfTheUsersGroupIsOthersWrite)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the users of a group need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    const std::string mine = Xml("<Window><Owner>mine</Owner></Window>");
    using TAcl = std::vector<TestSupport::TAclEntry>;
    struct Case
    {
        std::string name;
        bool linked;                    // at the end of the user's link into dotfiles (0755), else one name in 0700
        std::optional<TAcl> acl;   // none: no ACL
        bool groupWrites;               // the file's group may write (the mode's, or the ACL's group entry)
        std::string moreGroup;          // lines added to the group database
        std::string reason;             // empty: used and closed to 0600
    };
    const Case cases[] = {
        {"an ACL entry that lets bob write", true, TAcl{{'u', Bob, true}}, false, "", "Others may write to it"},
        {"an ACL entry that lets the team write", true, TAcl{{'g', Share, true}}, false, "", "Others may write to it"},
        {"an ACL entry that lets bob read only, the group writing", true, TAcl{{'u', Bob, false}}, true, "", ""},
        {"a mask alone", true, TAcl{}, true, "", ""},
        {"an ACL entry of the user's own private group", true, TAcl{{'g', Alice, true}}, false, "", ""},
        {"an ACL that lets bob write, one name in the user's closed folder", false, TAcl{{'u', Bob, true}}, false, "", ""},
        {"a second entry of the user's group that lists bob", true, std::nullopt, true, "alicetoo:x:40001:bob\n",
         "Others may write to it"},
        {"a second entry of the user's group that lists the user alone", true, std::nullopt, true,
         "alicetoo:x:40001:alice\n", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("acl-" + std::to_string(++n));
        PutFolder(root, 0, 0, 0755);
        const fs::path home = root / "home";
        PutFolder(home, Alice, Alice, 0755);
        PutFolder(home / ".config", Alice, Alice, 0700);
        PutFolder(home / ".config/Tervane", Alice, Alice, 0700);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        PutFolder(folder, Alice, Alice, 0700);
        fs::path file = folder / "Veltrane.xml";
        if (c.linked) {
            PutFolder(home / "dotfiles", Alice, Alice, 0755);
            file = home / "dotfiles/Veltrane.xml";
            PutLink(folder / "Veltrane.xml", file, Alice);
        }
        PutFile(file, mine, Alice, Alice, c.groupWrites ? 0664 : 0644);
        if (c.acl)
            Must(TestSupport::SetAccessAcl(file, *c.acl, c.groupWrites), file);
        const std::string before = OwnerAndMode(file);
        ::setenv("HOME", home.c_str(), 1);
        const std::string result = RunInChild(
            [&] {
                if (std::string refused = TestSupport::UseTestUsers({}, c.moreGroup); !refused.empty())
                    return refused;
                const gid_t groups[] = {Alice, Share};
                const bool became = ::setgroups(2, groups) == 0 && ::setgid(Alice) == 0 && ::setuid(Alice) == 0;
                return std::string(became ? "" : "could not become the user");
            },
            [] {
                const TSettingsUse use = UseSettings();
                return use.Error.empty() ? "read: " + use.Owner : use.Error;
            });
        if (c.reason.empty()) {
            EXPECT_EQ(result, "read: mine");
            EXPECT_EQ(OwnerAndMode(file), std::to_string(Alice) + ":" + std::to_string(Alice) + " 600");
        } else {
            EXPECT_EQ(result, "Cannot open file \"" + (folder / "Veltrane.xml").string() + "\". " + c.reason);
            EXPECT_EQ(ReadFile(file), mine);
            EXPECT_EQ(OwnerAndMode(file), before);
        }
    }
}

TEST_F(MainDataTest, TheUsersOwnFileThatTheGroupMayWriteIsTheirsWhereNobodyElseCan)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the users of a group need root";
    ASSERT_EQ(::chmod(FHome.c_str(), 0755), 0);
    constexpr gid_t Users = 100;
    const std::string mine = Xml("<Window><Owner>mine</Owner></Window>");
    struct Case
    {
        std::string name;
        uid_t user;
        gid_t group;         // the user's primary group
        mode_t folderMode;   // of the folder that holds the file
        bool linked;         // the file is in dotfiles, at the end of the user's link
        gid_t fileGroup;
        mode_t fileMode;
        std::string reason;  // empty: used and closed to 0600
    };
    const Case cases[] = {
        {"a team's group, at the end of the user's link, in a folder the team may search", Alice, Alice, 02750, true,
         Share, 0664, "Others may write to it"},
        {"a team's group, one name in the user's own 0700 settings folder", Alice, Alice, 0700, false, Share, 0664, ""},
        {"the shared group users, in a folder others may search", Alice, Alice, 0755, true, Users, 0664,
         "Others may write to it"},
        {"a primary group two accounts share, in a folder others may search", PairOne, TestSupport::Pair, 0755, true,
         TestSupport::Pair, 0664, "Others may write to it"},
        {"others may write it, in a folder others may search", Alice, Alice, 0755, true, Alice, 0646,
         "Others may write to it"},
        {"readable by others", Alice, Alice, 0755, true, Alice, 0644, ""},
        {"the user's private group, at the end of the user's link", Alice, Alice, 0755, true, Alice, 0664, ""},
        {"the user's private group, in the user's own settings folder left searchable", Alice, Alice, 0755, false,
         Alice, 0664, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = FHome / ("group-" + std::to_string(++n));
        PutFolder(root, 0, 0, 0755);
        const fs::path home = root / "home";
        PutFolder(home, c.user, c.group, 0755);
        PutFolder(home / ".config/Tervane", c.user, c.group, 0700);
        PutFolder(home / ".config", c.user, c.group, 0700);
        const fs::path folder = home / ".config/Tervane/Veltrane";
        fs::path file = folder / "Veltrane.xml";
        if (c.linked) {
            PutFolder(folder, c.user, c.group, 0700);
            PutFolder(home / "dotfiles", c.user, c.fileGroup, c.folderMode);
            file = home / "dotfiles/Veltrane.xml";
            PutLink(folder / "Veltrane.xml", file, c.user);
        } else {
            PutFolder(folder, c.user, c.group, c.folderMode);
        }
        PutFile(file, mine, c.user, c.fileGroup, c.fileMode);
        ::setenv("HOME", home.c_str(), 1);
        const std::string result = RunAs(c.user, c.group, {c.group, Share}, [] {
            const TSettingsUse use = UseSettings();
            return use.Error.empty() ? "read: " + use.Owner : use.Error;
        });
        if (c.reason.empty()) {
            EXPECT_EQ(result, "read: " + std::string("mine"));
            EXPECT_EQ(OwnerAndMode(file), std::to_string(c.user) + ":" + std::to_string(c.fileGroup) + " 600");
        } else {
            EXPECT_EQ(result, "Cannot open file \"" + (folder / "Veltrane.xml").string() + "\". " + c.reason);
            EXPECT_EQ(ReadFile(file), mine);
            std::ostringstream mode;
            mode << std::oct << c.fileMode;
            EXPECT_EQ(OwnerAndMode(file), std::to_string(c.user) + ":" + std::to_string(c.fileGroup) + " " + mode.str());
        }
    }
}
