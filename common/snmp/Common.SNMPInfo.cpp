/*
 * Collects SNMP facts about one device into item lists: switch ports with their client MACs,
 * duplex, VLANs and neighbours; a router's MAC and IP pairs; and the system group with chassis
 * details. Each collector's GetInfo runs a fixed series of steps. Each step walks one or more
 * tables through the engine, dumps them to the debug archive and joins their rows on ifIndex into
 * Items, mostly through AddFromIfRow. The Try* readers turn an unreadable value into one debug
 * line, so a bad value costs only itself or its row. Per-port facts are reached through an ifIndex
 * index that lives for one step, and per-VLAN bridge instances are walked side by side on the task
 * pool, then joined in list order.
 */
#include "Common.SNMPInfo.h"

#include "Common.Bytes.h"
#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.SNMPObjects.h"
#include "Common.TaskPool.h"
#include "Common.Types.h"

#include <algorithm>
#include <exception>
#include <limits>

using namespace SNMPObjects;

namespace {

// Returned by the TSwitchInfoItem accessors for an item that has no port facts, so a reader always
// gets a list, empty in that case, and reading never creates facts.
const TVLANList NoVLANs;
const TNeighInfo NoNeighbours;

// A value of a kind a step did not expect (a Gauge32 where a counter belongs, text
// where a number belongs) costs only that value, or the row that cannot be used
// without it: the reader's error becomes one line of the debug archive and the rest
// of the device is still collected. False when the value is absent or unreadable.
template <class TResult, class TRead>
bool TryRead(const TSNMPValue* value, TResult& result, TRead&& read)
{
    // An absent column is no error: it writes no debug line and leaves result untouched.
    if (!value)
        return false;
    // Only Exception and types derived from it are caught; any other exception leaves this
    // function. result is assigned only when read returns, so a failed read keeps the caller's
    // default.
    try {
        result = read(*value);
        return true;
    } catch (const Exception& e) {
        DebugFile().WriteMessage("Skipped the value of " + value->OID + ": " + e.what());
        return false;
    }
}

// GetAsInteger accepts svkInteger only, so a counter or a text in an integer column comes back
// false with a debug line.
bool TryInteger(const TSNMPValue* value, std::int32_t& result)
{
    return TryRead(value, result, [](const TSNMPValue& v) { return v.GetAsInteger(); });
}

// GetAsInt64 reads the decimal text of any numeric kind; ifSpeed uses it because the ifHighSpeed
// conversion can give values beyond 32 bits.
bool TryInt64(const TSNMPValue* value, std::int64_t& result)
{
    return TryRead(value, result, [](const TSNMPValue& v) { return v.GetAsInt64(); });
}

// GetAsCounter accepts svkCounter only and yields the low 32 bits, so a Counter64 value is cut to
// 32 bits rather than refused.
bool TryCounter(const TSNMPValue* value, std::uint32_t& result)
{
    return TryRead(value, result, [](const TSNMPValue& v) { return v.GetAsCounter(); });
}

// An ARP entry's address that is not one (text, a number) costs only its row.
bool TryIPAddr(const TSNMPValue* value, TIPAddr& result)
{
    return TryRead(value, result, [](const TSNMPValue& v) { return v.GetAsIPAddr(); });
}

// Takes every numeric value of the interface table that its reader cannot read out
// of its row (the column stays, without a value), with one debug-archive line each.
void DropUnreadableIfValues(TSNMPTable& ifTable)
{
    // Each numeric column is tried with the reader the later steps use for it. A column whose
    // value fails is set to null, after which Find returns nullptr for it, so the later steps read
    // the value as absent and write no second debug line.
    for (auto& [key, row] : ifTable) {
        // These only receive the reads; their contents are never used.
        std::int32_t integer = 0;
        std::int64_t int64 = 0;
        std::uint32_t counter = 0;
        for (const TColumn column : {IfTable::Index, IfTable::Type, IfTable::AdminStatus, IfTable::OperStatus})
            if (row->Find(column) && !TryInteger(row->Find(column), integer))
                (*row)[column] = nullptr;
        if (row->Find(IfTable::Speed) && !TryInt64(row->Find(IfTable::Speed), int64))
            (*row)[IfTable::Speed] = nullptr;
        for (const TColumn column : {IfTable::InDiscards, IfTable::InErrors, IfTable::OutDiscards, IfTable::OutErrors})
            if (row->Find(column) && !TryCounter(row->Find(column), counter))
                (*row)[column] = nullptr;
    }
}

// The ifIndex of an interface row as the join reads it; rows without a readable one
// take part in no join.
bool IfIndexOf(const TSNMPRow& row, std::int32_t& ifIndex)
{
    // This is the same reader DropUnreadableIfValues applies to IfTable::Index, so once that pass
    // has run, a present index reads without a debug line.
    return TryInteger(row.Find(IfTable::Index), ifIndex);
}

// The table's dump, under the name of the step; a repeat (a per-VLAN walk) says whose it is.
void DumpTable(const TSNMPEngine& engine, const TSNMPTable& table, std::string_view name)
{
    // GetAsBytes serialises the whole table, so the enabled check comes first and skips that cost
    // when no archive is being written.
    TDebugFile& debug = DebugFile();
    if (debug.GetEnabled())
        debug.WriteBytes(table.GetAsBytes(), name, engine.DebugOwner());
}

std::unique_ptr<TSNMPValue> NewValue(TSNMPValueKind kind, std::string data)
{
    // Builds a value in the form the message layer delivers, for a column filled from a row key or
    // from another table; OID stays empty.
    auto value = std::make_unique<TSNMPValue>();
    value->Kind = kind;
    value->Data = std::move(data);
    return value;
}

// Ethernet-like interface types (ethernetCsmacd, iso88023Csmacd, starLan,
// fastEther, fastEtherFX, gigabitEthernet): ports that are listed without clients.
bool IsEthernetType(std::int32_t ifType) noexcept
{
    switch (ifType) {
    case 6: case 7: case 11: case 62: case 69: case 117:
        return true;
    default:
        return false;
    }
}

} // namespace

int TNeighInfo::IndexOf(std::string_view line) const
{
    // Linear scan comparing with SameText; the first match's position, or -1.
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (SameText(FLines[i], line))
            return static_cast<int>(i);
    return -1;
}

int TNeighInfo::Add(const std::string& line)
{
    // Empty lines and lines already present are refused with -1, so callers can Add every
    // candidate text without checking it first; otherwise the new line's position is returned.
    if (line.empty() || IndexOf(line) >= 0)
        return -1;
    FLines.push_back(line);
    return static_cast<int>(FLines.size()) - 1;
}

std::string TNeighInfo::ToString() const
{
    std::string text;
    // Joined with one space and no trailing separator: {"a", "b"} gives "a b"; no lines gives
    // empty text.
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += FLines[i];
    }
    return text;
}

void TNeighInfo::SetText(std::string_view text)
{
    // Replaces the lines with those of text, split at CR, LF or a CR LF pair, each passed through
    // Add so empty and repeated lines drop out. Example: "sw1\r\n\r\nport 2\nsw1" gives "sw1" and
    // "port 2".
    FLines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        Add(std::string(text.substr(start, end - start)));
        // Only a CR directly followed by LF is taken as one break; a lone CR or LF is a break too,
        // and two breaks in a row make an empty line that Add refuses.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

// When the item has no facts the shared empty list is returned instead of creating facts.
const TVLANList& TSwitchInfoItem::TrunkVLANs() const noexcept { return PortFacts ? PortFacts->TrunkVLANs : NoVLANs; }
const TVLANList& TSwitchInfoItem::VLANs() const noexcept { return PortFacts ? PortFacts->VLANs : NoVLANs; }
const TNeighInfo& TSwitchInfoItem::LLDP() const noexcept { return PortFacts ? PortFacts->LLDP : NoNeighbours; }
const TNeighInfo& TSwitchInfoItem::CDP() const noexcept { return PortFacts ? PortFacts->CDP : NoNeighbours; }

TPortFacts& TSwitchInfoItem::GetPortFacts()
{
    // Facts are created on the first write and held through a shared pointer, so items that
    // ForPortFacts gave the same object see each other's changes.
    if (!PortFacts)
        PortFacts = std::make_shared<TPortFacts>();
    return *PortFacts;
}

std::size_t TRouterInfoList::PairHash::operator()(const TRouterInfoItem& item) const noexcept
{
    // Combines the MAC and IP hashes into one hash for the pair; PairEqual below compares both
    // parts, so a pair that differs in either part is a different key.
    const std::size_t h = std::hash<THWAddr>()(item.HWAddr);
    return h ^ (std::hash<TIPAddr>()(item.IPAddr) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

bool TRouterInfoList::PairEqual::operator()(const TRouterInfoItem& left, const TRouterInfoItem& right) const
{
    return left.HWAddr == right.HWAddr && left.IPAddr == right.IPAddr;
}

bool TRouterInfoList::Exists(const THWAddr& mac, const TIPAddr& ip) const
{
    // Builds a probe item from the pair; only HWAddr and IPAddr take part in hashing and equality.
    return FIndex.contains(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::AddIfNotExists(const THWAddr& mac, const TIPAddr& ip)
{
    // FIndex decides whether the pair is a repeat, and FItems keeps the order of first sighting,
    // so a pair met in two ARP tables is listed once, where it was first met.
    if (FIndex.insert(TRouterInfoItem{mac, ip}).second)
        FItems.push_back(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::Clear()
{
    // Both containers are cleared together; AddIfNotExists relies on FIndex holding exactly the
    // pairs of FItems.
    FItems.clear();
    FIndex.clear();
}

// --- TSNMPInfo ---------------------------------------------------------------

void TSNMPInfo::GetInfo(const std::atomic<bool>* /*abort*/)
{
    // The collectors below override this with their own steps; this one only returns AuthInfo to
    // the device's main context, VLAN 0.
    AuthInfo.VLAN = 0;
}

void TSNMPInfo::UpdateProgress(const std::string& step)
{
    // The listener is told the host name along with the step; nothing is reported when no handler
    // is set.
    if (OnProgress)
        OnProgress(AuthInfo.HostName, step);
}

bool TSNMPInfo::GetDataFromKey(const std::string& key, const TSNMPRow& row,
                               std::initializer_list<std::uint8_t> required, std::uint8_t column,
                               std::vector<std::uint8_t>& data)
{
    // data is cleared first, so a false return never leaves the bytes of an earlier row behind.
    data.clear();
    // Only rows that have the required columns and still lack the target column are filled from
    // their key; a row whose walk already delivered the column is left as it is.
    if (!row.HasKeys(required) || row.Find(column))
        return false;
    if (key.empty())
        return false;
    // Each dotted arc of the key becomes one byte: "3.1.4.10.0.0.5" gives {3,1,4,10,0,0,5}. An arc
    // above 255 keeps its low byte (300 gives 44), and an arc that is not a number rejects the
    // whole key.
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = key.find('.', start);
        const std::string_view part = std::string_view(key).substr(start, dot == std::string::npos ? dot : dot - start);
        std::int32_t number = 0;
        if (!TryStrToInt(part, number)) {
            data.clear();
            return false;
        }
        data.push_back(static_cast<std::uint8_t>(number & 0xFF));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return !data.empty();
}

void TSNMPInfo::SetNetAddrFromKey(TSNMPTable& table, std::initializer_list<std::uint8_t> required,
                                  std::uint8_t column, int skip)
{
    std::vector<std::uint8_t> data;
    for (auto& [key, row] : table) {
        if (!GetDataFromKey(key, *row, required, column, data))
            continue;
        // A key too short for its type, length or address bytes skips its own row
        // only; the keys after it are still read.
        std::size_t pos = skip > 0 ? static_cast<std::size_t>(skip) : 0;
        if (pos + 2 > data.size())
            continue;
        const std::uint8_t addrType = data[pos];
        const std::size_t declared = data[pos + 1];
        pos += 2;
        std::size_t length;
        // Types 1 and 3 take at most 4 address bytes, and types 2 and 4 at most 16, so a larger
        // declared length is cut to that. Any other type leaves the row without an address.
        if (addrType == 1 || addrType == 3)
            length = std::min<std::size_t>(declared, 4);
        else if (addrType == 2 || addrType == 4)
            length = std::min<std::size_t>(declared, 16);
        else
            continue;
        // A key that ends before the address does skips only its own row.
        if (pos + length > data.size())
            continue;
        (*row)[column] = NewValue(svkOctetString, std::string(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                                              data.begin() + static_cast<std::ptrdiff_t>(pos + length)));
    }
}

void TSNMPInfo::SetOctStrFromKey(TSNMPTable& table, std::initializer_list<std::uint8_t> required,
                                 std::uint8_t column, int length)
{
    // A negative length fills no row.
    if (length < 0)
        return;
    std::vector<std::uint8_t> data;
    for (auto& [key, row] : table) {
        // The value is the key's last length arcs, whatever comes before them: key
        // "10.0.17.34.51.68.85" with length 6 yields {0,17,34,51,68,85}, and the leading arc is
        // ignored. A key with fewer arcs than length is passed over.
        if (!GetDataFromKey(key, *row, required, column, data) || data.size() < static_cast<std::size_t>(length))
            continue;
        (*row)[column] = NewValue(svkOctetString, std::string(data.end() - length, data.end()));
    }
}

// --- TSNMPSwitchInfo ---------------------------------------------------------

void TSNMPSwitchInfo::CreateIndex(TSNMPTable& table, std::uint8_t column)
{
    // Gives each row an integer index column taken from its key when the walk did not deliver one.
    // "5" gives 5, and a compound key such as "1.100" gives its last arc, 100; a key whose last
    // arc is not a number gets none.
    for (auto& [key, row] : table) {
        if (row->Find(column))
            continue;
        std::int32_t number = 0;
        if (!TryStrToInt(key, number)) {
            const std::size_t dot = key.rfind('.');
            if (dot == std::string::npos || !TryStrToInt(std::string_view(key).substr(dot + 1), number))
                continue;
        }
        (*row)[column] = NewValue(svkInteger, std::to_string(number));
    }
}

// bits[0] is the top bit of the first byte: {0x40} gives bits 0 to 7 as 0,1,0,0,0,0,0,0. The
// output is resized to eight bits per byte, and its earlier contents are discarded.
void TSNMPSwitchInfo::BytesToBits(std::span<const std::uint8_t> bytes, std::vector<bool>& bits)
{
    bits.assign(bytes.size() * 8, false);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int j = 0; j < 8; ++j)
            bits[8 * i + static_cast<std::size_t>(j)] = ((bytes[i] >> (7 - j)) & 1) != 0;
}

void TSNMPSwitchInfo::ResetItemIndex()
{
    // All three describe the same prefix of Items and are reset together, so the next
    // SyncItemIndex indexes from the first item.
    FClientless.clear();
    FItemIfIndexes.clear();
    FIndexedItems = 0;
}

// Items is a public list; when it was changed behind our back the index starts over.
void TSNMPSwitchInfo::SyncItemIndex()
{
    // Fewer items than were indexed means the list was cleared or cut, so the positions held could
    // point at other items.
    if (FIndexedItems > Items.size())
        ResetItemIndex();
    // Only items appended since the last call are indexed. An item whose ClientHW is still
    // THWAddr::Zero is queued under its ifIndex as a port awaiting a client. Positions are never
    // removed here; AddFromIfRow checks each one before using it.
    for (; FIndexedItems < Items.size(); ++FIndexedItems) {
        const TSwitchInfoItem& item = *Items[FIndexedItems];
        FItemIfIndexes.insert(item.IfIndex);
        if (item.ClientHW == THWAddr::Zero)
            FClientless[item.IfIndex].push_back(FIndexedItems);
    }
}

void TSNMPSwitchInfo::AddFromIfRow(const TSNMPRow& ifRow, const THWAddr& mac)
{
    // A zero MAC carries nothing to join; THWAddr::Broadcast instead means "list the port without
    // a client", as AddRemainingPorts uses it.
    if (mac == THWAddr::Zero)
        return;
    SyncItemIndex();
    std::int32_t ifIndex = 0;
    if (!IfIndexOf(ifRow, ifIndex))
        return;   // nothing to join on
    const bool broadcast = mac == THWAddr::Broadcast;

    // A real MAC first fills the oldest queued clientless item of the same port and adds no new
    // item. Queued positions whose item no longer fits (another ifIndex, or a client already set)
    // are dropped as they are met.
    if (!broadcast) {
        const auto found = FClientless.find(ifIndex);
        if (found != FClientless.end()) {
            std::deque<std::size_t>& positions = found->second;
            while (!positions.empty()) {
                const std::size_t pos = positions.front();
                positions.pop_front();
                if (pos < Items.size() && Items[pos]->IfIndex == ifIndex && Items[pos]->ClientHW == THWAddr::Zero) {
                    Items[pos]->ClientHW = mac;
                    return;
                }
            }
        }
    }

    // A row without the columns every item needs is skipped rather than ending
    // the whole collection.
    if (!ifRow.HasKeys({IfTable::Index, IfTable::Descr, IfTable::Speed, IfTable::OperStatus}))
        return;
    // Past the check, Index, Descr, Speed and OperStatus are present, so the Find for Descr below
    // is non-null.
    auto item = std::make_unique<TSwitchInfoItem>();
    item->IfIndex = ifIndex;
    item->IfDescr = ifRow.Find(IfTable::Descr)->GetAsString();
    // Each unreadable value leaves its field at "not known"; the port still counts.
    TryInt64(ifRow.Find(IfTable::Speed), item->IfSpeed);
    TryInteger(ifRow.Find(IfTable::OperStatus), item->IfOperStatus);
    TryInteger(ifRow.Find(IfTable::AdminStatus), item->IfAdminStatus);
    TryCounter(ifRow.Find(IfTable::InDiscards), item->InDiscards);
    TryCounter(ifRow.Find(IfTable::OutDiscards), item->OutDiscards);
    TryCounter(ifRow.Find(IfTable::InErrors), item->InErrors);
    TryCounter(ifRow.Find(IfTable::OutErrors), item->OutErrors);
    if (const TSNMPValue* v = ifRow.Find(IfTable::Alias))
        item->IfAlias = v->GetAsString();
    // For a broadcast port ClientHW is left as the item was constructed.
    if (!broadcast)
        item->ClientHW = mac;
    Items.push_back(std::move(item));
    // Indexes the new item at once, so the next join on the same port finds it, queued as
    // clientless when its ClientHW is Zero.
    SyncItemIndex();
}

// Rows are grouped by readable ifIndex once per table address and reused for every later lookup
// against that table; an ifIndex without a row gets the shared empty list.
const std::vector<const TSNMPRow*>& TSNMPSwitchInfo::IfRowsFor(const TSNMPTable& ifTable, std::int32_t ifIndex)
{
    static const std::vector<const TSNMPRow*> none;
    // The cache is compared by address only, so it must not outlive its table; TIfRowsReset in
    // GetInfo drops it when the run ends.
    if (FIfRows.Table != &ifTable) {
        FIfRows.Rows.clear();
        for (const auto& [key, row] : ifTable) {
            std::int32_t index = 0;
            if (IfIndexOf(*row, index))
                FIfRows.Rows[index].push_back(row.get());
        }
        FIfRows.Table = &ifTable;
    }
    const auto found = FIfRows.Rows.find(ifIndex);
    return found == FIfRows.Rows.end() ? none : found->second;
}

void TSNMPSwitchInfo::GetInfo(const std::atomic<bool>* abort)
{
    // Every result of the previous run is cleared first, so a run that stops early, through a
    // failed interface walk or an abort, holds only what this run found.
    LastFailure = sfNone;
    IncompleteWalks.clear();
    Items.clear();
    ResetItemIndex();
    FBasePortIfIndex.clear();
    TSNMPTable ifTable;
    // Resets the row cache on every exit, exceptions from a step included, because the cache
    // points into ifTable, which ends with this call.
    struct TIfRowsReset
    {
        TIfRowIndex& Index;
        ~TIfRowsReset() { Index = TIfRowIndex(); }
    } ifRowsReset{FIfRows};

    // The steps run in this order: the interface table comes before any join, the MAC sources add
    // items, AddRemainingPorts lists the ports still without one, the per-port steps attach facts
    // to the items that exist by then, and the per-VLAN bridge walks come last.
    UpdateProgress("interfaces");
    // Without an interface table there is no port to join on, so nothing more is asked of the
    // device.
    if (!GetIfTable(ifTable, abort))
        return;
    UpdateProgress("bridges");
    GetBridgingValues(ifTable, abort);
    UpdateProgress("EAPOL info");
    GetEapolLastFrame(ifTable, abort);
    UpdateProgress("L3 info");
    GetLevelThreeInfo(ifTable, abort);
    UpdateProgress("sessions");
    GetSessionClientMacAddress(ifTable, abort);
    UpdateProgress("port security");
    GetPortSecConfigMacAddress(ifTable, abort);
    UpdateProgress("remaining ports");
    AddRemainingPorts(ifTable);
    UpdateProgress("duplex state");
    GetDuplexStatus(abort);
    UpdateProgress("LLDP info");
    GetLLDPInfo(abort);
    UpdateProgress("CDP info");
    GetCDPInfo(abort);
    UpdateProgress("VLAN membership");
    GetVLANMembership(abort);
    UpdateProgress("trunk VLANs");
    GetTrunkLimitVLAN(abort);
    UpdateProgress("indexed MIBs");
    GetBridgingIndexed(ifTable, abort);
}

bool TSNMPSwitchInfo::GetIfTable(TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    if (!GetTableValues(IfTable::OID,
                        {IfTable::Index, IfTable::Descr, IfTable::Speed, IfTable::OperStatus, IfTable::AdminStatus,
                         IfTable::Type, IfTable::InDiscards, IfTable::OutDiscards, IfTable::InErrors,
                         IfTable::OutErrors},
                        ifTable, abort))
        return false;
    // An abort during the walk ends the collection even though rows arrived.
    if (abort && abort->load())
        return false;
    DumpTable(*this, ifTable, "IfTable.bin");
    // Every step reads these columns again, some once per client: an unreadable
    // value is reported once here and then read as absent.
    TSNMPTable x;
    // The ifXTable is optional: without it the ports keep their ifSpeed and have no alias, and the
    // numeric columns are still checked.
    if (!GetTableValues(IfXTable::OID, {IfXTable::HighSpeed, IfXTable::Alias}, x, abort)) {
        DropUnreadableIfValues(ifTable);
        return true;
    }
    DumpTable(*this, x, "IfXTable.bin");
    for (auto& [key, row] : ifTable) {
        const TSNMPValue* ifIndex = row->Find(IfTable::Index);
        if (!ifIndex)
            continue;
        // ifXTable rows share ifTable's index, so a row is found by the ifIndex text.
        const TSNMPRow* xRow = x.Find(ifIndex->GetAsString());
        if (!xRow)
            continue;
        // ifHighSpeed counts megabits; a value too large to count in bits (no real
        // port, a broken agent) leaves ifSpeed as it was.
        constexpr std::int64_t BitsPerMegabit = 1000000;
        if (row->HasKeys({IfTable::Speed}))
            if (std::int64_t megabits = 0; TryInt64(xRow->Find(IfXTable::HighSpeed), megabits)) {
                // Example: 10000 megabits becomes 10000000000 bits. The limit is the int64 maximum
                // divided by 1000000, so the product cannot overflow, and a negative value is
                // ignored.
                if (megabits >= 0 && megabits <= std::numeric_limits<std::int64_t>::max() / BitsPerMegabit)
                    (*row)[IfTable::Speed] = NewValue(svkInteger, std::to_string(megabits * BitsPerMegabit));
            }
        if (const TSNMPValue* alias = xRow->Find(IfXTable::Alias))
            (*row)[IfTable::Alias] = NewValue(svkOctetString, alias->Data);
    }
    // Runs after the merge, so a converted speed is checked along with the rest.
    DropUnreadableIfValues(ifTable);
    return true;
}

void TSNMPSwitchInfo::GetBridgingValues(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    TBridgeTables tables;
    // Walks in the context AuthInfo currently names, which GetBridgingIndexed returns to VLAN 0
    // when it ends.
    WalkBridgeTables(*this, tables, abort);
    // Kept for the VLAN and neighbour steps, which count bridge ports. Only rows that
    // are numbers: the join below reads a row only for a learned entry, and a row it
    // would never read must not end the collection here.
    if (AuthInfo.VLAN == 0 && tables.HaveBasePorts)
        for (const auto& [baseKey, baseRow] : tables.BasePorts) {
            const TSNMPValue* port = baseRow->Find(BasePortTable::Port);
            const TSNMPValue* ifIndex = baseRow->Find(BasePortTable::IfIndex);
            std::int32_t portNumber = 0, ifIndexNumber = 0;
            // Read strictly and without debug lines: both values must be svkInteger and parse.
            // emplace keeps the first entry for a base port.
            if (port && ifIndex && port->Kind == svkInteger && ifIndex->Kind == svkInteger &&
                TryStrToInt(port->Data, portNumber) && TryStrToInt(ifIndex->Data, ifIndexNumber))
                FBasePortIfIndex.emplace(portNumber, ifIndexNumber);
        }
    JoinBridgeTables(ifTable, tables);
}

void TSNMPSwitchInfo::WalkBridgeTables(TSNMPEngine& engine, TBridgeTables& tables, const std::atomic<bool>* abort)
{
    // Each stage stops quietly. No base ports, or an abort, leaves both Have flags false. A
    // missing forwarding table leaves HaveFdb false, and JoinBridgeTables then adds nothing.
    const auto aborted = [abort] { return abort && abort->load(); };
    if (!engine.GetTableValues(BasePortTable::OID, {BasePortTable::Port, BasePortTable::IfIndex}, tables.BasePorts,
                               abort) ||
        aborted())
        return;
    DumpTable(engine, tables.BasePorts, "BasePortTable.bin");
    tables.HaveBasePorts = true;

    // The first forwarding table is tried first; only when it yields no row is the second walked,
    // into the same table.
    if (!engine.GetTableValues(TpFdbTable::OID, {TpFdbTable::Address, TpFdbTable::Port, TpFdbTable::Status},
                               tables.Fdb, abort) &&
        !engine.GetTableValues(QTpFdbTable::OID, {QTpFdbTable::Address, QTpFdbTable::Port, QTpFdbTable::Status},
                               tables.Fdb, abort))
        return;
    if (aborted())
        return;
    DumpTable(engine, tables.Fdb, "TpFdbTable.bin");
    // Rows that have port and status but no address column get the address from the last six arcs
    // of their key.
    SetOctStrFromKey(tables.Fdb, {TpFdbTable::Port, TpFdbTable::Status}, TpFdbTable::Address, 6);
    tables.HaveFdb = true;
}

void TSNMPSwitchInfo::JoinBridgeTables(const TSNMPTable& ifTable, const TBridgeTables& tables)
{
    if (!tables.HaveFdb)
        return;
    // Base port to the interface indexes it maps to, in base-port table order;
    // built on the first learned entry, where the join first needs it.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> ifIndexesByPort;
    bool portsIndexed = false;
    // Example: a learned entry on port 3, where base port 3 maps to ifIndex 10003, adds its MAC to
    // each interface row of ifIndex 10003 that has the listed columns.
    for (const auto& [key, fdbRow] : tables.Fdb) {
        const TSNMPValue* address = fdbRow->Find(TpFdbTable::Address);
        std::int32_t port = 0;
        std::int32_t status = 0;
        // Only learned entries with an address and a readable port count; any other status is
        // passed over.
        if (!address || !TryInteger(fdbRow->Find(TpFdbTable::Status), status) ||
            status != TpFdbTable::StatusLearned || !TryInteger(fdbRow->Find(TpFdbTable::Port), port))
            continue;
        if (!portsIndexed) {
            for (const auto& [baseKey, baseRow] : tables.BasePorts)
                if (std::int32_t basePort = 0, ifIndex = 0;
                    baseRow->HasKeys({BasePortTable::Port, BasePortTable::IfIndex}) &&
                    TryInteger(baseRow->Find(BasePortTable::Port), basePort) &&
                    TryInteger(baseRow->Find(BasePortTable::IfIndex), ifIndex))
                    ifIndexesByPort[basePort].push_back(ifIndex);
            portsIndexed = true;
        }
        const auto ifIndexes = ifIndexesByPort.find(port);
        // A port missing from the base-port table is not joined, unlike in IfIndexOfPort, which
        // falls back to the port number.
        if (ifIndexes == ifIndexesByPort.end())
            continue;
        const THWAddr mac = address->GetAsHWAddr();
        // The base port table is read only once a learned entry needs it.
        for (const std::int32_t ifIndex : ifIndexes->second)
            for (const TSNMPRow* ifRow : IfRowsFor(ifTable, ifIndex))
                if (ifRow->HasKeys(
                        {IfTable::Index, IfTable::Descr, IfTable::Speed, IfTable::OperStatus, IfTable::Type}))
                    AddFromIfRow(*ifRow, mac);
    }
}

void TSNMPSwitchInfo::GetEapolLastFrame(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // Any std::exception from the walk or the join ends this step with one debug line; items added
    // before the error stay.
    try {
        TSNMPTable eapol;
        if (!GetTableValues(AuthStatsTable::OID, {AuthStatsTable::LastEapolFrameSource}, eapol, abort))
            return;
        DumpTable(*this, eapol, "AuthStatsTable.bin");
        for (const auto& [key, ifRow] : ifTable) {
            const TSNMPValue* ifIndex = ifRow->Find(IfTable::Index);
            if (!ifIndex)
                continue;
            // Rows are matched on the ifIndex text, so only a table indexed by ifIndex alone lines
            // up.
            const TSNMPRow* row = eapol.Find(ifIndex->GetAsString());
            if (row && row->HasKeys({AuthStatsTable::LastEapolFrameSource}))
                AddFromIfRow(*ifRow, row->Find(AuthStatsTable::LastEapolFrameSource)->GetAsHWAddr());
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string("Error getting EAPOLs: ") + e.what());
    }
}

void TSNMPSwitchInfo::GetLevelThreeInfo(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // MAC to interface index; a later table's entry for the same MAC wins.
    std::map<THWAddr, std::int32_t> macs;
    // Each table gives its MAC and ifIndex pairs; a row without both columns or with an unreadable
    // ifIndex is skipped.
    const auto collect = [&](std::string_view baseOID, TColumn ifColumn, TColumn macColumn) {
        TSNMPTable table;
        if (!GetTableValues(baseOID, {ifColumn, macColumn}, table, abort))
            return;
        for (const auto& [key, row] : table)
            if (std::int32_t ifIndex = 0; row->HasKeys({ifColumn, macColumn}) && TryInteger(row->Find(ifColumn), ifIndex))
                macs[row->Find(macColumn)->GetAsHWAddr()] = ifIndex;
    };
    // Order matters: ipNetToMediaTable is read last, so its entry for a MAC overrides those of the
    // first two.
    collect(NetToPhysicalTable::OID, NetToPhysicalTable::IfIndex, NetToPhysicalTable::PhysAddress);
    collect(AtTable::OID, AtTable::IfIndex, AtTable::PhysAddress);
    collect(NetToMediaTable::OID, NetToMediaTable::IfIndex, NetToMediaTable::PhysAddress);

    // std::map visits the MACs in THWAddr order, so items are added in that order, not in table
    // order.
    for (const auto& [mac, ifIndex] : macs) {
        if (mac == THWAddr::Zero)
            continue;
        for (const TSNMPRow* ifRow : IfRowsFor(ifTable, ifIndex))
            AddFromIfRow(*ifRow, mac);
    }
}

void TSNMPSwitchInfo::GetMacTableByIfIndex(const TSNMPTable& ifTable, const std::atomic<bool>* abort,
                                           std::string_view baseOID, std::uint8_t column, const char* dumpName,
                                           const char* errorPrefix)
{
    try {
        TSNMPTable table;
        if (!GetTableValues(baseOID, {column}, table, abort))
            return;
        DumpTable(*this, table, dumpName);
        // Interface index (the whole key, or its first arc) to the rows, in table order.
        std::unordered_map<std::int32_t, std::vector<const TSNMPRow*>> rowsByIfIndex;
        for (const auto& [key, row] : table) {
            std::int32_t ifIndex = 0;
            // Example: key "10101" gives 10101; "10101.5" fails as a whole and then gives its
            // first arc, 10101; a key whose first arc is no number is skipped.
            if (!TryStrToInt(key, ifIndex) && !TryStrToInt(std::string_view(key).substr(0, key.find('.')), ifIndex))
                continue;
            rowsByIfIndex[ifIndex].push_back(row.get());
        }
        // Items are added in ifTable order, with each interface's rows in table order; a row
        // without a value in the column adds nothing.
        for (const auto& [key, ifRow] : ifTable) {
            std::int32_t ifIndex = 0;
            if (!IfIndexOf(*ifRow, ifIndex))
                continue;
            const auto found = rowsByIfIndex.find(ifIndex);
            if (found == rowsByIfIndex.end())
                continue;
            for (const TSNMPRow* row : found->second)
                if (const TSNMPValue* mac = row->Find(column))
                    AddFromIfRow(*ifRow, mac->GetAsHWAddr());
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string(errorPrefix) + e.what());
    }
}

void TSNMPSwitchInfo::GetSessionClientMacAddress(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // The session table's client MAC column joined on ifIndex, with its own dump name and error
    // line.
    GetMacTableByIfIndex(ifTable, abort, SessionTable::OID, SessionTable::ClientMacAddress, "SessionTable.bin",
                         "Error getting cafSessionClientMacAddress: ");
}

void TSNMPSwitchInfo::GetPortSecConfigMacAddress(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    GetMacTableByIfIndex(ifTable, abort, PortSecIfConfigTable::OID, PortSecIfConfigTable::SecureLastMacAddress,
                         "IfConfigTable.bin",
                         "Error getting cpsIfSecureLastMacAddress: ");
}

void TSNMPSwitchInfo::AddRemainingPorts(const TSNMPTable& ifTable)
{
    // Brings FItemIfIndexes up to date, so a port that got an item in any earlier step is passed
    // over.
    SyncItemIndex();
    for (const auto& [key, ifRow] : ifTable) {
        std::int32_t ifIndex = 0, ifType = 0, operStatus = 0;
        if (!ifRow->HasKeys({IfTable::Index, IfTable::Type, IfTable::OperStatus}) || !IfIndexOf(*ifRow, ifIndex))
            continue;
        if (FItemIfIndexes.contains(ifIndex))
            continue;
        // A status or type that cannot be read cannot say "Ethernet port, present".
        if (!TryInteger(ifRow->Find(IfTable::OperStatus), operStatus) ||
            !TryInteger(ifRow->Find(IfTable::Type), ifType))
            continue;
        // Example: an ethernetCsmacd port (type 6) that is up but learned no MAC is listed without
        // a client; a port reported as not present, or of another type, is left out.
        if (operStatus != IfTable::StatusNotPresent && IsEthernetType(ifType))
            AddFromIfRow(*ifRow, THWAddr::Broadcast);
    }
}

// --- duplex, VLANs, trunk VLANs, neighbours ----------------------------------

void TSNMPSwitchInfo::IndexPortItems()
{
    // Groups the current items by ifIndex; FPortItemsCount records the list size the groups were
    // built from, which ForPortFacts compares with Items.size() to decide on a rebuild.
    FPortItems.clear();
    for (const auto& item : Items)
        FPortItems[item->IfIndex].Items.push_back(item.get());
    FPortItemsCount = Items.size();
}

// Built when a step begins and dropped when it ends, so no item pointer outlives
// the step that indexed it.
struct TSNMPSwitchInfo::TPortItemsScope
{
    TSNMPSwitchInfo& Info;
    explicit TPortItemsScope(TSNMPSwitchInfo& info) : Info(info) { Info.IndexPortItems(); }
    ~TPortItemsScope()
    {
        // Clearing drops every item pointer, and NoPortItems marks the index as not built.
        Info.FPortItems.clear();
        Info.FPortItemsCount = NoPortItems;
    }
};

template <class TFact>
void TSNMPSwitchInfo::ForPortFacts(std::int32_t ifIndex, TFact&& fact)
{
    // Outside a step (or when the list changed) the index is built afresh.
    if (FPortItemsCount != Items.size())
        IndexPortItems();
    const auto found = FPortItems.find(ifIndex);
    if (found == FPortItems.end())
        return;
    TPortItems& port = found->second;
    // A port's facts objects are gathered once per index. Items of the port without facts share
    // one new object, items that had facts keep theirs, and each distinct object is listed once,
    // so the fact runs once per object.
    if (port.Facts.empty()) {
        std::shared_ptr<TPortFacts> fresh;
        for (TSwitchInfoItem* item : port.Items) {
            if (!item->PortFacts) {
                if (!fresh)
                    fresh = std::make_shared<TPortFacts>();
                item->PortFacts = fresh;
            }
            if (std::find(port.Facts.begin(), port.Facts.end(), item->PortFacts.get()) == port.Facts.end())
                port.Facts.push_back(item->PortFacts.get());
        }
    }
    // Each distinct facts object of the port gets the fact; an ifIndex without an item gets
    // nothing.
    for (TPortFacts* facts : port.Facts)
        fact(*facts);
}

std::int32_t TSNMPSwitchInfo::IfIndexOfPort(std::int32_t port) const
{
    const auto found = FBasePortIfIndex.find(port);
    // A port missing from the base-port map is used unchanged: with only 3 to 10003 mapped, port 3
    // gives 10003 and port 4 gives 4.
    return found == FBasePortIfIndex.end() ? port : found->second;
}

const std::string& TSNMPSwitchInfo::VLANName(std::int32_t vlan) const
{
    static const std::string unnamed = "Default";
    const auto found = VLANNames.find(vlan);
    // A VLAN that VLANNames does not hold is named "Default".
    return found == VLANNames.end() ? unnamed : found->second;
}

void TSNMPSwitchInfo::SetIfVLAN(std::int32_t ifIndex, std::int32_t vlan)
{
    const std::string& name = VLANName(vlan);
    // The name is stored under the VLAN number in every facts object of the port; a repeat only
    // overwrites the same entry.
    ForPortFacts(ifIndex, [&](TPortFacts& facts) { facts.VLANs[vlan] = name; });
}

void TSNMPSwitchInfo::SetTrunkVLAN(std::int32_t ifIndex, std::int32_t vlan)
{
    const std::string& name = VLANName(vlan);
    ForPortFacts(ifIndex, [&](TPortFacts& facts) { facts.TrunkVLANs[vlan] = name; });
}

void TSNMPSwitchInfo::GetDuplexStatus(const std::atomic<bool>* abort)
{
    // Off unless QueryDuplex is set, like the VLAN, LLDP and CDP steps with their flags.
    if (!QueryDuplex)
        return;
    TPortItemsScope portItems(*this);
    bool found = false;
    TSNMPTable stats;
    if (GetTableValues(Dot3StatsTable::OID, {Dot3StatsTable::Index, Dot3StatsTable::DuplexStatus}, stats, abort)) {
        DumpTable(*this, stats, "dot3StatsTable.bin");
        for (const auto& [key, row] : stats) {
            std::int32_t ifIndex = 0, duplex = 0;
            if (!row->HasKeys({Dot3StatsTable::Index, Dot3StatsTable::DuplexStatus}) ||
                !TryInteger(row->Find(Dot3StatsTable::Index), ifIndex) ||
                !TryInteger(row->Find(Dot3StatsTable::DuplexStatus), duplex))
                continue;
            // One known port is enough to leave the vendor table alone, whatever it says.
            ForPortFacts(ifIndex, [&](TPortFacts& facts) {
                // Example: duplex 3 on ifIndex 5 sets Duplex 3 in every facts object of port 5. A
                // value outside 1 to 3 leaves Duplex unchanged but still counts as found.
                if (duplex >= 1 && duplex <= 3)
                    facts.Duplex = static_cast<std::uint8_t>(duplex);
                found = true;
            });
        }
    }
    if (found)
        return;

    TSNMPTable ports;
    if (!GetTableValues(RcPortTable::OID, {RcPortTable::Index, RcPortTable::OperDuplex}, ports, abort))
        return;
    DumpTable(*this, ports, "rcPortTable.bin");
    // The vendor table's half and full values are mapped onto the 2 and 3 the dot3 column uses;
    // any other value changes nothing.
    for (const auto& [key, row] : ports) {
        std::int32_t ifIndex = 0, duplex = 0;
        if (!row->HasKeys({RcPortTable::Index, RcPortTable::OperDuplex}) ||
            !TryInteger(row->Find(RcPortTable::Index), ifIndex) ||
            !TryInteger(row->Find(RcPortTable::OperDuplex), duplex))
            continue;
        ForPortFacts(ifIndex, [&](TPortFacts& facts) {
            switch (duplex) {
            case RcPortTable::DuplexHalf: facts.Duplex = 2; break;
            case RcPortTable::DuplexFull: facts.Duplex = 3; break;
            default: break;
            }
        });
    }
}

void TSNMPSwitchInfo::GetVLANMembership(const std::atomic<bool>* abort)
{
    if (!QueryVLANs)
        return;
    // Names come first: SetIfVLAN and SetTrunkVLAN take their names from VLANNames, and
    // GetBridgingIndexed walks the VLANs listed there.
    GetVLANList(abort);
    GetVLANInfo(abort);
}

void TSNMPSwitchInfo::GetVLANList(const std::atomic<bool>* abort)
{
    // Cleared before the walks, so a failed read leaves no names.
    VLANNames.clear();
    try {
        TSNMPTable table;
        // The VTP table first; the static table is walked only when the VTP table yields no row.
        if (GetTableValues(VtpVlanTable::OID, {VtpVlanTable::Index, VtpVlanTable::Name}, table, abort)) {
            // The index is (management domain, VLAN id).
            CreateIndex(table, VtpVlanTable::Index);
            DumpTable(*this, table, "vtpVlanTable.bin");
            for (const auto& [key, row] : table)
                if (std::int32_t vlan = 0; row->HasKeys({VtpVlanTable::Index, VtpVlanTable::Name}) &&
                                           TryInteger(row->Find(VtpVlanTable::Index), vlan))
                    VLANNames[vlan] = row->Find(VtpVlanTable::Name)->GetAsString();
        } else if (GetTableValues(VlanStaticTable::OID, {VlanStaticTable::Name}, table, abort)) {
            DumpTable(*this, table, "dot1qVlanStaticTable.bin");
            for (const auto& [key, row] : table) {
                std::int32_t vlan = 0;
                // The static table's key is the VLAN id alone.
                if (TryStrToInt(key, vlan) && row->HasKeys({VlanStaticTable::Name}))
                    VLANNames[vlan] = row->Find(VlanStaticTable::Name)->GetAsString();
            }
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string("Error getting VLANs: ") + e.what());
    }
}

void TSNMPSwitchInfo::GetVLANInfo(const std::atomic<bool>* abort)
{
    try {
        // Item pointers are indexed for this step only and dropped when it ends, on an exception
        // too.
        TPortItemsScope portItems(*this);
        TSNMPTable table;
        if (GetTableValues(VmMembershipTable::OID, {VmMembershipTable::Vlan}, table, abort)) {
            // The membership table's key is the ifIndex, which CreateIndex puts into the Index
            // column.
            CreateIndex(table, VmMembershipTable::Index);
            DumpTable(*this, table, "vmMembershipTable.bin");
            for (const auto& [key, row] : table) {
                std::int32_t ifIndex = 0, vlan = 0;
                if (row->HasKeys({VmMembershipTable::Index, VmMembershipTable::Vlan}) &&
                    TryInteger(row->Find(VmMembershipTable::Index), ifIndex) &&
                    TryInteger(row->Find(VmMembershipTable::Vlan), vlan))
                    SetIfVLAN(ifIndex, vlan);
            }
        } else if (GetTableValues(VlanCurrentTable::OID, {VlanCurrentTable::EgressPorts}, table, abort)) {
            DumpTable(*this, table, "dot1qVlanCurrentTable.bin");
            std::vector<bool> ports;
            for (const auto& [key, row] : table) {
                // The index is (time mark, VLAN id).
                std::int32_t vlan = 0;
                // When there is no dot, rfind gives npos and npos + 1 wraps to 0, so the whole key
                // is read: "0.20" and "20" both give VLAN 20.
                if (!TryStrToInt(std::string_view(key).substr(key.rfind('.') + 1), vlan))
                    continue;
                const TSNMPValue* egress = row->Find(VlanCurrentTable::EgressPorts);
                if (!egress)
                    continue;
                const std::string bytes = egress->GetAsBytes();
                BytesToBits(AsByteSpan(bytes), ports);
                // Example: egress bytes {0x60} set bits 1 and 2, so base ports 2 and 3, mapped
                // through IfIndexOfPort, join VLAN 20.
                for (std::size_t i = 0; i < ports.size(); ++i) {
                    if (!ports[i])
                        continue;
                    SetIfVLAN(IfIndexOfPort(static_cast<std::int32_t>(i + 1)), vlan);
                }
            }
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string("Error getting VLAN membership: ") + e.what());
    }
}

void TSNMPSwitchInfo::GetTrunkLimitVLAN(const std::atomic<bool>* abort)
{
    if (!QueryVLANs)
        return;
    try {
        // Item pointers are indexed for this step only.
        TPortItemsScope portItems(*this);
        TSNMPTable table;
        constexpr TColumn maps[] = {VlanTrunkPortTable::VlansEnabled, VlanTrunkPortTable::VlansEnabled2k,
                                    VlanTrunkPortTable::VlansEnabled3k, VlanTrunkPortTable::VlansEnabled4k};
        if (!GetTableValues(VlanTrunkPortTable::OID,
                            {VlanTrunkPortTable::Index, VlanTrunkPortTable::VlansEnabled,
                             VlanTrunkPortTable::VlansEnabled2k, VlanTrunkPortTable::VlansEnabled3k,
                             VlanTrunkPortTable::VlansEnabled4k},
                            table, abort))
            return;
        // Fills the Index column from the key, the ifIndex of the trunk port.
        CreateIndex(table, VlanTrunkPortTable::Index);
        std::string bytes;
        std::vector<bool> allowed;
        for (const auto& [key, row] : table) {
            std::int32_t ifIndex = 0;
            if (!row->HasKeys({VlanTrunkPortTable::Index}) ||
                !TryInteger(row->Find(VlanTrunkPortTable::Index), ifIndex))
                continue;
            // VLANs 0-1023, then 1024-2047, ...; a missing map ends the run of maps.
            bytes.clear();
            for (const TColumn column : maps) {
                const TSNMPValue* map = row->Find(column);
                if (!map)
                    break;
                bytes += map->GetAsBytes();
            }
            // The maps are joined end to end, so bit v of allowed stands for VLAN v.
            BytesToBits(AsByteSpan(bytes), allowed);
            // VLAN 0 and 4095 are reserved; every other bit the maps hold is a VLAN,
            // the last bit of a shorter run of maps included.
            const std::size_t last = std::min<std::size_t>(allowed.size(), 4095) - (allowed.empty() ? 0 : 1);
            std::size_t count = 0;
            for (std::size_t v = 1; v <= last; ++v)
                count += allowed[v] ? 1 : 0;
            // Example: a trunk whose four full maps allow VLANs 1 to 4094 is passed over; one
            // allowing only 10 and 20 gets those two.
            if (count >= last)
                continue;   // a trunk that carries every VLAN
            for (std::size_t v = 1; v <= last; ++v)
                if (allowed[v])
                    SetTrunkVLAN(ifIndex, static_cast<std::int32_t>(v));
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string("Error getting allowed VLANs: ") + e.what());
    }
}

namespace {

// Subtypes of LLDP chassis and port identifiers.
constexpr std::int32_t ChassisIfAlias = 2, ChassisMAC = 4, ChassisNetAddr = 5, ChassisIfName = 6,
                       ChassisLocal = 7;
constexpr std::int32_t PortIfAlias = 1, PortMAC = 3, PortNetAddr = 4, PortIfName = 5, PortCircuit = 6,
                       PortLocal = 7;

struct TCapability
{
    std::uint32_t Bit;
    const char* Name;
};

constexpr TCapability LLDPCapabilities[] = {
    {0x01, "/Station"}, {0x02, "/Cable-Device"}, {0x04, "/Phone"}, {0x08, "/Router"},
    {0x10, "/Wireless-AP"}, {0x20, "/Bridge"}, {0x40, "/Repeater"}, {0x80, "/Other"},
};

constexpr TCapability CDPCapabilities[] = {
    {0x1, "/Router"}, {0x2, "/Trans-Bridge"}, {0x4, "/Source-Route-Bridge"}, {0x8, "/Switch"},
    {0x10, "/Host"}, {0x20, "/IGMP"}, {0x40, "/Repeater"}, {0x80, "/VoIP-Phone"},
    {0x100, "/Remotely-Managed-Device"}, {0x200, "/Supports-STP-Dispute"}, {0x400, "/Two-port-Relay"},
};

// "Router/Bridge": the names of the set bits, in table order.
template <std::size_t N>
std::string CapabilityText(std::uint32_t bits, const TCapability (&names)[N])
{
    std::string text;
    for (const TCapability& capability : names)
        if (bits & capability.Bit)
            text += capability.Name;
    // Each name starts with '/', so the first one is cut off: bits 0x28 under LLDPCapabilities
    // give "/Router/Bridge" and then "Router/Bridge"; when no known bit is set the text is empty.
    return text.empty() ? text : text.substr(1);
}

std::string LLDPChassisLine(const TSNMPRow& row)
{
    std::int32_t subtype = 0;
    // A row without both columns, or with an unreadable subtype, gives empty text, which
    // TNeighInfo::Add refuses.
    if (!row.HasKeys({LldpRemTable::ChassisIdSubtype, LldpRemTable::ChassisId}) ||
        !TryInteger(row.Find(LldpRemTable::ChassisIdSubtype), subtype))
        return {};
    const TSNMPValue& id = *row.Find(LldpRemTable::ChassisId);
    // Text subtypes are shown as sent, a MAC as HWToFmtStr formats it and a network address
    // through GetAsNetAddr; any other subtype gives no line.
    switch (subtype) {
    case ChassisIfAlias:
    case ChassisIfName:
    case ChassisLocal:
        return id.GetAsString();
    case ChassisMAC:
        return HWToFmtStr(id.GetAsHWAddr());
    case ChassisNetAddr:
        return id.GetAsNetAddr().GetAsString();
    default:
        return {};
    }
}

std::string LLDPPortLine(const TSNMPRow& row, TNeighInfo& lines)
{
    std::int32_t subtype = 0;
    if (!row.HasKeys({LldpRemTable::PortIdSubtype, LldpRemTable::PortId}) ||
        !TryInteger(row.Find(LldpRemTable::PortIdSubtype), subtype))
        return {};
    const TSNMPValue& id = *row.Find(LldpRemTable::PortId);
    switch (subtype) {
    case PortIfAlias:
    case PortIfName:
    case PortCircuit:
    case PortLocal:
        return id.GetAsString();
    case PortMAC:
        // A MAC port ID is also kept as the neighbour's hardware address in the list being filled.
        lines.NeighborHW = id.GetAsHWAddr();
        return HWToFmtStr(lines.NeighborHW);
    case PortNetAddr:
        return id.GetAsNetAddr().GetAsString();
    default:
        return {};
    }
}

std::string CDPAddressLine(const TSNMPRow& row)
{
    std::int32_t addressType = 0;
    if (!row.HasKeys({CdpCacheTable::PrimaryMgmtAddrType, CdpCacheTable::PrimaryMgmtAddr}) ||
        !TryInteger(row.Find(CdpCacheTable::PrimaryMgmtAddrType), addressType) ||
        addressType != CdpCacheTable::AddrTypeIP)
        return {};
    // Only bytes or an IpAddress can hold an address; a value of any other kind is none.
    const TSNMPValue& value = *row.Find(CdpCacheTable::PrimaryMgmtAddr);
    if (value.Kind != svkOctetString && value.Kind != svkIpAddress)
        return {};
    TIPAddr address;
    try {
        address = value.GetAsIPAddr();
    } catch (const EConvertError&) {
        return {};   // not an address: no line, and the other neighbours still count
    }
    // A zero address gives no line either.
    return address.GetIsZero() ? std::string() : address.GetAsString();
}

} // namespace

void TSNMPSwitchInfo::GetLLDPInfo(const std::atomic<bool>* abort)
{
    if (!QueryLLDP)
        return;
    TSNMPTable table;
    if (!GetTableValues(LldpRemTable::OID,
                        {LldpRemTable::LocalPortNum, LldpRemTable::Index, LldpRemTable::ChassisIdSubtype,
                         LldpRemTable::ChassisId, LldpRemTable::PortIdSubtype, LldpRemTable::PortId,
                         LldpRemTable::PortDesc, LldpRemTable::SysName, LldpRemTable::SysDesc,
                         LldpRemTable::SysCapSupported, LldpRemTable::SysCapEnabled},
                        table, abort))
        return;
    // Built only after a walk that yielded rows, and dropped when the loop ends.
    TPortItemsScope portItems(*this);
    for (const auto& [key, row] : table) {
        // The index is (time mark, local port, remote index). A bridge numbers its
        // LLDP ports as its bridge ports.
        const std::size_t first = key.find('.');
        const std::size_t second = first == std::string::npos ? first : key.find('.', first + 1);
        if (second == std::string::npos || key.find('.', second + 1) != std::string::npos)
            continue;
        std::int32_t port = 0;
        if (!TryStrToInt(std::string_view(key).substr(first + 1, second - first - 1), port))
            continue;
        // Each facts object of the port gets the lines; Add drops empty and repeated ones, so two
        // neighbours giving the same text add it once.
        ForPortFacts(IfIndexOfPort(port), [&, &row = row](TPortFacts& facts) {
            TNeighInfo& lines = facts.LLDP;
            lines.Add(LLDPChassisLine(*row));
            lines.Add(LLDPPortLine(*row, lines));
            lines.Add(row->GetStringOrBlank(LldpRemTable::SysName));
            lines.Add(row->GetStringOrBlank(LldpRemTable::SysDesc));
            // The capability map has eight bits; one octet is all it needs.
            if (const TSNMPValue* caps = row->Find(LldpRemTable::SysCapEnabled); caps && !caps->Data.empty())
                lines.Add(CapabilityText(static_cast<std::uint8_t>(caps->Data[0]), LLDPCapabilities));
        });
    }
}

void TSNMPSwitchInfo::GetCDPInfo(const std::atomic<bool>* abort)
{
    if (!QueryCDP)
        return;
    TSNMPTable table;
    if (!GetTableValues(CdpCacheTable::OID,
                        {CdpCacheTable::DeviceId, CdpCacheTable::DevicePort, CdpCacheTable::Platform,
                         CdpCacheTable::Capabilities, CdpCacheTable::SysName, CdpCacheTable::PrimaryMgmtAddrType,
                         CdpCacheTable::PrimaryMgmtAddr, CdpCacheTable::PhysLocation},
                        table, abort))
        return;
    // Built only after a walk that yielded rows.
    TPortItemsScope portItems(*this);
    for (const auto& [key, row] : table) {
        // The index is (ifIndex, device index).
        const std::size_t dot = key.find('.');
        std::int32_t ifIndex = 0;
        // Example: "10101.3" gives ifIndex 10101; a key without a dot is skipped.
        if (dot == std::string::npos || !TryStrToInt(std::string_view(key).substr(0, dot), ifIndex))
            continue;
        ForPortFacts(ifIndex, [&, &row = row](TPortFacts& facts) {
            TNeighInfo& lines = facts.CDP;
            lines.Add(row->GetStringOrBlank(CdpCacheTable::DeviceId));
            lines.Add(row->GetStringOrBlank(CdpCacheTable::DevicePort));
            lines.Add(row->GetStringOrBlank(CdpCacheTable::Platform));
            lines.Add(row->GetStringOrBlank(CdpCacheTable::SysName));
            if (const TSNMPValue* caps = row->Find(CdpCacheTable::Capabilities);
                caps && caps->Data.size() >= 4)
                lines.Add(CapabilityText(LoadBE32(AsByteSpan(caps->Data).data()), CDPCapabilities));
            lines.Add(CDPAddressLine(*row));
            lines.Add(row->GetStringOrBlank(CdpCacheTable::PhysLocation));
        });
    }
}

std::unique_ptr<TSNMPEngine> TSNMPSwitchInfo::CreateVLANEngine(std::int32_t vlan) const
{
    // A fresh engine with its own request counter, failure state and walk list; only the
    // credentials are taken over through Assign, with the VLAN of the bridge instance set.
    auto engine = std::make_unique<TSNMPEngine>();
    engine->AuthInfo.Assign(AuthInfo);
    engine->AuthInfo.VLAN = vlan;
    return engine;
}

// Every VLAN's bridge instance is a device of its own that either answers or costs a
// time-out, so their walks run side by side on the task pool. The results are taken in
// the order of the VLAN list, each only after the ones before it, so that the items,
// the progress texts and the debug archive come out as a walk of one VLAN after the
// other gives them.
void TSNMPSwitchInfo::GetBridgingIndexed(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // The VLAN number must not outlive this step, whatever leaves it.
    struct TVLANReset
    {
        TSNMPAuthInfo& Auth;
        // Returns the main engine to VLAN 0 on every exit, exceptions included.
        ~TVLANReset() { Auth.VLAN = 0; }
    } reset{AuthInfo};

    struct TVLANWalk
    {
        std::int32_t VLAN;
        std::unique_ptr<TSNMPEngine> Engine;
        TBridgeTables Tables;
        // Each walk's debug lines are held here until Replay, so the archive gets them per VLAN in
        // list order rather than interleaved.
        TDebugCapture Debug{DebugFile()};
        TTask Task;
    };
    std::vector<std::unique_ptr<TVLANWalk>> walks;
    // Each VLAN from 2 to 4094 in VLANNames gets its own engine, tables and task; with no such
    // VLAN the step ends here.
    for (const auto& [id, name] : VLANNames)
        if (id >= 2 && id <= 4094) {
            auto walk = std::make_unique<TVLANWalk>();
            walk->VLAN = id;
            walk->Engine = CreateVLANEngine(id);
            walks.push_back(std::move(walk));
        }
    if (walks.empty())
        return;

    // Walks still queued when the step ends early have nothing left to do; every walk
    // has ended before the step returns, as they use the caller's abort flag.
    std::atomic<bool> skip{false};
    struct TWaitForWalks
    {
        std::vector<std::unique_ptr<TVLANWalk>>& Walks;
        std::atomic<bool>& Skip;
        ~TWaitForWalks()
        {
            // Set first, so tasks not yet started return at once; then every task is waited for,
            // because each one points at its walk and at skip, which live in this call.
            Skip = true;
            for (const auto& walk : Walks)
                try {
                    walk->Task.Wait();
                } catch (...) {
                    // The step is already on its way out with the first error.
                }
        }
    } waitForWalks{walks, skip};

    // A task that no worker has taken yet runs on this thread when its turn comes, so
    // a busy pool slows the step down but never holds it up.
    for (const auto& walk : walks)
        walk->Task = TTaskPool::Default().Run([w = walk.get(), abort, &skip] {
            // skip is set only by the waiter's destructor, that is once the step is leaving.
            if (skip)
                return;
            TDebugCapture::TScope capture(w->Debug);
            WalkBridgeTables(*w->Engine, w->Tables, abort);
        });

    for (const auto& walk : walks) {
        UpdateProgress("MIB for VLAN " + std::to_string(walk->VLAN));
        std::exception_ptr error;
        try {
            // A task's error is held until its debug lines have been replayed, so the archive
            // shows what led up to it.
            walk->Task.Wait();
        } catch (...) {
            error = std::current_exception();
        }
        walk->Debug.Replay();
        // The first error leaves the step; the waiter then sets skip and waits for the remaining
        // tasks.
        if (error)
            std::rethrow_exception(error);
        // Walked one after the other, a VLAN whose turn comes after a cancel finds
        // nothing: its walks return at once.
        if (!(abort && abort->load()))
            JoinBridgeTables(ifTable, walk->Tables);
        // Freed once joined, so only walks not yet taken still hold tables.
        walk->Tables = TBridgeTables();
        walk->Engine.reset();
    }
}

// --- TSNMPRouterInfo ---------------------------------------------------------

void TSNMPRouterInfo::GetInfo(const std::atomic<bool>* abort)
{
    // Every result of the previous run is cleared first.
    LastFailure = sfNone;
    IncompleteWalks.clear();
    Items.Clear();
    // Without a host nothing is asked and Items stays empty.
    if (AuthInfo.HostName.empty())
        return;

    UpdateProgress("ipNetToPhysicalTable");
    TSNMPTable physical;
    constexpr TColumn physAddress = NetToPhysicalTable::PhysAddress, netAddress = NetToPhysicalTable::NetAddress;
    if (GetTableValues(NetToPhysicalTable::OID, {physAddress, netAddress}, physical, abort)) {
        // The index is (ifIndex, address type, length, address).
        SetNetAddrFromKey(physical, {physAddress}, netAddress, 1);
        // Rows whose NetAddress is no address are skipped through TryIPAddr with one debug line
        // each.
        for (const auto& [key, row] : physical)
            if (TIPAddr ip; row->HasKeys({physAddress, netAddress}) && TryIPAddr(row->Find(netAddress), ip))
                Items.AddIfNotExists(row->Find(physAddress)->GetAsHWAddr(), ip);
    }

    // Both tables have the same columns; the index ends in the IPv4 address.
    static_assert(AtTable::PhysAddress == NetToMediaTable::PhysAddress &&
                  AtTable::NetAddress == NetToMediaTable::NetAddress);
    // atTable and ipNetToMediaTable share this reader; the address comes from the last four arcs
    // of the key when the walk did not deliver it.
    const auto media = [&](const char* step, std::string_view baseOID) {
        UpdateProgress(step);
        TSNMPTable table;
        if (!GetTableValues(baseOID, {NetToMediaTable::PhysAddress, NetToMediaTable::NetAddress}, table, abort))
            return;
        SetOctStrFromKey(table, {NetToMediaTable::PhysAddress}, NetToMediaTable::NetAddress, 4);
        for (const auto& [key, row] : table)
            if (TIPAddr ip; row->HasKeys({NetToMediaTable::PhysAddress, NetToMediaTable::NetAddress}) &&
                            TryIPAddr(row->Find(NetToMediaTable::NetAddress), ip))
                Items.AddIfNotExists(row->Find(NetToMediaTable::PhysAddress)->GetAsHWAddr(), ip);
    };
    // Pairs already listed are not added again, so the list keeps the order of first sighting:
    // ipNetToPhysicalTable, then atTable, then ipNetToMediaTable.
    media("atTable", AtTable::OID);
    media("ipNetToMediaTable", NetToMediaTable::OID);
}

// --- TSNMPBasicDeviceInfo, TSNMPExtraDeviceInfo ------------------------------

bool TSNMPBasicDeviceInfo::GetSuccess() const
{
    // Requires every read of GetInfo to have succeeded and at least one of the five texts to be
    // non-empty; a device that answers all five with empty values counts as failed.
    if (!Success)
        return false;
    // A description value never ends the collection: an uptime of another kind counts as sent.
    return !UpTime.GetAsUpTimeText().empty() || !Descr.GetAsString().empty() || !Contact.GetAsString().empty() ||
           !Name.GetAsString().empty() || !Location.GetAsString().empty();
}

void TSNMPBasicDeviceInfo::GetInfo(const std::atomic<bool>* abort)
{
    // Each read of a silent device waits out the whole retry: once the flag is set,
    // no further read is sent, so a cancelled caller waits for one read at most.
    const auto read = [this, abort](std::string_view oid, TSNMPValue& value) {
        // Checked before each read, so after an abort no further GET is sent and the read counts
        // as failed.
        return !(abort && abort->load()) && GetSimpleValue(oid, value);
    };
    // && short-circuits: the first read that fails stops the rest, and the values after it keep
    // what they held.
    Success = read(System::Descr, Descr) && read(System::UpTime, UpTime) && read(System::Contact, Contact) &&
              read(System::Name, Name) && read(System::Location, Location);
}

void TSNMPExtraDeviceInfo::GetInfo(const std::atomic<bool>* abort)
{
    TSNMPBasicDeviceInfo::GetInfo(abort);
    // Without the system group no chassis list is read.
    if (!Success)
        return;
    TSNMPTable table;
    if (!GetTableValues(EntPhysicalTable::OID,
                        {EntPhysicalTable::Class, EntPhysicalTable::Name, EntPhysicalTable::SerialNum,
                         EntPhysicalTable::MfgName, EntPhysicalTable::ModelName},
                        table, abort))
        return;
    for (const auto& [key, row] : table) {
        // A class that is not a readable integer costs only its row.
        std::int32_t physicalClass = 0;
        // Only chassis rows become items; each text field is empty when its column is missing.
        if (!TryInteger(row->Find(EntPhysicalTable::Class), physicalClass) ||
            physicalClass != EntPhysicalTable::ClassChassis)
            continue;
        auto item = std::make_unique<TentPhysicalItem>();
        item->PhysicalClass = EntPhysicalTable::ClassChassis;
        item->PhysicalName = row->GetStringOrBlank(EntPhysicalTable::Name);
        item->SerialNum = row->GetStringOrBlank(EntPhysicalTable::SerialNum);
        item->MfgName = row->GetStringOrBlank(EntPhysicalTable::MfgName);
        item->ModelName = row->GetStringOrBlank(EntPhysicalTable::ModelName);
        PhysicalItems.push_back(std::move(item));
    }
}
