// The command-line program against recordings of real switches and routers (served
// by the fixture "snmp_peers" when the recordings folder exists): every run ends
// well, every learned MAC of the forwarding tables lands on its port, and the saved
// mapping loads back with the same rows.
#include "VantoqConRun.h"

#include "Common.Reporting.h"
#include "PeerAgents.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Peers;

namespace {

namespace fs = std::filesystem;

struct TRecording
{
    std::map<std::string, std::string> Values;   // OID (no leading dot) -> value text as recorded
};

TRecording ReadRecording(const fs::path& path)
{
    TRecording rec;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t bar1 = line.find('|');
        const std::size_t bar2 = line.find('|', bar1 + 1);
        if (bar1 == std::string::npos || bar2 == std::string::npos)
            continue;
        // Of an OID recorded twice, a walk returns the first.
        rec.Values.emplace(line.substr(0, bar1), line.substr(bar2 + 1));
    }
    return rec;
}

// Values of every OID below prefix, keyed by the rest of the OID.
std::map<std::string, std::string> Column(const TRecording& rec, const std::string& prefix)
{
    std::map<std::string, std::string> result;
    const std::string start = prefix + ".";
    for (auto it = rec.Values.lower_bound(start); it != rec.Values.end() && it->first.rfind(start, 0) == 0; ++it)
        result.emplace(it->first.substr(start.size()), it->second);
    return result;
}

// "0.26.160.0.1.1" -> THWAddr
THWAddr MacFromArcs(const std::string& arcs)
{
    THWBytes bytes{};
    std::istringstream in(arcs);
    std::string arc;
    for (std::size_t i = 0; i < bytes.size() && std::getline(in, arc, '.'); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::stoi(arc));
    return THWAddr(bytes);
}

// Learned (status 3) entries of the default context's forwarding table
// (dot1dTpFdbTable) whose bridge port maps to an interface of the ifTable that is
// up: (ifIndex, MAC).
std::set<std::pair<std::int32_t, THWAddr>> LearnedEntries(const TRecording& rec)
{
    const auto basePortIf = Column(rec, "1.3.6.1.2.1.17.1.4.1.2");
    const auto ifIndexes = Column(rec, "1.3.6.1.2.1.2.2.1.1");
    const auto operStatus = Column(rec, "1.3.6.1.2.1.2.2.1.8");
    std::set<std::pair<std::int32_t, THWAddr>> entries;
    const auto add = [&](const std::string& macArcs, const std::string& port) {
        const auto ifIndex = basePortIf.find(port);
        if (ifIndex == basePortIf.end() || ifIndexes.count(ifIndex->second) == 0)
            return;
        // A port that is not up shows no clients.
        const auto status = operStatus.find(ifIndex->second);
        if (status == operStatus.end() || status->second != "1")
            return;
        entries.emplace(std::stoi(ifIndex->second), MacFromArcs(macArcs));
    };
    const auto status = Column(rec, "1.3.6.1.2.1.17.4.3.1.3");
    for (const auto& [index, port] : Column(rec, "1.3.6.1.2.1.17.4.3.1.2")) {
        const auto s = status.find(index);
        if (s != status.end() && s->second == "3")
            add(index, port);
    }
    return entries;
}

} // namespace

TEST(VantoqConRecordings, EveryRecordingMapsAndSavesItsLearnedClients)
{
    const fs::path dir = VELTRANE_DEVICES_DIR;
    if (!fs::exists(dir / "completed"))
        GTEST_SKIP() << "no recordings in " << dir;
    const TestSupport::TTempDir temp("vantoqcon-rec-");
    const std::string tempDir = temp.Path().string();

    std::size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".snmprec")
            continue;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        // The completed copy where one exists (the trimmed originals lack the join
        // columns); the original recording plays the router on a second address.
        const bool completed = fs::exists(dir / "completed" / entry.path().filename());
        const fs::path data = completed ? dir / "completed" / entry.path().filename() : entry.path();
        const std::string switchAddr = completed ? PEER_REC_COMPLETED_ADDR : PEER_REC_ADDR;
        const std::string file = tempDir + "/" + name + ".xml";

        const TRunResult r = RunProgram({"-switch:" + switchAddr + ":2:" + name,
                                         "-router:" + std::string(PEER_REC_ADDR2) + ":2:" + name, "-neighbr",
                                         "-output:" + file, "-verbose"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\nWritten " + file + "\n"), std::string::npos) << r.out;

        TMappingTree tree;
        ASSERT_NO_THROW(tree.LoadFromFile(file));
        std::set<std::pair<std::int32_t, THWAddr>> mapped;
        for (int line = 0; line < tree.Count(); ++line)
            for (int client = 0; client < tree.Line(line).Count(); ++client)
                mapped.emplace(tree.LineKey(line).IfIndex, tree.Line(line)[client].ClientHW);
        const auto learned = LearnedEntries(ReadRecording(data));
        int missing = 0;
        for (const auto& e : learned)
            if (mapped.count(e) == 0 && ++missing <= 5)
                ADD_FAILURE() << "port " << e.first << " lacks " << e.second.GetAsString();
        EXPECT_EQ(missing, 0) << "of " << learned.size();
        checked += learned.size();
    }
    // The check above must have had something to check.
    EXPECT_GT(checked, 500u);
}
