#pragma once
// A 16-byte identifier with the classic text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

struct TGUID
{
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};

    static const TGUID Empty;

    bool IsEmpty() const noexcept;
    // 38 characters, braces, upper-case hexadecimal.
    std::string ToString() const;

    friend bool operator==(const TGUID&, const TGUID&) noexcept = default;
    // Orders by the bytes as they lie in memory (D1 to D3 least significant
    // byte first on this little-endian target), the way mapping files group devices.
    friend std::strong_ordering operator<=>(const TGUID& left, const TGUID& right) noexcept;
};

static_assert(std::is_trivially_copyable_v<TGUID> && sizeof(TGUID) == 16);

inline constexpr TGUID TGUID::Empty{};

// Accepts exactly the 38-character form with braces, hexadecimal of either case.
bool TryStringToGUID(std::string_view text, TGUID& guid);
