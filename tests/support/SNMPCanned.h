#pragma once
// An in-process SNMP agent for collector tests and benches: it holds the records of
// .snmprec data files (or records added by hand) and answers a collector's walks and
// GETs from them, without a network. A walk keeps the rows in the order a real walk
// builds them (column by column, rows in numeric OID order), so the resulting tables
// enumerate exactly as the engine's would for the same data.

#include "Common.SNMPInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Canned {

// An OID in numeric order.
struct TOid
{
    std::vector<std::uint32_t> Arcs;

    static TOid Parse(const std::string& text)
    {
        TOid oid;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t dot = text.find('.', start);
            if (dot == std::string::npos)
                dot = text.size();
            oid.Arcs.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(start, dot - start))));
            start = dot + 1;
        }
        return oid;
    }
    std::string Text() const
    {
        std::string s;
        for (std::size_t i = 0; i < Arcs.size(); ++i) {
            if (i)
                s += '.';
            s += std::to_string(Arcs[i]);
        }
        return s;
    }
    friend bool operator<(const TOid& a, const TOid& b) { return a.Arcs < b.Arcs; }
};

// One data file: OID to value (data as the engine would deliver it, and the kind).
using TRecords = std::map<TOid, TSNMPValue>;

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Reads OID|TAG|VALUE lines; '#' lines and unknown tags are passed over, and of a
// repeated OID the first record stays (what a walk through snmpsim returns).
inline TRecords LoadSnmprec(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    TRecords records;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t bar1 = line.find('|');
        const std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        if (bar2 == std::string::npos)
            continue;
        const std::string oidText = line.substr(0, bar1);
        const std::string tag = line.substr(bar1 + 1, bar2 - bar1 - 1);
        const std::string value = line.substr(bar2 + 1);
        TSNMPValue v;
        v.OID = oidText;
        if (tag == "2") {
            v.Kind = svkInteger;
            v.Data = value;
        } else if (tag == "4") {
            v.Kind = svkOctetString;
            v.Data = value;
        } else if (tag == "4x") {
            v.Kind = svkOctetString;
            v.Data = FromHex(value);
        } else if (tag == "6") {
            v.Kind = svkObjectId;
            v.Data = value;
        } else if (tag == "64") {
            v.Kind = svkIpAddress;
            v.Data = value;
        } else if (tag == "64x") {
            v.Kind = svkIpAddress;
            const std::string b = FromHex(value);
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (i)
                    v.Data += '.';
                v.Data += std::to_string(static_cast<unsigned char>(b[i]));
            }
        } else if (tag == "65" || tag == "70") {
            v.Kind = svkCounter;
            v.Data = value;
        } else if (tag == "66") {
            v.Kind = svkGauge;
            v.Data = value;
        } else if (tag == "67") {
            v.Kind = svkTimeTicks;
            v.Data = value;
        } else {
            continue;
        }
        try {
            records.emplace(TOid::Parse(oidText), std::move(v));
        } catch (const std::exception&) {
            // not a numeric OID: not served
        }
    }
    return records;
}

// A device: the default data file plus one per VLAN (community@VLAN / context vlan-N).
struct TDevice
{
    TRecords Default;
    std::map<std::int32_t, TRecords> VLANs;
    // Every walk asked for: (VLAN number at the time, base OID). The per-VLAN walks of
    // a switch run side by side, so their entries come in no fixed order.
    std::vector<std::pair<std::int32_t, std::string>> Walks;
    bool Silent = false;   // answers nothing
    // Called at the start of every walk (tests that need to see walks as they happen,
    // from whatever thread walks); may be left empty.
    std::function<void(std::int32_t vlan, std::string_view baseOID)> OnWalk;

    void Add(const std::string& oid, TSNMPValueKind kind, std::string data, std::int32_t vlan = 0)
    {
        TSNMPValue v;
        v.OID = oid;
        v.Kind = kind;
        v.Data = std::move(data);
        (vlan ? VLANs[vlan] : Default)[TOid::Parse(oid)] = std::move(v);
    }
    void Int(const std::string& oid, std::int64_t n, std::int32_t vlan = 0) { Add(oid, svkInteger, std::to_string(n), vlan); }
    void Str(const std::string& oid, std::string s, std::int32_t vlan = 0) { Add(oid, svkOctetString, std::move(s), vlan); }

    // Loads dir/public.snmprec and every dir/public@N.snmprec.
    static TDevice FromFolder(const std::string& dir, const std::string& community = "public");

    const TRecords* Records(std::int32_t vlan) const
    {
        if (vlan == 0)
            return &Default;
        const auto found = VLANs.find(vlan);
        return found == VLANs.end() ? nullptr : &found->second;
    }

    bool Walk(std::int32_t vlan, std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
              const std::atomic<bool>* abort)
    {
        if (abort && abort->load())
            return false;
        table.clear();
        {
            std::lock_guard<std::mutex> guard(*FWalksLock);
            Walks.emplace_back(vlan, std::string(baseOID));
        }
        if (OnWalk)
            OnWalk(vlan, baseOID);
        const TRecords* records = Records(vlan);
        if (Silent || !records)
            return false;
        const TOid base = TOid::Parse(std::string(baseOID));
        for (auto it = records->upper_bound(base); it != records->end(); ++it) {
            const auto& arcs = it->first.Arcs;
            if (arcs.size() < base.Arcs.size() + 2 || !std::equal(base.Arcs.begin(), base.Arcs.end(), arcs.begin()))
                break;
            const std::uint32_t column = arcs[base.Arcs.size()];
            if (column > 255 || std::find(columns.begin(), columns.end(), column) == columns.end())
                continue;
            std::string index;
            for (std::size_t i = base.Arcs.size() + 1; i < arcs.size(); ++i) {
                if (!index.empty())
                    index += '.';
                index += std::to_string(arcs[i]);
            }
            auto& row = table[index];
            if (!row)
                row = std::make_unique<TSNMPRow>();
            (*row)[static_cast<std::uint8_t>(column)] = std::make_unique<TSNMPValue>(it->second);
        }
        return !table.empty();
    }

    bool Get(std::int32_t vlan, std::string_view oid, TSNMPValue& value) const
    {
        const TRecords* records = Records(vlan);
        if (Silent || !records)
            return false;
        const auto found = records->find(TOid::Parse(std::string(oid)));
        if (found == records->end())
            return false;
        value = found->second;
        return true;
    }

private:
    std::shared_ptr<std::mutex> FWalksLock = std::make_shared<std::mutex>();
};

inline TDevice TDevice::FromFolder(const std::string& dir, const std::string& community)
{
    TDevice device;
    device.Default = LoadSnmprec(dir + "/" + community + ".snmprec");
    for (std::int32_t vlan = 1; vlan <= 4094; ++vlan) {
        const std::string path = dir + "/" + community + "@" + std::to_string(vlan) + ".snmprec";
        if (std::ifstream(path).good())
            device.VLANs[vlan] = LoadSnmprec(path);
    }
    return device;
}

// A collector whose walks and GETs go to a TDevice.
template <class TBase>
class TCannedCollector : public TBase
{
public:
    explicit TCannedCollector(TDevice& device) : FDevice(device) { this->AuthInfo.HostName = "canned"; }

    using TBase::GetTableValues;
    bool GetTableValues(std::string_view baseOID, std::span<const std::uint8_t> columns, TSNMPTable& table,
                        const std::atomic<bool>* abort) override
    {
        return FDevice.Walk(this->AuthInfo.VLAN, baseOID, columns, table, abort);
    }
    bool GetSimpleValue(std::string_view oid, TSNMPValue& value) override
    {
        return FDevice.Get(this->AuthInfo.VLAN, oid, value);
    }

protected:
    TDevice& FDevice;
};

template <class TBase>
class TCollector : public TCannedCollector<TBase>
{
public:
    using TCannedCollector<TBase>::TCannedCollector;
};

// The switch's per-VLAN walks go to the same device, under the VLAN's number.
template <>
class TCollector<TSNMPSwitchInfo> : public TCannedCollector<TSNMPSwitchInfo>
{
public:
    using TCannedCollector<TSNMPSwitchInfo>::TCannedCollector;

protected:
    std::unique_ptr<TSNMPEngine> CreateVLANEngine(std::int32_t vlan) const override
    {
        auto engine = std::make_unique<TCollector<TSNMPEngine>>(FDevice);
        engine->AuthInfo.Assign(AuthInfo);
        engine->AuthInfo.VLAN = vlan;
        return engine;
    }
};

} // namespace Canned
