#pragma once
// The MAC address history: after every mapping run the desktop program records
// which client was seen on which switch port, when and with which IP address, in
// an SQLite file beside the settings file. Rows are only ever added or replaced.
//
// Every operation opens its own connection (write-ahead logging lets the history
// window read while a run writes), so no object here is shared between threads.

#include "IPUtil.Cross.h"
#include "SQLiteDB.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TMappingTree;

class THWDBFile : public TSQLiteDB
{
public:
    // Opens the history file of GetFileName, creating it when missing. The file and
    // its -wal, -shm and -journal companions, where the links end, are the user's
    // own (CheckUsersFile): the user's or root's (for root, also those of the owner
    // of HOME), that others may not write, with one name unless they are the user's.
    // Anything else is not opened, also when it was put there after the check: SQLite
    // gets only the files that were checked. Those the user owns are kept to the user
    // alone (0600), older ones included. What root running with a user's HOME creates
    // is that user's; where the system refuses that, it is removed again and the
    // history is not opened. A file that cannot be opened is named in the message
    // with the reason: whose it is where it or its folder is another user's, else the
    // system's.
    THWDBFile();
    // Opens another file with the same settings and schema.
    explicit THWDBFile(const std::string& fileName);
    ~THWDBFile() override;

    std::string_view ClassName() const noexcept override { return "THWDBFile"; }

    // Veltrane.db in the settings folder (~/.config/Tervane/Veltrane), which is
    // created 0700 with every missing folder above it; a failure there shows when
    // the file is opened.
    static std::string GetFileName();

    // Records every client of the tree that has a MAC (neither zero nor broadcast)
    // in one transaction, stamped with the current local time, under the switch
    // host of the stored device its line belongs to, else under switchName. Only a
    // failing "BEGIN" raises; any later error rolls the whole run back and is
    // written to the debug archive.
    void WriteInfo(const TMappingTree& tree, const std::string& switchName);

protected:
    void InitSchema() override;

private:
    // The history of the user's folder, while SQLite opens its files only as checked.
    struct TCheckedHistory;
    struct TCheckedHistoryRelease { void operator()(TCheckedHistory* history) const noexcept; };

    void AbandonWrite(const char* reason) noexcept;

    std::unique_ptr<TCheckedHistory, TCheckedHistoryRelease> FChecked;
};

// One sighting as read back.
struct THWDBItem
{
    std::string Switch;
    std::string Port;   // the interface index as stored
    TDateTime Seen;     // zero when the stored text is unreadable
    TIPAddr IPAddr;     // zero when none was recorded

    // "Today 14:05", "Yesterday 09:30" or "3 days ago" (whole days, plural also for 1).
    std::string GetSeenAsString() const;
    // The port, with the user's comment for "<port>@<switch>" in brackets.
    std::string GetPortAsString() const;
    // Empty without an address; else its text with the user's comment in brackets.
    std::string GetHostAsString() const;
};

// The sightings of one MAC address, newest first.
class THWDBList
{
public:
    // Replaces the content; ESQLiteException (the list then empty) when the
    // history cannot be read.
    void LoadDetail(const THWAddr& mac);

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const THWDBItem& operator[](int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    std::vector<THWDBItem>::const_iterator begin() const noexcept { return FItems.begin(); }
    std::vector<THWDBItem>::const_iterator end() const noexcept { return FItems.end(); }
    void Clear() noexcept { FItems.clear(); }

private:
    std::vector<THWDBItem> FItems;
};

// Every recorded MAC address, each with its sightings (empty until LoadDetail).
class THWDBDict
{
public:
    using TItems = std::unordered_map<THWAddr, std::unique_ptr<THWDBList>>;

    // Replaces the content with every recorded address, in no particular order.
    // ESQLiteException (the dictionary then empty) when the history cannot be read;
    // EListError when two stored texts name the same address.
    void LoadMaster();

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Borrowed; nullptr when the address is not in the history.
    THWDBList* Find(const THWAddr& mac) const;
    const TItems& Items() const noexcept { return FItems; }
    void Clear() noexcept { FItems.clear(); }

private:
    TItems FItems;
};

// Where the history takes the time from. The desktop sets ShortTime from the
// user's locale at start; tests replace both. Set them before any run or window
// uses them: they are read without a lock, from the run's thread too.
struct THWDBClock
{
    std::function<TDateTime()> Now = &TDateTime::Now;
    // The user's short time format; "hh:mm" (24-hour) until the desktop sets it.
    std::function<std::string(const TDateTime&)> ShortTime;
};

THWDBClock& HWDBClock();
