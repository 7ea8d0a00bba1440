#include "Common.Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace {

struct Endpoint
{
    const char* local;   // address the responder binds
    const char* target;  // how the client names it
};

TEST(TUDPSocket, ExchangesDatagramsAndNamesTheSender)
{
    const Endpoint cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"127.0.0.1", "localhost"},
    };
    for (const Endpoint& c : cases) {
        SCOPED_TRACE(c.target);
        TUDPSocket responder;
        if (!responder.Bind(c.local, "0")) {
            if (std::string(c.local) == "::1")
                continue;   // no IPv6 loopback in this environment
            FAIL() << "bind failed, errno " << responder.LastError();
        }
        const std::string port = std::to_string(responder.LocalAddress().GetPort());

        TUDPSocket client;
        ASSERT_TRUE(client.Connect(c.target, port));
        if (client.Target().GetFamily() != responder.LocalAddress().GetFamily())
            continue;   // "localhost" resolved to the other family first
        ASSERT_TRUE(client.Send(std::string("hello\0there", 11)));

        std::string data;
        ASSERT_TRUE(responder.Receive(data, 2000));
        EXPECT_EQ(data, std::string("hello\0there", 11));
        EXPECT_EQ(responder.Source().GetPort(), client.LocalAddress().GetPort());

        ASSERT_TRUE(responder.SendTo("answer", responder.Source()));
        ASSERT_TRUE(client.Receive(data, 2000));
        EXPECT_EQ(data, "answer");
        EXPECT_EQ(client.Source(), client.Target());
        EXPECT_EQ(client.Source().GetIPText(), c.local);
        EXPECT_EQ(client.Source().GetPort(), responder.LocalAddress().GetPort());
    }
}

TEST(TUDPSocket, TimeOutIsAnErrorAfterTheWait)
{
    TUDPSocket silent;
    ASSERT_TRUE(silent.Bind("127.0.0.1", "0"));
    TUDPSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(silent.LocalAddress().GetPort())));
    ASSERT_TRUE(client.Send("x"));

    std::string data = "stale";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Receive(data, 200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_EQ(client.LastError(), ETIMEDOUT);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(client.Source().IsEmpty());
}

TEST(TUDPSocket, AddressesCompareByFamilyAddressAndPort)
{
    TUDPSocket a, b, c;
    ASSERT_TRUE(a.Connect("127.0.0.1", "161"));
    ASSERT_TRUE(b.Connect("127.0.0.1", "162"));
    ASSERT_TRUE(c.Connect("127.0.0.2", "161"));
    TUDPSocket same;
    ASSERT_TRUE(same.Connect("127.0.0.1", "161"));
    EXPECT_EQ(a.Target(), same.Target());
    EXPECT_FALSE(a.Target() == b.Target());
    EXPECT_FALSE(a.Target() == c.Target());
    EXPECT_FALSE(a.Target() == TSockAddr());
    EXPECT_EQ(a.Target().GetIPText(), "127.0.0.1");
    EXPECT_EQ(a.Target().GetPort(), 161);
}

TEST(TUDPSocket, NothingToSendToWithoutATarget)
{
    TUDPSocket s;
    EXPECT_FALSE(s.Send("x"));
    std::string data;
    EXPECT_FALSE(s.Receive(data, 10));
}

} // namespace
