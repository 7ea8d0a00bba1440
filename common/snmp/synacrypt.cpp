#include "synacrypt.h"

#include "Common.Bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

// Block sizes are 8 or 16; scratch blocks are sized for the larger.
constexpr std::size_t MaxBlock = 16;

inline void XorInto(std::uint8_t* target, const std::uint8_t* value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        target[i] ^= value[i];
}

inline const std::uint8_t* AsBytes(std::string_view data) { return reinterpret_cast<const std::uint8_t*>(data.data()); }
inline std::uint8_t* AsBytes(std::string& data) { return reinterpret_cast<std::uint8_t*>(data.data()); }

// ---- DES (FIPS 46-3) ---------------------------------------------------------
// Bit positions in the tables are 1-based from the most significant bit, as
// the standard writes them.

constexpr std::uint8_t IPBits[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr std::uint8_t PBits[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

constexpr std::uint8_t PC1Bits[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

constexpr std::uint8_t PC2Bits[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

constexpr int KeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t SBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Output bit i (of outBits) is input bit table[i] (of inBits).
constexpr std::uint64_t Permute(std::uint64_t in, const std::uint8_t* table, int outBits, int inBits)
{
    std::uint64_t out = 0;
    for (int i = 0; i < outBits; ++i)
        out = out << 1 | ((in >> (inBits - table[i])) & 1);
    return out;
}

// The rounds keep both halves rotated left by one bit. The expansion E then
// needs no bit shuffling: every S-box input is six adjacent bits, and the four
// odd boxes sit in the halves' bytes after one rotation by four, the four even
// boxes without it. The subkeys are stored to match (see DoInit).

// Exchanges the bits of a under mask << n with the bits of b under mask; its
// own inverse.
constexpr void perm_op(std::uint32_t& a, std::uint32_t& b, int n, std::uint32_t mask)
{
    const std::uint32_t t = ((a >> n) ^ b) & mask;
    b ^= t;
    a ^= t << n;
}

// The initial permutation, as five exchanges and the rotation of the halves;
// l and r are the block's first and second big-endian words.
constexpr void InitialPermutation(std::uint32_t& l, std::uint32_t& r)
{
    perm_op(l, r, 4, 0x0F0F0F0F);
    perm_op(l, r, 16, 0x0000FFFF);
    perm_op(r, l, 2, 0x33333333);
    perm_op(r, l, 8, 0x00FF00FF);
    r = std::rotl(r, 1);
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    l = std::rotl(l, 1);
}

// Its inverse: the same steps in reverse order.
constexpr void FinalPermutation(std::uint32_t& l, std::uint32_t& r)
{
    l = std::rotr(l, 1);
    const std::uint32_t t = (l ^ r) & 0xAAAAAAAA;
    l ^= t;
    r ^= t;
    r = std::rotr(r, 1);
    perm_op(r, l, 8, 0x00FF00FF);
    perm_op(r, l, 2, 0x33333333);
    perm_op(l, r, 16, 0x0000FFFF);
    perm_op(l, r, 4, 0x0F0F0F0F);
}

constexpr std::uint64_t RotateHalvesLeft(std::uint64_t x)
{
    return std::uint64_t(std::rotl(std::uint32_t(x >> 32), 1)) << 32 | std::rotl(std::uint32_t(x), 1);
}

// The exchanges are linear, so agreeing with the standard's table on every
// single-bit input proves them right for all inputs.
constexpr bool PermutationsMatchTable()
{
    std::uint8_t fpBits[64] = {};
    for (int i = 0; i < 64; ++i)
        fpBits[IPBits[i] - 1] = std::uint8_t(i + 1);
    for (int bit = 0; bit < 64; ++bit) {
        const std::uint64_t in = std::uint64_t(1) << bit;
        std::uint32_t l = std::uint32_t(in >> 32);
        std::uint32_t r = std::uint32_t(in);
        InitialPermutation(l, r);
        if ((std::uint64_t(l) << 32 | r) != RotateHalvesLeft(Permute(in, IPBits, 64, 64)))
            return false;
        const std::uint64_t rotated = RotateHalvesLeft(in);
        l = std::uint32_t(rotated >> 32);
        r = std::uint32_t(rotated);
        FinalPermutation(l, r);
        if ((std::uint64_t(l) << 32 | r) != Permute(in, fpBits, 64, 64))
            return false;
    }
    return true;
}

static_assert(PermutationsMatchTable());

struct TDesTables
{
    // S-box s followed by P and the rotation of the halves, indexed by a byte
    // whose low six bits are the S-box input: the two bits above, left over
    // from the other half-word, are ignored, so the lookup needs no mask.
    std::uint32_t SP[8][256];
    // PC1 seven key bits at a time (the parity bit dropped): key byte i holds
    // bits 8i+1 .. 8i+7; the result is C in bits 55..28 and D in bits 27..0.
    std::uint64_t PC1[8][128];
    // PC2 on seven bits of C (chunks 0..3 from the top) or of D (chunks 4..7),
    // straight into the two subkey words (first word in the upper half).
    std::uint64_t PC2[8][128];
};

// The 48-bit subkey in the order of the standard, regrouped: S-boxes 1, 3, 5, 7
// in the bytes of the first word from the top, 2, 4, 6, 8 in the second.
constexpr std::uint64_t SubkeyWords(std::uint64_t subkey)
{
    std::uint32_t words[2] = {};
    for (int box = 0; box < 8; ++box)
        words[box % 2] |= std::uint32_t((subkey >> (42 - 6 * box)) & 63) << (24 - 8 * (box / 2));
    return std::uint64_t(words[0]) << 32 | words[1];
}

constexpr TDesTables MakeDesTables()
{
    TDesTables t{};
    for (int s = 0; s < 8; ++s)
        for (int x = 0; x < 256; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 15;
            const std::uint64_t out = std::uint64_t(SBoxes[s][row][col]) << (28 - 4 * s);
            t.SP[s][x] = std::rotl(std::uint32_t(Permute(out, PBits, 32, 32)), 1);
        }
    for (int byte = 0; byte < 8; ++byte)
        for (int v = 0; v < 128; ++v)
            t.PC1[byte][v] = Permute(std::uint64_t(v) << (57 - 8 * byte), PC1Bits, 56, 64);
    for (int chunk = 0; chunk < 8; ++chunk)
        for (int v = 0; v < 128; ++v)
            t.PC2[chunk][v] = SubkeyWords(Permute(std::uint64_t(v) << (49 - 7 * chunk), PC2Bits, 48, 56));
    return t;
}

constexpr TDesTables DesTables = MakeDesTables();

// The round function on a (rotated) half and one subkey.
inline std::uint32_t DesF(std::uint32_t x, const std::uint32_t* k)
{
    const auto& sp = DesTables.SP;
    const std::uint32_t a = std::rotr(x, 4) ^ k[0];
    const std::uint32_t b = x ^ k[1];
    return sp[0][a >> 24] ^ sp[2][(a >> 16) & 0xFF] ^ sp[4][(a >> 8) & 0xFF] ^ sp[6][a & 0xFF] ^
           sp[1][b >> 24] ^ sp[3][(b >> 16) & 0xFF] ^ sp[5][(b >> 8) & 0xFF] ^ sp[7][b & 0xFF];
}

// N blocks side by side. One block's rounds form a single chain of dependent
// table lookups; independent blocks (CBC decryption) fill the gaps in it.
template <std::size_t N>
struct TDesBlocks
{
    std::uint32_t L[N];
    std::uint32_t R[N];

    // Through InitialPermutation.
    explicit TDesBlocks(const std::uint8_t* blocks)
    {
        for (std::size_t i = 0; i < N; ++i) {
            L[i] = LoadBE32(blocks + 8 * i);
            R[i] = LoadBE32(blocks + 8 * i + 4);
            InitialPermutation(L[i], R[i]);
        }
    }

    void Store(std::uint8_t* blocks)
    {
        for (std::size_t i = 0; i < N; ++i) {
            FinalPermutation(L[i], R[i]);
            StoreBE32(L[i], blocks + 8 * i);
            StoreBE32(R[i], blocks + 8 * i + 4);
        }
    }

    // Sixteen rounds, leaving the halves in the order FinalPermutation (or the
    // next stage of triple DES) takes: the halves are not swapped after the
    // last round, which the two half-rounds per step turn into an exchange here.
    template <bool Decrypt>
    void Rounds(const std::uint32_t* keys)
    {
        for (int step = 0; step < 8; ++step) {
            const int first = Decrypt ? 15 - 2 * step : 2 * step;
            const int second = Decrypt ? first - 1 : first + 1;
            for (std::size_t i = 0; i < N; ++i)
                L[i] ^= DesF(R[i], keys + 2 * first);
            for (std::size_t i = 0; i < N; ++i)
                R[i] ^= DesF(L[i], keys + 2 * second);
        }
        for (std::size_t i = 0; i < N; ++i)
            std::swap(L[i], R[i]);
    }
};

// Applies rounds (given TDesBlocks<n>&) to count blocks, Group at a time.
template <std::size_t Group, typename TRounds>
void DesInGroups(std::uint8_t* blocks, std::size_t count, TRounds rounds)
{
    for (; count >= Group; count -= Group, blocks += 8 * Group) {
        TDesBlocks<Group> group(blocks);
        rounds(group);
        group.Store(blocks);
    }
    for (; count != 0; --count, blocks += 8) {
        TDesBlocks<1> single(blocks);
        rounds(single);
        single.Store(blocks);
    }
}

// Blocks decrypted side by side: four ran faster than two or three.
constexpr std::size_t DesGroup = 4;

// ---- AES (FIPS 197) ----------------------------------------------------------

constexpr std::uint8_t GMul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t p = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1)
            p ^= a;
        const bool carry = a & 0x80;
        a = std::uint8_t(a << 1);
        if (carry)
            a ^= 0x1B;
        b >>= 1;
    }
    return p;
}

struct TAesTables
{
    std::uint8_t SBox[256];
    std::uint8_t InvSBox[256];
    std::uint32_t Te[4][256];   // SubBytes with MixColumns, Te[n] = Te[0] rotated right by 8n bits
    std::uint32_t Td[4][256];   // InvSubBytes with InvMixColumns
};

constexpr TAesTables MakeAesTables()
{
    TAesTables t{};
    for (int a = 0; a < 256; ++a) {
        // a^254 is the multiplicative inverse (and maps 0 to 0).
        std::uint8_t inverse = 1;
        for (int bit = 7; bit >= 0; --bit) {
            inverse = GMul(inverse, inverse);
            if ((254 >> bit) & 1)
                inverse = GMul(inverse, std::uint8_t(a));
        }
        const std::uint8_t s = std::uint8_t(inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2) ^
                                            std::rotl(inverse, 3) ^ std::rotl(inverse, 4) ^ 0x63);
        t.SBox[a] = s;
        t.InvSBox[s] = std::uint8_t(a);
    }
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = t.SBox[x];
        const std::uint8_t si = t.InvSBox[x];
        const std::uint32_t te = std::uint32_t(GMul(s, 2)) << 24 | std::uint32_t(s) << 16 | std::uint32_t(s) << 8 |
                                 GMul(s, 3);
        const std::uint32_t td = std::uint32_t(GMul(si, 14)) << 24 | std::uint32_t(GMul(si, 9)) << 16 |
                                 std::uint32_t(GMul(si, 13)) << 8 | GMul(si, 11);
        for (int n = 0; n < 4; ++n) {
            t.Te[n][x] = std::rotr(te, 8 * n);
            t.Td[n][x] = std::rotr(td, 8 * n);
        }
    }
    return t;
}

constexpr TAesTables AesTables = MakeAesTables();

inline std::uint32_t SubWord(std::uint32_t w)
{
    const auto& s = AesTables.SBox;
    return std::uint32_t(s[w >> 24]) << 24 | std::uint32_t(s[(w >> 16) & 0xFF]) << 16 |
           std::uint32_t(s[(w >> 8) & 0xFF]) << 8 | s[w & 0xFF];
}

// InvMixColumns of one round-key word; Td already holds InvSubBytes, which the
// S-box lookup cancels.
inline std::uint32_t InvMixColumn(std::uint32_t w)
{
    const auto& td = AesTables.Td;
    const auto& s = AesTables.SBox;
    return td[0][s[w >> 24]] ^ td[1][s[(w >> 16) & 0xFF]] ^ td[2][s[(w >> 8) & 0xFF]] ^ td[3][s[w & 0xFF]];
}

} // namespace

// ---- TSynaBlockCipher ----------------------------------------------------------

TSynaBlockCipher::TSynaBlockCipher(std::string_view key)
{
    Create(key);
}

void TSynaBlockCipher::Create(std::string_view key)
{
    InitKey(key);
    IV = EncryptECB(std::string(GetSize(), '\0'));
    Reset();
}

void TSynaBlockCipher::InitKey(std::string_view) {}

std::size_t TSynaBlockCipher::GetSize() const
{
    return 8;
}

void TSynaBlockCipher::SetIV(std::string_view value)
{
    IV = PadTo(value, GetSize());
    Reset();
}

std::string TSynaBlockCipher::GetIV() const
{
    return CV;
}

void TSynaBlockCipher::Reset()
{
    CV = IV;
}

void TSynaBlockCipher::EncryptInPlace(std::uint8_t*) const {}

void TSynaBlockCipher::DecryptInPlace(std::uint8_t*) const {}

void TSynaBlockCipher::DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const
{
    const std::size_t b = GetSize();
    for (; count != 0; --count, blocks += b)
        DecryptInPlace(blocks);
}

std::string TSynaBlockCipher::EncryptECB(std::string_view block)
{
    std::string out = PadTo(block, GetSize());
    EncryptInPlace(AsBytes(out));
    return out;
}

std::string TSynaBlockCipher::DecryptECB(std::string_view block)
{
    std::string out = PadTo(block, GetSize());
    DecryptInPlace(AsBytes(out));
    return out;
}

// In every mode a tail shorter than a block is XORed with the next encryption
// of the chaining value, the same in both directions.

std::string TSynaBlockCipher::EncryptCBC(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    std::size_t left = out.size();
    for (; left >= b; left -= b, p += b) {
        XorInto(p, cv, b);
        EncryptInPlace(p);
        std::memcpy(cv, p, b);
    }
    if (left != 0) {
        EncryptInPlace(cv);
        XorInto(p, cv, left);
    }
    return out;
}

std::string TSynaBlockCipher::DecryptCBC(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    // The blocks decrypt independently of each other; the chaining is only the
    // XOR with the ciphertext before, which data still holds.
    const std::size_t blocks = out.size() / b;
    DecryptBlocksInPlace(p, blocks);
    const std::uint8_t* previous = cv;
    for (std::size_t i = 0; i < blocks; ++i, p += b) {
        XorInto(p, previous, b);
        previous = AsBytes(data) + i * b;
    }
    if (blocks != 0)
        std::memcpy(cv, previous, b);
    const std::size_t left = out.size() - blocks * b;
    if (left != 0) {
        EncryptInPlace(cv);
        XorInto(p, cv, left);
    }
    return out;
}

std::string TSynaBlockCipher::EncryptCFB8bit(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* cv = Chain();
    std::uint8_t key[MaxBlock];
    for (char& c : out) {
        std::memcpy(key, cv, b);
        EncryptInPlace(key);
        c = char(std::uint8_t(c) ^ key[0]);
        std::memmove(cv, cv + 1, b - 1);
        cv[b - 1] = std::uint8_t(c);
    }
    return out;
}

std::string TSynaBlockCipher::DecryptCFB8bit(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* cv = Chain();
    std::uint8_t key[MaxBlock];
    for (char& c : out) {
        std::memcpy(key, cv, b);
        EncryptInPlace(key);
        std::memmove(cv, cv + 1, b - 1);
        cv[b - 1] = std::uint8_t(c);
        c = char(std::uint8_t(c) ^ key[0]);
    }
    return out;
}

std::string TSynaBlockCipher::EncryptCFBblock(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    std::size_t left = out.size();
    for (; left >= b; left -= b, p += b) {
        EncryptInPlace(cv);
        XorInto(p, cv, b);
        std::memcpy(cv, p, b);
    }
    if (left != 0) {
        EncryptInPlace(cv);
        XorInto(p, cv, left);
    }
    return out;
}

std::string TSynaBlockCipher::DecryptCFBblock(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    std::size_t left = out.size();
    for (; left >= b; left -= b, p += b) {
        EncryptInPlace(cv);
        for (std::size_t i = 0; i < b; ++i) {
            const std::uint8_t c = p[i];
            p[i] = std::uint8_t(c ^ cv[i]);
            cv[i] = c;
        }
    }
    if (left != 0) {
        EncryptInPlace(cv);
        XorInto(p, cv, left);
    }
    return out;
}

std::string TSynaBlockCipher::EncryptOFB(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    for (std::size_t left = out.size(); left != 0;) {
        const std::size_t n = std::min(left, b);
        EncryptInPlace(cv);
        XorInto(p, cv, n);
        p += n;
        left -= n;
    }
    return out;
}

std::string TSynaBlockCipher::DecryptOFB(std::string_view data)
{
    return EncryptOFB(data);
}

std::string TSynaBlockCipher::EncryptCTR(std::string_view data)
{
    const std::size_t b = GetSize();
    std::string out(data);
    std::uint8_t* p = AsBytes(out);
    std::uint8_t* cv = Chain();
    std::uint8_t key[MaxBlock];
    for (std::size_t left = out.size(); left != 0;) {
        const std::size_t n = std::min(left, b);
        std::memcpy(key, cv, b);
        EncryptInPlace(key);
        // The whole counter block is one big-endian number; carries run to the first byte.
        for (std::size_t i = b; i-- > 0;)
            if (++cv[i] != 0)
                break;
        XorInto(p, key, n);
        p += n;
        left -= n;
    }
    return out;
}

std::string TSynaBlockCipher::DecryptCTR(std::string_view data)
{
    return EncryptCTR(data);
}

// ---- DES -----------------------------------------------------------------------

void TSynaCustomDes::DoInit(std::string_view key, TDesKeyData& keyData)
{
    const auto& t = DesTables;
    std::uint64_t cd = 0;
    for (std::size_t i = 0; i < 8; ++i)
        cd |= t.PC1[i][i < key.size() ? std::uint8_t(key[i]) >> 1 : 0];
    std::uint32_t c = std::uint32_t(cd >> 28);
    std::uint32_t d = std::uint32_t(cd & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        const int s = KeyShifts[round];
        c = ((c << s) | (c >> (28 - s))) & 0x0FFFFFFF;
        d = ((d << s) | (d >> (28 - s))) & 0x0FFFFFFF;
        const std::uint64_t words = t.PC2[0][c >> 21] ^ t.PC2[1][(c >> 14) & 127] ^ t.PC2[2][(c >> 7) & 127] ^
                                    t.PC2[3][c & 127] ^ t.PC2[4][d >> 21] ^ t.PC2[5][(d >> 14) & 127] ^
                                    t.PC2[6][(d >> 7) & 127] ^ t.PC2[7][d & 127];
        keyData[2 * round] = std::uint32_t(words >> 32);
        keyData[2 * round + 1] = std::uint32_t(words);
    }
}

void TSynaCustomDes::EncryptBlock(std::uint8_t* block, const TDesKeyData& keyData)
{
    TDesBlocks<1> x(block);
    x.Rounds<false>(keyData.data());
    x.Store(block);
}

void TSynaCustomDes::DecryptBlock(std::uint8_t* block, const TDesKeyData& keyData)
{
    TDesBlocks<1> x(block);
    x.Rounds<true>(keyData.data());
    x.Store(block);
}

TSynaDes::TSynaDes(std::string_view key)
{
    Create(key);
}

void TSynaDes::InitKey(std::string_view key)
{
    DoInit(key.substr(0, 8), KeyData);
}

void TSynaDes::EncryptInPlace(std::uint8_t* block) const
{
    EncryptBlock(block, KeyData);
}

void TSynaDes::DecryptInPlace(std::uint8_t* block) const
{
    DecryptBlock(block, KeyData);
}

void TSynaDes::DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const
{
    DesInGroups<DesGroup>(blocks, count, [this](auto& x) { x.template Rounds<true>(KeyData.data()); });
}

TSyna3Des::TSyna3Des(std::string_view key)
{
    Create(key);
}

void TSyna3Des::InitKey(std::string_view key)
{
    const std::string k = PadTo(key, 24);
    const std::string_view all(k);
    DoInit(all.substr(0, 8), KeyData[0]);
    DoInit(all.substr(8, 8), KeyData[1]);
    if (key.size() > 16)
        DoInit(all.substr(16, 8), KeyData[2]);
    else
        KeyData[2] = KeyData[0];
}

// The final permutation of one stage and the initial permutation of the next
// cancel, so only the outer ones are done.
void TSyna3Des::EncryptInPlace(std::uint8_t* block) const
{
    TDesBlocks<1> x(block);
    x.Rounds<false>(KeyData[0].data());
    x.Rounds<true>(KeyData[1].data());
    x.Rounds<false>(KeyData[2].data());
    x.Store(block);
}

void TSyna3Des::DecryptInPlace(std::uint8_t* block) const
{
    TDesBlocks<1> x(block);
    x.Rounds<true>(KeyData[2].data());
    x.Rounds<false>(KeyData[1].data());
    x.Rounds<true>(KeyData[0].data());
    x.Store(block);
}

void TSyna3Des::DecryptBlocksInPlace(std::uint8_t* blocks, std::size_t count) const
{
    DesInGroups<DesGroup>(blocks, count, [this](auto& x) {
        x.template Rounds<true>(KeyData[2].data());
        x.template Rounds<false>(KeyData[1].data());
        x.template Rounds<true>(KeyData[0].data());
    });
}

// ---- AES -----------------------------------------------------------------------

TSynaAes::TSynaAes(std::string_view key)
{
    Create(key);
}

std::size_t TSynaAes::GetSize() const
{
    return 16;
}

void TSynaAes::InitKey(std::string_view key)
{
    key = key.substr(0, 32);
    const std::size_t size = key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32;
    const std::string k = PadTo(key, size);
    const int nk = int(size / 4);
    numrounds = nk + 6;

    const int words = 4 * (numrounds + 1);
    for (int i = 0; i < nk; ++i)
        rk[i] = LoadBE32(AsBytes(k) + 4 * i);
    std::uint32_t rcon = 0x01;
    for (int i = nk; i < words; ++i) {
        std::uint32_t temp = rk[i - 1];
        if (i % nk == 0) {
            temp = SubWord(std::rotl(temp, 8)) ^ (rcon << 24);
            rcon = GMul(std::uint8_t(rcon), 2);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        rk[i] = rk[i - nk] ^ temp;
    }

    // The equivalent inverse cipher runs the round keys backwards, with
    // InvMixColumns applied to all but the first and the last.
    for (int round = 0; round <= numrounds; ++round)
        for (int j = 0; j < 4; ++j) {
            const std::uint32_t w = rk[4 * (numrounds - round) + j];
            drk[4 * round + j] = round == 0 || round == numrounds ? w : InvMixColumn(w);
        }
}

void TSynaAes::EncryptInPlace(std::uint8_t* block) const
{
    const auto& te = AesTables.Te;
    const auto& sb = AesTables.SBox;
    std::uint32_t s0 = LoadBE32(block) ^ rk[0];
    std::uint32_t s1 = LoadBE32(block + 4) ^ rk[1];
    std::uint32_t s2 = LoadBE32(block + 8) ^ rk[2];
    std::uint32_t s3 = LoadBE32(block + 12) ^ rk[3];
    const std::uint32_t* k = rk.data() + 4;
    for (int round = 1; round < numrounds; ++round, k += 4) {
        const std::uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xFF] ^ te[2][(s2 >> 8) & 0xFF] ^ te[3][s3 & 0xFF] ^ k[0];
        const std::uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xFF] ^ te[2][(s3 >> 8) & 0xFF] ^ te[3][s0 & 0xFF] ^ k[1];
        const std::uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xFF] ^ te[2][(s0 >> 8) & 0xFF] ^ te[3][s1 & 0xFF] ^ k[2];
        const std::uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xFF] ^ te[2][(s1 >> 8) & 0xFF] ^ te[3][s2 & 0xFF] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    auto last = [&sb](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t key) {
        return (std::uint32_t(sb[a >> 24]) << 24 | std::uint32_t(sb[(b >> 16) & 0xFF]) << 16 |
                std::uint32_t(sb[(c >> 8) & 0xFF]) << 8 | sb[d & 0xFF]) ^ key;
    };
    StoreBE32(last(s0, s1, s2, s3, k[0]), block);
    StoreBE32(last(s1, s2, s3, s0, k[1]), block + 4);
    StoreBE32(last(s2, s3, s0, s1, k[2]), block + 8);
    StoreBE32(last(s3, s0, s1, s2, k[3]), block + 12);
}

void TSynaAes::DecryptInPlace(std::uint8_t* block) const
{
    const auto& td = AesTables.Td;
    const auto& isb = AesTables.InvSBox;
    std::uint32_t s0 = LoadBE32(block) ^ drk[0];
    std::uint32_t s1 = LoadBE32(block + 4) ^ drk[1];
    std::uint32_t s2 = LoadBE32(block + 8) ^ drk[2];
    std::uint32_t s3 = LoadBE32(block + 12) ^ drk[3];
    const std::uint32_t* k = drk.data() + 4;
    for (int round = 1; round < numrounds; ++round, k += 4) {
        const std::uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xFF] ^ td[2][(s2 >> 8) & 0xFF] ^ td[3][s1 & 0xFF] ^ k[0];
        const std::uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xFF] ^ td[2][(s3 >> 8) & 0xFF] ^ td[3][s2 & 0xFF] ^ k[1];
        const std::uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xFF] ^ td[2][(s0 >> 8) & 0xFF] ^ td[3][s3 & 0xFF] ^ k[2];
        const std::uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xFF] ^ td[2][(s1 >> 8) & 0xFF] ^ td[3][s0 & 0xFF] ^ k[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    auto last = [&isb](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t key) {
        return (std::uint32_t(isb[a >> 24]) << 24 | std::uint32_t(isb[(b >> 16) & 0xFF]) << 16 |
                std::uint32_t(isb[(c >> 8) & 0xFF]) << 8 | isb[d & 0xFF]) ^ key;
    };
    StoreBE32(last(s0, s3, s2, s1, k[0]), block);
    StoreBE32(last(s1, s0, s3, s2, k[1]), block + 4);
    StoreBE32(last(s2, s1, s0, s3, k[2]), block + 8);
    StoreBE32(last(s3, s2, s1, s0, k[3]), block + 12);
}
