#pragma once
// The part of BER (X.690) that SNMP messages use: one-octet tags, definite
// lengths, INTEGER, OCTET STRING, NULL, OBJECT IDENTIFIER, SEQUENCE and the SNMP
// application types. Encoded data and octet-string values are byte strings held
// in std::string; decoded numbers, OIDs and addresses come back as text.
//
// Positions inside a buffer are 1-based; decoders take the position in-out and
// leave it on the first octet they did not consume. Nothing here throws: a
// damaged element decodes as an empty text.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int ASNTagBoolean = 0x01;
inline constexpr int ASNTagInteger = 0x02;
inline constexpr int ASNTagOctetString = 0x04;
inline constexpr int ASNTagNull = 0x05;
inline constexpr int ASNTagObjectID = 0x06;
inline constexpr int ASNTagEnumerated = 0x0A;
inline constexpr int ASNTagSequence = 0x30;
inline constexpr int ASNTagSetOf = 0x31;
inline constexpr int ASNTagIpAddress = 0x40;
inline constexpr int ASNTagCounter32 = 0x41;
inline constexpr int ASNTagGauge32 = 0x42;
inline constexpr int ASNTagTimeTicks = 0x43;
inline constexpr int ASNTagOpaque = 0x44;
inline constexpr int ASNTagCounter64 = 0x46;
// SNMPv2 varbind exceptions: a value of this type has no contents.
inline constexpr int ASNTagNoSuchObject = 0x80;
inline constexpr int ASNTagNoSuchInstance = 0x81;
inline constexpr int ASNTagEndOfMibView = 0x82;
// SNMP PDU types.
inline constexpr int PDUGetRequest = 0xA0;
inline constexpr int PDUGetNextRequest = 0xA1;
inline constexpr int PDUGetResponse = 0xA2;
inline constexpr int PDUSetRequest = 0xA3;
inline constexpr int PDUTrap = 0xA4;   // SNMPv1 only
inline constexpr int PDUGetBulkRequest = 0xA5;
inline constexpr int PDUInformRequest = 0xA6;
inline constexpr int PDUTrapV2 = 0xA7;
inline constexpr int PDUReport = 0xA8;

// Encoders: each returns the octets it describes.
std::string ASNEncLen(std::uint32_t length);
std::string ASNEncInt(std::int64_t value);
std::string ASNEncUInt(std::uint32_t value);       // never a sign octet: 200 gives C8
std::string ASNEncOIDItem(std::uint64_t value);    // wide enough for 40 * X + Y
std::string ASNObject(std::string_view contents, int tag);   // tag: low 8 bits
std::string MibToId(std::string_view mib);          // OID contents, without tag and length

// Takes the first "."-separated arc off text; empty, non-decimal or out-of-range
// parts count as 0.
std::uint32_t WalkInt(std::string& text);

// Decoders.
std::uint32_t ASNDecLen(int& pos, std::string_view buffer);
std::uint64_t ASNDecOIDItem(int& pos, std::string_view buffer);
std::string IdToMib(std::string_view data);
// Decodes the element at pos. Constructed elements (tag bit 0x20) return their
// contents and leave pos on the first inner element, so one call steps into them.
std::string ASNItem(int& pos, std::string_view buffer, int& valueType);
