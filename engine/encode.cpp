// Encoding: a run of characters into UTF-8 or an 8-bit target's bytes.
#include "codec.h"

// Counts one fill of ch, keeping FillChars in order of first appearance: e.seen maps a character
// to its index there. For fills A, B, A the list ends as A with 2 and B with 1.
void Filled(Encoding &e, uint32_t ch)
{
    TextCounts &c = *e.counts;
    c.Fills++;
    // The size is taken before the push_back, so it is the index a new entry will get; for a
    // character already seen, try_emplace keeps the old index.
    const auto [it, fresh] = e.seen->try_emplace(ch, c.FillChars.size());
    if (fresh)
        c.FillChars.push_back({ch, 1, 0});
    else
        c.FillChars[it->second].Count++;
}

// Eight characters below 0x80 from run[i], copied as bytes: true, with i and
// o moved past them.
static inline bool AsciiEight(const uint32_t *run, size_t &i, size_t n, unsigned char *&o)
{
    // The bound is tested first, so nothing past run[n - 1] is read; the OR stays below 0x80 only
    // when all eight values do.
    if (i + 8 > n || (run[i] | run[i + 1] | run[i + 2] | run[i + 3] | run[i + 4] | run[i + 5] | run[i + 6] |
                      run[i + 7]) >= 0x80)
        return false;
    for (int k = 0; k < 8; k++)
        o[k] = static_cast<unsigned char>(run[i + k]);
    o += 8;
    i += 8;
    return true;
}

unsigned char *EncodeUtf8(Encoding &, const uint32_t *run, size_t n, unsigned char *o)
{
    size_t i = 0;
    while (i < n) {
        if (AsciiEight(run, i, n, o))
            continue;
        const uint32_t ch = run[i++];
        // InvalidMark and every value above it come out as U+FFFD, one for each mark in the run.
        o = Utf8(ch < InvalidMark ? ch : 0xFFFD, o);
    }
    return o;
}

unsigned char *EncodeEight(Encoding &e, const uint32_t *run, size_t n, unsigned char *o)
{
    const EncodingRecord &target = Encodings[e.opt->Target];
    const uint16_t set = target.set;
    size_t i = 0;
    while (i < n) {
        if (AsciiEight(run, i, n, o))
            continue;
        const uint32_t ch = run[i++];
        // The cast drops the RawByte mark and leaves the source's byte.
        if (ch < 0x80 || (ch & 0xFF0000) == RawByte) {
            *o++ = static_cast<unsigned char>(ch);
        } else if ((ch & 0xFF0000) == RawWord) {
            o = PutPair(ch & 0xFFFF, o);
        } else if (ch >= 0xFF61 && ch <= 0xFF9F && target.kana == KanaSingleBytes) {
            *o++ = static_cast<unsigned char>(ch - 0xFF61 + 0xA1);
        } else if (ch >= 0xFF61 && ch <= 0xFF9F && target.kana == KanaAfter8E) {
            *o++ = 0x8E;
            *o++ = static_cast<unsigned char>(ch - 0xFF61 + 0xA1);
        } else {
            const uint16_t w = WordOf(e, set, Compose(run, n, i, ch));
            if (w < 0x100) // code page 932's single bytes beyond ASCII
                *o++ = static_cast<unsigned char>(w);
            else
                o = PutPair(target.jisWords ? static_cast<uint16_t>(SjisToJis(w) + 0x8080) : w, o);
        }
    }
    return o;
}

// The run in UTF-16 units, big-endian when Be; an invalid byte as U+FFFD.
template <bool Be> static unsigned char *Utf16Run(const uint32_t *run, size_t n, unsigned char *o)
{
    const auto put = [](uint32_t u, unsigned char *at) {
        at[Be ? 0 : 1] = static_cast<unsigned char>(u >> 8);
        at[Be ? 1 : 0] = static_cast<unsigned char>(u);
        return at + 2;
    };
    for (size_t i = 0; i < n; i++) {
        const uint32_t ch = run[i] < InvalidMark ? run[i] : 0xFFFD;
        if (ch < 0x10000) {
            o = put(ch, o);
        } else {
            // A surrogate pair, the reverse of Utf16Units: U+1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and lower ten 0xDE00.
            o = put(0xD800 + ((ch - 0x10000) >> 10), o);
            o = put(0xDC00 + ((ch - 0x10000) & 0x3FF), o);
        }
    }
    return o;
}

unsigned char *EncodeUtf16(Encoding &e, const uint32_t *run, size_t n, unsigned char *o)
{
    // The little-endian byte-order mark goes before the first run that holds a character; e.shift
    // remembers it between calls, so later runs get none and an empty source stays empty.
    if (n > 0 && e.shift == 0) {
        *o++ = 0xFF;
        *o++ = 0xFE;
        e.shift = 1;
    }
    return Utf16Run<false>(run, n, o);
}

unsigned char *EncodeUtf16Le(Encoding &, const uint32_t *run, size_t n, unsigned char *o)
{
    return Utf16Run<false>(run, n, o);
}

unsigned char *EncodeUtf16Be(Encoding &, const uint32_t *run, size_t n, unsigned char *o)
{
    return Utf16Run<true>(run, n, o);
}
