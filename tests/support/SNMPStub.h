#pragma once
// A scripted SNMP agent for tests: it binds one loopback address and port, hands
// every datagram it receives to a handler and sends back whatever the handler
// returns, from its own socket or, for forgery tests, from another one. It does
// what real agents will not: answer with wrong IDs, garbage, engine time 0.

#include "Common.Socket.h"
#include "asn1util.h"
#include "snmpsend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TStubAnswer
{
    std::string Datagram;
    bool FromOtherPort = false;      // sent from a second socket: a forged source port
    int DelayMs = 0;
    bool FromOtherAddress = false;   // sent from another loopback address, same port number
};

class TSNMPStub
{
public:
    // Gets the raw request and returns the datagrams to send back, in order.
    using THandler = std::function<std::vector<TStubAnswer>(const std::string& request)>;

    TSNMPStub(const std::string& address, const std::string& port, THandler handler)
        : FHandler(std::move(handler))
    {
        if (!FSocket.Bind(address, port))
            throw std::runtime_error("stub cannot bind " + address + ":" + port + ", errno " +
                                     std::to_string(FSocket.LastError()));
        FOther.Bind(address, "0");
        // The same port on another loopback address: only the address gives it away.
        if (address == "127.0.0.1" && !FAlien.Bind("127.0.0.21", std::to_string(FSocket.LocalAddress().GetPort())))
            throw std::runtime_error("stub cannot bind its second address");
        FThread = std::thread([this] { Run(); });
    }

    ~TSNMPStub()
    {
        FStop = true;
        FThread.join();
    }

    // Binds port 161 on the first free address of those the test peers leave to tests
    // with an agent of their own (127.0.0.13 to 127.0.0.20), waiting while all are taken.
    static std::unique_ptr<TSNMPStub> OnPort161(THandler handler)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        for (;;) {
            for (int host = 13; host <= 20; ++host) {
                try {
                    return std::make_unique<TSNMPStub>("127.0.0." + std::to_string(host), "161", handler);
                } catch (const std::runtime_error&) {
                }
            }
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error("no free stub address in 127.0.0.13-20");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    std::string Port() const { return std::to_string(FSocket.LocalAddress().GetPort()); }
    std::string Address() const { return FSocket.LocalAddress().GetIPText(); }

    std::vector<std::string> Requests() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests;
    }

private:
    void Run()
    {
        std::string data;
        while (!FStop) {
            if (!FSocket.Receive(data, 20))
                continue;
            const TSockAddr from = FSocket.Source();
            {
                std::lock_guard<std::mutex> lock(FLock);
                FRequests.push_back(data);
            }
            for (const TStubAnswer& answer : FHandler(data)) {
                if (answer.DelayMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(answer.DelayMs));
                TUDPSocket& socket = answer.FromOtherAddress ? FAlien : answer.FromOtherPort ? FOther : FSocket;
                socket.SendTo(answer.Datagram, from);
            }
        }
    }

    THandler FHandler;
    TUDPSocket FSocket;
    TUDPSocket FOther;
    TUDPSocket FAlien;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

// The agent side of the tests' SNMPv3 exchanges.
struct TStubV3Agent
{
    std::string EngineID = std::string("\x80\x00\x1f\x88\x04stub", 9);
    std::int32_t Boots = 5;
    std::int32_t Time = 1000;
    std::string UserName;
    std::string Password;
    std::string PrivPassword;
    TV3Auth AuthMode = AuthMD5;
    TV3Priv PrivMode = PrivDES;

    // Decodes a request with the agent's keys (decrypting it when needed).
    bool Decode(const std::string& datagram, TSNMPRec& request) const
    {
        request.AuthMode = AuthMode;
        request.Password = Password;
        request.PrivMode = PrivMode;
        request.PrivPassword = PrivPassword;
        return request.DecodeBuf(datagram);
    }

    // An answer to a request, at the given level, with PDU type and ID as asked.
    std::string Answer(const TSNMPRec& request, std::int32_t pduType, TV3Flags flags,
                       const std::vector<TSNMPMib>& varbinds, std::int32_t time = -1) const
    {
        TSNMPRec answer;
        answer.Version = 3;
        answer.ID = request.ID;
        answer.PDUType = pduType;
        answer.Flags = flags;
        answer.UserName = request.UserName;
        answer.Password = Password;
        answer.PrivPassword = PrivPassword;
        answer.AuthMode = AuthMode;
        answer.PrivMode = PrivMode;
        answer.AuthEngineID = EngineID;
        answer.AuthEngineBoots = Boots;
        answer.AuthEngineTime = time < 0 ? Time : time;
        answer.ContextEngineID = EngineID;
        answer.ContextName = request.ContextName;
        for (const TSNMPMib& mib : varbinds)
            answer.MIBAdd(mib.OID, mib.Value, mib.ValueType);
        return answer.EncodeBuf();
    }

    // The unknownEngineID Report that answers a discovery probe.
    std::string DiscoveryReport(const TSNMPRec& probe, std::int32_t time = -1) const
    {
        return Answer(probe, PDUReport, NoAuthNoPriv, {{"1.3.6.1.6.3.15.1.1.4.0", "1", ASNTagCounter32}}, time);
    }
};

// A request as the stub received it, decoded (records cannot be copied, so a pointer).
inline std::unique_ptr<TSNMPRec> DecodedPtr(const std::string& datagram)
{
    auto record = std::make_unique<TSNMPRec>();
    EXPECT_TRUE(record->DecodeBuf(datagram));
    return record;
}

// A v1/v2c answer to a request: same version, community and ID.
inline std::string CommunityAnswer(const TSNMPRec& request, const std::vector<TSNMPMib>& varbinds,
                                   std::int32_t errorStatus = 0, std::int32_t pduType = PDUGetResponse,
                                   std::int32_t id = -1)
{
    TSNMPRec answer;
    answer.Version = request.Version;
    answer.Community = request.Community;
    answer.ID = id < 0 ? request.ID : id;
    answer.PDUType = pduType;
    answer.ErrorStatus = errorStatus;
    answer.ErrorIndex = errorStatus == 0 ? 0 : 1;
    for (const TSNMPMib& mib : varbinds)
        answer.MIBAdd(mib.OID, mib.Value, mib.ValueType);
    return answer.EncodeBuf();
}

// Numeric OID order, as agents walk.
struct TOIDLess
{
    bool operator()(const std::string& left, const std::string& right) const
    {
        std::size_t i = 0, j = 0;
        while (i < left.size() && j < right.size()) {
            const std::size_t ei = std::min(left.find('.', i), left.size());
            const std::size_t ej = std::min(right.find('.', j), right.size());
            const unsigned long long a = std::stoull(left.substr(i, ei - i));
            const unsigned long long b = std::stoull(right.substr(j, ej - j));
            if (a != b)
                return a < b;
            i = ei + 1;
            j = ej + 1;
        }
        return left.size() - std::min(i, left.size()) < right.size() - std::min(j, right.size());
    }
};

// The objects a stub agent serves, in walk order.
using TMib = std::map<std::string, TSNMPMib, TOIDLess>;

inline void AddMib(TMib& mib, const std::string& oid, const std::string& value, std::int32_t type)
{
    mib[oid] = TSNMPMib{oid, value, type};
}
