#pragma once
// The desktop program's lasting data: the settings store (sections of named text
// values kept in an XML file), the stored devices, the external applications, the
// discovery hand-over list and the two helpers that start other programs.
// Everything here runs on the user-interface thread, except FindGuid (see there).

#include "Common.CmdLine.h"
#include "Common.Exceptions.h"
#include "Common.GUID.h"
#include "Common.SettingsFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// --- Settings store ----------------------------------------------------------

// Typed reads and writes over the text values of a concrete store. Reads never
// fail: a missing key or a text that does not convert gives the default.
class TCustomIniFile
{
public:
    explicit TCustomIniFile(std::string fileName);
    virtual ~TCustomIniFile();
    TCustomIniFile(const TCustomIniFile&) = delete;
    TCustomIniFile& operator=(const TCustomIniFile&) = delete;

    const std::string& FileName() const noexcept { return FFileName; }

    // The key's text when the key exists, also when it is empty; else defaultValue.
    virtual std::string ReadString(std::string_view section, std::string_view ident,
                                   std::string_view defaultValue) const = 0;
    virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
    // Key names of the section in order (none when it is missing).
    virtual std::vector<std::string> ReadSection(std::string_view section) const = 0;
    virtual std::vector<std::string> ReadSections() const = 0;
    // The section's values alone (not name=value pairs), in order.
    virtual std::vector<std::string> ReadSectionValues(std::string_view section) const = 0;
    virtual void EraseSection(std::string_view section) = 0;
    virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
    // Removes every key of the section whose name match holds. This one asks for the
    // names and removes them one by one; a store with a cheaper way overrides it.
    virtual void DeleteKeys(std::string_view section, const std::function<bool(std::string_view ident)>& match);
    // Writes the whole store to its file, every time it is called.
    virtual void UpdateFile() = 0;

    // Decimal text; read back also as "0x1F" (either case of x, longer than "0x"),
    // "$1F", a sign and leading blanks.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident, std::int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);
    // "1" or "0"; any number but 0 reads as true.
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view ident, bool value);

private:
    std::string FFileName;
};

// How a file-backed store treats its file. A store opened only to read (importing
// settings) never writes its file and needs the file to exist.
enum TStoreAccess : std::uint8_t { saReadWrite, saReadOnly };
// Where a file-backed store's file lies, and so whose it is. In the user's own folder
// (the settings folder) a file or link that someone else put there is never used:
// neither read, nor followed, nor written through (ESettingsFileError "It belongs to
// another user"), nor is a file at the links' end that is not the user's own
// (CheckUsersFile). An export (sfExport, a store that is written) may lie anywhere and
// is the saver's alone: a file there that is not the saver's own is neither read nor
// handed on, and the export replacing it is the saver's own file.
enum TStoreFolder : std::uint8_t { sfAnyFolder, sfUsersFolder, sfExport };

// The store over a document held in memory, read from its file once at creation.
// Section and key names match exactly, letter case included; where several share a
// name the first counts; new ones are appended.
class TMemoryIniFile : public TCustomIniFile
{
public:
    ~TMemoryIniFile() override;

    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const override;
    void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
    std::vector<std::string> ReadSection(std::string_view section) const override;
    std::vector<std::string> ReadSections() const override;
    std::vector<std::string> ReadSectionValues(std::string_view section) const override;
    void EraseSection(std::string_view section) override;
    void DeleteKey(std::string_view section, std::string_view ident) override;
    // In one pass over the section, however many keys go.
    void DeleteKeys(std::string_view section, const std::function<bool(std::string_view ident)>& match) override;
    // ESettingsFileError when the file cannot be written (the old file stays whole);
    // an assertion failure on a store opened only to read.
    void UpdateFile() override;

    TStoreAccess Access() const noexcept { return FAccess; }
    // The file's bytes as UpdateFile writes them.
    virtual std::string Format() const = 0;

protected:
    TMemoryIniFile(std::string fileName, TStoreAccess access, TStoreFolder folder = sfAnyFolder);
    // How the store's file is read and written (in the user's own folder or not,
    // saved or not).
    TSettingsFileUse FileUse() const noexcept;
    // Writes the file when anything changed since the last UpdateFile (or the store
    // was never written) and the store may write; never throws. Every descendant
    // calls it first thing in its destructor.
    void WriteOnClose() noexcept;

    std::unique_ptr<TSettingsDocument> FDoc;

private:
    TStoreAccess FAccess;
    TStoreFolder FFolder;
    bool FChanged = true;
};

// The settings file: an XML document whose root "Configuration" holds one element
// per section and in it one element per key with the value as its text.
class TXMLIniFile : public TMemoryIniFile
{
public:
    // Loads the file when it exists (a missing file starts an empty store unless the
    // store is read-only). Raises "Not a valid configuration file in '%s'" when the
    // file is not such a document as a whole; ESettingsFileError when it cannot be
    // read. The file is left as it was in both cases.
    explicit TXMLIniFile(std::string fileName, TStoreAccess access = saReadWrite,
                         TStoreFolder folder = sfAnyFolder);
    // Writes the file unless it is unchanged since UpdateFile or read-only. Errors
    // cannot leave a destructor: they go to the debug archive. Callers who must know
    // (export) call UpdateFile before freeing the store.
    ~TXMLIniFile() override;

    std::string Format() const override;

    // The name's check: raises when the document's root is not "Configuration".
    void CheckFileSignature(const std::string& fileName) const;
};

// A plain-text INI file ("[Section]" lines and "Key=Value" lines).
class TIniFile : public TMemoryIniFile
{
public:
    explicit TIniFile(std::string fileName, TStoreAccess access = saReadWrite);
    ~TIniFile() override;

    std::string Format() const override;
};

// Chooses and owns the store: mode 0 the default settings file (fileName empty),
// 2 a plain INI file, 3 an XML settings file named by fileName. Any other mode, or
// a name that does not suit the mode, is an assertion failure of Common.MainData.
// Export: mode 3, write (sfExport), then IniFile().UpdateFile() so that a failure is
// seen. Import: mode 3 with saReadOnly, so that the user's file is never rewritten;
// it reads the file chosen, whoever owns it.
// Mode 0 raises ESettingsFileError when a folder on the way cannot be made ("Cannot
// create folder"), or the settings folder may not be used at all (SettingsFolderRefusal:
// another user's, or a user this process may not act for).
class TConfigStorage
{
public:
    TConfigStorage(std::uint8_t mode, const std::string& fileName, TStoreAccess access = saReadWrite);
    ~TConfigStorage();
    TConfigStorage(const TConfigStorage&) = delete;
    TConfigStorage& operator=(const TConfigStorage&) = delete;

    TCustomIniFile& IniFile() const noexcept { return *FIniFile; }

private:
    std::unique_ptr<TCustomIniFile> FIniFile;
};

// The user's settings folder (home/.config/Tervane/Veltrane), created with every
// missing folder above it, readable by the user only (0700); an existing one of the
// user's loses its group and other permissions, unless it is a link: the folder it
// leads to keeps its mode, and the program's files in it are kept private one by
// one. The way there is walked as the settings path is (FindFilePlace), and nothing
// is made beyond a link that it may not follow. All of it is done as the user
// (TActAsUser): root running with a user's HOME makes only what that user could, and
// what it makes is the user's. A failure to create it is not reported here: mode 0's
// store says why. Mode 0's store is in that folder (sfUsersFolder).
std::string GetSettingsFolder();
// The default settings file in that folder.
std::string GetSettingsFileName();

// --- Stored devices ----------------------------------------------------------

// A stored switch and router pair. Its GUID identifies it across renames and never
// changes once the item exists.
class TDeviceItem
{
public:
    TDeviceItem();                               // a new random GUID
    explicit TDeviceItem(const TGUID& guid);
    TDeviceItem(const TDeviceItem&) = delete;
    TDeviceItem& operator=(const TDeviceItem&) = delete;

    const TGUID& Guid() const noexcept { return FGuid; }

    std::string Name;
    TSNMPAuthInfo SwitchAuth;
    TSNMPAuthInfo RouterAuth;

    // "Name [switch]" or, with a configured router, "Name [switch / router]".
    std::string ToString() const;

private:
    TGUID FGuid;
};

// The stored devices in stored order, each freed when it leaves the list. Every item
// is in GuidIndex under its GUID and nothing else is, so GUIDs are unique.
class TDeviceList
{
public:
    using TItems = std::vector<std::unique_ptr<TDeviceItem>>;

    TDeviceList();
    ~TDeviceList();
    TDeviceList(const TDeviceList&) = delete;
    TDeviceList& operator=(const TDeviceList&) = delete;

    std::size_t Count() const noexcept { return FItems.size(); }
    // EListError "List index out of bounds (%d)" for a bad index.
    TDeviceItem& Items(std::size_t index) const;
    TDeviceItem& operator[](std::size_t index) const { return Items(index); }
    TItems::const_iterator begin() const noexcept { return FItems.begin(); }
    TItems::const_iterator end() const noexcept { return FItems.end(); }

    // Appends; EListError "Duplicates not allowed" when the GUID is already in the
    // list (the item is freed).
    TDeviceItem& Add(std::unique_ptr<TDeviceItem> item);
    // Frees the item at index.
    void Delete(std::size_t index);
    void Clear();
    // -1 when the item is not in the list.
    int IndexOf(const TDeviceItem* item) const noexcept;
    // Sorts the list itself (the stored order follows); equal items keep no
    // guaranteed order.
    void Sort(const std::function<bool(const TDeviceItem&, const TDeviceItem&)>& less);

    // Safe on the mapping run's thread while the list does not change: the commands
    // that change it are disabled during a run.
    bool FindGuid(const TGUID& guid, TDeviceItem*& item) const;
    const std::map<TGUID, TDeviceItem*>& GuidIndex() const noexcept { return FGuidIndex; }

    // Section "Devices": "Count", then Device<i>Name, Device<i>Guid and the nine
    // credential parts of Switch and of Router. Only positions below Count that hold
    // at least one of these keys are read (missing keys take their defaults); a Count
    // beyond them writes a line to the debug archive. A device without a valid GUID,
    // or with the GUID of a device read before it, gets a new one.
    void LoadConfig(const TCustomIniFile& iniFile);
    // Writes "Count" and every device's keys, and removes the keys of the positions
    // from Count on (a deleted device's credentials). The section's other keys stay:
    // LastUsed, and names that are not Device<i> and one of the parts above.
    void SaveConfig(TCustomIniFile& iniFile) const;

private:
    TItems FItems;
    std::map<TGUID, TDeviceItem*> FGuidIndex;
};

// What the device discovery dialog hands back: a text naming each device found,
// with its host and the credentials that answered. The list owns the credentials.
class TDiscoveryList
{
public:
    TDiscoveryList();
    ~TDiscoveryList();
    TDiscoveryList(const TDiscoveryList&) = delete;
    TDiscoveryList& operator=(const TDiscoveryList&) = delete;

    std::size_t Count() const noexcept { return FEntries.size(); }
    // Both raise EListError "List index out of bounds (%d)" for a bad index.
    const std::string& Strings(std::size_t index) const;
    TSNMPAuthInfo& GetAuthInfo(std::size_t index) const;

    // authInfo must not be null (assertion failure).
    void Add(std::string text, std::unique_ptr<TSNMPAuthInfo> authInfo);
    void Delete(std::size_t index);
    void Clear();

private:
    std::vector<std::pair<std::string, std::unique_ptr<TSNMPAuthInfo>>> FEntries;
};

// --- External applications ---------------------------------------------------

// An external application: a menu command that opens a client of the mapping in
// another program. "%0" in ExecPath stands for the client's address.
class TExtAppItem
{
public:
    // The desktop's 16-bit shortcut code (modifier bits and a key), 0 for none;
    // kept here unchanged.
    std::uint16_t ShortCut = 0;
    std::string Name;
    std::string ExecPath;

    // Replaces every "%0" in ExecPath by ipAddress, then opens the result when it is
    // a web address (ShellExec) or runs it as a command line (CommandExec).
    // ipAddress must be an address or host name: letters, digits and . - _ : %
    // only, not beginning with '-', or EConvertError is raised and nothing runs.
    void Execute(std::string_view ipAddress) const;
    // True when text begins with http://, https://, ftp:// or ftps://, any case.
    static bool PathIsUrl(std::string_view text);
};

// The external applications in menu order.
class TExtAppList
{
public:
    using TItems = std::vector<std::unique_ptr<TExtAppItem>>;

    TExtAppList();
    ~TExtAppList();
    TExtAppList(const TExtAppList&) = delete;
    TExtAppList& operator=(const TExtAppList&) = delete;

    std::size_t Count() const noexcept { return FItems.size(); }
    // EListError "List index out of bounds (%d)" for a bad index.
    TExtAppItem& Items(std::size_t index) const;
    TExtAppItem& operator[](std::size_t index) const { return Items(index); }
    TItems::const_iterator begin() const noexcept { return FItems.begin(); }
    TItems::const_iterator end() const noexcept { return FItems.end(); }

    TExtAppItem& Add(std::string_view name, std::string_view execPath, std::uint16_t shortCut);
    TExtAppItem& Add(std::unique_ptr<TExtAppItem> item);
    void Delete(std::size_t index);
    void Clear();

    // Section "Applications": "Count", then App<i>Name, App<i>ExecPath and
    // App<i>ShortCut, read at the positions below Count that hold one of them (as
    // for devices). A stored Count of exactly 0 (or none) brings the four default
    // applications; a negative one gives an empty list.
    void LoadConfig(const TCustomIniFile& iniFile);
    // Writes "Count" and every application's keys, and removes those of the
    // positions from Count on, as for devices.
    void SaveConfig(TCustomIniFile& iniFile) const;

private:
    TItems FItems;
};

// --- Starting other programs -------------------------------------------------

// Starting a program failed: the system's error number and its text.
class EOSError : public Exception
{
public:
    EOSError(std::string message, int errorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// Opens a document or web address with the desktop's opener (xdg-open, the target
// as one argument: no shell sees it).
void ShellExec(const std::string& target);
// Runs a command line through /bin/sh -c.
void CommandExec(const std::string& commandLine);

// Starts argv[0] (looked up in PATH when it has no '/') with these arguments,
// detached: it is not waited for and outlives this program, with the environment
// this program was started with (StartingEnvironment). Raises EOSError when it
// cannot be started; its exit status is never looked at.
using TProcessStarter = std::function<void(const std::vector<std::string>& argv)>;
void StartDetachedProcess(const std::vector<std::string>& argv);
// Test seam: replaces how ShellExec and CommandExec start programs; an empty
// function restores StartDetachedProcess.
void SetProcessStarter(TProcessStarter starter);

// --- The program's data ------------------------------------------------------

class TMainData
{
public:
    TMainData();
    ~TMainData();
    TMainData(const TMainData&) = delete;
    TMainData& operator=(const TMainData&) = delete;

    // Declared in this order so that the devices are freed first.
    TExtAppList Apps;
    TDeviceList Devices;
};

// The process-wide instance, created on first use and freed at program end.
TMainData& MainData();

// A new random (version 4) GUID.
TGUID CreateGUID();
