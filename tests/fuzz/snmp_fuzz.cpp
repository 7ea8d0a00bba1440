// libFuzzer target for the datagram decoder: whatever arrives on the socket,
// DecodeBuf and ASNItem must return without a crash, a hang, a leak or an
// exception.

#include "asn1util.h"
#include "snmpsend.h"

#include "SNMPRecords.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void WalkElements(std::string_view data)
{
    int pos = 1;
    int type = 0;
    // Every call either moves the position or has nothing left to read.
    for (int steps = 0; steps < 100000; ++steps) {
        const int before = pos;
        ASNItem(pos, data, type);
        if (pos == before)
            break;
        if (pos < before || pos > static_cast<int>(data.size()) + 1)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const std::string_view data(reinterpret_cast<const char*>(bytes), size);
    WalkElements(data);

    // A record as a manager holds it for an SNMPv3 authPriv request: checks on.
    static TSNMPRec query;
    static const bool ready = [] {
        const std::string engine("\x80\x00\x1f\x88\x04wire-127.0.0.50", 20);
        SetV3(query, {AuthPriv, AuthMD5, PrivDES, "md5des", engine});
        return true;
    }();
    (void)ready;
    TSNMPRec checked;
    checked.ExpectReplyTo(query);
    checked.DecodeBuf(data);

    // The reply record of a discovery probe: no passwords at all.
    TSNMPRec probe;
    probe.Version = 3;
    TSNMPRec discovery;
    discovery.ExpectReplyTo(probe);
    discovery.DecodeBuf(data);

    // A record without checks, as the codec alone decodes.
    TSNMPRec bare;
    bare.AuthMode = size % 2 ? AuthSHA1 : AuthMD5;
    bare.PrivMode = static_cast<TV3Priv>(size % 3);
    bare.Password = "authpass1";
    bare.PrivPassword = "privpass1";
    bare.DecodeBuf(data);
    return 0;
}
