// The runs of characters of the UTF-8 conversions (fastpath.cpp, pieces.cpp),
// a vector at a time: a run of pairs of an 8-bit source into UTF-8, and a run
// of 3-byte UTF-8 sequences (the CJK characters) into code words or their
// forms. Each finds the run's length in a vector from masks, then looks up
// the vector's every character without a branch on it, and keeps only the
// run's. A zero entry (a row not yet filled holds zeros) ends the run there,
// and the caller takes that character the slow way.
//
// Both read whole vectors from i: the caller keeps them before `end` (the
// bytes read), and the output keeps a vector's characters to spare.
#pragma once

#include <algorithm>

#include "scan.h"

namespace {

// The bytes of b with only the bits of m kept.
inline uint64_t KeepBits(uint64_t b, unsigned char m) { return b & (WordVec::Ones * m); }
#if defined(__SSE2__)
inline __m128i KeepBits(__m128i b, unsigned char m) { return _mm_and_si128(b, _mm_set1_epi8(static_cast<char>(m))); }
#endif
#if defined(__AVX2__)
inline __m256i KeepBits(__m256i b, unsigned char m)
{
    return _mm256_and_si256(b, _mm256_set1_epi8(static_cast<char>(m)));
}
#endif

// Pairs of an 8-bit source from i, a lead byte's position, while the leads
// are above 0x80, start before lim and have a non-zero entry in `cache`
// (code word, lead byte high -> UTF-8 bytes packed with their count in the
// high byte). Returns the position after the last pair.
template <class V>
size_t PairsToUtf8(const unsigned char *p, size_t i, size_t lim, size_t end, const uint32_t *cache,
                   unsigned char *&o, uint64_t &chars)
{
    constexpr int N = V::W / 2;
    unsigned char *out = o;
    uint64_t passed = 0;
    while (i < lim && i + V::W <= end) {
        // Lead positions up to the first that holds no lead byte.
        const uint64_t stops = ~V::Lead(V::Load(p + i)) & EvenBits;
        const int k = FirstBit(stops | Past<V>(static_cast<int>(std::min<size_t>(lim - i, V::W))));
        int count = (k + 1) >> 1;
        uint32_t v[N];
        uint32_t slow = 0; // pairs of the run that need the slow way
        for (int c = 0; c < N; c++) {
            v[c] = cache[p[i + 2 * c] << 8 | p[i + 2 * c + 1]];
            slow |= static_cast<uint32_t>(v[c] == 0) << c;
        }
        slow &= (uint32_t{1} << count) - 1;
        // The pairs before the first that goes the slow way.
        const uint32_t keep = ((slow & (0u - slow)) - 1) & ((uint32_t{1} << count) - 1);
        for (int c = 0; c < N; c++) {
            const uint32_t w = keep >> c & 1 ? v[c] : 0;
            std::memcpy(out, &w, 4);
            out += w >> 24;
        }
        // A branch, not a data dependence of i on the look-ups.
        if (__builtin_expect(slow != 0, 0))
            count = FirstBit(slow);
        passed += static_cast<uint64_t>(count);
        i += 2 * static_cast<size_t>(count);
        if (count < N)
            break;
    }
    o = out;
    chars += passed;
    return i;
}

// 3-byte UTF-8 sequences from i while they are whole, valid, start before
// lim and have a non-zero entry in `cache` (character ->
// its result): with Packed entries, UTF-8 bytes with their count in the
// high byte (forms); else a code word, bytes in writing order. Returns the
// position after the last sequence.
template <class V, bool Packed>
size_t ThreeByteRun(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                 unsigned char *&o, uint64_t &chars)
{
    constexpr int N = V::W / 3;
    // Bit k for the bytes a lead of a 3-byte sequence must be at.
    constexpr uint64_t LeadAt = 0x9249249249249249ULL;
    unsigned char *out = o;
    uint64_t passed = 0;
    while (i < lim && i + V::W <= end) {
        const typename V::Bytes b = V::Load(p + i);
        const uint64_t lead3 = V::Equal(KeepBits(b, 0xF0), 0xE0);
        const uint64_t cont = V::Equal(KeepBits(b, 0xC0), 0x80);
        const uint64_t wrong = (LeadAt & ~lead3) | (~LeadAt & ~cont);
        const int k = FirstBit(wrong); // every bit from W on is set
        const size_t left = (lim - i + 2) / 3; // sequences that start before lim
        int count = std::min(k / 3, static_cast<int>(std::min<size_t>(left, N)));
        uint32_t v[N];
        uint32_t slow = 0;
        for (int c = 0; c < N; c++) {
            const unsigned char *s = p + i + 3 * c;
            const uint32_t ch = (s[0] & 0x0Fu) << 12 | (s[1] & 0x3Fu) << 6 | (s[2] & 0x3Fu);
            v[c] = Packed ? static_cast<const uint32_t *>(cache)[ch] : static_cast<const uint16_t *>(cache)[ch];
            // Overlong, a surrogate, or no entry.
            slow |= static_cast<uint32_t>((ch < 0x800) | ((ch & 0xF800) == 0xD800) | (v[c] == 0)) << c;
        }
        slow &= (uint32_t{1} << count) - 1;
        const uint32_t keep = ((slow & (0u - slow)) - 1) & ((uint32_t{1} << count) - 1);
        if (__builtin_expect(slow != 0, 0))
            count = FirstBit(slow);
        if (Packed) {
            for (int c = 0; c < N; c++) {
                const uint32_t w = keep >> c & 1 ? v[c] : 0;
                std::memcpy(out, &w, 4);
                out += w >> 24;
            }
        } else {
            for (int c = 0; c < N; c++) {
                const uint16_t w = static_cast<uint16_t>(v[c]);
                std::memcpy(out + 2 * c, &w, 2);
            }
            out += 2 * count;
        }
        passed += static_cast<uint64_t>(count);
        i += 3 * static_cast<size_t>(count);
        if (count < N)
            break;
    }
    o = out;
    chars += passed;
    return i;
}

#if defined(__AVX2__)
// With AVX2, the results of a vector are packed by shuffles while they all
// are 3 bytes of UTF-8 (the CJK characters); a vector with another length in
// it goes one character at a time.

// After a run, the bytes below 0x80 that follow it, before lim, while whole
// vectors fit before end: copied here, not by a return to the caller, as
// the text switches between words and runs of characters all the time.
// Returns how many; none when the run stopped at anything else.
inline size_t AsciiAfterRun(const unsigned char *p, size_t &i, size_t lim, size_t end, unsigned char *&out)
{
    const size_t from = i;
    while (i < lim && i + 32 <= end) {
        const __m256i b = Avx2Vec::Load(p + i);
        Avx2Vec::Store(out, b);
        const int k = FirstBit(Avx2Vec::HighBit(b) | Past<Avx2Vec>(static_cast<int>(std::min<size_t>(lim - i, 32))));
        out += k;
        i += static_cast<size_t>(k);
        if (k < 32)
            break;
    }
    return i - from;
}

inline uint32_t LaneBits(__m256i m) { return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }

// The lanes of packed UTF-8 entries (as in PairsToUtf8) that hold 3 bytes.
inline uint32_t ThreeBytes(__m256i v)
{
    return LaneBits(_mm256_cmpeq_epi32(_mm256_and_si256(v, _mm256_set1_epi32(static_cast<int>(0xFF000000u))),
                                       _mm256_set1_epi32(0x03000000)));
}

// Each lane's 4 bytes as its first 3, the four lanes of each half in 12 bytes.
inline __m256i PackThreeBytes(__m256i v)
{
    const __m256i drop = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    return _mm256_shuffle_epi8(v, drop);
}

template <>
inline size_t PairsToUtf8<Avx2Vec>(const unsigned char *p, size_t i, size_t lim, size_t end, const uint32_t *cache,
                            unsigned char *&o, uint64_t &chars)
{
    const int *table = reinterpret_cast<const int *>(cache);
    unsigned char *out = o;
    uint64_t passed = 0;
    while (i < lim && i + 32 <= end) {
        const __m256i b = Avx2Vec::Load(p + i);
        const uint64_t stops = ~Avx2Vec::Lead(b) & EvenBits;
        const int k = FirstBit(stops | Past<Avx2Vec>(static_cast<int>(std::min<size_t>(lim - i, 32))));
        int count = (k + 1) >> 1;
        // The entries one at a time (on some machines a gather takes
        // longer): pairs 0-7 in first, 8-15 in second.
        auto at = [&](int c) {
            uint16_t key;
            std::memcpy(&key, p + i + 2 * c, 2);
            return table[LittleEndian ? __builtin_bswap16(key) : key];
        };
        auto four = [&](int c) { return _mm_setr_epi32(at(c), at(c + 1), at(c + 2), at(c + 3)); };
        const __m256i first = _mm256_setr_m128i(four(0), four(4)), second = _mm256_setr_m128i(four(8), four(12));
        const uint32_t threes = ThreeBytes(first) | ThreeBytes(second) << 8;
        if (~threes & ((uint32_t{1} << count) - 1)) {
            int c = 0;
            for (; c < count; c++) {
                const uint32_t v = cache[p[i + 2 * c] << 8 | p[i + 2 * c + 1]];
                if (!v)
                    break;
                std::memcpy(out, &v, 4);
                out += v >> 24;
            }
            count = c;
        } else {
            const __m256i a = PackThreeBytes(first), z = PackThreeBytes(second);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_extracti128_si256(a, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 24), _mm256_castsi256_si128(z));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 36), _mm256_extracti128_si256(z, 1));
            out += 3 * count;
        }
        passed += static_cast<uint64_t>(count);
        i += 2 * static_cast<size_t>(count);
        if (count < 16) {
            const size_t ascii = AsciiAfterRun(p, i, lim, end, out);
            passed += ascii;
            if (ascii == 0)
                break;
        }
    }
    o = out;
    chars += passed;
    return i;
}

// Eight sequences at a time: four from each half of the vector.
template <bool Packed>
size_t ThreeByteRunAvx2(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache, unsigned char *&o,
                  uint64_t &chars)
{
    // Sequence k's bytes in lane k, first byte lowest.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i words = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, //
                                           0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i six = _mm256_set1_epi32(0x3F);
    unsigned char *out = o;
    uint64_t passed = 0;
    while (i < lim && i + 32 <= end) {
        const __m256i x = _mm256_shuffle_epi8(
            _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 12))),
            spread);
        // The sequences that are whole (a lead of 0xE0-0xEF, two continuation
        // bytes) and start before lim: the run's length in the vector, found
        // in few steps, as the next position waits on it.
        const uint32_t whole = LaneBits(_mm256_cmpeq_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0x00C0C0F0)),
                                                           _mm256_set1_epi32(0x008080E0)));
        const size_t room = lim - i;
        const uint32_t before = room >= 22 ? 0xFF : (uint32_t{1} << (room + 2) / 3) - 1;
        int count = FirstBit(~(whole & before) | 0x100u);
        const int at = 3 * count;
        const __m256i ch = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(x, _mm256_set1_epi32(0x0F)), 12),
                            _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(x, 8), six), 6)),
            _mm256_and_si256(_mm256_srli_epi32(x, 16), six));
        // Overlong, or a surrogate.
        const __m256i wrong = _mm256_or_si256(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(0x800), ch),
            _mm256_cmpeq_epi32(_mm256_and_si256(ch, _mm256_set1_epi32(0xF800)), _mm256_set1_epi32(0xD800)));
        uint32_t slow = LaneBits(wrong);
        // The entries one at a time, as for pairs.
        auto entry = [&](uint64_t n) {
            n &= 0xFFFF;
            return static_cast<int>(Packed ? static_cast<const uint32_t *>(cache)[n]
                                           : static_cast<const uint16_t *>(cache)[n]);
        };
        auto four = [&](__m128i c) {
            const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(c));
            const auto hi = static_cast<uint64_t>(_mm_extract_epi64(c, 1));
            return _mm_setr_epi32(entry(lo), entry(lo >> 32), entry(hi), entry(hi >> 32));
        };
        const __m128i c0 = _mm256_castsi256_si128(ch), c1 = _mm256_extracti128_si256(ch, 1);
        const __m256i v = _mm256_setr_m128i(four(c0), four(c1));
        if (Packed)
            slow |= ~ThreeBytes(v) & 0xFF;
        else
            slow |= LaneBits(_mm256_cmpeq_epi32(v, _mm256_setzero_si256()));
        if (Packed) {
            const __m256i a = PackThreeBytes(v);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 12), _mm256_extracti128_si256(a, 1));
        } else {
            const __m256i a = _mm256_shuffle_epi8(v, words);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm256_castsi256_si128(a));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 8), _mm256_extracti128_si256(a, 1));
        }
        // The next position a branch, not a data dependence on the look-ups.
        slow &= (uint32_t{1} << count) - 1;
        if (__builtin_expect(slow != 0, 0)) {
            count = FirstBit(slow);
            out += (Packed ? 3 : 2) * count;
            passed += static_cast<uint64_t>(count);
            i += 3 * static_cast<size_t>(count);
            break;
        }
        out += (Packed ? 3 : 2) * count;
        passed += static_cast<uint64_t>(count);
        i += static_cast<size_t>(at);
        if (at < 24) {
            const size_t ascii = AsciiAfterRun(p, i, lim, end, out);
            passed += ascii;
            if (ascii == 0)
                break;
        }
    }
    o = out;
    chars += passed;
    return i;
}

template <>
inline size_t ThreeByteRun<Avx2Vec, false>(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                                 unsigned char *&o, uint64_t &chars)
{
    return ThreeByteRunAvx2<false>(p, i, lim, end, cache, o, chars);
}
template <>
inline size_t ThreeByteRun<Avx2Vec, true>(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                                unsigned char *&o, uint64_t &chars)
{
    return ThreeByteRunAvx2<true>(p, i, lim, end, cache, o, chars);
}
#endif

} // namespace

using PairsToUtf8Fn = size_t (*)(const unsigned char *, size_t, size_t, size_t, const uint32_t *, unsigned char *&,
                                 uint64_t &);
using ThreeByteRunFn = size_t (*)(const unsigned char *, size_t, size_t, size_t, const void *, unsigned char *&,
                               uint64_t &);

// The AVX2 instances, built in scan_avx2.cpp.
size_t PairsToUtf8Avx2(const unsigned char *p, size_t i, size_t lim, size_t end, const uint32_t *cache,
                       unsigned char *&o, uint64_t &chars);
size_t ThreeByteRunToWordsAvx2(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                         unsigned char *&o, uint64_t &chars);
size_t ThreeByteRunToFormsAvx2(const unsigned char *p, size_t i, size_t lim, size_t end, const void *cache,
                         unsigned char *&o, uint64_t &chars);
