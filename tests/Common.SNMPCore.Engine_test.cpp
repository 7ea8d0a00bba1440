// TSNMPEngine against scripted agents on 127.0.0.13-20:161: set-up, GETs and walks,
// including what real agents will not do (repeating themselves, going silent mid-walk).
#include "Common.SNMPCore.h"

#include "Common.Debug.h"
#include "Common.Exceptions.h"
#include "SNMPMalformed.h"
#include "SNMPStub.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// A small, honest agent over a MIB: GET, GETNEXT and GETBULK as v1 and v2c answer them.
std::vector<TStubAnswer> Serve(const TMib& mib, const std::string& datagram)
{
    // Answers only requests with exactly one varbind; any other request gets an empty answer list,
    // which the stub treats as silence, as the silent-agent tests below rely on. Version 0 on the
    // wire is v1.
    const auto request = DecodedPtr(datagram);
    const bool v1 = request->Version == 0;
    if (request->MIBCount() != 1)
        return {};
    const std::string asked = request->MIBByIndex(0)->OID;
    std::vector<TSNMPMib> varbinds;
    if (request->PDUType == PDUGetRequest) {
        const auto it = mib.find(asked);
        // A present object is echoed. A missing one becomes, in v1, a whole-PDU noSuchName (error
        // status 2) that echoes the asked OID with a Null value. In v2c it becomes a
        // noSuchInstance varbind, so the reply itself succeeds.
        if (it != mib.end())
            varbinds.push_back(it->second);
        else if (v1)
            return {{CommunityAnswer(*request, {{asked, "", ASNTagNull}}, 2)}};
        else
            varbinds.push_back({asked, "", ASNTagNoSuchInstance});
    } else {
        // In a GetBulk PDU the error-index field carries max-repetitions, so the engine's 50 there
        // yields up to 50 varbinds. Non-repeaters (the error-status field) are ignored because
        // requests carry one varbind. GetNext is a bulk of one.
        const int repetitions = request->PDUType == PDUGetBulkRequest ? request->ErrorIndex : 1;
        std::string current = asked;
        for (int n = 0; n < repetitions; ++n) {
            // Takes the first key after `current` in the map's own order. Chaining from the
            // returned key makes each repetition continue where the previous one stopped.
            const auto it = mib.upper_bound(current);
            // Past the last object, v1 fails the whole request with noSuchName, discarding any
            // repetitions already collected. v2c appends endOfMibView on the last OID reached and
            // stops filling.
            if (it == mib.end()) {
                if (v1)
                    return {{CommunityAnswer(*request, {{asked, "", ASNTagNull}}, 2)}};
                varbinds.push_back({current, "", ASNTagEndOfMibView});
                break;
            }
            varbinds.push_back(it->second);
            current = it->first;
        }
    }
    // A single answer per request, with the default error status unless one of the early returns
    // above chose an error.
    return {{CommunityAnswer(*request, varbinds)}};
}

// The interface table entry. Being a character prefix of the next table's OIDs, it lets the walk
// tests tell a string-prefix check from a real subtree check.
const std::string IfEntry = "1.3.6.1.2.1.2.2.1";

// The encoder sends Counter64 contents as given: the minimal big-endian octets.
std::string Counter64Contents(std::uint64_t value)
{
    // Emits bytes most significant first. The do-while makes zero one 0x00 byte rather than
    // nothing. Example: 3·2^32+1 gives 03 00 00 00 01.
    std::string bytes;
    do {
        bytes.insert(bytes.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value != 0);
    // A leading byte with its top bit set would read as negative, so a zero byte is put in front:
    // 0x80 becomes 00 80.
    if (static_cast<unsigned char>(bytes.front()) & 0x80)
        bytes.insert(bytes.begin(), '\0');
    return bytes;
}

// An interface table of rows 1..rows with columns 1 (index), 2 (name) and 8 (status),
// column 10 as Counter64; row 999 only in column 1. Then the next table, whose OIDs
// begin with the same characters (1.3.6.1.2.1.2.2.10...), and one more object.
TMib InterfaceMib(int rows, bool lastTable = false)
{
    // Each row adds four objects, so the table holds 4·rows+1 objects with row 999; sysName sorts
    // before it.
    TMib mib;
    AddMib(mib, "1.3.6.1.2.1.1.5.0", "stub-switch", ASNTagOctetString);
    for (int i = 1; i <= rows; ++i) {
        const std::string index = std::to_string(i);
        AddMib(mib, IfEntry + ".1." + index, index, ASNTagInteger);
        AddMib(mib, IfEntry + ".2." + index, "port " + index, ASNTagOctetString);
        // Even rows get status 1 and odd rows 2, so a reader that mixes up rows fails the parity
        // check.
        AddMib(mib, IfEntry + ".8." + index, i % 2 == 0 ? "1" : "2", ASNTagInteger);
        // High word 3 and low word i make the 64-bit and the 32-bit readings differ. For row 7,
        // GetAsInt64 gives 12884901895 while GetAsCounter gives 7.
        AddMib(mib, IfEntry + ".10." + index, Counter64Contents(4294967296ULL * 3 + i), ASNTagCounter64);
    }
    AddMib(mib, IfEntry + ".1.999", "999", ASNTagInteger);
    // Without the objects after the table, the walk must end on the agent's end-of-MIB answer
    // instead of on an OID outside the table.
    if (!lastTable) {
        AddMib(mib, "1.3.6.1.2.1.2.2.10.2.1", "not the interface table", ASNTagOctetString);
        AddMib(mib, "1.3.6.1.2.1.31.1.1.1.1.1", "ifName", ASNTagOctetString);
    }
    return mib;
}

class TEngineTest : public ::testing::Test
{
protected:
    // Creates a fresh scripted agent and points the engine at its address with community "public".
    // Every test that loops resets FStub before calling this again.
    void StartAgent(TSNMPStub::THandler handler, TSNMPVersion version = snmpV2c)
    {
        FStub = TSNMPStub::OnPort161(std::move(handler));
        FEngine.AuthInfo.HostName = FStub->Address();
        FEngine.AuthInfo.Version = version;
        FEngine.AuthInfo.Community = "public";
    }

    void StartAgent(const TMib& mib, TSNMPVersion version = snmpV2c)
    {
        // The MIB is copied into the fixture so the handler reads a member rather than the
        // caller's temporary.
        FMib = mib;
        StartAgent([this](const std::string& datagram) { return Serve(FMib, datagram); }, version);
    }

    TMib FMib;
    // Declared after FMib, so it is destroyed before FMib. The handler, which reads FMib through
    // `this`, can never outlive it.
    std::unique_ptr<TSNMPStub> FStub;
    TSNMPEngine FEngine;
};

TEST(TSNMPEngine, ClientSetUpFromTheCredentials)
{
    TSNMPEngine engine;
    engine.AuthInfo.HostName = "192.0.2.1";
    engine.AuthInfo.Version = snmpV2c;
    engine.AuthInfo.Community = "public";
    // Each CreateSNMPSend bumps RequestCounter and takes it as the request ID. The checks also pin
    // the fixed timeout (2500 ms) and port. v2c goes on the wire as version 1 and v1 as version 0.
    auto send = engine.CreateSNMPSend();
    EXPECT_EQ(engine.RequestCounter, 1);
    EXPECT_EQ(send->Query().ID, 1);
    EXPECT_EQ(send->Timeout, 2500);
    EXPECT_EQ(send->TargetHost, "192.0.2.1");
    EXPECT_EQ(send->TargetPort, "161");
    EXPECT_EQ(send->Query().Version, 1);
    EXPECT_EQ(send->Query().Community, "public");
    send = engine.CreateSNMPSend();
    EXPECT_EQ(send->Query().ID, 2);

    // In v1 and v2c a nonzero VLAN is appended to the community as "@VLAN". The v3 cases below
    // carry it in the context name instead.
    engine.AuthInfo.VLAN = 12;
    EXPECT_EQ(engine.CreateSNMPSend()->Query().Community, "public@12");
    engine.AuthInfo.Version = snmpV1;
    EXPECT_EQ(engine.CreateSNMPSend()->Query().Community, "public@12");
    EXPECT_EQ(engine.CreateSNMPSend()->Query().Version, 0);

    // Maps each security level and cipher pair to the header flags and the auth and privacy modes.
    // Without authentication the modes still follow the cipher; only the flags say none.
    struct Case { TSNMPSecLevel level; TSNMPEncType enc; TV3Flags flags; TV3Auth auth; TV3Priv priv; };
    const Case cases[] = {
        {slNoAuthNoPriv, etMD5DES, NoAuthNoPriv, AuthMD5, PrivDES},
        {slAuthNoPriv, etSHA1DES, AuthNoPriv, AuthSHA1, PrivDES},
        {slAuthPriv, etMD5DES, AuthPriv, AuthMD5, PrivDES},
        {slAuthPriv, etMD5TripleDES, AuthPriv, AuthMD5, Priv3DES},
        {slAuthPriv, etMD5AES, AuthPriv, AuthMD5, PrivAES},
        {slAuthPriv, etSHA1DES, AuthPriv, AuthSHA1, PrivDES},
        {slAuthPriv, etSHA1TripleDES, AuthPriv, AuthSHA1, Priv3DES},
        {slAuthPriv, etSHA1AES, AuthPriv, AuthSHA1, PrivAES},
    };
    engine.AuthInfo.Version = snmpV3;
    engine.AuthInfo.UserName = "admin";
    engine.AuthInfo.AuthPass = "authpass1";
    engine.AuthInfo.DataPass = "privpass1";
    engine.AuthInfo.ContextName = "ctx";
    for (const Case& c : cases) {
        // Folds cipher and level into one number, so a failure names the case it came from.
        SCOPED_TRACE(static_cast<int>(c.enc) * 10 + c.level);
        engine.AuthInfo.SecLevel = c.level;
        engine.AuthInfo.EncType = c.enc;
        for (const std::int32_t vlan : {0, 12}) {
            engine.AuthInfo.VLAN = vlan;
            const auto v3 = engine.CreateSNMPSend();
            const TSNMPRec& q = v3->Query();
            EXPECT_EQ(q.Version, 3);
            EXPECT_EQ(q.Flags, c.flags);
            EXPECT_EQ(q.AuthMode, c.auth);
            EXPECT_EQ(q.PrivMode, c.priv);
            EXPECT_EQ(q.UserName, "admin");
            EXPECT_EQ(q.Password, "authpass1");
            EXPECT_EQ(q.PrivPassword, "privpass1");
            // A nonzero VLAN replaces the configured context name with "vlan-" and the number;
            // zero keeps the configured name.
            EXPECT_EQ(q.ContextName, vlan == 0 ? "ctx" : "vlan-12");
            EXPECT_EQ(q.Community, "korvid");   // as Clear left it
        }
    }
}

TEST(TSNMPEngine, ValuesOutsideTheirSetsFailNamedAssertions)
{
    struct Case { const char* name; std::function<void(TSNMPAuthInfo&)> spoil; const char* message; };
    // Each case casts a value outside its enum into one field, and expects a distinct assertion
    // message from CreateSNMPSend.
    const Case cases[] = {
        {"version", [](TSNMPAuthInfo& a) { a.Version = static_cast<TSNMPVersion>(3); },
         "Assertion failure (Common.SNMPCore, line 367)"},
        {"level", [](TSNMPAuthInfo& a) { a.SecLevel = static_cast<TSNMPSecLevel>(3); },
         "Assertion failure (Common.SNMPCore, line 390)"},
        {"cipher", [](TSNMPAuthInfo& a) { a.EncType = static_cast<TSNMPEncType>(6); },
         "Assertion failure (Common.SNMPCore, line 425)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSNMPEngine engine;
        engine.AuthInfo.Version = snmpV3;
        c.spoil(engine.AuthInfo);
        try {
            engine.CreateSNMPSend();
            ADD_FAILURE() << "no exception";
        } catch (const EAssertionFailed& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // No agent is started and no host is set: the table read itself must reject the unknown
    // version with its own assertion.
    TSNMPEngine engine;
    engine.AuthInfo.Version = static_cast<TSNMPVersion>(7);
    TSNMPTable table;
    try {
        engine.GetTableValues(IfEntry, {1}, table, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_STREQ(e.what(), "Assertion failure (Common.SNMPCore, line 215)");
    }
}

TEST(TSNMPEngine, ValueKindsOfTheTypeTable)
{
    struct Case { std::int32_t type; TSNMPValueKind kind; };
    const Case cases[] = {
        {0x02, svkInteger}, {0x04, svkOctetString}, {0x05, svkNull}, {0x06, svkObjectId},
        {0x0A, svkEnumerated}, {0x30, svkSequence}, {0x31, svkSetOf}, {0x40, svkIpAddress},
        {0x41, svkCounter}, {0x42, svkGauge}, {0x43, svkTimeTicks}, {0x44, svkOpaque}, {0x46, svkCounter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        TSNMPValue value;
        // Every listed tag maps to a kind while OID and Data pass through unchanged. 0x46
        // (Counter64) shares svkCounter with 0x41.
        TSNMPEngine::GetValueFromMIB(TSNMPMib{"1.3.6.1.2.1.1.3.0", "42", c.type}, value);
        EXPECT_EQ(value.Kind, c.kind);
        EXPECT_EQ(value.OID, "1.3.6.1.2.1.1.3.0");
        EXPECT_EQ(value.Data, "42");
    }
    // For these tags GetValueFromMIB throws, naming the tag in decimal and the OID. OID and Data
    // are already filled in when it throws. The walk and GET paths further down instead keep a
    // value of tag 0x47 as svkNone.
    for (const std::int32_t type :
         {0x45, ASNTagNoSuchObject, ASNTagNoSuchInstance, ASNTagEndOfMibView, ASNTagBoolean}) {
        SCOPED_TRACE(type);
        TSNMPValue value;
        try {
            TSNMPEngine::GetValueFromMIB(TSNMPMib{"1.3.6.1.9", "x", type}, value);
            ADD_FAILURE() << "no exception";
        } catch (const EAssertionFailed& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Encountered type " + std::to_string(type) + " for OID 1.3.6.1.9 (Common.SNMPCore, line 346)");
        }
        EXPECT_EQ(value.OID, "1.3.6.1.9");
        EXPECT_EQ(value.Data, "x");
    }
}

TEST_F(TEngineTest, GetOfPresentAndMissingObjects)
{
    for (const TSNMPVersion version : {snmpV1, snmpV2c}) {
        SCOPED_TRACE(static_cast<int>(version));
        StartAgent(InterfaceMib(3), version);
        TSNMPValue value;
        // Runs once as v1 and once as v2c against the same MIB, so both of the agent's "missing"
        // forms meet the same engine code.
        ASSERT_TRUE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
        EXPECT_EQ(value.GetAsString(), "stub-switch");
        EXPECT_EQ(value.Kind, svkOctetString);
        EXPECT_EQ(value.OID, "1.3.6.1.2.1.1.5.0");

        // v1 says noSuchName, v2c noSuchInstance: both mean false, value untouched.
        EXPECT_FALSE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.6.0", value));
        EXPECT_EQ(value.GetAsString(), "stub-switch");
        // Two requests prove the miss was not retried. The GET carries a Null value, as SNMP
        // requests do.
        const auto requests = FStub->Requests();
        ASSERT_EQ(requests.size(), 2u);
        const auto get = DecodedPtr(requests[0]);
        EXPECT_EQ(get->PDUType, PDUGetRequest);
        ASSERT_EQ(get->MIBCount(), 1);
        EXPECT_EQ(get->MIBByIndex(0)->ValueType, ASNTagNull);
        // Stops this version's agent before the next iteration starts another.
        FStub.reset();
    }
}

TEST_F(TEngineTest, GetRetriesOnceWithTheNextID)
{
    std::atomic<int> seen{0};
    // Drops the first datagram only, so success depends on the engine's single retry.
    StartAgent([&](const std::string& datagram) {
        if (seen++ == 0)
            return std::vector<TStubAnswer>{};
        return Serve(InterfaceMib(1), datagram);
    });
    TSNMPValue value;
    const auto start = Clock::now();
    ASSERT_TRUE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
    // The first try had to wait out its 2500 ms timeout; 2400 leaves room for clock granularity.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2400));
    const auto requests = FStub->Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The retry is a new request with the next counter value, not a resend of the same ID.
    EXPECT_EQ(DecodedPtr(requests[0])->ID, 1);
    EXPECT_EQ(DecodedPtr(requests[1])->ID, 2);
}

TEST_F(TEngineTest, GetOfASilentAgentIsFalseAfterTwoTimeOuts)
{
    StartAgent([](const std::string&) { return std::vector<TStubAnswer>{}; });
    TSNMPValue value;
    const auto start = Clock::now();
    EXPECT_FALSE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
    const auto took = Clock::now() - start;
    // Two full 2500 ms waits and no third try; the upper bound catches an extra attempt.
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(7000));
    EXPECT_EQ(FStub->Requests().size(), 2u);
}

TEST_F(TEngineTest, GetRejectsErrorsAndOtherPDUs)
{
    struct Case { const char* name; std::int32_t errorStatus; std::int32_t pduType; bool noVarbinds; };
    // Cases: a genErr status, a Report PDU type, and a response with an empty varbind list. Each
    // must give false.
    const Case cases[] = {{"genErr", 5, PDUGetResponse, false},
                          {"report", 0, PDUReport, false},
                          {"empty", 0, PDUGetResponse, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAgent([&](const std::string& datagram) {
            const auto r = DecodedPtr(datagram);
            std::vector<TSNMPMib> varbinds;
            if (!c.noVarbinds)
                varbinds.push_back({"1.3.6.1.2.1.1.5.0", "x", ASNTagOctetString});
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, varbinds, c.errorStatus, c.pduType)}};
        });
        TSNMPValue value;
        EXPECT_FALSE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
        // Nothing from a rejected reply reaches the value, not even its OID.
        EXPECT_TRUE(value.OID.empty());
        FStub.reset();
    }
}

TEST_F(TEngineTest, WalkKeepsWantedColumnsAndStopsAtTheNextTable)
{
    for (const TSNMPVersion version : {snmpV1, snmpV2c}) {
        SCOPED_TRACE(static_cast<int>(version));
        StartAgent(InterfaceMib(120), version);
        TSNMPTable table;
        // 120 rows make the bulk walk take several cycles, and column 10 tests Counter64 values
        // inside a walk.
        ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2, 8, 10}, table, nullptr));
        ASSERT_EQ(table.size(), 120u);   // row 999 had only the unwanted column 1
        EXPECT_EQ(table.Find("999"), nullptr);
        for (int i = 1; i <= 120; ++i) {
            const TSNMPRow* row = table.Find(std::to_string(i));
            ASSERT_NE(row, nullptr) << i;
            EXPECT_EQ(row->size(), 3u);
            EXPECT_EQ(row->GetStringOrBlank(2), "port " + std::to_string(i));
            EXPECT_EQ(row->Find(8)->GetAsInteger(), i % 2 == 0 ? 1 : 2);
            EXPECT_EQ(row->Find(10)->Kind, svkCounter);
            EXPECT_EQ(row->Find(10)->GetAsInt64(), 4294967296LL * 3 + i);
            EXPECT_EQ(row->Find(10)->GetAsCounter(), static_cast<std::uint32_t>(i));
            EXPECT_EQ(row->Find(2)->OID, IfEntry + ".2." + std::to_string(i));
        }
        const auto requests = FStub->Requests();
        const auto first = DecodedPtr(requests[0]);
        ASSERT_EQ(first->MIBCount(), 1);
        EXPECT_EQ(first->MIBByIndex(0)->OID, IfEntry);
        if (version == snmpV2c) {
            EXPECT_EQ(first->PDUType, PDUGetBulkRequest);
            EXPECT_EQ(first->ErrorStatus, 0);    // non-repeaters
            EXPECT_EQ(first->ErrorIndex, 50);    // max-repetitions
            // The walk consumes the 481 table objects plus the first OID past the table, 482
            // varbinds. At 50 per bulk reply that is ceil(482/50) = 10 requests; v1 needs one
            // GetNext per varbind, 482.
            EXPECT_EQ(requests.size(), (4u * 120 + 1 + 1 + 49) / 50);   // up to the first OID past the table
        } else {
            EXPECT_EQ(first->PDUType, PDUGetNextRequest);
            EXPECT_EQ(requests.size(), 4u * 120 + 1 + 1);
        }
        // Every cycle has its own request ID.
        EXPECT_EQ(DecodedPtr(requests[1])->ID, DecodedPtr(requests[0])->ID + 1);
        FStub.reset();
    }
}

TEST_F(TEngineTest, WalkOfTheAgentsLastTableEnds)
{
    for (const TSNMPVersion version : {snmpV1, snmpV2c}) {
        SCOPED_TRACE(static_cast<int>(version));
        StartAgent(InterfaceMib(60, true), version);
        TSNMPTable table;
        const auto start = Clock::now();
        ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
        // Ending on end-of-MIB must not wait for a timeout, which would take at least 2500 ms.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(table.size(), 60u);
        FStub.reset();
    }
}

TEST_F(TEngineTest, WalkThatMeetsEndOfMibViewInsideTheTableKeepsItsRows)
{
    StartAgent([](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        // Every request gets the same reply: two rows, then endOfMibView. One request shows the
        // walk ends on the exception value while keeping the rows before it.
        return std::vector<TStubAnswer>{{CommunityAnswer(*r, {
            {IfEntry + ".2.1", "a", ASNTagOctetString},
            {IfEntry + ".2.2", "b", ASNTagOctetString},
            {IfEntry + ".2.2", "", ASNTagEndOfMibView},
            {IfEntry + ".2.2", "", ASNTagEndOfMibView},
        })}};
    });
    TSNMPTable table;
    ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(FStub->Requests().size(), 1u);
}

TEST_F(TEngineTest, LaterValueOfTheSameRowAndColumnWins)
{
    std::atomic<int> cycle{0};
    StartAgent([&](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        // Every cycle after the first gets an OID outside the table, which ends the walk.
        if (cycle++ > 0)
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, {{"1.3.6.1.2.1.3.1", "x", ASNTagOctetString}})}};
        // Row 7's column 2 comes twice with a column 3 value between; only the later column 2
        // value may remain, and column 3 is not wanted.
        return std::vector<TStubAnswer>{{CommunityAnswer(*r, {
            {IfEntry + ".2.7", "first", ASNTagOctetString},
            {IfEntry + ".3.7", "unwanted", ASNTagOctetString},
            {IfEntry + ".2.7", "second", ASNTagOctetString},
            {IfEntry + ".2.8", "eight", ASNTagOctetString},
        })}};
    });
    TSNMPTable table;
    ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.Find("7")->size(), 1u);
    EXPECT_EQ(table.Find("7")->GetStringOrBlank(2), "second");
    EXPECT_EQ(table.Find("8")->GetStringOrBlank(2), "eight");
}

// An agent that answers with the OID it was asked (or an earlier one) would make a
// walk repeat the same request for ever. Every case here is ended by that rule
// alone: the OIDs stay inside the table and none is an exception value.
TEST_F(TEngineTest, WalkEndsWhenAReplyDoesNotAdvance)
{
    struct Case { const char* name; std::vector<TSNMPMib> second; std::size_t rows; };
    const Case cases[] = {
        {"same OID again", {{IfEntry + ".2.5", "five", ASNTagOctetString}}, 5},
        {"an earlier OID", {{IfEntry + ".2.6", "six", ASNTagOctetString}, {IfEntry + ".2.1", "one again", ASNTagOctetString}}, 6},
        {"an earlier OID of a column not asked for", {{IfEntry + ".1.9", "9", ASNTagInteger}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> cycle{0};
        StartAgent([&](const std::string& datagram) {
            const auto r = DecodedPtr(datagram);
            const int n = cycle++;
            // The first cycle returns rows 1 to 5 of column 2, so the next request asks for the
            // OID after .2.5.
            if (n == 0) {
                std::vector<TSNMPMib> rows;
                for (int i = 1; i <= 5; ++i)
                    rows.push_back({IfEntry + ".2." + std::to_string(i), "row", ASNTagOctetString});
                return std::vector<TStubAnswer>{{CommunityAnswer(*r, rows)}};
            }
            // The test's own bound: should the rule break, the agent falls silent
            // after a few rounds and the walk ends in a time-out instead of never.
            if (n > 5)
                return std::vector<TStubAnswer>{};
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, c.second)}};
        });
        TSNMPTable table;
        // Two requests in every case: the reply that fails to advance ends the walk with the rows
        // already gathered, and the call still succeeds.
        EXPECT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
        EXPECT_EQ(table.size(), c.rows);
        EXPECT_EQ(FStub->Requests().size(), 2u);
        FStub.reset();
    }
}

TEST_F(TEngineTest, AFailedRequestKeepsItsCause)
{
    struct Case { const char* report; TSNMPFailure failure; std::size_t requests; };
    // Each Report varbind OID must map to its failure. Only the two that a re-synchronising second
    // try can mend cost a second request; silence also takes both tries.
    const Case cases[] = {
        {"1.3.6.1.6.3.15.1.1.1.0", sfUnsupportedSecLevel, 1},
        {"1.3.6.1.6.3.15.1.1.3.0", sfUnknownUser, 1},
        {"1.3.6.1.6.3.15.1.1.5.0", sfWrongDigest, 1},
        {"1.3.6.1.6.3.15.1.1.6.0", sfDecryptionError, 1},
        {"1.3.6.1.6.3.11.2.1.1.0", sfOtherReport, 1},
        // The next try's synchronisation mends these two; both tries are made.
        {"1.3.6.1.6.3.15.1.1.2.0", sfNotInTimeWindow, 2},
        {"1.3.6.1.6.3.15.1.1.4.0", sfUnknownEngineID, 2},
        {nullptr, sfNoAnswer, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report ? c.report : "silence");
        StartAgent([&](const std::string& datagram) {
            if (!c.report)
                return std::vector<TStubAnswer>{};
            const auto r = DecodedPtr(datagram);
            // A Report PDU (0xA8) whose single Counter varbind names the cause, sent in reply to
            // every request.
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, {{c.report, "1", 0x41}}, 0, 0xA8)}};
        });
        TSNMPValue value;
        EXPECT_FALSE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
        EXPECT_EQ(FEngine.LastFailure, c.failure);
        // Counted before the walk below, because the same agent also answers the walk's requests.
        EXPECT_EQ(FStub->Requests().size(), c.requests);
        TSNMPTable table;
        EXPECT_FALSE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
        EXPECT_EQ(FEngine.LastFailure, c.failure);
        // A walk that fails in its first cycle has gathered nothing, so it is not listed as
        // incomplete.
        EXPECT_TRUE(FEngine.IncompleteWalks.empty());   // nothing came before
        FStub.reset();
    }
    // An answer clears the cause.
    StartAgent(InterfaceMib(3));
    TSNMPValue value;
    EXPECT_TRUE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
    EXPECT_EQ(FEngine.LastFailure, sfNone);
    EXPECT_EQ(SNMPFailureText(sfNone), "");
    EXPECT_EQ(SNMPFailureText(sfNoAnswer), "no answer");
}

TEST_F(TEngineTest, AWalkThatTheDeviceBreaksOffIsNamed)
{
    std::atomic<int> cycle{0};
    StartAgent([&](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        if (cycle++ > 0)
            return std::vector<TStubAnswer>{};   // silent after the first answer
        return std::vector<TStubAnswer>{{CommunityAnswer(*r, {{IfEntry + ".2.1", "row", 0x04}})}};
    });
    FEngine.AuthInfo.VLAN = 10;
    TSNMPTable table;
    // The partial walk still succeeds with the one row it got. The failure is kept, and the walk
    // is listed with its VLAN so the caller can report what is incomplete.
    EXPECT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(FEngine.LastFailure, sfNoAnswer);
    EXPECT_EQ(FEngine.IncompleteWalks, std::vector<std::string>{IfEntry + " (VLAN 10)"});
}

TEST_F(TEngineTest, AbortBeforeTheWalkSendsNothing)
{
    StartAgent(InterfaceMib(5));
    TSNMPTable table;
    table["old"] = std::make_unique<TSNMPRow>();
    // Already set before the call, so the walk must return before building any request.
    const std::atomic<bool> abort{true};
    EXPECT_FALSE(FEngine.GetTableValues(IfEntry, {2}, table, &abort));
    // Rows from before the call survive an abort at the start, unlike the timed-out walks further
    // down, where stale rows are gone.
    EXPECT_EQ(table.size(), 1u);
    EXPECT_NE(table.Find("old"), nullptr);
    EXPECT_EQ(FEngine.RequestCounter, 0);
    // Gives any stray datagram time to reach the agent before checking that none was sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(FStub->Requests().empty());
}

TEST_F(TEngineTest, AbortDuringTheWalkDropsThatReplyAndEnds)
{
    std::atomic<bool> abort{false};
    std::atomic<int> cycle{0};
    const TMib mib = InterfaceMib(200);
    StartAgent([&](const std::string& datagram) {
        // Raises abort while the second request is being served, so the engine sees it with that
        // reply in hand.
        if (cycle++ == 1)
            abort = true;
        return Serve(mib, datagram);
    });
    TSNMPTable table;
    EXPECT_TRUE(FEngine.GetTableValues(IfEntry, {1}, table, &abort));
    // Only the first bulk reply's 50 column-1 objects are kept, since the reply that arrived after
    // the abort is dropped.
    EXPECT_EQ(table.size(), 50u);   // the first reply only
    EXPECT_EQ(FStub->Requests().size(), 2u);
}

TEST_F(TEngineTest, TimeOutInTheFirstOrALaterCycle)
{
    for (const bool answerFirst : {false, true}) {
        SCOPED_TRACE(answerFirst);
        std::atomic<int> cycle{0};
        const TMib mib = InterfaceMib(100);
        StartAgent([&](const std::string& datagram) {
            if (cycle++ == 0 && answerFirst)
                return Serve(mib, datagram);
            return std::vector<TStubAnswer>{};
        });
        TSNMPTable table;
        // A row from before the call shows how the table is cleared once the walk has started
        // sending.
        table["stale"] = std::make_unique<TSNMPRow>();
        // A first cycle that times out on both tries is a failure. A timeout in a later cycle
        // still succeeds with the rows gathered.
        EXPECT_EQ(FEngine.GetTableValues(IfEntry, {1}, table, nullptr), answerFirst);
        EXPECT_EQ(table.size(), answerFirst ? 50u : 0u);
        // Silent from the start: two tries of the first cycle. Answered once: one request, then
        // two tries of the second cycle.
        EXPECT_EQ(FStub->Requests().size(), answerFirst ? 3u : 2u);
        FStub.reset();
    }
}

// An object of the table without a row index has no place in it: it costs only
// itself, with a line in the debug archive, and the walk goes on. A value of a type
// that is no value kind is kept as sent, of no kind, so that the readers that need a
// kind pass it over as they do any wrongly typed value.
TEST_F(TEngineTest, AnObjectWithoutRowIndexOrOfNoKnownTypeCostsNoMoreThanItself)
{
    StartAgent([](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        const std::string asked = r->MIBByIndex(0)->OID;
        if (r->PDUType == PDUGetRequest)
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, {{asked, "\x01\x02", 0x47}})}};
        // Requests after the first get an OID outside the table with Null, which ends the walk
        // after one reply.
        if (asked != IfEntry)
            return std::vector<TStubAnswer>{{CommunityAnswer(*r, {{"1.3.6.1.2.1.2.2.2.1", "", ASNTagNull}})}};
        return std::vector<TStubAnswer>{{CommunityAnswer(*r, {
            {IfEntry + ".2", "no index", ASNTagOctetString},
            {IfEntry + ".2.1", "\x01\x02", 0x47},
            {IfEntry + ".4294967295.1", "column 255, not wanted", ASNTagOctetString},
            {IfEntry + ".2.2", "eth2", ASNTagOctetString},
            {IfEntry + ".8.1", "1", ASNTagInteger},
        })}};
    });
    // Remembers how much is already logged, so only this walk's lines are checked.
    const std::size_t logged = DebugFile().GetMessages().size();
    TSNMPTable table;
    ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2, 8}, table, nullptr));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.Find("2")->Find(2)->GetAsString(), "eth2");
    const TSNMPValue* odd = table.Find("1")->Find(2);
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Kind, svkNone);
    EXPECT_EQ(odd->Data, "\x01\x02");
    EXPECT_THROW(odd->GetAsInteger(), EAssertionFailed);
    EXPECT_EQ(table.Find("1")->Find(8)->GetAsInteger(), 1);
    const std::string log = DebugFile().GetMessages().substr(logged);
    EXPECT_NE(log.find("Skipped the value of " + IfEntry + ".2: "), std::string::npos) << log;
    // Only the index-less object is logged. The unwanted and the unknown-typed objects pass
    // without a log line.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;

    // A plain GET also keeps the unknown-typed value of no kind and reports success.
    TSNMPValue value;
    ASSERT_TRUE(FEngine.GetSimpleValue(IfEntry + ".2.1", value));
    EXPECT_EQ(value.Kind, svkNone);
    EXPECT_EQ(value.Data, "\x01\x02");
    EXPECT_EQ(value.OID, IfEntry + ".2.1");
}

// A reply that does not decode is dropped like any garbled datagram: the wait goes on
// for the real answer, and a request that only ever gets such replies has no answer.
TEST_F(TEngineTest, AReplyThatDoesNotDecodeIsDroppedAndTheWaitGoesOn)
{
    for (const TMalformedList& m : MalformedLists("1.3.6.1.2.1.1.5.0")) {
        SCOPED_TRACE(m.Kind);
        StartAgent([&m](const std::string& datagram) {
            const auto r = DecodedPtr(datagram);
            // Each request gets the malformed reply first, then the good answer to the same
            // request. The engine must ignore the first and take the second before its timeout.
            std::vector<TStubAnswer> answers{{RawCommunityAnswer(*r, m.Varbinds, m.ListExtra)}};
            for (TStubAnswer& good : Serve(InterfaceMib(2), datagram))
                answers.push_back(std::move(good));
            return answers;
        });
        TSNMPValue value;
        ASSERT_TRUE(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value));
        EXPECT_EQ(value.GetAsString(), "stub-switch");
        TSNMPTable table;
        ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {2}, table, nullptr));
        EXPECT_EQ(table.size(), 2u);
        EXPECT_EQ(FStub->Requests().size(), 2u);   // one GET, one walk cycle: no retry
        FStub.reset();
    }

    const std::vector<TMalformedList> kinds = MalformedLists(IfEntry + ".2.1");
    // Only malformed replies, every kind at once: none may count as an answer.
    StartAgent([&kinds](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        std::vector<TStubAnswer> answers;
        for (const TMalformedList& m : kinds)
            answers.push_back({RawCommunityAnswer(*r, m.Varbinds, m.ListExtra)});
        return answers;
    });
    TSNMPTable table;
    const auto start = Clock::now();
    EXPECT_FALSE(FEngine.GetTableValues(IfEntry, {1, 2}, table, nullptr));
    // Two tries of 2500 ms each, so no malformed reply ended a wait early.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4900));   // both tries waited to their end
    EXPECT_EQ(FEngine.LastFailure, sfNoAnswer);
    EXPECT_TRUE(table.empty());
}

// A key cannot be derived from an empty password: the request is not sent and the
// error reaches the caller instead of a silent false.
TEST_F(TEngineTest, EmptyV3PasswordRaises)
{
    TStubV3Agent agent;
    // The agent answers only the discovery probe, which carries an empty user name; any request
    // with a user gets silence.
    StartAgent([&](const std::string& datagram) {
        TSNMPRec request;
        if (!agent.Decode(datagram, request) || !request.UserName.empty())
            return std::vector<TStubAnswer>{};
        return std::vector<TStubAnswer>{{agent.DiscoveryReport(request)}};
    });
    FEngine.AuthInfo.Version = snmpV3;
    FEngine.AuthInfo.UserName = "md5";
    FEngine.AuthInfo.SecLevel = slAuthNoPriv;
    TSNMPValue value;
    const auto start = Clock::now();
    // AuthPass is left empty while the level requires authentication, so key derivation must
    // throw. The two-second bound shows no timeout was waited first.
    EXPECT_THROW(FEngine.GetSimpleValue("1.3.6.1.2.1.1.5.0", value), Exception);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(FStub->Requests().size(), 1u);   // the discovery probe only
}

// The entry of a ZIP archive, read with Python's zipfile (independent of our writer).
std::string ZipEntry(const std::filesystem::path& archive, const std::string& name)
{
    // Archive path and entry name go in as single-quoted shell arguments, and the entry is written
    // to stdout as raw bytes.
    const std::string command = "/usr/bin/python3 -c 'import sys, zipfile; "
                                "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))' '" +
                                archive.string() + "' '" + name + "'";
    return TestSupport::RunShell(command).Out;
}

TEST_F(TEngineTest, WalkLogGoesToTheDebugArchive)
{
    StartAgent([](const std::string& datagram) {
        const auto r = DecodedPtr(datagram);
        // Every request gets the same reply, whose third object lies outside the table and ends
        // the walk after one cycle.
        return std::vector<TStubAnswer>{{CommunityAnswer(*r, {
            {IfEntry + ".1.1", "1", ASNTagInteger},
            {IfEntry + ".2.1", "eth", ASNTagOctetString},
            {"1.3.6.1.2.1.2.2.2.0", "0", ASNTagTimeTicks},
        })}};
    });
    const TestSupport::TTempDir temp("walklog-");
    const std::filesystem::path& dir = temp.Path();
    // Opens the debug archive in the temporary directory so the walk's log goes to a fresh file.
    DebugFile().Open((dir / "debug.zip").string());
    TSNMPTable table;
    ASSERT_TRUE(FEngine.GetTableValues(IfEntry, {1, 2, 8}, table, nullptr));
    // Flushes the archive so the entry is on disk before it is read.
    DebugFile().FlushBuffers();

    // The entry is named after the table OID. Each line logs S for the sent OID and R for each
    // reply with D as hex data and T as the decimal tag, e.g. "eth" → 657468, TimeTicks → 67. The
    // row count is one, because columns 1 and 2 share row 1.
    const std::string header = "Reading 1.3.6.1.2.1.2.2.1 for OIDs [1,2,8] version = 2";
    EXPECT_EQ(ZipEntry(dir / "debug.zip", "-1.3.6.1.2.1.2.2.1.txt"),
              header + "\n" + std::string(header.size(), '=') + "\n" +
                  "S = 1.3.6.1.2.1.2.2.1\n"
                  "R = 1.3.6.1.2.1.2.2.1.1.1 D = 31 T = 2\n"
                  "R = 1.3.6.1.2.1.2.2.1.2.1 D = 657468 T = 4\n"
                  "R = 1.3.6.1.2.1.2.2.2.0 D = 30 T = 67\n"
                  "Reading complete, rows = 1\n");
}

} // namespace
