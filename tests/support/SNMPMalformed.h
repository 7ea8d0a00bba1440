#pragma once
// Replies that no encoder writes, as broken or hostile agents send them: v1/v2c
// answers built from encoded varbinds, and the kinds of malformed varbind lists that
// a manager must drop. Needs only the SNMP library (no test framework).

#include "asn1util.h"
#include "snmpsend.h"

#include <cstdint>
#include <string>
#include <vector>

// One varbind from its encoded name and value elements.
inline std::string RawVarbind(const std::string& name, const std::string& value)
{
    return ASNObject(name + value, ASNTagSequence);
}

inline std::string RawName(const std::string& oid)
{
    return ASNObject(MibToId(oid), ASNTagObjectID);
}

// A v1/v2c Response to request whose varbind list holds the encoded varbinds; the
// list claims listExtra octets more than it holds (a list running past the datagram).
inline std::string RawCommunityAnswer(const TSNMPRec& request, const std::string& varbinds,
                                      std::uint32_t listExtra = 0)
{
    const std::string list =
        std::string(1, static_cast<char>(ASNTagSequence)) +
        ASNEncLen(static_cast<std::uint32_t>(varbinds.size()) + listExtra) + varbinds;
    const std::string pdu = ASNObject(ASNObject(ASNEncInt(request.ID), ASNTagInteger) +
                                          ASNObject(ASNEncInt(0), ASNTagInteger) +
                                          ASNObject(ASNEncInt(0), ASNTagInteger) + list,
                                      PDUGetResponse);
    return ASNObject(ASNObject(ASNEncInt(request.Version), ASNTagInteger) +
                         ASNObject(request.Community, ASNTagOctetString) + pdu,
                     ASNTagSequence);
}

// A varbind list that does not decode, by kind; oid names the object it pretends to be.
struct TMalformedList
{
    const char* Kind;
    std::string Varbinds;
    std::uint32_t ListExtra = 0;
};

inline std::vector<TMalformedList> MalformedLists(const std::string& oid)
{
    const std::string five = ASNObject(ASNEncInt(5), ASNTagInteger);
    return {
        {"zero-length INTEGER", RawVarbind(RawName(oid), std::string("\x02\x00", 2))},
        {"empty OID", RawVarbind(std::string("\x06\x00", 2), five)},
        {"40-byte INTEGER", RawVarbind(RawName(oid), ASNObject(std::string(40, '\x01'), ASNTagInteger))},
        {"over-long sub-identifier",
         RawVarbind(ASNObject(MibToId(oid) + std::string(6, '\x81') + '\x01', ASNTagObjectID), five)},
        {"varbind list past the datagram", RawVarbind(RawName(oid), five), 40},
    };
}
