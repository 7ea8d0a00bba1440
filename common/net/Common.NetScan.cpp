#include "Common.NetScan.h"

#include "Common.Bytes.h"
#include "Common.Types.h"
#include "IPUtil.Linux.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Process-wide; the low 16 bits of each new value are one query's transaction id.
std::atomic<std::uint32_t> TransactionCounter{0};

constexpr int ReplyTimeOutMs = 1000;
constexpr std::size_t NameTableStart = 57;

// Every read of a reply goes through here: a position outside the datagram
// reads as absent instead of past its end.
class TReply
{
public:
    explicit TReply(std::span<const std::uint8_t> data) noexcept : FData(data) {}
    std::size_t Length() const noexcept { return FData.size(); }
    bool Has(std::size_t pos, std::size_t count) const noexcept
    {
        return pos <= FData.size() && count <= FData.size() - pos;
    }
    std::uint8_t Byte(std::size_t pos) const noexcept { return Has(pos, 1) ? FData[pos] : 0; }
    std::uint16_t BE16(std::size_t pos) const noexcept { return Has(pos, 2) ? LoadBE16(At(pos)) : 0; }
    std::uint16_t LE16(std::size_t pos) const noexcept { return Has(pos, 2) ? LoadLE16(At(pos)) : 0; }
    const std::uint8_t* At(std::size_t pos) const noexcept { return FData.data() + pos; }

private:
    std::span<const std::uint8_t> FData;
};

std::string BuildRequest(std::uint16_t transactionId)
{
    std::string request(50, '\0');
    // Low byte first, as the parser reads it back.
    StoreLE16(transactionId, reinterpret_cast<std::uint8_t*>(request.data()));
    request[2] = 0x00;
    request[3] = 0x10;   // query, broadcast bit set
    request[4] = 0x00;
    request[5] = 0x01;   // one question
    request[12] = 0x20;  // label length 32
    // "*" padded with zero bytes, first-level encoded: 'C' 'K', then "AA" per zero byte.
    const char* encoded = "CKAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    std::memcpy(&request[13], encoded, 32);
    request[45] = 0x00;
    request[46] = 0x00;
    request[47] = 0x21;  // NBSTAT
    request[48] = 0x00;
    request[49] = 0x01;  // IN
    return request;
}

} // namespace

// ---------------------------------------------------------------------------
// Scan list

TScannableIPAddrList::TScannableIPAddrList()
{
    GetItems();
}

void TScannableIPAddrList::GetItems()
{
    const TPlatformIfList ifList;
    GetItems(ifList);
}

void TScannableIPAddrList::GetItems(const TCustomIfList& ifList)
{
    Clear();
    NetworkCount = 0;
    // Gathered, sorted and then added in ascending order: each Add appends, so
    // a /16 costs one sort instead of 65,536 shifting inserts.
    std::vector<std::uint32_t> keys;
    for (int i = 0; i < ifList.Count(); ++i) {
        const TIfItem& item = ifList.Items(i);
        for (std::size_t k = 0; k < item.IPv4AddrList().size(); ++k) {
            const TIPAddr addr(item.IPv4AddrList()[k]);
            if (addr.GetIsLoopback() || addr.GetIsLinkLocal())
                continue;
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            if (!GetHiLoFromAddrMask(addr.V4Addr, item.IPv4MaskList()[k], lo, hi))
                continue;
            ++NetworkCount;
            const std::uint32_t first = SwapIPv4(lo);
            const std::uint32_t last = SwapIPv4(hi);
            if (last - first > 0xFFFF)
                continue;   // nothing larger than a /16 is listed
            for (std::uint32_t a = first;; ++a) {
                keys.push_back(SwapIPv4(a));
                if (a == last)
                    break;
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    SetCapacity(std::max(Capacity(), static_cast<int>(keys.size())));
    for (std::uint32_t key : keys)
        Add(key, THWAddr::Zero);
}

// ---------------------------------------------------------------------------
// NetBIOS node status

bool TNetBios::GetInfo(const TIPAddr& ipAddr, THWAddr& hwAddr, std::string& name)
{
    name.clear();
    hwAddr = THWAddr::Zero;
    if (!Connect(ipAddr.GetAsString(), "137"))
        return false;
    const auto transactionId = static_cast<std::uint16_t>((TransactionCounter.fetch_add(1) + 1) & 0xFFFF);
    if (!Send(BuildRequest(transactionId)))
        return false;

    // One datagram is one reply. Only the queried address and port, with this
    // query's transaction id, can answer; anything else is passed over while the
    // second lasts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReplyTimeOutMs);
    std::string datagram;
    while (ReceiveFromTarget(datagram, deadline)) {
        const std::span<const std::uint8_t> reply = AsByteSpan(datagram);
        if (reply.size() >= 2 && LoadLE16(reply.data()) != transactionId)
            continue;
        return ParseInfo(transactionId, reply, name, hwAddr);
    }
    return false;
}

bool TNetBios::ParseInfo(std::uint16_t transactionId, std::span<const std::uint8_t> replyBytes, std::string& name,
                         THWAddr& hwAddr)
{
    name.clear();
    hwAddr = THWAddr::Zero;
    const TReply reply(replyBytes);
    if (reply.Length() <= NameTableStart)
        return false;
    if (reply.LE16(0) != transactionId)
        return false;
    if ((reply.Byte(3) & 0xF0) != 0)   // RA, the two reserved bits and B
        return false;
    if (reply.BE16(6) == 0)   // answer records
        return false;
    const std::size_t names = reply.Byte(56);
    for (std::size_t i = 0; i < names; ++i) {
        const std::size_t pos = NameTableStart + i * sizeof(TNBName);
        if (!reply.Has(pos, sizeof(TNBName)))
            break;
        TNBName entry;
        std::memcpy(&entry, reply.At(pos), sizeof entry);
        // The last unique machine name of the table wins.
        if (entry.GetNameType() == 0 && !entry.IsGroup())
            name = NameToString(entry);
    }
    const std::size_t macPos = NameTableStart + names * sizeof(TNBName);
    if (!reply.Has(macPos, 6))
        return false;
    THWBytes mac;
    std::memcpy(mac.data(), reply.At(macPos), 6);
    hwAddr = THWAddr(mac);
    return true;
}

std::string TNetBios::NameToString(const TNBName& nbName)
{
    std::size_t first = 0;
    std::size_t last = nbName.Name.size();
    while (first < last && nbName.Name[first] <= 0x20)
        ++first;
    while (last > first && nbName.Name[last - 1] <= 0x20)
        --last;
    std::string text;
    // Each byte is a Latin-1 character.
    for (std::size_t i = first; i < last; ++i)
        AppendUTF8(text, static_cast<std::uint8_t>(nbName.Name[i]));
    return text;
}

bool ProbeHWAddr(const TIPAddr& ipAddr, THWAddr& hwAddr)
{
    if (ipAddr.GetHWAddr(hwAddr) && hwAddr != THWAddr::Zero)
        return true;
    TNetBios netBios;
    std::string name;
    return netBios.GetInfo(ipAddr, hwAddr, name) && hwAddr != THWAddr::Zero;
}

bool LookUpHostName(const TIPAddr& ipAddr, std::string& name)
{
    TPlatformNetIO netIO;
    if (netIO.GetNameFromIPAddr(ipAddr, name) && !name.empty())
        return true;
    TNetBios netBios;
    THWAddr mac;
    return netBios.GetInfo(ipAddr, mac, name) && !name.empty();
}
