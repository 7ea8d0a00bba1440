#pragma once
// The collectors' results that the mapping tree reads: switch ports with their
// clients, the router's MAC and IP pairs, and the neighbour facts of a port.

#include "IPUtil.Cross.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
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
