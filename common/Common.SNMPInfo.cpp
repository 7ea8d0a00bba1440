#include "Common.SNMPInfo.h"

#include "Common.Types.h"

namespace {

const TVLANList NoVLANs;
const TNeighInfo NoNeighbours;

} // namespace

int TNeighInfo::IndexOf(std::string_view line) const
{
    for (std::size_t i = 0; i < FLines.size(); ++i)
        if (SameText(FLines[i], line))
            return static_cast<int>(i);
    return -1;
}

int TNeighInfo::Add(const std::string& line)
{
    if (line.empty() || IndexOf(line) >= 0)
        return -1;
    FLines.push_back(line);
    return static_cast<int>(FLines.size()) - 1;
}

std::string TNeighInfo::ToString() const
{
    std::string text;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        if (i > 0)
            text += ' ';
        text += FLines[i];
    }
    return text;
}

void TNeighInfo::SetText(std::string_view text)
{
    FLines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        Add(std::string(text.substr(start, end - start)));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

const TVLANList& TSwitchInfoItem::TrunkVLANs() const noexcept { return PortFacts ? PortFacts->TrunkVLANs : NoVLANs; }
const TVLANList& TSwitchInfoItem::VLANs() const noexcept { return PortFacts ? PortFacts->VLANs : NoVLANs; }
const TNeighInfo& TSwitchInfoItem::LLDP() const noexcept { return PortFacts ? PortFacts->LLDP : NoNeighbours; }
const TNeighInfo& TSwitchInfoItem::CDP() const noexcept { return PortFacts ? PortFacts->CDP : NoNeighbours; }

TPortFacts& TSwitchInfoItem::GetPortFacts()
{
    if (!PortFacts)
        PortFacts = std::make_shared<TPortFacts>();
    return *PortFacts;
}

std::size_t TRouterInfoList::PairHash::operator()(const TRouterInfoItem& item) const noexcept
{
    const std::size_t h = std::hash<THWAddr>()(item.HWAddr);
    return h ^ (std::hash<TIPAddr>()(item.IPAddr) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

bool TRouterInfoList::PairEqual::operator()(const TRouterInfoItem& left, const TRouterInfoItem& right) const
{
    return left.HWAddr == right.HWAddr && left.IPAddr == right.IPAddr;
}

bool TRouterInfoList::Exists(const THWAddr& mac, const TIPAddr& ip) const
{
    return FIndex.contains(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::AddIfNotExists(const THWAddr& mac, const TIPAddr& ip)
{
    if (FIndex.insert(TRouterInfoItem{mac, ip}).second)
        FItems.push_back(TRouterInfoItem{mac, ip});
}

void TRouterInfoList::Clear()
{
    FItems.clear();
    FIndex.clear();
}
