#pragma once
// The SNMP collectors: each one is the engine for one device and turns its tables
// into the results the mapping tree and the device windows read (switch ports with
// their clients, the router's MAC and IP pairs, device descriptions).

#include "Common.SNMPCore.h"
#include "IPUtil.Cross.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The neighbour facts (LLDP or CDP) of one port, one per line, unique without
// regard to case, in the order found.
class TNeighInfo
{
public:
    THWAddr NeighborHW;   // MAC of the neighbour's port; only the LLDP step sets it

    // -1, and nothing added, for the empty text or a line already present.
    int Add(const std::string& line);
    int IndexOf(std::string_view line) const;   // without regard to case; -1 when absent
    // The lines joined by one blank; empty without lines.
    std::string ToString() const;
    // Replaces the lines with the text's lines (split at CR, LF or CR LF), each through Add.
    void SetText(std::string_view text);
    void Clear() { FLines.clear(); }

    int Count() const noexcept { return static_cast<int>(FLines.size()); }
    const std::string& operator[](int index) const { return FLines.at(static_cast<std::size_t>(index)); }
    const std::vector<std::string>& Lines() const noexcept { return FLines; }

private:
    std::vector<std::string> FLines;
};

// VLAN number to VLAN name.
using TVLANList = std::map<std::int32_t, std::string>;

// What a switch reports per interface rather than per client. Every item of
// one interface may point at the same record, so an uplink with thousands of
// clients or a trunk with a thousand VLANs holds these facts once.
struct TPortFacts
{
    std::uint8_t Duplex = 0;   // 0 not read, 1 unknown, 2 half, 3 full
    TVLANList TrunkVLANs;      // allowed VLANs of a trunk that does not allow all
    TVLANList VLANs;           // member VLANs
    TNeighInfo LLDP;
    TNeighInfo CDP;
};

// One (port, client) pair of a switch.
class TSwitchInfoItem
{
public:
    std::int32_t IfIndex = 0;
    std::string IfDescr;
    std::int64_t IfSpeed = 0;          // bits per second
    std::int32_t IfOperStatus = 0;     // IF-MIB: 1 up, 2 down, ... 7 lowerLayerDown
    std::int32_t IfAdminStatus = 0;    // 0 when not read
    THWAddr ClientHW;                  // the zero MAC: a port without client
    std::uint32_t InErrors = 0;
    std::uint32_t OutErrors = 0;
    std::uint32_t InDiscards = 0;
    std::uint32_t OutDiscards = 0;
    std::string IfAlias;
    // Shared by the items of one interface; null when the item carries none of these facts.
    std::shared_ptr<TPortFacts> PortFacts;

    std::uint8_t Duplex() const noexcept { return PortFacts ? PortFacts->Duplex : 0; }
    const TVLANList& TrunkVLANs() const noexcept;
    const TVLANList& VLANs() const noexcept;
    const TNeighInfo& LLDP() const noexcept;
    const TNeighInfo& CDP() const noexcept;
    // The item's facts record, created empty when it has none yet.
    TPortFacts& GetPortFacts();
};

// In the order found; one interface may have several items, and the same
// (interface, MAC) pair may occur twice when two steps find it.
using TSwitchInfoList = std::vector<std::unique_ptr<TSwitchInfoItem>>;

// One ARP entry of the router.
struct TRouterInfoItem
{
    THWAddr HWAddr;
    TIPAddr IPAddr;
};

// The router's ARP entries in the order of addition, no (MAC, IP) pair twice
// when filled through AddIfNotExists.
class TRouterInfoList
{
public:
    bool Exists(const THWAddr& mac, const TIPAddr& ip) const;
    void AddIfNotExists(const THWAddr& mac, const TIPAddr& ip);
    void Clear();

    std::size_t size() const noexcept { return FItems.size(); }
    bool empty() const noexcept { return FItems.empty(); }
    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    const TRouterInfoItem& operator[](std::size_t index) const { return FItems.at(index); }
    std::vector<TRouterInfoItem>::const_iterator begin() const noexcept { return FItems.begin(); }
    std::vector<TRouterInfoItem>::const_iterator end() const noexcept { return FItems.end(); }

private:
    struct PairHash
    {
        std::size_t operator()(const TRouterInfoItem& item) const noexcept;
    };
    struct PairEqual
    {
        bool operator()(const TRouterInfoItem& left, const TRouterInfoItem& right) const;
    };

    std::vector<TRouterInfoItem> FItems;
    std::unordered_set<TRouterInfoItem, PairHash, PairEqual> FIndex;   // the pairs of FItems
};

// (host name, step text); called on the collecting thread.
using TSNMPProgressEvent = std::function<void(const std::string& host, const std::string& step)>;

// The abstract collector. The caller fills AuthInfo, then calls GetInfo with its
// abort flag (may be null), then reads the descendant's results and GetSuccess.
class TSNMPInfo : public TSNMPEngine
{
public:
    TSNMPProgressEvent OnProgress;

    // Whether the last GetInfo found anything.
    virtual bool GetSuccess() const = 0;
    virtual void GetInfo(const std::atomic<bool>* abort);

    // The index part of a row key ("1.4.10.0.0.1") as bytes, one per arc (low 8
    // bits), but only when the row has every required column and lacks column.
    // False, data empty, otherwise or when an arc is not a decimal number.
    static bool GetDataFromKey(const std::string& key, const TSNMPRow& row,
                               std::initializer_list<std::uint8_t> required, std::uint8_t column,
                               std::vector<std::uint8_t>& data);
    // Fills column with the InetAddress (type byte, length byte, address) that the
    // key holds after skip bytes: 4 bytes at most for IPv4(z), 16 for IPv6(z).
    static void SetNetAddrFromKey(TSNMPTable& table, std::initializer_list<std::uint8_t> required,
                                  std::uint8_t column, int skip);
    // Fills column with the last length key bytes (a MAC, an IPv4 address).
    static void SetOctStrFromKey(TSNMPTable& table, std::initializer_list<std::uint8_t> required,
                                 std::uint8_t column, int length);

protected:
    void UpdateProgress(const std::string& step);
};

// The collector for one managed switch: one item per (port, client), plus one
// client-less item per Ethernet port without clients.
class TSNMPSwitchInfo : public TSNMPInfo
{
public:
    TSwitchInfoList Items;
    TVLANList VLANNames;   // filled by the VLAN step; its ids 2..4094 get per-VLAN bridge walks
    bool QueryDuplex = false;
    bool QueryVLANs = false;
    bool QueryLLDP = false;
    bool QueryCDP = false;

    bool GetSuccess() const override { return !Items.empty(); }
    void GetInfo(const std::atomic<bool>* abort) override;

    // The one way in which steps add clients and ports. The zero MAC adds nothing;
    // the broadcast MAC adds a client-less item; another MAC first fills the
    // interface's first client-less item, else adds an item.
    void AddFromIfRow(const TSNMPRow& ifRow, const THWAddr& mac);

    // Rows lacking column get the key as an integer (or the arc after the last ".").
    static void CreateIndex(TSNMPTable& table, std::uint8_t column);
    // Bit 0 is the most significant bit of the first byte, as in SNMP port lists.
    static void BytesToBits(std::span<const std::uint8_t> bytes, std::vector<bool>& bits);

protected:
    // The steps, in the order GetInfo calls them.
    bool GetIfTable(TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void GetBridgingValues(const TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void GetEapolLastFrame(const TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void GetLevelThreeInfo(const TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void GetSessionClientMacAddress(const TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void GetPortSecConfigMacAddress(const TSNMPTable& ifTable, const std::atomic<bool>* abort);
    void AddRemainingPorts(const TSNMPTable& ifTable);
    void GetDuplexStatus(const std::atomic<bool>* abort);
    void GetLLDPInfo(const std::atomic<bool>* abort);
    void GetCDPInfo(const std::atomic<bool>* abort);
    void GetVLANMembership(const std::atomic<bool>* abort);
    void GetTrunkLimitVLAN(const std::atomic<bool>* abort);
    void GetBridgingIndexed(const TSNMPTable& ifTable, const std::atomic<bool>* abort);

    // The engine that walks one VLAN's bridge instance: a copy of AuthInfo with the
    // VLAN number set (community@VLAN or context vlan-VLAN). The walks of several VLANs
    // run at the same time, each on its own engine; called on the collecting thread.
    virtual std::unique_ptr<TSNMPEngine> CreateVLANEngine(std::int32_t vlan) const;

    // Adds (or renames) a member VLAN, or an allowed VLAN of a limited trunk, on
    // every item of the interface; an id without a name in VLANNames is "Default".
    void SetIfVLAN(std::int32_t ifIndex, std::int32_t vlan);
    void SetTrunkVLAN(std::int32_t ifIndex, std::int32_t vlan);

private:
    // The bridge tables of one bridge instance, as far as the walks got.
    struct TBridgeTables
    {
        TSNMPTable BasePorts;   // dot1dBasePortTable
        TSNMPTable Fdb;         // dot1dTpFdbTable, or dot1qTpFdbTable in its place
        bool HaveBasePorts = false;
        bool HaveFdb = false;   // both walked and the abort flag clear: the join can run
    };
    // The walks of GetBridgingValues through engine, with their dumps; touches nothing
    // of the collector, so several may run at once.
    static void WalkBridgeTables(TSNMPEngine& engine, TBridgeTables& tables, const std::atomic<bool>* abort);
    // Adds the learned clients of the tables to Items.
    void JoinBridgeTables(const TSNMPTable& ifTable, const TBridgeTables& tables);

    // The two halves of GetVLANMembership: the names, then the ports' memberships.
    void GetVLANList(const std::atomic<bool>* abort);
    void GetVLANInfo(const std::atomic<bool>* abort);
    // Calls fact for the facts record of every item of the interface. The items of
    // one interface share one record, so a fact is stored once per port however
    // many clients the port has; items without facts get a record shared among them.
    template <class TFact>
    void ForPortFacts(std::int32_t ifIndex, TFact&& fact);
    const std::string& VLANName(std::int32_t vlan) const;
    // The interface of a bridge port number (Q-BRIDGE port lists, LLDP local
    // ports); a number the bridge did not list is taken as the interface index.
    std::int32_t IfIndexOfPort(std::int32_t port) const;

    struct TPortItems
    {
        std::vector<TSwitchInfoItem*> Items;
        std::vector<TPortFacts*> Facts;   // distinct records of Items, once bound
    };
    static constexpr std::size_t NoPortItems = static_cast<std::size_t>(-1);
    std::unordered_map<std::int32_t, TPortItems> FPortItems;
    std::size_t FPortItemsCount = NoPortItems;   // Items.size() when FPortItems was built
    void IndexPortItems();
    struct TPortItemsScope;
    // Bridge port to interface index, from the default bridge instance.
    std::unordered_map<std::int32_t, std::int32_t> FBasePortIfIndex;

    // Look-ups that replace the linear searches over Items and the interface table;
    // they hold positions in table or list order, so results come out in the same
    // order as a search from the start would find them.
    struct TIfRowIndex
    {
        const TSNMPTable* Table = nullptr;
        std::unordered_map<std::int32_t, std::vector<const TSNMPRow*>> Rows;   // by ifIndex
    };
    const std::vector<const TSNMPRow*>& IfRowsFor(const TSNMPTable& ifTable, std::int32_t ifIndex);
    void SyncItemIndex();
    void ResetItemIndex();
    void GetMacTableByIfIndex(const TSNMPTable& ifTable, const std::atomic<bool>* abort, std::string_view baseOID,
                              std::uint8_t column, const char* dumpName, const char* errorPrefix);

    TIfRowIndex FIfRows;
    std::unordered_map<std::int32_t, std::deque<std::size_t>> FClientless;   // item positions, ascending
    std::unordered_set<std::int32_t> FItemIfIndexes;
    std::size_t FIndexedItems = 0;   // Items[0, FIndexedItems) are in the two indexes above
};

// The router collector: every (MAC, IP) pair of its three ARP tables, once.
class TSNMPRouterInfo : public TSNMPInfo
{
public:
    TRouterInfoList Items;

    bool GetSuccess() const override { return !Items.empty(); }
    void GetInfo(const std::atomic<bool>* abort) override;
};

// The five values of the MIB-II system group.
class TSNMPBasicDeviceInfo : public TSNMPInfo
{
public:
    bool Success = false;   // all five reads of the last GetInfo answered
    TSNMPValue UpTime;
    TSNMPValue Descr;
    TSNMPValue Contact;
    TSNMPValue Name;
    TSNMPValue Location;

    // False unless Success and at least one of the texts is not empty.
    bool GetSuccess() const override;
    // Five single GETs; none is sent once abort is set, and Success stays false then.
    void GetInfo(const std::atomic<bool>* abort) override;
};

// The system group plus the chassis entries of the physical-entity table.
class TSNMPExtraDeviceInfo : public TSNMPBasicDeviceInfo
{
public:
    struct TentPhysicalItem
    {
        std::uint8_t PhysicalClass = 0;   // always 3, chassis
        std::string PhysicalName;
        std::string SerialNum;
        std::string MfgName;
        std::string ModelName;
    };

    // Not emptied by GetInfo: a second call lists the chassis again.
    std::vector<std::unique_ptr<TentPhysicalItem>> PhysicalItems;

    void GetInfo(const std::atomic<bool>* abort) override;
};
