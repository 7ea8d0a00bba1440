/*
 * Tests a UDP socket wrapper over loopback, where a bound responder and a connected client
 * exchange datagrams. The tests check the bytes received, the sender address each receive records,
 * time-outs reported as ETIMEDOUT, and address equality. Receive takes a wait in milliseconds,
 * while ReceiveFromTarget takes an absolute steady_clock deadline. TDropFirstRead replaces the
 * process-wide SocketSeam::RecvFrom hook for one scope, so that a read can fail with EAGAIN after
 * data was announced.
 */
#include "Common.Socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Pairs a bind address with the name the client resolves, so "localhost" is checked against the
// numeric address it must reach.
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
        // Port "0" lets the system pick a free port, which LocalAddress then reports.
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
        // The payload has an embedded NUL, so its length of 11 is given explicitly; the check
        // below shows that Receive keeps the bytes after it.
        ASSERT_TRUE(client.Send(std::string("hello\0there", 11)));

        std::string data;
        ASSERT_TRUE(responder.Receive(data, 2000));
        EXPECT_EQ(data, std::string("hello\0there", 11));
        // The responder's Source is the client's address; the client's port is already fixed
        // because the Send above gave it one.
        EXPECT_EQ(responder.Source().GetPort(), client.LocalAddress().GetPort());

        ASSERT_TRUE(responder.SendTo("answer", responder.Source()));
        ASSERT_TRUE(client.Receive(data, 2000));
        EXPECT_EQ(data, "answer");
        // The reply's source must equal the address Connect resolved, and its text must be the
        // numeric form, even in the "localhost" case.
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
    // Nothing ever answers, so Receive must wait out the 200 ms; the 190 ms bound leaves slack for
    // timer rounding.
    EXPECT_FALSE(client.Receive(data, 200));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_EQ(client.LastError(), ETIMEDOUT);
    // On a time-out the old "stale" contents are cleared and Source is emptied, so a caller cannot
    // mistake earlier data for an answer.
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
    // A default-constructed TSockAddr is unequal to any resolved address.
    EXPECT_FALSE(a.Target() == TSockAddr());
    EXPECT_EQ(a.Target().GetIPText(), "127.0.0.1");
    EXPECT_EQ(a.Target().GetPort(), 161);
}

TEST(TUDPSocket, NothingToSendToWithoutATarget)
{
    TUDPSocket s;
    // Without Connect there is no target, so both Send and Receive fail.
    EXPECT_FALSE(s.Send("x"));
    std::string data;
    EXPECT_FALSE(s.Receive(data, 10));
}

TEST(TUDPSocket, AFloodFromElsewhereDoesNotHoldTheWaitOpen)
{
    TUDPSocket target;
    ASSERT_TRUE(target.Bind("127.0.0.1", "0"));
    TUDPSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(target.LocalAddress().GetPort())));
    ASSERT_TRUE(client.Send("x"));   // gives the client its local port
    const TSockAddr clientAddress = client.LocalAddress();

    // Another address keeps the client's queue full for far longer than the wait.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        TUDPSocket other;
        if (!other.Bind("127.0.0.3", "0"))
            return;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stop && std::chrono::steady_clock::now() < end)
            other.SendTo("noise", clientAddress);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the queue fills

    std::string data;
    const auto start = std::chrono::steady_clock::now();
    // Datagrams from other addresses keep arriving, yet the call must return near its deadline;
    // the bounds below allow 195 to 600 ms.
    const bool received = client.ReceiveFromTarget(data, start + std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - start;
    stop = true;
    flood.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(client.LastError(), ETIMEDOUT);
    EXPECT_GE(waited, std::chrono::milliseconds(195));
    EXPECT_LT(waited, std::chrono::milliseconds(600));

    // After the deadline even the target's own datagram is not read: callers that loop
    // over answers they cannot use stop there too.
    ASSERT_TRUE(target.SendTo("late", client.LocalAddress()));
    // The pause makes sure "late" is already queued, so the failure below comes from the deadline
    // alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(client.ReceiveFromTarget(data, std::chrono::steady_clock::now()));
    EXPECT_EQ(client.LastError(), ETIMEDOUT);
}

// The kernel checks a UDP checksum only when the datagram is read, so poll can
// announce a datagram that the read then drops with EAGAIN.
struct TDropFirstRead
{
    // Static because the hook is a plain function pointer with no object to carry the count.
    static inline int Drops = 0;
    static long RecvFrom(int handle, void* buffer, std::size_t size, int flags, void* from, unsigned* fromLength)
    {
        if (Drops > 0) {
            --Drops;
            char scratch[64];
            ::recv(handle, scratch, sizeof scratch, MSG_DONTWAIT);
            errno = EAGAIN;
            return -1;
        }
        return ::recvfrom(handle, buffer, size, flags, static_cast<sockaddr*>(from), fromLength);
    }
    // Holds the hook in place at construction; the destructor puts it back when the scope ends.
    SocketSeam::TRecvFrom Saved = SocketSeam::RecvFrom;
    explicit TDropFirstRead(int drops)
    {
        Drops = drops;
        SocketSeam::RecvFrom = &RecvFrom;
    }
    ~TDropFirstRead() { SocketSeam::RecvFrom = Saved; }
};

TEST(TUDPSocket, ADatagramDroppedOnReadingIsNothingYet)
{
    TUDPSocket target;
    ASSERT_TRUE(target.Bind("127.0.0.1", "0"));
    TUDPSocket client;
    ASSERT_TRUE(client.Connect("127.0.0.1", std::to_string(target.LocalAddress().GetPort())));
    ASSERT_TRUE(client.Send("x"));

    {
        // Dropped, then the real answer: the wait takes the answer.
        const TDropFirstRead drop(1);
        ASSERT_TRUE(target.SendTo("damaged", client.LocalAddress()));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            target.SendTo("answer", client.LocalAddress());
        });
        std::string data;
        const bool received =
            client.ReceiveFromTarget(data, std::chrono::steady_clock::now() + std::chrono::milliseconds(2000));
        later.join();
        EXPECT_TRUE(received) << client.LastError();
        EXPECT_EQ(data, "answer");
    }
    {
        // Dropped and nothing else: a time-out at the deadline, not a failure at once.
        const TDropFirstRead drop(1);
        ASSERT_TRUE(target.SendTo("damaged", client.LocalAddress()));
        std::string data;
        const auto start = std::chrono::steady_clock::now();
        // Here the only datagram is dropped, and the 200 ms wait must still run to its end.
        EXPECT_FALSE(client.Receive(data, 200));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(195));
        EXPECT_EQ(client.LastError(), ETIMEDOUT);
    }
}

} // namespace
