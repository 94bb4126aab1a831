// The fast paths' caches, filled a row at a time, and the passes over a window.
#include "fastpath.h"

// The character's UTF-8 bytes with their length in the top byte: on a little-endian machine U+3042
// (E3 81 82) gives 0x038281E3. A 4-byte sequence leaves no room for the length and gives 0, which
// no shorter one can, since its length is at least 1.
static inline uint32_t Packed(uint32_t ch)
{
    unsigned char b[4];
    const unsigned len = static_cast<unsigned>(Utf8(ch, b) - b);
    uint32_t v = 0;
    std::memcpy(&v, b, len < 4 ? len : 3);
    return len < 4 ? v | len << 24 : 0;
}

void FillUtf8Row(FastTables &f, const TextOptions &opt, unsigned hi)
{
    const PairCharFn charOf = Encodings[opt.Source].pairChar;
    for (unsigned lo = 0; lo < 256; lo++) {
        // An encoding without a pairChar gets a row of zeros, which is still marked ready.
        uint32_t ch = charOf ? charOf(hi, lo) : 0;
        if (ch && opt.Forms != NoForms)
            ch = FormFor(opt, ch);
        f.utf8.entry[hi << 8 | lo] = ch ? Packed(ch) : 0;
    }
    f.utf8.ready[hi] = true;
}

void FillWordRow(FastTables &f, const TextOptions &opt, unsigned hi)
{
    const uint16_t set = Encodings[opt.Target].set;
    const bool jisWords = Encodings[opt.Target].jisWords;
    for (unsigned lo = 0; lo < 256; lo++) {
        const uint32_t ch = hi << 8 | lo;
        // ASCII and half-width katakana stay 0: EncodeEight writes them by rules of their own, not
        // as a word from the set.
        uint16_t w = ch >= 0x80 && !(ch >= 0xFF61 && ch <= 0xFF9F) ? WordForChar(set, ch) : 0;
        if (w < 0x100) // none, or one of code page 932's single bytes: the slow path writes it
            w = 0;
        else if (jisWords)
            w = static_cast<uint16_t>(SjisToJis(w) + 0x8080);
        // Stored with its bytes swapped, so that on a little-endian machine the lead byte comes
        // first in memory: 0x82A0 is kept as 0xA082.
        f.word.entry[ch] = static_cast<uint16_t>(w >> 8 | w << 8);
    }
    f.word.ready[hi] = true;
}

void FillFormRow(FastTables &f, const TextOptions &opt, unsigned hi)
{
    // ch is 32 bits wide so that the last row, 0xFF, can end at 0x10000; a 16-bit counter would
    // wrap and never stop.
    for (uint32_t ch = hi << 8; ch < (hi + 1) << 8; ch++)
        f.form.entry[ch] = Packed(opt.Forms == NoForms ? ch : FormOf(opt.Forms, ch));
    f.form.ready[hi] = true;
}

TextScans TextScansOf(ScanPath path)
{
    switch (path) {
#if defined(__x86_64__)
    case ScanAVX2:
        return {AsciiSpanAvx2, AsciiCopyAvx2, PairsToUtf8Avx2, ThreeByteRunToWordsAvx2, ThreeByteRunToFormsAvx2};
    case ScanSSE2:
        return {AsciiSpan<Sse2Vec>, AsciiCopy<Sse2Vec>, PairsToUtf8<Sse2Vec>, ThreeByteRun<Sse2Vec, false>,
                ThreeByteRun<Sse2Vec, true>};
#endif
    // Also taken for every path on a build that is not x86-64.
    default:
        // A word holds two 3-byte sequences: their run costs more than it saves.
        return {AsciiSpan<WordVec>, AsciiCopy<WordVec>, PairsToUtf8<WordVec>, nullptr, nullptr};
    }
}

// Takes one unit through the full decoder and encoder, for the passes below. With o null it only
// counts characters and writes nothing.
size_t SlowUnit(Decoding &d, Encoding &e, DecodeFn decode, size_t i, size_t lim, unsigned char *&o)
{
    d.n = 0;
    // A limit of i + 1 lets just one unit start, however many bytes it takes.
    i = decode(d, i, i + 1);
    // A half-width katakana may be followed by its sound mark, U+FF9E or U+FF9F, so the next unit
    // joins the run, where Compose can see both. The marks themselves are left out of the range,
    // as they start no such pair.
    if (d.n && d.out[d.n - 1] >= 0xFF61 && d.out[d.n - 1] <= 0xFF9D && i < lim && !d.stop)
        i = decode(d, i, i + 1);
    d.counts->Chars += d.n;
    if (!o)
        return i;
    if (d.opt->Forms != NoForms)
        for (size_t k = 0; k < d.n; k++)
            d.out[k] = FormFor(*d.opt, d.out[k]);
    o = d.opt->Target == UTF8 ? EncodeUtf8(e, d.out, d.n, o) : EncodeEight(e, d.out, d.n, o);
    return i;
}

size_t FastToUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o)
{
    const DecodeFn decode = Encodings[d.opt->Source].decode;
    uint64_t chars = 0;
    // d.stop may already be set by an earlier call under Strict; the lambda's result ends the pass
    // when a slow unit sets it.
    if (!d.stop)
        i = PairsWay<false>(f, d.opt, d.p, i, lim, d.avail, o, chars, [&](size_t &at) {
            at = SlowUnit(d, e, decode, at, lim, o);
            return !d.stop;
        });
    // The pass's own characters only; SlowUnit has already added those of its units.
    d.counts->Chars += chars;
    return i;
}

template <bool Whole>
size_t FastFromUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o)
{
    const unsigned char *p = d.p;
    const bool toUtf8 = Encodings[d.opt->Target].family == Utf8Family;
    uint64_t chars = 0;
    // The test of DecodeUtf8 repeated: the mark is a well-formed 3-byte sequence, which the pass
    // could otherwise take as text before the decoder sees it.
    if (d.start && i == 0 && i + 2 < d.avail && p[i] == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF)
        i += 3;
    if (!d.stop)
        i = SequencesWay<Whole, false>(f, d.opt, toUtf8, p, i, lim, d.avail, o, chars, [&](size_t &at) {
            at = SlowUnit(d, e, DecodeUtf8, at, lim, o);
            return !d.stop;
        });
    d.counts->Chars += chars;
    return i;
}

// The template's body is in this source file, so both forms are instantiated here for callers
// elsewhere to link to.
template size_t FastFromUtf8<true>(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o);
template size_t FastFromUtf8<false>(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim,
                                    unsigned char *&o);
