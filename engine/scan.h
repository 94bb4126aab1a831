// The scans of one block of the stream transfer, written once over a kind of
// vector: a 64-bit word (any machine), SSE2 (every x86-64) and AVX2 (chosen at
// run time). transfer.cpp holds the block loop and the rules that decide where
// each block starts; these functions only turn one block into output.
//
// Each vector gives a bit mask per test, bit k for byte k: the bytes above
// 0x80 (lead bytes), and the bytes equal to one value. A scan loads a whole
// vector even near the block's end, and masks off the bytes past it, so the
// read window and the output buffer keep ScanSlack bytes to spare: a load may
// reach that far past the block, a store that far past the output.
//
// Everything here has internal linkage: the file that builds the AVX2 scans is
// compiled for AVX2, and none of its code may stand in for another file's.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "transfer.h"

// A block is the 1024 source bytes from Sindex on (transfer.cpp).
constexpr int BlockSize = 1024;

// Bytes that a vector load may read past a block's tavail, and a store may
// write past the output written.
constexpr int ScanSlack = 128;

// A scan adds up the weights of the characters it writes (TranslationCache):
// 10 bits each for fills and rejected pairs and 12 for the units outside the
// set, taken out (AddSum) every SumUnits units at most.
constexpr uint32_t FillWeight = 1, RejectedWeight = 1 << 10, SuspectWeight = 1 << 20;
constexpr int SumUnits = 512;
// The weight of a count class (1 the fill, 2 rejected, with 4 no character).
constexpr uint32_t LossWeight(uint8_t cls)
{
    return ((cls & 3) == 1 ? FillWeight : (cls & 3) == 2 ? RejectedWeight : 0) | (cls & 4 ? SuspectWeight : 0);
}
inline void AddSum(LossTally &t, uint32_t sum)
{
    t.fills += sum & 1023;
    t.rejected += sum >> 10 & 1023;
    t.suspect += sum >> 20;
}

struct CountTables;

// TrCode's results for one transfer's method, one look-up per character. The
// key of a character is its two bytes as one native 16-bit load, and the
// entry holds the two bytes to write, in the order they are written, as one
// native 16-bit value; beside it, by the same key, the weight of what the
// character loses (LossWeight; 0 unless the transfer tallies its losses). Rows are filled by lead
// byte, as they appear, or all at once for a large source (Whole). Each
// transfer makes its own, and fills its rows from its own thread: a transfer
// in parts fills every row before its threads start, and they only read it.
struct TranslationCache {
    uint16_t Table[65536]; // by key
    uint32_t Lost[65536];  // by key
    bool Ready[256];       // rows filled, by lead byte
    uint16_t Method;       // the method the table holds
    CountTables *classes;  // the classes of the losses tallied, or null
};
void FillRow(TranslationCache &cache, unsigned hi);

// One block, as the block loop hands it to a scan. n: in, the bytes the block
// consumes; out, fewer when a reading family ends the block early. avail: the
// bytes read for this block, a held-back escape byte included. tavail: the
// bytes a lead byte may take its trail from (avail, or 1025 for a full block
// with the trail byte after it). The scan returns the position after the last
// byte consumed, and leaves the shift state and the output position in flag
// and out.
struct ScanBlock {
    const unsigned char *str;
    int n, avail, tavail;
    TransferFamily family;
    bool whole;
    int16_t flag;
    unsigned char *out;
    TranslationCache *cache; // the transfer's
    LossTally *tally = nullptr; // what the scan loses is added here (null: it tallies nothing)
};

// Rows of a set whose every trail byte in two ranges is a character: a pair
// with its lead in Lead[0] or Lead[1] and its trail in Trail[0] or Trail[1]
// is one (each range low, high; an empty one is 1, 0).
// For the 7-bit pairs of HZ and JIS also a run of rows (Near, low, high)
// whose every trail from 0x21 up to NearTrail is one, as the kana rows are;
// and for each lead 0x20-0x7F (a row of 16 per high digit, 2 to 7) the last
// trail of its run of such pairs from 0x21 on (0x20 or 0: none), for a scan
// that looks the lead up in a vector.
struct PairRanges {
    unsigned char Lead[2][2], Trail[2][2];
    unsigned char Near[2] = {1, 0}, NearTrail = 0;
    unsigned char RunLast[6][16] = {};
};

// A unit that the count of an 8-bit source (count.cpp) must look up: its
// place, and the line ends before it since the scan began (AsksOut).
struct OutAsk {
    uint32_t at, line;
};
// What that scan passed: its units, line ends and lone bytes 0x80.
struct OutCount {
    uint64_t chars = 0, lines = 0, lone = 0;
};

namespace {

inline constexpr bool LittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
inline constexpr uint64_t EvenBits = 0x5555555555555555ULL;

inline int FirstBit(uint64_t m) { return __builtin_ctzll(m); }

// The bits below k, for k up to 64 (none for k <= 0).
inline uint64_t BitsBelow(int k) { return k <= 0 ? 0 : k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }

// The lead bytes among the bytes above 0x80 of 64 bytes that start at a
// unit's start: in each run of such bytes, those an even distance from its
// start. The runs that start at an even bit are cleared by adding their
// start bits.
inline uint64_t LeadBits(uint64_t high)
{
    const uint64_t starts = high & ~(high << 1);
    const uint64_t even = high & ~(high + (starts & EvenBits));
    return (even & EvenBits) | (high & ~even & ~EvenBits);
}

// The bits from `left` on: the bytes past the block's end, in a mask of a
// vector that starts `left` bytes before it. A mask ORed with it has a bit at
// W or below, so FirstBit gives W when the whole vector belongs to the block
// and no byte stops the scan.
template <class V>
inline uint64_t Past(int left)
{
    return ~uint64_t{0} << (left <= 0 ? 0 : left < V::W ? left : V::W);
}

// A 64-bit word, eight bytes at a time, on any machine.
struct WordVec {
    static constexpr int W = 8;
    using Bytes = uint64_t;
    static constexpr uint64_t Ones = 0x0101010101010101ULL;
    static constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    static constexpr uint64_t High = 0x8080808080808080ULL;
    static Bytes Load(const unsigned char *p)
    {
        uint64_t w;
        std::memcpy(&w, p, 8);
        return w;
    }
    static void Store(unsigned char *out, Bytes b) { std::memcpy(out, &b, 8); }
    // The high bit of each byte, gathered into bit k for byte k.
    static uint64_t Gather(uint64_t high)
    {
        if constexpr (!LittleEndian)
            high = __builtin_bswap64(high);
        return ((high >> 7) * 0x0102040810204080ULL) >> 56;
    }
    static uint64_t Lead(Bytes w)
    {
        // High bit set, and some of the other seven: above 0x80.
        return Gather(w & ((w & Low7) + Low7) & High);
    }
    static uint64_t HighBit(Bytes w) { return Gather(w & High); }
    // No range test in a word: every pair goes by its bit (ValidPairs).
    static uint64_t InRange(Bytes, unsigned char, unsigned char) { return 0; }
    // The bytes 0x21 to 0x7E: of the low seven bits, 0x21 or more (adding
    // 0x5F carries into bit 7) and not 0x7F (adding 1 does not), bit 7 clear.
    static uint64_t Graphic(Bytes w)
    {
        const uint64_t low = w & Low7;
        return Gather((low + Ones * 0x5F) & ~(low + Ones) & ~w & High);
    }
    static uint64_t Equal(Bytes w, unsigned char c)
    {
        const uint64_t x = w ^ (Ones * c); // zero where w holds c
        return Gather(~(((x & Low7) + Low7) | x | Low7));
    }
};

#if defined(__SSE2__)
struct Sse2Vec {
    static constexpr int W = 16;
    using Bytes = __m128i;
    static Bytes Load(const unsigned char *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void Store(unsigned char *out, Bytes b) { _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b); }
    static uint64_t Lead(Bytes b)
    {
        // b ^ 0x80 is 1 to 127, as a signed byte, exactly for 0x81 to 0xFF.
        const __m128i x = _mm_xor_si128(b, _mm_set1_epi8(static_cast<char>(0x80)));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(x, _mm_setzero_si128())));
    }
    static uint64_t HighBit(Bytes b) { return static_cast<uint32_t>(_mm_movemask_epi8(b)); }
    static uint64_t InRange(Bytes b, unsigned char lo, unsigned char hi)
    {
        // Signed compares of the bytes less 0x80: out of range is below lo or above hi.
        const __m128i x = _mm_xor_si128(b, _mm_set1_epi8(static_cast<char>(0x80)));
        const __m128i out = _mm_or_si128(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(lo ^ 0x80)), x),
                                         _mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(hi ^ 0x80))));
        return ~static_cast<uint32_t>(_mm_movemask_epi8(out)) & 0xFFFF;
    }
    static uint64_t Graphic(Bytes b) { return InRange(b, 0x21, 0x7E); }
    static uint64_t Equal(Bytes b, unsigned char c)
    {
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8(static_cast<char>(c)))));
    }
};
#endif

#if defined(__AVX2__)
struct Avx2Vec {
    static constexpr int W = 32;
    using Bytes = __m256i;
    static Bytes Load(const unsigned char *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
    static void Store(unsigned char *out, Bytes b) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), b); }
    static uint64_t Lead(Bytes b)
    {
        const __m256i x = _mm256_xor_si256(b, _mm256_set1_epi8(static_cast<char>(0x80)));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(x, _mm256_setzero_si256())));
    }
    static uint64_t HighBit(Bytes b) { return static_cast<uint32_t>(_mm256_movemask_epi8(b)); }
    static uint64_t InRange(Bytes b, unsigned char lo, unsigned char hi)
    {
        const __m256i x = _mm256_xor_si256(b, _mm256_set1_epi8(static_cast<char>(0x80)));
        const __m256i out =
            _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(lo ^ 0x80)), x),
                            _mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(hi ^ 0x80))));
        return ~static_cast<uint32_t>(_mm256_movemask_epi8(out));
    }
    static uint64_t Graphic(Bytes b) { return InRange(b, 0x21, 0x7E); }
    static uint64_t Equal(Bytes b, unsigned char c)
    {
        return static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(static_cast<char>(c)))));
    }
    // PairRanges::RunLast, a row of 16 in each lane.
    struct Runs {
        __m256i row[6];
    };
    static void LoadRuns(const unsigned char (&last)[6][16], Runs &to)
    {
        for (int h = 0; h < 6; h++)
            to.row[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(last[h])));
    }
    // The bytes of b that lead a pair whose trail (in t) lies in the run of
    // b's row: each byte's last trail is looked up by its low digit in the
    // row of its high digit (none below 0x20 or above 0x7F).
    static uint64_t InRun(Bytes b, Bytes t, const Runs &runs)
    {
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), _mm256_set1_epi8(0x0F));
        __m256i last = _mm256_setzero_si256();
        for (int h = 0; h < 6; h++) {
            const __m256i row = _mm256_cmpeq_epi8(high, _mm256_set1_epi8(static_cast<char>(h + 2)));
            last = _mm256_or_si256(last, _mm256_and_si256(row, _mm256_shuffle_epi8(runs.row[h], b)));
        }
        // 0x21 <= t <= last, by signed compares of the bytes less 0x80.
        const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
        const __m256i x = _mm256_xor_si256(t, flip);
        const __m256i from = _mm256_cmpgt_epi8(x, _mm256_set1_epi8(static_cast<char>(0x20 ^ 0x80)));
        const __m256i past = _mm256_cmpgt_epi8(x, _mm256_xor_si256(last, flip));
        return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_andnot_si256(past, from)));
    }
};
#endif

// Appends the translation of the character at p; adds its entry to sum.
template <bool Whole, bool Tally>
inline unsigned char *PutChar(TranslationCache &cache, const unsigned char *p, unsigned char *out, uint32_t &sum)
{
    uint16_t key;
    std::memcpy(&key, p, 2);
    if (!Whole && !cache.Ready[p[0]])
        FillRow(cache, p[0]);
    std::memcpy(out, &cache.Table[key], 2);
    if constexpr (Tally)
        sum += cache.Lost[key];
    return out + 2;
}

// Characters from i on, at positions before `pairs` (the last lead position
// with a trail byte, plus one), up to the first lead position whose byte is
// not a lead byte (escape < 0) or is the escape byte. Returns the position
// after the last character.
template <class V, bool Whole, bool Tally>
inline int PutChars(TranslationCache &cache, const unsigned char *str, int i, int pairs, int escape,
                    unsigned char *&out, LossTally &tally)
{
    // (A local sum: the stores through out could alias the tally.)
    uint32_t sum = 0;
    int vectors = 0;
    while (i < pairs) {
        if (Tally && ++vectors * V::W > 2 * SumUnits) {
            AddSum(tally, sum);
            sum = 0;
            vectors = 1;
        }
        const typename V::Bytes b = V::Load(str + i);
        const uint64_t stops = escape < 0 ? ~V::Lead(b) : V::Equal(b, static_cast<unsigned char>(escape));
        const int k = FirstBit((stops & EvenBits) | Past<V>(pairs - i));
        if (k >= V::W) {
            for (int c = 0; c < V::W; c += 2)
                out = PutChar<Whole, Tally>(cache, str + i + c, out, sum);
            i += V::W;
            continue;
        }
        // Lead positions below k; an odd k is the end of `pairs`. With every
        // row of the cache filled, the whole vector is translated and the
        // output keeps only the characters of the run: no branch on its length.
        const int count = (k + 1) >> 1;
        if (Whole) {
            // (The losses of the characters of the run alone.)
            unsigned char *o = out;
            for (int c = 0; c < V::W; c += 2) {
                uint32_t one = 0;
                o = PutChar<Whole, Tally>(cache, str + i + c, o, one);
                if constexpr (Tally)
                    sum += one & (0 - static_cast<uint32_t>(c < 2 * count));
            }
            out += 2 * count;
        } else {
            for (int c = 0; c < count; c++)
                out = PutChar<Whole, Tally>(cache, str + i + 2 * c, out, sum);
        }
        AddSum(tally, sum);
        return i + 2 * count;
    }
    AddSum(tally, sum);
    return i;
}

// Copies the bytes from i on up to the first that Stops flags, or to end;
// returns its position.
template <class V, class Stops>
inline int CopyRun(const unsigned char *str, int i, int end, unsigned char *&out, Stops stops)
{
    for (;;) {
        const typename V::Bytes b = V::Load(str + i);
        const int k = FirstBit(stops(b) | Past<V>(end - i));
        V::Store(out, b);
        out += k;
        i += k;
        if (k < V::W)
            return i;
    }
}

// The spaces from i on, before end, each as the ideographic space 0x21 0x21;
// returns the position after them.
template <class V>
inline int PutSpaces(const unsigned char *str, int i, int end, unsigned char *&out)
{
    for (;;) {
        const int k = FirstBit(~V::Equal(V::Load(str + i), 0x20) | Past<V>(end - i));
        std::memset(out, 0x21, 2 * V::W);
        out += 2 * k;
        i += k;
        if (k < V::W)
            return i;
    }
}

template <bool Jis>
constexpr const ShiftCodes &Codes = Jis ? JIS_CtrlCodes : HZ_CtrlCodes;

// A shift sequence, in one fixed-size store.
template <bool Jis>
inline unsigned char *PutCode(const unsigned char (&code)[3], unsigned char *out)
{
    std::memcpy(out, code, 3);
    return out + Codes<Jis>.CodeLen;
}

// Shift-in, the ideographic space, shift-out: a space between two single
// bytes, as one 8-byte store.
template <bool Jis>
struct FramedSpace {
    unsigned char bytes[8] = {};
    int len = 0;
    constexpr FramedSpace()
    {
        const ShiftCodes &c = Codes<Jis>;
        for (int k = 0; k < c.CodeLen; k++) {
            bytes[len + k] = c.StartCode[k];
            bytes[len + c.CodeLen + 2 + k] = c.EndCode[k];
        }
        bytes[c.CodeLen] = bytes[c.CodeLen + 1] = 0x21;
        len = 2 * c.CodeLen + 2;
    }
};

template <class V, bool Whole, bool Tally>
int ScanEightBit(TranslationCache &cache, const unsigned char *str, int n, int tavail, unsigned char *&outp,
                 LossTally &lost)
{
    unsigned char *out = outp;
    // A lead byte before position pairs has its trail byte in the block.
    const int pairs = tavail - 1 < n ? tavail - 1 : n;
    int i = 0;
    while (i < n) {
        // A run of characters, then a run of single bytes.
        i = PutChars<V, Whole, Tally>(cache, str, i, pairs, -1, out, lost);
        if (i >= n)
            break;
        // A single byte, or a lead byte without trail (a 0x80 stands alone:
        // no character of any 8-bit set, and the run stops at it).
        lost.suspect += str[i] >= 0x80;
        *out++ = str[i++];
        i = CopyRun<V>(str, i, n, out, [](typename V::Bytes b) { return V::Lead(b) | (Tally ? V::Equal(b, 0x80) : 0); });
    }
    outp = out;
    return i;
}

template <class V, bool Whole, bool Jis, bool Tally>
int ScanWriting(TranslationCache &cache, const unsigned char *str, int n, int tavail, int16_t &flagp,
                unsigned char *&outp, LossTally &lost)
{
    static constexpr FramedSpace<Jis> Framed;
    const ShiftCodes &codes = Codes<Jis>;
    unsigned char *out = outp;
    int16_t flag = flagp;
    // A lead byte before position pairs has its trail byte in the block.
    const int pairs = tavail - 1 < n ? tavail - 1 : n;
    int i = 0;
    while (i < n) {
        const unsigned char c = str[i];
        if ((c > 0x80 && i < pairs) || c == 0x20) {
            if (flag != 1) {
                out = PutCode<Jis>(codes.StartCode, out);
                flag = 1;
            }
            // A stretch of characters and spaces, all in double-byte mode.
            for (;;) {
                if (str[i] == 0x20)
                    i = PutSpaces<V>(str, i, n, out);
                else
                    i = PutChars<V, Whole, Tally>(cache, str, i, pairs, -1, out, lost);
                if (i >= n || !(str[i] == 0x20 || (i < pairs && str[i] > 0x80)))
                    break;
            }
        } else {
            if (flag == 1) {
                out = PutCode<Jis>(codes.EndCode, out);
                flag = 0;
            }
            // A lead byte without trail goes out alone, like a single byte;
            // so does a 0x80, where the run below stops.
            lost.suspect += c >= 0x80;
            *out++ = c;
            i += 1;
            // Single bytes, a vector at a time. A space between two single
            // bytes goes out framed (shift-in, the space, shift-out), and the
            // run goes on; a lead byte or another space ends the run.
            for (;;) {
                const typename V::Bytes b = V::Load(str + i);
                const uint64_t past = Past<V>(n - i);
                const uint64_t space = V::Equal(b, 0x20) & ~past;
                const uint64_t lead = V::Lead(b) & ~past;
                const uint64_t framed = space & ~(space | lead | past) >> 1;
                const int h = FirstBit((space & ~framed) | lead | (Tally ? V::Equal(b, 0x80) : 0) | past);
                uint64_t spaces = framed & ((uint64_t{1} << h) - 1);
                int from = i;
                while (spaces) {
                    const int p = i + FirstBit(spaces);
                    spaces &= spaces - 1;
                    V::Store(out, V::Load(str + from));
                    out += p - from;
                    std::memcpy(out, Framed.bytes, 8);
                    out += Framed.len;
                    from = p + 1;
                }
                V::Store(out, V::Load(str + from));
                out += i + h - from;
                i += h;
                if (h < V::W) {
                    // A space at the vector's end whose next byte is single.
                    if (!(i + 1 < n && str[i] == 0x20 && str[i + 1] <= 0x80 && str[i + 1] != 0x20))
                        break;
                    std::memcpy(out, Framed.bytes, 8);
                    out += Framed.len;
                    i += 1;
                }
            }
        }
    }
    outp = out;
    flagp = flag;
    return i;
}

// The bytes ScanWriting writes for the n bytes at str, begun in the state
// flag, which becomes the state after them; nothing is written. A lead byte
// before position pairs (tavail - 1, or n) has its trail byte.
template <class V>
size_t WritingLength(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag)
{
    const int pairs = tavail - 1 < n ? tavail - 1 : n;
    uint64_t before = flag == 1 ? 1 : 0; // the class of the byte before
    uint64_t carry = 0;                  // 1: the first byte is the trail of a lead byte before it
    size_t len = 0;
    for (int i = 0; i < n; i += 64) {
        uint64_t high = 0, space = 0;
        for (int j = 0; j < 64; j += V::W) {
            const typename V::Bytes b = V::Load(str + i + j);
            high |= V::Lead(b) << j;
            space |= V::Equal(b, 0x20) << j;
        }
        const int count = n - i < 64 ? n - i : 64;
        const uint64_t in = BitsBelow(count);
        const uint64_t leads = LeadBits(high & ~carry & BitsBelow(pairs - i));
        const uint64_t trails = leads << 1 | carry;
        const uint64_t spaces = space & ~trails & in;
        const uint64_t cls = (leads | trails | spaces) & in;
        const uint64_t change = (cls ^ (cls << 1 | before)) & in;
        len += static_cast<size_t>(count + __builtin_popcountll(spaces) + codeLen * __builtin_popcountll(change));
        before = cls >> (count - 1) & 1;
        // A lead byte last: its trail is the next 64 bytes' first, or past n.
        carry = leads >> (count - 1) & 1;
    }
    flag = static_cast<int16_t>(before);
    return len + carry;
}

// Reading families; n shrinks when a sequence starts too late in the block.
template <class V, bool Whole, bool Jis, bool Tally>
int ScanReading(TranslationCache &cache, const unsigned char *str, int &n, int avail, int tavail, int16_t &flagp,
                unsigned char *&outp, LossTally &lost)
{
    constexpr unsigned char escape = Codes<Jis>.escape;
    constexpr unsigned char open = Codes<Jis>.StartCode[1];  // '{' or '$'
    constexpr unsigned char close = Codes<Jis>.EndCode[1];   // '}' or '('
    unsigned char *out = outp;
    int16_t flag = flagp;
    int end = n;
    int i = 0;
    while (i < end) {
        const unsigned char c = str[i];
        if (c == escape) {
            if (i > BlockSize - 4) {
                end = i; // this sequence begins the next block
                break;
            }
            if (i + 1 < avail) {
                const unsigned char d = str[i + 1];
                if (!Jis) {
                    if (d == open) {
                        flag = 1;
                        i += 2;
                        continue;
                    }
                    if (d == close) {
                        // "~}~" drops the third "~" too, unless it opens "~{".
                        const bool third =
                            i + 2 < avail && str[i + 2] == escape && !(i + 3 < avail && str[i + 3] == open);
                        flag = 0;
                        i += third ? 3 : 2;
                        continue;
                    }
                } else if (d == open || d == close) {
                    if (i + 2 < avail) {
                        flag = d == open ? 1 : 0; // the third byte is not looked at
                        i += 3;
                    } else {
                        std::memcpy(out, str + i, 2); // cut off by the end of the source
                        out += 2;
                        i += 2;
                        lost.suspect++;
                    }
                    continue;
                }
            }
        }
        if (flag == 1) {
            if (i + 1 < tavail) {
                uint32_t sum = 0;
                out = PutChar<Whole, Tally>(cache, str + i, out, sum);
                AddSum(lost, sum);
                i += 2;
                // Characters up to the next escape byte at a lead position.
                i = PutChars<V, Whole, Tally>(cache, str, i, tavail - 1 < end ? tavail - 1 : end, escape, out, lost);
            } else {
                *out++ = c; // lone last byte
                i += 1;
                lost.suspect++;
            }
        } else {
            // Up to an escape byte that opens or closes a run. An escape
            // byte that does neither, and an 8-bit byte, are copied as they
            // are, and lost.
            lost.suspect += c == escape || c >= 0x80;
            *out++ = str[i++];
            for (;;) {
                i = CopyRun<V>(str, i, end, out,
                               [](typename V::Bytes b) {
                                   return V::Equal(b, escape) | (Tally ? V::Lead(b) | V::Equal(b, 0x80) : 0);
                               });
                if (i >= end || (str[i] == escape && i + 1 < avail && (str[i + 1] == open || str[i + 1] == close)))
                    break;
                lost.suspect++;
                *out++ = str[i++];
            }
        }
    }
    n = end;
    outp = out;
    flagp = flag;
    return i;
}

// One block by its family's scan, with the vector V.
// The family's scan, tallying what it loses or not.
template <class V, bool T>
int ScanFamily(ScanBlock &b, TranslationCache &c, bool w, LossTally &lost)
{
    switch (b.family) {
    case FamilyEightBit:
        return w ? ScanEightBit<V, true, T>(c, b.str, b.n, b.tavail, b.out, lost)
                 : ScanEightBit<V, false, T>(c, b.str, b.n, b.tavail, b.out, lost);
    case FamilyWriteHZ:
        return w ? ScanWriting<V, true, false, T>(c, b.str, b.n, b.tavail, b.flag, b.out, lost)
                 : ScanWriting<V, false, false, T>(c, b.str, b.n, b.tavail, b.flag, b.out, lost);
    case FamilyWriteJIS:
        return w ? ScanWriting<V, true, true, T>(c, b.str, b.n, b.tavail, b.flag, b.out, lost)
                 : ScanWriting<V, false, true, T>(c, b.str, b.n, b.tavail, b.flag, b.out, lost);
    case FamilyReadHZ:
        return w ? ScanReading<V, true, false, T>(c, b.str, b.n, b.avail, b.tavail, b.flag, b.out, lost)
                 : ScanReading<V, false, false, T>(c, b.str, b.n, b.avail, b.tavail, b.flag, b.out, lost);
    case FamilyReadJIS:
        return w ? ScanReading<V, true, true, T>(c, b.str, b.n, b.avail, b.tavail, b.flag, b.out, lost)
                 : ScanReading<V, false, true, T>(c, b.str, b.n, b.avail, b.tavail, b.flag, b.out, lost);
    default:
        return b.n;
    }
}

template <class V>
int ScanWith(ScanBlock &b)
{
    const bool w = b.whole;
    TranslationCache &c = *b.cache;
    LossTally lost;
    const int i = b.tally ? ScanFamily<V, true>(b, c, w, lost) : ScanFamily<V, false>(b, c, w, lost);
    if (b.tally)
        b.tally->Add(lost);
    return i;
}

// ---------------------------------------------------------------------------
// Scans of the Unicode conversions and the validation (validate.cpp,
// count.cpp), 64 bytes at a time: bit k of each mask for byte k.

// The bytes above 0x80 (lead) and those of 0x80 or above (high) of p[0..63].
template <class V>
inline void Masks64(const unsigned char *p, uint64_t &lead, uint64_t &high)
{
    lead = high = 0;
    for (int j = 0; j < 64; j += V::W) {
        const typename V::Bytes b = V::Load(p + j);
        lead |= V::Lead(b) << j;
        high |= V::HighBit(b) << j;
    }
}

// The first byte of 0x80 or above from i on, or lim.
template <class V>
size_t AsciiSpan(const unsigned char *p, size_t i, size_t lim)
{
    while (i + V::W <= lim) {
        const uint64_t high = V::HighBit(V::Load(p + i));
        if (high)
            return i + static_cast<size_t>(FirstBit(high));
        i += V::W;
    }
    while (i < lim && p[i] < 0x80)
        i++;
    return i;
}

// Copies the bytes below 0x80 from i on to o, up to the first that is not or
// to lim; returns its position. Whole vectors are stored: o keeps a vector
// to spare.
template <class V>
size_t AsciiCopy(const unsigned char *p, size_t i, size_t lim, unsigned char *&o)
{
    while (i + V::W <= lim) {
        const typename V::Bytes b = V::Load(p + i);
        V::Store(o, b);
        const uint64_t high = V::HighBit(b);
        if (high) {
            const int k = FirstBit(high);
            o += k;
            return i + static_cast<size_t>(k);
        }
        o += V::W;
        i += V::W;
    }
    while (i < lim && p[i] < 0x80)
        *o++ = p[i++];
    return i;
}

// An 8-bit source read as its conversions read it (a byte above 0x80 takes
// the next as its trail), checked from i, a unit's start, 64 bytes at a time
// while every pair is a code word that `valid` has a bit for and every single
// byte is below 0x80. Pairs inside `ranges` need no look-up. Returns the
// start of the first 64 bytes that are not (or that do not fit before lim);
// adds the characters passed to chars. Reads p[lim].
template <class V>
size_t ValidPairs(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                  uint64_t &chars)
{
    const PairRanges &r = ranges;
    uint64_t passed = 0; // kept in a register: chars may alias valid
    while (i + 64 <= lim) {
        uint64_t lead, high;
        Masks64<V>(p + i, lead, high);
        uint64_t leads = LeadBits(lead);
        const uint64_t singles = ~(leads | leads << 1);
        // A lead byte last takes its trail from the next 64 bytes.
        const int n = leads >> 63 ? 63 : 64;
        const uint64_t in = n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1;
        leads &= in;
        uint64_t miss = singles & high & in;
        uint64_t known = 0;
        for (int j = 0; j < 64; j += V::W) {
            const typename V::Bytes b = V::Load(p + i + j), t = V::Load(p + i + j + 1);
            known |= ((V::InRange(b, r.Lead[0][0], r.Lead[0][1]) | V::InRange(b, r.Lead[1][0], r.Lead[1][1])) &
                      (V::InRange(t, r.Trail[0][0], r.Trail[0][1]) | V::InRange(t, r.Trail[1][0], r.Trail[1][1])))
                     << j;
        }
        for (uint64_t m = leads & ~known; m; m &= m - 1) {
            const size_t k = i + static_cast<size_t>(FirstBit(m));
            const unsigned code = static_cast<unsigned>(p[k]) << 8 | p[k + 1];
            miss |= ~valid[code >> 6] >> (code & 63) & 1;
        }
        if (miss)
            break;
        passed += static_cast<uint64_t>(n - __builtin_popcountll(leads));
        i += static_cast<size_t>(n);
    }
    chars += passed;
    return i;
}

// An 8-bit source read from i, a unit's start, 64 bytes at a time while they
// fit before lim and `room` has space for their units (32 at most), beside
// the transfer's output of it (`out`, in step with p, as the eight-bit family
// writes it): every pair written as `fill` or as two zero bytes, or with its
// lead outside `quiet`'s lead ranges, goes to `asks`. Returns where it stopped.
template <class V>
size_t AsksOut(const unsigned char *p, const unsigned char *out, size_t i, size_t lim, const PairRanges &quiet,
               const unsigned char (&fill)[2], OutAsk *asks, size_t room, size_t &nasks, OutCount &c)
{
    const PairRanges q = quiet;
    const unsigned char f0 = fill[0], f1 = fill[1];
    size_t got = nasks;
    uint64_t chars = 0, lines = c.lines, lone = 0;
    while (i + 64 <= lim && got + 32 <= room) {
        uint64_t lead, high, ends = 0, calm = 0, fill0 = 0, fill1 = 0, zero = 0;
        Masks64<V>(p + i, lead, high);
        for (int j = 0; j < 64; j += V::W) {
            const typename V::Bytes b = V::Load(p + i + j), o = V::Load(out + i + j);
            ends |= V::Equal(b, '\n') << j;
            calm |= (V::InRange(b, q.Lead[0][0], q.Lead[0][1]) | V::InRange(b, q.Lead[1][0], q.Lead[1][1])) << j;
            fill0 |= V::Equal(o, f0) << j;
            fill1 |= V::Equal(o, f1) << j;
            zero |= V::Equal(o, 0) << j;
        }
        uint64_t leads = LeadBits(lead);
        // A lead byte last takes its trail from the next 64 bytes.
        const int n = leads >> 63 ? 63 : 64;
        const uint64_t in = n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1;
        leads &= in;
        ends &= ~(leads << 1); // a trail byte ends no line
        lone += static_cast<uint64_t>(__builtin_popcountll(high & ~lead & ~(leads << 1) & in));
        for (uint64_t m = leads & ((fill0 & fill1 >> 1) | (zero & zero >> 1) | ~calm); m; m &= m - 1) {
            const int k = FirstBit(m);
            asks[got++] = {static_cast<uint32_t>(i + static_cast<size_t>(k)),
                           static_cast<uint32_t>(lines + static_cast<uint64_t>(__builtin_popcountll(ends & BitsBelow(k))))};
        }
        chars += static_cast<uint64_t>(n - __builtin_popcountll(leads));
        lines += static_cast<uint64_t>(__builtin_popcountll(ends));
        i += static_cast<size_t>(n);
    }
    nasks = got;
    c.chars += chars;
    c.lines = lines;
    c.lone += lone;
    return i;
}

// What SevenMasks64 takes of a PairRanges: the ranges, or on a path that
// looks leads up in a vector (V::Runs) the trail runs, loaded once.
template <class V>
constexpr bool LooksUpRuns = requires { typename V::Runs; };
struct SevenRanges {
    PairRanges r;
    explicit SevenRanges(const PairRanges &ranges) : r(ranges) {}
};
template <class V>
struct SevenRuns {
    typename V::Runs runs;
    explicit SevenRuns(const PairRanges &ranges) : runs() { V::LoadRuns(ranges.RunLast, runs); }
};
template <class V>
using SevenCalm = std::conditional_t<LooksUpRuns<V>, SevenRuns<V>, SevenRanges>;

// The masks of p[0..63] that the HZ and JIS scans take: the escape bytes,
// the bytes of 0x80 or above, those of 0x21-0x7E, the leads of pairs that
// need no look-up (calm: in the run of the lead's row where V looks it
// up, else in the lead ranges with a trail of 0x21-0x7E or in the Near run
// with one up to NearTrail) and, where asked, the line ends. Reads p[64].
template <class V>
inline void SevenMasks64(const unsigned char *p, unsigned char escape, const SevenCalm<V> &c, uint64_t &esc,
                         uint64_t &high, uint64_t &graphic, uint64_t &calm, uint64_t *ends)
{
    uint64_t rows = 0, near = 0, low = 0, lines = 0;
    esc = high = graphic = calm = 0;
    for (int j = 0; j < 64; j += V::W) {
        const typename V::Bytes b = V::Load(p + j);
        esc |= V::Equal(b, escape) << j;
        if (ends)
            lines |= V::Equal(b, '\n') << j;
        high |= V::HighBit(b) << j;
        graphic |= V::Graphic(b) << j;
        if constexpr (LooksUpRuns<V>) {
            calm |= V::InRun(b, V::Load(p + j + 1), c.runs) << j;
        } else {
            const PairRanges &r = c.r;
            rows |= (V::InRange(b, r.Lead[0][0], r.Lead[0][1]) | V::InRange(b, r.Lead[1][0], r.Lead[1][1])) << j;
            near |= V::InRange(b, r.Near[0], r.Near[1]) << j;
            low |= V::InRange(b, 0x21, r.NearTrail) << j;
        }
    }
    if constexpr (!LooksUpRuns<V>)
        calm = (rows & graphic >> 1) | (near & low >> 1);
    if (ends)
        *ends = lines;
}

// HZ (Jis false) or JIS counted (count.cpp) as the six-encoding conversions
// read them, 64 bytes at a time from i, a unit's start in the shift state
// `shift`, while they and a shift sequence after them fit before lim and
// `room` has space for their units (64 at most): the escape bytes and, in
// single-byte mode, the line ends found in a vector; in double-byte mode each
// pair whose bit `classes` sets, unless `plain` makes it calm (SevenMasks64),
// goes to `asks`, and so does an escape byte that leads a pair. c gets the
// units, the line ends and, as `lone`, the 64 bytes that hold an 8-bit byte.
// Returns where it stopped, with the state there.
template <class V, bool Jis>
size_t HzJisLookUps(const unsigned char *p, size_t i, size_t lim, const uint64_t *classes, const PairRanges &plain,
                 int16_t &shift, OutAsk *asks, size_t room, size_t &nasks, OutCount &c)
{
    constexpr unsigned char escape = Codes<Jis>.escape;
    constexpr unsigned char open = Codes<Jis>.StartCode[1], close = Codes<Jis>.EndCode[1];
    constexpr int sequence = Jis ? 3 : 2; // the bytes a reader takes for a shift sequence
    const SevenCalm<V> r(plain);
    int16_t s = shift;
    size_t got = nasks;
    uint64_t chars = 0, lines = c.lines, lone = 0;
    while (i + 64 + 3 <= lim && got + 64 <= room) {
        uint64_t esc, high, graphic, calm, ends;
        SevenMasks64<V>(p + i, escape, r, esc, high, graphic, calm, &ends);
        lone += high != 0;                         // an 8-bit byte, single or in a pair
        int k = 0;                                 // the next unit, from i
        while (k < 64) {
            const uint64_t from = ~uint64_t{0} << (k & 63); // (k is below 64 here)
            if (s == 0) {
                const uint64_t at = esc & from;
                const int e = at ? FirstBit(at) : 64;
                chars += static_cast<uint64_t>(e - k);
                lines += static_cast<uint64_t>(__builtin_popcountll(ends & from & BitsBelow(e)));
                k = e;
                if (e == 64)
                    break;
                const unsigned char c1 = p[i + static_cast<size_t>(e) + 1];
                if (c1 == open || c1 == close) {
                    s = c1 == open;
                    k = e + sequence;
                } else {
                    chars++; // an escape byte as a single byte
                    k = e + 1;
                }
                continue;
            }
            // Pairs at k, k + 2, ... up to an escape byte at a lead; a lead
            // at 63 begins the next 64 bytes.
            const uint64_t leads = (k & 1 ? ~EvenBits : EvenBits) & from & ~(uint64_t{1} << 63);
            const uint64_t at = esc & leads;
            const int e = at ? FirstBit(at) : 64 - (k & 1);
            const uint64_t pairs = leads & BitsBelow(e);
            for (uint64_t m = pairs & ~calm; m; m &= m - 1) {
                const size_t l = i + static_cast<size_t>(FirstBit(m));
                const unsigned code = static_cast<unsigned>(p[l]) << 8 | p[l + 1];
                if (classes[code >> 6] >> (code & 63) & 1)
                    asks[got++] = {static_cast<uint32_t>(l), static_cast<uint32_t>(lines)};
            }
            chars += static_cast<uint64_t>(__builtin_popcountll(pairs));
            k = e;
            if (!at)
                break;
            const unsigned char c1 = p[i + static_cast<size_t>(e) + 1];
            if (c1 == open || c1 == close) {
                s = c1 == open;
                k = e + sequence;
                continue;
            }
            // An escape byte that begins no sequence leads a pair (a suspect one).
            asks[got++] = {static_cast<uint32_t>(i + static_cast<size_t>(e)), static_cast<uint32_t>(lines)};
            chars++;
            k = e + 2;
        }
        i += static_cast<size_t>(k);
    }
    shift = s;
    nasks = got;
    c.chars += chars;
    c.lines = lines;
    c.lone += lone;
    return i;
}

// HzJisLookUps for JIS or HZ, as `jis` says.
template <class V>
size_t HzJisLookUpsOf(const unsigned char *p, size_t i, size_t lim, const uint64_t *classes, const PairRanges &plain,
                   bool jis, int16_t &shift, OutAsk *asks, size_t room, size_t &nasks, OutCount &c)
{
    return jis ? HzJisLookUps<V, true>(p, i, lim, classes, plain, shift, asks, room, nasks, c)
               : HzJisLookUps<V, false>(p, i, lim, classes, plain, shift, asks, room, nasks, c);
}

// HZ (Jis false) or JIS read as the six-encoding conversions read them, checked
// from i, a unit's start in the shift state `shift`, 64 bytes at a time while
// they and a shift sequence after them fit before lim. In single-byte mode
// every byte is below 0x80: an escape byte and "{" or "}" (HZ), "$" or "("
// and any third byte (JIS), is a shift sequence, any other escape byte a
// single byte. In double-byte mode every pair is two bytes 0x21-0x7E that
// `valid` has a bit for as an 8-bit code (0x8080 added), unless an escape
// byte at its lead begins a shift sequence; a pair that `ranges` (7-bit
// bytes) makes calm (SevenMasks64) needs no look-up. A line end in
// double-byte mode, a byte of 0x80 or above, an escape byte at a lead that
// begins no sequence, and an unassigned pair stop it: returns the start of
// the unit or of the run of pairs where it stopped, with the shift state
// there; adds the characters passed to chars. Reads p[lim - 1] at most.
template <class V, bool Jis>
size_t ValidSeven(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                  int16_t &shift, uint64_t &chars)
{
    constexpr unsigned char escape = Codes<Jis>.escape;
    constexpr unsigned char open = Codes<Jis>.StartCode[1], close = Codes<Jis>.EndCode[1];
    constexpr int sequence = Jis ? 3 : 2; // the bytes a reader takes for a shift sequence
    const SevenCalm<V> r(ranges);
    uint64_t passed = 0; // kept in a register: chars may alias valid
    int16_t s = shift;
    bool stopped = false;
    while (!stopped && i + 64 + 3 <= lim) {
        // (A pair taken below is not broken: its trail is graphic.)
        uint64_t esc, high, graphic, known;
        SevenMasks64<V>(p + i, escape, r, esc, high, graphic, known, nullptr);
        // A lead whose pair holds a byte outside 0x21-0x7E (bit 63: its lead
        // is never taken here, its trail lies in the next 64 bytes).
        const uint64_t broken = ~graphic | ~graphic >> 1;
        int k = 0; // the next unit, from i
        while (k < 64) {
            const uint64_t from = ~uint64_t{0} << k;
            if (s == 0) {
                const uint64_t at = (esc | high) & from;
                const int e = at ? FirstBit(at) : 64;
                passed += static_cast<uint64_t>(e - k);
                k = e;
                if (e == 64)
                    break;
                if (high >> e & 1) {
                    stopped = true;
                    break;
                }
                const unsigned char c1 = p[i + static_cast<size_t>(e) + 1];
                if (c1 == open || c1 == close) {
                    s = c1 == open;
                    k = e + sequence;
                } else {
                    passed++; // an escape byte as a single byte
                    k = e + 1;
                }
                continue;
            }
            // Pairs at k, k + 2, ... up to the first that is not plain; a
            // lead at 63 begins the next 64 bytes.
            const uint64_t leads = (k & 1 ? ~EvenBits : EvenBits) & from & ~(uint64_t{1} << 63);
            const uint64_t at = (esc | broken) & leads;
            const int e = at ? FirstBit(at) : 64 - (k & 1);
            const uint64_t pairs = leads & (e < 64 ? (uint64_t{1} << e) - 1 : ~uint64_t{0});
            uint64_t miss = 0;
            for (uint64_t m = pairs & ~known; m; m &= m - 1) {
                const size_t l = i + static_cast<size_t>(FirstBit(m));
                const unsigned code = (static_cast<unsigned>(p[l]) << 8 | p[l + 1]) | 0x8080;
                miss |= ~valid[code >> 6] >> (code & 63) & 1;
            }
            if (miss) {
                stopped = true; // looked at again from this run's start
                break;
            }
            passed += static_cast<uint64_t>(__builtin_popcountll(pairs));
            k = e;
            if (!at)
                break;
            const unsigned char c1 = p[i + static_cast<size_t>(e) + 1];
            if ((esc >> e & 1) && (c1 == open || c1 == close)) {
                s = c1 == open;
                k = e + sequence;
                continue;
            }
            stopped = true;
            break;
        }
        i += static_cast<size_t>(k);
    }
    shift = s;
    chars += passed;
    return i;
}

// ValidSeven for JIS or HZ, as `jis` says.
template <class V>
size_t ValidSevenOf(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                    bool jis, int16_t &shift, uint64_t &chars)
{
    return jis ? ValidSeven<V, true>(p, i, lim, valid, ranges, shift, chars)
               : ValidSeven<V, false>(p, i, lim, valid, ranges, shift, chars);
}

} // namespace

// The AVX2 scans, built in a file of their own for that instruction set.
int ScanAvx2(ScanBlock &b);
size_t WritingLengthAvx2(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag);
size_t AsciiSpanAvx2(const unsigned char *p, size_t i, size_t lim);
size_t AsciiCopyAvx2(const unsigned char *p, size_t i, size_t lim, unsigned char *&o);
size_t ValidPairsAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                      uint64_t &chars);
size_t ValidSevenAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *valid, const PairRanges &ranges,
                      bool jis, int16_t &shift, uint64_t &chars);
size_t AsksOutAvx2(const unsigned char *p, const unsigned char *out, size_t i, size_t lim, const PairRanges &quiet,
                   const unsigned char (&fill)[2], OutAsk *asks, size_t room, size_t &nasks, OutCount &c);
size_t HzJisLookUpsAvx2(const unsigned char *p, size_t i, size_t lim, const uint64_t *classes, const PairRanges &plain,
                     bool jis, int16_t &shift, OutAsk *asks, size_t room, size_t &nasks, OutCount &c);
