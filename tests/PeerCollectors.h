// Collectors pointed at the simulated agents of the fixture "snmp_peers".
#pragma once

#include "Common.SNMPInfo.h"
#include "PeerAgents.h"

#include <string>

namespace Peers {

// Where the agents' device folders are (each with its .snmprec files), ending in '/'.
inline const std::string DevicesDir = std::string(PEER_DEVICES_DATA_DIR) + "/";

inline void UseV2c(TSNMPInfo& info, const std::string& host, const std::string& community = PEER_COMMUNITY)
{
    info.AuthInfo.HostName = host;
    info.AuthInfo.Version = snmpV2c;
    info.AuthInfo.Community = community;
}

} // namespace Peers
