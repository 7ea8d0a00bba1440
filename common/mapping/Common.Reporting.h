#pragma once
// The port mapping of one run: ports with their clients, the cell texts every
// view shows, the MAC vendor list, the user comments, and the CSV, HTML and
// XML files.

#include "AssocList.h"
#include "Common.Exceptions.h"
#include "Common.GUID.h"
#include "Common.SNMPInfo.h"
#include "IPUtil.Cross.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IReportWriter;

// A mapping file that cannot be opened.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// A mapping file that is not well-formed XML or not a mapping ("Unrecognised file header: %s").
class EXMLError : public Exception
{
public:
    using Exception::Exception;
};

// ---- Settings and column set ----

// MACFormat, the separator of MAC texts, and HWToFmtStr live in IPUtil.Cross.

enum TReportColumn : int
{
    rcPortID, rcPortName, rcStatus, rcSpeed, rcDuplex, rcClientMAC, rcClientIP, rcClientHostName,
    rcClientVendor, rcErrors, rcDiscards, rcVLAN, rcLLDP, rcCDP, rcPortAlias, rcAdminStatus, rcTrunkVLAN,
    rcColumnCount
};

// Indexed by column number; the number is a column's identity everywhere.
extern const std::array<std::string, rcColumnCount> ColumnTitles;

// How a report save meets a named pipe that no program reads yet: the console
// waits for its reader, as shell tools do; a window must never wait, and is told
// at once that nothing reads the pipe.
enum TPipeWait : std::uint8_t { pwWaitForReader, pwDoNotWait };

// Called by a report save after it has looked at the path and before it opens
// it, with the path as given; tests change what stands there in between.
// Unassigned otherwise.
extern std::function<void(const std::string& fileName)> ReportSaveBeforeOpen;

// "1 [default], 20 [voice]": numbers ascending.
std::string StringOfVLANs(const TVLANList& vlans);

// Output position -> column number; entries in key order are the columns left to right.
class TColumnMapping : public TAssocList<int, int>
{
public:
    std::vector<int> GetColumns() const;
};

// ---- MAC vendors and comments ----

// OUI (first three MAC bytes, most significant first) -> vendor name.
class TEthernetDB
{
public:
    // Loads the built-in "ETHERNET" list.
    TEthernetDB();
    // Loads a list in the same line format: six hexadecimal digits, a blank, the
    // name; a line whose digits do not convert raises EConvertError. Later lines win.
    explicit TEthernetDB(std::string_view list);

    // Empty for the zero MAC and for an unknown prefix.
    void Lookup(const THWAddr& mac, std::string& vendor) const;
    std::string Lookup(const THWAddr& mac) const;
    std::size_t Count() const noexcept { return FVendors.size(); }

private:
    std::unordered_map<std::uint32_t, std::string> FVendors;
};

// The built-in list, CR LF lines in ascending prefix order.
std::string_view EthernetResource();

// The process-wide vendor table, built on first use.
const TEthernetDB& EthernetDB();

// User comments as name=value lines. A name is a port's interface index, a
// MAC as twelve hexadecimal digits or an IP text, optionally followed by "@"
// and a device part; names compare without regard to case.
class TCommentList
{
public:
    // Turns a mapping line's device into the device part of a key; while it is
    // unassigned no comment is ever appended.
    std::function<std::string(const TGUID& deviceID)> OnGetDeviceKey;
    // The form a name had when port keys upper-cased the whole switch host the
    // Unicode way ("BÜRO-SW"; now "BüRO-SW"). Unassigned means none; a name of
    // ASCII only is its own former form.
    std::function<std::string(std::string_view name)> OnGetFormerName;

    // Appends " [comment]" to text; a qualified entry wins over the plain one,
    // and an entry with an empty value counts as none.
    void WrapComment(const std::string& key, const TGUID& device, std::string& text) const;
    // Whether WrapComment could append anything at all.
    bool CanComment() const noexcept { return OnGetDeviceKey && !FLines.empty(); }

    void Add(const std::string& line) { FLines.push_back(line); }
    void Delete(int index);
    void Clear() { FLines.clear(); }
    int Count() const noexcept { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
    // First line whose name matches, -1 when none.
    int IndexOfName(std::string_view name) const;
    // Everything after the first "=" of that line; empty when there is none.
    std::string Values(std::string_view name) const;
    // Replaces the first matching line's value or appends a line; an empty value deletes it.
    void SetValue(std::string_view name, std::string_view value);
    // The comment of name: its own value, or when that is empty, the value of
    // its former form.
    std::string Comment(std::string_view name) const;
    // SetValue, and every line of name's former form goes: it would show again
    // once the comment is removed.
    void SetComment(std::string_view name, std::string_view text);

private:
    // Name's former form, or empty when it has none other than name itself.
    std::string FormerName(std::string_view name) const;

    std::vector<std::string> FLines;
};

// The process-wide comment list (used from one thread).
TCommentList& CommentList();

// ---- The mapping tree ----

struct TLineInfo
{
    TGUID DeviceID;          // the switch; the empty GUID in every run, others come from files
    std::int32_t IfIndex = 0;

    static TLineInfo Create(const TGUID& deviceID, std::int32_t ifIndex) noexcept;
    friend bool operator==(const TLineInfo&, const TLineInfo&) noexcept = default;
};

// Lines group by device (GUID bytes as stored), then follow the interface
// index as a number, so stacked ports 10101.. come before 10601...
struct TLineInfoComparer
{
    int operator()(const TLineInfo& left, const TLineInfo& right) const noexcept;
};

// One client of a port.
class TMappingItem
{
public:
    std::string HostName;
    THWAddr ClientHW;   // the zero MAC: a port row without client
    TIPAddr ClientIP;   // zero: no address known

    std::string GetClientHWAsString() const;
    std::string GetCommentedClientHW() const;
    std::string GetCommentedClientIP() const;
    std::string GetClientHWAsVendor() const;
    void SetClientHWAsString(std::string_view text);
};

// One port with its clients.
class TMappingList
{
public:
    std::string IfDescr;
    std::int64_t IfSpeed = 0;   // bits per second
    std::int32_t IfOperStatus = 0;
    std::int32_t IfAdminStatus = 0;
    std::uint32_t InErrors = 0;
    std::uint32_t OutErrors = 0;
    std::uint32_t InDiscards = 0;
    std::uint32_t OutDiscards = 0;
    std::uint8_t Duplex = 0;
    TVLANList TrunkVLANs;
    TVLANList VLANs;
    TNeighInfo LLDP;
    TNeighInfo CDP;
    std::string IfAlias;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    // Range-checked: std::out_of_range outside 0 .. Count() - 1.
    TMappingItem& operator[](int index) { return *FItems.at(static_cast<std::size_t>(index)); }
    const TMappingItem& operator[](int index) const { return *FItems.at(static_cast<std::size_t>(index)); }
    TMappingItem& Add(std::unique_ptr<TMappingItem> item);
    // The first client with that MAC, -1 when none.
    int IndexOf(const THWAddr& mac) const;
    void SortByClientHW();

    std::string GetCommentedIfDescForLine(const TLineInfo& line) const;
    std::string GetIfOperStatusAsString() const;
    std::string GetIfAdminStatusAsString() const;
    std::string GetIfRateAsString() const;
    std::string GetDuplexAsString() const;
    std::string GetErrorsAsString() const;
    std::string GetDiscardsAsString() const;
    std::string GetVLANsAsString() const { return StringOfVLANs(VLANs); }
    std::string GetTrunkVLANsAsString() const { return StringOfVLANs(TrunkVLANs); }
    std::string GetLLDPAsString() const { return LLDP.ToString(); }
    std::string GetCDPAsString() const { return CDP.ToString(); }

private:
    std::vector<std::unique_ptr<TMappingItem>> FItems;
};

class TMappingTree : public TAssocObjectList<TLineInfo, TMappingList, TLineInfoComparer>
{
public:
    std::string Caption;    // the report group's caption
    bool FullRow = false;   // repeat the port columns on every client row
    // Given a column title and its number as position: true includes the
    // column, and the position may be changed.
    std::function<bool(const std::string& title, int& position)> OnGetColumnPosition;

    TMappingTree() = default;

    // Merges one switch result; sorts items by interface index.
    void FeedSwitchInfo(TSwitchInfoList& items, const TGUID& deviceID);
    // Fills client IP addresses and LLDP neighbour addresses.
    void FeedRouterInfo(const TRouterInfoList& items);
    // proc gets every client for which predicate is true, line by line.
    void GetItems(const std::function<bool(const TMappingItem&)>& predicate,
                  const std::function<void(const TLineInfo&, TMappingItem&)>& proc);
    void GetItems(const std::function<bool(const TMappingItem&)>& predicate,
                  const std::function<void(const TLineInfo&, const TMappingItem&)>& proc) const;
    int GetOperStatusCount(std::int32_t status) const;

    TMappingList& Line(int index) { return *Values()[static_cast<std::size_t>(index)]; }
    const TMappingList& Line(int index) const { return *Values()[static_cast<std::size_t>(index)]; }
    const TLineInfo& LineKey(int index) const { return Keys()[static_cast<std::size_t>(index)]; }

    std::string GetColumnValue(int lineIndex, int clientIndex, int column) const;
    void WriteTree(IReportWriter& writer) const;
    void SaveToCSV(const std::string& fileName, TPipeWait pipeWait = pwWaitForReader) const;
    void SaveToHTML(const std::string& fileName, TPipeWait pipeWait = pwWaitForReader) const;

    static std::string GetRootName();
    void SaveToXML(const std::string& fileName, TPipeWait pipeWait = pwWaitForReader) const;
    // All or nothing: a file that fails to load leaves the tree as it was. Only a
    // regular file is read; anything else fails at once, never waiting on a pipe.
    void LoadFromFile(const std::string& fileName);
};
