#pragma once
// Digests and keyed digests of SNMPv3 user-based security: MD5 (RFC 1321),
// SHA-1 (FIPS 180-1), HMAC over either (RFC 2104) and the long hash of the
// password-to-key algorithm (RFC 3414 A.2). Every input and output is a byte
// string; digests come back as raw bytes (16 for MD5, 20 for SHA-1).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct TMDCtx
{
    std::array<std::uint32_t, 4> State{};
    std::array<std::uint32_t, 2> Count{};      // input length in bits: [0] low word, [1] high word
    std::array<std::uint8_t, 64> BufAnsiChar{};
};

// One 64-byte block into the four chaining words (the MD5 rounds are MD5Transform).
using TMDTransform = void (*)(std::array<std::uint32_t, 4>& state, const std::uint8_t* block);

struct TSHA1Ctx
{
    std::uint32_t Hi = 0;                      // input length in bits, high word
    std::uint32_t Lo = 0;                      // input length in bits, low word
    std::array<std::uint8_t, 64> Buffer{};
    std::size_t Index = 0;                     // bytes waiting in Buffer
    std::array<std::uint32_t, 5> Hash{};
};

void MD5Transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block);

void MDInit(TMDCtx& context);
void MDUpdate(TMDCtx& context, std::string_view data, TMDTransform transform);
std::string MDFinal(TMDCtx& context, TMDTransform transform);

void SHA1init(TSHA1Ctx& context);
void SHA1Update(TSHA1Ctx& context, std::string_view data);
std::string SHA1Final(TSHA1Ctx& context);

std::string MD5(std::string_view data);
std::string SHA1(std::string_view data);

// The message comes first, the key second.
std::string HMAC_MD5(std::string_view text, std::string_view key);
std::string HMAC_SHA1(std::string_view text, std::string_view key);

// Digest of the first `length` bytes of the endless repetition of `value`.
// An empty value cannot be repeated to a positive length: that raises Exception
// "SNMPv3 password is empty" (SNMPv3 passwords are the only values passed here).
// Length 0 gives the digest of empty input.
std::string MD5LongHash(std::string_view value, std::size_t length);
std::string SHA1LongHash(std::string_view value, std::size_t length);
