/*
 * Checks TSNMPRec's encoding, SNMPv3 key localisation, authentication codes, privacy salts and
 * ciphers, engine-time arithmetic and decoding against fixed octets, independent OpenSSL
 * computations and datagrams captured from net-snmp's snmpd and from snmpsim. ReadUsm walks an
 * encoded v3 message with ASNItem and returns the USM fields with their offsets, so tests can zero
 * the authentication code, change msgFlags or take out the encrypted scoped PDU. FillV3 gives each
 * v3 record the same user, engine, boots 7, time 1000, context vlan-10 and one sysName varbind,
 * from which the expected IVs and salts below are built. AES salts come from one counter shared by
 * the whole process, so a test that checks an AES salt sets it with SetNextAESSalt just before
 * encrypting.
 */
#include "snmpsend.h"

#include "Common.Exceptions.h"
#include "asn1util.h"

#include "SNMPMalformed.h"
#include "SNMPRecords.h"
#include "TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Datagrams captured from net-snmp's snmpd and from snmpsim, one hex file each.
std::string Captured(std::string_view name)
{
    // Reads the hex text of a capture below the source tree; a missing file fails the test with
    // its path but does not stop it.
    const std::string path = std::string(VELTRANE_SOURCE_DIR) + "/tests/data/snmp/" + std::string(name) + ".hex";
    std::ifstream file(path);
    EXPECT_TRUE(file.good()) << path;
    std::stringstream text;
    text << file.rdbuf();
    return HexBytes(text.str());
}

const std::string SnmpdEngine = HexBytes("80001F8804") + "wire-127.0.0.50";   // engineID wire-127.0.0.50
const std::string SimEngine = HexBytes("8000000001020350");

// Computes the HMAC with OpenSSL and keeps its first 12 octets, the length of the code the encoder
// writes for MD5 (16-octet digest) and SHA-1 (20) alike.
std::string OpenSSLHmac96(const EVP_MD* md, std::string_view key, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out, &length);
    return std::string(reinterpret_cast<char*>(out), 12);
}

std::string OpenSSLCipher(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, std::string_view data,
                          bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
    // Padding is off, so the output is exactly as long as the input: AES-CFB takes any length, and
    // CBC callers pad to whole 8-octet blocks themselves.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Room for the input plus more than a block; the string is cut to what Update and Final wrote.
    std::string out(data.size() + 32, '\0');
    int n = 0;
    int m = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

// The USM fields of an encoded SNMPv3 message, found by walking it.
struct TUsm
{
    std::string EngineID;
    int Boots = 0;
    int Time = 0;
    std::string User;
    // The 12-octet authentication code as sent.
    std::string AuthParams;
    std::size_t AuthParamsAt = 0;   // 0-based offset in the message
    std::size_t FlagsAt = 0;        // 0-based offset of the msgFlags octet
    // The 8-octet salt sent with an encrypted message.
    std::string PrivParams;
    std::string ScopedPDU;          // the element as sent (OCTET STRING when encrypted)
};

// Each ASNItem call steps into a SEQUENCE or returns one element's contents, with pos counting
// octets from 1 and left just past what it read; the security parameters come back as one OCTET
// STRING that is then walked again from position 1.
TUsm ReadUsm(const std::string& message)
{
    TUsm usm;
    int pos = 1;
    int type = 0;
    ASNItem(pos, message, type);   // message
    ASNItem(pos, message, type);   // version
    ASNItem(pos, message, type);   // header
    ASNItem(pos, message, type);   // msgID
    ASNItem(pos, message, type);   // msgMaxSize
    ASNItem(pos, message, type);   // msgFlags
    // After the one-octet msgFlags, pos - 1 is the 0-based offset just past it, so pos - 2 is the
    // octet itself: pos 15 means the flags sit at offset 13.
    usm.FlagsAt = static_cast<std::size_t>(pos - 2);
    ASNItem(pos, message, type);   // msgSecurityModel
    const std::string params = ASNItem(pos, message, type);
    // pos - 1 is the 0-based end of the parameters' contents; less their length gives where they
    // begin, e.g. 60 octets ending before pos 100 start at 99 - 60 = 39.
    const std::size_t paramsAt = static_cast<std::size_t>(pos - 1) - params.size();
    // Whatever follows the parameters is the scoped PDU element, a SEQUENCE in clear or an OCTET
    // STRING when encrypted.
    usm.ScopedPDU = message.substr(static_cast<std::size_t>(pos - 1));
    int p = 1;
    // Enter the SEQUENCE inside the parameter octets.
    ASNItem(p, params, type);
    usm.EngineID = ASNItem(p, params, type);
    // Integers come back as decimal text.
    usm.Boots = std::stoi(ASNItem(p, params, type));
    usm.Time = std::stoi(ASNItem(p, params, type));
    usm.User = ASNItem(p, params, type);
    usm.AuthParams = ASNItem(p, params, type);
    // The code's offset inside the parameters, moved into the whole message by adding paramsAt.
    usm.AuthParamsAt = paramsAt + static_cast<std::size_t>(p - 1) - usm.AuthParams.size();
    usm.PrivParams = ASNItem(p, params, type);
    return usm;
}

void FillV3(TSNMPRec& rec, TV3Flags flags, TV3Auth auth, TV3Priv priv)
{
    // Flags, protocols, user walker and the snmpd engine ID; the passwords come out as authpass1
    // and privpass1, which later tests pass to Pass2Key.
    SetV3(rec, {flags, auth, priv, "walker", SnmpdEngine});
    rec.FlagReportable = true;
    rec.PDUType = PDUGetRequest;
    // Boots 7 and time 1000 reappear in the expected AES IV (00 00 00 07, 00 00 03 E8) and in the
    // DES and 3DES salts.
    rec.AuthEngineBoots = 7;
    rec.AuthEngineTime = 1000;
    rec.ContextName = "vlan-10";
    // A NULL-valued GET of sysName.
    rec.MIBAdd("1.3.6.1.2.1.1.5.0", "", 0x05);
}

} // namespace

TEST(SNMPRecEncode, DiscoveryMessageIsExact)
{
    TSNMPRec rec;
    rec.Version = 3;
    rec.FlagReportable = true;
    rec.PDUType = PDUGetRequest;
    EXPECT_EQ(SpacedHex(rec.EncodeBuf()),
              "30 37 02 01 03 30 0D 02 01 01 02 02 05 C0 04 01 04 02 01 03 04 10 30 0E 04 00 02 01 00 02 01 00 04 "
              "00 04 00 04 00 30 11 04 00 04 00 A0 0B 02 01 01 02 01 00 02 01 00 30 00");
    // Encoding takes the record's ID and leaves it one higher: 1 before, 2 after.
    EXPECT_EQ(rec.ID, 2);
}

TEST(SNMPRecEncode, CommunityMessagesAndBulkFields)
{
    TSNMPRec rec;
    rec.Version = 1;
    rec.Community = "public";
    rec.PDUType = PDUGetRequest;
    rec.ID = 0x1234;
    rec.MIBAdd("1.3.6.1.2.1.1.1.0", "ignored", 0x05);
    const std::string get = rec.EncodeBuf();
    EXPECT_EQ(SpacedHex(get),
              "30 27 02 01 01 04 06 70 75 62 6C 69 63 A0 1A 02 02 12 34 02 01 00 02 01 00 30 0E 30 0C 06 08 2B "
              "06 01 02 01 01 01 00 05 00");
    EXPECT_EQ(rec.ID, 0x1235);

    rec.PDUType = PDUGetBulkRequest;
    rec.NonRepeaters() = 0;
    rec.MaxRepetitions() = 50;
    const std::string bulk = rec.EncodeBuf();
    // In a GetBulk PDU the error-status and error-index slots carry non-repeaters 0 and
    // max-repetitions 50 (0x32), after the advanced ID 0x1235.
    EXPECT_NE(SpacedHex(bulk).find("A5 1A 02 02 12 35 02 01 00 02 01 32 30"), std::string::npos) << SpacedHex(bulk);

    // The request ID wraps as a 32-bit two's-complement value.
    rec.ID = INT32_MAX;
    EXPECT_NE(SpacedHex(rec.EncodeBuf()).find("02 04 7F FF FF FF"), std::string::npos);
    EXPECT_EQ(rec.ID, INT32_MIN);
}

TEST(SNMPRecEncode, VarbindValues)
{
    struct Case { std::string_view value; int type; std::string_view element; };
    // Text that does not fit its type encodes as zero, e.g. 2147483648 and 12x as INTEGER and -1
    // as TimeTicks; IpAddress octets keep their low eight bits, so 300 becomes 300 - 256 = 44 =
    // 0x2C, a missing fourth octet becomes 0 and a non-numeric one 0; NULL drops its text; OCTET
    // STRING keeps an embedded NUL, which is why that case is built with an explicit length.
    const Case cases[] = {
        {"-5", 0x02, "02 01 FB"},
        {"2147483648", 0x02, "02 01 00"},       // not a signed 32-bit number
        {"12x", 0x02, "02 01 00"},
        {"4294967295", 0x41, "41 04 FF FF FF FF"},
        {"200", 0x42, "42 01 C8"},
        {"-1", 0x43, "43 01 00"},
        {"1.3.6.1", 0x06, "06 03 2B 06 01"},
        {"10.1.300.2", 0x40, "40 04 0A 01 2C 02"},
        {"192.168.1", 0x40, "40 04 C0 A8 01 00"},
        {"1.x.3.4.5", 0x40, "40 04 01 00 03 04"},
        {"anything", 0x05, "05 00"},
        {std::string_view("a\0b", 3), 0x04, "04 03 61 00 62"},
        {"\x01\x02", 0x44, "44 02 01 02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TSNMPRec rec;
        rec.Version = 0;
        rec.PDUType = PDUSetRequest;
        rec.MIBAdd("1.3", c.value, c.type);
        const std::string message = SpacedHex(rec.EncodeBuf());
        // The varbind is the last element of the message, so its octets are the message's tail.
        EXPECT_EQ(message.substr(message.size() - std::string(c.element).size()), c.element) << message;
    }
}

TEST(SNMPRecEncode, TrapV1RoundTrip)
{
    TSNMPRec rec;
    rec.Version = 0;
    rec.Community = "traps";
    rec.PDUType = PDUTrap;
    rec.OldTrapEnterprise = "1.3.6.1.4.1.9";
    rec.OldTrapHost = "10.0.0.7";
    rec.OldTrapGen = 6;
    rec.OldTrapSpec = 42;
    rec.OldTrapTimeTicks = 12345;
    rec.MIBAdd("1.3.6.1.2.1.2.2.1.1.3", "3", 0x02);
    TSNMPRec back;
    ASSERT_TRUE(back.DecodeBuf(rec.EncodeBuf()));
    EXPECT_EQ(back.PDUType, PDUTrap);
    EXPECT_EQ(back.Community, "traps");
    EXPECT_EQ(back.OldTrapEnterprise, "1.3.6.1.4.1.9");
    EXPECT_EQ(back.OldTrapHost, "10.0.0.7");
    EXPECT_EQ(back.OldTrapGen, 6);
    EXPECT_EQ(back.OldTrapSpec, 42);
    EXPECT_EQ(back.OldTrapTimeTicks, 12345);
    ASSERT_EQ(back.MIBCount(), 1);
    EXPECT_EQ(back.MIBByIndex(0)->Value, "3");
    // Indexes outside 0 to MIBCount() - 1 give nullptr at either end.
    EXPECT_EQ(back.MIBByIndex(1), nullptr);
    EXPECT_EQ(back.MIBByIndex(-1), nullptr);
}

TEST(SNMPRecKeys, LocalisedKeysOfRfc3414)
{
    TSNMPRec rec;
    rec.AuthEngineID = HexBytes("00 00 00 00 00 00 00 00 00 00 00 02");
    rec.AuthMode = AuthMD5;
    EXPECT_EQ(SpacedHex(rec.Pass2Key("maplesyrup")), SpacedHex(HexBytes("52 6f 5e ed 9f cc e2 6f 89 64 c2 93 07 87 d8 2b")));
    // Pass2Key follows the record's AuthMode at each call: 16 octets for MD5, 20 for SHA-1, from
    // the same password and engine.
    rec.AuthMode = AuthSHA1;
    EXPECT_EQ(SpacedHex(rec.Pass2Key("maplesyrup")),
              SpacedHex(HexBytes("66 95 fe bc 92 88 e3 62 82 23 5f c7 15 1f 12 84 97 b3 8f 3f")));
    // Again, from the key cache.
    EXPECT_EQ(SpacedHex(rec.Pass2Key("maplesyrup")),
              SpacedHex(HexBytes("66 95 fe bc 92 88 e3 62 82 23 5f c7 15 1f 12 84 97 b3 8f 3f")));
}

TEST(SNMPRecKeys, EmptyPasswordRaisesClearError)
{
    for (TV3Flags flags : {AuthNoPriv, AuthPriv}) {
        SCOPED_TRACE(static_cast<int>(flags));
        TSNMPRec rec;
        FillV3(rec, flags, AuthSHA1, PrivAES);
        // Each level is tested with only the password it needs emptied: the authentication
        // password at AuthNoPriv, the privacy password at AuthPriv.
        if (flags == AuthNoPriv)
            rec.Password.clear();
        else
            rec.PrivPassword.clear();
        try {
            rec.EncodeBuf();
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "SNMPv3 password is empty");
        }
        // The refused encoding did not use up the request ID, so the next attempt still sends 1.
        EXPECT_EQ(rec.ID, 1);
    }
    // A level that needs no key does not look at the passwords.
    TSNMPRec rec;
    FillV3(rec, NoAuthNoPriv, AuthMD5, PrivDES);
    rec.Password.clear();
    EXPECT_NO_THROW(rec.EncodeBuf());
}

TEST(SNMPRecAuth, CodeIsHmac96OverTheMessageWithZeroedCode)
{
    struct Case { TV3Auth auth; const EVP_MD* (*md)(); };
    for (const Case& c : {Case{AuthMD5, EVP_md5}, Case{AuthSHA1, EVP_sha1}}) {
        SCOPED_TRACE(static_cast<int>(c.auth));
        TSNMPRec rec;
        FillV3(rec, AuthNoPriv, c.auth, PrivDES);
        const std::string message = rec.EncodeBuf();
        const TUsm usm = ReadUsm(message);
        ASSERT_EQ(usm.AuthParams.size(), 12u);
        // After encoding, AuthKey holds the 12-octet code that went into the message.
        EXPECT_EQ(usm.AuthParams, rec.AuthKey);
        std::string zeroed = message;
        // The code is computed over the message with its own 12 octets set to zero and then
        // written in, so the check recomputes it the same way with the localised authentication
        // key.
        zeroed.replace(usm.AuthParamsAt, 12, std::string(12, '\0'));
        EXPECT_EQ(SpacedHex(OpenSSLHmac96(c.md(), rec.Pass2Key("authpass1"), zeroed)), SpacedHex(usm.AuthParams));
        EXPECT_EQ(usm.EngineID, SnmpdEngine);
        EXPECT_EQ(usm.User, "walker");
        EXPECT_EQ(rec.ContextEngineID, SnmpdEngine);   // an empty context engine ID takes the authoritative one
        EXPECT_EQ(static_cast<std::uint8_t>(message[usm.FlagsAt]), 0x05);   // auth, reportable
    }
}

TEST(SNMPRecPriv, CipherTextLengthsAndSaltLayout)
{
    const std::string scoped = HexBytes("30 0B 04 00 04 00 A0 05 02 01 01 30 00");   // 13 octets
    ASSERT_EQ(scoped.size(), 13u);

    TSNMPRec des;
    FillV3(des, AuthPriv, AuthMD5, PrivDES);
    des.AuthEngineBoots = 0x01020304;
    // The DES salt is the 32-bit boots followed by this counter; INT32_MAX makes the next
    // encryption cross the end of the signed range.
    des.SetPrivSaltCounter(INT32_MAX);
    const std::string first = des.EncryptPDU(scoped);
    EXPECT_EQ(SpacedHex(first.substr(0, 2)), "04 10");
    // DES pads the 13 octets to 16, two whole 8-octet blocks, and the OCTET STRING header 04 10
    // adds two: 18.
    EXPECT_EQ(first.size(), 18u);
    EXPECT_EQ(SpacedHex(des.PrivSalt()), "01 02 03 04 7F FF FF FF");
    des.EncryptPDU(scoped);
    EXPECT_EQ(SpacedHex(des.PrivSalt()), "01 02 03 04 80 00 00 00");   // the counter wraps
    // Two encryptions used INT32_MAX and INT32_MIN, so the counter now holds INT32_MIN + 1.
    EXPECT_EQ(des.PrivSaltCounter(), INT32_MIN + 1);

    TSNMPRec aes;
    FillV3(aes, AuthPriv, AuthSHA1, PrivAES);
    // The process-wide AES counter is set so the salt is known: 41 shows as 0x29 in the last
    // octet.
    SetNextAESSalt(41);
    const std::string cipher = aes.EncryptPDU(scoped);
    // AES-CFB needs no padding, so the cipher text stays at 13 octets (0x0D).
    EXPECT_EQ(SpacedHex(cipher.substr(0, 2)), "04 0D");
    EXPECT_EQ(SpacedHex(aes.PrivSalt()), "00 00 00 00 00 00 00 29");
    // The SHA-1 localised key is 20 octets; AES-128 uses its first 16.
    EXPECT_EQ(aes.PrivKey.size(), 20u);
    // The IV is boots 7, time 1000 and the 8-octet salt, each big-endian.
    const std::string iv = HexBytes("00 00 00 07 00 00 03 E8") + std::string(aes.PrivSalt());
    EXPECT_EQ(SpacedHex(OpenSSLCipher(EVP_aes_128_cfb128(), aes.PrivKey.substr(0, 16), iv, cipher.substr(2), false)),
              SpacedHex(scoped));

}

// Reads an 8-octet salt as a big-endian number, e.g. 00 00 00 00 00 00 00 29 gives 41.
std::uint64_t SaltNumber(std::string_view salt)
{
    std::uint64_t n = 0;
    for (const char c : salt)
        n = n << 8 | static_cast<std::uint8_t>(c);
    return n;
}

TEST(SNMPRecPriv, AesSaltsComeFromOneProcessWideCounter)
{
    // Every encrypted message of every record and thread takes the next number.
    SetNextAESSalt(0xFFFFFFFFFFFFFFF0u);
    constexpr int Threads = 4;
    constexpr int PerThread = 50;
    std::vector<std::vector<std::uint64_t>> salts(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([&salts, t] {
            TSNMPRec rec;
            // Half the threads use MD5 and half SHA-1: the counter is shared whatever the
            // authentication protocol.
            FillV3(rec, AuthPriv, t % 2 == 0 ? AuthMD5 : AuthSHA1, PrivAES);
            for (int i = 0; i < PerThread; ++i) {
                rec.EncodeBuf();
                ASSERT_EQ(rec.PrivSalt().size(), 8u);
                salts[static_cast<std::size_t>(t)].push_back(SaltNumber(rec.PrivSalt()));
            }
        });
    for (std::thread& t : threads)
        t.join();
    std::set<std::uint64_t> all;
    for (const auto& list : salts)
        all.insert(list.begin(), list.end());
    ASSERT_EQ(all.size(), std::size_t{Threads * PerThread});   // no salt twice, across the wrap of 2^64
    std::set<std::uint64_t> expected;
    // n wraps as a uint64_t, so the expected set holds the same 16 high values and 0 to 183.
    for (std::uint64_t n = 0xFFFFFFFFFFFFFFF0u, i = 0; i < Threads * PerThread; ++n, ++i)
        expected.insert(n);
    EXPECT_EQ(all, expected);
}

TEST(SNMPRecPriv, AesSaltCounterIsSeededFromTheRandomSource)
{
    // The seed draws 64 random bits: a constant, a small range or 31 bits fail here.
    std::set<std::uint64_t> seeds;
    bool highHalf = false;
    bool topBit = false;
    for (int i = 0; i < 24; ++i) {
        const std::uint64_t seed = DrawAESSaltSeed();
        seeds.insert(seed);
        highHalf = highHalf || (seed >> 32) != 0;
        // With 24 draws from a uniform source, missing the top bit every time has a chance of
        // 2^-24.
        topBit = topBit || (seed >> 63) != 0;
    }
    EXPECT_EQ(seeds.size(), 24u);
    EXPECT_TRUE(highHalf);
    EXPECT_TRUE(topBit);

    // A fresh process starts its counter from such a draw: two processes' first
    // salts differ and use the whole 64 bits.
    const std::string dir = ::testing::TempDir();
    // Runs the encoding in a child process, which reports its first salt through a file because a
    // death test passes back only its exit code and output.
    const auto firstSaltOfAProcess = [&](const std::string& file) {
        EXPECT_EXIT(
            {
                TSNMPRec rec;
                FillV3(rec, AuthPriv, AuthMD5, PrivAES);
                rec.EncodeBuf();
                std::ofstream(file) << SaltNumber(rec.PrivSalt());
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        std::uint64_t salt = 0;
        std::ifstream(file) >> salt;
        std::remove(file.c_str());
        return salt;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");   // a new process, not a fork of this one
    const std::uint64_t a = firstSaltOfAProcess(dir + "/aes-salt-a");
    const std::uint64_t b = firstSaltOfAProcess(dir + "/aes-salt-b");
    EXPECT_NE(a, b);
    // At least one of the two salts uses the upper 32 bits; a 31-bit seed would fail here.
    EXPECT_TRUE((a >> 32) != 0 || (b >> 32) != 0) << a << " " << b;
}

TEST(SNMPRecPriv, AesIvCarriesTheEngineTimeSent)
{
    TSNMPRec rec;
    FillV3(rec, AuthPriv, AuthMD5, PrivAES);
    // The time was learnt 3000 ms ago, so 1000 + 3 seconds go out; 1004 allows for a tick
    // boundary.
    rec.AuthEngineTimeStamp = GetTick() - 3000;
    const std::string message = rec.EncodeBuf();
    const TUsm usm = ReadUsm(message);
    ASSERT_TRUE(usm.Time == 1003 || usm.Time == 1004) << usm.Time;   // 3 s plus a slow machine
    int pos = 1;
    int type = 0;
    const std::string cipher = ASNItem(pos, usm.ScopedPDU, type);
    ASSERT_EQ(type, 0x04);
    // The AES IV is boots 7, then the time sent in its two low octets (it is below 65536), then
    // the salt from the privacy parameters.
    const std::string iv = HexBytes("00 00 00 07") +
                           std::string{0, 0, static_cast<char>(usm.Time >> 8), static_cast<char>(usm.Time & 0xFF)} +
                           usm.PrivParams;
    const std::string plain = OpenSSLCipher(EVP_aes_128_cfb128(), rec.PrivKey.substr(0, 16), iv, cipher, false);
    // A SEQUENCE tag followed by a one-octet length equal to the rest shows the decryption used
    // the right IV; a different time would give noise.
    EXPECT_EQ(SpacedHex(plain.substr(0, 2)), "30 " + SpacedHex(std::string(1, static_cast<char>(plain.size() - 2))));
    EXPECT_NE(plain.find("vlan-10"), std::string::npos);
}

TEST(SNMPRecPriv, TripleDesKeyExtension)
{
    const std::string scoped = HexBytes("30 0B 04 00 04 00 A0 05 02 01 01 30 00");
    struct Case { TV3Auth auth; std::size_t keyLength; };
    for (const Case& c : {Case{AuthMD5, 16}, Case{AuthSHA1, 20}}) {
        SCOPED_TRACE(static_cast<int>(c.auth));
        TSNMPRec rec;
        FillV3(rec, AuthPriv, c.auth, Priv3DES);
        rec.SetPrivSaltCounter(5);
        const std::string cipher = rec.EncryptPDU(scoped);
        const std::string localised = rec.Pass2Key("privpass1");
        ASSERT_EQ(localised.size(), c.keyLength);
        // The extended key is the localised key followed by Pass2Key applied to that key: 32
        // octets for MD5 (16 + 16), 40 for SHA-1 (20 + 20); 3DES takes the first 24 as key and the
        // next 8 as the pre-IV.
        const std::string extended = localised + rec.Pass2Key(localised);
        EXPECT_EQ(SpacedHex(rec.PrivKey), SpacedHex(extended));
        const std::string key = extended.substr(0, 24);
        const std::string preIV = extended.substr(24, 8);
        // The salt is boots 7 and the counter 5 just set; the IV is the pre-IV XOR that salt.
        EXPECT_EQ(SpacedHex(rec.PrivSalt()), "00 00 00 07 00 00 00 05");
        std::string iv = preIV;
        for (std::size_t i = 0; i < 8; ++i)
            iv[i] = static_cast<char>(iv[i] ^ rec.PrivSalt()[i]);
        std::string padded = scoped;
        // The 13 octets padded with zeros to two 8-octet blocks, as the encoder does before CBC.
        padded.resize(16, '\0');
        EXPECT_EQ(SpacedHex(cipher.substr(2)), SpacedHex(OpenSSLCipher(EVP_des_ede3_cbc(), key, iv, padded, true)));
    }
}

TEST(SNMPRecTime, EngineTimeAdvance)
{
    struct Case { std::uint32_t ageMs; std::int32_t sent; };
    // Age in ms against the time expected in the message: whole seconds elapsed are added (2900 ms
    // gives 2, 300000 ms gives 300), and a stamp of 0 adds nothing; the +1 allows a second to pass
    // during the test.
    const Case cases[] = {{0, 1000}, {2900, 1002}, {300000, 1300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs);
        TSNMPRec rec;
        FillV3(rec, NoAuthNoPriv, AuthMD5, PrivDES);
        rec.AuthEngineTimeStamp = c.ageMs == 0 ? 0 : GetTick() - c.ageMs;
        const TUsm usm = ReadUsm(rec.EncodeBuf());
        EXPECT_GE(usm.Time, c.sent);
        EXPECT_LE(usm.Time, c.sent + 1);
    }
    // The advance wraps like the 32-bit field it is added to.
    TSNMPRec rec;
    FillV3(rec, NoAuthNoPriv, AuthMD5, PrivDES);
    rec.AuthEngineTime = INT32_MAX;
    rec.AuthEngineTimeStamp = GetTick() - 5000;
    // INT32_MAX plus 5 seconds wraps to a negative 32-bit value.
    EXPECT_LT(ReadUsm(rec.EncodeBuf()).Time, 0);
}

TEST(SNMPRecRoundTrip, EveryLevelAndProtocolDecodesItsOwnMessage)
{
    // Two authentication protocols, three ciphers and three levels: 18 round trips, each decoded
    // by a record expecting a reply to the encoding one.
    for (TV3Auth auth : {AuthMD5, AuthSHA1})
        for (TV3Priv priv : {PrivDES, Priv3DES, PrivAES})
            for (TV3Flags flags : {NoAuthNoPriv, AuthNoPriv, AuthPriv}) {
                SCOPED_TRACE(std::to_string(auth) + "/" + std::to_string(priv) + "/" + std::to_string(flags));
                TSNMPRec query;
                FillV3(query, flags, auth, priv);
                query.PDUType = PDUGetResponse;
                // The NUL ends the C string literal, so the value added, and the one expected
                // back, is switch.
                query.MIBAdd("1.3.6.1.2.1.1.1.0", "switch\x00\xFF", 0x04);
                query.MIBAdd("1.3.6.1.2.1.1.3.0", "4294967295", 0x43);
                TSNMPRec reply;
                reply.ExpectReplyTo(query);
                const std::string message = query.EncodeBuf();
                ASSERT_TRUE(reply.DecodeBuf(message));
                EXPECT_EQ(reply.PDUType, PDUGetResponse);
                EXPECT_EQ(reply.Flags, flags);
                EXPECT_EQ(reply.ContextName, "vlan-10");
                // FillV3's sysName plus the two added varbinds make three.
                ASSERT_EQ(reply.MIBCount(), 3);
                EXPECT_EQ(reply.MIBByIndex(1)->Value, "switch");
                EXPECT_EQ(reply.MIBByIndex(2)->Value, "4294967295");
                EXPECT_EQ(reply.MIBByIndex(2)->ValueType, ASNTagTimeTicks);
            }
}

TEST(SNMPRecRoundTrip, RecordsReusedAcrossKeysAndProtocols)
{
    // A record keeps its cipher for the next message; a change of protocol,
    // password or engine must never leave the old key in use, on either side.
    struct Step { TV3Priv priv; const char* password; const char* engine; };
    // Each step changes one thing from the one before: cipher, password, engine, then cipher
    // twice; the last step repeats so that a cipher kept from the previous message is used as
    // well.
    const Step steps[] = {{PrivDES, "privpass1", "engine-a"}, {Priv3DES, "privpass1", "engine-a"},
                          {Priv3DES, "privpass2", "engine-a"}, {Priv3DES, "privpass2", "engine-b"},
                          {PrivAES, "privpass2", "engine-b"},  {PrivDES, "privpass2", "engine-b"},
                          {PrivDES, "privpass2", "engine-b"}};
    TSNMPRec query;
    TSNMPRec reply;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.priv) + " " + step.password + " " + step.engine);
        query.Clear();
        FillV3(query, AuthPriv, AuthSHA1, step.priv);
        query.PrivPassword = step.password;
        query.AuthEngineID = step.engine;
        // reply is reused across steps while fresh is new each time, so a stale key in the reused
        // record makes its decoding fail where the fresh one succeeds.
        reply.ExpectReplyTo(query);
        TSNMPRec fresh;
        fresh.ExpectReplyTo(query);
        const std::string message = query.EncodeBuf();
        for (TSNMPRec* decoder : {&reply, &fresh}) {
            ASSERT_TRUE(decoder->DecodeBuf(message));
            ASSERT_EQ(decoder->MIBCount(), 1);
            EXPECT_EQ(decoder->MIBByIndex(0)->OID, "1.3.6.1.2.1.1.5.0");
            EXPECT_EQ(decoder->ContextName, "vlan-10");
        }
    }
}

TEST(SNMPRecDecode, CommunityRepliesFromRealAgents)
{
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeBuf(Captured("v1-get-response")));
    EXPECT_EQ(rec.Version, 0);
    EXPECT_EQ(rec.Community, "public");
    EXPECT_EQ(rec.PDUType, PDUGetResponse);
    ASSERT_EQ(rec.MIBCount(), 3);
    EXPECT_EQ(rec.MIBByIndex(0)->OID, "1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(rec.MIBByIndex(0)->Value, "real-snmpd");
    EXPECT_EQ(rec.MIBByIndex(1)->ValueType, ASNTagTimeTicks);
    EXPECT_EQ(rec.MIBByIndex(2)->Value, "1.3.6.1.4.1.8072.3.2.10");
    EXPECT_EQ(rec.MIBByIndex(2)->ValueType, ASNTagObjectID);

    ASSERT_TRUE(rec.DecodeBuf(Captured("v1-nosuchname-response")));
    EXPECT_EQ(rec.ErrorStatus, 2);
    EXPECT_EQ(rec.ErrorIndex, 2);
    EXPECT_EQ(rec.ID, 0x62D7AAFE);   // the reply's request ID, whatever was asked

    ASSERT_TRUE(rec.DecodeBuf(Captured("v2c-getbulk-response")));
    EXPECT_EQ(rec.Version, 1);
    ASSERT_EQ(rec.MIBCount(), 8);
    EXPECT_EQ(rec.MIBByIndex(3)->OID, "1.3.6.1.2.1.2.2.1.1.4");
    EXPECT_EQ(rec.MIBByIndex(3)->Value, "4");
    EXPECT_EQ(rec.MIBByIndex(4)->Value, "lo");

    ASSERT_TRUE(rec.DecodeBuf(Captured("v2c-exceptions-response")));
    ASSERT_EQ(rec.MIBCount(), 3);
    EXPECT_EQ(rec.MIBByIndex(1)->ValueType, ASNTagNoSuchObject);
    EXPECT_EQ(rec.MIBByIndex(1)->Value, "");

    ASSERT_TRUE(rec.DecodeBuf(Captured("sim-v1-get-response")));
    ASSERT_EQ(rec.MIBCount(), 2);
    EXPECT_EQ(rec.MIBByIndex(0)->Value, "4294967295");
    // OCTET STRING values come back as raw octets.
    EXPECT_EQ(rec.MIBByIndex(1)->Value, HexBytes("02 00 00 00 00 01"));

    ASSERT_TRUE(rec.DecodeBuf(Captured("sim-v2c-getbulk-response")));
    struct Want { std::string_view oid; std::string value; int type; };
    const Want wants[] = {
        {"1.3.6.1.2.1.1.1.0", "Simulated switch, firmware 1.2", ASNTagOctetString},
        {"1.3.6.1.2.1.1.3.0", "4294967295", ASNTagTimeTicks},
        {"1.3.6.1.2.1.1.5.0", "sim-3des", ASNTagOctetString},
        {"1.3.6.1.2.1.2.2.1.5.1", "1000000000", ASNTagGauge32},
        {"1.3.6.1.2.1.2.2.1.6.1", HexBytes("02 00 00 00 00 01"), 0x04},
        {"1.3.6.1.2.1.2.2.1.10.1", "4294967295", ASNTagCounter32},
        {"1.3.6.1.2.1.4.20.1.1.10.1.2.3", "10.1.2.3", ASNTagIpAddress},
        {"1.3.6.1.2.1.17.1.1.0", HexBytes("02 00 00 00 00 FF"), 0x04},
        {"1.3.6.1.2.1.31.1.1.1.6.1", "-1", ASNTagCounter64},   // 2^64 - 1 as the signed value with the same bits
        {"1.3.6.1.2.1.31.1.1.1.10.1", "12345678901234", ASNTagCounter64},
        {"1.3.6.1.2.1.47.1.1.1.1.3.1", "1.3.6.1.4.1.9.1.516", ASNTagObjectID},
        {"1.3.6.1.2.1.99.1.0", "-2147483648", ASNTagInteger},
        {"1.3.6.1.2.1.99.1.0", "", ASNTagEndOfMibView},            // endOfMibView
    };
    ASSERT_EQ(rec.MIBCount(), static_cast<int>(std::size(wants)));
    for (int i = 0; i < rec.MIBCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rec.MIBByIndex(i)->OID, wants[i].oid);
        EXPECT_EQ(rec.MIBByIndex(i)->Value, wants[i].value);
        EXPECT_EQ(rec.MIBByIndex(i)->ValueType, wants[i].type);
    }
}

TEST(SNMPRecDecode, V3RepliesFromRealAgentsAtEveryLevel)
{
    struct Case
    {
        std::string_view file;
        TV3Query query;
        std::vector<std::string_view> values;   // OCTET STRING varbinds, in order
    };
    const Case cases[] = {
        {"v3-noauth-response", {NoAuthNoPriv, AuthMD5, PrivDES, "noauth", SnmpdEngine}, {"real-snmpd"}},
        {"v3-md5-response", {AuthNoPriv, AuthMD5, PrivDES, "md5", SnmpdEngine}, {"real-snmpd"}},
        {"v3-sha-response", {AuthNoPriv, AuthSHA1, PrivDES, "sha", SnmpdEngine}, {"real-snmpd"}},
        {"v3-md5des-response", {AuthPriv, AuthMD5, PrivDES, "md5des", SnmpdEngine}, {"real-snmpd", "rack 7"}},
        {"v3-md5aes-response", {AuthPriv, AuthMD5, PrivAES, "md5aes", SnmpdEngine}, {"real-snmpd"}},
        {"v3-shades-response", {AuthPriv, AuthSHA1, PrivDES, "shades", SnmpdEngine}, {"real-snmpd"}},
        {"v3-shaaes-getbulk-response",
         {AuthPriv, AuthSHA1, PrivAES, "shaaes", SnmpdEngine},
         {"lo", "ifb0", "ifb1", "eth0"}},
        {"sim-md53des-response", {AuthPriv, AuthMD5, Priv3DES, "md53des", SimEngine}, {"sim-3des"}},
        {"sim-sha3des-response", {AuthPriv, AuthSHA1, Priv3DES, "sha3des", SimEngine}, {"sim-3des"}},
        {"sim-shaaes-response", {AuthPriv, AuthSHA1, PrivAES, "shaaes", SimEngine}, {"sim-3des"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string datagram = Captured(c.file);
        TSNMPRec rec;
        ExpectV3Reply(rec, c.query);
        ASSERT_TRUE(rec.DecodeBuf(datagram));
        EXPECT_EQ(rec.Version, 3);
        EXPECT_EQ(rec.PDUType, PDUGetResponse);
        EXPECT_EQ(rec.Flags, c.query.Flags);
        EXPECT_EQ(rec.UserName, c.query.User);
        EXPECT_EQ(rec.AuthEngineID, c.query.Engine);
        // Decoding stamps the moment the engine time was learnt.
        EXPECT_NE(rec.AuthEngineTimeStamp, 0u);
        std::vector<std::string> strings;
        for (const auto& mib : rec.SNMPMibList())
            if (mib->ValueType == 0x04)
                strings.push_back(mib->Value);
        EXPECT_EQ(strings, std::vector<std::string>(c.values.begin(), c.values.end()));
        if (c.file.substr(0, 4) == "sim-") {
            ASSERT_EQ(rec.MIBCount(), 2);
            EXPECT_EQ(rec.MIBByIndex(1)->Value, "-1");
            EXPECT_EQ(rec.ContextName, "public");
        }

        // Without the checks (a bare record with the right passwords) it decodes the same.
        TSNMPRec bare;
        bare.AuthMode = c.query.Auth;
        bare.PrivMode = c.query.Priv;
        bare.Password = c.query.Password;
        bare.PrivPassword = c.query.PrivPassword;
        ASSERT_TRUE(bare.DecodeBuf(datagram));
        EXPECT_EQ(bare.MIBCount(), rec.MIBCount());

        // At NoAuthNoPriv there is no code to forge, so only authenticated captures go on.
        if (c.query.Flags == NoAuthNoPriv)
            continue;
        // What a forger without the password could send is refused.
        TV3Query wrong = c.query;
        wrong.Password = "authpass2";
        TSNMPRec refused;
        ExpectV3Reply(refused, wrong);
        EXPECT_FALSE(refused.DecodeBuf(datagram)) << "wrong authentication password";
        wrong = c.query;
        wrong.User = "other";
        ExpectV3Reply(refused, wrong);
        EXPECT_FALSE(refused.DecodeBuf(datagram)) << "other user name";
        wrong = c.query;
        // SimEngine with an extra octet matches no capture's engine.
        wrong.Engine = SimEngine + "x";
        ExpectV3Reply(refused, wrong);
        EXPECT_FALSE(refused.DecodeBuf(datagram)) << "other engine";
        std::string tampered = datagram;
        // Flipping the last bit changes octets the code covers, so the check fails and the record
        // holds no varbinds.
        tampered.back() = static_cast<char>(tampered.back() ^ 1);
        ExpectV3Reply(refused, c.query);
        EXPECT_FALSE(refused.DecodeBuf(tampered)) << "changed octet";
        EXPECT_EQ(refused.MIBCount(), 0);
        if (c.query.Flags == AuthNoPriv) {
            // An authenticated but unencrypted answer does not count for an encrypted request.
            TV3Query higher = c.query;
            higher.Flags = AuthPriv;
            ExpectV3Reply(refused, higher);
            EXPECT_FALSE(refused.DecodeBuf(datagram)) << "answer not encrypted";
            EXPECT_EQ(refused.MIBCount(), 0);
        } else {
            // An encrypted answer to a request that was not encrypted is not ours.
            TV3Query lower = c.query;
            lower.Flags = AuthNoPriv;
            ExpectV3Reply(refused, lower);
            EXPECT_FALSE(refused.DecodeBuf(datagram)) << "answer above the request's level";
        }
    }
}

TEST(SNMPRecDecode, ReportsAreReadAtAnyLevel)
{
    struct Case { std::string_view file; std::string_view counter; std::string engine; TV3Flags flags; };
    const Case cases[] = {
        {"v3-report-unknownengineid", "1.3.6.1.6.3.15.1.1.4.0", SnmpdEngine, NoAuthNoPriv},
        {"v3-report-wrongdigests", "1.3.6.1.6.3.15.1.1.5.0", SnmpdEngine, NoAuthNoPriv},
        {"v3-report-unknownusername", "1.3.6.1.6.3.15.1.1.3.0", SnmpdEngine, NoAuthNoPriv},
        {"sim-report-notintimewindow-md5", "1.3.6.1.6.3.15.1.1.2.0", SimEngine, AuthNoPriv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TSNMPRec rec;
        // The record expects an encrypted reply, yet a Report is decoded at whatever level it
        // arrives: noAuthNoPriv from snmpd, authNoPriv from snmpsim.
        ExpectV3Reply(rec, {AuthPriv, AuthMD5, Priv3DES, "md53des", c.engine});
        ASSERT_TRUE(rec.DecodeBuf(Captured(c.file)));
        EXPECT_EQ(rec.PDUType, PDUReport);
        EXPECT_EQ(rec.Flags, c.flags);
        EXPECT_EQ(rec.AuthEngineID, c.engine);
        ASSERT_EQ(rec.MIBCount(), 1);
        EXPECT_EQ(rec.MIBByIndex(0)->OID, c.counter);
        EXPECT_EQ(rec.MIBByIndex(0)->ValueType, ASNTagCounter32);
    }
    // Without any expectations the same Report gives its engine's boots 3 and time 7.
    TSNMPRec rec;
    ASSERT_TRUE(rec.DecodeBuf(Captured("sim-report-notintimewindow-md5")));
    EXPECT_EQ(rec.AuthEngineBoots, 3);
    EXPECT_EQ(rec.AuthEngineTime, 7);

    // An authenticated Report still needs the right code.
    ExpectV3Reply(rec, {AuthPriv, AuthMD5, Priv3DES, "md53des", SimEngine, "authpass2"});
    EXPECT_FALSE(rec.DecodeBuf(Captured("sim-report-notintimewindow-md5")));
}

TEST(SNMPRecDecode, RequestsOfOtherClientsDecryptAndReencryptAlike)
{
    // Our cipher path must produce what independent implementations produce:
    // re-encrypting the decrypted scoped PDU with the same salt gives their bytes.
    struct Case { std::string_view file; TV3Auth auth; TV3Priv priv; std::string engine; };
    const Case cases[] = {
        {"v3-md5des-request", AuthMD5, PrivDES, SnmpdEngine},
        {"sim-sha3des-request", AuthSHA1, Priv3DES, SimEngine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string datagram = Captured(c.file);
        TSNMPRec rec;
        rec.AuthMode = c.auth;
        rec.PrivMode = c.priv;
        rec.Password = "authpass1";
        rec.PrivPassword = "privpass1";
        ASSERT_TRUE(rec.DecodeBuf(datagram));
        EXPECT_EQ(rec.AuthEngineID, c.engine);
        EXPECT_EQ(rec.PDUType, PDUGetRequest);
        ASSERT_GE(rec.MIBCount(), 1);
        EXPECT_EQ(rec.MIBByIndex(0)->OID, "1.3.6.1.2.1.1.5.0");

        const TUsm usm = ReadUsm(datagram);
        int pos = 1;
        int type = 0;
        const std::string cipher = ASNItem(pos, usm.ScopedPDU, type);
        const std::string plain = rec.DecryptPDU(cipher);
        const std::string salt = usm.PrivParams;
        ASSERT_EQ(salt.size(), 8u);
        TSNMPRec again;
        again.Version = 3;
        again.Flags = AuthPriv;
        again.AuthMode = c.auth;
        again.PrivMode = c.priv;
        again.PrivPassword = "privpass1";
        again.AuthEngineID = c.engine;
        // A DES or 3DES salt is boots then counter, so splitting the captured salt into those two
        // numbers makes EncryptPDU produce it again.
        again.AuthEngineBoots = static_cast<std::int32_t>(
            (static_cast<std::uint8_t>(salt[0]) << 24) | (static_cast<std::uint8_t>(salt[1]) << 16) |
            (static_cast<std::uint8_t>(salt[2]) << 8) | static_cast<std::uint8_t>(salt[3]));
        again.SetPrivSaltCounter(static_cast<std::int32_t>(
            (static_cast<std::uint32_t>(static_cast<std::uint8_t>(salt[4])) << 24) |
            (static_cast<std::uint8_t>(salt[5]) << 16) | (static_cast<std::uint8_t>(salt[6]) << 8) |
            static_cast<std::uint8_t>(salt[7])));
        // EncryptPDU returns the whole OCTET STRING element, so the captured cipher text is
        // wrapped the same way before comparing.
        EXPECT_EQ(SpacedHex(again.EncryptPDU(plain)), SpacedHex(ASNObject(cipher, 0x04)));
        EXPECT_EQ(SpacedHex(again.PrivSalt()), SpacedHex(salt));
    }
}

TEST(SNMPRecDecode, DamagedAndOddDatagrams)
{
    TSNMPRec rec;
    rec.ID = 77;
    // An empty SEQUENCE decodes as true and resets the fields: ID 77 becomes 0 and no varbinds
    // remain.
    ASSERT_TRUE(rec.DecodeBuf(HexBytes("30 00")));
    EXPECT_EQ(rec.Version, 0);
    EXPECT_EQ(rec.PDUType, 5);
    EXPECT_EQ(rec.ID, 0);
    EXPECT_EQ(rec.MIBCount(), 0);
    EXPECT_FALSE(rec.DecodeBuf(HexBytes("04 00")));
    EXPECT_FALSE(rec.DecodeBuf(HexBytes("30")));
    EXPECT_FALSE(rec.DecodeBuf(""));
    EXPECT_FALSE(rec.DecodeBuf(HexBytes("30 05 02 01 00")));   // shorter than the outer length says

    // msgFlags 03 with a SEQUENCE where the encrypted OCTET STRING belongs.
    TSNMPRec query;
    FillV3(query, AuthNoPriv, AuthMD5, PrivDES);
    std::string message = query.EncodeBuf();
    const std::size_t flagsAt = ReadUsm(message).FlagsAt;
    ASSERT_EQ(static_cast<std::uint8_t>(message[flagsAt]), 0x05);
    message[flagsAt] = 0x03;
    EXPECT_FALSE(rec.DecodeBuf(message));
}

// A reply is read whole or not at all: an element that does not decode would
// otherwise reach the caller as an empty or truncated value.
TEST(SNMPRecDecode, RepliesWithAMalformedPDUAreDropped)
{
    TSNMPRec request;
    request.Version = 1;
    request.Community = "public";
    request.ID = 4242;
    const std::string oid = "1.3.6.1.2.1.2.2.1.1.2";
    TSNMPRec rec;
    // Each malformed varbind list must make the whole reply fail and leave no varbinds behind.
    for (const TMalformedList& m : MalformedLists(oid)) {
        SCOPED_TRACE(m.Kind);
        EXPECT_FALSE(rec.DecodeBuf(RawCommunityAnswer(request, m.Varbinds, m.ListExtra)));
        EXPECT_EQ(rec.MIBCount(), 0);
    }

    // Element by element: what decodes into a value is kept, what cannot is refused.
    const std::string name = RawName(oid);
    const auto element = [](int tag, const std::string& contents) { return ASNObject(contents, tag); };
    struct Case { const char* what; std::string varbinds; bool decodes; std::string value; };
    // An INTEGER of 8 octets is sign-extended (FF…FE is -2) and one of 9 refused; a Counter64 may
    // take a ninth leading zero octet, and 2^64 - 1 reads as -1; zero-length TimeTicks and an
    // empty OID are refused while an empty OCTET STRING is a value; an unknown tag keeps its raw
    // octets; 4294967295 is a sub-identifier that still decodes.
    const Case cases[] = {
        {"INTEGER 5", RawVarbind(name, element(ASNTagInteger, "\x05")), true, "5"},
        {"8-byte INTEGER", RawVarbind(name, element(ASNTagInteger, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE", 8))), true, "-2"},
        {"9-byte INTEGER", RawVarbind(name, element(ASNTagInteger, std::string("\x01\0\0\0\0\0\0\0\0", 9))), false, ""},
        {"Counter64 of 2^64 - 1 with its sign octet",
         RawVarbind(name, element(ASNTagCounter64, std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9))), true, "-1"},
        {"10-byte Counter64", RawVarbind(name, element(ASNTagCounter64, std::string(10, '\x01'))), false, ""},
        {"zero-length TimeTicks", RawVarbind(name, element(ASNTagTimeTicks, "")), false, ""},
        {"empty OCTET STRING", RawVarbind(name, element(ASNTagOctetString, "")), true, ""},
        {"a type that is no value kind", RawVarbind(name, element(0x47, "\x01\x02")), true, "\x01\x02"},
        {"empty OBJECT IDENTIFIER value", RawVarbind(name, element(ASNTagObjectID, "")), false, ""},
        {"OID ending inside a sub-identifier", RawVarbind(element(ASNTagObjectID, MibToId(oid) + "\x81"), element(ASNTagNull, "")), false, ""},
        {"largest sub-identifier", RawVarbind(element(ASNTagObjectID, MibToId("1.3.4294967295")), element(ASNTagNull, "")), true, ""},
        {"a name that is no OID", RawVarbind(element(ASNTagOctetString, "1.3.6"), element(ASNTagNull, "")), false, ""},
        {"varbind with a third element", RawVarbind(name, element(ASNTagNull, "") + element(ASNTagNull, "")), false, ""},
        {"value running past its varbind", std::string("\x30\x05") + name.substr(0, 3), false, ""},
        {"indefinite length", RawVarbind(name, std::string("\x04\x80\x00\x00", 4)), false, ""},
        {"multi-octet tag", RawVarbind(name, std::string("\x5F\x81\x01\x00", 4)), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(rec.DecodeBuf(RawCommunityAnswer(request, c.varbinds)), c.decodes);
        if (!c.decodes)
            continue;
        ASSERT_EQ(rec.MIBCount(), 1);
        EXPECT_EQ(rec.MIBByIndex(0)->Value, c.value);
        // The reply carries the request's ID 4242.
        EXPECT_EQ(rec.ID, 4242);
    }

    // The PDU's own INTEGERs must decode too: an error status that does not cannot
    // pass for "no error".
    const std::string varbind = RawVarbind(name, element(ASNTagInteger, "\x05"));
    // An error status of zero length and one of 40 octets both fail to decode as an INTEGER, so
    // the reply is refused.
    for (const std::string& status : {std::string(), std::string(40, '\x01')}) {
        const std::string pdu = ASNObject(element(ASNTagInteger, ASNEncInt(request.ID)) +
                                              element(ASNTagInteger, status) + element(ASNTagInteger, "\0") +
                                              element(ASNTagSequence, varbind),
                                          PDUGetResponse);
        const std::string datagram = ASNObject(element(ASNTagInteger, "\x01") +
                                                   element(ASNTagOctetString, "public") + pdu,
                                               ASNTagSequence);
        EXPECT_FALSE(rec.DecodeBuf(datagram)) << status.size();
    }
}

TEST(SNMPRecDecode, MalformedInputNeverThrows)
{
    // Every prefix of every captured datagram, and random damage to them, gives
    // true or false; never an exception, never a read outside the buffer.
    const char* files[] = {"v1-get-response", "v2c-getbulk-response", "v3-md5des-response",
                           "v3-shaaes-getbulk-response", "sim-md53des-response", "v3-report-unknownengineid"};
    // A fixed seed makes the damage the same on every run.
    std::mt19937 random(7);
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string datagram = Captured(file);
        TSNMPRec rec;
        // rec applies the checks of an md5des query and bare none, so both decoder paths see each
        // prefix and each damaged copy.
        ExpectV3Reply(rec, {AuthPriv, AuthMD5, PrivDES, "md5des", SnmpdEngine});
        TSNMPRec bare;
        bare.Password = "authpass1";
        bare.PrivPassword = "privpass1";
        // Every cut from empty to whole, so each length field gets a chance to run past the end.
        for (std::size_t cut = 0; cut <= datagram.size(); ++cut) {
            EXPECT_NO_THROW(rec.DecodeBuf(datagram.substr(0, cut)));
            EXPECT_NO_THROW(bare.DecodeBuf(datagram.substr(0, cut)));
        }
        for (int i = 0; i < 300; ++i) {
            std::string damaged = datagram;
            // Three random octets overwritten per copy; a copy sees fewer changes when a position
            // repeats.
            for (int n = 0; n < 3; ++n)
                damaged[random() % damaged.size()] = static_cast<char>(random());
            EXPECT_NO_THROW(rec.DecodeBuf(damaged));
            EXPECT_NO_THROW(bare.DecodeBuf(damaged));
        }
    }
    // A peer that claims privacy in the answer to an unencrypted request cannot
    // make the empty privacy password of that request raise.
    TSNMPRec probe;
    probe.Version = 3;
    TSNMPRec reply;
    reply.ExpectReplyTo(probe);
    // The probe has no privacy password while the captured answer claims privacy: decoding must
    // return false rather than throw over the empty password.
    EXPECT_NO_THROW(EXPECT_FALSE(reply.DecodeBuf(Captured("v3-md5des-response"))));
}
