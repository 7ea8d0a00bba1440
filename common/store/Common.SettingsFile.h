#pragma once
// The settings document (sections of named text values, both in document order),
// its XML form under the root "Configuration", and reading and writing its file.
//
// Section and key names become element names as the callers give them: address
// texts ("10.0.0.1", "fe80::1"), MACs ("AA:BB:CC:DD:EE:FF"), "5@SW1". Those are not
// XML names and strict parsers refuse them, hence a reader of our own that takes
// any name made of characters other than markup characters. A name character that
// would break the markup is written as %XX (see EncodeSettingsName).

#include "Common.Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

// A settings file that cannot be read or written: the path and the system's reason.
class ESettingsFileError : public Exception
{
public:
    using Exception::Exception;
};

struct TSettingsKey
{
    std::string Name;
    std::string Value;
};

// Where several entries share a name, the first one counts. Look-ups go through an
// open-addressing table of positions, built on first use and dropped when an entry is
// removed; nameOf(i) gives the name of entry i of the owner's list, so no name is
// copied into the table.
class TFirstNameIndex
{
public:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

    template <typename TNameOf>
    std::size_t Find(std::string_view name, std::size_t count, TNameOf nameOf) const
    {
        if (!FValid)
            Rebuild(count, nameOf);
        return Lookup(name, Hash(name), nameOf);
    }
    // Entry position was appended under name.
    template <typename TNameOf>
    void Appended(std::string_view name, std::size_t position, TNameOf nameOf)
    {
        if (!FValid)
            return;
        const std::uint32_t hash = Hash(name);
        if (Lookup(name, hash, nameOf) != NotFound)
            return;
        if (2 * (FUsed + 1) > FSlots.size()) {
            Rebuild(position + 1, nameOf);
            return;
        }
        Insert(hash, position);
    }
    void Invalidate() noexcept { FValid = false; }

private:
    struct TSlot
    {
        std::uint32_t Position = 0;   // 1-based; 0 = empty
        std::uint32_t Hash = 0;
    };

    static std::uint32_t Hash(std::string_view name) noexcept
    {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
    }
    template <typename TNameOf>
    std::size_t Lookup(std::string_view name, std::uint32_t hash, TNameOf nameOf) const
    {
        if (FSlots.empty())
            return NotFound;
        const std::size_t mask = FSlots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const TSlot& slot = FSlots[i];
            if (slot.Position == 0)
                return NotFound;
            if (slot.Hash == hash && nameOf(slot.Position - 1) == name)
                return slot.Position - 1;
        }
    }
    void Insert(std::uint32_t hash, std::size_t position) const noexcept
    {
        const std::size_t mask = FSlots.size() - 1;
        std::size_t i = hash & mask;
        while (FSlots[i].Position != 0)
            i = (i + 1) & mask;
        FSlots[i] = TSlot{static_cast<std::uint32_t>(position + 1), hash};
        ++FUsed;
    }
    template <typename TNameOf>
    void Rebuild(std::size_t count, TNameOf nameOf) const
    {
        std::size_t size = 16;
        while (size < 2 * count + 2)
            size *= 2;
        FSlots.assign(size, TSlot{});
        FUsed = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view name = nameOf(i);
            const std::uint32_t hash = Hash(name);
            if (Lookup(name, hash, nameOf) == NotFound)
                Insert(hash, i);
        }
        FValid = true;
    }

    mutable std::vector<TSlot> FSlots;
    mutable std::size_t FUsed = 0;
    mutable bool FValid = false;
};

class TSettingsSection
{
public:
    explicit TSettingsSection(std::string name) : FName(std::move(name)) {}

    const std::string& Name() const noexcept { return FName; }
    const std::vector<TSettingsKey>& Keys() const noexcept { return FKeys; }
    // The first key of that name, or nullptr.
    const TSettingsKey* Find(std::string_view name) const;
    // Sets the first key of that name, or appends a new key.
    void Set(std::string_view name, std::string_view value);
    // Appends without looking for an existing key (readers of whole files).
    void Append(std::string name, std::string value);
    // Removes the first key of that name; false when there is none.
    bool Delete(std::string_view name);
    // Removes every key whose name match holds, in one pass; how many went.
    std::size_t DeleteIf(const std::function<bool(std::string_view name)>& match);

private:
    std::string FName;
    std::vector<TSettingsKey> FKeys;
    TFirstNameIndex FIndex;
};

class TSettingsDocument
{
public:
    // The declaration of a fresh document.
    static constexpr std::string_view DefaultDeclaration =
        R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)";

    // The XML declaration as read ("<?xml ... ?>"), or empty for none.
    std::string Declaration{DefaultDeclaration};
    std::string RootName = "Configuration";

    const std::vector<TSettingsSection>& Sections() const noexcept { return FSections; }
    const TSettingsSection* Find(std::string_view name) const;
    TSettingsSection* Find(std::string_view name);
    // The first section of that name, appended when there is none.
    TSettingsSection& Section(std::string_view name);
    TSettingsSection& Append(std::string name);
    // Removes the first section of that name with its keys; false when there is none.
    bool Erase(std::string_view name);

private:
    std::vector<TSettingsSection> FSections;
    TFirstNameIndex FIndex;
};

// Where the text stops being a settings document: byte offset and reason.
struct TSettingsParseError
{
    std::size_t Offset = 0;
    std::string Reason;
};

// Reads a whole XML settings document: optional byte-order mark, optional declaration
// (UTF-8 or US-ASCII), comments, processing instructions, character and entity
// references, CDATA, and elements without attributes three levels deep (root,
// sections, keys). Anything else, or text that is not UTF-8, fails and leaves doc
// as it was. The root's name is not checked here.
bool ParseSettingsXML(std::string_view data, TSettingsDocument& doc, TSettingsParseError& error);
// Byte-order mark, the document's declaration (the fresh document's one instead where
// it names an encoding other than UTF-8), two blanks per level, LF line ends.
std::string FormatSettingsXML(const TSettingsDocument& doc);

// A plain INI text ("[Section]", "Key=Value"); lines that are neither are skipped.
void ParseSettingsINI(std::string_view data, TSettingsDocument& doc);
std::string FormatSettingsINI(const TSettingsDocument& doc);

// Names are written unchanged except for the characters that would break the markup
// (white space, control characters, < > & " ' / = and % itself, ! or ? in front,
// bytes that are not UTF-8): each of their bytes becomes %XX in upper-case hex.
std::string EncodeSettingsName(std::string_view name);
// The empty name, which no element can carry, is written as a lone "%".
// %XX (either case) back to its byte; a % without two hex digits stays as it is.
std::string DecodeSettingsName(std::string_view name);

// How a settings file is taken by ReadSettingsFile and WriteSettingsFile. Both find
// it with one walk (links followed by the program's rule, see FindFilePlace) and then
// act in the folder the walk holds open, on the name it found, never through a link
// put there since.
struct TSettingsFileUse
{
    // The user's own settings file, in the user's own folder (the settings folder),
    // walked to as the settings path is (for root, the owner of HOME counts as the
    // user). Whatever the folder's mode is or was, an entry at the name that someone
    // else put there, a link included, is neither read, nor followed, nor replaced
    // ("It belongs to another user"), nor is a file put at the end since the walk
    // looked at it. The file where the links end must pass CheckUsersFile (its owner,
    // who may write to it, its other names), or it is neither read nor replaced; one
    // that passes is closed to the user alone. Everything there is done as the user
    // (TActAsUser): for root running with a user's HOME, only what that user could do,
    // and what is made is the user's. A settings folder of someone else's, or a user
    // this process may not act for, raises SettingsFolderRefusal's text.
    bool UsersFolder = false;
    // The read is for a store that will be saved: where the links to the file may
    // not be followed, it fails as its save would ("Cannot create file").
    bool WillSave = false;
    // An export, which holds the saver's passwords and is handed to no one: a file
    // that is not the saver's own (this process's user), wherever it is, is not read
    // (as if there were none), and the file replacing it is the saver's own.
    bool Export = false;
};

// False when there is no file at path, or for an export when the file there is not
// the saver's own (nothing of it is read); ESettingsFileError when it cannot be read
// or is not a regular file (a pipe or a device is refused at once, never waited on).
bool ReadSettingsFile(const std::string& path, std::string& data, const TSettingsFileUse& use = {});
// Replaces the file at path with data, readable by its owner only (0600): written to
// a temporary file in the same folder, synced, then renamed over path, so a failure
// at any point leaves the old file whole. Where path is a symbolic link, the file it
// names is replaced that way and the link stays. The new file takes the old one's
// owner and group as KeepOwnerAndGroup gives them: not another member's in a shared
// folder, where it stays the process's, and not for an export over a file that is
// not the saver's own. ESettingsFileError on failure.
void WriteSettingsFile(const std::string& path, std::string_view data, const TSettingsFileUse& use = {});

// Why the user's settings folder may not be used at all: "Cannot use the settings
// folder "<folder>". <reason>" ("It belongs to bob", "The owner of HOME, user 1001,
// is not in the user database"). The settings store, the history and the window's
// boxes say it in these words, so that one cause reads the same everywhere.
std::string SettingsFolderRefusal(const std::string& folder, const std::string& reason);
// The same for a settings folder of someone else's: "It belongs to <name>" (OwnerName).
std::string SettingsFolderOwnedBy(const std::string& folder, uid_t owner);

// Test seam: the write(2) that WriteSettingsFile uses (a test makes it fail midway).
using TSettingsWriteFunction = long (*)(int fd, const void* data, std::size_t size);
extern TSettingsWriteFunction SettingsFileWrite;
