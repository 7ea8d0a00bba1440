#pragma once
// Byte-string helpers shared by the tests of the codecs, digests and ciphers.

#include <cctype>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

inline std::string Bytes(std::span<const std::uint8_t> bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// Compare as hex so that a failure prints readable bytes.
#define EXPECT_BYTES(actual, expected) EXPECT_EQ(Hex(actual), Hex(expected))

inline std::string RandomBytes(std::mt19937& rng, std::size_t size)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out(size, '\0');
    for (char& c : out)
        c = char(byte(rng));
    return out;
}

// Upper-case byte pairs separated by blanks ("30 0A 02"), the way encodings are written
// down in the BER and message tests.
inline std::string SpacedHex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

// The bytes written as hex digits; anything else between them (blanks, line breaks)
// is passed over.
inline std::string HexBytes(std::string_view hex)
{
    std::string bytes;
    int nibbles = 0;
    unsigned value = 0;
    for (char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            continue;
        value = value * 16 +
                static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++nibbles == 2) {
            bytes += static_cast<char>(value);
            nibbles = 0;
            value = 0;
        }
    }
    return bytes;
}
