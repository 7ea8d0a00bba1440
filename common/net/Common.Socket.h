#pragma once
// A thin blocking UDP socket over POSIX: resolve a target once, send datagrams to it,
// wait for datagrams with a time-out and tell where each one came from. The socket is
// never connected at the system level, so callers see every datagram that reaches the
// local port and decide themselves which ones to believe.

#include "Common.Handles.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// A socket address (IPv4 or IPv6) held as raw bytes so that this header needs no
// system headers.
struct TSockAddr
{
    alignas(8) std::array<unsigned char, 128> Storage{};   // a struct sockaddr_storage
    std::uint32_t Length = 0;                             // 0: no address

    bool IsEmpty() const noexcept { return Length == 0; }
    int GetFamily() const noexcept;                       // AF_INET, AF_INET6 or 0
    std::string GetIPText() const;                        // numeric text; empty when none
    std::uint16_t GetPort() const noexcept;               // host byte order

    // Same family, address and port (IPv6 also the scope); flow info is ignored.
    friend bool operator==(const TSockAddr& left, const TSockAddr& right) noexcept;
};

// The system's recvfrom as the sockets call it (socklen_t is unsigned on Linux).
// Tests replace it to produce the kernel's rarer answers; nothing else touches it.
namespace SocketSeam {
using TRecvFrom = long (*)(int handle, void* buffer, std::size_t size, int flags, void* from, unsigned* fromLength);
extern TRecvFrom RecvFrom;
} // namespace SocketSeam

class TUDPSocket
{
public:
    TUDPSocket() noexcept = default;
    ~TUDPSocket();
    TUDPSocket(TUDPSocket&& other) noexcept;
    TUDPSocket& operator=(TUDPSocket&& other) noexcept;
    TUDPSocket(const TUDPSocket&) = delete;
    TUDPSocket& operator=(const TUDPSocket&) = delete;

    // Resolves host (name or numeric text) and port with getaddrinfo and remembers the
    // first result as the destination of Send. Opens the socket on first use, or anew
    // when the target's family differs from the open socket's.
    bool Connect(std::string_view host, std::string_view port);

    // Sends the bytes as one datagram to the target.
    bool Send(std::string_view data);

    // Waits up to timeoutMs for the next datagram from anyone; its bytes go to data
    // and its sender to Source(). A time-out, an error or an empty datagram is false.
    // A datagram the kernel drops after announcing it (a bad checksum) is nothing yet.
    bool Receive(std::string& data, int timeoutMs);
    // Waits until the deadline for a datagram from the target: datagrams from any other
    // address or port, and empty ones, are passed over and the wait goes on. False when
    // none came (ETIMEDOUT) or on an error. The deadline bounds the whole wait however
    // many datagrams arrive, and a call made after it reads nothing, so a caller that
    // loops over unwanted answers from the target ends in time as well.
    bool ReceiveFromTarget(std::string& data, std::chrono::steady_clock::time_point deadline);

    // Binds to a local address and port (numeric texts). Used by test responders.
    bool Bind(std::string_view address, std::string_view port);

    void Close() noexcept;
    bool IsOpen() const noexcept { return FHandle.IsOpen(); }
    const TSockAddr& Target() const noexcept { return FTarget; }
    const TSockAddr& Source() const noexcept { return FSource; }
    TSockAddr LocalAddress() const;
    // errno of the last failed operation (ETIMEDOUT for a time-out), 0 after success.
    int LastError() const noexcept { return FLastError; }

    // Sends one datagram to an explicit address (responders answer whoever asked).
    bool SendTo(std::string_view data, const TSockAddr& to);

private:
    bool Open(int family);
    bool ReceiveUntil(std::string& data, std::chrono::steady_clock::time_point deadline);

    TFileHandle FHandle;
    int FFamily = 0;
    int FLastError = 0;
    TSockAddr FTarget;
    TSockAddr FSource;
};
