// TSNMPSend against a scripted agent on 127.0.0.1: what leaves, what is believed.
#include "asn1util.h"
#include "snmpsend.h"

#include "Common.Exceptions.h"
#include "Common.Socket.h"
#include "SNMPRecords.h"
#include "SNMPStub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

const std::string SysName = "1.3.6.1.2.1.1.5.0";

// One varbind for a stub's answer: sysName holding the given text as an OCTET STRING (tag 0x04).
std::vector<TSNMPMib> NameIs(const std::string& name)
{
    return {{SysName, name, 0x04}};
}

// An SNMPv3 answer with privacy, under keys a community client does not have.
std::string EncryptedAnswer(std::int32_t id)
{
    // The user name is the same text as a community client's community, so only the version, the
    // foreign engine and the privacy keys set this answer apart from a proper one.
    TSNMPRec rec;
    SetV3(rec, {AuthPriv, AuthSHA1, PrivAES, "public", "engine-of-someone"});
    rec.PDUType = PDUGetResponse;
    rec.ID = id;
    rec.AuthEngineBoots = 1;
    rec.AuthEngineTime = 100;
    rec.MIBAdd(SysName, "encrypted", 0x04);
    return rec.EncodeBuf();
}

// Prepares a GET of sysName aimed at the stub's port. Version carries the wire number: 0 is
// SNMPv1, 1 is v2c and 3 is v3, as the decode tests of captured replies show. The varbind is
// NULL-typed (0x05), so its empty value is not sent.
void SetUpGet(TSNMPSend& client, const TSNMPStub& stub, std::int32_t version)
{
    client.TargetHost = "127.0.0.1";
    client.TargetPort = stub.Port();
    client.Query().Version = version;
    client.Query().Community = "public";
    client.Query().PDUType = PDUGetRequest;
    // ID 77 is what the tests look for on the wire; each encoding leaves the query's ID one
    // higher, so a single exchange ends with 78.
    client.Query().ID = 77;
    client.Query().MIBAdd(SysName, {}, 0x05);
}

TEST(TSNMPSend, CreateSetsTheDefaults)
{
    TSNMPSend client;
    EXPECT_EQ(client.TargetHost, "127.0.0.1");
    EXPECT_EQ(client.TargetPort, "161");
    EXPECT_EQ(client.IPInterface, "0.0.0.0");
    EXPECT_EQ(client.Timeout, 5000);
    EXPECT_EQ(client.HostIP(), "");
    EXPECT_EQ(client.Query().ID, 1);
    EXPECT_EQ(client.Reply().MaxSize, 1472);
}

TEST(TSNMPSend, CommunityRequestIsOneDatagramAndItsAnswer)
{
    // The stub hands each received datagram to this function and sends back the answers it
    // returns; decoding the request lets the answer reuse its ID and community.
    TSNMPStub stub("127.0.0.1", "0", [](const std::string& request) {
        return std::vector<TStubAnswer>{{CommunityAnswer(*DecodedPtr(request), NameIs("sw1"))}};
    });
    TSNMPSend client;
    SetUpGet(client, stub, 1);
    ASSERT_TRUE(client.SendRequest());
    ASSERT_EQ(stub.Requests().size(), 1u);
    const auto sentHolder = DecodedPtr(stub.Requests()[0]);
    const TSNMPRec& sent = *sentHolder;
    EXPECT_EQ(sent.ID, 77);
    EXPECT_EQ(sent.Community, "public");
    EXPECT_EQ(client.Query().ID, 78);
    EXPECT_EQ(client.Reply().PDUType, PDUGetResponse);
    ASSERT_EQ(client.Reply().MIBCount(), 1);
    EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "sw1");
    // After a good answer HostIP names the target's address.
    EXPECT_EQ(client.HostIP(), "127.0.0.1");
}

TEST(TSNMPSend, RequestsLeaveFromTheLocalAddressAskedFor)
{
    TUDPSocket agent;
    ASSERT_TRUE(agent.Bind("127.0.0.1", "0"));
    TSNMPSend client;
    client.TargetHost = "127.0.0.1";
    // The agent is only a bound socket that never answers, so SendRequest times out after 100 ms;
    // what the test reads is the datagram that reached it.
    client.TargetPort = std::to_string(agent.LocalAddress().GetPort());
    client.Timeout = 100;
    client.Query().Version = 1;
    client.Query().PDUType = 0xA0;
    client.Query().MIBAdd(SysName, {}, 0x05);
    client.IPInterface = "127.0.0.23";
    EXPECT_FALSE(client.SendRequest());   // nobody answers; what matters is the sender
    std::string request;
    ASSERT_TRUE(agent.Receive(request, 1000));
    EXPECT_EQ(agent.Source().GetIPText(), "127.0.0.23");

    // An address this host does not have is an error, not a silent device.
    TSNMPSend elsewhere;
    elsewhere.TargetHost = "127.0.0.1";
    elsewhere.TargetPort = client.TargetPort;
    elsewhere.Query().Version = 1;
    elsewhere.IPInterface = "192.0.2.1";
    try {
        elsewhere.SendRequest();
        ADD_FAILURE() << "sent from an address this host does not have";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot use the local address 192.0.2.1: Cannot assign requested address");
    }
    // The failed bind sent nothing, so the agent's queue is still empty.
    EXPECT_FALSE(agent.Receive(request, 100));
}

TEST(TSNMPSend, ErrorStatusAndReportsAreTheCallersToJudge)
{
    struct Case { const char* name; std::int32_t errorStatus; std::int32_t pduType; };
    // Both a non-zero error status (2, noSuchName) and a Report PDU count as an answer:
    // SendRequest returns true and leaves the fields for the caller to read.
    const Case cases[] = {{"noSuchName", 2, PDUGetResponse}, {"report", 0, PDUReport}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSNMPStub stub("127.0.0.1", "0", [&](const std::string& request) {
            return std::vector<TStubAnswer>{{CommunityAnswer(*DecodedPtr(request), NameIs(""), c.errorStatus, c.pduType)}};
        });
        TSNMPSend client;
        // Version 0, SNMPv1, here; CommunityAnswer mirrors the request with the given status and
        // PDU type.
        SetUpGet(client, stub, 0);
        EXPECT_TRUE(client.SendRequest());
        EXPECT_EQ(client.Reply().ErrorStatus, c.errorStatus);
        EXPECT_EQ(client.Reply().PDUType, c.pduType);
    }
}

// Whatever does not come from the target or does not carry the request's ID is
// dropped, and the real answer behind it is still taken.
TEST(TSNMPSend, ForgedStrayAndLateDatagramsAreDropped)
{
    TSNMPStub stub("127.0.0.1", "0", [](const std::string& request) {
        const auto holder = DecodedPtr(request);
        const TSNMPRec& r = *holder;
        return std::vector<TStubAnswer>{
            {CommunityAnswer(r, NameIs("forged")), true},                       // wrong source port
            {CommunityAnswer(r, NameIs("alien")), false, 0, true},              // wrong source address
            {CommunityAnswer(r, NameIs("late"), 0, PDUGetResponse, r.ID - 1)},            // an earlier request's ID
            {CommunityAnswer(r, NameIs("stray"), 0, PDUGetResponse, r.ID + 1000)},
            {std::string("\x30\x03\x02\x01", 4)},                                // garbage
            {std::string("\xff\x00", 2)},
            {std::string()},                                                     // empty
            {EncryptedAnswer(r.ID)},                                             // SNMPv3 to a v2c request
            {CommunityAnswer(r, NameIs("real"))},
        };
    });
    TSNMPSend client;
    SetUpGet(client, stub, 1);
    ASSERT_TRUE(client.SendRequest());
    // A count of one shows that nothing from the dropped datagrams, several of which decode to a
    // varbind of their own, is left in the reply.
    ASSERT_EQ(client.Reply().MIBCount(), 1);
    EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "real");
}

TEST(TSNMPSend, OnlyBadDatagramsEndInATimeOut)
{
    TSNMPStub stub("127.0.0.1", "0", [](const std::string& request) {
        const auto holder = DecodedPtr(request);
        const TSNMPRec& r = *holder;
        return std::vector<TStubAnswer>{
            {CommunityAnswer(r, NameIs("forged")), true},
            {CommunityAnswer(r, NameIs("alien")), false, 0, true},
            {CommunityAnswer(r, NameIs("late"), 0, PDUGetResponse, r.ID - 1), false, 100},
            {std::string("garbage")},
        };
    });
    TSNMPSend client;
    SetUpGet(client, stub, 1);
    // Every answer is dropped, so the whole 400 ms must pass; the 390 ms bound leaves 10 ms for
    // timer granularity.
    client.Timeout = 400;
    const auto start = Clock::now();
    EXPECT_FALSE(client.SendRequest());
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(390));   // the dropped ones did not end the wait
    EXPECT_EQ(client.HostIP(), "0.0.0.0");
    EXPECT_EQ(client.Reply().MIBCount(), 0);
    EXPECT_EQ(client.Reply().PDUType, 0);
}

TEST(TSNMPSend, SilentAgentCostsOneTimeOutPerExchange)
{
    struct Case { std::int32_t version; std::size_t datagrams; };
    // SNMPv1 waits once; SNMPv3 waits for discovery, then the time probe, then the request, so
    // three datagrams and three waits. With Timeout 150 the v3 case must take at least 3 × 145 =
    // 435 ms and less than 450 + 1000 = 1450 ms; 5 ms per wait is slack for the timer.
    const Case cases[] = {{1, 1}, {3, 3}};   // v3: discovery, time probe (time stays 0), request
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TSNMPStub stub("127.0.0.1", "0", [](const std::string&) { return std::vector<TStubAnswer>{}; });
        TSNMPSend client;
        SetUpGet(client, stub, c.version);
        client.Timeout = 150;
        const auto start = Clock::now();
        EXPECT_FALSE(client.SendRequest());
        const auto took = Clock::now() - start;
        EXPECT_GE(took, std::chrono::milliseconds(145 * static_cast<int>(c.datagrams)));
        EXPECT_LT(took, std::chrono::milliseconds(150 * static_cast<int>(c.datagrams) + 1000));
        EXPECT_EQ(stub.Requests().size(), c.datagrams);
        EXPECT_EQ(client.HostIP(), "0.0.0.0");
    }
}

TEST(TSNMPSend, V3DiscoveryThenTheStampedRequest)
{
    TStubV3Agent agent;
    agent.UserName = "shaaes";
    agent.Password = "authpass1";
    agent.PrivPassword = "privpass1";
    agent.AuthMode = AuthSHA1;
    agent.PrivMode = PrivAES;
    TSNMPStub stub("127.0.0.1", "0", [&](const std::string& datagram) {
        TSNMPRec request;
        if (!agent.Decode(datagram, request))
            return std::vector<TStubAnswer>{};
        // Discovery is the request without a user name; the stub answers it with a Report carrying
        // its engine ID, boots and time.
        if (request.UserName.empty())
            return std::vector<TStubAnswer>{{agent.DiscoveryReport(request)}};
        return std::vector<TStubAnswer>{{agent.Answer(request, PDUGetResponse, AuthPriv, NameIs("secret-switch"))}};
    });
    TSNMPSend client;
    SetUpGet(client, stub, 3);
    client.Query().UserName = "shaaes";
    client.Query().Flags = AuthPriv;
    client.Query().AuthMode = AuthSHA1;
    client.Query().Password = "authpass1";
    client.Query().PrivMode = PrivAES;
    client.Query().PrivPassword = "privpass1";
    client.Query().ContextName = "vlan-12";
    ASSERT_TRUE(client.SendRequest());

    const auto requests = stub.Requests();
    // Only two datagrams: the discovery Report gave a non-zero engine time, so no time probe is
    // sent.
    ASSERT_EQ(requests.size(), 2u);
    // The same 57 octets that SNMPRecEncode.DiscoveryMessageIsExact expects from a bare version-3
    // record, so neither the user, the keys nor the context vlan-12 travel in discovery.
    const std::string discovery(
        "\x30\x37\x02\x01\x03\x30\x0D\x02\x01\x01\x02\x02\x05\xC0\x04\x01\x04\x02\x01\x03\x04\x10\x30\x0E\x04\x00"
        "\x02\x01\x00\x02\x01\x00\x04\x00\x04\x00\x04\x00\x30\x11\x04\x00\x04\x00\xA0\x0B\x02\x01\x01\x02\x01\x00"
        "\x02\x01\x00\x30\x00",
        57);
    EXPECT_EQ(requests[0], discovery);
    TSNMPRec request;
    ASSERT_TRUE(agent.Decode(requests[1], request));
    EXPECT_EQ(request.AuthEngineID, agent.EngineID);
    // Boots 5 and time 1000 are the stub agent's values, learnt from its Report; the client adds
    // the whole seconds since then, so 1001 is allowed for a slow run.
    EXPECT_EQ(request.AuthEngineBoots, 5);
    EXPECT_GE(request.AuthEngineTime, 1000);
    EXPECT_LE(request.AuthEngineTime, 1001);
    EXPECT_EQ(request.Flags, AuthPriv);
    EXPECT_EQ(request.ContextName, "vlan-12");
    ASSERT_EQ(request.MIBCount(), 1);
    EXPECT_EQ(request.MIBByIndex(0)->OID, SysName);

    // The encrypted answer decrypted with the query's keys.
    EXPECT_EQ(client.Reply().PDUType, PDUGetResponse);
    ASSERT_EQ(client.Reply().MIBCount(), 1);
    EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "secret-switch");
}

// An agent whose discovery Report says time 0 tells its clock only in the
// notInTimeWindow Report to an authenticated probe.
TEST(TSNMPSend, V3EngineTimeZeroTakesATimeProbe)
{
    const TV3Flags levels[] = {NoAuthNoPriv, AuthNoPriv, AuthPriv};
    for (const TV3Flags level : levels) {
        SCOPED_TRACE(static_cast<int>(level));
        TStubV3Agent agent;
        agent.UserName = "md5des";
        agent.Password = "authpass1";
        agent.PrivPassword = "privpass1";
        std::vector<TSNMPRec> seen;
        std::mutex seenLock;
        TSNMPStub stub("127.0.0.1", "0", [&](const std::string& datagram) {
            auto request = std::make_unique<TSNMPRec>();
            if (!agent.Decode(datagram, *request))
                return std::vector<TStubAnswer>{};
            // Discovery gets a Report with time 0; the probe, sent with time 0, gets a
            // notInTimeWindow Report, authenticated at most and never encrypted, giving time 2000;
            // the real request gets the answer.
            std::vector<TStubAnswer> answers;
            if (request->UserName.empty())
                answers.push_back({agent.DiscoveryReport(*request, 0)});
            else if (request->AuthEngineTime == 0)   // the time probe: notInTimeWindow
                answers.push_back({agent.Answer(*request, PDUReport, level == AuthPriv ? AuthNoPriv : level,
                                                {{"1.3.6.1.6.3.15.1.1.2.0", "1", ASNTagCounter32}}, 2000)});
            else
                answers.push_back({agent.Answer(*request, PDUGetResponse, level, NameIs("in-time"), 2000)});
            return answers;
        });
        TSNMPSend client;
        SetUpGet(client, stub, 3);
        client.Query().UserName = "md5des";
        client.Query().Flags = level;
        client.Query().Password = "authpass1";
        client.Query().PrivPassword = "privpass1";
        ASSERT_TRUE(client.SendRequest());
        EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "in-time");

        const auto requests = stub.Requests();
        // Discovery, probe and request: three datagrams at every level.
        ASSERT_EQ(requests.size(), 3u);
        // The time probe: learnt engine ID, boots and time 0, our user, and at the
        // authenticated levels a code the agent accepts.
        TSNMPRec probe;
        // The probe is decoded with the checks a client would apply, using the agent's engine ID
        // with the same user and protocols.
        ExpectV3Reply(probe, {level, AuthMD5, PrivDES, "md5des", agent.EngineID});
        ASSERT_TRUE(probe.DecodeBuf(requests[1]));
        EXPECT_EQ(probe.AuthEngineID, agent.EngineID);
        // The probe sends boots and time 0 although the engine ID is already known, which is what
        // makes the agent report its clock.
        EXPECT_EQ(probe.AuthEngineBoots, 0);
        EXPECT_EQ(probe.AuthEngineTime, 0);
        EXPECT_EQ(probe.UserName, "md5des");
        EXPECT_EQ(probe.Flags, level);
        EXPECT_EQ(probe.MIBCount(), 0);

        TSNMPRec request;
        ASSERT_TRUE(agent.Decode(requests[2], request));
        // The real request carries boots 5 and the 2000 from the notInTimeWindow Report, plus at
        // most one second elapsed.
        EXPECT_EQ(request.AuthEngineBoots, 5);
        EXPECT_GE(request.AuthEngineTime, 2000);
        EXPECT_LE(request.AuthEngineTime, 2001);
    }
}

// A v3 answer must carry our msgID as well as our request ID.
TEST(TSNMPSend, V3AnswerWithAnotherMsgIDIsDropped)
{
    TStubV3Agent agent;
    agent.UserName = "noauth";
    TSNMPStub stub("127.0.0.1", "0", [&](const std::string& datagram) {
        TSNMPRec request;
        if (!agent.Decode(datagram, request))
            return std::vector<TStubAnswer>{};
        if (request.UserName.empty())
            return std::vector<TStubAnswer>{{agent.DiscoveryReport(request)}};
        std::string wrongMsgID = agent.Answer(request, PDUGetResponse, NoAuthNoPriv, NameIs("other msgID"));
        // msgID is the first INTEGER of msgGlobalData: 30 xx 02 01 03 30 xx 02 01 <id>
        EXPECT_EQ(wrongMsgID[7], '\x02');
        // Adding one to that octet gives a different msgID while the request ID inside the PDU
        // stays right.
        wrongMsgID[9] = static_cast<char>(wrongMsgID[9] + 1);
        // The forged answer comes first; the client must skip it and take the second.
        return std::vector<TStubAnswer>{{wrongMsgID},
                                        {agent.Answer(request, PDUGetResponse, NoAuthNoPriv, NameIs("right"))}};
    });
    TSNMPSend client;
    SetUpGet(client, stub, 3);
    client.Query().ID = 5;   // one octet, so the msgID sits at a fixed place
    client.Query().UserName = "noauth";
    ASSERT_TRUE(client.SendRequest());
    EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "right");
}

TEST(TSNMPSend, IPv6Target)
{
    TUDPSocket probe;
    // The test is skipped where ::1 cannot be bound; the probe socket is closed before the stub
    // binds a port of its own.
    if (!probe.Bind("::1", "0"))
        GTEST_SKIP() << "no IPv6 loopback";
    probe.Close();
    TSNMPStub stub("::1", "0", [](const std::string& request) {
        return std::vector<TStubAnswer>{{CommunityAnswer(*DecodedPtr(request), NameIs("v6"))}};
    });
    TSNMPSend client;
    SetUpGet(client, stub, 1);
    client.TargetHost = "::1";
    ASSERT_TRUE(client.SendRequest());
    EXPECT_EQ(client.Reply().MIBByIndex(0)->Value, "v6");
    EXPECT_EQ(client.HostIP(), "::1");
}

TEST(TSNMPSend, UnresolvableTargetFailsWithoutWaiting)
{
    TSNMPSend client;
    client.TargetPort = "no-such-service";   // with a numeric host nothing goes to DNS
    client.Query().Version = 1;
    client.Timeout = 3000;
    const auto start = Clock::now();
    EXPECT_FALSE(client.SendRequest());
    // Resolving the service name fails at once, so SendRequest returns false well inside one
    // second instead of waiting out the 3000 ms Timeout.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(client.HostIP(), "");
}

} // namespace
