#include "snmpsend.h"

#include "Common.Bytes.h"
#include "Common.Exceptions.h"
#include "Common.Socket.h"
#include "Common.Types.h"
#include "asn1util.h"
#include "synacode.h"
#include "synacrypt.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <cstring>

#include <sys/random.h>
#include <cerrno>
#include <atomic>
#include <tuple>

namespace {

constexpr std::size_t LongHashLength = 1048576;   // RFC 3414 A.2: one mebibyte of password
constexpr std::size_t AuthCodeLength = 12;        // HMAC-MD5-96, HMAC-SHA-96

std::int32_t AddWrapping(std::int32_t value, std::uint32_t delta)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) + delta);
}

// A decoded element's text as a signed 32-bit number; anything else is 0.
std::int32_t Number(std::string_view text)
{
    std::int32_t value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

std::uint32_t UnsignedNumber(std::string_view text)
{
    std::uint32_t value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

// The 32-bit value's two's complement, most significant byte first.
std::string CodeLongInt(std::int32_t value)
{
    return BigEndianBytes<4>(static_cast<std::uint32_t>(value));
}

std::string XorString(std::string_view a, std::string_view b)
{
    std::string result(a.substr(0, b.size()));
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = static_cast<char>(result[i] ^ b[i]);
    return result;
}

// Four octets from the first four "."-separated parts, each taken modulo 256;
// a missing or non-numeric part gives 00.
std::string IPToID(std::string_view text)
{
    std::string result(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
        unsigned value = 0;
        bool numeric = !part.empty();
        for (char c : part) {
            if (c < '0' || c > '9') {
                numeric = false;
                break;
            }
            value = (value * 10 + static_cast<unsigned>(c - '0')) % 256;
        }
        result[static_cast<std::size_t>(i)] = static_cast<char>(numeric ? value : 0);
    }
    return result;
}

std::string EncodeValue(const TSNMPMib& mib)
{
    switch (mib.ValueType) {
    case ASNTagInteger:
        return ASNEncInt(Number(mib.Value));
    case ASNTagCounter32:
    case ASNTagGauge32:
    case ASNTagTimeTicks:
        return ASNEncUInt(UnsignedNumber(mib.Value));
    case ASNTagObjectID:
        return MibToId(mib.Value);
    case ASNTagIpAddress:
        return IPToID(mib.Value);
    case ASNTagNull:
        return {};
    default:
        return mib.Value;
    }
}

// Localising a key hashes a mebibyte; a walk sends thousands of messages with
// the same password to the same engine, so the result is kept for the process.
class TKeyCache
{
public:
    std::string Get(TV3Auth mode, std::string_view password, std::string_view engineID)
    {
        const TKey key{mode, std::string(password), std::string(engineID)};
        {
            std::lock_guard<std::mutex> lock(FLock);
            const auto found = FKeys.find(key);
            if (found != FKeys.end())
                return found->second;
        }
        // Hash outside the lock: parallel requests to different devices must not queue.
        std::string ku;
        std::string localised;
        if (mode == AuthSHA1) {
            ku = SHA1LongHash(password, LongHashLength);
            localised = SHA1(ku + std::string(engineID) + ku);
        } else {
            ku = MD5LongHash(password, LongHashLength);
            localised = MD5(ku + std::string(engineID) + ku);
        }
        std::lock_guard<std::mutex> lock(FLock);
        if (FKeys.size() >= MaxEntries)
            FKeys.clear();
        FKeys.emplace(key, localised);
        return localised;
    }

private:
    using TKey = std::tuple<TV3Auth, std::string, std::string>;
    static constexpr std::size_t MaxEntries = 1024;
    std::mutex FLock;
    std::map<TKey, std::string> FKeys;
};

TKeyCache& KeyCache()
{
    static TKeyCache cache;
    return cache;
}

std::int32_t RandomSaltCounter()
{
    // Seeded from the system's entropy source: a salt repeated under one key
    // would repeat an AES keystream.
    thread_local std::mt19937 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937(seed);
    }();
    return std::uniform_int_distribution<std::int32_t>(0, 2147483646)(generator);
}

std::atomic<std::uint64_t>& AESSaltCounter()
{
    static std::atomic<std::uint64_t> counter{DrawAESSaltSeed()};
    return counter;
}

bool SameBytes(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;   // no early exit: the time taken says nothing about where codes differ
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

std::uint64_t DrawAESSaltSeed()
{
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    std::size_t done = 0;
    while (done < sizeof seed) {
        const ssize_t n = ::getrandom(bytes + done, sizeof seed - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Exception(std::string("Cannot read the system's random source: ") + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    return seed;
}

std::uint64_t NextAESSalt()
{
    return AESSaltCounter().fetch_add(1, std::memory_order_relaxed);
}

void SetNextAESSalt(std::uint64_t value)
{
    AESSaltCounter().store(value, std::memory_order_relaxed);
}

std::uint32_t GetTick()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto tick = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    return tick == 0 ? 1 : tick;
}

std::uint32_t TickDelta(std::uint32_t oldTick, std::uint32_t newTick)
{
    return newTick - oldTick;   // unsigned: correct across one wrap of the tick
}

TSNMPRec::TSNMPRec()
{
    Clear();
}

TSNMPRec::~TSNMPRec() = default;

void TSNMPRec::Clear()
{
    Version = 0;
    Community = "korvid";
    UserName.clear();
    PDUType = 0;
    ErrorStatus = 0;
    ErrorIndex = 0;
    FSNMPMibList.clear();
    OldTrapEnterprise.clear();
    OldTrapHost.clear();
    OldTrapGen = 0;
    OldTrapSpec = 0;
    OldTrapTimeTicks = 0;
    Flags = NoAuthNoPriv;
    FlagReportable = false;
    ContextEngineID.clear();
    ContextName.clear();
    AuthEngineID.clear();
    AuthEngineBoots = 0;
    AuthEngineTime = 0;
    AuthEngineTimeStamp = 0;
    AuthKey.clear();
    PrivKey.clear();
    FPrivSalt.clear();
    FPrivSaltCounter = RandomSaltCounter();
}

void TSNMPRec::MIBAdd(std::string_view oid, std::string_view value, std::int32_t valueType)
{
    auto mib = std::make_unique<TSNMPMib>();
    mib->OID = oid;
    mib->Value = value;
    mib->ValueType = valueType;
    FSNMPMibList.push_back(std::move(mib));
}

TSNMPMib* TSNMPRec::MIBByIndex(int index) const noexcept
{
    if (index < 0 || index >= MIBCount())
        return nullptr;
    return FSNMPMibList[static_cast<std::size_t>(index)].get();
}

void TSNMPRec::ExpectReplyTo(const TSNMPRec& query)
{
    AuthMode = query.AuthMode;
    Password = query.Password;
    PrivMode = query.PrivMode;
    PrivPassword = query.PrivPassword;
    FExpectVersion = query.Version;
    FExpectFlags = query.Flags;
    FExpectUserName = query.UserName;
    FExpectEngineID = query.AuthEngineID;
}

std::string TSNMPRec::Pass2Key(std::string_view password) const
{
    if (password.empty())
        throw Exception("SNMPv3 password is empty");
    return KeyCache().Get(AuthMode, password, AuthEngineID);
}

std::int32_t TSNMPRec::EngineTimeToSend() const
{
    if (AuthEngineTimeStamp == 0)
        return AuthEngineTime;
    return AddWrapping(AuthEngineTime, TickDelta(AuthEngineTimeStamp, GetTick()) / 1000);
}

std::string TSNMPRec::DerivePrivKey(std::string& preIV)
{
    PrivKey = Pass2Key(PrivPassword);
    switch (PrivMode) {
    case Priv3DES:
        PrivKey += Pass2Key(PrivKey);
        preIV = PrivKey.substr(24, 8);
        return PrivKey.substr(0, 24);
    case PrivAES:
        preIV.clear();
        return PrivKey.substr(0, 16);
    case PrivDES:
    default:
        preIV = PrivKey.substr(8, 8);
        return PrivKey.substr(0, 8);
    }
}

TSynaBlockCipher& TSNMPRec::Cipher(const std::string& key)
{
    if (!FCipher || FCipherMode != PrivMode || FCipherKey != key) {
        FCipher.reset();
        if (PrivMode == PrivAES)
            FCipher = std::make_unique<TSynaAes>(key);
        else if (PrivMode == Priv3DES)
            FCipher = std::make_unique<TSyna3Des>(key);
        else
            FCipher = std::make_unique<TSynaDes>(key);
        FCipherMode = PrivMode;
        FCipherKey = key;
    }
    return *FCipher;
}

std::string TSNMPRec::EncryptPDU(std::string_view scopedPDU)
{
    return EncryptPDUAt(scopedPDU, EngineTimeToSend());
}

std::string TSNMPRec::EncryptPDUAt(std::string_view scopedPDU, std::int32_t engineTime)
{
    if (Flags != AuthPriv)
        return std::string(scopedPDU);
    std::string preIV;
    const std::string key = DerivePrivKey(preIV);
    std::string cipherText;
    if (PrivMode == PrivAES) {
        FPrivSalt = BigEndianBytes<8>(NextAESSalt());
        TSynaBlockCipher& aes = Cipher(key);
        aes.SetIV(CodeLongInt(AuthEngineBoots) + CodeLongInt(engineTime) + FPrivSalt);
        cipherText = aes.EncryptCFBblock(scopedPDU);
    } else {
        FPrivSalt = CodeLongInt(AuthEngineBoots) + CodeLongInt(FPrivSaltCounter);
        FPrivSaltCounter = AddWrapping(FPrivSaltCounter, 1);
        std::string plain(scopedPDU);
        plain.resize((plain.size() + 7) / 8 * 8, '\0');
        TSynaBlockCipher& des = Cipher(key);
        des.SetIV(XorString(preIV, FPrivSalt));
        cipherText = des.EncryptCBC(plain);
    }
    return ASNObject(cipherText, ASNTagOctetString);
}

std::string TSNMPRec::DecryptPDU(std::string_view cipherText)
{
    if (Flags != AuthPriv)
        return std::string(cipherText);
    PrivKey.clear();
    std::string preIV;
    const std::string key = DerivePrivKey(preIV);
    TSynaBlockCipher& cipher = Cipher(key);
    if (PrivMode == PrivAES) {
        cipher.SetIV(PadTo(CodeLongInt(AuthEngineBoots) + CodeLongInt(AuthEngineTime) + FPrivSalt, 16));
        return cipher.DecryptCFBblock(cipherText);
    }
    cipher.SetIV(XorString(preIV, PadTo(FPrivSalt, 8)));
    return cipher.DecryptCBC(cipherText);
}

std::string TSNMPRec::EncodePDU() const
{
    std::string varbinds;
    for (const auto& mib : FSNMPMibList)
        varbinds += ASNObject(ASNObject(MibToId(mib->OID), ASNTagObjectID) + ASNObject(EncodeValue(*mib), mib->ValueType),
                              ASNTagSequence);
    std::string contents;
    if (PDUType == PDUTrap) {
        contents = ASNObject(MibToId(OldTrapEnterprise), ASNTagObjectID) + ASNObject(IPToID(OldTrapHost), ASNTagIpAddress) +
                   ASNObject(ASNEncInt(OldTrapGen), ASNTagInteger) + ASNObject(ASNEncInt(OldTrapSpec), ASNTagInteger) +
                   ASNObject(ASNEncUInt(static_cast<std::uint32_t>(OldTrapTimeTicks)), ASNTagTimeTicks);
    } else {
        contents = ASNObject(ASNEncInt(ID), ASNTagInteger) + ASNObject(ASNEncInt(ErrorStatus), ASNTagInteger) +
                   ASNObject(ASNEncInt(ErrorIndex), ASNTagInteger);
    }
    contents += ASNObject(varbinds, ASNTagSequence);
    return ASNObject(contents, PDUType);
}

std::string TSNMPRec::EncodeV3(std::string_view pdu)
{
    if (ContextEngineID.empty())
        ContextEngineID = AuthEngineID;
    std::string scoped = ASNObject(ASNObject(ContextEngineID, ASNTagOctetString) + ASNObject(ContextName, ASNTagOctetString) +
                                       std::string(pdu),
                                   ASNTagSequence);
    // One reading of the clock: the AES IV must carry the very time that is sent.
    const std::int32_t engineTime = EngineTimeToSend();
    if (Flags == AuthPriv)
        scoped = EncryptPDUAt(scoped, engineTime);
    int msgFlags = 0;
    if (Flags == AuthNoPriv)
        msgFlags = 0x01;
    else if (Flags == AuthPriv)
        msgFlags = 0x03;
    if (FlagReportable)
        msgFlags |= 0x04;
    const std::string header =
        ASNObject(ASNEncInt(Version), ASNTagInteger) +
        ASNObject(ASNObject(ASNEncInt(ID), ASNTagInteger) + ASNObject(ASNEncInt(MaxSize), ASNTagInteger) +
                      ASNObject(std::string(1, static_cast<char>(msgFlags)), ASNTagOctetString) +
                      ASNObject(ASNEncInt(3), ASNTagInteger),
                  ASNTagSequence);
    const std::string usmStart = ASNObject(AuthEngineID, ASNTagOctetString) + ASNObject(ASNEncInt(AuthEngineBoots), ASNTagInteger) +
                                 ASNObject(ASNEncInt(engineTime), ASNTagInteger) + ASNObject(UserName, ASNTagOctetString);
    auto message = [&](std::string_view authParams) {
        const std::string usm = ASNObject(usmStart + ASNObject(authParams, ASNTagOctetString) +
                                              ASNObject(FPrivSalt, ASNTagOctetString),
                                          ASNTagSequence);
        return ASNObject(header + ASNObject(usm, ASNTagOctetString) + scoped, ASNTagSequence);
    };
    if (Flags == AuthNoPriv || Flags == AuthPriv)
        AuthKey = AuthCode(message(std::string(AuthCodeLength, '\0')));
    return message(AuthKey);
}

std::string TSNMPRec::AuthCode(std::string_view message) const
{
    const std::string key = PadTo(Pass2Key(Password), 64);
    const std::string digest = AuthMode == AuthSHA1 ? HMAC_SHA1(message, key) : HMAC_MD5(message, key);
    return digest.substr(0, AuthCodeLength);
}

std::string TSNMPRec::EncodeBuf()
{
    const std::string pdu = EncodePDU();
    std::string result;
    if (Version == 3)
        result = EncodeV3(pdu);
    else
        result = ASNObject(ASNObject(ASNEncInt(Version), ASNTagInteger) + ASNObject(Community, ASNTagOctetString) + pdu, ASNTagSequence);
    ID = AddWrapping(ID, 1);
    return result;
}

bool TSNMPRec::AuthenticReply(std::string_view buffer, std::size_t authParamsAt) const
{
    if (UserName != FExpectUserName || AuthEngineID != FExpectEngineID || Password.empty())
        return false;
    if (AuthKey.size() != AuthCodeLength || authParamsAt + AuthCodeLength > buffer.size())
        return false;
    std::string zeroed(buffer);
    std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(authParamsAt), AuthCodeLength, '\0');
    return SameBytes(AuthCode(zeroed), AuthKey);
}

namespace {

// --- Strict reading of the PDU ----------------------------------------------
// The element decoder reads damaged elements as empty text, which a caller would take
// for a value. A reply is therefore read only when its PDU is well formed throughout;
// any other is dropped like a garbled datagram.

struct TElement
{
    std::uint8_t Tag = 0;
    std::string_view Contents;
};

// The element at pos (0-based) that must end by end: a one-octet tag (SNMP has no
// tag numbers of the multi-octet form), a definite length of at most four octets.
// On true pos is left after the element.
bool ReadElement(std::string_view buffer, std::size_t& pos, std::size_t end, TElement& element)
{
    if (end > buffer.size() || pos >= end || end - pos < 2)
        return false;
    const auto tag = static_cast<std::uint8_t>(buffer[pos]);
    if ((tag & 0x1F) == 0x1F)
        return false;
    std::size_t at = pos + 1;
    std::uint64_t length = static_cast<std::uint8_t>(buffer[at++]);
    if (length & 0x80) {
        const std::size_t count = length & 0x7F;
        if (count == 0 || count > 4 || count > end - at)   // 80: the indefinite form
            return false;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | static_cast<std::uint8_t>(buffer[at++]);
    }
    if (length > end - at)
        return false;
    element.Tag = tag;
    element.Contents = buffer.substr(at, static_cast<std::size_t>(length));
    pos = at + static_cast<std::size_t>(length);
    return true;
}

// A number whose value fits 64 bits: one to eight octets, or nine for an unsigned
// type whose first octet only keeps the sign bit clear.
bool WellFormedNumber(std::string_view contents, bool isSigned)
{
    if (contents.empty())
        return false;
    return contents.size() <= 8 || (!isSigned && contents.size() == 9 && contents[0] == '\0');
}

// At least one sub-identifier, each within 32 bits (the first, which carries two
// arcs, within 32 bits plus 80), and the last octet ending one.
bool WellFormedOID(std::string_view contents)
{
    if (contents.empty() || (static_cast<std::uint8_t>(contents.back()) & 0x80) != 0)
        return false;
    constexpr std::uint64_t MaxArc = 0xFFFFFFFFu;
    std::uint64_t value = 0;
    bool first = true;
    for (const char c : contents) {
        const auto octet = static_cast<std::uint8_t>(c);
        value = (value << 7) | (octet & 0x7F);
        if (value > MaxArc + 80 || (!first && value > MaxArc))
            return false;
        if (octet & 0x80)
            continue;
        first = false;
        value = 0;
    }
    return true;
}

bool WellFormedValue(const TElement& value)
{
    switch (value.Tag) {
    case ASNTagInteger:
    case ASNTagEnumerated:
        return WellFormedNumber(value.Contents, true);
    case ASNTagCounter32:
    case ASNTagGauge32:
    case ASNTagTimeTicks:
    case ASNTagCounter64:
        return WellFormedNumber(value.Contents, false);
    case ASNTagObjectID:
        return WellFormedOID(value.Contents);
    default:
        // Bytes, NULL, the exception values, and types the engine passes over.
        return true;
    }
}

// One varbind of a well-formed PDU: the contents of its name, and its value element whole.
struct TVarbindView
{
    std::string_view Name;
    std::string_view Value;
};

// The PDU at pos (0-based): request ID, error status and error index as INTEGERs of
// one to four octets, then the varbind list inside the PDU, made only of varbinds
// that each hold exactly a well-formed OID and a well-formed value, which varbinds
// gets. The SNMPv1 trap has a layout of its own and is never an answer: it is not
// looked into (trap: true, varbinds empty).
bool WellFormedPDU(std::string_view buffer, std::size_t pos, bool& trap, std::vector<TVarbindView>& varbinds)
{
    varbinds.clear();
    TElement pdu;
    if (!ReadElement(buffer, pos, buffer.size(), pdu) || pdu.Tag < PDUGetRequest || pdu.Tag > PDUReport)
        return false;
    trap = pdu.Tag == PDUTrap;
    if (trap)
        return true;
    const std::string_view body = pdu.Contents;
    std::size_t at = 0;
    TElement field;
    for (int i = 0; i < 3; ++i)
        if (!ReadElement(body, at, body.size(), field) || field.Tag != ASNTagInteger || field.Contents.empty() ||
            field.Contents.size() > 4)
            return false;
    TElement list;
    if (!ReadElement(body, at, body.size(), list) || list.Tag != ASNTagSequence)
        return false;
    const std::string_view elements = list.Contents;
    for (std::size_t v = 0; v < elements.size();) {
        TElement varbind, name, value;
        if (!ReadElement(elements, v, elements.size(), varbind) || varbind.Tag != ASNTagSequence)
            return false;
        const std::string_view inside = varbind.Contents;
        std::size_t inner = 0;
        if (!ReadElement(inside, inner, inside.size(), name) || name.Tag != ASNTagObjectID ||
            !WellFormedOID(name.Contents))
            return false;
        const std::size_t valueAt = inner;
        if (!ReadElement(inside, inner, inside.size(), value) || !WellFormedValue(value) || inner != inside.size())
            return false;
        varbinds.push_back({name.Contents, inside.substr(valueAt)});
    }
    return true;
}

} // namespace

bool TSNMPRec::DecodeBuf(std::string_view datagram)
{
    Clear();
    std::string buffer(datagram);
    if (buffer.size() < 2 || !(static_cast<std::uint8_t>(buffer[0]) & 0x20))
        return false;
    int pos = 2;
    const std::int64_t outerLength = ASNDecLen(pos, buffer);
    if (static_cast<std::int64_t>(buffer.size()) < outerLength + 2)
        return false;
    std::int64_t endBound = outerLength;
    int type = 0;
    Version = Number(ASNItem(pos, buffer, type));
    // Only an answer to an SNMPv3 request is checked; lower levels are allowed
    // for Reports alone (discovery, time window and error reports). An answer to a
    // community request must not be SNMPv3: it would be decrypted with no keys.
    const bool checked = FExpectVersion == 3;
    if (FExpectVersion >= 0 && (FExpectVersion == 3) != (Version == 3))
        return false;
    if (Version == 3) {
        ASNItem(pos, buffer, type);   // msgGlobalData
        ASNItem(pos, buffer, type);   // msgID: the request ID below is what callers compare
        MaxSize = Number(ASNItem(pos, buffer, type));
        const std::string msgFlags = ASNItem(pos, buffer, type);
        const int x = msgFlags.empty() ? 0 : static_cast<std::uint8_t>(msgFlags[0]);
        FlagReportable = (x & 0x04) != 0;
        if ((x & 3) == 1)
            Flags = AuthNoPriv;
        else if ((x & 3) == 3)
            Flags = AuthPriv;
        else
            Flags = NoAuthNoPriv;
        const int model = Number(ASNItem(pos, buffer, type));
        const std::string params = ASNItem(pos, buffer, type);
        const std::size_t paramsAt =
            (type & 0x20) ? static_cast<std::size_t>(pos - 1) : static_cast<std::size_t>(pos - 1) - params.size();
        std::size_t authParamsAt = std::string::npos;
        if (model == 3 && !params.empty()) {
            int ppos = 1;
            ASNItem(ppos, params, type);
            AuthEngineID = ASNItem(ppos, params, type);
            AuthEngineBoots = Number(ASNItem(ppos, params, type));
            AuthEngineTime = Number(ASNItem(ppos, params, type));
            AuthEngineTimeStamp = GetTick();
            UserName = ASNItem(ppos, params, type);
            AuthKey = ASNItem(ppos, params, type);
            if (type == ASNTagOctetString)
                authParamsAt = paramsAt + static_cast<std::size_t>(ppos - 1) - AuthKey.size();
            FPrivSalt = ASNItem(ppos, params, type);
        }
        if (checked) {
            if (Flags > FExpectFlags)
                return false;
            if (Flags != NoAuthNoPriv &&
                (authParamsAt == std::string::npos || !AuthenticReply(datagram, authParamsAt)))
                return false;
        }
        if (Flags == AuthPriv) {
            const int p = pos;
            const std::string cipherText = ASNItem(pos, buffer, type);
            if (type != ASNTagOctetString)
                return false;
            buffer = buffer.substr(0, static_cast<std::size_t>(p - 1)) + DecryptPDU(cipherText);
            pos = p;
            endBound = std::min<std::int64_t>(endBound, static_cast<std::int64_t>(buffer.size()));
        }
        ASNItem(pos, buffer, type);   // scopedPDU
        ContextEngineID = ASNItem(pos, buffer, type);
        ContextName = ASNItem(pos, buffer, type);
    } else {
        Community = ASNItem(pos, buffer, type);
    }

    // A PDU that is there must be read whole, or the reply is dropped.
    bool checkedPDU = false;
    bool trap = false;
    std::vector<TVarbindView> varbinds;
    if (pos >= 1 && static_cast<std::size_t>(pos) <= buffer.size()) {
        if (!WellFormedPDU(buffer, static_cast<std::size_t>(pos - 1), trap, varbinds)) {
            Clear();
            return false;
        }
        checkedPDU = !trap;
    }
    ASNItem(pos, buffer, type);
    PDUType = type;
    if (PDUType == PDUTrap) {
        OldTrapEnterprise = ASNItem(pos, buffer, type);
        OldTrapHost = ASNItem(pos, buffer, type);
        OldTrapGen = Number(ASNItem(pos, buffer, type));
        OldTrapSpec = Number(ASNItem(pos, buffer, type));
        OldTrapTimeTicks = Number(ASNItem(pos, buffer, type));
    } else {
        ID = Number(ASNItem(pos, buffer, type));
        ErrorStatus = Number(ASNItem(pos, buffer, type));
        ErrorIndex = Number(ASNItem(pos, buffer, type));
    }
    ASNItem(pos, buffer, type);   // varbind list
    // The varbinds of a checked PDU, each element read on its own.
    for (const TVarbindView& varbind : varbinds) {
        int valuePos = 1;
        const std::string value = ASNItem(valuePos, varbind.Value, type);
        MIBAdd(IdToMib(varbind.Name), value, type);
    }
    // Each pass steps into a varbind, which moves the position by at least two
    // octets while it is below the end bound, so the loop always ends.
    while (!checkedPDU && pos < endBound) {
        ASNItem(pos, buffer, type);
        const std::string name = ASNItem(pos, buffer, type);
        const std::string value = ASNItem(pos, buffer, type);
        if (!name.empty())
            MIBAdd(name, value, type);
    }
    if (checked && Flags < FExpectFlags && PDUType != PDUReport) {
        Clear();
        return false;
    }
    return true;
}

// --- The client: one exchange over UDP ---------------------------------------

namespace {

// msgID of an SNMPv3 datagram, read from its plain header.
bool ReadMsgID(std::string_view buffer, std::int32_t& msgID)
{
    int pos = 1;
    int type = 0;
    ASNItem(pos, buffer, type);
    if (type != ASNTagSequence)
        return false;
    const std::string version = ASNItem(pos, buffer, type);
    if (type != ASNTagInteger || version != "3")
        return false;
    ASNItem(pos, buffer, type);
    if (type != ASNTagSequence)
        return false;
    const std::string text = ASNItem(pos, buffer, type);
    if (type != ASNTagInteger)
        return false;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < INT32_MIN || value > INT32_MAX)
        return false;
    msgID = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

TSNMPSend::TSNMPSend()
    : FSock(std::make_unique<TUDPSocket>()), FQuery(std::make_unique<TSNMPRec>()),
      FReply(std::make_unique<TSNMPRec>())
{
    FQuery->Clear();
    FReply->Clear();
}

TSNMPSend::~TSNMPSend() = default;

bool TSNMPSend::InternalSendSnmp(TSNMPRec& record)
{
    FExpectID = record.ID;   // EncodeBuf sends this ID, then increments it
    FExpectVersion = record.Version;
    FBuffer = record.EncodeBuf();
    return FSock->Send(FBuffer);
}

bool TSNMPSend::IsAnswer(const TSNMPRec& record) const
{
    if (FExpectVersion != 3)
        return record.ID == FExpectID;
    std::int32_t msgID = 0;
    if (!ReadMsgID(FBuffer, msgID) || msgID != FExpectID)
        return false;
    // A Report about a request the agent could not read (not in the time window,
    // wrong keys) carries request-id 0; the msgID still ties it to our request.
    return record.ID == FExpectID || (record.PDUType == PDUReport && record.ID == 0);
}

bool TSNMPSend::InternalRecvSnmp(TSNMPRec& record)
{
    FReply->Clear();
    FHostIP = "0.0.0.0";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(Timeout, 0));
    // Forged, stray or late datagrams are dropped; the wait goes on.
    while (FSock->ReceiveFromTarget(FBuffer, deadline)) {
        if (!record.DecodeBuf(FBuffer) || !IsAnswer(record))
            continue;
        FHostIP = FSock->Source().GetIPText();
        return true;
    }
    FReply->Clear();
    if (&record != FReply.get())
        record.Clear();
    return false;
}

bool TSNMPSend::InternalSendRequest(TSNMPRec& query, TSNMPRec& reply)
{
    reply.ExpectReplyTo(query);
    // One client talks to one target: resolve it once, not for every probe.
    if (FSock->Target().IsEmpty() || FConnectedHost != TargetHost || FConnectedPort != TargetPort) {
        FSock->Close();
        if (!FSock->Connect(TargetHost, TargetPort))
            return false;
        FConnectedHost = TargetHost;
        FConnectedPort = TargetPort;
        // The socket is new: it leaves from the local address asked for. One that
        // cannot be used is an error of the settings, not a silent device.
        if (!IPInterface.empty() && IPInterface != "0.0.0.0" && !FSock->Bind(IPInterface, "0")) {
            const int error = FSock->LastError();
            FSock->Close();
            FConnectedHost.clear();
            throw Exception("Cannot use the local address " + IPInterface + ": " + std::strerror(error));
        }
    }
    if (!InternalSendSnmp(query))
        return false;
    return InternalRecvSnmp(reply);
}

std::string TSNMPSend::GetV3EngineID()
{
    TSNMPRec probe;
    probe.Clear();
    probe.Version = 3;
    probe.UserName.clear();
    probe.FlagReportable = true;
    probe.PDUType = PDUGetRequest;
    if (InternalSendRequest(probe, *FReply))
        return FReply->AuthEngineID;
    return {};
}

TV3Sync TSNMPSend::GetV3Sync()
{
    TV3Sync sync;
    sync.EngineID = GetV3EngineID();
    sync.EngineBoots = FReply->AuthEngineBoots;
    sync.EngineTime = FReply->AuthEngineTime;
    sync.EngineStamp = FReply->AuthEngineTimeStamp;
    if (sync.EngineTime != 0)
        return sync;

    // An agent that reports time 0 to the anonymous probe tells its real clock only
    // in the notInTimeWindow Report to an authenticated one.
    TSNMPRec probe;
    probe.Clear();
    probe.Version = 3;
    probe.UserName = FQuery->UserName;
    probe.Password = FQuery->Password;
    probe.Flags = FQuery->Flags;
    probe.AuthMode = FQuery->AuthMode;
    probe.PrivMode = FQuery->PrivMode;
    probe.PrivPassword = FQuery->PrivPassword;
    probe.FlagReportable = true;
    probe.PDUType = PDUGetRequest;
    probe.AuthEngineID = FReply->AuthEngineID;
    probe.AuthEngineBoots = 0;
    probe.AuthEngineTime = 0;
    if (InternalSendRequest(probe, *FReply)) {
        sync.EngineBoots = FReply->AuthEngineBoots;
        sync.EngineTime = FReply->AuthEngineTime;
        sync.EngineStamp = FReply->AuthEngineTimeStamp;
    }
    return sync;
}

bool TSNMPSend::SendRequest()
{
    if (FQuery->Version == 3) {
        const TV3Sync sync = GetV3Sync();
        FQuery->AuthEngineBoots = sync.EngineBoots;
        FQuery->AuthEngineTime = sync.EngineTime;
        FQuery->AuthEngineTimeStamp = sync.EngineStamp;
        FQuery->AuthEngineID = sync.EngineID;
    }
    return InternalSendRequest(*FQuery, *FReply);
}
