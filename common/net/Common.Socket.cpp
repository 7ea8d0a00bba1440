/*
 * Implements the UDP socket declared in the header on top of POSIX calls. Connect resolves the
 * target into FTarget, Send and SendTo write one datagram, and ReceiveUntil polls and reads one
 * datagram, recording its sender in FSource. ReceiveFromTarget loops over ReceiveUntil until a
 * datagram from FTarget arrives or the deadline passes. The descriptor is opened lazily in the
 * family of the first address used (Open), and every public operation leaves its errno in
 * FLastError. Connect must come before Send, or Send fails with EDESTADDRREQ.
 */
#include "Common.Socket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netdb.h>
#include <type_traits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// Resolve and getsockname copy a whole sockaddr_storage into Storage, so it must fit in the 128
// bytes.
static_assert(sizeof(sockaddr_storage) <= sizeof(TSockAddr::Storage));
// These types let ::recvfrom be wrapped by the seam's signature, which uses unsigned and long
// without system headers.
static_assert(std::is_same_v<socklen_t, unsigned> && std::is_same_v<ssize_t, long>);

namespace SocketSeam {
// The default seam passes straight through to recvfrom. A captureless lambda converts to the plain
// function pointer TRecvFrom.
TRecvFrom RecvFrom = [](int handle, void* buffer, std::size_t size, int flags, void* from,
                        unsigned* fromLength) -> long {
    return ::recvfrom(handle, buffer, size, flags, static_cast<sockaddr*>(from), fromLength);
};
} // namespace SocketSeam

namespace {

// A UDP datagram carries at most 65,507 bytes of payload over IPv4 and 65,527 over IPv6.
constexpr std::size_t MaxDatagram = 65536;

const sockaddr* AsSockAddr(const TSockAddr& addr) noexcept
{
    return reinterpret_cast<const sockaddr*>(addr.Storage.data());
}

sockaddr* AsSockAddr(TSockAddr& addr) noexcept
{
    return reinterpret_cast<sockaddr*>(addr.Storage.data());
}

// getaddrinfo reports its own codes; callers only need "it failed" as an errno.
int ResolveError(int gaiCode) noexcept
{
    // Only EAI_SYSTEM keeps the real cause in errno. Every other getaddrinfo failure, and
    // EAI_SYSTEM with errno 0, is reported as EHOSTUNREACH.
    if (gaiCode == EAI_SYSTEM && errno != 0)
        return errno;
    return EHOSTUNREACH;
}

// Only the first result of getaddrinfo is kept. On failure, result is left untouched and error is
// set.
bool Resolve(std::string_view host, std::string_view port, int flags, TSockAddr& result, int& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = flags;
    addrinfo* raw = nullptr;
    const std::string hostText(host);
    const std::string portText(port);
    const int rc = getaddrinfo(hostText.c_str(), portText.c_str(), &hints, &raw);
    if (rc != 0 || raw == nullptr) {
        error = ResolveError(rc);
        return false;
    }
    const TAddrInfoList list(raw);
    // Reset first so the bytes past ai_addrlen are zero and Length holds only the new address.
    result = TSockAddr();
    std::memcpy(result.Storage.data(), list->ai_addr, list->ai_addrlen);
    result.Length = static_cast<std::uint32_t>(list->ai_addrlen);
    return true;
}

// Milliseconds left until the deadline, rounded up so that a wait never spins on a
// sub-millisecond rest; 0 once it has passed.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    // Example: 0.2 ms left rounds up to 1, so poll waits instead of returning at once. A deadline
    // 5 ms ago gives -5, clamped to 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

} // namespace

int TSockAddr::GetFamily() const noexcept
{
    // An empty address reports family 0 without reading Storage.
    return Length == 0 ? 0 : AsSockAddr(*this)->sa_family;
}

std::string TSockAddr::GetIPText() const
{
    // Zero-filled so an empty or unknown-family address, or a failed conversion, yields an empty
    // string.
    char text[INET6_ADDRSTRLEN] = {};
    switch (GetFamily()) {
    case AF_INET: {
        const auto* in = reinterpret_cast<const sockaddr_in*>(Storage.data());
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        break;
    }
    case AF_INET6: {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(Storage.data());
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        break;
    }
    default:
        break;
    }
    return text;
}

std::uint16_t TSockAddr::GetPort() const noexcept
{
    switch (GetFamily()) {
    case AF_INET:
        return ntohs(reinterpret_cast<const sockaddr_in*>(Storage.data())->sin_port);
    case AF_INET6:
        return ntohs(reinterpret_cast<const sockaddr_in6*>(Storage.data())->sin6_port);
    default:
        return 0;
    }
}

bool operator==(const TSockAddr& left, const TSockAddr& right) noexcept
{
    const int family = left.GetFamily();
    if (family != right.GetFamily())
        return false;
    if (family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(left.Storage.data());
        const auto* b = reinterpret_cast<const sockaddr_in*>(right.Storage.data());
        return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
    }
    if (family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(left.Storage.data());
        const auto* b = reinterpret_cast<const sockaddr_in6*>(right.Storage.data());
        return a->sin6_port == b->sin6_port && a->sin6_scope_id == b->sin6_scope_id &&
               std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
    }
    // Two empty addresses compare equal. Any other family never matches, not even itself.
    return family == 0;
}

TUDPSocket::~TUDPSocket()
{
    Close();
}

TUDPSocket::TUDPSocket(TUDPSocket&& other) noexcept
    : FHandle(std::move(other.FHandle)), FFamily(other.FFamily), FLastError(other.FLastError),
      FTarget(other.FTarget), FSource(other.FSource)
{
    // The moved-from socket no longer has a handle, and its family is reset so a later Open on it
    // starts fresh.
    other.FFamily = 0;
}

TUDPSocket& TUDPSocket::operator=(TUDPSocket&& other) noexcept
{
    if (this != &other) {
        FHandle = std::move(other.FHandle);
        FFamily = other.FFamily;
        FLastError = other.FLastError;
        FTarget = other.FTarget;
        FSource = other.FSource;
        other.FFamily = 0;
    }
    return *this;
}

void TUDPSocket::Close() noexcept
{
    FHandle.Reset();
    FFamily = 0;
}

bool TUDPSocket::Open(int family)
{
    // A socket already open in the wanted family is reused. One of another family is closed first,
    // so any local binding it had is lost.
    if (FHandle.IsOpen() && FFamily == family)
        return true;
    Close();
    // SOCK_CLOEXEC keeps the descriptor out of child processes started by exec.
    const int handle = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (handle < 0) {
        FLastError = errno;
        return false;
    }
    FHandle.Reset(handle);
    FFamily = family;
    return true;
}

bool TUDPSocket::Connect(std::string_view host, std::string_view port)
{
    TSockAddr target;
    int error = 0;
    // Numeric text first: it needs neither DNS nor AI_ADDRCONFIG's interface dump.
    // AI_ADDRCONFIG hides ::1 and 127.0.0.1 on hosts whose only interface is loopback,
    // hence the last try without it.
    if (!Resolve(host, port, AI_NUMERICHOST, target, error) &&
        !Resolve(host, port, AI_ADDRCONFIG, target, error) &&
        !Resolve(host, port, 0, target, error)) {
        // error holds the code of the last attempt, the one without flags.
        FLastError = error;
        return false;
    }
    // May close and reopen the socket when the resolved family differs from the open one.
    if (!Open(target.GetFamily()))
        return false;
    // FTarget changes only after success, so a failed Connect keeps the previous target.
    FTarget = target;
    FLastError = 0;
    return true;
}

bool TUDPSocket::ReceiveFromTarget(std::string& data, std::chrono::steady_clock::time_point deadline)
{
    const auto timedOut = [&] {
        data.clear();
        FSource = TSockAddr();
        FLastError = ETIMEDOUT;
        return false;
    };
    // Checked before every read, not only when the socket is quiet: datagrams that
    // keep arriving (from anyone) must not hold the wait open past its end.
    while (std::chrono::steady_clock::now() < deadline) {
        // Only ENODATA, an empty datagram, is skipped. A time-out or a real error ends the wait at
        // once.
        if (!ReceiveUntil(data, deadline)) {
            if (FLastError == ENODATA)
                continue;   // an empty datagram is nobody's answer
            return false;
        }
        // The sender must match the target's address and port, so a reply from another port of the
        // same host is passed over.
        if (FSource == FTarget)
            return true;
    }
    // Clears what the last unwanted datagram left in data and Source, so a time-out never shows a
    // stranger's bytes.
    return timedOut();
}

bool TUDPSocket::Bind(std::string_view address, std::string_view port)
{
    TSockAddr local;
    int error = 0;
    if (!Resolve(address, port, AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV, local, error)) {
        FLastError = error;
        return false;
    }
    if (!Open(local.GetFamily()))
        return false;
    // Open already succeeded here, so errno comes from bind itself.
    if (::bind(FHandle.Get(), AsSockAddr(local), local.Length) != 0) {
        FLastError = errno;
        return false;
    }
    FLastError = 0;
    return true;
}

TSockAddr TUDPSocket::LocalAddress() const
{
    TSockAddr local;
    if (!FHandle.IsOpen())
        return local;
    // If getsockname fails, Length stays 0 and the returned address is empty.
    socklen_t length = sizeof(sockaddr_storage);
    if (::getsockname(FHandle.Get(), AsSockAddr(local), &length) == 0)
        local.Length = length;
    return local;
}

bool TUDPSocket::Send(std::string_view data)
{
    // A socket that was never connected has no target.
    if (FTarget.IsEmpty()) {
        FLastError = EDESTADDRREQ;
        return false;
    }
    return SendTo(data, FTarget);
}

bool TUDPSocket::SendTo(std::string_view data, const TSockAddr& to)
{
    // Without an open socket, one is opened in the destination's family.
    if (!FHandle.IsOpen() && !Open(to.GetFamily()))
        return false;
    ssize_t sent;
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE, and EINTR restarts the call.
    do
        sent = ::sendto(FHandle.Get(), data.data(), data.size(), MSG_NOSIGNAL, AsSockAddr(to), to.Length);
    while (sent < 0 && errno == EINTR);
    // A datagram is sent whole or not at all, so a short count is reported as EMSGSIZE.
    if (sent < 0 || static_cast<std::size_t>(sent) != data.size()) {
        FLastError = sent < 0 ? errno : EMSGSIZE;
        return false;
    }
    FLastError = 0;
    return true;
}

bool TUDPSocket::Receive(std::string& data, int timeoutMs)
{
    // A negative time-out counts as 0: one poll that returns at once.
    return ReceiveUntil(data, std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)));
}

bool TUDPSocket::ReceiveUntil(std::string& data, std::chrono::steady_clock::time_point deadline)
{
    // Cleared before any check, so every failing return leaves data and Source empty.
    data.clear();
    FSource = TSockAddr();
    if (!FHandle.IsOpen()) {
        FLastError = EBADF;
        return false;
    }
    // On the stack: sizing the string to 64 KiB would clear it for every datagram.
    char buffer[MaxDatagram];
    for (;;) {
        pollfd p{FHandle.Get(), POLLIN, 0};
        // The remaining time is recomputed on every pass, so EINTR restarts and vanished datagrams
        // never extend the deadline.
        const int ready = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            FLastError = ready == 0 ? ETIMEDOUT : errno;
            return false;
        }
        TSockAddr from;
        unsigned length = sizeof(sockaddr_storage);
        long received;
        do
            received = SocketSeam::RecvFrom(FHandle.Get(), buffer, sizeof buffer, MSG_DONTWAIT, from.Storage.data(), &length);
        while (received < 0 && errno == EINTR);
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Announced by poll, then dropped by the kernel (a bad checksum is found
            // only now): nothing has come yet, so the wait goes on.
            if (std::chrono::steady_clock::now() < deadline)
                continue;
            FLastError = ETIMEDOUT;
            return false;
        }
        // A zero-length read is an empty datagram and becomes ENODATA, which ReceiveFromTarget
        // skips.
        if (received <= 0) {
            FLastError = received == 0 ? ENODATA : errno;
            return false;
        }
        data.assign(buffer, static_cast<std::size_t>(received));
        // recvfrom's length is the sender's real address size, so that size is what later
        // comparisons and GetFamily see.
        from.Length = length;
        FSource = from;
        FLastError = 0;
        return true;
    }
}
