#pragma once
// SNMP credentials, connection strings ("host:2:community", "host:3:user:authPriv:...")
// and the command-line switch rules both programs share.

#include "Common.Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The numbers are stored in the desktop program's settings file: never renumber.
enum TSNMPVersion : std::uint8_t { snmpV1 = 0, snmpV2c = 1, snmpV3 = 2 };
enum TSNMPSecLevel : std::uint8_t { slNoAuthNoPriv = 0, slAuthNoPriv = 1, slAuthPriv = 2 };
// One byte for both algorithms: 0 to 2 authenticate with MD5, 3 to 5 with SHA-1;
// value mod 3 is the privacy cipher (0 DES, 1 triple DES, 2 AES).
enum TSNMPEncType : std::uint8_t {
    etMD5DES = 0,
    etMD5TripleDES = 1,
    etMD5AES = 2,
    etSHA1DES = 3,
    etSHA1TripleDES = 4,
    etSHA1AES = 5,
};

// Target and credentials of one SNMP device. A new object has every field zero or
// empty. VLAN is transient (the engine sets it for per-VLAN walks): Assign never
// copies it. Plain copies are deleted so that nobody copies it by accident.
class TSNMPAuthInfo
{
public:
    std::int32_t VLAN = 0;               // 0 = no VLAN
    TSNMPVersion Version = snmpV1;
    std::string Community;               // v1 and v2c
    TSNMPSecLevel SecLevel = slNoAuthNoPriv;
    TSNMPEncType EncType = etMD5DES;
    std::string UserName;                // v3 from here on
    std::string AuthPass;
    std::string DataPass;                // privacy password
    std::string HostName;
    std::string ContextName;

    TSNMPAuthInfo() = default;
    TSNMPAuthInfo(const TSNMPAuthInfo&) = delete;
    TSNMPAuthInfo& operator=(const TSNMPAuthInfo&) = delete;

    // Copies every field but VLAN into dest; dest keeps its own VLAN.
    void AssignTo(TSNMPAuthInfo& dest) const;
    // Copies source into this object by the rule of AssignTo.
    void Assign(const TSNMPAuthInfo& source);
    // The one test of whether a switch, router or device is configured.
    bool GetConfigured() const noexcept { return !HostName.empty(); }
};

// Base of command-line parameter errors.
class EParameterProblem : public Exception
{
public:
    using Exception::Exception;
};

class EConnectionStringError : public EParameterProblem
{
public:
    using EParameterProblem::EParameterProblem;
};

// Parses s into auth, writing only the fields the string names. Fields are split at
// ':'; a field in double quotes may contain ':' (an IPv6 host, a password).
// On error raises EConnectionStringError; the fields written before the failing
// step keep their new values (nothing is rolled back).
void ParseConnectionString(std::string_view s, TSNMPAuthInfo& auth);

// --- Command-line switches ---------------------------------------------------
// The whole argument vector as the program got it: element 0 is the program path
// and is never searched.
using TCmdLineArgs = std::vector<std::string>;

TCmdLineArgs MakeCmdLineArgs(int argc, const char* const* argv);

// The only switch character; '/' is not one.
constexpr char SwitchChar = '-';

// Flag form: true when some argument is exactly '-' followed by name, letter case
// ignored ("-Verbose" sets verbose; "--verbose", "-verbose:1", "-verbosex" do not).
bool FindCmdLineFlag(const TCmdLineArgs& args, std::string_view name);

// Value form: the first argument that is '-' followed by text beginning with name
// (letter case ignored) counts; later ones are ignored. The value is the rest of that
// argument with one ':' skipped right after the name, or, when the argument is only
// '-' and the name, the next argument unless it begins with '-' (else empty). The
// switch is present also with an empty value. An empty argument is no switch.
bool FindCmdLineValue(const TCmdLineArgs& args, std::string_view name, std::string& value);
