/*
 * Collects what a switch, a router and a device report over SNMP and turns the tables into item
 * lists. TSNMPSwitchInfo::GetInfo reads the interface table first and then runs its steps in a
 * fixed order. Each step joins MACs from one source to interface rows through AddFromIfRow, which
 * fills the oldest item of that port still without a client, or else appends a new item. These
 * steps share two things: an incremental index over Items, holding clientless positions per
 * interface and the known interface indexes, and a cache of interface rows by ifIndex; GetInfo
 * resets the index at its start and the cache at its end. TSNMPRouterInfo gathers MAC and IP pairs
 * without repeats, and the device classes read the system group and chassis entries.
 */
#include "Common.SNMPInfo.h"

#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.Types.h"

#include <charconv>
#include <exception>

namespace {

// Empty lists that the item accessors return by reference for an item without PortFacts.
const TVLANList NoVLANs;
const TNeighInfo NoNeighbours;

constexpr std::string_view UnitName = "Common.SNMPInfo";
constexpr int LinePhysicalClass = 1894;

// A decimal 32-bit integer, the whole text and nothing else (a leading '-' allowed).
bool TryStrToInt(std::string_view text, std::int32_t& value) noexcept
{
    // from_chars takes no '+' and no spaces, so "+5" and " 5" fail; so does a value outside int32.
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

// GetAsInteger without its text copy: the joins read one or two integers per
// forwarding entry. Anything unusual goes through GetAsInteger for its checks and errors.
std::int32_t IntegerOf(const TSNMPValue& value)
{
    std::int32_t number = 0;
    // The kind is checked here so that a value of another kind still reaches the Assert in
    // GetAsInteger.
    if (value.Kind == svkInteger && TryStrToInt(value.Data, number))
        return number;
    return value.GetAsInteger();
}

std::int64_t Int64Of(const TSNMPValue& value)
{
    std::int64_t number = 0;
    const char* end = value.Data.data() + value.Data.size();
    const auto [ptr, ec] = std::from_chars(value.Data.data(), end, number);
    // This fast path does not check the kind; only text that does not parse reaches GetAsInt64.
    if (ec == std::errc() && ptr == end && !value.Data.empty())
        return number;
    return value.GetAsInt64();
}

std::uint32_t CounterOf(const TSNMPValue& value)
{
    std::uint64_t number = 0;
    const char* end = value.Data.data() + value.Data.size();
    const auto [ptr, ec] = std::from_chars(value.Data.data(), end, number);
    // Any counter text that fits 64 bits gives its low 32 bits here; everything else goes to
    // GetAsCounter.
    if (value.Kind == svkCounter && ec == std::errc() && ptr == end && !value.Data.empty())
        return static_cast<std::uint32_t>(number);
    return value.GetAsCounter();
}

// Column 1 of an interface row as the join reads it; rows without one take part in no join.
bool IfIndexOf(const TSNMPRow& row, std::int32_t& ifIndex)
{
    const TSNMPValue* value = row.Find(1);
    if (!value)
        return false;
    ifIndex = IntegerOf(*value);
    return true;
}

void DumpTable(const TSNMPTable& table, std::string_view name)
{
    TDebugFile& debug = DebugFile();
    // GetAsBytes serialises the whole table, so it is called only when the debug file is enabled.
    if (debug.GetEnabled())
        debug.WriteBytes(table.GetAsBytes(), name);
}

std::unique_ptr<TSNMPValue> NewValue(TSNMPValueKind kind, std::string data)
{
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

// ifOperStatus notPresent: ports in this state are not listed as clientless.
constexpr std::int32_t IfStatusNotPresent = 6;
// Only forwarding entries whose status is learned are joined to ports.
constexpr std::int32_t FdbStatusLearned = 3;

} // namespace

int TNeighInfo::IndexOf(std::string_view line) const
{
    // Linear search with SameText; it returns the first match or -1.
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (SameText(FLines[i], line))
            return static_cast<int>(i);
    return -1;
}

int TNeighInfo::Add(const std::string& line)
{
    // An empty line, or one SameText finds already present, is dropped; the result is the new
    // position or -1.
    if (line.empty() || IndexOf(line) >= 0)
        return -1;
    FLines.push_back(line);
    return static_cast<int>(FLines.size()) - 1;
}

std::string TNeighInfo::ToString() const
{
    std::string text;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        // Lines are joined with single spaces, so the line breaks are lost.
        if (i > 0)
            text += ' ';
        text += FLines[i];
    }
    return text;
}

void TNeighInfo::SetText(std::string_view text)
{
    FLines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        // Splits on CR, LF or CRLF, and a CR followed by an LF counts as one break. "a\r\nb\n\nc"
        // gives a, b and c; Add drops the empty line between them.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        Add(std::string(text.substr(start, end - start)));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

// An item without PortFacts reads as having no VLANs and no neighbours.
const TVLANList& TSwitchInfoItem::TrunkVLANs() const noexcept { return PortFacts ? PortFacts->TrunkVLANs : NoVLANs; }
const TVLANList& TSwitchInfoItem::VLANs() const noexcept { return PortFacts ? PortFacts->VLANs : NoVLANs; }
const TNeighInfo& TSwitchInfoItem::LLDP() const noexcept { return PortFacts ? PortFacts->LLDP : NoNeighbours; }
const TNeighInfo& TSwitchInfoItem::CDP() const noexcept { return PortFacts ? PortFacts->CDP : NoNeighbours; }

TPortFacts& TSwitchInfoItem::GetPortFacts()
{
    // Created on first write. PortFacts is a shared_ptr, so items that share one see each other's
    // changes.
    if (!PortFacts)
        PortFacts = std::make_shared<TPortFacts>();
    return *PortFacts;
}

std::size_t TRouterInfoList::PairHash::operator()(const TRouterInfoItem& item) const noexcept
{
    const std::size_t h = std::hash<THWAddr>()(item.HWAddr);
    // Mixes the MAC hash into the IP hash so that the pair together is the key.
    return h ^ (std::hash<TIPAddr>()(item.IPAddr) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

bool TRouterInfoList::PairEqual::operator()(const TRouterInfoItem& left, const TRouterInfoItem& right) const
{
    return left.HWAddr == right.HWAddr && left.IPAddr == right.IPAddr;
}

bool TRouterInfoList::Exists(const THWAddr& mac, const TIPAddr& ip) const
{
    return FIndex.contains(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::AddIfNotExists(const THWAddr& mac, const TIPAddr& ip)
{
    // FIndex rejects a repeated MAC and IP pair, and FItems keeps the order in which pairs were
    // first seen.
    if (FIndex.insert(TRouterInfoItem{mac, ip}).second)
        FItems.push_back(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::Clear()
{
    FItems.clear();
    FIndex.clear();
}

// --- TSNMPInfo ---------------------------------------------------------------

void TSNMPInfo::GetInfo(const std::atomic<bool>* /*abort*/)
{
    // The base GetInfo only clears the VLAN number.
    AuthInfo.VLAN = 0;
}

void TSNMPInfo::UpdateProgress(const std::string& step)
{
    if (OnProgress)
        OnProgress(AuthInfo.HostName, step);
}

bool TSNMPInfo::GetDataFromKey(const std::string& key, const TSNMPRow& row,
                               std::initializer_list<std::uint8_t> required, std::uint8_t column,
                               std::vector<std::uint8_t>& data)
{
    data.clear();
    // A row that lacks a required column, or already holds the target column, is left alone, so a
    // value read from the agent is never replaced.
    if (!row.HasKeys(required) || row.Find(column))
        return false;
    if (key.empty())
        return false;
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
        // After the skipped arcs come the address type, the declared length and the address bytes.
        // With skip 1, key "5.1.4.10.0.0.1" gives type 1, length 4 and bytes 10 0 0 1, stored as a
        // four-byte string that GetAsIPAddr reads as IPv4.
        const std::uint8_t addrType = data[pos];
        const std::size_t declared = data[pos + 1];
        pos += 2;
        std::size_t length;
        // Types 1 and 3 take at most four bytes and types 2 and 4 at most sixteen; a longer
        // declared length keeps only the first bytes, and any other type skips the row.
        if (addrType == 1 || addrType == 3)
            length = std::min<std::size_t>(declared, 4);
        else if (addrType == 2 || addrType == 4)
            length = std::min<std::size_t>(declared, 16);
        else
            continue;
        if (pos + length > data.size())
            continue;
        (*row)[column] = NewValue(svkOctetString, std::string(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                                              data.begin() + static_cast<std::ptrdiff_t>(pos + length)));
    }
}

void TSNMPInfo::SetOctStrFromKey(TSNMPTable& table, std::initializer_list<std::uint8_t> required,
                                 std::uint8_t column, int length)
{
    // A negative length sets nothing.
    if (length < 0)
        return;
    std::vector<std::uint8_t> data;
    for (auto& [key, row] : table) {
        // Keeps the last length arcs: with length 6, forwarding key "0.80.86.1.2.3" gives its six
        // MAC bytes, and so does a key with an FDB id in front.
        if (!GetDataFromKey(key, *row, required, column, data) || data.size() < static_cast<std::size_t>(length))
            continue;
        (*row)[column] = NewValue(svkOctetString, std::string(data.end() - length, data.end()));
    }
}

// --- TSNMPSwitchInfo ---------------------------------------------------------

void TSNMPSwitchInfo::CreateIndex(TSNMPTable& table, std::uint8_t column)
{
    for (auto& [key, row] : table) {
        if (row->Find(column))
            continue;
        // The whole key as an integer, else its last arc: "12" and "3.12" both give 12. Keys that
        // fit neither form are skipped, and a row that already has the column keeps it.
        std::int32_t number = 0;
        if (!TryStrToInt(key, number)) {
            const std::size_t dot = key.rfind('.');
            if (dot == std::string::npos || !TryStrToInt(std::string_view(key).substr(dot + 1), number))
                continue;
        }
        (*row)[column] = NewValue(svkInteger, std::to_string(number));
    }
}

void TSNMPSwitchInfo::BytesToBits(std::span<const std::uint8_t> bytes, std::vector<bool>& bits)
{
    // Most significant bit first: byte 0x80 sets bits[0], and 0x01 sets bits[7].
    bits.assign(bytes.size() * 8, false);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int j = 0; j < 8; ++j)
            bits[8 * i + static_cast<std::size_t>(j)] = ((bytes[i] >> (7 - j)) & 1) != 0;
}

void TSNMPSwitchInfo::ResetItemIndex()
{
    FClientless.clear();
    FItemIfIndexes.clear();
    FIndexedItems = 0;
}

// Items is a public list; when it was changed behind our back the index starts over.
void TSNMPSwitchInfo::SyncItemIndex()
{
    // FIndexedItems counts the items already indexed. If Items is now shorter, it was cleared or
    // cut, so the index is rebuilt from the start; appended items are indexed by the loop.
    if (FIndexedItems > Items.size())
        ResetItemIndex();
    for (; FIndexedItems < Items.size(); ++FIndexedItems) {
        const TSwitchInfoItem& item = *Items[FIndexedItems];
        FItemIfIndexes.insert(item.IfIndex);
        // Only items without a client are queued, per interface and in list order.
        if (item.ClientHW == THWAddr::Zero)
            FClientless[item.IfIndex].push_back(FIndexedItems);
    }
}

void TSNMPSwitchInfo::AddFromIfRow(const TSNMPRow& ifRow, const THWAddr& mac)
{
    // A zero MAC adds nothing. THWAddr::Broadcast stands for a port listed with no client, as
    // AddRemainingPorts uses it.
    if (mac == THWAddr::Zero)
        return;
    // Synced first so that items appended to Items elsewhere are seen.
    SyncItemIndex();
    const TSNMPValue* indexValue = ifRow.Find(1);
    if (!indexValue)
        return;   // nothing to join on
    const std::int32_t ifIndex = IntegerOf(*indexValue);
    const bool broadcast = mac == THWAddr::Broadcast;

    if (!broadcast) {
        const auto found = FClientless.find(ifIndex);
        if (found != FClientless.end()) {
            std::deque<std::size_t>& positions = found->second;
            // The oldest clientless item is filled first. A popped position is gone even when it
            // is stale; the checks skip items that changed after they were indexed.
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
    if (!ifRow.HasKeys({1, 2, 5, 8}))
        return;
    // Columns 2, 5 and 8 exist because of the check above; the other columns are optional.
    auto item = std::make_unique<TSwitchInfoItem>();
    item->IfIndex = ifIndex;
    item->IfDescr = ifRow.Find(2)->GetAsString();
    item->IfSpeed = Int64Of(*ifRow.Find(5));
    item->IfOperStatus = IntegerOf(*ifRow.Find(8));
    if (const TSNMPValue* v = ifRow.Find(7))
        item->IfAdminStatus = IntegerOf(*v);
    if (const TSNMPValue* v = ifRow.Find(13))
        item->InDiscards = CounterOf(*v);
    if (const TSNMPValue* v = ifRow.Find(19))
        item->OutDiscards = CounterOf(*v);
    if (const TSNMPValue* v = ifRow.Find(14))
        item->InErrors = CounterOf(*v);
    if (const TSNMPValue* v = ifRow.Find(20))
        item->OutErrors = CounterOf(*v);
    if (const TSNMPValue* v = ifRow.Find(18))
        item->IfAlias = v->GetAsString();
    // A broadcast row leaves ClientHW at the item's default.
    if (!broadcast)
        item->ClientHW = mac;
    Items.push_back(std::move(item));
    // The new item is indexed at once, so a clientless item added for a broadcast can be filled by
    // a later MAC on the same port.
    SyncItemIndex();
}

const std::vector<const TSNMPRow*>& TSNMPSwitchInfo::IfRowsFor(const TSNMPTable& ifTable, std::int32_t ifIndex)
{
    static const std::vector<const TSNMPRow*> none;
    // The cache is keyed by the table's address, and another table rebuilds it; rows without
    // column 1 are left out. A returned reference holds until the next rebuild.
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
    Items.clear();
    ResetItemIndex();
    TSNMPTable ifTable;
    struct TIfRowsReset
    {
        TIfRowIndex& Index;
        // Clearing the cache on every exit keeps a later table at the same address from being
        // mistaken for this one.
        ~TIfRowsReset() { Index = TIfRowIndex(); }
    } ifRowsReset{FIfRows};

    UpdateProgress("interfaces");
    // Without the interface table no step can join anything, and Items stays empty.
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
    // Runs after every MAC step, so only ports still without items are listed as clientless.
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
    // Runs last because it sets AuthInfo.VLAN for its own queries.
    GetBridgingIndexed(ifTable, abort);
}

bool TSNMPSwitchInfo::GetIfTable(TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // Columns: index, description, speed, oper status, admin status, type, in and out discards,
    // and in and out errors.
    if (!GetTableValues("1.3.6.1.2.1.2.2.1", {1, 2, 5, 8, 7, 3, 13, 19, 14, 20}, ifTable, abort))
        return false;
    if (abort && abort->load())
        return false;
    DumpTable(ifTable, "IfTable.bin");

    TSNMPTable x;
    // The extension table is optional: when it fails, the base rows are kept as read and the step
    // still succeeds.
    if (!GetTableValues("1.3.6.1.2.1.31.1.1.1", {15, 18}, x, abort))
        return true;
    DumpTable(x, "IfXTable.bin");
    for (auto& [key, row] : ifTable) {
        if (!row->HasKeys({1}))
            continue;
        // Looked up by the ifIndex text, since the extension rows share that index.
        const TSNMPRow* xRow = x.Find(row->Find(1)->GetAsString());
        if (!xRow)
            continue;
        // ifHighSpeed is in Mbit/s, so 10,000 becomes 10,000,000,000. It replaces column 5 only
        // where the row already has one.
        if (row->HasKeys({5}))
            if (const TSNMPValue* highSpeed = xRow->Find(15))
                (*row)[5] = NewValue(svkInteger, std::to_string(highSpeed->GetAsInt64() * 1000000));
        if (const TSNMPValue* alias = xRow->Find(18))
            (*row)[18] = NewValue(svkOctetString, alias->Data);
    }
    return true;
}

void TSNMPSwitchInfo::GetBridgingValues(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    const auto aborted = [abort] { return abort && abort->load(); };
    TSNMPTable basePorts;
    if (!GetTableValues("1.3.6.1.2.1.17.1.4.1", {1, 2}, basePorts, abort) || aborted())
        return;
    DumpTable(basePorts, "BasePortTable.bin");

    TSNMPTable fdb;
    // The second forwarding table is tried only when the first fails to read.
    if (!GetTableValues("1.3.6.1.2.1.17.4.3.1", {1, 2, 3}, fdb, abort) &&
        !GetTableValues("1.3.6.1.2.1.17.7.1.2.2.1", {1, 2, 3}, fdb, abort))
        return;
    if (aborted())
        return;
    DumpTable(fdb, "TpFdbTable.bin");
    // Entries without an address column take it from the last six key arcs; in the second table
    // the key carries an extra arc before the MAC.
    SetOctStrFromKey(fdb, {2, 3}, 1, 6);

    // Base port to the interface indexes it maps to, in base-port table order;
    // built on the first learned entry, where the join first needs it.
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> ifIndexesByPort;
    // Built once per call, and only when some entry is learned.
    bool portsIndexed = false;
    for (const auto& [key, fdbRow] : fdb) {
        const TSNMPValue* address = fdbRow->Find(1);
        const TSNMPValue* port = fdbRow->Find(2);
        const TSNMPValue* status = fdbRow->Find(3);
        if (!address || !port || !status || IntegerOf(*status) != FdbStatusLearned)
            continue;
        if (!portsIndexed) {
            for (const auto& [baseKey, baseRow] : basePorts)
                if (baseRow->HasKeys({1, 2}))
                    ifIndexesByPort[IntegerOf(*baseRow->Find(1))].push_back(IntegerOf(*baseRow->Find(2)));
            portsIndexed = true;
        }
        const auto ifIndexes = ifIndexesByPort.find(IntegerOf(*port));
        if (ifIndexes == ifIndexesByPort.end())
            continue;
        const THWAddr mac = address->GetAsHWAddr();
        // Each MAC is joined to every interface row of each mapped index that also has column 3,
        // the type.
        for (const std::int32_t ifIndex : ifIndexes->second)
            for (const TSNMPRow* ifRow : IfRowsFor(ifTable, ifIndex))
                if (ifRow->HasKeys({1, 2, 5, 8, 3}))
                    AddFromIfRow(*ifRow, mac);
    }
}

void TSNMPSwitchInfo::GetEapolLastFrame(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // Errors are logged and the step is skipped; the later steps still run.
    try {
        TSNMPTable eapol;
        if (!GetTableValues("1.0.8802.1.1.1.1.2.2.1", {12}, eapol, abort))
            return;
        DumpTable(eapol, "AuthStatsTable.bin");
        for (const auto& [key, ifRow] : ifTable) {
            const TSNMPValue* ifIndex = ifRow->Find(1);
            if (!ifIndex)
                continue;
            // Looked up by the ifIndex text.
            const TSNMPRow* row = eapol.Find(ifIndex->GetAsString());
            if (row && row->HasKeys({12}))
                AddFromIfRow(*ifRow, row->Find(12)->GetAsHWAddr());
        }
    } catch (const std::exception& e) {
        DebugFile().WriteMessage(std::string("Error getting EAPOLs: ") + e.what());
    }
}

void TSNMPSwitchInfo::GetLevelThreeInfo(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // MAC to interface index; a later table's entry for the same MAC wins.
    std::map<THWAddr, std::int32_t> macs;
    const auto collect = [&](const char* baseOID, std::uint8_t ifColumn, std::uint8_t macColumn) {
        TSNMPTable table;
        if (!GetTableValues(baseOID, {ifColumn, macColumn}, table, abort))
            return;
        for (const auto& [key, row] : table)
            if (row->HasKeys({ifColumn, macColumn}))
                macs[row->Find(macColumn)->GetAsHWAddr()] = IntegerOf(*row->Find(ifColumn));
    };
    // The order sets precedence: ipNetToPhysicalTable, then atTable, then ipNetToMediaTable, so a
    // MAC found in a later table takes that table's interface.
    collect("1.3.6.1.2.1.4.35.1", 1, 4);
    collect("1.3.6.1.2.1.3.1.1", 1, 2);
    collect("1.3.6.1.2.1.4.22.1", 1, 2);

    // A std::map, so the joins run in MAC order.
    for (const auto& [mac, ifIndex] : macs) {
        if (mac == THWAddr::Zero)
            continue;
        for (const TSNMPRow* ifRow : IfRowsFor(ifTable, ifIndex))
            AddFromIfRow(*ifRow, mac);
    }
}

void TSNMPSwitchInfo::GetMacTableByIfIndex(const TSNMPTable& ifTable, const std::atomic<bool>* abort,
                                           const char* baseOID, std::uint8_t column, const char* dumpName,
                                           const char* errorPrefix)
{
    try {
        TSNMPTable table;
        if (!GetTableValues(baseOID, {column}, table, abort))
            return;
        DumpTable(table, dumpName);
        // Interface index (the whole key, or its first arc) to the rows, in table order.
        std::unordered_map<std::int32_t, std::vector<const TSNMPRow*>> rowsByIfIndex;
        for (const auto& [key, row] : table) {
            std::int32_t ifIndex = 0;
            // The whole key, or else its first arc, is the interface index: "12.3" gives 12.
            if (!TryStrToInt(key, ifIndex) && !TryStrToInt(std::string_view(key).substr(0, key.find('.')), ifIndex))
                continue;
            rowsByIfIndex[ifIndex].push_back(row.get());
        }
        // Joins follow ifTable order, and rows for one ifIndex keep their table order.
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
    GetMacTableByIfIndex(ifTable, abort, "1.3.6.1.4.1.9.9.656.1.4.1.1", 2, "SessionTable.bin",
                         "Error getting cafSessionClientMacAddress: ");
}

void TSNMPSwitchInfo::GetPortSecConfigMacAddress(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    GetMacTableByIfIndex(ifTable, abort, "1.3.6.1.4.1.9.9.315.1.2.1.1", 10, "IfConfigTable.bin",
                         "Error getting cpsIfSecureLastMacAddress: ");
}

void TSNMPSwitchInfo::AddRemainingPorts(const TSNMPTable& ifTable)
{
    SyncItemIndex();
    for (const auto& [key, ifRow] : ifTable) {
        if (!ifRow->HasKeys({1, 3, 8}))
            continue;
        if (FItemIfIndexes.contains(IntegerOf(*ifRow->Find(1))))
            continue;
        // Present Ethernet-like ports are added with no client; all other ports stay unlisted.
        if (IntegerOf(*ifRow->Find(8)) != IfStatusNotPresent && IsEthernetType(IntegerOf(*ifRow->Find(3))))
            AddFromIfRow(*ifRow, THWAddr::Broadcast);
    }
}

// The optional steps of duplex, VLANs, trunk VLANs and neighbours: each does
// nothing unless its Query flag is set.
void TSNMPSwitchInfo::GetDuplexStatus(const std::atomic<bool>* /*abort*/)
{
    if (!QueryDuplex)
        return;
}

void TSNMPSwitchInfo::GetLLDPInfo(const std::atomic<bool>* /*abort*/)
{
    if (!QueryLLDP)
        return;
}

void TSNMPSwitchInfo::GetCDPInfo(const std::atomic<bool>* /*abort*/)
{
    if (!QueryCDP)
        return;
}

void TSNMPSwitchInfo::GetVLANMembership(const std::atomic<bool>* /*abort*/)
{
    if (!QueryVLANs)
        return;
}

void TSNMPSwitchInfo::GetTrunkLimitVLAN(const std::atomic<bool>* /*abort*/)
{
    if (!QueryVLANs)
        return;
}

void TSNMPSwitchInfo::GetBridgingIndexed(const TSNMPTable& ifTable, const std::atomic<bool>* abort)
{
    // The VLAN number must not outlive this step, whatever leaves it.
    struct TVLANReset
    {
        TSNMPAuthInfo& Auth;
        ~TVLANReset() { Auth.VLAN = 0; }
    } reset{AuthInfo};

    // Only ids 2 to 4094 are queried. Each pass runs the whole bridge join again with
    // AuthInfo.VLAN set to that id.
    for (const auto& [id, name] : VLANNames) {
        if (id < 2 || id > 4094)
            continue;
        AuthInfo.VLAN = id;
        UpdateProgress("MIB for VLAN " + std::to_string(id));
        GetBridgingValues(ifTable, abort);
    }
}

// --- TSNMPRouterInfo ---------------------------------------------------------

void TSNMPRouterInfo::GetInfo(const std::atomic<bool>* abort)
{
    Items.Clear();
    // With no host there are no queries, and the list stays empty.
    if (AuthInfo.HostName.empty())
        return;

    UpdateProgress("ipNetToPhysicalTable");
    TSNMPTable physical;
    // Column 4 is the physical address; column 3, the net address, is filled from the key below.
    if (GetTableValues("1.3.6.1.2.1.4.35.1", {4, 3}, physical, abort)) {
        // skip 1 passes over the ifIndex arc at the front of the key.
        SetNetAddrFromKey(physical, {4}, 3, 1);
        for (const auto& [key, row] : physical)
            if (row->HasKeys({4, 3}))
                Items.AddIfNotExists(row->Find(4)->GetAsHWAddr(), row->Find(3)->GetAsIPAddr());
    }

    const auto media = [&](const char* step, const char* baseOID) {
        UpdateProgress(step);
        TSNMPTable table;
        if (!GetTableValues(baseOID, {2, 3}, table, abort))
            return;
        // The IP is the last four key arcs, stored as a four-byte string.
        SetOctStrFromKey(table, {2}, 3, 4);
        // A pair repeated across the three tables is kept once.
        for (const auto& [key, row] : table)
            if (row->HasKeys({2, 3}))
                Items.AddIfNotExists(row->Find(2)->GetAsHWAddr(), row->Find(3)->GetAsIPAddr());
    };
    media("atTable", "1.3.6.1.2.1.3.1.1");
    media("ipNetToMediaTable", "1.3.6.1.2.1.4.22.1");
}

// --- TSNMPBasicDeviceInfo, TSNMPExtraDeviceInfo ------------------------------

bool TSNMPBasicDeviceInfo::GetSuccess() const
{
    if (!Success)
        return false;
    // True only after a complete read with at least one non-empty field.
    return !UpTime.GetAsTimeString().empty() || !Descr.GetAsString().empty() || !Contact.GetAsString().empty() ||
           !Name.GetAsString().empty() || !Location.GetAsString().empty();
}

void TSNMPBasicDeviceInfo::GetInfo(const std::atomic<bool>* /*abort*/)
{
    // && stops at the first failed read; the values read before it keep their contents.
    Success = GetSimpleValue("1.3.6.1.2.1.1.1.0", Descr) && GetSimpleValue("1.3.6.1.2.1.1.3.0", UpTime) &&
              GetSimpleValue("1.3.6.1.2.1.1.4.0", Contact) && GetSimpleValue("1.3.6.1.2.1.1.5.0", Name) &&
              GetSimpleValue("1.3.6.1.2.1.1.6.0", Location);
}

void TSNMPExtraDeviceInfo::GetInfo(const std::atomic<bool>* abort)
{
    TSNMPBasicDeviceInfo::GetInfo(abort);
    // Entities are read only when every basic value arrived.
    if (!Success)
        return;
    TSNMPTable table;
    if (!GetTableValues("1.3.6.1.2.1.47.1.1.1.1", {5, 7, 11, 12, 13}, table, abort))
        return;
    for (const auto& [key, row] : table) {
        const TSNMPValue* physicalClass = row->Find(5);
        if (!physicalClass)
            continue;
        Assert(physicalClass->Kind == svkInteger, UnitName, LinePhysicalClass);
        // Only entries of physical class 3, chassis, are kept.
        if (physicalClass->GetAsInteger() != 3)
            continue;
        auto item = std::make_unique<TentPhysicalItem>();
        item->PhysicalClass = 3;
        // A missing column gives an empty string.
        item->PhysicalName = row->GetStringOrBlank(7);
        item->SerialNum = row->GetStringOrBlank(11);
        item->MfgName = row->GetStringOrBlank(12);
        item->ModelName = row->GetStringOrBlank(13);
        PhysicalItems.push_back(std::move(item));
    }
}
