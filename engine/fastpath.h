// The fast paths of the Unicode conversions: a source of the 8-bit encodings
// into UTF-8, UTF-8 into one of them, and UTF-8 into UTF-8, in one pass over
// the window with the results of each character looked up in a table of
// this run, rows filled as they are first met. Anything the tables do not
// settle (invalid bytes, a character that becomes the fill, half-width
// katakana, characters past the BMP) goes through the decoders and encoders
// (codec.h), one unit at a time.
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

// An 8-bit source into UTF-8.
size_t FastToUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o);
// UTF-8 into an 8-bit target, or into UTF-8 with its forms converted. Whole:
// every row of the form cache is filled.
template <bool Whole>
size_t FastFromUtf8(Decoding &d, Encoding &e, FastTables &f, size_t i, size_t lim, unsigned char *&o);
