/*
 * Implements MD5 and SHA-1 over 64-byte blocks, HMAC built on either, and a "long hash" that
 * digests a value repeated out to a given length. The MD functions (MDInit, MDUpdate, MDFinal)
 * take the block transform as a parameter, and MD5 passes MD5Transform. SHA-1 has its own init,
 * update and final functions built around SHA1Compress. Each context needs its init call, then any
 * number of updates, then one final. The one-shot MD5 and SHA1 functions back both the HMAC
 * functions and the long hashes, which throw Exception when asked to repeat an empty value.
 */
#include "synacode.h"

#include "Common.Bytes.h"
#include "Common.Exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Block length of both hashes and also the HMAC pad length, so keys longer than this are hashed
// first.
constexpr std::size_t BlockSize = 64;

inline std::uint32_t LRot32(std::uint32_t x, int n) { return std::rotl(x, n); }

// MD5 packs words little-endian, SHA-1 big-endian.

constexpr std::uint32_t MD5Sine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// One round of sixteen steps; each step's word index is (start + i * step) mod 16.
template <typename F>
inline void MD5Round(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x,
                     const std::uint32_t* sine, int start, int step, const int (&shift)[4], F f)
{
    // Each pass does four steps, and the a, d, c, b order of assignment rotates the roles of the
    // four words, so after four steps every word is back in its own position.
    for (int i = 0; i < 16; i += 4) {
        a = b + LRot32(a + f(b, c, d) + x[(start + i * step) & 15] + sine[i], shift[0]);
        d = a + LRot32(d + f(a, b, c) + x[(start + (i + 1) * step) & 15] + sine[i + 1], shift[1]);
        c = d + LRot32(c + f(d, a, b) + x[(start + (i + 2) * step) & 15] + sine[i + 2], shift[2]);
        b = c + LRot32(b + f(c, d, a) + x[(start + (i + 3) * step) & 15] + sine[i + 3], shift[3]);
    }
}

// Rotation amounts per round, one for each of the four step positions, repeated four times across
// the sixteen steps.
constexpr int Shift1[4] = {7, 12, 17, 22};
constexpr int Shift2[4] = {5, 9, 14, 20};
constexpr int Shift3[4] = {4, 11, 16, 23};
constexpr int Shift4[4] = {6, 10, 15, 21};

inline void Round1(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x)
{
    // Word index is i itself (start 0, step 1); the function takes bits of v where u is set and
    // bits of w elsewhere.
    MD5Round(a, b, c, d, x, MD5Sine, 0, 1, Shift1,
             [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return w ^ (u & (v ^ w)); });
}

inline void Round2(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x)
{
    // Indices run 1, 6, 11, 0, 5, 10, ...: start 1, step 5, e.g. step 3 gives (1 + 15) & 15 = 0.
    // Each round passes MD5Sine offset by 16 times its number, so it reads its own sixteen
    // constants.
    MD5Round(a, b, c, d, x, MD5Sine + 16, 1, 5, Shift2,
             [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return v ^ (w & (u ^ v)); });
}

inline void Round3(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x)
{
    // Indices run 5, 8, 11, 14, 1, 4, ...; the function is plain parity of the three words.
    MD5Round(a, b, c, d, x, MD5Sine + 32, 5, 3, Shift3,
             [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return u ^ v ^ w; });
}

inline void Round4(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, const std::uint32_t* x)
{
    // Indices run 0, 7, 14, 5, 12, ...; for example step 3 gives 21 & 15 = 5.
    MD5Round(a, b, c, d, x, MD5Sine + 48, 0, 7, Shift4,
             [](std::uint32_t u, std::uint32_t v, std::uint32_t w) { return v ^ (u | ~w); });
}

// F1 selects, F2 is parity and F3 is bitwise majority; F2 serves both the second and fourth stage.
inline std::uint32_t F1(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
inline std::uint32_t F2(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t F3(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (z & (x | y)); }

// One step; the caller rotates the roles of the five words instead of moving them.
template <int Stage>
inline void SHA1Step(std::uint32_t a, std::uint32_t& b, std::uint32_t c, std::uint32_t d, std::uint32_t& e,
                     std::uint32_t w)
{
    // Only e and b are written, so the five caller variables rotate their roles between steps
    // rather than being shifted one by one.
    if constexpr (Stage == 0)
        e += LRot32(a, 5) + F1(b, c, d) + 0x5A827999 + w;
    else if constexpr (Stage == 1)
        e += LRot32(a, 5) + F2(b, c, d) + 0x6ED9EBA1 + w;
    else if constexpr (Stage == 2)
        e += LRot32(a, 5) + F3(b, c, d) + 0x8F1BBCDC + w;
    else
        e += LRot32(a, 5) + F2(b, c, d) + 0xCA62C1D6 + w;
    b = LRot32(b, 30);
}

// Twenty steps of one stage, each drawing its schedule word from next(i).
template <int Stage, typename Next>
inline void SHA1Stage(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                      int first, Next next)
{
    // Each group of five steps is one full rotation of roles, which is why stages start at
    // multiples of five.
    for (int i = first; i < first + 20; i += 5) {
        SHA1Step<Stage>(a, b, c, d, e, next(i));
        SHA1Step<Stage>(e, a, b, c, d, next(i + 1));
        SHA1Step<Stage>(d, e, a, b, c, next(i + 2));
        SHA1Step<Stage>(c, d, e, a, b, next(i + 3));
        SHA1Step<Stage>(b, c, d, e, a, next(i + 4));
    }
}

void SHA1Compress(std::array<std::uint32_t, 5>& hash, const std::uint8_t* block)
{
    // The message schedule lives in a 16-word ring, filled as the steps need it.
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBE32(block + 4 * i);
    // Expands word i in place: (i+13), (i+8), (i+2) and i mod 16 are words i-3, i-8, i-14 and
    // i-16, so next(16) reads w[13], w[8], w[2] and w[0] and overwrites w[0]. It must be called in
    // increasing i, with each i once.
    auto next = [&w](int i) {
        return w[i & 15] = LRot32(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
    };

    std::uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
    // Steps 0 to 14 use the loaded words unchanged; step 15 follows separately because the group
    // of five for 15 to 19 switches to expanded words from 16 on.
    for (int i = 0; i < 15; i += 5) {
        SHA1Step<0>(a, b, c, d, e, w[i]);
        SHA1Step<0>(e, a, b, c, d, w[i + 1]);
        SHA1Step<0>(d, e, a, b, c, w[i + 2]);
        SHA1Step<0>(c, d, e, a, b, w[i + 3]);
        SHA1Step<0>(b, c, d, e, a, w[i + 4]);
    }
    SHA1Step<0>(a, b, c, d, e, w[15]);
    SHA1Step<0>(e, a, b, c, d, next(16));
    SHA1Step<0>(d, e, a, b, c, next(17));
    SHA1Step<0>(c, d, e, a, b, next(18));
    SHA1Step<0>(b, c, d, e, a, next(19));
    SHA1Stage<1>(a, b, c, d, e, 20, next);
    SHA1Stage<2>(a, b, c, d, e, 40, next);
    SHA1Stage<3>(a, b, c, d, e, 60, next);
    // Adds the block's result into the running hash.
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
}

// HMAC with a 64-byte block (RFC 2104); Digest is the one-shot function of the hash.
template <typename Digest>
std::string Hmac(std::string_view text, std::string_view key, Digest digest)
{
    // A key longer than 64 bytes is replaced by its digest; a shorter one needs no padding,
    // because pad bytes past the key are XORed with nothing and so act as XOR with zero.
    std::string hashedKey;
    if (key.size() > BlockSize) {
        hashedKey = digest(key);
        key = hashedKey;
    }
    std::string inner(BlockSize, '\x36');
    std::string outer(BlockSize, '\x5C');
    for (std::size_t i = 0; i < key.size(); ++i) {
        inner[i] = char(inner[i] ^ key[i]);
        outer[i] = char(outer[i] ^ key[i]);
    }
    // Inner hash covers the keyed pad plus the text; the outer hash covers the outer pad plus that
    // inner digest.
    inner.append(text);
    outer.append(digest(inner));
    return digest(outer);
}

// The repeated value goes to the digest in chunks of whole repetitions of at
// least this size: a one-mebibyte key localisation then costs a few dozen
// updates instead of one per password repetition.
constexpr std::size_t LongHashChunk = 16384;

template <typename Update>
void LongHashFeed(std::string_view value, std::size_t length, Update update)
{
    // Zero length returns before the empty check, so an empty value with length 0 gives the digest
    // of no data instead of throwing.
    if (length == 0)
        return;
    if (value.empty())
        throw Exception("SNMPv3 password is empty");
    std::string chunk;
    // With a 10-byte value: 1638 repetitions form a 16380-byte chunk; a length of 1048576 gives 64
    // full updates and a 256-byte tail. A value of 16384 bytes or more makes a chunk of one
    // repetition.
    const std::size_t repeats = std::max<std::size_t>(1, LongHashChunk / value.size());
    chunk.reserve(repeats * value.size());
    for (std::size_t i = 0; i < repeats; ++i)
        chunk.append(value);
    // Every chunk starts at a whole repetition, so the stream stays the same.
    for (std::size_t left = length / chunk.size(); left > 0; --left)
        update(std::string_view(chunk));
    const std::size_t rest = length % chunk.size();
    if (rest != 0)
        update(std::string_view(chunk).substr(0, rest));
}

} // namespace

// Decodes the block as sixteen little-endian words, runs the four rounds on copies of the state
// and adds the results back.
void MD5Transform(std::array<std::uint32_t, 4>& state, const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    Round1(a, b, c, d, x);
    Round2(a, b, c, d, x);
    Round3(a, b, c, d, x);
    Round4(a, b, c, d, x);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MDInit(TMDCtx& context)
{
    // Value-initialising zeroes the bit count and buffer before the initial state is set.
    context = TMDCtx{};
    context.State = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
}

void MDUpdate(TMDCtx& context, std::string_view data, TMDTransform transform)
{
    const auto* input = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t size = data.size();
    // Bytes already buffered, from the bit count before this call adds to it: 100 bytes so far
    // gives 800 bits, so fill is 36.
    std::size_t fill = (context.Count[0] >> 3) & 63;

    // The 64-bit bit count lives in two 32-bit halves and is recombined for the addition so a
    // carry reaches Count[1].
    const std::uint64_t bits = (std::uint64_t(context.Count[1]) << 32 | context.Count[0]) + (std::uint64_t(size) << 3);
    context.Count[0] = std::uint32_t(bits);
    context.Count[1] = std::uint32_t(bits >> 32);

    if (fill != 0) {
        const std::size_t take = std::min(size, BlockSize - fill);
        std::memcpy(context.BufAnsiChar.data() + fill, input, take);
        fill += take;
        input += take;
        size -= take;
        // Too little data to complete the buffered block; the bytes stay buffered for the next
        // call.
        if (fill < BlockSize)
            return;
        transform(context.State, context.BufAnsiChar.data());
    }
    // Whole blocks are transformed straight from the input without copying, and the remainder is
    // buffered.
    for (; size >= BlockSize; size -= BlockSize, input += BlockSize)
        transform(context.State, input);
    if (size != 0)
        std::memcpy(context.BufAnsiChar.data(), input, size);
}

// Pads with 0x80, zeros and the little-endian bit count in the last 8 bytes; leaves State and
// Count as they are, so MDInit must run before the context is reused.
std::string MDFinal(TMDCtx& context, TMDTransform transform)
{
    std::uint8_t tail[2 * BlockSize] = {};
    const std::size_t fill = (context.Count[0] >> 3) & 63;
    std::memcpy(tail, context.BufAnsiChar.data(), fill);
    tail[fill] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes: fill 55 still fits in one block, fill 56
    // needs two.
    const std::size_t total = fill < 56 ? BlockSize : 2 * BlockSize;
    StoreLE32(context.Count[0], tail + total - 8);
    StoreLE32(context.Count[1], tail + total - 4);
    for (std::size_t at = 0; at < total; at += BlockSize)
        transform(context.State, tail + at);

    std::string digest(16, '\0');
    for (int i = 0; i < 4; ++i)
        StoreLE32(context.State[i], reinterpret_cast<std::uint8_t*>(digest.data()) + 4 * i);
    // Only the buffer is cleared; the returned digest is the state written out little-endian.
    context.BufAnsiChar.fill(0);
    return digest;
}

void SHA1init(TSHA1Ctx& context)
{
    context = TSHA1Ctx{};
    context.Hash = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
}

// Unlike MDUpdate, the buffered byte count is kept in Index rather than derived from the bit
// count.
void SHA1Update(TSHA1Ctx& context, std::string_view data)
{
    const auto* input = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t size = data.size();

    const std::uint64_t bits = (std::uint64_t(context.Hi) << 32 | context.Lo) + (std::uint64_t(size) << 3);
    context.Lo = std::uint32_t(bits);
    context.Hi = std::uint32_t(bits >> 32);

    // Completes a partly filled buffer first; if the input does not reach 64 bytes it only stays
    // buffered.
    if (context.Index != 0) {
        const std::size_t take = std::min(size, BlockSize - context.Index);
        std::memcpy(context.Buffer.data() + context.Index, input, take);
        context.Index += take;
        input += take;
        size -= take;
        if (context.Index < BlockSize)
            return;
        SHA1Compress(context.Hash, context.Buffer.data());
        context.Index = 0;
    }
    for (; size >= BlockSize; size -= BlockSize, input += BlockSize)
        SHA1Compress(context.Hash, input);
    if (size != 0) {
        std::memcpy(context.Buffer.data(), input, size);
        context.Index = size;
    }
}

// Same padding as MDFinal, but the bit count is stored big-endian with the high half first.
std::string SHA1Final(TSHA1Ctx& context)
{
    std::uint8_t tail[2 * BlockSize] = {};
    std::memcpy(tail, context.Buffer.data(), context.Index);
    tail[context.Index] = 0x80;
    const std::size_t total = context.Index < 56 ? BlockSize : 2 * BlockSize;
    StoreBE32(context.Hi, tail + total - 8);
    StoreBE32(context.Lo, tail + total - 4);
    for (std::size_t at = 0; at < total; at += BlockSize)
        SHA1Compress(context.Hash, tail + at);

    std::string digest(20, '\0');
    for (int i = 0; i < 5; ++i)
        StoreBE32(context.Hash[i], reinterpret_cast<std::uint8_t*>(digest.data()) + 4 * i);
    // Buffer and Index are reset, but Hash, Hi and Lo are not, so SHA1init must run before reuse.
    context.Buffer.fill(0);
    context.Index = 0;
    return digest;
}

// One-shot 16-byte digest; also the digest used by HMAC_MD5 and the hash of over-long keys.
std::string MD5(std::string_view data)
{
    TMDCtx context;
    MDInit(context);
    MDUpdate(context, data, MD5Transform);
    return MDFinal(context, MD5Transform);
}

std::string SHA1(std::string_view data)
{
    TSHA1Ctx context;
    SHA1init(context);
    SHA1Update(context, data);
    return SHA1Final(context);
}

// Returns the full 16-byte digest; HMAC_SHA1 below returns 20 bytes.
std::string HMAC_MD5(std::string_view text, std::string_view key)
{
    return Hmac(text, key, [](std::string_view data) { return MD5(data); });
}

std::string HMAC_SHA1(std::string_view text, std::string_view key)
{
    return Hmac(text, key, [](std::string_view data) { return SHA1(data); });
}

// Digests the first length bytes of value repeated without end, for example 1048576 bytes; throws
// Exception when value is empty and length is not zero.
std::string MD5LongHash(std::string_view value, std::size_t length)
{
    TMDCtx context;
    MDInit(context);
    LongHashFeed(value, length, [&](std::string_view part) { MDUpdate(context, part, MD5Transform); });
    return MDFinal(context, MD5Transform);
}

// Same as MD5LongHash with SHA-1, giving a 20-byte digest.
std::string SHA1LongHash(std::string_view value, std::size_t length)
{
    TSHA1Ctx context;
    SHA1init(context);
    LongHashFeed(value, length, [&](std::string_view part) { SHA1Update(context, part); });
    return SHA1Final(context);
}
