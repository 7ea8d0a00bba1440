/*
 * Checks the block ciphers TSynaDes, TSyna3Des and TSynaAes, and the identity base
 * TSynaBlockCipher, against fixed published vectors and against OpenSSL's EVP ciphers run on
 * random input. Each cipher object carries a chaining value: SetIV sets it, each mode call
 * advances it, GetIV reads it and Reset returns it to its starting value, so the tests build a
 * fresh object or call SetIV again before each independent run. Mode methods are chosen through
 * member-function pointers held in tables. CipherKinds pairs each cipher with a key mapping and
 * its EVP counterparts, so one loop covers DES, 3DES and all three AES key sizes.
 */
#include "synacrypt.h"

#include "TestBytes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// XORs b into a copy of a, byte by byte. The result always has a's length, and bytes of a past the
// end of b are kept, so Xor of 5 bytes with an 8-byte block gives 5 bytes. The tests rely on this
// to mask a short tail with a whole block and to cut a longer keystream down to the plaintext.
std::string Xor(std::string_view a, std::string_view b)
{
    std::string out(a);
    for (std::size_t i = 0; i < out.size() && i < b.size(); ++i)
        out[i] = char(out[i] ^ b[i]);
    return out;
}

// ---- Published vectors -------------------------------------------------------

// NIST SP 800-17: variable plaintext, variable key, permutation and S-box
// known-answer tests, and the worked example of the DES key schedule.
struct DesCase { std::uint8_t key[8]; std::uint8_t plain[8]; std::uint8_t cipher[8]; };
// Every entry here has an eight-byte key, plaintext and ciphertext. Each entry is checked in both
// directions with one fresh TSynaDes.
const DesCase DesKnownAnswers[] = {
    {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x95, 0xf8, 0xa5, 0xe5, 0xdd, 0x31, 0xd9, 0x00}},
    {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0xdd, 0x7f, 0x12, 0x1c, 0xa5, 0x01, 0x56, 0x19}},
    {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x2e, 0x86, 0x53, 0x10, 0x4f, 0x38, 0x34, 0xea}},
    {{0x80, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x95, 0xa8, 0xd7, 0x28, 0x13, 0xda, 0xa9, 0x4d}},
    {{0x40, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x0e, 0xec, 0x14, 0x87, 0xdd, 0x8c, 0x26, 0xd5}},
    {{0x7c, 0xa1, 0x10, 0x45, 0x4a, 0x1a, 0x6e, 0x57}, {0x01, 0xa1, 0xd6, 0xd0, 0x39, 0x77, 0x67, 0x42}, {0x69, 0x0f, 0x5b, 0x0d, 0x9a, 0x26, 0x93, 0x9b}},
    {{0x01, 0x31, 0xd9, 0x61, 0x9d, 0xc1, 0x37, 0x6e}, {0x5c, 0xd5, 0x4c, 0xa8, 0x3d, 0xef, 0x57, 0xda}, {0x7a, 0x38, 0x9d, 0x10, 0x35, 0x4b, 0xd2, 0x71}},
    {{0x13, 0x34, 0x57, 0x79, 0x9b, 0xbc, 0xdf, 0xf1}, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, {0x85, 0xe8, 0x13, 0x54, 0x0f, 0x0a, 0xb4, 0x05}},
};

// FIPS 81 appendix B: "Now is the time for all " in ECB and in CBC.
const std::uint8_t Fips81Key[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// Only the CBC run uses this IV. The ECB run takes the key alone.
const std::uint8_t Fips81IV[] = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
// Three eight-byte blocks, matching the 24-character plaintext string in DesFips81EcbAndCbc.
const std::uint8_t Fips81ECB[] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15, 0x6a, 0x27, 0x17, 0x87,
                                  0xab, 0x88, 0x83, 0xf9, 0x89, 0x3d, 0x51, 0xec, 0x4b, 0x56, 0x3b, 0x53};
const std::uint8_t Fips81CBC[] = {0xe5, 0xc7, 0xcd, 0xde, 0x87, 0x2b, 0xf2, 0x7c, 0x43, 0xe9, 0x34, 0x00,
                                  0x8c, 0x38, 0x9c, 0x0f, 0x68, 0x37, 0x88, 0x49, 0x9a, 0x7c, 0x05, 0xf6};

// SP 800-67 appendix B: three distinct keys, ECB.
const std::uint8_t TdesKey[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x23, 0x45, 0x67, 0x89,
                                0xab, 0xcd, 0xef, 0x01, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23};
// Three eight-byte blocks, encrypted and decrypted one block at a time in ECB. TdesKey holds K1,
// K2 and K3 in that order, and TripleDesKeyForms slices it into k1 and k2.
const std::uint8_t TdesPlain[] = {0x54, 0x68, 0x65, 0x20, 0x71, 0x75, 0x66, 0x63, 0x6b, 0x20, 0x62, 0x72,
                                  0x6f, 0x77, 0x6e, 0x20, 0x66, 0x6f, 0x78, 0x20, 0x6a, 0x75, 0x6d, 0x70};
const std::uint8_t TdesCipher[] = {0xa8, 0x26, 0xfd, 0x8c, 0xe5, 0x3b, 0x85, 0x5f, 0xcc, 0xe2, 0x1c, 0x81,
                                   0x12, 0x25, 0x6f, 0xe6, 0x68, 0xd5, 0xc0, 0x5d, 0xd9, 0xb6, 0xb9, 0x00};

// FIPS 197 appendix C: one plaintext under 128-, 192- and 256-bit keys
// 00 01 02 ... (the first 16, 24 or 32 bytes of AesKeyBytes).
const std::uint8_t AesKeyBytes[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                                    0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15,
                                    0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
// The same plaintext serves all three key sizes. Only the key prefix taken from AesKeyBytes
// changes.
const std::uint8_t AesPlain[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const std::uint8_t Aes128Cipher[] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                     0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
const std::uint8_t Aes192Cipher[] = {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0,
                                     0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71, 0x91};
const std::uint8_t Aes256Cipher[] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                     0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};

// NIST SP 800-38A, AES-128 examples F.1 to F.5 (CFB-8 uses the first 18 bytes).
const std::uint8_t ModesKey[] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
// CBC, CFB and OFB start from this IV. CTR starts from ModesCounter instead.
const std::uint8_t ModesIV[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};
const std::uint8_t ModesCounter[] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7,
                                     0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff};
// Four 16-byte blocks. The CFB-8 case uses only the first 18 bytes, which is why ModesCFB8 is 18
// bytes long.
const std::uint8_t ModesPlain[] = {
    0x6b, 0xc1, 0xbe, 0xe2, 0x2e, 0x40, 0x9f, 0x96, 0xe9, 0x3d, 0x7e, 0x11, 0x73, 0x93, 0x17, 0x2a,
    0xae, 0x2d, 0x8a, 0x57, 0x1e, 0x03, 0xac, 0x9c, 0x9e, 0xb7, 0x6f, 0xac, 0x45, 0xaf, 0x8e, 0x51,
    0x30, 0xc8, 0x1c, 0x46, 0xa3, 0x5c, 0xe4, 0x11, 0xe5, 0xfb, 0xc1, 0x19, 0x1a, 0x0a, 0x52, 0xef,
    0xf6, 0x9f, 0x24, 0x45, 0xdf, 0x4f, 0x9b, 0x17, 0xad, 0x2b, 0x41, 0x7b, 0xe6, 0x6c, 0x37, 0x10};
const std::uint8_t ModesECB[] = {
    0x3a, 0xd7, 0x7b, 0xb4, 0x0d, 0x7a, 0x36, 0x60, 0xa8, 0x9e, 0xca, 0xf3, 0x24, 0x66, 0xef, 0x97,
    0xf5, 0xd3, 0xd5, 0x85, 0x03, 0xb9, 0x69, 0x9d, 0xe7, 0x85, 0x89, 0x5a, 0x96, 0xfd, 0xba, 0xaf,
    0x43, 0xb1, 0xcd, 0x7f, 0x59, 0x8e, 0xce, 0x23, 0x88, 0x1b, 0x00, 0xe3, 0xed, 0x03, 0x06, 0x88,
    0x7b, 0x0c, 0x78, 0x5e, 0x27, 0xe8, 0xad, 0x3f, 0x82, 0x23, 0x20, 0x71, 0x04, 0x72, 0x5d, 0xd4};
const std::uint8_t ModesCBC[] = {
    0x76, 0x49, 0xab, 0xac, 0x81, 0x19, 0xb2, 0x46, 0xce, 0xe9, 0x8e, 0x9b, 0x12, 0xe9, 0x19, 0x7d,
    0x50, 0x86, 0xcb, 0x9b, 0x50, 0x72, 0x19, 0xee, 0x95, 0xdb, 0x11, 0x3a, 0x91, 0x76, 0x78, 0xb2,
    0x73, 0xbe, 0xd6, 0xb8, 0xe3, 0xc1, 0x74, 0x3b, 0x71, 0x16, 0xe6, 0x9e, 0x22, 0x22, 0x95, 0x16,
    0x3f, 0xf1, 0xca, 0xa1, 0x68, 0x1f, 0xac, 0x09, 0x12, 0x0e, 0xca, 0x30, 0x75, 0x86, 0xe1, 0xa7};
const std::uint8_t ModesCFB8[] = {0x3b, 0x79, 0x42, 0x4c, 0x9c, 0x0d, 0xd4, 0x36, 0xba,
                                  0xce, 0x9e, 0x0e, 0xd4, 0x58, 0x6a, 0x4f, 0x32, 0xb9};
const std::uint8_t ModesCFB128[] = {
    0x3b, 0x3f, 0xd9, 0x2e, 0xb7, 0x2d, 0xad, 0x20, 0x33, 0x34, 0x49, 0xf8, 0xe8, 0x3c, 0xfb, 0x4a,
    0xc8, 0xa6, 0x45, 0x37, 0xa0, 0xb3, 0xa9, 0x3f, 0xcd, 0xe3, 0xcd, 0xad, 0x9f, 0x1c, 0xe5, 0x8b,
    0x26, 0x75, 0x1f, 0x67, 0xa3, 0xcb, 0xb1, 0x40, 0xb1, 0x80, 0x8c, 0xf1, 0x87, 0xa4, 0xf4, 0xdf,
    0xc0, 0x4b, 0x05, 0x35, 0x7c, 0x5d, 0x1c, 0x0e, 0xea, 0xc4, 0xc6, 0x6f, 0x9f, 0xf7, 0xf2, 0xe6};
// The first block matches ModesCFB128, because both modes start by encrypting the IV and XORing it
// with the first plaintext block.
const std::uint8_t ModesOFB[] = {
    0x3b, 0x3f, 0xd9, 0x2e, 0xb7, 0x2d, 0xad, 0x20, 0x33, 0x34, 0x49, 0xf8, 0xe8, 0x3c, 0xfb, 0x4a,
    0x77, 0x89, 0x50, 0x8d, 0x16, 0x91, 0x8f, 0x03, 0xf5, 0x3c, 0x52, 0xda, 0xc5, 0x4e, 0xd8, 0x25,
    0x97, 0x40, 0x05, 0x1e, 0x9c, 0x5f, 0xec, 0xf6, 0x43, 0x44, 0xf7, 0xa8, 0x22, 0x60, 0xed, 0xcc,
    0x30, 0x4c, 0x65, 0x28, 0xf6, 0x59, 0xc7, 0x78, 0x66, 0xa5, 0x10, 0xd9, 0xc1, 0xd6, 0xae, 0x5e};
const std::uint8_t ModesCTR[] = {
    0x87, 0x4d, 0x61, 0x91, 0xb6, 0x20, 0xe3, 0x26, 0x1b, 0xef, 0x68, 0x64, 0x99, 0x0d, 0xb6, 0xce,
    0x98, 0x06, 0xf6, 0x6b, 0x79, 0x70, 0xfd, 0xff, 0x86, 0x17, 0x18, 0x7b, 0xb9, 0xff, 0xfd, 0xff,
    0x5a, 0xe4, 0xdf, 0x3e, 0xdb, 0xd5, 0xd3, 0x5e, 0x5b, 0x4f, 0x09, 0x02, 0x0d, 0xb0, 0x3e, 0xab,
    0x1e, 0x03, 0x1d, 0xda, 0x2f, 0xbe, 0x03, 0xd1, 0x79, 0x21, 0x70, 0xa0, 0xf3, 0x00, 0x9c, 0xee};

// The modes by name, so that tables of cases can pick them.
using TMode = std::string (TSynaBlockCipher::*)(std::string_view);

// Each entry pairs an encrypt method with its inverse, and the round-trip and chaining tests loop
// over all five. ECB is not in this table; the tests call it only on single blocks.
struct ModePair { const char* name; TMode encrypt; TMode decrypt; };
const ModePair Modes[] = {
    {"CBC", &TSynaBlockCipher::EncryptCBC, &TSynaBlockCipher::DecryptCBC},
    {"CFB8bit", &TSynaBlockCipher::EncryptCFB8bit, &TSynaBlockCipher::DecryptCFB8bit},
    {"CFBblock", &TSynaBlockCipher::EncryptCFBblock, &TSynaBlockCipher::DecryptCFBblock},
    {"OFB", &TSynaBlockCipher::EncryptOFB, &TSynaBlockCipher::DecryptOFB},
    {"CTR", &TSynaBlockCipher::EncryptCTR, &TSynaBlockCipher::DecryptCTR},
};

// ---- OpenSSL reference ---------------------------------------------------------

std::string OpenSSLCrypt(const EVP_CIPHER* cipher, std::string_view key, std::string_view iv, std::string_view data,
                         bool encrypt)
{
    // The unique_ptr frees the context on every return, including after a failed EXPECT. EXPECT is
    // used rather than ASSERT so that the test still reports the later comparisons.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    // An empty IV becomes nullptr. Callers pass {} for ECB, which takes no IV.
    const auto* v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0), 1);
    // With padding off, the output length equals the input length, as with the Syna ciphers. For
    // ECB and CBC this means callers must pass whole blocks only, because EVP_CipherFinal_ex fails
    // on a partial block once padding is disabled.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The 32 spare bytes cover the up to one extra block that EVP may write beyond the input
    // length, for either block size.
    std::string out(data.size() + 32, '\0');
    int size = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EXPECT_EQ(EVP_CipherUpdate(ctx.get(), o, &size, reinterpret_cast<const unsigned char*>(data.data()), int(data.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), o + size, &tail), 1);
    // Trims the buffer to the bytes that the update and final calls reported writing.
    out.resize(std::size_t(size + tail));
    return out;
}

// One cipher with its OpenSSL counterparts. Single DES is run as triple DES
// with K1 = K2 = K3, which is the same function and needs no legacy provider.
struct CipherKind
{
    const char* name;
    std::size_t keySize;
    std::size_t block;
    // Builds a cipher from a key of keySize bytes. Each test call gets a new object with its own
    // chain.
    std::function<std::unique_ptr<TSynaBlockCipher>(std::string_view)> make;
    // Maps the test key to the key given to the EVP ciphers. DES needs this because it is checked
    // against the EDE3 ciphers.
    std::function<std::string(std::string_view)> openSSLKey;
    const EVP_CIPHER* ecb;
    const EVP_CIPHER* cbc;
    const EVP_CIPHER* cfb8;
    // This is the full-block CFB mode: cfb64 for eight-byte blocks and cfb128 for 16-byte blocks.
    const EVP_CIPHER* cfbBlock;
    const EVP_CIPHER* ofb;
};

// Builds the table anew on each call. The EVP_* getters return static cipher descriptions, so the
// stored pointers need no freeing.
std::vector<CipherKind> CipherKinds()
{
    auto same = [](std::string_view key) { return std::string(key); };
    // Repeats an eight-byte DES key three times, giving K1 = K2 = K3 for the EDE3 references.
    auto des = [](std::string_view key) { return std::string(key) + std::string(key) + std::string(key); };
    auto makeDes = [](std::string_view key) -> std::unique_ptr<TSynaBlockCipher> { return std::make_unique<TSynaDes>(key); };
    auto make3Des = [](std::string_view key) -> std::unique_ptr<TSynaBlockCipher> { return std::make_unique<TSyna3Des>(key); };
    // One factory serves all three AES rows, because the key length passed in selects the variant,
    // as AesKeySizeFollowsKeyLength checks.
    auto makeAes = [](std::string_view key) -> std::unique_ptr<TSynaBlockCipher> { return std::make_unique<TSynaAes>(key); };
    return {
        {"DES", 8, 8, makeDes, des, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), EVP_des_ede3_cfb8(), EVP_des_ede3_cfb64(),
         EVP_des_ede3_ofb()},
        {"3DES", 24, 8, make3Des, same, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), EVP_des_ede3_cfb8(),
         EVP_des_ede3_cfb64(), EVP_des_ede3_ofb()},
        {"AES-128", 16, 16, makeAes, same, EVP_aes_128_ecb(), EVP_aes_128_cbc(), EVP_aes_128_cfb8(),
         EVP_aes_128_cfb128(), EVP_aes_128_ofb()},
        {"AES-192", 24, 16, makeAes, same, EVP_aes_192_ecb(), EVP_aes_192_cbc(), EVP_aes_192_cfb8(),
         EVP_aes_192_cfb128(), EVP_aes_192_ofb()},
        {"AES-256", 32, 16, makeAes, same, EVP_aes_256_ecb(), EVP_aes_256_cbc(), EVP_aes_256_cfb8(),
         EVP_aes_256_cfb128(), EVP_aes_256_ofb()},
    };
}

} // namespace

// A single TSynaDes per vector both encrypts and decrypts one block. SCOPED_TRACE tags any failure
// with the key and plaintext so the failing vector can be identified.
TEST(synacrypt, DesKnownAnswers)
{
    for (const DesCase& c : DesKnownAnswers) {
        SCOPED_TRACE(Hex(Bytes(c.key)) + " " + Hex(Bytes(c.plain)));
        TSynaDes des(Bytes(c.key));
        EXPECT_BYTES(des.EncryptECB(Bytes(c.plain)), Bytes(c.cipher));
        EXPECT_BYTES(des.DecryptECB(Bytes(c.cipher)), Bytes(c.plain));
    }
}

// ECB is fed eight bytes at a time, so the 24 characters take three calls.
TEST(synacrypt, DesFips81EcbAndCbc)
{
    const std::string plain = "Now is the time for all ";
    TSynaDes des(Bytes(Fips81Key));
    std::string ecb;
    for (std::size_t at = 0; at < plain.size(); at += 8)
        ecb += des.EncryptECB(plain.substr(at, 8));
    EXPECT_BYTES(ecb, Bytes(Fips81ECB));

    des.SetIV(Bytes(Fips81IV));
    EXPECT_BYTES(des.EncryptCBC(plain), Bytes(Fips81CBC));
    // EncryptCBC moved the chain past the IV. The test relies on Reset bringing it back to the
    // value given to SetIV; without that, DecryptCBC would start from the wrong chaining value.
    des.Reset();
    EXPECT_EQ(des.DecryptCBC(Bytes(Fips81CBC)), plain);
}

TEST(synacrypt, TripleDesSp80067)
{
    TSyna3Des tdes(Bytes(TdesKey));
    std::string cipher, plain;
    for (std::size_t at = 0; at < sizeof TdesPlain; at += 8) {
        // Each std::span covers exactly one eight-byte block, starting at offset at, which steps
        // 0, 8, 16.
        cipher += tdes.EncryptECB(Bytes(std::span(TdesPlain + at, 8)));
        plain += tdes.DecryptECB(Bytes(std::span(TdesCipher + at, 8)));
    }
    EXPECT_BYTES(cipher, Bytes(TdesCipher));
    EXPECT_BYTES(plain, Bytes(TdesPlain));
}

TEST(synacrypt, TripleDesKeyForms)
{
    const std::string key = Bytes(TdesKey);
    const std::string k1 = key.substr(0, 8), k2 = key.substr(8, 8);
    const std::string block = Bytes(std::span(TdesPlain, 8));

    // 16 bytes: two-key triple DES, K3 = K1.
    EXPECT_BYTES(TSyna3Des(k1 + k2).EncryptECB(block), TSyna3Des(k1 + k2 + k1).EncryptECB(block));
    // K1 = K2 = K3 collapses to single DES.
    EXPECT_BYTES(TSyna3Des(k1 + k1 + k1).EncryptECB(block), TSynaDes(k1).EncryptECB(block));
    // 17 bytes: K3 is the 17th byte padded with zeros, not K1.
    EXPECT_BYTES(TSyna3Des(k1 + k2 + "\x45").EncryptECB(block),
                 TSyna3Des(k1 + k2 + std::string("\x45\0\0\0\0\0\0\0", 8)).EncryptECB(block));
    // Longer keys are cut to 24 bytes; DES keys to 8.
    EXPECT_BYTES(TSyna3Des(key + "extra").EncryptECB(block), TSyna3Des(key).EncryptECB(block));
    EXPECT_BYTES(TSynaDes(k1 + "extra").EncryptECB(block), TSynaDes(k1).EncryptECB(block));
    // Parity bits do not matter.
    std::string flipped = k1;
    // XORing each byte with 1 flips only the lowest bit, which in a DES key is the parity bit that
    // the key schedule drops.
    for (char& c : flipped)
        c = char(c ^ 1);
    EXPECT_BYTES(TSynaDes(flipped).EncryptECB(block), TSynaDes(k1).EncryptECB(block));
}

TEST(synacrypt, AesFips197AppendixC)
{
    struct Case { std::size_t keySize; const std::uint8_t* cipher; };
    const Case cases[] = {{16, Aes128Cipher}, {24, Aes192Cipher}, {32, Aes256Cipher}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keySize);
        // Takes the first 16, 24 or 32 bytes of AesKeyBytes as the key. GetSize is the block size,
        // 16 for every key length.
        TSynaAes aes(Bytes(std::span(AesKeyBytes, c.keySize)));
        EXPECT_EQ(aes.GetSize(), 16u);
        EXPECT_BYTES(aes.EncryptECB(Bytes(AesPlain)), Bytes(std::span(c.cipher, 16)));
        EXPECT_BYTES(aes.DecryptECB(Bytes(std::span(c.cipher, 16))), Bytes(AesPlain));
    }
}

TEST(synacrypt, AesKeySizeFollowsKeyLength)
{
    const std::string block = Bytes(AesPlain);
    const std::string key20 = Bytes(std::span(AesKeyBytes, 20));
    // 20 bytes select AES-192 with four zero bytes appended.
    const std::string padded = key20 + std::string(4, '\0');
    EXPECT_BYTES(TSynaAes(key20).EncryptECB(block), TSynaAes(padded).EncryptECB(block));
    // Also compares against OpenSSL's AES-192, so the padding rule is checked against a reference
    // and not only against itself.
    EXPECT_BYTES(TSynaAes(key20).EncryptECB(block),
                 OpenSSLCrypt(EVP_aes_192_ecb(), padded, {}, block, true));
    // Short keys are padded to 16, long ones cut to 32.
    EXPECT_BYTES(TSynaAes("short").EncryptECB(block),
                 TSynaAes(std::string("short") + std::string(11, '\0')).EncryptECB(block));
    const std::string key32 = Bytes(AesKeyBytes);
    // A 36-byte key is cut to its first 32 bytes, so the result must equal the AES-256 vector.
    EXPECT_BYTES(TSynaAes(key32 + "more").EncryptECB(block), Bytes(Aes256Cipher));
}

TEST(synacrypt, AesSp80038AModes)
{
    const std::string key = Bytes(ModesKey), iv = Bytes(ModesIV), plain = Bytes(ModesPlain);
    // Each case carries its own IV because CTR starts from the counter block rather than ModesIV.
    struct Case { const char* name; TMode encrypt; TMode decrypt; std::string iv; std::string plain; std::string cipher; };
    const Case cases[] = {
        {"CBC", &TSynaBlockCipher::EncryptCBC, &TSynaBlockCipher::DecryptCBC, iv, plain, Bytes(ModesCBC)},
        {"CFB8", &TSynaBlockCipher::EncryptCFB8bit, &TSynaBlockCipher::DecryptCFB8bit, iv, plain.substr(0, 18),
         Bytes(ModesCFB8)},
        {"CFB128", &TSynaBlockCipher::EncryptCFBblock, &TSynaBlockCipher::DecryptCFBblock, iv, plain,
         Bytes(ModesCFB128)},
        {"OFB", &TSynaBlockCipher::EncryptOFB, &TSynaBlockCipher::DecryptOFB, iv, plain, Bytes(ModesOFB)},
        {"CTR", &TSynaBlockCipher::EncryptCTR, &TSynaBlockCipher::DecryptCTR, Bytes(ModesCounter), plain,
         Bytes(ModesCTR)},
    };
    // Each case gets a fresh object. The second SetIV is needed because encryption has advanced
    // the chain past the IV.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSynaAes aes(key);
        aes.SetIV(c.iv);
        // Calls the selected member function through the pointer-to-member in the case row.
        EXPECT_BYTES((aes.*c.encrypt)(c.plain), c.cipher);
        aes.SetIV(c.iv);
        EXPECT_BYTES((aes.*c.decrypt)(c.cipher), c.plain);
    }

    // ECB runs on its own object, one 16-byte block per call, and the blocks are concatenated.
    TSynaAes aes(key);
    std::string ecb;
    for (std::size_t at = 0; at < plain.size(); at += 16)
        ecb += aes.EncryptECB(plain.substr(at, 16));
    EXPECT_BYTES(ecb, Bytes(ModesECB));
}

TEST(synacrypt, DefaultIVIsEncryptedZeroBlock)
{
    for (const CipherKind& kind : CipherKinds()) {
        SCOPED_TRACE(kind.name);
        // Any fixed key of the right length will do. 0x5a bytes are used for every kind.
        const std::string key(kind.keySize, '\x5a');
        auto fresh = kind.make(key);
        // Encrypting one zero block gives E(0). A fresh object's chain must already equal it
        // without any SetIV.
        const std::string zeroCipher = fresh->EncryptECB(std::string(kind.block, '\0'));
        EXPECT_BYTES(fresh->GetIV(), zeroCipher);

        const std::string data = "scoped PDU of some length";
        auto explicitIV = kind.make(key);
        explicitIV->SetIV(zeroCipher);
        // fresh has already been used for ECB, so this equality also relies on ECB leaving the
        // chain untouched.
        EXPECT_BYTES(fresh->EncryptCBC(data), explicitIV->EncryptCBC(data));
    }
    // The base class is the identity: its IV is the zero block.
    TSynaBlockCipher identity("key");
    EXPECT_EQ(identity.GetSize(), 8u);
    EXPECT_BYTES(identity.GetIV(), std::string(8, '\0'));
    EXPECT_EQ(identity.EncryptECB("12345678"), "12345678");
    // With identity encryption and a zero IV, the first block 12345678 XOR 0 stays 12345678.
    // Encrypting that block leaves it unchanged, so the 2-byte tail is XORed with "12", the first
    // two bytes of that mask.
    EXPECT_EQ(identity.EncryptCBC("12345678ab"), Xor("12345678ab", std::string(8, '\0') + "12"));
}

TEST(synacrypt, SetIVCutsOrPadsToOneBlock)
{
    TSynaDes des(Bytes(Fips81Key));
    // Three bytes are padded with five zeros to the eight-byte DES block.
    des.SetIV("abc");
    EXPECT_BYTES(des.GetIV(), std::string("abc\0\0\0\0\0", 8));
    // Ten bytes are cut to the first eight.
    des.SetIV("0123456789");
    EXPECT_BYTES(des.GetIV(), "01234567");
    TSynaAes aes(Bytes(ModesKey));
    // An empty IV gives an all-zero block. This differs from a fresh object's default, which is
    // E(0).
    aes.SetIV("");
    EXPECT_BYTES(aes.GetIV(), std::string(16, '\0'));
}

TEST(synacrypt, CbcTailIsMaskedNotPadded)
{
    // 13 bytes: one CBC block, then 5 bytes XORed with E(first ciphertext block).
    const std::string key = Bytes(Fips81Key), iv = Bytes(Fips81IV);
    // 13 bytes is one full eight-byte block plus a five-byte tail.
    const std::string plain = "Now is the ti";
    TSynaDes des(key);
    des.SetIV(iv);
    const std::string cipher = des.EncryptCBC(plain);
    ASSERT_EQ(cipher.size(), 13u);

    // A separate ECB object builds the expected values, so des's chain is not disturbed.
    TSynaDes ecb(key);
    const std::string first = ecb.EncryptECB(Xor(plain.substr(0, 8), iv));
    EXPECT_BYTES(cipher.substr(0, 8), first);
    EXPECT_BYTES(cipher.substr(8), Xor(plain.substr(8), ecb.EncryptECB(first)));
    // After the tail, the chain holds E(first), the mask that was used, and not the last
    // ciphertext bytes.
    EXPECT_BYTES(des.GetIV(), ecb.EncryptECB(first));

    // The chain must be rewound to the IV before decrypting, as the encryption moved it.
    des.SetIV(iv);
    EXPECT_EQ(des.DecryptCBC(cipher), plain);

    // Shorter than a block: only the mask of E(IV).
    des.SetIV(iv);
    // With no full block, the mask comes from encrypting the IV itself.
    EXPECT_BYTES(des.EncryptCBC("abc"), Xor("abc", ecb.EncryptECB(iv)));
}

TEST(synacrypt, EveryModeRoundTripsAnyLength)
{
    for (const CipherKind& kind : CipherKinds()) {
        for (const ModePair& mode : Modes) {
            // The sizes cover empty input, under one block, exactly 8 and 16, and tails past one
            // and two blocks for both block sizes.
            for (std::size_t size : {0, 1, 7, 8, 13, 16, 20, 31, 33}) {
                SCOPED_TRACE(std::string(kind.name) + " " + mode.name + " " + std::to_string(size));
                // Seeding from the size makes each case's key, IV and data repeatable on its own.
                std::mt19937 rng{static_cast<unsigned>(size)};
                const std::string key = RandomBytes(rng, kind.keySize), iv = RandomBytes(rng, kind.block);
                const std::string plain = RandomBytes(rng, size);
                auto cipher = kind.make(key);
                cipher->SetIV(iv);
                const std::string encrypted = ((*cipher).*mode.encrypt)(plain);
                // No mode pads: the ciphertext length equals the plaintext length, zero included.
                EXPECT_EQ(encrypted.size(), size);
                cipher->SetIV(iv);
                EXPECT_BYTES(((*cipher).*mode.decrypt)(encrypted), plain);
            }
        }
    }
}

TEST(synacrypt, ChainCarriesAcrossCalls)
{
    // 32 bytes in one call equal two calls of 16 without a Reset between; for
    // CFB-8 the split may fall anywhere.
    for (const CipherKind& kind : CipherKinds()) {
        for (const ModePair& mode : Modes) {
            SCOPED_TRACE(std::string(kind.name) + " " + mode.name);
            // No SetIV is called here, so both objects start from the default chain E(0).
            // Reseeding per pair gives every kind and mode the same key and data.
            std::mt19937 rng(32);
            const std::string key = RandomBytes(rng, kind.keySize), plain = RandomBytes(rng, 32);
            auto whole = kind.make(key);
            auto parts = kind.make(key);
            const std::string once = ((*whole).*mode.encrypt)(plain);
            std::string twice = ((*parts).*mode.encrypt)(plain.substr(0, 16));
            twice += ((*parts).*mode.encrypt)(plain.substr(16));
            EXPECT_BYTES(twice, once);
            // After both paths, the chains must also agree, not just the output.
            EXPECT_BYTES(parts->GetIV(), whole->GetIV());
            // Reset starts the chain again.
            parts->Reset();
            EXPECT_BYTES(((*parts).*mode.encrypt)(plain), once);
        }
    }
}

TEST(synacrypt, GetIVReturnsChainingValue)
{
    TSynaAes aes(Bytes(ModesKey));
    aes.SetIV(Bytes(ModesIV));
    EXPECT_BYTES(aes.GetIV(), Bytes(ModesIV));
    aes.EncryptCBC(Bytes(ModesPlain));
    // CBC leaves the last ciphertext block, bytes 48 to 63 of the 64-byte output, as the chain.
    EXPECT_BYTES(aes.GetIV(), Bytes(std::span(ModesCBC + 48, 16)));
    aes.Reset();
    // Reset returns to the value from SetIV, not to the default E(0).
    EXPECT_BYTES(aes.GetIV(), Bytes(ModesIV));
}

TEST(synacrypt, CtrCounterCarries)
{
    // The counter counts as one big-endian number with carry. For example, ...00 ff ff becomes
    // ...01 00 00, all ff wraps to all zeros, and 12 ff...ff becomes 13 00...00.
    struct Case { std::string counter; std::string next; };
    const Case cases[] = {
        {std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\x00\xff\xff", 16), std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\x01\0\0", 16)},
        {std::string(16, '\xff'), std::string(16, '\0')},
        {std::string("\x12\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 16),
         std::string("\x13\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.counter));
        TSynaAes aes(Bytes(ModesKey));
        aes.SetIV(c.counter);
        // A zero plaintext makes the output the raw keystream, which must be E(counter).
        const std::string keystream = aes.EncryptCTR(std::string(16, '\0'));
        EXPECT_BYTES(aes.GetIV(), c.next);
        EXPECT_BYTES(keystream, aes.EncryptECB(c.counter));
        // A tail also consumes one counter value.
        aes.SetIV(c.counter);
        // A one-byte input still uses up a whole counter value, so the chain advances by exactly
        // one.
        aes.EncryptCTR("x");
        EXPECT_BYTES(aes.GetIV(), c.next);
    }
    // Eight-byte blocks carry the same way.
    TSynaDes des(Bytes(Fips81Key));
    // The same carry applies within an eight-byte DES block.
    des.SetIV(std::string("\0\0\0\0\0\x00\xff\xff", 8));
    des.EncryptCTR("12345678");
    EXPECT_BYTES(des.GetIV(), std::string("\0\0\0\0\0\x01\0\0", 8));
}

TEST(synacrypt, MatchesOpenSSLOnRandomInput)
{
    // A fixed seed makes every round repeatable. A single generator runs through all kinds, so
    // each round's data depends on the rounds before it.
    std::mt19937 rng(800);
    for (const CipherKind& kind : CipherKinds()) {
        for (int round = 0; round < 40; ++round) {
            const std::string key = RandomBytes(rng, kind.keySize), iv = RandomBytes(rng, kind.block);
            const std::string refKey = kind.openSSLKey(key);
            const std::size_t blocks = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
            // The plaintext length is blocks × block + tail. For example, AES with 3 blocks and a
            // tail of 5 gives 53 bytes, and whole holds the first 48.
            const std::size_t tail = std::uniform_int_distribution<std::size_t>(0, kind.block - 1)(rng);
            const std::string whole = RandomBytes(rng, blocks * kind.block);
            const std::string plain = whole + RandomBytes(rng, tail);
            SCOPED_TRACE(std::string(kind.name) + " round " + std::to_string(round) + ", " +
                         std::to_string(plain.size()) + " bytes");
            // Each mode check uses a new object with the same IV, so no check inherits another's
            // chain.
            auto ours = [&] {
                auto c = kind.make(key);
                c->SetIV(iv);
                return c;
            };

            std::string ecb;
            auto ecbCipher = kind.make(key);
            // ECB is compared over whole blocks only, since EVP with padding off rejects a partial
            // block.
            for (std::size_t at = 0; at < whole.size(); at += kind.block)
                ecb += ecbCipher->EncryptECB(whole.substr(at, kind.block));
            EXPECT_BYTES(ecb, OpenSSLCrypt(kind.ecb, refKey, {}, whole, true));

            // CBC over whole blocks is the standard; the tail is masked with
            // E(last ciphertext block), or E(IV) when there is none.
            const std::string cbcWhole = OpenSSLCrypt(kind.cbc, refKey, iv, whole, true);
            // The mask source is the last ciphertext block, or the IV when blocks is 0 and there
            // is no ciphertext block.
            const std::string lastBlock = blocks ? cbcWhole.substr(cbcWhole.size() - kind.block) : iv;
            const std::string mask = OpenSSLCrypt(kind.ecb, refKey, {}, lastBlock, true);
            // Xor keeps the tail's length, so a zero tail adds nothing and cbc equals cbcWhole.
            const std::string cbc = cbcWhole + Xor(plain.substr(whole.size()), mask);
            EXPECT_BYTES(ours()->EncryptCBC(plain), cbc);
            EXPECT_BYTES(ours()->DecryptCBC(cbc), plain);
            // Decrypting whole blocks is also checked against EVP's own CBC decryption.
            EXPECT_BYTES(ours()->DecryptCBC(cbcWhole), OpenSSLCrypt(kind.cbc, refKey, iv, cbcWhole, false));

            // The CFB, OFB and CTR modes take any length in EVP without padding, so the full
            // plaintext including the tail is compared directly.
            const std::string cfb8 = OpenSSLCrypt(kind.cfb8, refKey, iv, plain, true);
            EXPECT_BYTES(ours()->EncryptCFB8bit(plain), cfb8);
            EXPECT_BYTES(ours()->DecryptCFB8bit(cfb8), plain);

            const std::string cfb = OpenSSLCrypt(kind.cfbBlock, refKey, iv, plain, true);
            EXPECT_BYTES(ours()->EncryptCFBblock(plain), cfb);
            EXPECT_BYTES(ours()->DecryptCFBblock(cfb), plain);

            const std::string ofb = OpenSSLCrypt(kind.ofb, refKey, iv, plain, true);
            EXPECT_BYTES(ours()->EncryptOFB(plain), ofb);
            EXPECT_BYTES(ours()->DecryptOFB(ofb), plain);

            // CTR: OpenSSL has it for AES only; build the keystream from its ECB
            // for every cipher, and check AES against EVP's CTR as well.
            std::string counter = iv, keystream;
            while (keystream.size() < plain.size()) {
                keystream += OpenSSLCrypt(kind.ecb, refKey, {}, counter, true);
                // Walks from the last byte toward the first. A byte that wraps to zero carries
                // into the next one, and the first byte that does not wrap stops the loop,
                // matching the carries in CtrCounterCarries.
                for (std::size_t i = counter.size(); i-- > 0;)
                    if (++counter[i] != 0)
                        break;
            }
            // The keystream may run up to one block minus one byte past the plaintext. Xor drops
            // the excess.
            const std::string ctr = Xor(plain, keystream);
            EXPECT_BYTES(ours()->EncryptCTR(plain), ctr);
            EXPECT_BYTES(ours()->DecryptCTR(ctr), plain);
            // Only AES has 16-byte blocks here. keySize then picks the matching EVP CTR cipher.
            if (kind.block == 16) {
                const EVP_CIPHER* evpCtr = kind.keySize == 16 ? EVP_aes_128_ctr()
                                         : kind.keySize == 24 ? EVP_aes_192_ctr()
                                                              : EVP_aes_256_ctr();
                EXPECT_BYTES(ctr, OpenSSLCrypt(evpCtr, refKey, iv, plain, true));
            }
        }
    }
}
