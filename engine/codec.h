// Decoding and encoding of the Unicode conversions: source bytes into a run
// of characters, and a run of characters into the target's bytes, a chunk at
// a time. A Decoding and an Encoding belong to one conversion, and to the
// thread that runs it; the functions keep no state of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "charsets.h"
#include "tuning.h"
#include "unicode.h"

// The scan path a conversion takes: its tuning's, or the default one where
// the machine cannot run that.
inline ScanPath PathOf(const Tuning &tuning)
{
    return ScanPathRuns(tuning.Scan) ? tuning.Scan : DefaultScanPath();
}

// Asks the C library, once, to keep what a conversion frees for the next one,
// so that many small conversions do not pay for new pages each time.
void KeepConversionMemory();

// Besides characters, a run holds these marks: an invalid source byte (it
// becomes the target's fill), and for the --standard filters a code word or
// a byte passed on as it is.
constexpr uint32_t InvalidMark = 0x110000;
constexpr uint32_t RawWord = 0x200000; // | the word, in the target's 8-bit form
constexpr uint32_t RawByte = 0x300000; // | the byte

constexpr size_t WindowSize = 256 * 1024;
constexpr size_t ChunkMax = 16 * 1024; // source bytes decoded before the run is written
constexpr size_t Keep = 8;             // bytes a unit may look at past its start
constexpr size_t OutSize = 256 * 1024;
constexpr size_t OutPerChar = 8; // the most one character writes (a shift and "~~")

// What one decoding call works with; the state that crosses chunks is kept
// in Shift and Start.
struct Decoding {
    const TextOptions *opt;
    TextCounts *counts;
    const unsigned char *p; // the window
    size_t avail;           // bytes in it
    uint64_t base;          // source offset of p[0]
    uint32_t *out;
    size_t n;      // characters in out
    int16_t shift; // HZ and JIS: 1 in double-byte mode; UTF-16: 1 big-endian
    bool start;    // at the source's first byte (a byte-order mark)
    bool stop;     // Strict met an invalid byte
};

// `len` invalid bytes at i; the first of the source is remembered, with the
// named region `why` when it lies in one.
size_t Invalid(Decoding &d, size_t i, unsigned len, const char *why = nullptr); // returns i + len

// Copies bytes below 0x80 from i on, eight at a time, stopping before a byte
// that is not one or equals `stop`; returns the new position.
inline size_t AsciiRun(Decoding &d, size_t i, size_t lim, int stop)
{
    const unsigned char *p = d.p;
    uint32_t *out = d.out;
    size_t n = d.n;
    const uint64_t stops = stop >= 0 ? 0x0101010101010101ULL * static_cast<unsigned>(stop) : 0;
    while (i + 8 <= lim) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        uint64_t bad = w & 0x8080808080808080ULL;
        if (stop >= 0) {
            const uint64_t x = w ^ stops;
            bad |= (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
        }
        if (bad)
            break;
        for (int k = 0; k < 8; k++)
            out[n + k] = p[i + k];
        n += 8;
        i += 8;
    }
    d.n = n;
    return i;
}

// A character of the set, or with Raw its code word as it is.
inline void Put(Decoding &d, uint32_t ch, unsigned word)
{
    d.out[d.n++] = d.opt->Raw ? RawWord | word : ch;
}

// Each decoder reads the units that start in [i, lim), up to where Strict
// stops, and returns where the next one starts.
size_t DecodeGb(Decoding &d, size_t i, size_t lim);
size_t DecodeBig5(Decoding &d, size_t i, size_t lim);
size_t DecodeSjis(Decoding &d, size_t i, size_t lim);
size_t DecodeEuc(Decoding &d, size_t i, size_t lim);
size_t DecodeUtf8(Decoding &d, size_t i, size_t lim);
size_t DecodeGbk(Decoding &d, size_t i, size_t lim);
// UTF-16: its byte order from a mark at the source's start (kept in Shift: 1
// big-endian), else little-endian; LE and BE read a leading U+FEFF as text.
size_t DecodeUtf16(Decoding &d, size_t i, size_t lim);
size_t DecodeUtf16Le(Decoding &d, size_t i, size_t lim);
size_t DecodeUtf16Be(Decoding &d, size_t i, size_t lim);
size_t DecodeCp950(Decoding &d, size_t i, size_t lim);
size_t DecodeCp932(Decoding &d, size_t i, size_t lim);
// HZ (hz true) or JIS (hzjis.cpp).
size_t DecodeSeven(Decoding &d, size_t i, size_t lim, bool hz);

// HZ and JIS as the records read them.
size_t DecodeHz(Decoding &d, size_t i, size_t lim);
size_t DecodeJis(Decoding &d, size_t i, size_t lim);

struct Encoding {
    const TextOptions *opt;
    TextCounts *counts;
    std::unordered_map<uint32_t, size_t> *seen; // filled character -> index in FillChars
    int16_t shift = 0;                          // HZ and JIS output: 1 in double-byte mode; UTF-16: 1 once its mark is written
};

// A character that becomes the fill, counted.
void Filled(Encoding &e, uint32_t ch);

inline unsigned char *Utf8(uint32_t ch, unsigned char *o)
{
    if (ch < 0x80) {
        *o++ = static_cast<unsigned char>(ch);
    } else if (ch < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | ch >> 6);
        *o++ = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        *o++ = static_cast<unsigned char>(0xE0 | ch >> 12);
        *o++ = static_cast<unsigned char>(0x80 | (ch >> 6 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    } else {
        *o++ = static_cast<unsigned char>(0xF0 | ch >> 18);
        *o++ = static_cast<unsigned char>(0x80 | (ch >> 12 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (ch >> 6 & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (ch & 0x3F));
    }
    return o;
}

// The code word (lead byte high) of the set that a character becomes, or the
// fill; half-width katakana that the set lacks go as their full-width forms.
inline uint16_t WordOf(Encoding &e, uint16_t set, uint32_t ch)
{
    if (ch >= InvalidMark)
        return Encodings[set].space;
    uint16_t w = WordForChar(set, ch);
    if (w == 0 && ch >= 0xFF61 && ch <= 0xFF9F)
        w = WordForChar(set, ch = HALF_KANA[(ch - 0xFF61) * 3]);
    if (w)
        return w;
    Filled(e, ch);
    return Encodings[set].space;
}

// A half-width katakana followed by its sound mark, where the two make one
// full-width character (ｶﾞ is ガ): that character, the mark consumed.
inline uint32_t Compose(const uint32_t *run, size_t n, size_t &i, uint32_t ch)
{
    if (ch >= 0xFF61 && ch <= 0xFF9F && i < n && (run[i] == 0xFF9E || run[i] == 0xFF9F)) {
        const uint16_t composed = HALF_KANA[(ch - 0xFF61) * 3 + (run[i] == 0xFF9E ? 1 : 2)];
        if (composed) {
            i++;
            return composed;
        }
    }
    return ch;
}

inline unsigned char *PutPair(unsigned w, unsigned char *o)
{
    o[0] = static_cast<unsigned char>(w >> 8);
    o[1] = static_cast<unsigned char>(w);
    return o + 2;
}

// The run of n characters written at o; returns the end of what was written.
unsigned char *EncodeUtf8(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
unsigned char *EncodeEight(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
// UTF-16 writes a little-endian byte-order mark before its first character
// (Shift: 1 once written); LE and BE none.
unsigned char *EncodeUtf16(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
unsigned char *EncodeUtf16Le(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
unsigned char *EncodeUtf16Be(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
// HZ and JIS (hzjis.cpp); CloseSeven returns to single bytes at the end.
unsigned char *EncodeSeven(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
void CloseSeven(Encoding &e, unsigned char *&o);
