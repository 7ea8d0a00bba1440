/*
 * Parses SNMP connection strings into TSNMPAuthInfo, copies credentials between such objects, and
 * looks up '-' switches in the argument vector. ParseConnectionString reads the ':'-separated
 * fields in order. It writes each field of auth as soon as that field passes its check, and it
 * stops at the last field that the version and security level need. A malformed string raises
 * EConnectionStringError through Fail. MakeCmdLineArgs builds the vector that FindCmdLineFlag and
 * FindCmdLineValue search, starting from element 1.
 */
#include "Common.CmdLine.h"

#include "Common.Types.h"

namespace {

// Unit name put into the assertion messages raised from this file.
constexpr std::string_view UnitName = "Common.CmdLine";

[[noreturn]] void Fail(const char* message)
{
    throw EConnectionStringError(message);
}

} // namespace

void TSNMPAuthInfo::AssignTo(TSNMPAuthInfo& dest) const
{
    // Assigning an object to itself returns at once and changes nothing.
    if (&dest == this)
        return;
    dest.Version = Version;
    dest.Community = Community;
    dest.EncType = EncType;
    dest.SecLevel = SecLevel;
    dest.UserName = UserName;
    dest.AuthPass = AuthPass;
    dest.DataPass = DataPass;
    dest.ContextName = ContextName;
    dest.HostName = HostName;
}

void TSNMPAuthInfo::Assign(const TSNMPAuthInfo& source)
{
    source.AssignTo(*this);
}

void ParseConnectionString(std::string_view s, TSNMPAuthInfo& auth)
{
    const std::vector<std::string> fields = SplitDelimitedText(s, ':');

    // Each check sits right before the field it guards: a string that fails late has
    // already written the earlier fields, which callers may rely on.
    if (fields.size() < 3)
        Fail("Insufficient arguments");
    auth.HostName = fields[0];

    std::int32_t version = 0;
    if (!TryStrToInt(fields[1], version))
        Fail("Incorrect SNMP version number");
    // The number in the text is not the stored value: "2" becomes snmpV2c, whose value is 1.
    switch (version) {
    case 1: auth.Version = snmpV1; break;
    case 2: auth.Version = snmpV2c; break;
    case 3: auth.Version = snmpV3; break;
    default: Fail("Incorrect SNMP version value");
    }

    switch (auth.Version) {
    case snmpV1:
    case snmpV2c:
        auth.Community = fields[2];
        return;
    case snmpV3:
        break;
    default:
        RaiseAssertion({}, UnitName, 61);
    }

    // Only v3 reaches this point, and the third field becomes the user name rather than the
    // community.
    auth.UserName = fields[2];
    if (fields.size() < 4)
        Fail("Insufficient arguments");
    if (SameText(fields[3], "noAuthNoPriv"))
        auth.SecLevel = slNoAuthNoPriv;
    else if (SameText(fields[3], "authNoPriv"))
        auth.SecLevel = slAuthNoPriv;
    else if (SameText(fields[3], "authPriv"))
        auth.SecLevel = slAuthPriv;
    else
        Fail("Incorrect security mode");
    if (auth.SecLevel == slNoAuthNoPriv)
        return;

    if (fields.size() < 6)
        Fail("Insufficient arguments");
    if (SameText(fields[4], "md5"))
        auth.EncType = etMD5DES;
    else if (SameText(fields[4], "sha1"))
        auth.EncType = etSHA1DES;
    else
        Fail("Incorrect hash name");
    auth.AuthPass = fields[5];
    if (auth.SecLevel != slAuthPriv)
        return;

    if (fields.size() < 8)
        Fail("Insufficient arguments");
    const bool hashOnly = auth.EncType == etMD5DES || auth.EncType == etSHA1DES;
    if (SameText(fields[6], "des")) {
        // the hash alone already selects DES
    } else if (SameText(fields[6], "3des")) {
        Assert(hashOnly, UnitName, 111);
        // EncType is still etMD5DES or etSHA1DES here, so adding 1 or 2 picks the cipher within
        // the same hash's row. For example, "sha1" then "aes" gives 3 + 2 = etSHA1AES, and "md5"
        // then "3des" gives etMD5TripleDES.
        auth.EncType = static_cast<TSNMPEncType>(auth.EncType + 1);
    } else if (SameText(fields[6], "aes")) {
        Assert(hashOnly, UnitName, 122);
        auth.EncType = static_cast<TSNMPEncType>(auth.EncType + 2);
    } else {
        Fail("Incorrect cipher name");
    }
    auth.DataPass = fields[7];
}

TCmdLineArgs MakeCmdLineArgs(int argc, const char* const* argv)
{
    TCmdLineArgs args;
    // A null argv entry becomes an empty string, which both finders skip as no switch.
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return args;
}

bool FindCmdLineFlag(const TCmdLineArgs& args, std::string_view name)
{
    // The loop starts at 1 so that the program path is never taken for a switch.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.empty() && arg.front() == SwitchChar && SameText(arg.substr(1), name))
            return true;
    }
    return false;
}

bool FindCmdLineValue(const TCmdLineArgs& args, std::string_view name, std::string& value)
{
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg.empty() || arg.front() != SwitchChar || !StartsText(name, arg.substr(1)))
            continue;
        // StartsText has matched, so this is the text after the name: "-host:sw1" and "-hostsw1"
        // both give "sw1". With name "host", "-hostname" also counts, and its value is "name".
        std::string_view rest = arg.substr(1 + name.size());
        if (!rest.empty()) {
            if (rest.front() == ':')
                rest.remove_prefix(1);
            value = rest;
        } else if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1].front() != SwitchChar)) {
            value = args[i + 1];
        } else {
            value.clear();
        }
        return true;
    }
    return false;
}
