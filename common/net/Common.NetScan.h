#pragma once
// The local subnet scan: the list of every address of the local IPv4 networks
// with the MAC found for each, and the NetBIOS node-status query (RFC 1002)
// that finds a machine's MAC and name when the neighbour table does not.

#include "AssocList.h"
#include "Common.Socket.h"
#include "IPUtil.Cross.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Key: an IPv4 address in network byte order; value: its MAC, the zero MAC
// until one is found. Ordered by the stored number, not by address: callers
// iterate by index.
class TScannableIPAddrList : public TLockableAssocList<std::uint32_t, THWAddr>
{
public:
    // Built from the local interfaces at once.
    TScannableIPAddrList();

    // Rebuilds the list from the local interfaces that are up.
    void GetItems();
    // The same from a given interface list.
    void GetItems(const TCustomIfList& ifList);

    // Local networks taken into account, those too large to list included, once
    // per local address in them.
    std::uint32_t NetworkCount = 0;
};

// One entry of a node-status name table, as on the wire.
struct TNBName
{
    std::array<std::uint8_t, 15> Name;   // padded with blanks
    std::uint8_t Suffix;                 // name type; 0 = workstation / machine name
    std::array<std::uint8_t, 2> Flags;   // bit 7 of Flags[0]: group name

    std::uint8_t GetNameType() const noexcept { return Suffix; }
    bool IsGroup() const noexcept { return (Flags[0] & 0x80) != 0; }
};
static_assert(sizeof(TNBName) == 18);

class TNetBios : public TUDPSocket
{
public:
    // One node-status query to UDP port 137, waiting up to one second for the
    // answer. True when a well-formed answer with the MAC came back; the name is
    // set whenever the answer named the machine, even when the result is false.
    bool GetInfo(const TIPAddr& ipAddr, THWAddr& hwAddr, std::string& name);

    // Parses one reply datagram of the query with that transaction id.
    static bool ParseInfo(std::uint16_t transactionId, std::span<const std::uint8_t> reply, std::string& name,
                          THWAddr& hwAddr);
    // The 15 name bytes as Latin-1, in UTF-8, trimmed of blanks and control characters.
    static std::string NameToString(const TNBName& nbName);
};

// Steps of a mapping run that both programs take, one address per call; the
// callers run them in parallel and count their own attempts.

// The address's MAC: the neighbour table first, then a NetBIOS node-status
// query. False when neither gives a MAC other than the zero MAC.
bool ProbeHWAddr(const TIPAddr& ipAddr, THWAddr& hwAddr);
// The address's host name: the system resolver first, then NetBIOS (whose reply
// may name only groups, which names nobody). False when neither gives a name.
bool LookUpHostName(const TIPAddr& ipAddr, std::string& name);
