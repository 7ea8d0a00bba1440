#pragma once
// Owners of what the C library hands out: a file descriptor (socket or file)
// closed when its owner goes, and the lists of getifaddrs and getaddrinfo freed
// by their own functions.

#include <ifaddrs.h>
#include <netdb.h>
#include <unistd.h>

#include <memory>
#include <utility>

// Move-only; -1 holds nothing.
class TFileHandle
{
public:
    TFileHandle() noexcept = default;
    explicit TFileHandle(int handle) noexcept : FHandle(handle) {}
    ~TFileHandle() { Reset(); }
    TFileHandle(TFileHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, -1)) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept
    {
        if (this != &other)
            Reset(std::exchange(other.FHandle, -1));
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const noexcept { return FHandle; }
    bool IsOpen() const noexcept { return FHandle >= 0; }
    // Closes what it held and takes handle.
    void Reset(int handle = -1) noexcept
    {
        if (FHandle >= 0)
            ::close(FHandle);
        FHandle = handle;
    }
    // Gives the descriptor up without closing it.
    int Release() noexcept { return std::exchange(FHandle, -1); }

private:
    int FHandle = -1;
};

struct TIfAddrsFree
{
    void operator()(ifaddrs* list) const noexcept { ::freeifaddrs(list); }
};
using TIfAddrsList = std::unique_ptr<ifaddrs, TIfAddrsFree>;

struct TAddrInfoFree
{
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
using TAddrInfoList = std::unique_ptr<addrinfo, TAddrInfoFree>;
