#include "Common.SNMPCore.h"

#include "Common.Bytes.h"
#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "Common.Socket.h"
#include "Common.Types.h"
#include "asn1util.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

namespace {

constexpr std::string_view UnitName = "Common.SNMPCore";

// Assertion lines users see in messages; they are fixed, not __LINE__.
constexpr int LineGetAsInteger = 452;
constexpr int LineGetAsIPAddr = 477;
constexpr int LineGetAsTimeString = 530;
constexpr int LineGetAsCounter = 557;
constexpr int LineWalkVersion = 215;
constexpr int LineValueType = 346;
constexpr int LineQueryVersion = 367;
constexpr int LineSecLevel = 390;
constexpr int LineEncType = 425;
constexpr int LineQueryVersion2 = 438;

constexpr std::int32_t BulkRepetitions = 50;
constexpr std::int32_t ClientTimeout = 2500;   // milliseconds per answer
constexpr int ClientAttempts = 2;
// msgMaxSize of our SNMPv3 requests: the largest UDP payload. With the codec's 1472 an
// agent cannot fit 50 repetitions of a table with long OIDs (routes, neighbours) and
// net-snmp answers genErr instead of a shorter response, so every such walk failed.
constexpr std::int32_t V3MaxMessageSize = 65507;

bool IsValidUTF8(std::string_view text) noexcept
{
    return ForEachCodePoint(text, [](char32_t codePoint, std::size_t, std::size_t) { return codePoint != InvalidUTF8; });
}

std::string ToHex(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        hex += Digits[u >> 4];
        hex += Digits[u & 0x0F];
    }
    return hex;
}

[[noreturn]] void RaiseNotAnInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

void WriteInt32(std::ostream& stream, std::int32_t value)
{
    std::uint8_t bytes[4];
    StoreLE32(static_cast<std::uint32_t>(value), bytes);
    stream.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The length prefix is the byte count, 7 bits per byte, low group first.
void WriteString(std::ostream& stream, std::string_view text)
{
    std::uint64_t length = text.size();
    do {
        auto b = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        if (length != 0)
            b |= 0x80;
        stream.put(static_cast<char>(b));
    } while (length != 0);
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

TIPAddr IPv4FromBytes(const unsigned char* bytes)
{
    std::uint32_t v4Addr;   // keeps the bytes in network order
    std::memcpy(&v4Addr, bytes, 4);
    return TIPAddr(v4Addr);
}

TIPAddr IPv6FromBytes(const unsigned char* bytes)
{
    TIn6_addr v6Addr;
    std::memcpy(v6Addr.Byte.data(), bytes, 16);
    return TIPAddr(v6Addr);
}

} // namespace

std::string TSNMPValue::GetAsString() const
{
    if (IsValidUTF8(Data))
        return Data;
    return ToHex(Data);
}

// The numeric kinds hold their decimal text in Data: read it there first, without the
// copy GetAsString makes (the joins read numbers for every forwarding entry); other
// data takes the text route for its error message.
namespace {

template <typename T>
T NumberOf(const TSNMPValue& value)
{
    T number = 0;
    if (TryStrToInt(value.Data, number))
        return number;
    const std::string text = value.GetAsString();
    if (!TryStrToInt(text, number))
        RaiseNotAnInteger(text);
    return number;
}

} // namespace

std::int64_t TSNMPValue::GetAsInt64() const
{
    return NumberOf<std::int64_t>(*this);
}

std::int32_t TSNMPValue::GetAsInteger() const
{
    Assert(Kind == svkInteger, UnitName, LineGetAsInteger);
    return NumberOf<std::int32_t>(*this);
}

std::uint32_t TSNMPValue::GetAsCounter() const
{
    Assert(Kind == svkCounter, UnitName, LineGetAsCounter);
    std::int64_t value = 0;
    if (TryStrToInt(Data, value))
        return static_cast<std::uint32_t>(value);
    // A Counter64 above 2^63 - 1 is still a counter; its low 32 bits are as well defined.
    std::uint64_t large = 0;
    if (TryStrToInt(Data, large))
        return static_cast<std::uint32_t>(large);
    const std::string text = GetAsString();
    if (TryStrToInt(text, value))
        return static_cast<std::uint32_t>(value);
    if (TryStrToInt(text, large))
        return static_cast<std::uint32_t>(large);
    RaiseNotAnInteger(text);
}

TIPAddr TSNMPValue::GetAsIPAddr() const
{
    Assert(Kind == svkOctetString || Kind == svkIpAddress, UnitName, LineGetAsIPAddr);
    const auto* bytes = reinterpret_cast<const unsigned char*>(Data.data());
    if (Data.size() == 4)
        return IPv4FromBytes(bytes);
    if (Data.size() == 16)
        return IPv6FromBytes(bytes);
    return TIPAddr(GetAsString());
}

TIPAddr TSNMPValue::GetAsNetAddr() const
{
    if (Kind != svkOctetString || Data.size() < 2)
        return TIPAddr();
    const auto* bytes = reinterpret_cast<const unsigned char*>(Data.data());
    if (bytes[0] == 1 && Data.size() >= 5)
        return IPv4FromBytes(bytes + 1);
    if (bytes[0] == 2 && Data.size() >= 17)
        return IPv6FromBytes(bytes + 1);
    return TIPAddr();
}

THWAddr TSNMPValue::GetAsHWAddr() const
{
    if (Kind != svkOctetString)
        return THWAddr::Zero;
    if (Data.size() == 6) {
        THWBytes bytes;
        std::memcpy(bytes.data(), Data.data(), 6);
        return THWAddr(bytes);
    }
    if (Data.size() == 17)
        return StrToHW(Data);
    return THWAddr::Zero;
}

std::string TSNMPValue::GetAsTimeString() const
{
    Assert(Kind == svkTimeTicks, UnitName, LineGetAsTimeString);
    const std::int64_t ticks = GetAsInt64();   // hundredths of a second
    if (ticks <= 0)
        return "None";
    std::uint16_t days, hours, minutes, seconds;
    DecodeMSecs(static_cast<std::uint64_t>(ticks) * 10, days, hours, minutes, seconds);
    std::string text;
    if (days != 0)
        text += std::to_string(days) + "d ";
    if (hours != 0)
        text += std::to_string(hours) + "h ";
    if (minutes != 0)
        text += std::to_string(minutes) + "m ";
    if (seconds != 0)
        text += std::to_string(seconds) + "s ";
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string TSNMPValue::GetAsUpTimeText() const
{
    std::int64_t ticks = 0;
    if (Kind != svkTimeTicks || !TryStrToInt(Data, ticks))
        return GetAsString();
    return GetAsTimeString();
}

void DecodeMSecs(std::uint64_t milliseconds, std::uint16_t& days, std::uint16_t& hours,
                 std::uint16_t& minutes, std::uint16_t& seconds) noexcept
{
    constexpr std::uint64_t MSecsPerDay = 86'400'000;
    days = static_cast<std::uint16_t>(milliseconds / MSecsPerDay);
    const auto secondsOfDay = static_cast<std::uint32_t>((milliseconds % MSecsPerDay) / 1000);
    hours = static_cast<std::uint16_t>(secondsOfDay / 3600);
    minutes = static_cast<std::uint16_t>((secondsOfDay % 3600) / 60);
    seconds = static_cast<std::uint16_t>((secondsOfDay % 3600) % 60);
}

std::string TSNMPRow::GetStringOrBlank(std::uint8_t column) const
{
    const TSNMPValue* value = Find(column);
    return value == nullptr ? std::string() : value->GetAsString();
}

bool TSNMPRow::HasKeys(std::initializer_list<std::uint8_t> columns) const
{
    return HasKeys(std::span<const std::uint8_t>(columns.begin(), columns.size()));
}

bool TSNMPRow::HasKeys(std::span<const std::uint8_t> columns) const
{
    for (const std::uint8_t column : columns)
        if (Locate(column) == nullptr)
            return false;
    return true;
}

const TSNMPValue* TSNMPRow::Find(std::uint8_t column) const
{
    const TColumn* found = Locate(column);
    return found == nullptr ? nullptr : found->get();
}

const TSNMPRow::TColumn* TSNMPRow::Locate(std::uint8_t column) const noexcept
{
    for (const TColumn& c : FColumns)
        if (c.FNumber == column)
            return &c;
    return nullptr;
}

TSNMPRow::TColumn* TSNMPRow::Locate(std::uint8_t column) noexcept
{
    return const_cast<TColumn*>(std::as_const(*this).Locate(column));
}

TSNMPRow::TColumn& TSNMPRow::operator[](std::uint8_t column)
{
    if (TColumn* found = Locate(column))
        return *found;
    return FColumns.emplace_back(column);
}

TSNMPValue& TSNMPRow::Put(std::uint8_t column, TSNMPValue&& value)
{
    TColumn& place = (*this)[column];
    place.FValue = std::move(value);
    place.FHasValue = true;
    return place.FValue;
}

TSNMPRow::TColumn& TSNMPRow::TColumn::operator=(std::unique_ptr<TSNMPValue> value)
{
    if (!value)
        return *this = nullptr;
    FValue = std::move(*value);
    FHasValue = true;
    return *this;
}

TSNMPRow::TColumn& TSNMPRow::TColumn::operator=(std::nullptr_t)
{
    FValue = TSNMPValue();
    FHasValue = false;
    return *this;
}

// Layout, little-endian: row count (int32); per row: index (string), column count
// (int32); per column: column number (1 byte), OID (string), data length (int32),
// data bytes, kind (int32). A string is a 7-bit encoded byte count and the UTF-8 bytes.
// Rows come in the table's order. Columns come in the order a hash map of column to
// value, filled in the row's order, enumerates them: rows used to be such maps, and
// dumps stay byte for byte what they were.
void TSNMPTable::SaveToStream(std::ostream& stream) const
{
    static const TSNMPValue None;
    WriteInt32(stream, static_cast<std::int32_t>(size()));
    for (const auto& [index, row] : *this) {
        WriteString(stream, index);
        WriteInt32(stream, static_cast<std::int32_t>(row->size()));
        std::unordered_map<std::uint8_t, const TSNMPValue*> columns;
        for (const TSNMPRow::TColumn& column : *row)
            columns.emplace(column.Number(), column ? column.get() : &None);
        for (const auto& [column, value] : columns) {
            stream.put(static_cast<char>(column));
            WriteString(stream, value->OID);
            WriteInt32(stream, static_cast<std::int32_t>(value->Data.size()));
            stream.write(value->Data.data(), static_cast<std::streamsize>(value->Data.size()));
            WriteInt32(stream, value->Kind);
        }
    }
}

std::string TSNMPTable::GetAsBytes() const
{
    std::ostringstream stream(std::ios::binary);
    SaveToStream(stream);
    return std::move(stream).str();
}

const TSNMPRow* TSNMPTable::Find(std::string_view index) const
{
    const auto it = find(index);
    return it == end() ? nullptr : it->second.get();
}

// --- The engine --------------------------------------------------------------

namespace {

// noSuchObject, noSuchInstance and endOfMibView: the agent saying "nothing here".
bool IsExceptionValue(std::int32_t type) noexcept
{
    return type >= ASNTagNoSuchObject && type <= ASNTagEndOfMibView;
}

bool Aborted(const std::atomic<bool>* abortFlag) noexcept
{
    return abortFlag != nullptr && abortFlag->load();
}

// Numeric order of dotted OIDs, arc by arc (1.3.6.1.10 after 1.3.6.1.9).
int CompareOID(std::string_view left, std::string_view right) noexcept
{
    while (!left.empty() && !right.empty()) {
        const auto leftDot = left.find('.');
        const auto rightDot = right.find('.');
        std::string_view a = left.substr(0, leftDot);
        std::string_view b = right.substr(0, rightDot);
        while (a.size() > 1 && a.front() == '0')
            a.remove_prefix(1);
        while (b.size() > 1 && b.front() == '0')
            b.remove_prefix(1);
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        if (const int c = a.compare(b); c != 0)
            return c < 0 ? -1 : 1;
        left = leftDot == std::string_view::npos ? std::string_view() : left.substr(leftDot + 1);
        right = rightDot == std::string_view::npos ? std::string_view() : right.substr(rightDot + 1);
    }
    if (left.empty() == right.empty())
        return 0;
    return left.empty() ? -1 : 1;
}

std::string JoinColumns(std::span<const std::uint8_t> columns)
{
    std::string text;
    for (const std::uint8_t column : columns) {
        if (!text.empty())
            text += ',';
        text += std::to_string(column);
    }
    return text;
}

// Agents send a table column by column, so the rows of one column come in the order
// the first column created them: following that order saves a hash look-up per value.
class TRowFinder
{
public:
    // columns: how many a row will hold, reserved when the row is made.
    TRowFinder(TSNMPTable& table, std::size_t columns) : FTable(table), FColumns(columns) {}

    TSNMPRow& Get(std::string_view index)
    {
        if (FNext < FOrder.size() && FOrder[FNext].first == index)
            return *FOrder[FNext++].second;
        if (!FOrder.empty() && FOrder.front().first == index) {
            FNext = 1;
            return *FOrder.front().second;
        }
        const auto it = FTable.find(index);
        if (it != FTable.end())
            return *it->second;
        const auto added = FTable.emplace(std::string(index), std::make_unique<TSNMPRow>()).first;
        added->second->Reserve(FColumns);
        FOrder.emplace_back(added->first, added->second.get());
        FNext = FOrder.size();
        return *added->second;
    }

private:
    TSNMPTable& FTable;
    std::vector<std::pair<std::string_view, TSNMPRow*>> FOrder;   // views of the table's keys
    std::size_t FNext = 0;
    std::size_t FColumns;
};

// The kind of a received type; svkNone for a type that is no value kind (a
// device's own, or a damaged one).
TSNMPValueKind KindOrNone(std::int32_t type) noexcept
{
    switch (type) {
    case ASNTagInteger: return svkInteger;
    case ASNTagOctetString: return svkOctetString;
    case ASNTagNull: return svkNull;
    case ASNTagObjectID: return svkObjectId;
    case ASNTagEnumerated: return svkEnumerated;
    case ASNTagSequence: return svkSequence;
    case ASNTagSetOf: return svkSetOf;
    case ASNTagIpAddress: return svkIpAddress;
    case ASNTagCounter32: return svkCounter;
    case ASNTagGauge32: return svkGauge;
    case ASNTagTimeTicks: return svkTimeTicks;
    case ASNTagOpaque: return svkOpaque;
    case ASNTagCounter64: return svkCounter;
    default: return svkNone;
    }
}

// A received object that the engine cannot keep costs only itself: one line in the
// debug archive, as the collectors write for values they cannot read.
void SkipObject(std::string_view oid, std::string_view why)
{
    DebugFile().WriteMessage("Skipped the value of " + std::string(oid) + ": " + std::string(why));
}

} // namespace

TSNMPValueKind TSNMPEngine::KindOf(const TSNMPMib& mib)
{
    const TSNMPValueKind kind = KindOrNone(mib.ValueType);
    if (kind == svkNone)
        RaiseAssertion("Encountered type " + std::to_string(mib.ValueType) + " for OID " + mib.OID, UnitName,
                       LineValueType);
    return kind;
}

std::string SNMPFailureText(TSNMPFailure failure)
{
    switch (failure) {
    case sfNone: return {};
    case sfNoAnswer: return "no answer";
    case sfUnresolved: return "cannot resolve the host name";
    case sfUnsupportedSecLevel: return "the agent reports an unsupported security level";
    case sfNotInTimeWindow: return "the agent reports a message outside its time window";
    case sfUnknownUser: return "the agent reports an unknown user name";
    case sfUnknownEngineID: return "the agent reports an unknown engine ID";
    case sfWrongDigest: return "the agent reports a wrong digest (authentication password)";
    case sfDecryptionError: return "the agent reports a decryption error (privacy password)";
    case sfOtherReport: return "the agent answers with a report";
    }
    return {};
}

namespace {

// A Report names its cause by its one varbind: usmStats counters 1 to 6.
TSNMPFailure ReportCause(const TSNMPRec& reply)
{
    if (reply.PDUType != PDUReport)
        return sfNone;
    static constexpr std::string_view UsmStats = "1.3.6.1.6.3.15.1.1.";
    if (reply.MIBCount() > 0) {
        const std::string& oid = reply.MIBByIndex(0)->OID;
        if (oid.size() == UsmStats.size() + 3 && oid.starts_with(UsmStats) && oid.ends_with(".0")) {
            switch (oid[UsmStats.size()]) {
            case '1': return sfUnsupportedSecLevel;
            case '2': return sfNotInTimeWindow;
            case '3': return sfUnknownUser;
            case '4': return sfUnknownEngineID;
            case '5': return sfWrongDigest;
            case '6': return sfDecryptionError;
            default: break;
            }
        }
    }
    return sfOtherReport;
}

} // namespace

TSNMPEngine::TSNMPSend::TSNMPSend()
{
    Timeout = ClientTimeout;
}

bool TSNMPEngine::TSNMPSend::SendRequest()
{
    for (int attempt = 0; attempt < ClientAttempts; ++attempt) {
        if (!::TSNMPSend::SendRequest()) {
            // A target that never resolved leaves the socket without one.
            FFailure = Sock().Target().IsEmpty() ? sfUnresolved : sfNoAnswer;
            continue;
        }
        FFailure = ReportCause(Reply());
        if (FFailure != sfNotInTimeWindow && FFailure != sfUnknownEngineID)
            return true;
    }
    return FFailure == sfNotInTimeWindow || FFailure == sfUnknownEngineID;
}

std::unique_ptr<TSNMPEngine::TSNMPSend> TSNMPEngine::CreateSNMPSend()
{
    auto send = std::make_unique<TSNMPSend>();
    // The counter only grows; after 2^31 - 1 it wraps as a two's-complement number.
    RequestCounter = static_cast<std::int32_t>(static_cast<std::uint32_t>(RequestCounter) + 1u);
    send->TargetHost = AuthInfo.HostName;
    TSNMPRec& query = send->Query();
    query.ID = RequestCounter;
    query.Clear();
    switch (AuthInfo.Version) {
    case snmpV1:
        query.Version = 0;
        break;
    case snmpV2c:
        query.Version = 1;
        break;
    case snmpV3:
        query.Version = 3;
        break;
    default:
        RaiseAssertion({}, UnitName, LineQueryVersion);
    }
    if (AuthInfo.Version == snmpV1 || AuthInfo.Version == snmpV2c) {
        // Per-VLAN bridge tables are read through the community "community@VLAN".
        query.Community = AuthInfo.VLAN == 0 ? AuthInfo.Community
                                             : AuthInfo.Community + "@" + std::to_string(AuthInfo.VLAN);
    } else if (AuthInfo.Version == snmpV3) {
        switch (AuthInfo.SecLevel) {
        case slNoAuthNoPriv:
            query.Flags = NoAuthNoPriv;
            break;
        case slAuthNoPriv:
            query.Flags = AuthNoPriv;
            break;
        case slAuthPriv:
            query.Flags = AuthPriv;
            break;
        default:
            RaiseAssertion({}, UnitName, LineSecLevel);
        }
        switch (AuthInfo.EncType) {
        case etMD5DES:
        case etMD5TripleDES:
        case etMD5AES:
            query.AuthMode = AuthMD5;
            break;
        case etSHA1DES:
        case etSHA1TripleDES:
        case etSHA1AES:
            query.AuthMode = AuthSHA1;
            break;
        default:
            RaiseAssertion({}, UnitName, LineEncType);
        }
        static constexpr TV3Priv Ciphers[3] = {PrivDES, Priv3DES, PrivAES};
        query.PrivMode = Ciphers[AuthInfo.EncType % 3];
        // Texts go out as the UTF-8 bytes of our strings.
        query.UserName = AuthInfo.UserName;
        query.Password = AuthInfo.AuthPass;
        query.PrivPassword = AuthInfo.DataPass;
        query.ContextName = AuthInfo.VLAN == 0 ? AuthInfo.ContextName : "vlan-" + std::to_string(AuthInfo.VLAN);
        query.MaxSize = V3MaxMessageSize;
        // Requests are reportable (RFC 3412 7.1): an agent that refuses one says why
        // (unknown user, wrong digest, ...) instead of staying silent.
        query.FlagReportable = true;
    } else {
        RaiseAssertion({}, UnitName, LineQueryVersion2);
    }
    return send;
}

bool TSNMPEngine::GetSimpleValue(std::string_view oid, TSNMPValue& value)
{
    const auto send = CreateSNMPSend();
    send->Query().PDUType = PDUGetRequest;
    send->Query().MIBAdd(oid, {}, ASNTagNull);
    const bool answered = send->SendRequest();
    LastFailure = send->Failure();
    if (!answered)
        return false;
    const TSNMPRec& reply = send->Reply();
    if (reply.MIBCount() == 0 || reply.ErrorStatus != 0 || reply.PDUType != PDUGetResponse)
        return false;
    const TSNMPMib& first = *reply.MIBByIndex(0);
    // Under v2c and v3 a missing object comes back as an exception value inside a
    // successful response: the same "not there" that v1 reports as an error status.
    if (IsExceptionValue(first.ValueType))
        return false;
    // A type that is no value kind is kept as sent, of no kind: a reader that needs a
    // kind fails on it as on any value of the wrong kind.
    value.OID = first.OID;
    value.Data = first.Value;
    value.Kind = KindOrNone(first.ValueType);
    return true;
}

bool TSNMPEngine::GetTableValues(std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
                                 const std::atomic<bool>* abortFlag)
{
    if (Aborted(abortFlag))
        return false;

    // The log only ever goes to the debug archive; without it, formatting a line per
    // value would cost more than the walk itself.
    const bool logging = DebugFile().GetEnabled();
    std::vector<std::string> log;
    table.clear();
    const char* versionText = nullptr;
    switch (AuthInfo.Version) {
    case snmpV1:
        versionText = "1";
        break;
    case snmpV2c:
        versionText = "2";
        break;
    case snmpV3:
        versionText = "3";
        break;
    default:
        RaiseAssertion({}, UnitName, LineWalkVersion);
    }
    log.push_back("Reading " + std::string(baseOID) + " for OIDs [" + JoinColumns(columns) +
                  "] version = " + versionText);
    log.push_back(std::string(log.front().size(), '='));

    const std::string prefix = std::string(baseOID) + ".";
    TRowFinder rows(table, columns.size());
    std::string current(baseOID);
    bool more = true;
    bool answeredBefore = false;
    while (more) {
        const auto send = CreateSNMPSend();
        TSNMPRec& query = send->Query();
        if (query.Version == 1 || query.Version == 3) {
            query.PDUType = PDUGetBulkRequest;
            query.NonRepeaters() = 0;
            query.MaxRepetitions() = BulkRepetitions;
        } else {
            query.PDUType = PDUGetNextRequest;
        }
        query.MIBAdd(current, {}, ASNTagNull);
        if (logging)
            log.push_back("S = " + current);
        const std::string asked = current;

        const TSNMPRec& reply = send->Reply();
        const bool answered = send->SendRequest();
        LastFailure = send->Failure();
        if (!answered && answeredBefore && !Aborted(abortFlag))
            IncompleteWalks.push_back(std::string(baseOID) +
                                      (AuthInfo.VLAN == 0 ? "" : " (VLAN " + std::to_string(AuthInfo.VLAN) + ")"));
        more = answered && !Aborted(abortFlag) && reply.ErrorStatus == 0 && reply.PDUType == PDUGetResponse &&
               reply.MIBCount() > 0;
        if (!more)
            break;
        answeredBefore = true;
        // The client and its reply die with this cycle, so values take their strings
        // from the reply's varbinds instead of copying them; only the last OID is
        // kept, as the start of the next cycle.
        const auto& bindings = reply.SNMPMibList();
        const std::string* last = nullptr;
        for (const auto& mib : bindings) {
            last = &mib->OID;
            const std::string& oid = mib->OID;
            if (logging)
                log.push_back("R = " + oid + " D = " + ToHex(mib->Value) + " T = " + std::to_string(mib->ValueType));
            // Left the table: the OID must be the base followed by '.'; a mere
            // substring match would wander into 1.3.6.1.2.1.2.2.1 from 1.3.6.1.2.1.2.2.10.
            if (oid.size() <= prefix.size() || oid.compare(0, prefix.size(), prefix) != 0) {
                more = false;
                break;
            }
            // endOfMibView (and the other exception values): nothing more here.
            if (IsExceptionValue(mib->ValueType)) {
                more = false;
                break;
            }
            const std::string_view suffix = std::string_view(oid).substr(prefix.size());
            const auto dot = suffix.find('.');
            // The column arc is taken as an 8-bit value.
            std::uint32_t columnArc = 0;
            if (dot == std::string_view::npos || !TryStrToInt(suffix.substr(0, dot), columnArc)) {
                SkipObject(oid, "no column and row index in the table");
                continue;
            }
            const auto column = static_cast<std::uint8_t>(columnArc);
            if (std::find(columns.begin(), columns.end(), column) == columns.end())
                continue;
            TSNMPValue value;
            value.Kind = KindOrNone(mib->ValueType);
            TSNMPRow& row = rows.Get(suffix.substr(dot + 1));
            if (&mib == &bindings.back()) {
                value.OID = oid;
            } else {
                value.OID = std::move(mib->OID);
                last = nullptr;
            }
            value.Data = std::move(mib->Value);
            row.Put(column, std::move(value));
        }
        if (last != nullptr)
            current = *last;
        // An agent that answers with what it was asked again would keep the walk
        // going for ever.
        if (more && CompareOID(current, asked) <= 0)
            more = false;
        if (Aborted(abortFlag))
            more = false;
    }
    log.push_back("Reading complete, rows = " + std::to_string(table.size()));

    if (logging) {
        std::string text;
        for (const std::string& line : log) {
            text += line;
            text += '\n';
        }
        DebugFile().WriteBytes(text, std::string(baseOID) + ".txt", DebugOwner());
    }
    return !table.empty();
}

std::string TSNMPEngine::DebugOwner() const
{
    return AuthInfo.VLAN == 0 ? AuthInfo.HostName : AuthInfo.HostName + " VLAN " + std::to_string(AuthInfo.VLAN);
}

void TSNMPEngine::GetValueFromMIB(const TSNMPMib& mib, TSNMPValue& value)
{
    value.OID = mib.OID;
    value.Data = mib.Value;
    value.Kind = KindOf(mib);
}
