#pragma once
// Byte helpers for wire formats and ciphers: integers loaded from and stored into
// byte buffers in a stated byte order, integers as byte strings, and a text padded
// with zero bytes or cut to a length. The pointer forms read or write exactly the
// width named; the caller has checked the buffer's length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Viewed as unsigned bytes.
inline std::span<const std::uint8_t> AsByteSpan(std::string_view data) noexcept
{
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
}

inline std::uint16_t LoadBE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint16_t LoadLE16(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Up to eight bytes, most significant first.
inline std::uint64_t LoadBE(std::span<const std::uint8_t> bytes) noexcept
{
    std::uint64_t value = 0;
    for (const std::uint8_t b : bytes)
        value = value << 8 | b;
    return value;
}

inline void StoreLE16(std::uint16_t v, std::uint8_t* p) noexcept
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void StoreBE32(std::uint32_t v, std::uint8_t* p) noexcept
{
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline void StoreLE32(std::uint32_t v, std::uint8_t* p) noexcept
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// The low Width bytes of value, most significant first: BigEndianBytes<4>(1) is
// "\0\0\0\1".
template <std::size_t Width>
std::string BigEndianBytes(std::uint64_t value)
{
    static_assert(Width >= 1 && Width <= 8);
    std::string bytes(Width, '\0');
    for (std::size_t i = Width; i-- > 0; value >>= 8)
        bytes[i] = static_cast<char>(value & 0xFF);
    return bytes;
}

// The first length bytes of value, padded with zero bytes when it is shorter.
inline std::string PadTo(std::string_view value, std::size_t length)
{
    std::string result(value.substr(0, length));
    result.resize(length, '\0');
    return result;
}
