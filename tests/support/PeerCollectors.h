// Collectors pointed at the simulated agents of the fixture "snmp_peers".
#pragma once

#include "Common.SNMPInfo.h"
#include "PeerAgents.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Peers {

// Where the agents' device folders are (each with its .snmprec files), ending in '/'.
inline const std::string DevicesDir = std::string(PEER_DEVICES_DATA_DIR) + "/";

inline void UseV2c(TSNMPInfo& info, const std::string& host, const std::string& community = PEER_COMMUNITY)
{
    info.AuthInfo.HostName = host;
    info.AuthInfo.Version = snmpV2c;
    info.AuthInfo.Community = community;
}

// The recordings of real devices the agents serve, by name (community), sorted. The
// agents serve them only when the folder and its completed/ copies are both there,
// so without either the list is empty and the tests using it skip.
inline std::vector<std::string> RecordingNames()
{
    const std::filesystem::path dir = VELTRANE_DEVICES_DIR;
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(dir) || !std::filesystem::is_directory(dir / "completed"))
        return names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".snmprec")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A completed copy (with the join columns the trimmed original lacks) is served on
// PEER_REC_COMPLETED_ADDR, the original on PEER_REC_ADDR.
inline bool HasCompletedCopy(const std::string& name)
{
    return std::filesystem::exists(std::filesystem::path(VELTRANE_DEVICES_DIR) / "completed" / (name + ".snmprec"));
}

} // namespace Peers
