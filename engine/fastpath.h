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
#include <cstring>

#include "codec.h"
#include "scan.h"
#include "utf8scan.h"

// Code word -> UTF-8 bytes (low 24 bits, first byte lowest) and their count
// (high 8 bits); 0 where the word is no character. In each cache a row not
// yet filled holds zeros (ClearRows).
extern uint32_t Utf8Cache[65536];
extern bool Utf8Ready[256];
// Character -> the target's code word, bytes in writing order; 0 where the
// character needs more than a look-up.
extern uint16_t WordCache[65536];
extern bool WordReady[256];
// Character -> the UTF-8 bytes of its form, packed as in Utf8Cache (UTF-8 to UTF-8).
// All rows are filled as they are first met.
extern uint32_t FormCache[65536];
extern bool FormReady[256];

void FillUtf8Row(const TextOptions &opt, unsigned hi);
void FillWordRow(const TextOptions &opt, unsigned hi);
void FillFormRow(const TextOptions &opt, unsigned hi);

// Empties the rows of a cache that the last conversion filled: the runs
// (utf8scan.h) take a zero entry, as a row not filled holds, for one that
// goes the slow way, and so need no test of the row.
template <class Entry>
inline void ClearRows(Entry *cache, bool (&ready)[256])
{
    for (unsigned hi = 0; hi < 256; hi++)
        if (ready[hi])
            std::memset(cache + hi * 256, 0, 256 * sizeof(Entry));
    std::memset(ready, 0, sizeof ready);
}

// The ASCII scans of the path the transfer takes (TOLVANE_SCAN forces one),
// chosen for each conversion.
using AsciiSpanFn = size_t (*)(const unsigned char *, size_t, size_t);
using AsciiCopyFn = size_t (*)(const unsigned char *, size_t, size_t, unsigned char *&);
extern AsciiSpanFn SpanNow;
extern AsciiCopyFn CopyNow;
// And the runs of characters (utf8scan.h).
extern PairsToUtf8Fn PairsNow;
extern ThreeByteRunFn WordsNow, FormsNow;

void ChooseAsciiScans();

// Bytes below 0x80 from i on copied to o (when there is an o, with a
// vector to spare); returns the new position.
inline size_t CopyAscii(const unsigned char *p, size_t i, size_t lim, unsigned char *&o)
{
    return o ? CopyNow(p, i, lim, o) : SpanNow(p, i, lim);
}

// CopyAscii, adding the bytes passed to chars.
inline size_t CountAscii(const unsigned char *p, size_t i, size_t lim, unsigned char *&o, uint64_t &chars)
{
    const size_t from = i;
    i = CopyAscii(p, i, lim, o);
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
size_t FastToUtf8(Decoding &d, Encoding &e, size_t i, size_t lim, unsigned char *&o);
// UTF-8 into an 8-bit target, or into UTF-8 with its forms converted. Whole:
// every row of the form cache is filled.
template <bool Whole>
size_t FastFromUtf8(Decoding &d, Encoding &e, size_t i, size_t lim, unsigned char *&o);
