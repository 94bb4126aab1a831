// The fast paths of the Unicode conversions (an 8-bit source into UTF-8,
// UTF-8 into one of them or into UTF-8): one pass, each character looked up
// in a table of this run; anything the tables do not settle goes through the
// decoders and encoders (codec.h), one unit at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "codec.h"
#include "scan.h"
#include "utf8scan.h"
#include "validate.h"

// The ASCII scans and the runs of characters (utf8scan.h) of a scan path.
using AsciiSpanFn = size_t (*)(const unsigned char *, size_t, size_t);
using AsciiCopyFn = size_t (*)(const unsigned char *, size_t, size_t, unsigned char *&);
struct TextScans {
    AsciiSpanFn span;
    AsciiCopyFn copy;
    PairsToUtf8Fn pairs;
    ThreeByteRunFn words, forms; // null where their run costs more than it saves
};
TextScans TextScansOf(ScanPath path);

// A look-up table of one conversion, a row of 256 entries per high byte,
// filled as its rows are first met. From calloc: it starts with every row
// holding zeros, as the runs (utf8scan.h) take a zero entry for one that goes
// the slow way, and so need no test of the row; and only the rows filled
// take memory.
template <class Entry>
struct RowCache {
    struct Free {
        void operator()(Entry *p) const { std::free(p); }
    };
    std::unique_ptr<Entry[], Free> entry;
    bool ready[256] = {};
    void Make()
    {
        entry.reset(static_cast<Entry *>(std::calloc(65536, sizeof(Entry))));
        if (!entry)
            throw std::bad_alloc();
    }
};

// What the fast paths of one conversion read and fill: made by the driver for
// each conversion (only the caches its path uses), filled by its thread; the
// helpers of the pieces (pieces.h) only read it, once every row they may meet
// is filled.
struct FastTables {
    TextScans scans;
    // Code word -> UTF-8 bytes (low 24 bits, first byte lowest) and their
    // count (high 8 bits); 0 where the word is no character.
    RowCache<uint32_t> utf8;
    // Character -> the target's code word, bytes in writing order; 0 where
    // the character needs more than a look-up.
    RowCache<uint16_t> word;
    // Character -> the UTF-8 bytes of its form, packed as in utf8 (UTF-8 to
    // UTF-8).
    RowCache<uint32_t> form;
    ValidTables valid;
};

void FillUtf8Row(FastTables &f, const TextOptions &opt, unsigned hi);
void FillWordRow(FastTables &f, const TextOptions &opt, unsigned hi);
void FillFormRow(FastTables &f, const TextOptions &opt, unsigned hi);

// Bytes below 0x80 from i on copied to o (when there is an o, with a
// vector to spare); returns the new position.
inline size_t CopyAscii(const TextScans &s, const unsigned char *p, size_t i, size_t lim, unsigned char *&o)
{
    return o ? s.copy(p, i, lim, o) : s.span(p, i, lim);
}

// CopyAscii, adding the bytes passed to chars.
inline size_t CountAscii(const TextScans &s, const unsigned char *p, size_t i, size_t lim, unsigned char *&o,
                         uint64_t &chars)
{
    const size_t from = i;
    i = CopyAscii(s, p, i, lim, o);
    chars += i - from;
    return i;
}

// The length of the well-formed 2- or 3-byte UTF-8 sequence at p[i], with
// its character in ch; 0 for anything else (the slow way decides). Reads
// p[i + 2].
inline unsigned ShortSequence(const unsigned char *p, size_t i, uint32_t &ch)
{
    const unsigned b = p[i];
    if (b >= 0xC2 && b <= 0xDF && (p[i + 1] & 0xC0) == 0x80) {
        ch = (b & 0x1F) << 6 | (p[i + 1] & 0x3F);
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
        ch = (b & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
        return ch >= 0x800 && (ch < 0xD800 || ch > 0xDFFF) ? 3 : 0;
    }
    return 0;
}

// One unit the slow way: decoded (with a half-width katakana, its sound mark
// too), its forms converted, and written.
size_t SlowUnit(Decoding &d, Encoding &e, DecodeFn decode, size_t i, size_t lim, unsigned char *&o);

// An 8-bit source into UTF-8 the fast way, from i while i < lim: ASCII runs,
// runs of pairs a vector at a time, and each pair with an entry (its row
// filled first, unless Whole: every row is). A unit that the cache does not
// settle goes to slow(i), which moves i past it, or returns false to stop
// there (a piece leaves such a unit to the driver).
template <bool Whole, class Tables, class Slow>
inline size_t PairsWay(Tables &f, const TextOptions *opt, const unsigned char *p, size_t i, size_t lim, size_t avail,
                       unsigned char *&o, uint64_t &chars, Slow slow)
{
    const TextScans s = f.scans;
    const uint32_t *const cache = f.utf8.entry.get();
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(s, p, i, lim, o, chars);
            continue;
        }
        // A run of pairs a vector at a time; the code below takes what ends it.
        const size_t j = s.pairs(p, i, lim, avail, cache, o, chars);
        if (j != i) {
            i = j;
            continue;
        }
        if (i + 1 < avail) {
            if constexpr (!Whole) {
                if (!f.utf8.ready[b])
                    FillUtf8Row(f, *opt, b);
            }
            const uint32_t v = cache[b << 8 | p[i + 1]];
            if (v) {
                std::memcpy(o, &v, 4);
                o += v >> 24;
                chars++;
                i += 2;
                continue;
            }
        }
        if (!slow(i))
            break;
    }
    return i;
}

// UTF-8 into an 8-bit target (toUtf8 false) or into UTF-8 the fast way,
// from i while i < lim, as PairsWay goes: ASCII runs, runs of 3-byte
// sequences a vector at a time, and each 2- or 3-byte sequence with an
// entry (its row filled first, unless Forms or Words: every row of that
// cache is). Without o, the sequences are only counted.
template <bool Forms, bool Words, class Tables, class Slow>
inline size_t SequencesWay(Tables &f, const TextOptions *opt, bool toUtf8, const unsigned char *p, size_t i,
                           size_t lim, size_t avail, unsigned char *&o, uint64_t &chars, Slow slow)
{
    const TextScans s = f.scans;
    const uint32_t *const forms = f.form.entry.get();
    const uint16_t *const words = f.word.entry.get();
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(s, p, i, lim, o, chars);
            continue;
        }
        if (o && s.words && b >= 0xE0 && b <= 0xEF) {
            // A run of 3-byte sequences a vector at a time; the code below
            // takes what ends it.
            const size_t j = toUtf8 ? s.forms(p, i, lim, avail, forms, o, chars)
                                    : s.words(p, i, lim, avail, words, o, chars);
            if (j != i) {
                i = j;
                continue;
            }
        }
        uint32_t ch = 0;
        const unsigned len = ShortSequence(p, i, ch);
        if (len && i + len <= avail) {
            if (!o) {
                chars++;
                i += len;
                continue;
            }
            if (toUtf8) {
                if constexpr (!Forms) {
                    if (!f.form.ready[ch >> 8])
                        FillFormRow(f, *opt, ch >> 8);
                }
                const uint32_t v = forms[ch];
                std::memcpy(o, &v, 4);
                o += v >> 24;
                chars++;
                i += len;
                continue;
            }
            if constexpr (!Words) {
                if (!f.word.ready[ch >> 8])
                    FillWordRow(f, *opt, ch >> 8);
            }
            const uint16_t w = words[ch];
            if (w) {
                std::memcpy(o, &w, 2);
                o += 2;
                chars++;
                i += len;
                continue;
            }
        }
        if (!slow(i))
            break;
    }
    return i;
}

// An 8-bit source into UTF-8, the slow way where the fast one does not go.
size_t FastToUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o);
// UTF-8 into an 8-bit target, or into UTF-8 with its forms converted. Whole:
// every row of the form cache is filled.
template <bool Whole>
size_t FastFromUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o);
