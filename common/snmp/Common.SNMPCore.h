#pragma once
// SNMP access to one device: typed received values, walked tables, and the engine
// that turns a device's credentials into GETs and table walks.

#include "Common.CmdLine.h"
#include "IPUtil.Cross.h"
#include "snmpsend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The kind of a received value; Counter32 and Counter64 share svkCounter.
enum TSNMPValueKind : std::uint8_t
{
    svkNone = 0,           // a new value, or a received type that is no value kind
    svkInteger = 1,
    svkOctetString = 2,
    svkNull = 3,
    svkObjectId = 4,
    svkEnumerated = 5,
    svkSequence = 6,
    svkSetOf = 7,
    svkIpAddress = 8,
    svkCounter = 9,
    svkGauge = 10,
    svkTimeTicks = 11,
    svkOpaque = 12,
};

// One received object. Data is exactly what the message layer delivered: raw bytes
// for OCTET STRING and Opaque, decimal text for the numeric types, dotted text for
// OBJECT IDENTIFIER and IpAddress.
struct TSNMPValue
{
    std::string OID;
    std::string Data;
    TSNMPValueKind Kind = svkNone;

    std::string GetAsBytes() const { return Data; }
    // Data as UTF-8 text; bytes that are not valid UTF-8 come back as upper-case hex.
    std::string GetAsString() const;
    std::int64_t GetAsInt64() const;       // EConvertError when not a number
    std::int32_t GetAsInteger() const;     // svkInteger only
    std::uint32_t GetAsCounter() const;    // svkCounter only; the low 32 bits
    TIPAddr GetAsIPAddr() const;           // svkOctetString and svkIpAddress only
    TIPAddr GetAsNetAddr() const;          // family-tagged address (1 IPv4, 2 IPv6)
    THWAddr GetAsHWAddr() const;           // 6 bytes or 17-character MAC text
    std::string GetAsTimeString() const;   // svkTimeTicks only: "1d 1h 1m 1s", "None"
    // An uptime as shown: the time text of a TimeTicks value; a value of another kind
    // (a device that sends its uptime as text) as sent, through GetAsString. Never raises.
    std::string GetAsUpTimeText() const;
};

// Splits milliseconds into days (held in 16 bits), hours, minutes and seconds.
void DecodeMSecs(std::uint64_t milliseconds, std::uint16_t& days, std::uint16_t& hours,
                 std::uint16_t& minutes, std::uint16_t& seconds) noexcept;

// One table row: column number to value, owning its values. A row holds a handful of
// columns, so they sit side by side in one block, in the order they arrived, instead of
// costing a hash node and a separate value each; a column is found by a short scan.
// A pointer from Find stays valid until the row gains a column.
class TSNMPRow
{
public:
    // A column's place in the row, which holds the column's value or, after a null
    // was assigned, none. Assigning a value moves its contents into the row and frees
    // the handed-in object, so `row[c] = std::make_unique<TSNMPValue>(...)` reads as
    // it did when rows held owning pointers.
    class TColumn
    {
    public:
        explicit TColumn(std::uint8_t number) noexcept : FNumber(number) {}
        TColumn& operator=(std::unique_ptr<TSNMPValue> value);
        TColumn& operator=(std::nullptr_t);

        std::uint8_t Number() const noexcept { return FNumber; }
        TSNMPValue* get() noexcept { return FHasValue ? &FValue : nullptr; }
        const TSNMPValue* get() const noexcept { return FHasValue ? &FValue : nullptr; }
        TSNMPValue* operator->() noexcept { return get(); }
        const TSNMPValue* operator->() const noexcept { return get(); }
        TSNMPValue& operator*() noexcept { return FValue; }
        const TSNMPValue& operator*() const noexcept { return FValue; }
        explicit operator bool() const noexcept { return FHasValue; }

    private:
        friend class TSNMPRow;
        TSNMPValue FValue;
        std::uint8_t FNumber;
        bool FHasValue = false;
    };

    TSNMPRow() = default;
    TSNMPRow(TSNMPRow&&) noexcept = default;
    TSNMPRow& operator=(TSNMPRow&&) noexcept = default;
    TSNMPRow(const TSNMPRow&) = delete;
    TSNMPRow& operator=(const TSNMPRow&) = delete;

    // The column's place; a column the row lacks is added without a value.
    TColumn& operator[](std::uint8_t column);
    // Stores the value in the column, replacing (and freeing) what the column held.
    TSNMPValue& Put(std::uint8_t column, TSNMPValue&& value);
    // Room for this many columns, so that filling them moves nothing.
    void Reserve(std::size_t columns) { FColumns.reserve(columns); }

    // Columns in the order they were added.
    std::size_t size() const noexcept { return FColumns.size(); }
    bool empty() const noexcept { return FColumns.empty(); }
    std::vector<TColumn>::const_iterator begin() const noexcept { return FColumns.begin(); }
    std::vector<TColumn>::const_iterator end() const noexcept { return FColumns.end(); }

    // The column's GetAsString, or empty text when the row has no such column.
    std::string GetStringOrBlank(std::uint8_t column) const;
    // True when every listed column is present (also for an empty list).
    bool HasKeys(std::initializer_list<std::uint8_t> columns) const;
    bool HasKeys(std::span<const std::uint8_t> columns) const;
    // The value in the column, or nullptr (also for a column without a value).
    const TSNMPValue* Find(std::uint8_t column) const;

private:
    const TColumn* Locate(std::uint8_t column) const noexcept;
    TColumn* Locate(std::uint8_t column) noexcept;

    std::vector<TColumn> FColumns;
};

// Row indexes hash as text, also when looked up as a string_view.
struct TSNMPRowIndexHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view index) const noexcept { return std::hash<std::string_view>()(index); }
};

// A walked table: row index text ("5", "1.0.0.127") to row, owning its rows.
class TSNMPTable
    : public std::unordered_map<std::string, std::unique_ptr<TSNMPRow>, TSNMPRowIndexHash, std::equal_to<>>
{
public:
    // The binary dump of the debug archive: little-endian counts, 7-bit length
    // prefixed UTF-8 strings (see the .cpp for the layout).
    void SaveToStream(std::ostream& stream) const;
    std::string GetAsBytes() const;
    // The row under the index, or nullptr.
    const TSNMPRow* Find(std::string_view index) const;
};

// Why the engine's latest request got no usable answer.
enum TSNMPFailure : std::uint8_t
{
    sfNone = 0,            // the device answered (perhaps that the object does not exist)
    sfNoAnswer,            // nothing came back in time, retry included
    sfUnresolved,          // the host name does not resolve
    sfUnsupportedSecLevel, // the SNMPv3 agent's Reports: usmStats counters 1 to 6
    sfNotInTimeWindow,
    sfUnknownUser,
    sfUnknownEngineID,
    sfWrongDigest,
    sfDecryptionError,
    sfOtherReport,         // a Report about something else
};

// The cause as a user reads it: "no answer", "the agent reports an unknown user
// name", ...; empty for sfNone.
std::string SNMPFailureText(TSNMPFailure failure);

// SNMP access to one device: one GET or one table walk per call, each blocking until
// the device answered or the retry ran out. Collectors derive from it.
class TSNMPEngine
{
public:
    // The engine's client: 2500 ms per answer and one retry.
    class TSNMPSend : public ::TSNMPSend
    {
    public:
        TSNMPSend();
        // The base request up to twice, stopping at the first success. A Report of
        // the agent counts as an answer (it is not a Response, so callers pass it
        // over) except one about the time window or the engine ID, which the next
        // try's synchronisation mends.
        bool SendRequest();
        // Why the last SendRequest got no Response; sfNone when it did.
        TSNMPFailure Failure() const noexcept { return FFailure; }

    private:
        TSNMPFailure FFailure = sfNone;
    };

    TSNMPEngine() = default;
    virtual ~TSNMPEngine() = default;
    TSNMPEngine(const TSNMPEngine&) = delete;
    TSNMPEngine& operator=(const TSNMPEngine&) = delete;

    // A client ready for one request to the device of AuthInfo, with a new request ID.
    std::unique_ptr<TSNMPSend> CreateSNMPSend();
    // One GET. False, value untouched, when there is no answer, an error, or the
    // agent says the object does not exist. A value of a type that is no value kind
    // is kept as sent, of kind svkNone. Virtual, as is the walk below, so that
    // tests and benches can hand a collector ready-made tables without a network.
    virtual bool GetSimpleValue(std::string_view oid, TSNMPValue& value);
    // Walks the table below baseOID (the table's entry OID: every object reads
    // base.column.index) and keeps the wanted columns. abortFlag may be null; when
    // set before the call nothing is sent and the table keeps its rows. True when
    // the table has at least one row. An object of the table without a row index
    // costs only itself, with a line in the debug archive; a value of a type that is
    // no value kind is kept as sent, of kind svkNone.
    virtual bool GetTableValues(std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
                                const std::atomic<bool>* abortFlag);
    bool GetTableValues(std::string_view baseOID, std::initializer_list<std::uint8_t> columns, TSNMPTable& table,
                        const std::atomic<bool>* abortFlag)
    {
        return GetTableValues(baseOID, std::span<const std::uint8_t>(columns.begin(), columns.size()), table,
                              abortFlag);
    }
    // OID, data and kind from one received varbind; an unknown type is an assertion.
    static void GetValueFromMIB(const TSNMPMib& mib, TSNMPValue& value);
    // Whose walks and dumps the debug archive gets: the host, and " VLAN n" while a
    // per-VLAN bridge instance is read.
    std::string DebugOwner() const;

    std::int32_t RequestCounter = 0;   // grows with every client; the new value is its request ID
    TSNMPAuthInfo AuthInfo;
    // The cause of the latest GET or walk request's failure; sfNone after an answer.
    TSNMPFailure LastFailure = sfNone;
    // Tables whose walk ended because the device stopped answering after it had
    // answered (the table's base OID, with " (VLAN n)" for a per-VLAN walk), in order.
    std::vector<std::string> IncompleteWalks;

private:
    static TSNMPValueKind KindOf(const TSNMPMib& mib);
};
