// CPU cost of the SNMPv3 message codec. Goals: the first key localisation under
// 5 ms; after the first message, encoding one authPriv GETBULK request plus
// decoding its 50-varbind authPriv reply under 50 microseconds. Build in Release
// for meaningful numbers (the test build adds sanitizers).

#include "asn1util.h"
#include "snmpsend.h"

#include "SNMPRecords.h"

#include <time.h>

#include <cstdio>
#include <string>

namespace {

double CpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

const std::string EngineID("\x80\x00\x1f\x88\x04" "bench-engine", 17);

void Fill(TSNMPRec& rec, TV3Auth auth, TV3Priv priv)
{
    SetV3(rec, {AuthPriv, auth, priv, "walker", EngineID});
    rec.FlagReportable = true;
    rec.AuthEngineBoots = 3;
    rec.AuthEngineTime = 123456;
    rec.AuthEngineTimeStamp = GetTick();
}

// What an agent sends back for a GETBULK on the bridge forwarding table.
std::string AgentReply(TV3Auth auth, TV3Priv priv)
{
    TSNMPRec reply;
    Fill(reply, auth, priv);
    reply.FlagReportable = false;
    reply.PDUType = PDUGetResponse;
    for (int i = 0; i < 50; ++i) {
        const std::string mac = "0.80.86." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
        reply.MIBAdd("1.3.6.1.2.1.17.4.3.1.2." + mac, std::to_string(i % 48 + 1), 0x02);
    }
    return reply.EncodeBuf();
}

bool Run(const char* name, TV3Auth auth, TV3Priv priv)
{
    const double t0 = CpuMicroseconds();
    TSNMPRec probe;
    Fill(probe, auth, priv);
    probe.AuthEngineID = EngineID + name;   // an engine not seen before: a real localisation
    probe.Pass2Key(probe.Password);
    const double firstKey = CpuMicroseconds() - t0;

    const std::string replyBytes = AgentReply(auth, priv);
    TSNMPRec query;
    Fill(query, auth, priv);
    query.PDUType = PDUGetBulkRequest;
    query.NonRepeaters() = 0;
    query.MaxRepetitions() = 50;
    query.MIBAdd("1.3.6.1.2.1.17.4.3.1.2", "", 0x05);
    TSNMPRec reply;
    reply.ExpectReplyTo(query);
    query.EncodeBuf();   // the first message pays for the keys
    if (!reply.DecodeBuf(replyBytes) || reply.MIBCount() != 50) {
        std::printf("%s: the reply does not decode\n", name);
        return false;
    }

    const int rounds = 5000;
    std::size_t sink = 0;
    const double t1 = CpuMicroseconds();
    for (int i = 0; i < rounds; ++i) {
        sink += query.EncodeBuf().size();
        sink += reply.DecodeBuf(replyBytes) ? static_cast<std::size_t>(reply.MIBCount()) : 0;
    }
    const double perRound = (CpuMicroseconds() - t1) / rounds;
    const bool ok = perRound < 50.0 && firstKey < 5000.0;
    std::printf("%-8s first key %7.0f us   encode+decode %6.1f us   reply %zu octets   %s (%zu)\n", name, firstKey,
                perRound, replyBytes.size(), ok ? "ok" : "OVER GOAL", sink % 10);
    return ok;
}

} // namespace

int main()
{
    bool ok = true;
    ok &= Run("SHA-AES", AuthSHA1, PrivAES);
    ok &= Run("MD5-AES", AuthMD5, PrivAES);
    ok &= Run("MD5-DES", AuthMD5, PrivDES);
    ok &= Run("SHA-3DES", AuthSHA1, Priv3DES);
    return ok ? 0 : 1;
}
