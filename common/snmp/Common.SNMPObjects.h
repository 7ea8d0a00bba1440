#pragma once
// The SNMP objects the collectors read, by name: per table the OID of its entry (the
// base of a walk) and the numbers of the columns taken from it, per scalar its OID.
// Tests and benches that build or check those tables use the same names.

#include <cstdint>
#include <string>
#include <string_view>

namespace SNMPObjects {

using TColumn = std::uint8_t;

// The prefix of every cell of one column: "entry.column." (the row index follows).
inline std::string ColumnPrefix(std::string_view entry, TColumn column)
{
    return std::string(entry) + "." + std::to_string(column) + ".";
}

// MIB-II system group.
namespace System {
constexpr std::string_view Descr = "1.3.6.1.2.1.1.1.0";
constexpr std::string_view UpTime = "1.3.6.1.2.1.1.3.0";
constexpr std::string_view Contact = "1.3.6.1.2.1.1.4.0";
constexpr std::string_view Name = "1.3.6.1.2.1.1.5.0";
constexpr std::string_view Location = "1.3.6.1.2.1.1.6.0";
} // namespace System

// IF-MIB ifXTable; its two columns are copied into the ifTable's rows.
namespace IfXTable {
constexpr std::string_view OID = "1.3.6.1.2.1.31.1.1.1";
constexpr TColumn HighSpeed = 15;   // megabits per second
constexpr TColumn Alias = 18;
} // namespace IfXTable

// IF-MIB ifTable.
namespace IfTable {
constexpr std::string_view OID = "1.3.6.1.2.1.2.2.1";
constexpr TColumn Index = 1;
constexpr TColumn Descr = 2;
constexpr TColumn Type = 3;
constexpr TColumn Speed = 5;   // bits per second; from ifHighSpeed where the ifXTable has it
constexpr TColumn AdminStatus = 7;
constexpr TColumn OperStatus = 8;
constexpr TColumn InDiscards = 13;
constexpr TColumn InErrors = 14;
constexpr TColumn OutDiscards = 19;
constexpr TColumn OutErrors = 20;
// Not an ifTable column: the ifXTable's ifAlias, kept in the row under its own number.
constexpr TColumn Alias = IfXTable::Alias;

constexpr std::int32_t StatusNotPresent = 6;   // ifOperStatus notPresent
} // namespace IfTable

// BRIDGE-MIB dot1dBasePortTable.
namespace BasePortTable {
constexpr std::string_view OID = "1.3.6.1.2.1.17.1.4.1";
constexpr TColumn Port = 1;
constexpr TColumn IfIndex = 2;
} // namespace BasePortTable

// BRIDGE-MIB dot1dTpFdbTable. The address column is not served by every agent; the
// collector fills it from the row index.
namespace TpFdbTable {
constexpr std::string_view OID = "1.3.6.1.2.1.17.4.3.1";
constexpr TColumn Address = 1;
constexpr TColumn Port = 2;
constexpr TColumn Status = 3;

constexpr std::int32_t StatusLearned = 3;
} // namespace TpFdbTable

// Q-BRIDGE-MIB dot1qTpFdbTable, walked in the dot1dTpFdbTable's place with the same
// column numbers.
namespace QTpFdbTable {
constexpr std::string_view OID = "1.3.6.1.2.1.17.7.1.2.2.1";
constexpr TColumn Address = TpFdbTable::Address;
constexpr TColumn Port = TpFdbTable::Port;
constexpr TColumn Status = TpFdbTable::Status;
} // namespace QTpFdbTable

// IEEE8021-PAE-MIB dot1xAuthStatsTable.
namespace AuthStatsTable {
constexpr std::string_view OID = "1.0.8802.1.1.1.1.2.2.1";
constexpr TColumn LastEapolFrameSource = 12;
} // namespace AuthStatsTable

// IP-MIB ipNetToPhysicalTable. The collectors fill the address column from the index.
namespace NetToPhysicalTable {
constexpr std::string_view OID = "1.3.6.1.2.1.4.35.1";
constexpr TColumn IfIndex = 1;
constexpr TColumn NetAddress = 3;
constexpr TColumn PhysAddress = 4;
} // namespace NetToPhysicalTable

// RFC 1213 atTable.
namespace AtTable {
constexpr std::string_view OID = "1.3.6.1.2.1.3.1.1";
constexpr TColumn IfIndex = 1;
constexpr TColumn PhysAddress = 2;
constexpr TColumn NetAddress = 3;
} // namespace AtTable

// IP-MIB ipNetToMediaTable.
namespace NetToMediaTable {
constexpr std::string_view OID = "1.3.6.1.2.1.4.22.1";
constexpr TColumn IfIndex = 1;
constexpr TColumn PhysAddress = 2;
constexpr TColumn NetAddress = 3;
} // namespace NetToMediaTable

// CISCO-AUTH-FRAMEWORK-MIB cafSessionTable.
namespace SessionTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.656.1.4.1.1";
constexpr TColumn ClientMacAddress = 2;
} // namespace SessionTable

// CISCO-PORT-SECURITY-MIB cpsIfConfigTable.
namespace PortSecIfConfigTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.315.1.2.1.1";
constexpr TColumn SecureLastMacAddress = 10;
} // namespace PortSecIfConfigTable

// EtherLike-MIB dot3StatsTable.
namespace Dot3StatsTable {
constexpr std::string_view OID = "1.3.6.1.2.1.10.7.2.1";
constexpr TColumn Index = 1;
constexpr TColumn DuplexStatus = 19;   // 1 unknown, 2 half, 3 full
} // namespace Dot3StatsTable

// The rcPortTable of Nortel/Avaya switches.
namespace RcPortTable {
constexpr std::string_view OID = "1.3.6.1.4.1.2272.1.4.10.1.1";
constexpr TColumn Index = 1;
constexpr TColumn OperDuplex = 13;   // 1 half, 2 full

constexpr std::int32_t DuplexHalf = 1;
constexpr std::int32_t DuplexFull = 2;
} // namespace RcPortTable

// CISCO-VTP-MIB vtpVlanTable. The index is (management domain, VLAN id); the
// collector puts the VLAN id into the Index column.
namespace VtpVlanTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.46.1.3.1.1";
constexpr TColumn Index = 1;
constexpr TColumn Name = 4;
} // namespace VtpVlanTable

// Q-BRIDGE-MIB dot1qVlanStaticTable, indexed by the VLAN id.
namespace VlanStaticTable {
constexpr std::string_view OID = "1.3.6.1.2.1.17.7.1.4.3.1";
constexpr TColumn Name = 1;
} // namespace VlanStaticTable

// CISCO-VLAN-MEMBERSHIP-MIB vmMembershipTable, indexed by the ifIndex, which the
// collector puts into the Index column.
namespace VmMembershipTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.68.1.2.2.1";
constexpr TColumn Index = 1;
constexpr TColumn Vlan = 2;
} // namespace VmMembershipTable

// Q-BRIDGE-MIB dot1qVlanCurrentTable, indexed by (time mark, VLAN id).
namespace VlanCurrentTable {
constexpr std::string_view OID = "1.3.6.1.2.1.17.7.1.4.2.1";
constexpr TColumn EgressPorts = 4;   // a port list: bit 0 is bridge port 1
} // namespace VlanCurrentTable

// CISCO-VTP-MIB vlanTrunkPortTable, indexed by the ifIndex, which the collector
// puts into the Index column. The enabled-VLAN maps cover VLANs 0-1023, 1024-2047,
// 2048-3071 and 3072-4095.
namespace VlanTrunkPortTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.46.1.6.1.1";
constexpr TColumn Index = 1;
constexpr TColumn VlansEnabled = 4;
constexpr TColumn VlansEnabled2k = 17;
constexpr TColumn VlansEnabled3k = 18;
constexpr TColumn VlansEnabled4k = 19;
} // namespace VlanTrunkPortTable

// LLDP-MIB lldpRemTable, indexed by (time mark, local port, remote index).
namespace LldpRemTable {
constexpr std::string_view OID = "1.0.8802.1.1.2.1.4.1.1";
constexpr TColumn LocalPortNum = 2;
constexpr TColumn Index = 3;
constexpr TColumn ChassisIdSubtype = 4;
constexpr TColumn ChassisId = 5;
constexpr TColumn PortIdSubtype = 6;
constexpr TColumn PortId = 7;
constexpr TColumn PortDesc = 8;
constexpr TColumn SysName = 9;
constexpr TColumn SysDesc = 10;
constexpr TColumn SysCapSupported = 11;
constexpr TColumn SysCapEnabled = 12;
} // namespace LldpRemTable

// CISCO-CDP-MIB cdpCacheTable, indexed by (ifIndex, device index).
namespace CdpCacheTable {
constexpr std::string_view OID = "1.3.6.1.4.1.9.9.23.1.2.1.1";
constexpr TColumn DeviceId = 6;
constexpr TColumn DevicePort = 7;
constexpr TColumn Platform = 8;
constexpr TColumn Capabilities = 9;
constexpr TColumn SysName = 17;
constexpr TColumn PrimaryMgmtAddrType = 19;
constexpr TColumn PrimaryMgmtAddr = 20;
constexpr TColumn PhysLocation = 23;

constexpr std::int32_t AddrTypeIP = 1;
} // namespace CdpCacheTable

// ENTITY-MIB entPhysicalTable.
namespace EntPhysicalTable {
constexpr std::string_view OID = "1.3.6.1.2.1.47.1.1.1.1";
constexpr TColumn Class = 5;
constexpr TColumn Name = 7;
constexpr TColumn SerialNum = 11;
constexpr TColumn MfgName = 12;
constexpr TColumn ModelName = 13;

constexpr std::int32_t ClassChassis = 3;
} // namespace EntPhysicalTable

} // namespace SNMPObjects
