#pragma once
// One SNMP message (v1, v2c, or v3 with user-based security) as a record that
// encodes itself into one datagram and decodes one. Every string of a record
// (community, engine IDs, user name, passwords, keys, salt, values) is a byte
// string held in std::string; OIDs are dotted text.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum TV3Flags : std::uint8_t { NoAuthNoPriv = 0, AuthNoPriv = 1, AuthPriv = 2 };
enum TV3Auth : std::uint8_t { AuthMD5 = 0, AuthSHA1 = 1 };
enum TV3Priv : std::uint8_t { PrivDES = 0, Priv3DES = 1, PrivAES = 2 };

// What SNMPv3 time synchronisation learnt about the authoritative engine.
struct TV3Sync
{
    std::string EngineID;
    std::int32_t EngineBoots = 0;
    std::int32_t EngineTime = 0;      // seconds
    std::uint32_t EngineStamp = 0;    // GetTick() when EngineTime was received
};

// One varbind. Value holds the text form of the BER decoder: decimal for numbers,
// dotted text for OIDs and IpAddress, raw bytes for strings, empty for NULL.
struct TSNMPMib
{
    std::string OID;
    std::string Value;
    std::int32_t ValueType = 0;       // BER tag of the value
};

// A 32-bit millisecond tick that wraps; 0 is never returned, since a stamp of 0
// means "not known".
std::uint32_t GetTick();
// Milliseconds from oldTick to newTick across a wrap of the tick.
std::uint32_t TickDelta(std::uint32_t oldTick, std::uint32_t newTick);

// The salt of every AES-encrypted message: one process-wide 64-bit counter, seeded
// once from the system's random source and incremented atomically per message, so
// that no two messages of any thread or record share an IV under one key.
std::uint64_t NextAESSalt();
// 64 bits from the system's random source (getrandom), the counter's seed.
std::uint64_t DrawAESSaltSeed();
// Sets the counter's next value; for tests that reproduce known messages.
void SetNextAESSalt(std::uint64_t value);

class TSynaBlockCipher;

class TSNMPRec
{
public:
    TSNMPRec();
    ~TSNMPRec();
    TSNMPRec(const TSNMPRec&) = delete;
    TSNMPRec& operator=(const TSNMPRec&) = delete;

    // Resets the message fields; keeps ID, MaxSize, the passwords and protocols,
    // and what ExpectReplyTo set.
    void Clear();

    void MIBAdd(std::string_view oid, std::string_view value, std::int32_t valueType);
    int MIBCount() const noexcept { return static_cast<int>(FSNMPMibList.size()); }
    TSNMPMib* MIBByIndex(int index) const noexcept;   // nullptr outside 0 .. MIBCount() - 1
    const std::vector<std::unique_ptr<TSNMPMib>>& SNMPMibList() const noexcept { return FSNMPMibList; }

    // The whole datagram. Increments ID; may throw Exception when a key must be
    // derived from an empty password.
    std::string EncodeBuf();
    // False when the datagram is unusable (its PDU, when it has one, must be well
    // formed throughout: every length within its container, every number within 64
    // bits, every OID with sub-identifiers of at most 32 bits), or (after
    // ExpectReplyTo) when it is not a believable answer. Never throws for bad input;
    // throws Exception only when an encrypted message must be decrypted with an
    // empty privacy password.
    bool DecodeBuf(std::string_view buffer);

    // Makes this record ready to decode the answer to query: it takes the query's
    // AuthMode, Password, PrivMode and PrivPassword, and from then on DecodeBuf
    // accepts an answer only at the query's security level (lower only for a
    // Report), under the query's user name and engine ID, and with a correct
    // authentication code whenever the answer claims authentication.
    void ExpectReplyTo(const TSNMPRec& query);

    // The password localised to AuthEngineID with the hash of AuthMode (RFC 3414 A.2).
    std::string Pass2Key(std::string_view password) const;
    std::string EncryptPDU(std::string_view scopedPDU);      // an OCTET STRING element
    std::string DecryptPDU(std::string_view cipherText);

    std::string_view PrivSalt() const noexcept { return FPrivSalt; }
    // The local half of the next DES salt (AES salts come from NextAESSalt).
    std::int32_t PrivSaltCounter() const noexcept { return FPrivSaltCounter; }
    void SetPrivSaltCounter(std::int32_t value) noexcept { FPrivSaltCounter = value; }

    // GetBulkRequest names for ErrorStatus and ErrorIndex.
    std::int32_t& NonRepeaters() noexcept { return ErrorStatus; }
    std::int32_t& MaxRepetitions() noexcept { return ErrorIndex; }

    std::int32_t Version = 0;           // 0 SNMPv1, 1 SNMPv2c, 3 SNMPv3
    std::int32_t PDUType = 0;           // 0xA0 .. 0xA8
    std::int32_t ID = 1;                // request ID, in SNMPv3 also msgID
    std::int32_t ErrorStatus = 0;
    std::int32_t ErrorIndex = 0;
    std::string Community;
    std::int32_t MaxSize = 1472;
    TV3Flags Flags = NoAuthNoPriv;
    bool FlagReportable = false;
    std::string ContextEngineID;
    std::string ContextName;
    TV3Auth AuthMode = AuthMD5;
    std::string AuthEngineID;
    std::int32_t AuthEngineBoots = 0;
    std::int32_t AuthEngineTime = 0;       // seconds, as last learnt
    std::uint32_t AuthEngineTimeStamp = 0; // GetTick() when AuthEngineTime was learnt; 0: not known
    std::string UserName;
    std::string Password;
    std::string AuthKey;                   // the 12-octet code sent or received
    TV3Priv PrivMode = PrivDES;
    std::string PrivPassword;
    std::string PrivKey;                   // localised key of the last encryption or decryption
    std::string OldTrapEnterprise;
    std::string OldTrapHost;
    std::int32_t OldTrapGen = 0;
    std::int32_t OldTrapSpec = 0;
    std::int32_t OldTrapTimeTicks = 0;

private:
    std::string EncodePDU() const;
    std::string EncodeV3(std::string_view pdu);
    std::int32_t EngineTimeToSend() const;
    std::string EncryptPDUAt(std::string_view scopedPDU, std::int32_t engineTime);
    std::string DerivePrivKey(std::string& preIV);          // sets PrivKey; returns the cipher key
    TSynaBlockCipher& Cipher(const std::string& key);        // for PrivMode; the caller sets the IV
    std::string AuthCode(std::string_view message) const;   // HMAC-96 under the localised key
    bool AuthenticReply(std::string_view datagram, std::size_t authParamsAt) const;

    std::vector<std::unique_ptr<TSNMPMib>> FSNMPMibList;
    std::string FPrivSalt;                 // msgPrivacyParameters
    std::int32_t FPrivSaltCounter = 0;     // local half of the next DES salt
    // The cipher of the last message, kept for the next one under the same key:
    // building the key schedule costs more than a short message.
    std::unique_ptr<TSynaBlockCipher> FCipher;
    TV3Priv FCipherMode = PrivDES;
    std::string FCipherKey;

    // What a reply must match (ExpectReplyTo); kept by Clear.
    int FExpectVersion = -1;               // -1: nothing expected, any message is read
    TV3Flags FExpectFlags = NoAuthNoPriv;
    std::string FExpectUserName;
    std::string FExpectEngineID;
};

// --- The client: one exchange over UDP ---------------------------------------

class TUDPSocket;

// One SNMP exchange: encodes Query into one datagram, sends it to TargetHost and
// TargetPort and decodes the answer into Reply. Every SNMPv3 request is preceded
// by engine discovery. A datagram counts as the answer only when it comes from the
// address and port the request went to and carries the request's ID (SNMPv3: also
// its msgID); anything else is dropped and the wait goes on until Timeout.
class TSNMPSend
{
public:
    TSNMPSend();
    ~TSNMPSend();
    TSNMPSend(const TSNMPSend&) = delete;
    TSNMPSend& operator=(const TSNMPSend&) = delete;

    // One request for the query's version. True: the datagram went out, an answer
    // came back within Timeout and decoded. PDU type and error status are the
    // caller's to judge.
    bool SendRequest();
    // The agent's authoritative engine ID from a discovery probe, or empty.
    std::string GetV3EngineID();
    // Engine ID, boots, time and stamp for the next SNMPv3 request.
    TV3Sync GetV3Sync();

    bool InternalSendRequest(TSNMPRec& query, TSNMPRec& reply);
    bool InternalSendSnmp(TSNMPRec& record);
    bool InternalRecvSnmp(TSNMPRec& record);

    TSNMPRec& Query() noexcept { return *FQuery; }
    TSNMPRec& Reply() noexcept { return *FReply; }
    TUDPSocket& Sock() noexcept { return *FSock; }
    const std::string& Buffer() const noexcept { return FBuffer; }
    // Source address of the last answer; "0.0.0.0" while none came for the exchange.
    const std::string& HostIP() const noexcept { return FHostIP; }

    std::string TargetHost = "127.0.0.1";
    std::string TargetPort = "161";
    std::string IPInterface = "0.0.0.0";   // local address to bind; the wildcard binds nothing
    std::int32_t Timeout = 5000;           // milliseconds per answer

private:
    bool IsAnswer(const TSNMPRec& record) const;

    std::unique_ptr<TUDPSocket> FSock;
    std::string FBuffer;
    std::string FHostIP;
    std::unique_ptr<TSNMPRec> FQuery;
    std::unique_ptr<TSNMPRec> FReply;
    // What the answer of the exchange in progress must carry.
    std::int32_t FExpectID = 0;
    std::int32_t FExpectVersion = 0;
    std::string FConnectedHost;
    std::string FConnectedPort;
};
