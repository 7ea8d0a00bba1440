/*
 * Tests synacode's MD5 and SHA1 digests, their HMACs, the long hashes that digest a value repeated
 * to a given length, and the incremental context functions. It checks them against fixed expected
 * digests and against OpenSSL on random input. Each comparison goes through EXPECT_BYTES, so a
 * mismatch prints hex, and SCOPED_TRACE names the case in a loop that failed. The random tests use
 * fixed mt19937 seeds, so a failure repeats with the same input.
 */
#include "synacode.h"

#include "Common.Exceptions.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// EVP_Digest sets size to the digest's length, 16 for MD5 and 20 for SHA1. A failed call is
// recorded by EXPECT_EQ, but the function still returns.
std::string OpenSSLDigest(const EVP_MD* md, std::string_view data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &size, md, nullptr), 1);
    return std::string(reinterpret_cast<const char*>(out), size);
}

std::string OpenSSLHmac(const EVP_MD* md, std::string_view text, std::string_view key)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // OpenSSL wants a non-null key pointer even for an empty key.
    static const unsigned char none = 0;
    const void* keyData = key.empty() ? static_cast<const void*>(&none) : key.data();
    // The key length is cast to int; keys in these tests are at most 150 bytes.
    EXPECT_NE(HMAC(md, keyData, int(key.size()), reinterpret_cast<const unsigned char*>(text.data()), text.size(), out,
                   &size),
              nullptr);
    return std::string(reinterpret_cast<const char*>(out), size);
}

// ---- Published vectors -------------------------------------------------------

// RFC 1321, appendix A.5.
struct MD5Case { std::string_view input; std::uint8_t digest[16]; };
// Each input is paired with its 16-byte expected digest, which Bytes turns into a std::string for
// comparison.
const MD5Case MD5Suite[] = {
    {"",
     {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}},
    {"a",
     {0x0c, 0xc1, 0x75, 0xb9, 0xc0, 0xf1, 0xb6, 0xa8, 0x31, 0xc3, 0x99, 0xe2, 0x69, 0x77, 0x26, 0x61}},
    {"abc",
     {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72}},
    {"message digest",
     {0xf9, 0x6b, 0x69, 0x7d, 0x7c, 0xb7, 0x93, 0x8d, 0x52, 0x5a, 0x2f, 0x31, 0xaa, 0xf1, 0x61, 0xd0}},
    {"abcdefghijklmnopqrstuvwxyz",
     {0xc3, 0xfc, 0xd3, 0xd7, 0x61, 0x92, 0xe4, 0x00, 0x7d, 0xfb, 0x49, 0x6c, 0xca, 0x67, 0xe1, 0x3b}},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     {0xd1, 0x74, 0xab, 0x98, 0xd2, 0x77, 0xd9, 0xf5, 0xa5, 0x61, 0x1c, 0x2c, 0x9f, 0x41, 0x9d, 0x9f}},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     {0x57, 0xed, 0xf4, 0xa2, 0x2b, 0xe3, 0xc9, 0x55, 0xac, 0x49, 0xda, 0x2e, 0x21, 0x07, 0xb6, 0x7a}},
};

// FIPS 180-1 appendices A and B, plus inputs on both sides of the padding
// boundary: 55 bytes still fit one padded block, 56 and 64 need a second.
struct SHA1Case { std::string input; std::uint8_t digest[20]; };
// input is a std::string, not a string_view, because some inputs are built when the program starts
// (the million 'a's) and a view of them would dangle.
const SHA1Case SHA1Suite[] = {
    {"abc",
     {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
      0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d}},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",   // 56 bytes
     {0x84, 0x98, 0x3e, 0x44, 0x1c, 0x3b, 0xd2, 0x6e, 0xba, 0xae,
      0x4a, 0xa1, 0xf9, 0x51, 0x29, 0xe5, 0xe5, 0x46, 0x70, 0xf1}},
    {std::string(1000000, 'a'),
     {0x34, 0xaa, 0x97, 0x3c, 0xd4, 0xc4, 0xda, 0xa4, 0xf6, 0x1e,
      0xeb, 0x2b, 0xdb, 0xad, 0x27, 0x31, 0x65, 0x34, 0x01, 0x6f}},
    {std::string(55, 'a'),
     {0xc1, 0xc8, 0xbb, 0xdc, 0x22, 0x79, 0x6e, 0x28, 0xc0, 0xe1,
      0x51, 0x63, 0xd2, 0x08, 0x99, 0xb6, 0x56, 0x21, 0xd6, 0x5a}},
    {std::string(64, 'a'),
     {0x00, 0x98, 0xba, 0x82, 0x4b, 0x5c, 0x16, 0x42, 0x7b, 0xd7,
      0xa1, 0x12, 0x2a, 0x5a, 0x44, 0x2a, 0x25, 0xec, 0x64, 0x4d}},
};

// RFC 2202: the keys and texts of the seven cases per digest. Cases 3, 4 have
// binary texts; 6 and 7 have 80-byte keys, which are hashed first.
struct HmacCase { std::string key; std::string text; std::vector<std::uint8_t> mac; };

// Both texts are shared by the last two cases of the MD5 and the SHA1 suites.
const std::string LongKeyText1 = "Test Using Larger Than Block-Size Key - Hash Key First";
const std::string LongKeyText2 = "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data";

// The key is the 25 bytes 1, 2, …, 25.
std::string Key4()
{
    std::string key;
    for (int i = 1; i <= 25; ++i)
        key += char(i);
    return key;
}

const HmacCase HmacMD5Suite[] = {
    {std::string(16, '\x0b'), "Hi There",
     {0x92, 0x94, 0x72, 0x7a, 0x36, 0x38, 0xbb, 0x1c, 0x13, 0xf4, 0x8e, 0xf8, 0x15, 0x8b, 0xfc, 0x9d}},
    {"Jefe", "what do ya want for nothing?",
     {0x75, 0x0c, 0x78, 0x3e, 0x6a, 0xb0, 0xb5, 0x03, 0xea, 0xa8, 0x6e, 0x31, 0x0a, 0x5d, 0xb7, 0x38}},
    {std::string(16, '\xaa'), std::string(50, '\xdd'),
     {0x56, 0xbe, 0x34, 0x52, 0x1d, 0x14, 0x4c, 0x88, 0xdb, 0xb8, 0xc7, 0x33, 0xf0, 0xe8, 0xb3, 0xf6}},
    {Key4(), std::string(50, '\xcd'),
     {0x69, 0x7e, 0xaf, 0x0a, 0xca, 0x3a, 0x3a, 0xea, 0x3a, 0x75, 0x16, 0x47, 0x46, 0xff, 0xaa, 0x79}},
    {std::string(16, '\x0c'), "Test With Truncation",
     {0x56, 0x46, 0x1e, 0xf2, 0x34, 0x2e, 0xdc, 0x00, 0xf9, 0xba, 0xb9, 0x95, 0x69, 0x0e, 0xfd, 0x4c}},
    {std::string(80, '\xaa'), LongKeyText1,
     {0x6b, 0x1a, 0xb7, 0xfe, 0x4b, 0xd7, 0xbf, 0x8f, 0x0b, 0x62, 0xe6, 0xce, 0x61, 0xb9, 0xd0, 0xcd}},
    {std::string(80, '\xaa'), LongKeyText2,
     {0x6f, 0x63, 0x0f, 0xad, 0x67, 0xcd, 0xa0, 0xee, 0x1f, 0xb1, 0xf5, 0x62, 0xdb, 0x3a, 0xa5, 0x3e}},
};

const HmacCase HmacSHA1Suite[] = {
    {std::string(20, '\x0b'), "Hi There",
     {0xb6, 0x17, 0x31, 0x86, 0x55, 0x05, 0x72, 0x64, 0xe2, 0x8b,
      0xc0, 0xb6, 0xfb, 0x37, 0x8c, 0x8e, 0xf1, 0x46, 0xbe, 0x00}},
    {"Jefe", "what do ya want for nothing?",
     {0xef, 0xfc, 0xdf, 0x6a, 0xe5, 0xeb, 0x2f, 0xa2, 0xd2, 0x74,
      0x16, 0xd5, 0xf1, 0x84, 0xdf, 0x9c, 0x25, 0x9a, 0x7c, 0x79}},
    {std::string(20, '\xaa'), std::string(50, '\xdd'),
     {0x12, 0x5d, 0x73, 0x42, 0xb9, 0xac, 0x11, 0xcd, 0x91, 0xa3,
      0x9a, 0xf4, 0x8a, 0xa1, 0x7b, 0x4f, 0x63, 0xf1, 0x75, 0xd3}},
    {Key4(), std::string(50, '\xcd'),
     {0x4c, 0x90, 0x07, 0xf4, 0x02, 0x62, 0x50, 0xc6, 0xbc, 0x84,
      0x14, 0xf9, 0xbf, 0x50, 0xc8, 0x6c, 0x2d, 0x72, 0x35, 0xda}},
    {std::string(20, '\x0c'), "Test With Truncation",
     {0x4c, 0x1a, 0x03, 0x42, 0x4b, 0x55, 0xe0, 0x7f, 0xe7, 0xf2,
      0x7b, 0xe1, 0xd5, 0x8b, 0xb9, 0x32, 0x4a, 0x9a, 0x5a, 0x04}},
    {std::string(80, '\xaa'), LongKeyText1,
     {0xaa, 0x4a, 0xe5, 0xe1, 0x52, 0x72, 0xd0, 0x0e, 0x95, 0x70,
      0x56, 0x37, 0xce, 0x8a, 0x3b, 0x55, 0xed, 0x40, 0x21, 0x12}},
    {std::string(80, '\xaa'), LongKeyText2,
     {0xe8, 0xe9, 0x9d, 0x0f, 0x45, 0x23, 0x7d, 0x78, 0x6d, 0x6b,
      0xba, 0xa7, 0x96, 0x5c, 0x78, 0x08, 0xbb, 0xff, 0x1a, 0x91}},
};

// RFC 3414 A.3: password "maplesyrup", engine ID 00 .. 00 02. Ku is the digest
// of the password repeated to one mebibyte; the localised key is
// digest(Ku + engine ID + Ku).
const std::uint8_t MapleEngineID[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
const std::uint8_t MapleKuMD5[] = {0x9f, 0xaf, 0x32, 0x83, 0x88, 0x4e, 0x92, 0x83,
                                   0x4e, 0xbc, 0x98, 0x47, 0xd8, 0xed, 0xd9, 0x63};
const std::uint8_t MapleKeyMD5[] = {0x52, 0x6f, 0x5e, 0xed, 0x9f, 0xcc, 0xe2, 0x6f,
                                    0x89, 0x64, 0xc2, 0x93, 0x07, 0x87, 0xd8, 0x2b};
const std::uint8_t MapleKuSHA1[] = {0x9f, 0xb5, 0xcc, 0x03, 0x81, 0x49, 0x7b, 0x37, 0x93, 0x52,
                                    0x89, 0x39, 0xff, 0x78, 0x8d, 0x5d, 0x79, 0x14, 0x52, 0x11};
const std::uint8_t MapleKeySHA1[] = {0x66, 0x95, 0xfe, 0xbc, 0x92, 0x88, 0xe3, 0x62, 0x82, 0x23,
                                     0x5f, 0xc7, 0x15, 0x1f, 0x12, 0x84, 0x97, 0xb3, 0x8f, 0x3f};

// 1048576 is 1024 × 1024.
constexpr std::size_t Mebibyte = 1048576;

} // namespace

TEST(synacode, MD5ReproducesRfc1321Suite)
{
    for (const MD5Case& c : MD5Suite) {
        SCOPED_TRACE(c.input);
        EXPECT_BYTES(MD5(c.input), Bytes(c.digest));
    }
}

TEST(synacode, SHA1ReproducesFips180Examples)
{
    for (const SHA1Case& c : SHA1Suite) {
        // The trace shows the input's size, since one input is a million bytes long.
        SCOPED_TRACE(c.input.size());
        EXPECT_BYTES(SHA1(c.input), Bytes(c.digest));
    }
}

TEST(synacode, HmacReproducesRfc2202)
{
    for (const HmacCase& c : HmacMD5Suite) {
        SCOPED_TRACE("MD5 key size " + std::to_string(c.key.size()) + ": " + c.text);
        EXPECT_BYTES(HMAC_MD5(c.text, c.key), Bytes(c.mac));
    }
    for (const HmacCase& c : HmacSHA1Suite) {
        SCOPED_TRACE("SHA1 key size " + std::to_string(c.key.size()) + ": " + c.text);
        EXPECT_BYTES(HMAC_SHA1(c.text, c.key), Bytes(c.mac));
    }
}

TEST(synacode, HmacKeyPaddedWithZerosToBlockGivesSameCode)
{
    // The message codec passes its localised key padded to 64 bytes.
    const std::string key = Bytes(MapleKeySHA1);
    // A 20-byte key is padded with zeros to 64 bytes, the block size of both digests. HMAC itself
    // pads a shorter key with zeros to one block, so both keys must give the same code.
    std::string padded = key;
    padded.resize(64, '\0');
    EXPECT_BYTES(HMAC_SHA1("scoped pdu", padded), HMAC_SHA1("scoped pdu", key));
    // The same 20-byte key also serves for MD5, whose digest is 16 bytes.
    EXPECT_BYTES(HMAC_MD5("scoped pdu", padded), HMAC_MD5("scoped pdu", key));
}

TEST(synacode, LongHashGivesRfc3414LocalisedKeys)
{
    const std::string engineID = Bytes(MapleEngineID);

    const std::string kuMD5 = MD5LongHash("maplesyrup", Mebibyte);
    EXPECT_BYTES(kuMD5, Bytes(MapleKuMD5));
    EXPECT_BYTES(MD5(kuMD5 + engineID + kuMD5), Bytes(MapleKeyMD5));

    const std::string kuSHA1 = SHA1LongHash("maplesyrup", Mebibyte);
    EXPECT_BYTES(kuSHA1, Bytes(MapleKuSHA1));
    EXPECT_BYTES(SHA1(kuSHA1 + engineID + kuSHA1), Bytes(MapleKeySHA1));
}

TEST(synacode, LongHashEqualsDigestOfRepeatedValue)
{
    // 8 divides a mebibyte, 7 does not; lengths around the internal chunk
    // boundaries and values longer than a chunk cover the remainder paths.
    struct Case { std::string value; std::size_t length; };
    // "12345678" fills the mebibyte with 131072 whole copies. "1234567" gives 149796 copies and a
    // remainder of 4 bytes. The 20001-byte value to 50001 gives two copies and 9999 more bytes.
    // "value" to 3 gives "val", shorter than one copy.
    const Case cases[] = {
        {"12345678", Mebibyte},
        {"1234567", Mebibyte},
        {"x", 1},
        {"abc", 16383},
        {"abc", 16384},
        {"abc", 16385},
        {std::string(20000, 'q') + "r", 50001},
        {"value", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value.size()) + " bytes to " + std::to_string(c.length));
        std::string repeated;
        // The reference is built by appending whole copies until the length is reached, then
        // trimming the overshoot.
        while (repeated.size() < c.length)
            repeated += c.value;
        repeated.resize(c.length);
        EXPECT_BYTES(MD5LongHash(c.value, c.length), MD5(repeated));
        EXPECT_BYTES(SHA1LongHash(c.value, c.length), SHA1(repeated));
    }
}

TEST(synacode, LongHashOfLengthZeroIsDigestOfEmptyInput)
{
    EXPECT_BYTES(MD5LongHash("maplesyrup", 0), MD5(""));
    EXPECT_BYTES(SHA1LongHash("maplesyrup", 0), SHA1(""));
    // An empty value with length zero gives the empty input's digest and does not throw, unlike
    // the case below.
    EXPECT_BYTES(MD5LongHash("", 0), MD5(""));
}

TEST(synacode, LongHashOfEmptyValueRaises)
{
    // Both long hashes have the same signature, so one loop over their addresses tests each.
    for (auto longHash : {&MD5LongHash, &SHA1LongHash}) {
        try {
            longHash("", Mebibyte);
            // This line is reached only when the call did not throw.
            FAIL() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "SNMPv3 password is empty");
        }
    }
}

TEST(synacode, IncrementalUpdatesMatchOneShot)
{
    std::mt19937 rng(1321);
    for (int round = 0; round < 50; ++round) {
        const std::string data = RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 700)(rng));
        SCOPED_TRACE(data.size());
        TMDCtx md;
        TSHA1Ctx sha;
        MDInit(md);
        SHA1init(sha);
        for (std::size_t at = 0; at < data.size();) {
            // Parts of 0 to 130 bytes include empty updates and updates longer than a 64-byte
            // block. substr clamps at the end, so the last slice may be shorter, and at advances
            // by the slice's real size.
            const std::size_t part = std::uniform_int_distribution<std::size_t>(0, 130)(rng);
            const std::string_view slice = std::string_view(data).substr(at, part);
            // MDUpdate and MDFinal take the block transform as a parameter; MD5Transform is passed
            // to both.
            MDUpdate(md, slice, MD5Transform);
            SHA1Update(sha, slice);
            at += slice.size();
        }
        EXPECT_BYTES(MDFinal(md, MD5Transform), MD5(data));
        EXPECT_BYTES(SHA1Final(sha), SHA1(data));
    }
}

TEST(synacode, MatchesOpenSSLOnRandomInput)
{
    std::mt19937 rng(2104);
    for (int round = 0; round < 300; ++round) {
        // Mostly short inputs around the block and padding boundaries, a few long ones.
        const std::size_t size = round % 50 == 0 ? std::uniform_int_distribution<std::size_t>(0, 100000)(rng)
                                                 : std::uniform_int_distribution<std::size_t>(0, 200)(rng);
        const std::string data = RandomBytes(rng, size);
        // Key sizes from 0 to 150 include the empty key and keys longer than a 64-byte block,
        // which HMAC hashes first.
        const std::string key = RandomBytes(rng, std::uniform_int_distribution<std::size_t>(0, 150)(rng));
        SCOPED_TRACE("round " + std::to_string(round) + ", data " + std::to_string(size) + ", key " +
                     std::to_string(key.size()));
        EXPECT_BYTES(MD5(data), OpenSSLDigest(EVP_md5(), data));
        EXPECT_BYTES(SHA1(data), OpenSSLDigest(EVP_sha1(), data));
        EXPECT_BYTES(HMAC_MD5(data, key), OpenSSLHmac(EVP_md5(), data, key));
        EXPECT_BYTES(HMAC_SHA1(data, key), OpenSSLHmac(EVP_sha1(), data, key));
    }
}

TEST(synacode, LongHashMatchesOpenSSLOnRandomPasswords)
{
    std::mt19937 rng(3414);
    for (int round = 0; round < 12; ++round) {
        // Passwords are at least 1 byte, since an empty password raises; lengths from 0 to a
        // mebibyte include zero.
        const std::string password = RandomBytes(rng, std::uniform_int_distribution<std::size_t>(1, 70)(rng));
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, Mebibyte)(rng);
        SCOPED_TRACE(std::to_string(password.size()) + " bytes to " + std::to_string(length));
        std::string repeated;
        // Space for one extra password is reserved because the loop can overshoot length by up to
        // password.size() − 1 bytes before the trim.
        repeated.reserve(length + password.size());
        while (repeated.size() < length)
            repeated += password;
        repeated.resize(length);
        EXPECT_BYTES(MD5LongHash(password, length), OpenSSLDigest(EVP_md5(), repeated));
        EXPECT_BYTES(SHA1LongHash(password, length), OpenSSLDigest(EVP_sha1(), repeated));
    }
}
