#include "Common.MainData.h"

#include "AssocList.h"
#include "Common.ActingUser.h"
#include "Common.Debug.h"
#include "Common.Files.h"
#include "Common.LibraryFolders.h"
#include "Common.Types.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <span>

#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr std::string_view UnitName = "Common.MainData";

[[noreturn]] void RaiseIndexError(std::size_t index)
{
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The position of a list's key, named prefix + position + one of parts with the
// position as std::to_string writes it (no sign, no leading zero); -1 for any other
// name. A position longer than any Count reads as the largest there is.
std::int64_t KeyPosition(std::string_view name, std::string_view prefix, std::span<const std::string_view> parts)
{
    if (!name.starts_with(prefix))
        return -1;
    name.remove_prefix(prefix.size());
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9')
        ++digits;
    if (digits == 0 || (name[0] == '0' && digits > 1) ||
        std::find(parts.begin(), parts.end(), name.substr(digits)) == parts.end())
        return -1;
    if (digits > 10)
        return std::numeric_limits<std::int64_t>::max();
    std::int64_t position = 0;
    for (std::size_t i = 0; i < digits; ++i)
        position = position * 10 + (name[i] - '0');
    return position;
}

// The positions below count at which section holds at least one of the keys
// prefix + position + part, ascending. Lists read only these: a position without
// any key holds nothing, and a stored Count far beyond the items (2147483647)
// would otherwise cost that many empty items.
std::vector<std::int32_t> StoredPositions(const TCustomIniFile& ini, std::string_view section,
                                          std::string_view prefix, std::span<const std::string_view> parts,
                                          std::int32_t count)
{
    std::vector<std::int32_t> positions;
    if (count <= 0)
        return positions;
    for (const std::string& name : ini.ReadSection(section)) {
        const std::int64_t position = KeyPosition(name, prefix, parts);
        if (position >= 0 && position < count)
            positions.push_back(static_cast<std::int32_t>(position));
    }
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.size() < static_cast<std::size_t>(count))
        DebugFile().WriteMessage("Settings section " + std::string(section) + ": Count " + std::to_string(count) +
                                 ", but " + std::to_string(positions.size()) + " stored; those are read");
    return positions;
}

// A list that got shorter would leave the keys of the positions it no longer has,
// a deleted device's community and passwords among them, in the clear in the file
// and in every copy of it. Only the names the list itself writes go: the section
// also holds LastUsed, and a key of no list's form is not ours to drop.
void DeletePositionsFrom(TCustomIniFile& ini, std::string_view section, std::string_view prefix,
                         std::span<const std::string_view> parts, std::int32_t count)
{
    ini.DeleteKeys(section, [&](std::string_view name) { return KeyPosition(name, prefix, parts) >= count; });
}

// Why MakeFolders stopped, where it has something to say: the folder it could not
// make, and the system's reason. Error 0 otherwise.
struct TFolderFailure
{
    std::string Path;
    int Error = 0;
};

// Makes the folders of path that are missing, 0700, each in the folder held open
// above it. The way to the deepest folder that exists is walked as the settings path
// is, so nothing is made beyond a link that the settings' own walk would refuse, nor
// through a link that leads nowhere. The caller acts as the user (TActAsUser), so
// what is made is the user's, with the user's group (or the folder's, in a
// set-group-ID folder), and only where the user may make it; failure names a folder
// that could not be made. Other failures are not reported: the read or the save of
// a file in the folder fails instead.
void MakeFolders(const std::string& path, TFolderFailure& failure)
{
    // The deepest folder on the way that exists: each longer part of the path is
    // found in turn until one is missing.
    TWalkRules rules;
    rules.SettingsPath = true;
    std::vector<std::string> below;
    std::string madePath;   // the folder being made, as path names it
    TFilePlace place;
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (int error = 0; !FindFilePlace(path.substr(0, end), place, error, rules))
            return;
        if (!place.Exists) {
            if (place.LinkAtEnd)
                return;
            madePath = path.substr(0, end);
            if (end < path.size())
                below = PathNames(std::string_view(path).substr(end + 1));
            break;
        }
        if (slash == std::string::npos)
            return;
    }
    TFileHandle parent = std::move(place.Folder);
    std::string name = place.Name;
    for (std::size_t i = 0;; ++i) {
        if (::mkdirat(parent.Get(), name.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            failure = TFolderFailure{madePath, errno};
            return;
        }
        TFileHandle folder(::openat(parent.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.IsOpen())
            return;
        if (i == below.size())
            return;
        parent = std::move(folder);
        name = below[i];
        madePath += '/';
        madePath += name;
    }
}

std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    return UserDatabaseHome(::getuid());
}

} // namespace

// --- TCustomIniFile ----------------------------------------------------------

TCustomIniFile::TCustomIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

TCustomIniFile::~TCustomIniFile() = default;

std::int32_t TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                         std::int32_t defaultValue) const
{
    std::int32_t value;
    return TryStrToIntOrHex(ReadString(section, ident, {}), value) ? value : defaultValue;
}

void TCustomIniFile::DeleteKeys(std::string_view section, const std::function<bool(std::string_view ident)>& match)
{
    for (const std::string& name : ReadSection(section))
        if (match(name))
            DeleteKey(section, name);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value)
{
    WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const
{
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value)
{
    WriteString(section, ident, value ? "1" : "0");
}

// --- TMemoryIniFile ----------------------------------------------------------

TMemoryIniFile::TMemoryIniFile(std::string fileName, TStoreAccess access, TStoreFolder folder)
    : TCustomIniFile(std::move(fileName)), FDoc(std::make_unique<TSettingsDocument>()), FAccess(access),
      FFolder(folder)
{
}

TSettingsFileUse TMemoryIniFile::FileUse() const noexcept
{
    const bool willSave = FAccess == saReadWrite;
    return TSettingsFileUse{FFolder == sfUsersFolder, willSave, FFolder == sfExport && willSave};
}

TMemoryIniFile::~TMemoryIniFile() = default;

std::string TMemoryIniFile::ReadString(std::string_view section, std::string_view ident,
                                       std::string_view defaultValue) const
{
    if (const TSettingsSection* s = FDoc->Find(section))
        if (const TSettingsKey* key = s->Find(ident))
            return key->Value;
    return std::string(defaultValue);
}

void TMemoryIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value)
{
    FDoc->Section(section).Set(ident, value);
    FChanged = true;
}

std::vector<std::string> TMemoryIniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> names;
    if (const TSettingsSection* s = FDoc->Find(section)) {
        names.reserve(s->Keys().size());
        for (const TSettingsKey& key : s->Keys())
            names.push_back(key.Name);
    }
    return names;
}

std::vector<std::string> TMemoryIniFile::ReadSections() const
{
    std::vector<std::string> names;
    names.reserve(FDoc->Sections().size());
    for (const TSettingsSection& section : FDoc->Sections())
        names.push_back(section.Name());
    return names;
}

std::vector<std::string> TMemoryIniFile::ReadSectionValues(std::string_view section) const
{
    std::vector<std::string> values;
    if (const TSettingsSection* s = FDoc->Find(section)) {
        values.reserve(s->Keys().size());
        for (const TSettingsKey& key : s->Keys())
            values.push_back(key.Value);
    }
    return values;
}

void TMemoryIniFile::EraseSection(std::string_view section)
{
    if (FDoc->Erase(section))
        FChanged = true;
}

void TMemoryIniFile::DeleteKey(std::string_view section, std::string_view ident)
{
    if (TSettingsSection* s = FDoc->Find(section); s && s->Delete(ident))
        FChanged = true;
}

void TMemoryIniFile::DeleteKeys(std::string_view section, const std::function<bool(std::string_view ident)>& match)
{
    if (TSettingsSection* s = FDoc->Find(section); s && s->DeleteIf(match) != 0)
        FChanged = true;
}

void TMemoryIniFile::UpdateFile()
{
    // A store opened to import from must never rewrite the user's file.
    Assert(FAccess == saReadWrite, UnitName, 197);
    // Checked again as it is now: someone may have put a link in its place since it
    // was read.
    WriteSettingsFile(FileName(), Format(), FileUse());
    FChanged = false;
}

void TMemoryIniFile::WriteOnClose() noexcept
{
    if (FAccess != saReadWrite || !FChanged)
        return;
    try {
        UpdateFile();
    } catch (const std::exception& e) {
        try {
            DebugFile().WriteMessage(std::string("Settings not saved: ") + e.what());
        } catch (...) {
        }
    }
}

// --- TXMLIniFile -------------------------------------------------------------

namespace {

[[noreturn]] void RaiseNotConfiguration(const std::string& fileName)
{
    throw Exception("Not a valid configuration file in '" + fileName + "'");
}

// Loads fileName into the store's document; false when there is no such file.
bool LoadFile(const std::string& fileName, TStoreAccess access, const TSettingsFileUse& use, std::string& data)
{
    // A store that will be saved (the settings, an export) reads only what its save
    // may replace: another user's link in /tmp is refused before its end is read.
    if (ReadSettingsFile(fileName, data, use))
        return true;
    // Importing from a file that is not there would read every setting as its
    // default and then save those over the user's settings.
    if (access == saReadOnly)
        throw ESettingsFileError("Cannot open file \"" + fileName + "\". " + std::strerror(ENOENT));
    return false;
}

} // namespace

TXMLIniFile::TXMLIniFile(std::string fileName, TStoreAccess access, TStoreFolder folder)
    : TMemoryIniFile(std::move(fileName), access, folder)
{
    std::string data;
    if (!LoadFile(FileName(), access, FileUse(), data))
        return;
    TSettingsParseError error;
    if (!ParseSettingsXML(data, *FDoc, error)) {
        // Never keep the part that parsed: the save at shut-down would drop the rest.
        DebugFile().WriteMessage("Settings file '" + FileName() + "': " + error.Reason + " at byte " +
                                 std::to_string(error.Offset));
        RaiseNotConfiguration(FileName());
    }
    CheckFileSignature(FileName());
}

TXMLIniFile::~TXMLIniFile() { WriteOnClose(); }

std::string TXMLIniFile::Format() const { return FormatSettingsXML(*FDoc); }

void TXMLIniFile::CheckFileSignature(const std::string& fileName) const
{
    if (FDoc->RootName != "Configuration")
        RaiseNotConfiguration(fileName);
}

// --- TIniFile ----------------------------------------------------------------

TIniFile::TIniFile(std::string fileName, TStoreAccess access) : TMemoryIniFile(std::move(fileName), access)
{
    FDoc->Declaration.clear();
    std::string data;
    if (LoadFile(FileName(), access, FileUse(), data))
        ParseSettingsINI(data, *FDoc);
}

TIniFile::~TIniFile() { WriteOnClose(); }

std::string TIniFile::Format() const { return FormatSettingsINI(*FDoc); }

// --- TConfigStorage ----------------------------------------------------------

namespace {

constexpr char SettingsFileName[] = "/Veltrane.xml";

// The settings folder, made as GetSettingsFolder says, as the user (TActAsUser);
// failure tells why a folder on the way could not be made. Nothing is made for a
// user this process may not act for (TActingUser::Refusal).
std::string MakeSettingsFolder(TFolderFailure& failure)
{
    std::string folder = HomeFolder();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    folder += ".config/Tervane/Veltrane";
    int notTightened = 0;
    {
        const TActAsUser acting;
        if (acting.Error() != 0)
            return folder;
        // Every missing folder on the way is made private: the settings hold
        // communities and passwords in the clear. Folders above ours that exist are
        // left as they are; ours, when an older version or the user left it open to
        // others, is closed.
        MakeFolders(folder, failure);
        notTightened = RestrictToOwner(folder, true);
    }
    if (notTightened != 0)
        DebugFile().WriteMessage("The settings folder \"" + folder + "\" could not be closed to others. " +
                                 ErrnoText(notTightened));
    return folder;
}

} // namespace

TConfigStorage::TConfigStorage(std::uint8_t mode, const std::string& fileName, TStoreAccess access)
{
    switch (mode) {
    case 0: {
        Assert(fileName.empty(), UnitName, 284);
        TFolderFailure failure;
        const std::string folder = MakeSettingsFolder(failure);
        if (const auto user = ActingUser(); !user->Refusal.empty())
            throw ESettingsFileError(SettingsFolderRefusal(folder, user->Refusal));
        if (failure.Error != 0)
            throw ESettingsFileError("Cannot create folder \"" + failure.Path + "\". " +
                                     FileErrorText(failure.Error));
        FIniFile = std::make_unique<TXMLIniFile>(folder + SettingsFileName, access, sfUsersFolder);
        break;
    }
    case 2:
        Assert(!fileName.empty(), UnitName, 288);
        FIniFile = std::make_unique<TIniFile>(fileName, access);
        break;
    case 3:
        Assert(!fileName.empty(), UnitName, 292);
        // Written, it is an export: the saver's alone.
        FIniFile = std::make_unique<TXMLIniFile>(fileName, access, access == saReadWrite ? sfExport : sfAnyFolder);
        break;
    default:
        RaiseAssertion({}, UnitName, 296);
    }
}

TConfigStorage::~TConfigStorage() = default;

std::string GetSettingsFolder()
{
    TFolderFailure failure;
    return MakeSettingsFolder(failure);
}

std::string GetSettingsFileName() { return GetSettingsFolder() + SettingsFileName; }

// --- Devices -----------------------------------------------------------------

TGUID CreateGUID()
{
    std::uint8_t bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    if (filled < sizeof bytes) {
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(device());
    }
    TGUID guid;
    std::memcpy(&guid, bytes, sizeof guid);
    guid.D3 = static_cast<std::uint16_t>((guid.D3 & 0x0FFF) | 0x4000);
    guid.D4[0] = static_cast<std::uint8_t>((guid.D4[0] & 0x3F) | 0x80);
    return guid;
}

TDeviceItem::TDeviceItem() : FGuid(CreateGUID()) {}

TDeviceItem::TDeviceItem(const TGUID& guid) : FGuid(guid) {}

std::string TDeviceItem::ToString() const
{
    std::string text = Name + " [" + SwitchAuth.HostName;
    if (RouterAuth.GetConfigured())
        text += " / " + RouterAuth.HostName;
    return text + "]";
}

TDeviceList::TDeviceList() = default;

TDeviceList::~TDeviceList()
{
    // The items go before the index that points at them.
    FItems.clear();
}

TDeviceItem& TDeviceList::Items(std::size_t index) const
{
    if (index >= FItems.size())
        RaiseIndexError(index);
    return *FItems[index];
}

TDeviceItem& TDeviceList::Add(std::unique_ptr<TDeviceItem> item)
{
    Assert(item != nullptr, UnitName, 376);
    // Room first, so that nothing fails once the item is in the index.
    if (FItems.size() == FItems.capacity())
        FItems.reserve(std::max<std::size_t>(8, 2 * FItems.capacity()));
    if (!FGuidIndex.try_emplace(item->Guid(), item.get()).second)
        throw EListError("Duplicates not allowed");
    FItems.push_back(std::move(item));
    return *FItems.back();
}

void TDeviceList::Delete(std::size_t index)
{
    if (index >= FItems.size())
        RaiseIndexError(index);
    FGuidIndex.erase(FItems[index]->Guid());
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TDeviceList::Clear()
{
    FGuidIndex.clear();
    FItems.clear();
}

int TDeviceList::IndexOf(const TDeviceItem* item) const noexcept
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void TDeviceList::Sort(const std::function<bool(const TDeviceItem&, const TDeviceItem&)>& less)
{
    std::sort(FItems.begin(), FItems.end(),
              [&less](const std::unique_ptr<TDeviceItem>& a, const std::unique_ptr<TDeviceItem>& b) {
                  return less(*a, *b);
              });
}

bool TDeviceList::FindGuid(const TGUID& guid, TDeviceItem*& item) const
{
    const auto it = FGuidIndex.find(guid);
    if (it == FGuidIndex.end())
        return false;
    item = it->second;
    return true;
}

namespace {

constexpr std::string_view DevicesSection = "Devices";

// What follows "Device" and the position in the keys of one device.
constexpr std::string_view DeviceParts[] = {
    "Name", "Guid",
    "SwitchVer", "SwitchComm", "SwitchSecLevel", "SwitchEncType", "SwitchUserName", "SwitchAuthPass",
    "SwitchDataPass", "SwitchContName", "SwitchHostName",
    "RouterVer", "RouterComm", "RouterSecLevel", "RouterEncType", "RouterUserName", "RouterAuthPass",
    "RouterDataPass", "RouterContName", "RouterHostName"};

// The nine parts of one credentials object, in the order they are read and written.
void ReadAuth(const TCustomIniFile& ini, const std::string& prefix, TSNMPAuthInfo& auth)
{
    const auto text = [&](const char* part) { return ini.ReadString(DevicesSection, prefix + part, {}); };
    // Byte-wide fields: a number outside 0 to 255 keeps its low 8 bits.
    const auto byte = [&](const char* part) {
        return static_cast<std::uint8_t>(ini.ReadInteger(DevicesSection, prefix + part, 0));
    };
    auth.Version = static_cast<TSNMPVersion>(byte("Ver"));
    auth.Community = text("Comm");
    auth.SecLevel = static_cast<TSNMPSecLevel>(byte("SecLevel"));
    auth.EncType = static_cast<TSNMPEncType>(byte("EncType"));
    auth.UserName = text("UserName");
    auth.AuthPass = text("AuthPass");
    auth.DataPass = text("DataPass");
    auth.ContextName = text("ContName");
    auth.HostName = text("HostName");
}

void WriteAuth(TCustomIniFile& ini, const std::string& prefix, const TSNMPAuthInfo& auth)
{
    ini.WriteInteger(DevicesSection, prefix + "Ver", auth.Version);
    ini.WriteString(DevicesSection, prefix + "Comm", auth.Community);
    ini.WriteInteger(DevicesSection, prefix + "SecLevel", auth.SecLevel);
    ini.WriteInteger(DevicesSection, prefix + "EncType", auth.EncType);
    ini.WriteString(DevicesSection, prefix + "UserName", auth.UserName);
    ini.WriteString(DevicesSection, prefix + "AuthPass", auth.AuthPass);
    ini.WriteString(DevicesSection, prefix + "DataPass", auth.DataPass);
    ini.WriteString(DevicesSection, prefix + "ContName", auth.ContextName);
    ini.WriteString(DevicesSection, prefix + "HostName", auth.HostName);
}

} // namespace

void TDeviceList::LoadConfig(const TCustomIniFile& iniFile)
{
    Clear();
    const std::int32_t count = iniFile.ReadInteger(DevicesSection, "Count", 0);
    for (const std::int32_t i : StoredPositions(iniFile, DevicesSection, "Device", DeviceParts, count)) {
        const std::string prefix = "Device" + std::to_string(i);
        TGUID guid;
        // The empty GUID is what every run is fed with: a device carrying it would
        // claim every run's history.
        if (!TryStringToGUID(iniFile.ReadString(DevicesSection, prefix + "Guid", {}), guid) || guid.IsEmpty()) {
            guid = CreateGUID();
        } else if (FGuidIndex.contains(guid)) {
            // Keep what the user stored: the copy gets a GUID of its own.
            const TGUID fresh = CreateGUID();
            DebugFile().WriteMessage("Stored device " + std::to_string(i) + " repeats the GUID " + guid.ToString() +
                                     "; it now has " + fresh.ToString());
            guid = fresh;
        }
        auto item = std::make_unique<TDeviceItem>(guid);
        item->Name = iniFile.ReadString(DevicesSection, prefix + "Name", {});
        ReadAuth(iniFile, prefix + "Switch", item->SwitchAuth);
        ReadAuth(iniFile, prefix + "Router", item->RouterAuth);
        Add(std::move(item));
    }
}

void TDeviceList::SaveConfig(TCustomIniFile& iniFile) const
{
    const auto count = static_cast<std::int32_t>(FItems.size());
    iniFile.WriteInteger(DevicesSection, "Count", count);
    DeletePositionsFrom(iniFile, DevicesSection, "Device", DeviceParts, count);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const TDeviceItem& item = *FItems[i];
        const std::string prefix = "Device" + std::to_string(i);
        iniFile.WriteString(DevicesSection, prefix + "Name", item.Name);
        iniFile.WriteString(DevicesSection, prefix + "Guid", item.Guid().ToString());
        WriteAuth(iniFile, prefix + "Switch", item.SwitchAuth);
        WriteAuth(iniFile, prefix + "Router", item.RouterAuth);
    }
}

TDiscoveryList::TDiscoveryList() = default;

TDiscoveryList::~TDiscoveryList() = default;

const std::string& TDiscoveryList::Strings(std::size_t index) const
{
    if (index >= FEntries.size())
        RaiseIndexError(index);
    return FEntries[index].first;
}

TSNMPAuthInfo& TDiscoveryList::GetAuthInfo(std::size_t index) const
{
    if (index >= FEntries.size())
        RaiseIndexError(index);
    return *FEntries[index].second;
}

void TDiscoveryList::Add(std::string text, std::unique_ptr<TSNMPAuthInfo> authInfo)
{
    Assert(authInfo != nullptr, UnitName, 522);
    FEntries.emplace_back(std::move(text), std::move(authInfo));
}

void TDiscoveryList::Delete(std::size_t index)
{
    if (index >= FEntries.size())
        RaiseIndexError(index);
    FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(index));
}

void TDiscoveryList::Clear() { FEntries.clear(); }

// --- External applications ---------------------------------------------------

namespace {

constexpr std::string_view AppsSection = "Applications";
constexpr std::string_view AppParts[] = {"Name", "ExecPath", "ShortCut"};

// Only ever an address or a host name stands for "%0": the command line is run by
// the shell, and host names come from settings files, imports and command lines.
bool IsHostToken(std::string_view text) noexcept
{
    // Nothing would leave the command without its host ("ping ", "http://"); a
    // leading '-' would make the value an option of the command ("ping -f").
    if (text.empty() || text.starts_with('-'))
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '-' || c == '_' || c == ':' || c == '%';
    });
}

std::string ReplaceAll(std::string_view text, std::string_view pattern, std::string_view by)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, start)) {
        out.append(text, start, at - start);
        out += by;
        start = at + pattern.size();
    }
    out.append(text, start, std::string_view::npos);
    return out;
}

bool StartsTextAscii(std::string_view prefix, std::string_view text) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

void TExtAppItem::Execute(std::string_view ipAddress) const
{
    if (!IsHostToken(ipAddress))
        throw EConvertError("'" + std::string(ipAddress) +
                            "' is not an address or host name; only letters, digits and . - _ : % can stand for %0");
    const std::string command = ReplaceAll(ExecPath, "%0", ipAddress);
    if (PathIsUrl(command))
        ShellExec(command);
    else
        CommandExec(command);
}

bool TExtAppItem::PathIsUrl(std::string_view text)
{
    for (std::string_view scheme : {"http://", "https://", "ftp://", "ftps://"})
        if (StartsTextAscii(scheme, text))
            return true;
    return false;
}

TExtAppList::TExtAppList() = default;

TExtAppList::~TExtAppList() = default;

TExtAppItem& TExtAppList::Items(std::size_t index) const
{
    if (index >= FItems.size())
        RaiseIndexError(index);
    return *FItems[index];
}

TExtAppItem& TExtAppList::Add(std::string_view name, std::string_view execPath, std::uint16_t shortCut)
{
    auto item = std::make_unique<TExtAppItem>();
    item->Name = name;
    item->ExecPath = execPath;
    item->ShortCut = shortCut;
    return Add(std::move(item));
}

TExtAppItem& TExtAppList::Add(std::unique_ptr<TExtAppItem> item)
{
    Assert(item != nullptr, UnitName, 622);
    FItems.push_back(std::move(item));
    return *FItems.back();
}

void TExtAppList::Delete(std::size_t index)
{
    if (index >= FItems.size())
        RaiseIndexError(index);
    FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TExtAppList::Clear() { FItems.clear(); }

void TExtAppList::LoadConfig(const TCustomIniFile& iniFile)
{
    Clear();
    const std::int32_t count = iniFile.ReadInteger(AppsSection, "Count", 0);
    for (const std::int32_t i : StoredPositions(iniFile, AppsSection, "App", AppParts, count)) {
        const std::string prefix = "App" + std::to_string(i);
        const auto shortCut = static_cast<std::uint16_t>(iniFile.ReadInteger(AppsSection, prefix + "ShortCut", 0));
        Add(iniFile.ReadString(AppsSection, prefix + "Name", {}),
            iniFile.ReadString(AppsSection, prefix + "ExecPath", {}), shortCut);
    }
    if (count == 0) {
        Add("As Web (HTTP)", "http://%0", 0);
        Add("As Secure Web (HTTPS)", "https://%0", 0);
        Add("As File Server (FTP)", "ftp://%0", 0);
        Add("Ping Device", "x-terminal-emulator -e ping %0", 0);
    }
}

void TExtAppList::SaveConfig(TCustomIniFile& iniFile) const
{
    const auto count = static_cast<std::int32_t>(FItems.size());
    iniFile.WriteInteger(AppsSection, "Count", count);
    DeletePositionsFrom(iniFile, AppsSection, "App", AppParts, count);
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        const std::string prefix = "App" + std::to_string(i);
        iniFile.WriteString(AppsSection, prefix + "Name", FItems[i]->Name);
        iniFile.WriteString(AppsSection, prefix + "ExecPath", FItems[i]->ExecPath);
        iniFile.WriteInteger(AppsSection, prefix + "ShortCut", FItems[i]->ShortCut);
    }
}

// --- Starting other programs -------------------------------------------------

EOSError::EOSError(std::string message, int errorCode) : Exception(std::move(message)), FErrorCode(errorCode) {}

namespace {

[[noreturn]] void RaiseStartError(const std::string& program, int error)
{
    throw EOSError("Cannot run \"" + program + "\". " + std::strerror(error), error);
}

std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    const std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = folders.find(':', start);
        const std::string_view folder =
            folders.substr(start, colon == std::string_view::npos ? colon : colon - start);
        // An empty entry is the current folder.
        std::string candidate(folder.empty() ? std::string_view(".") : folder);
        candidate += '/';
        candidate += name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    RaiseStartError(name, ENOENT);
}

void WriteErrorAndExit(int fd, int error) noexcept
{
    [[maybe_unused]] const ssize_t n = ::write(fd, &error, sizeof error);
    ::_exit(127);
}

TProcessStarter& ProcessStarter()
{
    static TProcessStarter starter;
    return starter;
}

void StartProcess(const std::vector<std::string>& argv)
{
    const TProcessStarter& starter = ProcessStarter();
    if (starter)
        starter(argv);
    else
        StartDetachedProcess(argv);
}

} // namespace

void StartDetachedProcess(const std::vector<std::string>& argv)
{
    Assert(!argv.empty(), UnitName, 726);
    const std::string program = FindProgram(argv[0]);
    // Everything the child needs is ready before fork: between fork and exec only
    // async-signal-safe calls are allowed in a program with threads.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The environment the program was started with: where the libraries' folders
    // were moved for root (Common.LibraryFolders), the program started gets them back.
    const std::vector<std::string> environment = StartingEnvironment();
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        RaiseStartError(argv[0], errno);
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        RaiseStartError(argv[0], error);
    }
    if (child == 0) {
        // The middle process ends at once, so the program is nobody's child to wait
        // for and keeps running (a terminal window, say) after we return.
        ::close(errorPipe[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            WriteErrorAndExit(errorPipe[1], errno);
        if (grandchild > 0)
            ::_exit(0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // No descriptor of ours (sockets, the settings file) goes to the program.
        ::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */);
        ::execve(program.c_str(), args.data(), envp.data());
        WriteErrorAndExit(errorPipe[1], errno);
    }
    ::close(errorPipe[1]);
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n;
    while ((n = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (n == static_cast<ssize_t>(sizeof error))
        RaiseStartError(argv[0], error);
}

void SetProcessStarter(TProcessStarter starter) { ProcessStarter() = std::move(starter); }

void ShellExec(const std::string& target) { StartProcess({"xdg-open", target}); }

void CommandExec(const std::string& commandLine) { StartProcess({"/bin/sh", "-c", commandLine}); }

// --- The program's data ------------------------------------------------------

TMainData::TMainData() = default;

TMainData::~TMainData() = default;

TMainData& MainData()
{
    static TMainData data;
    return data;
}
