#include "unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "overlap.h"
#include "parts.h"
#include "scan.h"
#include "tables/unicode_maps.h"
#include "trcode.h"
#include "utf8scan.h"

// ---------------------------------------------------------------------------
// The sets and their characters.

static inline bool Big5Trail(unsigned lo, unsigned *cell)
{
    if (lo >= 0x40 && lo <= 0x7E) {
        *cell = lo - 0x40;
        return true;
    }
    if (lo >= 0xA1 && lo <= 0xFE) {
        *cell = lo - 0x62;
        return true;
    }
    return false;
}

static inline uint32_t GbChar(unsigned hi, unsigned lo)
{
    if (hi < 0xA1 || hi > 0xF7 || lo < 0xA1 || lo > 0xFE)
        return 0;
    return GB_U[(hi - 0xA1) * 94 + (lo - 0xA1)];
}

static inline uint32_t Big5Char(unsigned hi, unsigned lo)
{
    unsigned cell;
    if (!Big5Trail(lo, &cell))
        return 0;
    if (hi >= 0xA1 && hi <= 0xFE)
        return B5_U[(hi - 0xA1) * 157 + cell];
    if (hi == 0x81 && cell < 77)
        return B5_U[94 * 157 + cell];
    return 0;
}

static inline uint32_t SjisChar(unsigned hi, unsigned lo)
{
    if (lo < 0x40 || lo > 0xFC || lo == 0x7F)
        return 0;
    unsigned row;
    if (hi >= 0x81 && hi <= 0x9F)
        row = hi - 0x81;
    else if (hi >= 0xE0 && hi <= 0xEA)
        row = hi - 0xC1;
    else
        return 0;
    const unsigned index = row * 188 + (lo <= 0x7E ? lo - 0x40 : lo - 0x41);
    return index < sizeof SJIS_U / sizeof SJIS_U[0] ? SJIS_U[index] : 0;
}

// A 7-bit JIS X 0208 pair (both bytes 0x21-0x7E) as its character.
static inline uint32_t JisChar(unsigned hi, unsigned lo)
{
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E)
        return 0;
    const uint16_t s = JisToSjis(static_cast<uint16_t>(hi << 8 | lo));
    return SjisChar(s >> 8, s & 0xFF);
}

uint32_t CharOfCode(uint16_t set, uint16_t word)
{
    const unsigned hi = word >> 8, lo = word & 0xFF;
    switch (set) {
    case GB:
        return GbChar(hi, lo);
    case BIG5:
        return Big5Char(hi, lo);
    case SJIS:
        return SjisChar(hi, lo);
    default:
        return 0;
    }
}

uint16_t CodeOfChar(uint16_t set, uint32_t ch)
{
    if (ch >= 0x10000 || ch == 0)
        return 0;
    const unsigned page = ch >> 8, cell = ch & 0xFF;
    switch (set) {
    case GB:
        return U_GB_PAGES[U_GB_INDEX[page] * 256u + cell];
    case BIG5:
        return U_B5_PAGES[U_B5_INDEX[page] * 256u + cell];
    case SJIS:
        return U_SJIS_PAGES[U_SJIS_INDEX[page] * 256u + cell];
    default:
        return 0;
    }
}

// One table method's result as a code word, lead byte high; 0 for a rejected code.
static inline uint16_t Via(uint16_t code, uint16_t method)
{
    const uint16_t r = TrCode(code, method);
    return static_cast<uint16_t>(r << 8 | r >> 8);
}

constexpr uint16_t GbFill = 0xA1A1, Big5Fill = 0xA140, SjisFill = 0x8140;

// A table result that is a character of the target: neither rejected nor the fill.
static inline bool Found(uint16_t w, uint16_t fill) { return w != 0 && w != fill; }

uint16_t WordForChar(uint16_t set, uint32_t ch)
{
    const uint16_t own = CodeOfChar(set, ch);
    if (own != 0)
        return own;
    uint16_t w;
    if (set == GB) {
        if (const uint16_t b = CodeOfChar(BIG5, ch); b && Found(w = Via(b, 1), GbFill))
            return w;
        if (const uint16_t s = CodeOfChar(SJIS, ch); s && Found(w = Via(s, 19), GbFill))
            return w;
    } else if (set == BIG5) {
        if (const uint16_t g = CodeOfChar(GB, ch); g && Found(w = Via(g, 6), Big5Fill))
            return w;
        if (const uint16_t s = CodeOfChar(SJIS, ch); s && Found(w = Via(s, 18), Big5Fill))
            return w;
    } else if (set == SJIS) {
        if (const uint16_t b = CodeOfChar(BIG5, ch); b && Found(w = Via(b, 3), SjisFill))
            return w;
        if (const uint16_t g = CodeOfChar(GB, ch); g && Found(w = Via(g, 6), Big5Fill) &&
                                                   Found(w = Via(w, 3), SjisFill))
            return w;
    }
    return 0;
}

static inline bool IsIdeograph(uint32_t ch)
{
    return (ch >= 0x3400 && ch <= 0x4DBF) || (ch >= 0x4E00 && ch <= 0x9FFF) || (ch >= 0xF900 && ch <= 0xFAFF);
}

uint32_t FormOf(uint16_t forms, uint32_t ch)
{
    if (!IsIdeograph(ch))
        return ch;
    uint16_t w = 0, in = 0;
    if (forms == BIG5) {
        if (const uint16_t g = CodeOfChar(GB, ch)) {
            w = Via(g, 6);
        } else if (const uint16_t s = CodeOfChar(SJIS, ch)) {
            w = Via(s, 18);
        }
        in = Found(w, Big5Fill) ? BIG5 : 0xFFFF;
    } else if (forms == GB) {
        if (const uint16_t b = CodeOfChar(BIG5, ch)) {
            w = Via(b, 1);
        } else if (const uint16_t s = CodeOfChar(SJIS, ch)) {
            w = Via(s, 19);
        }
        in = Found(w, GbFill) ? GB : 0xFFFF;
    } else if (forms == SJIS) {
        if (const uint16_t b = CodeOfChar(BIG5, ch)) {
            w = Via(b, 3);
        } else if (const uint16_t g = CodeOfChar(GB, ch)) {
            w = Via(g, 6);
            w = Found(w, Big5Fill) ? Via(w, 3) : 0;
        }
        in = Found(w, SjisFill) ? SJIS : 0xFFFF;
    }
    if (in == 0xFFFF)
        return ch;
    const uint32_t form = CharOfCode(in, w);
    return IsIdeograph(form) ? form : ch;
}

// ---------------------------------------------------------------------------
// Decoding: source bytes into a run of characters. Besides characters, a run
// holds these marks: an invalid source byte (it becomes the target's fill),
// and for the --standard filters a code word or a byte passed on as it is.
constexpr uint32_t InvalidMark = 0x110000;
constexpr uint32_t RawWord = 0x200000; // | the word, in the target's 8-bit form
constexpr uint32_t RawByte = 0x300000; // | the byte

uint64_t WholeRowsMin = 256 * 1024;

constexpr size_t WindowSize = 256 * 1024;
constexpr size_t ChunkMax = 16 * 1024; // source bytes decoded before the run is written
constexpr size_t Keep = 8;             // bytes a unit may look at past its start
constexpr size_t OutSize = 256 * 1024;
constexpr size_t OutPerChar = 8; // the most one character writes (a shift and "~~")

// Rings of read windows and output buffers: one of each is converted while
// the others are read or written (overlap.h). A window begins with room for
// the bytes the last chunk left, and ends with Keep bytes of zeros.
static unsigned char Window[OverlapRing][Keep + WindowSize + Keep];
static uint32_t Run[ChunkMax + Keep];
static unsigned char Out[OverlapRing][OutSize + OutPerChar * (ChunkMax + Keep)];
static ReadAhead Reader;
static WriteBehind Writer;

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
    int16_t shift; // HZ and JIS: 1 in double-byte mode
    bool start;    // at the source's first byte (a byte-order mark)
    bool stop;     // Strict met an invalid byte
};

// `len` invalid bytes at i; the first of the source is remembered, with the
// named region `why` when it lies in one.
static void Invalid(Decoding &d, size_t i, unsigned len, const char *why = nullptr)
{
    TextCounts &c = *d.counts;
    if (c.Invalid == 0) {
        c.FirstInvalid = d.base + i;
        c.FoundLen = 0;
        for (unsigned k = 0; k < len && k < 4 && i + k < d.avail; k++)
            c.Found[c.FoundLen++] = d.p[i + k];
        c.Why = why;
    }
    c.Invalid += len;
    for (unsigned k = 0; k < len; k++)
        d.out[d.n++] = InvalidMark;
    if (d.opt->Strict)
        d.stop = true;
}

// Copies bytes below 0x80 from i on, eight at a time, stopping before a byte
// that is not one or equals `stop`; returns the new position.
static inline size_t AsciiRun(Decoding &d, size_t i, size_t lim, int stop)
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

// A half-width katakana (0xA1-0xDF) at i, followed by `next` (its sound mark
// when 0xDE or 0xDF): as U+FF61-U+FF9F, or widened (and composed with its
// mark) for a conversion into one of the six encodings under --standard.
// Returns the count of kana consumed.
static inline unsigned Kana(Decoding &d, unsigned b, int next)
{
    const unsigned k = b - 0xA1;
    if (!d.opt->Standard || d.opt->Target == UTF8) {
        d.out[d.n++] = 0xFF61 + k;
        return 1;
    }
    if (next == 0xDE || next == 0xDF) {
        const uint16_t composed = HALF_KANA[k * 3 + (next == 0xDE ? 1 : 2)];
        if (composed) {
            d.out[d.n++] = composed;
            return 2;
        }
    }
    d.out[d.n++] = HALF_KANA[k * 3];
    return 1;
}

// A character of the set, or with Raw its code word as it is.
static inline void Put(Decoding &d, uint32_t ch, unsigned word)
{
    d.out[d.n++] = d.opt->Raw ? RawWord | word : ch;
}

static size_t DecodeGb(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
            continue;
        }
        if (d.opt->Raw) {
            // As the six-encoding conversions take them: 0x80 and a last lead byte alone.
            if (b == 0x80 || i + 1 >= d.avail) {
                d.out[d.n++] = RawByte | b;
                i += 1;
            } else {
                Put(d, 0, b << 8 | p[i + 1]);
                i += 2;
            }
            continue;
        }
        if (i + 1 >= d.avail) {
            Invalid(d, i, 1);
            i += 1;
            continue;
        }
        const unsigned t = p[i + 1];
        const uint32_t ch = GbChar(b, t);
        if (ch) {
            d.out[d.n++] = ch;
            i += 2;
        } else if (b >= 0x81 && b <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F) {
            Invalid(d, i, 2, b >= 0xA1 && b <= 0xF7 && t >= 0xA1 ? "an unassigned cell of GB 2312"
                                                                  : "a GBK code, outside GB 2312");
            i += 2;
        } else {
            Invalid(d, i, 1);
            i += 1;
        }
    }
    return i;
}

static size_t DecodeBig5(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
            continue;
        }
        unsigned cell;
        if (i + 1 < d.avail && b >= 0x81 && b <= 0xFE && Big5Trail(p[i + 1], &cell)) {
            const unsigned t = p[i + 1];
            const uint32_t ch = Big5Char(b, t);
            if (ch) {
                d.out[d.n++] = ch;
            } else {
                const char *why = (b < 0xA1 || b >= 0xFA) ? "a user-defined area, outside Big5"
                                  : (b == 0xA3 && t >= 0xE1) ? "a code page 950 extension, outside Big5"
                                                             : "an unassigned cell of Big5";
                Invalid(d, i, 2, why);
            }
            i += 2;
        } else {
            Invalid(d, i, 1);
            i += 1;
        }
    }
    return i;
}

static size_t DecodeSjis(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
            continue;
        }
        if (b >= 0xA1 && b <= 0xDF) {
            if (!d.opt->Kana && !d.opt->Standard) {
                Invalid(d, i, 1, "a half-width katakana, which the conversion would split (--standard widens it)");
                i += 1;
                continue;
            }
            const unsigned used = Kana(d, b, i + 1 < d.avail ? p[i + 1] : -1);
            if (d.opt->Raw && d.opt->Standard) {
                const uint32_t wide = d.out[d.n - 1];
                d.out[d.n - 1] = RawWord | WordForChar(SJIS, wide);
            }
            i += used;
            continue;
        }
        if (i + 1 >= d.avail) {
            if (d.opt->Raw)
                d.out[d.n++] = RawByte | b;
            else
                Invalid(d, i, 1);
            i += 1;
            continue;
        }
        const unsigned t = p[i + 1];
        if (d.opt->Raw && b > 0x80) {
            Put(d, 0, b << 8 | t);
            i += 2;
            continue;
        }
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        const bool trail = t >= 0x40 && t <= 0xFC && t != 0x7F;
        if (lead && trail) {
            const uint32_t ch = SjisChar(b, t);
            if (ch) {
                d.out[d.n++] = ch;
            } else {
                const char *why = (b == 0xED || b == 0xEE || b >= 0xFA) ? "a code page 932 extension row, outside Shift-JIS"
                                  : b >= 0xF0                           ? "a user-defined area, outside Shift-JIS"
                                                                        : "an unassigned cell of Shift-JIS";
                Invalid(d, i, 2, why);
            }
            i += 2;
        } else {
            Invalid(d, i, 1);
            i += 1;
        }
    }
    return i;
}

static size_t DecodeEuc(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
            continue;
        }
        const int t = i + 1 < d.avail ? p[i + 1] : -1;
        if (b == 0x8E && t >= 0xA1 && t <= 0xDF) {
            if (!d.opt->Kana && !d.opt->Standard) {
                Invalid(d, i, 2, "a half-width katakana, which the conversion would split (--standard widens it)");
                i += 2;
                continue;
            }
            const int mark = i + 3 < d.avail && p[i + 2] == 0x8E ? p[i + 3] : -1;
            const unsigned used = Kana(d, t, mark);
            if (d.opt->Raw && d.opt->Standard) {
                const uint32_t wide = d.out[d.n - 1];
                const uint16_t s = WordForChar(SJIS, wide);
                d.out[d.n - 1] = RawWord | static_cast<uint16_t>(SjisToJis(s) + 0x8080);
            }
            i += 2 * used;
            continue;
        }
        if (t < 0) {
            if (d.opt->Raw)
                d.out[d.n++] = RawByte | b;
            else
                Invalid(d, i, 1);
            i += 1;
            continue;
        }
        if (d.opt->Raw && b > 0x80) {
            Put(d, 0, b << 8 | static_cast<unsigned>(t));
            i += 2;
            continue;
        }
        if (b == 0x8F && t >= 0xA1 && t <= 0xFE && i + 2 < d.avail && p[i + 2] >= 0xA1 && p[i + 2] <= 0xFE) {
            Invalid(d, i, 3, "a JIS X 0212 character (0x8F), outside the tables");
            i += 3;
            continue;
        }
        if (b >= 0xA1 && b <= 0xFE && t >= 0xA1 && t <= 0xFE) {
            const uint32_t ch = JisChar(b - 0x80, t - 0x80);
            if (ch)
                d.out[d.n++] = ch;
            else
                Invalid(d, i, 2, "an unassigned cell of JIS X 0208");
            i += 2;
        } else {
            Invalid(d, i, 1);
            i += 1;
        }
    }
    return i;
}

// HZ and JIS: the shift sequences, then characters by pairs in double-byte
// mode. Without --standard the sequences are read as the six-encoding
// conversions read them: HZ "~{" and "~}", any other "~" a plain byte; JIS
// ESC $ and ESC ( with any third byte. With it, as RFC 1843 and RFC 1468 say:
// "~~" is "~", "~" before a line end continues the line, JIS takes ESC $ B,
// ESC $ @, ESC ( B and ESC ( J. A line end in double-byte mode returns to
// single bytes either way (invalid under --strict).
static size_t DecodeSeven(Decoding &d, size_t i, size_t lim, bool hz)
{
    const unsigned char *p = d.p;
    const unsigned char escape = hz ? 0x7E : 0x1B;
    const bool standard = d.opt->Standard;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        const int c1 = i + 1 < d.avail ? p[i + 1] : -1;
        const int c2 = i + 2 < d.avail ? p[i + 2] : -1;
        if (b == escape) {
            if (hz) {
                if (c1 == '{' || c1 == '}') {
                    d.shift = c1 == '{';
                    i += 2;
                    continue;
                }
                if (standard && d.shift == 0) {
                    if (c1 == '~') {
                        d.out[d.n++] = '~';
                        i += 2;
                        continue;
                    }
                    if (c1 == '\n') {
                        i += 2;
                        continue;
                    }
                    if (c1 == '\r' && c2 == '\n') {
                        i += 3;
                        continue;
                    }
                    Invalid(d, i, 1, "a \"~\" that starts no HZ sequence");
                    i += 1;
                    continue;
                }
            } else if (c1 == '$' || c1 == '(') {
                const bool known = c1 == '$' ? (c2 == 'B' || c2 == '@') : (c2 == 'B' || c2 == 'J');
                if (c2 >= 0 && (known || !standard)) {
                    d.shift = c1 == '$';
                    i += 3;
                    continue;
                }
                if (standard) {
                    Invalid(d, i, 1, "an escape sequence outside ISO-2022-JP");
                    i += 1;
                    continue;
                }
            } else if (standard) {
                Invalid(d, i, 1, "an escape sequence outside ISO-2022-JP");
                i += 1;
                continue;
            }
        }
        if (d.shift == 0) {
            if (b < 0x80) {
                d.out[d.n++] = b;
                i = AsciiRun(d, i + 1, lim, escape);
            } else {
                Invalid(d, i, 1, "an 8-bit byte in 7-bit text");
                i += 1;
            }
            continue;
        }
        if (b == '\n' || b == '\r') {
            // Invalid (the writer must shift back first), counted, but kept
            // as the line end it is.
            d.shift = 0;
            Invalid(d, i, 1, "a line end in double-byte mode");
            if (!d.stop)
                d.out[d.n - 1] = b;
            i += 1;
            continue;
        }
        if (b >= 0x21 && b <= 0x7E && c1 >= 0x21 && c1 <= 0x7E) {
            const unsigned word = (b << 8 | static_cast<unsigned>(c1)) + 0x8080;
            if (d.opt->Raw) {
                Put(d, 0, word);
            } else {
                const uint32_t ch = hz ? GbChar(b + 0x80, c1 + 0x80) : JisChar(b, c1);
                if (ch)
                    d.out[d.n++] = ch;
                else
                    Invalid(d, i, 2, hz ? "an unassigned cell of GB 2312" : "an unassigned cell of JIS X 0208");
            }
            i += 2;
        } else {
            Invalid(d, i, 1, "a byte that is no double-byte character");
            i += 1;
        }
    }
    return i;
}

static size_t DecodeUtf8(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    // A byte-order mark says nothing in UTF-8, at the source's first byte
    // only: U+FEFF later is text (a slow unit of the first chunk is decoded
    // while d.start still holds).
    if (d.start && i == 0 && i + 2 < d.avail && p[i] == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF)
        i += 3;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
            continue;
        }
        unsigned len, min;
        uint32_t ch;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80, ch = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800, ch = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000, ch = b & 0x07;
        } else {
            Invalid(d, i, 1, "no UTF-8 lead byte");
            i += 1;
            continue;
        }
        unsigned k = 1;
        for (; k < len && i + k < d.avail && (p[i + k] & 0xC0) == 0x80; k++)
            ch = ch << 6 | (p[i + k] & 0x3F);
        if (k < len || ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
            // A cut or overlong sequence: each of its bytes is invalid.
            const unsigned bad = k < len ? k : len;
            Invalid(d, i, bad, k < len ? "a cut UTF-8 sequence" : "an overlong or out-of-range UTF-8 sequence");
            i += bad;
            continue;
        }
        d.out[d.n++] = ch;
        i += len;
    }
    return i;
}

// ---------------------------------------------------------------------------
// Encoding: a run of characters into the target's bytes.

struct Encoding {
    const TextOptions *opt;
    TextCounts *counts;
    std::unordered_map<uint32_t, size_t> *seen; // filled character -> index in FillChars
    int16_t shift = 0;                          // HZ and JIS output: 1 in double-byte mode
};

static void Filled(Encoding &e, uint32_t ch)
{
    TextCounts &c = *e.counts;
    c.Fills++;
    const auto [it, fresh] = e.seen->try_emplace(ch, c.FillChars.size());
    if (fresh)
        c.FillChars.push_back({ch, 1, 0});
    else
        c.FillChars[it->second].Count++;
}

static inline unsigned char *Utf8(uint32_t ch, unsigned char *o)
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

static unsigned char *EncodeUtf8(const uint32_t *run, size_t n, unsigned char *o)
{
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && (run[i] | run[i + 1] | run[i + 2] | run[i + 3] | run[i + 4] | run[i + 5] | run[i + 6] |
                           run[i + 7]) < 0x80) {
            for (int k = 0; k < 8; k++)
                o[k] = static_cast<unsigned char>(run[i + k]);
            o += 8;
            i += 8;
            continue;
        }
        const uint32_t ch = run[i++];
        o = Utf8(ch < InvalidMark ? ch : 0xFFFD, o);
    }
    return o;
}

// The set whose code words an encoding writes, and its fill.
static uint16_t SetOf(uint16_t code) { return code == GB || code == HZ ? GB : code == BIG5 ? BIG5 : SJIS; }
static uint16_t FillOf(uint16_t set) { return set == GB ? GbFill : set == BIG5 ? Big5Fill : SjisFill; }

// The code word (lead byte high) of the set that a character becomes, or the
// fill; half-width katakana that the set lacks go as their full-width forms.
static inline uint16_t WordOf(Encoding &e, uint16_t set, uint32_t ch)
{
    if (ch >= InvalidMark)
        return FillOf(set);
    uint16_t w = WordForChar(set, ch);
    if (w == 0 && ch >= 0xFF61 && ch <= 0xFF9F)
        w = WordForChar(set, ch = HALF_KANA[(ch - 0xFF61) * 3]);
    if (w)
        return w;
    Filled(e, ch);
    return FillOf(set);
}

// A half-width katakana followed by its sound mark, where the two make one
// full-width character (ｶﾞ is ガ): that character, the mark consumed.
static inline uint32_t Compose(const uint32_t *run, size_t n, size_t &i, uint32_t ch)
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

static inline unsigned char *Two(unsigned w, unsigned char *o)
{
    o[0] = static_cast<unsigned char>(w >> 8);
    o[1] = static_cast<unsigned char>(w);
    return o + 2;
}

static unsigned char *EncodeEight(Encoding &e, const uint32_t *run, size_t n, unsigned char *o)
{
    const uint16_t target = e.opt->Target;
    const uint16_t set = SetOf(target);
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n && (run[i] | run[i + 1] | run[i + 2] | run[i + 3] | run[i + 4] | run[i + 5] | run[i + 6] |
                           run[i + 7]) < 0x80) {
            for (int k = 0; k < 8; k++)
                o[k] = static_cast<unsigned char>(run[i + k]);
            o += 8;
            i += 8;
            continue;
        }
        const uint32_t ch = run[i++];
        if (ch < 0x80 || (ch & 0xFF0000) == RawByte) {
            *o++ = static_cast<unsigned char>(ch);
        } else if ((ch & 0xFF0000) == RawWord) {
            o = Two(ch & 0xFFFF, o);
        } else if (ch >= 0xFF61 && ch <= 0xFF9F && target == SJIS) {
            *o++ = static_cast<unsigned char>(ch - 0xFF61 + 0xA1);
        } else if (ch >= 0xFF61 && ch <= 0xFF9F && target == EUC) {
            *o++ = 0x8E;
            *o++ = static_cast<unsigned char>(ch - 0xFF61 + 0xA1);
        } else {
            const uint16_t w = WordOf(e, set, Compose(run, n, i, ch));
            o = Two(target == EUC ? static_cast<uint16_t>(SjisToJis(w) + 0x8080) : w, o);
        }
    }
    return o;
}

// HZ and JIS: characters in double-byte mode, single bytes outside it.
// Without --standard as the six-encoding conversions write them (a space is
// the ideographic space in double-byte mode, "~" stays single); with it as
// RFC 1843 and RFC 1468 say ("~" written "~~", spaces single).
static unsigned char *EncodeSeven(Encoding &e, const uint32_t *run, size_t n, unsigned char *o)
{
    const bool hz = e.opt->Target == HZ;
    const bool standard = e.opt->Standard;
    const uint16_t set = hz ? GB : SJIS;
    int16_t shift = e.shift;
    for (size_t i = 0; i < n;) {
        const uint32_t ch = run[i++];
        if (ch < 0x80 && (standard || ch != ' ')) {
            if (shift) {
                o = hz ? Two(0x7E7D, o) : (*o++ = 0x1B, Two(0x2842, o));
                shift = 0;
            }
            *o++ = static_cast<unsigned char>(ch);
            if (hz && standard && ch == '~')
                *o++ = '~';
            continue;
        }
        if ((ch & 0xFF0000) == RawByte) {
            *o++ = static_cast<unsigned char>(ch);
            continue;
        }
        unsigned w;
        if (ch == ' ')
            w = 0x2121;
        else if ((ch & 0xFF0000) == RawWord)
            w = (ch - 0x8080) & 0xFFFF;
        else if (hz)
            w = WordOf(e, set, Compose(run, n, i, ch)) - 0x8080u;
        else
            w = SjisToJis(WordOf(e, set, Compose(run, n, i, ch)));
        if (!shift) {
            o = hz ? Two(0x7E7B, o) : (*o++ = 0x1B, Two(0x2442, o));
            shift = 1;
        }
        o = Two(w, o);
    }
    e.shift = shift;
    return o;
}

static void CloseSeven(Encoding &e, unsigned char *&o)
{
    if (e.shift && (e.opt->Target == HZ || e.opt->Target == JIS)) {
        o = e.opt->Target == HZ ? Two(0x7E7D, o) : (*o++ = 0x1B, Two(0x2842, o));
        e.shift = 0;
    }
}

// ---------------------------------------------------------------------------
// The fast paths: a source of the 8-bit encodings into UTF-8, UTF-8 into one
// of them, and UTF-8 into UTF-8, in one pass over the window with the
// results of each character looked up in a table of this run, rows filled as
// they are first met. Anything the tables do not settle (invalid bytes, a
// character that becomes the fill, half-width katakana, characters past the
// BMP) goes through the decoders and encoders above, one unit at a time.

// Code word -> UTF-8 bytes (low 24 bits, first byte lowest) and their count
// (high 8 bits); 0 where the word is no character. In each cache a row not
// yet filled holds zeros (ClearRows).
static uint32_t Utf8Cache[65536];
static bool Utf8Ready[256];
// Character -> the target's code word, bytes in writing order; 0 where the
// character needs more than a look-up.
static uint16_t WordCache[65536];
static bool WordReady[256];
// Character -> the UTF-8 bytes of its form, packed as in Utf8Cache (UTF-8 to UTF-8).
// All rows are filled as they are first met.
static uint32_t FormCache[65536];

static inline uint32_t Packed(uint32_t ch)
{
    unsigned char b[4];
    const unsigned len = static_cast<unsigned>(Utf8(ch, b) - b);
    uint32_t v = 0;
    std::memcpy(&v, b, len < 4 ? len : 3);
    return len < 4 ? v | len << 24 : 0;
}

static void FillUtf8Row(const TextOptions &opt, unsigned hi)
{
    for (unsigned lo = 0; lo < 256; lo++) {
        uint32_t ch = 0;
        switch (opt.Source) {
        case GB: ch = GbChar(hi, lo); break;
        case BIG5: ch = Big5Char(hi, lo); break;
        case SJIS: ch = SjisChar(hi, lo); break;
        case EUC: ch = hi >= 0xA1 && lo >= 0xA1 ? JisChar(hi - 0x80, lo - 0x80) : 0; break;
        default: break;
        }
        if (ch && opt.Forms != NoForms)
            ch = FormOf(opt.Forms, ch);
        Utf8Cache[hi << 8 | lo] = ch ? Packed(ch) : 0;
    }
    Utf8Ready[hi] = true;
}

static void FillWordRow(const TextOptions &opt, unsigned hi)
{
    const uint16_t set = SetOf(opt.Target);
    for (unsigned lo = 0; lo < 256; lo++) {
        const uint32_t ch = hi << 8 | lo;
        uint16_t w = ch >= 0x80 && !(ch >= 0xFF61 && ch <= 0xFF9F) ? WordForChar(set, ch) : 0;
        if (w && opt.Target == EUC)
            w = static_cast<uint16_t>(SjisToJis(w) + 0x8080);
        WordCache[ch] = static_cast<uint16_t>(w >> 8 | w << 8);
    }
    WordReady[hi] = true;
}

static bool FormReady[256];

static void FillFormRow(const TextOptions &opt, unsigned hi)
{
    for (uint32_t ch = hi << 8; ch < (hi + 1) << 8; ch++)
        FormCache[ch] = Packed(opt.Forms == NoForms ? ch : FormOf(opt.Forms, ch));
    FormReady[hi] = true;
}

// Empties the rows of a cache that the last conversion filled: the runs
// (utf8scan.h) take a zero entry, as a row not filled holds, for one that
// goes the slow way, and so need no test of the row.
template <class Entry>
static void ClearRows(Entry *cache, bool (&ready)[256])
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
static AsciiSpanFn SpanNow = AsciiSpan<WordVec>;
static AsciiCopyFn CopyNow = AsciiCopy<WordVec>;
// And the runs of characters (utf8scan.h).
static PairsToUtf8Fn PairsNow = PairsToUtf8<WordVec>;
static ThreesOutFn WordsNow = nullptr, FormsNow = nullptr;

static void ChooseAsciiScans()
{
    switch (CurrentScanPath()) {
#if defined(__x86_64__)
    case ScanAVX2:
        SpanNow = AsciiSpanAvx2, CopyNow = AsciiCopyAvx2;
        PairsNow = PairsToUtf8Avx2, WordsNow = ThreesToWordsAvx2, FormsNow = ThreesToFormsAvx2;
        break;
    case ScanSSE2:
        SpanNow = AsciiSpan<Sse2Vec>, CopyNow = AsciiCopy<Sse2Vec>;
        PairsNow = PairsToUtf8<Sse2Vec>, WordsNow = ThreesOut<Sse2Vec, false>, FormsNow = ThreesOut<Sse2Vec, true>;
        break;
#endif
    default:
        SpanNow = AsciiSpan<WordVec>, CopyNow = AsciiCopy<WordVec>;
        // A word holds two 3-byte sequences: their run costs more than it saves.
        PairsNow = PairsToUtf8<WordVec>, WordsNow = FormsNow = nullptr;
        break;
    }
}

// Bytes below 0x80 from i on copied to o (when there is an o, with a
// vector to spare); returns the new position.
static inline size_t CopyAscii(const unsigned char *p, size_t i, size_t lim, unsigned char *&o)
{
    return o ? CopyNow(p, i, lim, o) : SpanNow(p, i, lim);
}

// CopyAscii, adding the bytes passed to chars.
static inline size_t CountAscii(const unsigned char *p, size_t i, size_t lim, unsigned char *&o, uint64_t &chars)
{
    const size_t from = i;
    i = CopyAscii(p, i, lim, o);
    chars += i - from;
    return i;
}

using DecodeFn = size_t (*)(Decoding &, size_t, size_t);

static DecodeFn DecoderOf(uint16_t source)
{
    switch (source) {
    case GB: return DecodeGb;
    case BIG5: return DecodeBig5;
    case SJIS: return DecodeSjis;
    case EUC: return DecodeEuc;
    default: return DecodeUtf8;
    }
}

// One unit the slow way: decoded (with a half-width katakana, its sound mark
// too), its forms converted, and written.
static size_t SlowUnit(Decoding &d, Encoding &e, DecodeFn decode, size_t i, size_t lim, unsigned char *&o)
{
    d.n = 0;
    i = decode(d, i, i + 1);
    if (d.n && d.out[d.n - 1] >= 0xFF61 && d.out[d.n - 1] <= 0xFF9D && i < lim && !d.stop)
        i = decode(d, i, i + 1);
    d.counts->Chars += d.n;
    if (!o)
        return i;
    if (d.opt->Forms != NoForms)
        for (size_t k = 0; k < d.n; k++)
            d.out[k] = FormOf(d.opt->Forms, d.out[k]);
    o = d.opt->Target == UTF8 ? EncodeUtf8(d.out, d.n, o) : EncodeEight(e, d.out, d.n, o);
    return i;
}

// The code words that are characters of the source (validation), one bit each.
static uint64_t ValidBits[65536 / 64];

static bool ValidReady[256];

// Whether the pair is a character of an 8-bit source's set.
static bool PairIsChar(uint16_t source, unsigned hi, unsigned lo)
{
    switch (source) {
    case GB: return GbChar(hi, lo) != 0;
    case BIG5: return Big5Char(hi, lo) != 0;
    case SJIS: return SjisChar(hi, lo) != 0;
    case EUC: return hi >= 0xA1 && lo >= 0xA1 && JisChar(hi - 0x80, lo - 0x80) != 0;
    default: return false;
    }
}
// The source whose every row ValidBits holds, FullRows found (0xFFFF: none).
static uint16_t RowsWhole = 0xFFFF;

static void FillValidRow(uint16_t source, unsigned hi)
{
    RowsWhole = 0xFFFF;
    for (unsigned code = hi << 8; code < (hi + 1) << 8; code++) {
        if (PairIsChar(source, hi, code & 0xFF))
            ValidBits[code >> 6] |= uint64_t{1} << (code & 63);
        else
            ValidBits[code >> 6] &= ~(uint64_t{1} << (code & 63));
    }
    ValidReady[hi] = true;
}

// Whether the code word is a character of the source. Whole: every row is
// filled (a large source); else rows are filled as they are met, so that a
// small source costs no more than it uses.
template <bool Whole>
static inline bool ValidCode(uint16_t source, unsigned code)
{
    if (!Whole && !ValidReady[code >> 8])
        FillValidRow(source, code >> 8);
    return ValidBits[code >> 6] >> (code & 63) & 1;
}

// The validation scan of the path the transfer takes.
using ValidPairsFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &,
                                uint64_t &);
static ValidPairsFn ValidPairsOf()
{
    switch (CurrentScanPath()) {
#if defined(__x86_64__)
    case ScanAVX2: return ValidPairsAvx2;
    case ScanSSE2: return ValidPairs<Sse2Vec>;
#endif
    default: return ValidPairs<WordVec>;
    }
}

// The two longest runs of lead bytes from first to last whose rows pass
// `row`, longest first, as ranges of PairRanges (an empty one is 1 to 0).
template <class Row>
static void LongestRuns(unsigned first, unsigned last, unsigned char (&lead)[2][2], Row row)
{
    unsigned best[2][2] = {{1, 0}, {1, 0}};
    unsigned from = 0;
    for (unsigned hi = first; hi <= last + 1; hi++) {
        if (hi <= last && row(hi)) {
            if (!from)
                from = hi;
            continue;
        }
        if (from) {
            const unsigned len = hi - from, run[2] = {from, hi - 1};
            if (len > best[0][1] + 1 - best[0][0]) {
                std::memcpy(best[1], best[0], sizeof best[0]);
                std::memcpy(best[0], run, sizeof run);
            } else if (len > best[1][1] + 1 - best[1][0]) {
                std::memcpy(best[1], run, sizeof run);
            }
        }
        from = 0;
    }
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            lead[k][j] = static_cast<unsigned char>(best[k][j]);
}

// The rows of the source that hold a character at every trail byte of its
// ranges, as the two longest runs of lead bytes (every row filled first).
static PairRanges FullRows;

static void FindFullRows(uint16_t source)
{
    PairRanges r{{{1, 0}, {1, 0}}, {{0xA1, 0xFE}, {0xA1, 0xFE}}};
    if (source == BIG5)
        r.Trail[0][0] = 0x40, r.Trail[0][1] = 0x7E;
    if (source == SJIS)
        r.Trail[0][0] = 0x40, r.Trail[0][1] = 0x7E, r.Trail[1][0] = 0x80, r.Trail[1][1] = 0xFC;
    LongestRuns(0x81, 0xFF, r.Lead, [&](unsigned hi) {
        bool full = true;
        for (int k = 0; k < 2 && full; k++)
            for (unsigned lo = r.Trail[k][0]; lo <= r.Trail[k][1] && full; lo++)
                full = ValidCode<true>(source, hi << 8 | lo);
        return full;
    });
    FullRows = r;
}

// Each 7-bit row's run of `plain` pairs from trail 0x21 on (r.RunLast),
// and the longest run of rows outside r's lead ranges whose pairs, each from
// trail 0x21 up to a common trail of NearLeast or more, are all plain ones:
// r.Near and r.NearTrail (none: 1 to 0). The kana rows of GB 2312 and JIS X
// 0208 are such a run, and they are much of Japanese text.
constexpr unsigned NearLeast = 0x60;
template <class Plain>
static void FindRowRuns(PairRanges &r, Plain plain)
{
    unsigned last[0x7F] = {}; // each row's last trail of its run from 0x21 on
    for (unsigned hi = 0x21; hi <= 0x7E; hi++) {
        unsigned lo = 0x21;
        while (lo <= 0x7E && plain(hi << 8 | lo))
            lo++;
        last[hi] = lo - 1;
        r.RunLast[(hi >> 4) - 2][hi & 15] = static_cast<unsigned char>(lo - 1);
        for (const auto &lead : r.Lead)
            if (hi >= lead[0] && hi <= lead[1])
                last[hi] = 0; // covered already
    }
    unsigned best[2] = {1, 0}, trail = 0;
    for (unsigned from = 0x21; from <= 0x7E; from++) {
        unsigned to = from, common = 0x7E;
        for (; to <= 0x7E && last[to] >= NearLeast; to++)
            common = std::min(common, last[to]);
        if (to - from > best[1] + 1 - best[0]) {
            best[0] = from, best[1] = to - 1;
            trail = common;
        }
    }
    r.Near[0] = static_cast<unsigned char>(best[0]);
    r.Near[1] = static_cast<unsigned char>(best[1]);
    r.NearTrail = static_cast<unsigned char>(trail);
}

// A large 8-bit source checked in a few parts at once, each read in large
// windows of its own: whether every unit is one that ValidPairs passes
// (what that leaves out, kana and the like, makes the answer false, and the
// source is then validated the plain way, which names its first invalid
// byte). A part starts after two bytes below 0x81: the second can be no
// trail, so a unit starts there. Adds the characters to chars when true.
constexpr int CheckParts = 8;
constexpr size_t CheckWindow = 256 * 1024;

static bool CheckPart(int fd, uint64_t from, uint64_t to, ValidPairsFn pairs, uint64_t &chars)
{
    std::vector<unsigned char> buf(CheckWindow + 64);
    uint64_t at = from;
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(CheckWindow, to - at));
        size_t got = 0;
        while (got < want) {
            const ssize_t r = pread(fd, buf.data() + got, want - got, static_cast<off_t>(at + got));
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        std::memset(buf.data() + got, 0, 64);
        const unsigned char *p = buf.data();
        size_t i = pairs(p, 0, got, ValidBits, FullRows, chars);
        // The rest unit by unit; a pair cut by the window's end is read again
        // at the start of the next.
        while (i < got) {
            const unsigned b = p[i];
            if (b < 0x80) {
                chars++;
                i++;
            } else if (b > 0x80 && i + 1 < got && ValidCode<true>(0, b << 8 | p[i + 1]) /* rows all filled */) {
                chars++;
                i += 2;
            } else if (b > 0x80 && i + 1 == got && at + got < to) {
                break;
            } else {
                return false;
            }
        }
        at += i;
    }
    return true;
}

// Runs part(k) for every k below n at once: 0 in this thread, each other in a
// thread of its own, or in this one when none can be had or when `needed`
// says the part has nothing to do.
template <class Part, class Needed>
static void RunParts(int n, Part part, Needed needed)
{
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(n));
    for (int k = 1; k < n; k++) {
        if (!needed(k)) {
            part(k);
            continue;
        }
        try {
            threads.emplace_back(part, k);
        } catch (const std::system_error &) {
            part(k); // no thread to spare: in this one
        }
    }
    part(0);
    for (auto &t : threads)
        t.join();
}

static bool QuickCheck(int fd, uint64_t size, uint64_t &chars)
{
    const ValidPairsFn pairs = ValidPairsOf();
    uint64_t bounds[CheckParts + 1];
    bounds[0] = 0;
    bounds[CheckParts] = size;
    for (int k = 1; k < CheckParts; k++) {
        unsigned char look[4096];
        uint64_t at = size * static_cast<uint64_t>(k) / CheckParts;
        if (at < bounds[k - 1])
            at = bounds[k - 1];
        const ssize_t r = pread(fd, look, sizeof look, static_cast<off_t>(at));
        if (r <= 0)
            return false;
        ssize_t q = 2;
        while (q < r && !(look[q - 2] <= 0x80 && look[q - 1] <= 0x80))
            q++;
        if (q >= r)
            return false;
        bounds[k] = at + static_cast<uint64_t>(q);
    }
    uint64_t partChars[CheckParts] = {};
    bool ok[CheckParts] = {};
    RunParts(
        CheckParts, [&](int k) { ok[k] = CheckPart(fd, bounds[k], bounds[k + 1], pairs, partChars[k]); },
        [](int) { return true; });
    for (int k = 0; k < CheckParts; k++) {
        if (!ok[k])
            return false;
        chars += partChars[k];
    }
    return true;
}

// An 8-bit source validated only. With every row filled, 64 bytes at a time
// while they are valid; the first 64 that are not go unit by unit, which
// finds the first invalid byte.
template <bool Whole>
static size_t FastValidate(Decoding &d, Encoding &e, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    const uint16_t source = d.opt->Source;
    const DecodeFn decode = DecoderOf(source);
    const ValidPairsFn pairs = Whole ? ValidPairsOf() : nullptr;
    unsigned char *none = nullptr;
    uint64_t chars = 0;
    while (i < lim && !d.stop) {
        size_t upto = lim;
        if (Whole) {
            i = pairs(p, i, lim, ValidBits, FullRows, chars);
            upto = std::min(lim, i + 64);
        }
        while (i < upto && !d.stop) {
            const unsigned b = p[i];
            if (b > 0x80 && i + 1 < d.avail) {
                // Pairs two at a time while both are characters.
                while (i + 4 <= upto) {
                    const unsigned c0 = p[i] << 8 | p[i + 1], c1 = p[i + 2] << 8 | p[i + 3];
                    if (p[i] <= 0x80 || p[i + 2] <= 0x80 || !ValidCode<Whole>(source, c0) ||
                        !ValidCode<Whole>(source, c1))
                        break;
                    chars += 2;
                    i += 4;
                }
                const unsigned code = p[i] << 8 | p[i + 1];
                if (p[i] > 0x80 && ValidCode<Whole>(source, code)) {
                    chars++;
                    i += 2;
                    continue;
                }
                if (p[i] <= 0x80)
                    continue;
            } else if (i + 8 <= upto) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (!(w & 0x8080808080808080ULL)) {
                    chars += 8;
                    i += 8;
                    continue;
                }
            }
            if (b < 0x80) {
                chars++;
                i++;
                continue;
            }
            i = SlowUnit(d, e, decode, i, lim, none);
        }
    }
    d.counts->Chars += chars;
    return i;
}

// The rows of FullRows as 7-bit lead bytes: those of HZ (found as GB) or JIS
// (as EUC).
static PairRanges SevenRows;

// The 8-bit source whose code words the pairs of HZ or JIS are, 0x8080 added.
static uint16_t EightOf(uint16_t seven) { return seven == HZ ? GB : EUC; }

using ValidSevenFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &, bool,
                                int16_t &, uint64_t &);
static ValidSevenFn ValidSevenPath()
{
    switch (CurrentScanPath()) {
#if defined(__x86_64__)
    case ScanAVX2: return ValidSevenAvx2;
    case ScanSSE2: return ValidSevenOf<Sse2Vec>;
#endif
    default: return ValidSevenOf<WordVec>;
    }
}

// Every row of ValidBits filled for the source's set, FullRows found, and
// SevenRows for HZ or JIS: what the quick checks read (filled once for any
// number of sources of one set in a row).
static void PrepareCheck(uint16_t source)
{
    const bool seven = source == HZ || source == JIS;
    const uint16_t set = seven ? EightOf(source) : source;
    if (RowsWhole != set) {
        for (unsigned hi = 0; hi < 256; hi++)
            FillValidRow(set, hi);
        FindFullRows(set);
        RowsWhole = set;
    }
    if (seven) {
        SevenRows = FullRows;
        for (auto &lead : SevenRows.Lead)
            if (lead[0] <= lead[1])
                lead[0] -= 0x80, lead[1] -= 0x80;
        FindRowRuns(SevenRows, [](unsigned code) { return ValidCode<true>(0, code | 0x8080); });
    }
}

// An HZ or JIS source validated only, with every row filled: a vector at a
// time while ValidSeven passes it; where it stops, and the chunk's last
// bytes, up to 64 bytes unit by unit the plain way, which names the first
// invalid byte.
static size_t FastValidateSeven(Decoding &d, size_t i, size_t lim)
{
    const bool jis = d.opt->Source == JIS;
    const ValidSevenFn seven = ValidSevenPath();
    uint64_t chars = 0;
    while (i < lim && !d.stop) {
        i = seven(d.p, i, lim, ValidBits, SevenRows, jis, d.shift, chars);
        d.n = 0;
        i = DecodeSeven(d, i, std::min(lim, i + 64), !jis);
        d.counts->Chars += d.n;
    }
    d.counts->Chars += chars;
    return i;
}

// The first place after a shift-out sequence ("~}", ESC "(" and a third
// byte) in look[0..len), or 0 where none is.
static size_t AfterShiftOut(const unsigned char *look, size_t len, bool jis)
{
    const size_t seq = jis ? 3 : 2;
    const unsigned char escape = jis ? 0x1B : 0x7E, out = jis ? 0x28 : 0x7D; // "(" and "}"
    for (size_t q = seq; q <= len; q++)
        if (look[q - seq] == escape && look[q - seq + 1] == out)
            return q;
    return 0;
}

// One part of a large HZ or JIS source checked (as CheckPart checks an 8-bit
// one), from a unit's start in single-byte mode: true when it passes and no
// unit crosses its end, with the shift state there. Windows overlap by the
// three bytes a unit may look at past its start; the part's last window
// reads them past its end, so that its units are read as in the whole file.
static bool CheckSevenPart(int fd, uint64_t from, uint64_t to, const TextOptions &opt, ValidSevenFn seven,
                           uint64_t &chars, int16_t &shift)
{
    const bool jis = opt.Source == JIS;
    const size_t window = static_cast<size_t>(std::min<uint64_t>(CheckWindow, to - from + 3));
    std::vector<unsigned char> buf(window + 64);
    uint32_t run[64 + Keep];
    TextCounts counts;
    Decoding d{&opt, &counts, buf.data(), 0, 0, run, 0, 0, false, false};
    uint64_t at = from;
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(window - 3, to - at));
        size_t got = 0;
        for (ssize_t r = 1; got < want + 3 && r > 0; got += static_cast<size_t>(r))
            if ((r = pread(fd, buf.data() + got, want + 3 - got, static_cast<off_t>(at + got))) < 0)
                return false;
        if (got < want)
            return false; // shortened meanwhile
        d.avail = got;
        const bool final = at + want == to;
        const size_t upto = final ? want : want - 3; // units that start before it; the rest is read again
        size_t i = 0;
        while (i < upto) {
            i = seven(buf.data(), i, upto, ValidBits, SevenRows, jis, d.shift, chars);
            d.n = 0;
            i = DecodeSeven(d, i, std::min(upto, i + 64), !jis);
            if (counts.Invalid)
                return false;
            chars += d.n;
        }
        if (final && i != want)
            return false; // a unit crosses the end: the next part starts in the middle of it
        at += i;
    }
    shift = d.shift;
    return true;
}

// A large HZ or JIS source checked in parts at once. A part starts after the
// first shift-out sequence near its place, taking it for a unit's end in
// single-byte mode; that holds when the part before ends there in that mode,
// and the answer is true only then (else false, and the source is validated
// from its start). Adds the characters to chars when true.
static bool QuickCheckSeven(int fd, uint64_t size, const TextOptions &opt, uint64_t &chars)
{
    const ValidSevenFn seven = ValidSevenPath();
    const bool jis = opt.Source == JIS;
    uint64_t bounds[CheckParts + 1];
    bounds[0] = 0;
    bounds[CheckParts] = size;
    for (int k = 1; k < CheckParts; k++) {
        unsigned char look[16384];
        const uint64_t at = std::max(bounds[k - 1], size * static_cast<uint64_t>(k) / CheckParts);
        const ssize_t r = pread(fd, look, sizeof look, static_cast<off_t>(at));
        const size_t q = r > 0 ? AfterShiftOut(look, static_cast<size_t>(r), jis) : 0;
        bounds[k] = q ? at + q : bounds[k - 1]; // none: the part before is empty
    }
    uint64_t partChars[CheckParts] = {};
    int16_t shifts[CheckParts] = {};
    bool ok[CheckParts] = {}, empty[CheckParts] = {};
    for (int k = 1; k < CheckParts; k++)
        empty[k] = bounds[k] == bounds[k + 1];
    // An empty part passes, and needs no thread.
    RunParts(
        CheckParts,
        [&](int k) {
            ok[k] = empty[k] || CheckSevenPart(fd, bounds[k], bounds[k + 1], opt, seven, partChars[k], shifts[k]);
        },
        [&](int k) { return !empty[k]; });
    for (int k = 0; k < CheckParts; k++) {
        if (!ok[k] || (k + 1 < CheckParts && shifts[k] != 0))
            return false;
        chars += partChars[k];
    }
    return true;
}

// An 8-bit source into UTF-8.
static size_t FastToUtf8(Decoding &d, Encoding &e, size_t i, size_t lim, unsigned char *&o)
{
    const unsigned char *p = d.p;
    const DecodeFn decode = DecoderOf(d.opt->Source);
    uint64_t chars = 0;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(p, i, lim, o, chars);
            continue;
        }
        if (o) {
            // A run of pairs a vector at a time; the scalar code below takes
            // what ends it.
            const size_t j = PairsNow(p, i, lim, d.avail, Utf8Cache, o, chars);
            if (j != i) {
                i = j;
                continue;
            }
        }
        if (i + 1 < d.avail) {
            const unsigned code = b << 8 | p[i + 1];
            if (!Utf8Ready[b])
                FillUtf8Row(*d.opt, b);
            const uint32_t v = Utf8Cache[code];
            if (v) {
                if (o) {
                    std::memcpy(o, &v, 4);
                    o += v >> 24;
                }
                chars++;
                i += 2;
                continue;
            }
        }
        i = SlowUnit(d, e, decode, i, lim, o);
    }
    d.counts->Chars += chars;
    return i;
}

// The length of the well-formed 2- or 3-byte UTF-8 sequence at p[i], with
// its character in ch; 0 for anything else (the slow way decides). Reads
// p[i + 2].
static inline unsigned ShortSequence(const unsigned char *p, size_t i, uint32_t &ch)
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

// UTF-8 into an 8-bit target, or into UTF-8 with its forms converted.
template <bool Whole>
static size_t FastFromUtf8(Decoding &d, Encoding &e, size_t i, size_t lim, unsigned char *&o)
{
    const unsigned char *p = d.p;
    const bool toUtf8 = d.opt->Target == UTF8;
    uint64_t chars = 0;
    if (d.start && i == 0 && i + 2 < d.avail && p[i] == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF)
        i += 3;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(p, i, lim, o, chars);
            continue;
        }
        if (o && WordsNow && b >= 0xE0 && b <= 0xEF) {
            // A run of 3-byte sequences a vector at a time; the code below
            // takes what ends it.
            const size_t j = toUtf8 ? FormsNow(p, i, lim, d.avail, FormCache, o, chars)
                                    : WordsNow(p, i, lim, d.avail, WordCache, o, chars);
            if (j != i) {
                i = j;
                continue;
            }
        }
        uint32_t ch = 0;
        const unsigned len = ShortSequence(p, i, ch);
        if (len && i + len <= d.avail) {
            if (!o) {
                chars++;
                i += len;
                continue;
            }
            if (toUtf8) {
                if (!Whole && !FormReady[ch >> 8])
                    FillFormRow(*d.opt, ch >> 8);
                const uint32_t v = FormCache[ch];
                std::memcpy(o, &v, 4);
                o += v >> 24;
                chars++;
                i += len;
                continue;
            }
            if (!WordReady[ch >> 8])
                FillWordRow(*d.opt, ch >> 8);
            const uint16_t w = WordCache[ch];
            if (w) {
                std::memcpy(o, &w, 2);
                o += 2;
                chars++;
                i += len;
                continue;
            }
        }
        i = SlowUnit(d, e, DecodeUtf8, i, lim, o);
    }
    d.counts->Chars += chars;
    return i;
}

// ---------------------------------------------------------------------------
// A large 8-bit source into UTF-8, or a UTF-8 source, in pieces: each window
// is cut into pieces of up to a chunk, each just after a byte below 0x40 (a
// trail byte in none of the 8-bit sets), or below 0x80 in UTF-8, so most
// likely a unit's start; and a few threads convert the pieces at once as far
// as the fast way goes (FastOnly, FastOnlyFromUtf8). The driver takes
// them in turn: it keeps a piece's output when the piece began where the one
// before ended, and converts what is left of a piece the usual way (a slow
// unit, say, or a piece not begun where the one before ended).

size_t Utf8PieceSize = ChunkMax;

// A window's pieces, given in one round or more.
constexpr int PiecesMax = WindowSize / ChunkMax + 1;
constexpr size_t PieceCutSearch = 1024;
// A piece's output: three bytes for two at most, and a vector's stores past it.
constexpr size_t PieceOut = ChunkMax / 2 * 3 + 8 + 128;

struct Piece {
    size_t from = 0, to = 0; // in the window
    size_t stop = 0;         // where the fast way stopped
    uint64_t chars = 0;
    size_t made = 0; // its output's bytes
    bool done = false;
};

struct PieceRing {
    const unsigned char *p = nullptr; // the window, as the driver has it
    size_t avail = 0;
    bool fromUtf8 = false; // a UTF-8 source (else an 8-bit one into UTF-8)
    bool toUtf8 = false;   // of a UTF-8 source: into UTF-8 (its forms), else into an 8-bit target
    Piece piece[PiecesMax];
    int count = 0; // pieces given in this window
    int next = 0;  // the piece a helper takes next
    bool quit = false;
    int helpers = 0;
    std::thread helper[PartThreadsMax];
    std::mutex lock;
    // Notified with the lock held: pieces given or the end (work); a piece done (done).
    std::condition_variable work, done;
};
static PieceRing Pieces;
static unsigned char PieceBuffer[PiecesMax][PieceOut];

// The fast way of FastToUtf8 alone, from i up to the first unit that starts
// at lim or needs the slow way; every row of Utf8Cache is filled. Returns
// where it stopped; adds the characters passed to chars.
static size_t FastOnly(const unsigned char *p, size_t i, size_t lim, size_t avail, unsigned char *&o, uint64_t &chars)
{
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(p, i, lim, o, chars);
            continue;
        }
        const size_t j = PairsNow(p, i, lim, avail, Utf8Cache, o, chars);
        if (j != i) {
            i = j;
            continue;
        }
        if (i + 1 >= avail)
            break;
        const uint32_t v = Utf8Cache[b << 8 | p[i + 1]];
        if (!v)
            break;
        std::memcpy(o, &v, 4);
        o += v >> 24;
        chars++;
        i += 2;
    }
    return i;
}

// The fast way of FastFromUtf8 alone, likewise: ASCII runs, runs of 3-byte
// sequences, and each 2- or 3-byte sequence with an entry; every row of the
// cache in use is filled.
static size_t FastOnlyFromUtf8(const unsigned char *p, size_t i, size_t lim, size_t avail, bool toUtf8,
                               unsigned char *&o, uint64_t &chars)
{
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(p, i, lim, o, chars);
            continue;
        }
        if (WordsNow && b >= 0xE0 && b <= 0xEF) {
            const size_t j = toUtf8 ? FormsNow(p, i, lim, avail, FormCache, o, chars)
                                    : WordsNow(p, i, lim, avail, WordCache, o, chars);
            if (j != i) {
                i = j;
                continue;
            }
        }
        uint32_t ch = 0;
        const unsigned len = ShortSequence(p, i, ch);
        if (!len || i + len > avail)
            break;
        if (toUtf8) {
            const uint32_t v = FormCache[ch];
            std::memcpy(o, &v, 4);
            o += v >> 24;
        } else {
            const uint16_t w = WordCache[ch];
            if (!w)
                break;
            std::memcpy(o, &w, 2);
            o += 2;
        }
        chars++;
        i += len;
    }
    return i;
}

static void HelpPieces(PieceRing &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.work.wait(held, [&] { return r.quit || r.next < r.count; });
        if (r.next >= r.count)
            return;
        const int k = r.next++;
        Piece &pc = r.piece[k];
        const unsigned char *p = r.p;
        const size_t avail = r.avail;
        held.unlock();
        unsigned char *o = PieceBuffer[k];
        pc.chars = 0;
        pc.stop = r.fromUtf8 ? FastOnlyFromUtf8(p, pc.from, pc.to, avail, r.toUtf8, o, pc.chars)
                             : FastOnly(p, pc.from, pc.to, avail, o, pc.chars);
        pc.made = static_cast<size_t>(o - PieceBuffer[k]);
        held.lock();
        pc.done = true;
        r.done.notify_one();
    }
}

static void StopPieces(PieceRing &r);

// Starts the helpers; false when fewer than two could be had.
static bool StartPieces(PieceRing &r)
{
    r.quit = false;
    r.count = r.next = 0;
    r.helpers = 0;
    const int want = PartThreads();
    while (r.helpers < want && StartAside(r.helper[r.helpers], [&r] { HelpPieces(r); }))
        r.helpers++;
    if (r.helpers >= 2)
        return true;
    StopPieces(r);
    return false;
}

static void StopPieces(PieceRing &r)
{
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.quit = true;
        r.work.notify_all();
    }
    for (int k = 0; k < r.helpers; k++)
        r.helper[k].join();
    r.helpers = 0;
}

// Gives the helpers the window's bytes from pos on, in pieces, up to lim or
// as far as PiecesMax pieces go; returns where they end.
static size_t GivePieces(PieceRing &r, const unsigned char *p, size_t avail, size_t pos, size_t lim)
{
    const size_t size = Utf8PieceSize < 64 ? 64 : Utf8PieceSize < ChunkMax ? Utf8PieceSize : ChunkMax;
    // A unit starts after a byte below 0x80 in UTF-8, after one below 0x40
    // (a trail byte in no set) in an 8-bit source.
    const unsigned below = r.fromUtf8 ? 0x80 : 0x40;
    std::lock_guard<std::mutex> held(r.lock);
    r.p = p;
    r.avail = avail;
    r.count = r.next = 0;
    size_t from = pos;
    while (from < lim && r.count < PiecesMax) {
        size_t to = lim;
        if (lim - from > size) {
            const size_t nominal = from + size;
            const size_t floor = nominal - std::min(PieceCutSearch, size / 2);
            to = nominal;
            for (size_t q = nominal; q > floor; q--) {
                if (p[q - 1] < below) {
                    to = q;
                    break;
                }
            }
        }
        Piece &pc = r.piece[r.count++];
        pc.from = from;
        pc.to = to;
        pc.done = false;
        from = to;
    }
    r.work.notify_all();
    return from;
}

// Waits for piece k of the window.
static const Piece &AwaitPiece(PieceRing &r, int k)
{
    std::unique_lock<std::mutex> held(r.lock);
    r.done.wait(held, [&] { return r.piece[k].done; });
    return r.piece[k];
}

// ---------------------------------------------------------------------------
// The driver: the source in large windows, each chunk decoded into a run,
// its forms converted, then written; output goes in large writes.

// Watches the converted characters for TextPosition and TextFirstLines.
struct Watch {
    uint64_t line = 1, column = 1;
    const std::vector<uint32_t> *chars = nullptr;
    std::vector<uint64_t> first;
};

static int Drive(const TextOptions &opt, FILE *FSource, FILE *FTarget, TextCounts &c, uint64_t limit, Watch *watch)
{
    std::unordered_map<uint32_t, size_t> seen;
    Decoding d{&opt, &c, Window[0], 0, 0, Run, 0, 0, true, false};
    Encoding e{&opt, &c, &seen};
    if (fseeko(FSource, 0, SEEK_SET) != 0)
        return 1;
    if (FTarget)
        fseeko(FTarget, 0, SEEK_SET);
    unsigned char *out = Out[0];
    unsigned char *o = out;
    const bool eight = opt.Source == GB || opt.Source == BIG5 || opt.Source == SJIS || opt.Source == EUC;
    const bool eightOut = opt.Target == GB || opt.Target == BIG5 || opt.Target == SJIS || opt.Target == EUC;
    const bool seven = (opt.Source == HZ || opt.Source == JIS) && !opt.Standard;
    // A source large enough that filling every row is lost in it is looked
    // up without a test per character (HZ and JIS only so).
    struct stat st;
    const bool large = fstat(fileno(FSource), &st) == 0 && static_cast<uint64_t>(st.st_size) >= WholeRowsMin;
    const bool fast = !watch && !opt.Raw &&
                      ((eight && (opt.Target == UTF8 || !FTarget)) || (seven && !FTarget && large) ||
                       (opt.Source == UTF8 && (eightOut || opt.Target == UTF8 || !FTarget)));
    const bool whole = fast && large;
    if (fast) {
        ChooseAsciiScans();
        ClearRows(Utf8Cache, Utf8Ready);
        ClearRows(WordCache, WordReady);
        ClearRows(FormCache, FormReady);
        std::memset(ValidReady, 0, sizeof ValidReady);
        for (unsigned hi = 0; whole && hi < 256; hi++) {
            if (opt.Source == UTF8 && opt.Target == UTF8)
                FillFormRow(opt, hi);
            else if (eight && !FTarget)
                FillValidRow(opt.Source, hi);
        }
        if (seven) {
            PrepareCheck(opt.Source);
            TextOptions check = opt;
            check.Strict = true;
            uint64_t chars = 0;
            struct stat now;
            if (S_ISREG(st.st_mode) &&
                QuickCheckSeven(fileno(FSource), static_cast<uint64_t>(st.st_size), check, chars) &&
                fstat(fileno(FSource), &now) == 0 && now.st_size == st.st_size) {
                c.Chars += chars;
                return 0;
            }
        }
        if (whole && eight && !FTarget) {
            FindFullRows(opt.Source);
            // The job reads the source next: its pages are wanted again.
            posix_fadvise(fileno(FSource), 0, 0, POSIX_FADV_WILLNEED);
            uint64_t chars = 0;
            struct stat now;
            if (S_ISREG(st.st_mode) && QuickCheck(fileno(FSource), static_cast<uint64_t>(st.st_size), chars) &&
                fstat(fileno(FSource), &now) == 0 && now.st_size == st.st_size) {
                c.Chars += chars;
                return 0;
            }
        }
    }
    // Up to `limit` bytes, and no more than the source held at the start.
    struct stat at;
    off_t size = limit > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<off_t>(limit);
    if (fstat(fileno(FSource), &at) == 0 && S_ISREG(at.st_mode) && at.st_size < size)
        size = at.st_size;
    unsigned char *windows[OverlapRing], *outs[OverlapRing];
    for (int k = 0; k < OverlapRing; k++) {
        windows[k] = Window[k];
        outs[k] = Out[k];
    }
    // A large 8-bit source into UTF-8: in pieces at once, every row filled first.
    bool pieces = fast && whole && FTarget && ((eight && opt.Target == UTF8) || opt.Source == UTF8) &&
                  static_cast<uint64_t>(size) >= OverlapMin && PartThreads() >= 2;
    if (pieces) {
        Pieces.fromUtf8 = opt.Source == UTF8;
        Pieces.toUtf8 = opt.Target == UTF8;
        for (unsigned hi = 0; hi < 256; hi++) {
            if (!Pieces.fromUtf8 && !Utf8Ready[hi])
                FillUtf8Row(opt, hi);
            if (Pieces.fromUtf8 && !Pieces.toUtf8 && !WordReady[hi])
                FillWordRow(opt, hi);
        } // (UTF-8 into UTF-8 has every row of its forms filled already: whole)
        pieces = StartPieces(Pieces);
    }
    // Writes in a thread of their own; reads too for the fast paths, whose
    // runs of characters go at a pace that the reads would hold back. The
    // others' decoding sets their pace: a reading thread made them slower.
    StartReader(Reader, FSource, size, windows, Keep, WindowSize, fast && FTarget);
    if (FTarget)
        StartWriter(Writer, FTarget, size, outs);
    size_t pos = 0;
    bool eof = false;
    int result = 0;
    for (;;) {
        if (!eof && d.avail - pos <= Keep) {
            size_t len;
            d.p = NextChunk(Reader, d.p + d.avail, d.avail - pos, &len, &eof);
            d.base += pos;
            d.avail = len;
            pos = 0;
            std::memset(const_cast<unsigned char *>(d.p) + d.avail, 0, Keep);
        }
        if (pos >= d.avail)
            break;
        size_t lim = eof ? d.avail : d.avail - Keep;
        if (pieces) {
            // The window up to lim, in rounds of pieces. Once the writer
            // has failed or Strict has stopped, the pieces given are only
            // waited for: they read the window.
            bool failed = false;
            // A byte-order mark at the source's start is dropped, as FastFromUtf8 drops it.
            if (d.start && Pieces.fromUtf8 && pos == 0 && pos + 2 < d.avail && d.p[pos] == 0xEF &&
                d.p[pos + 1] == 0xBB && d.p[pos + 2] == 0xBF)
                pos += 3;
            d.start = false;
            while (pos < lim && !failed && !d.stop) {
                GivePieces(Pieces, d.p, d.avail, pos, lim);
                for (int k = 0; k < Pieces.count; k++) {
                    const Piece &pc = AwaitPiece(Pieces, k);
                    if (failed || d.stop)
                        continue;
                    if (pos == pc.from) {
                        std::memcpy(o, PieceBuffer[k], pc.made);
                        o += pc.made;
                        c.Chars += pc.chars;
                        pos = pc.stop;
                    }
                    if (pos < pc.to)
                        pos = Pieces.fromUtf8 ? FastFromUtf8<true>(d, e, pos, pc.to, o)
                                              : FastToUtf8(d, e, pos, pc.to, o);
                    if (o > out + OutSize) {
                        o = out = WriteOut(Writer, out, static_cast<size_t>(o - out));
                        failed = WriterFailed(Writer);
                    }
                }
            }
            if (failed || d.stop)
                break;
            continue;
        }
        if (lim > pos + ChunkMax)
            lim = pos + ChunkMax;
        if (fast) {
            unsigned char *w = FTarget ? o : nullptr;
            if (opt.Source == UTF8)
                pos = whole ? FastFromUtf8<true>(d, e, pos, lim, w) : FastFromUtf8<false>(d, e, pos, lim, w);
            else if (seven)
                pos = FastValidateSeven(d, pos, lim);
            else if (FTarget)
                pos = FastToUtf8(d, e, pos, lim, w);
            else
                pos = whole ? FastValidate<true>(d, e, pos, lim) : FastValidate<false>(d, e, pos, lim);
            d.start = false;
            if (FTarget) {
                o = w;
                if (o > out + OutSize) {
                    o = out = WriteOut(Writer, out, static_cast<size_t>(o - out));
                    if (WriterFailed(Writer))
                        break;
                }
            }
            if (d.stop)
                break;
            continue;
        }
        d.n = 0;
        switch (opt.Source) {
        case GB: pos = DecodeGb(d, pos, lim); break;
        case BIG5: pos = DecodeBig5(d, pos, lim); break;
        case SJIS: pos = DecodeSjis(d, pos, lim); break;
        case EUC: pos = DecodeEuc(d, pos, lim); break;
        case HZ: pos = DecodeSeven(d, pos, lim, true); break;
        case JIS: pos = DecodeSeven(d, pos, lim, false); break;
        default: pos = DecodeUtf8(d, pos, lim); break;
        }
        d.start = false;
        c.Chars += d.n;
        if (opt.Forms != NoForms)
            for (size_t k = 0; k < d.n; k++)
                Run[k] = FormOf(opt.Forms, Run[k]);
        if (watch) {
            for (size_t k = 0; k < d.n; k++) {
                const uint32_t ch = Run[k];
                if (watch->chars)
                    for (size_t w = 0; w < watch->chars->size(); w++)
                        if ((*watch->chars)[w] == ch && watch->first[w] == 0)
                            watch->first[w] = watch->line;
                if (ch == '\n') {
                    watch->line++;
                    watch->column = 1;
                } else {
                    watch->column++;
                }
            }
        }
        if (FTarget) {
            if (opt.Target == UTF8)
                o = EncodeUtf8(Run, d.n, o);
            else if (opt.Target == HZ || opt.Target == JIS)
                o = EncodeSeven(e, Run, d.n, o);
            else
                o = EncodeEight(e, Run, d.n, o);
            if (o > out + OutSize) {
                o = out = WriteOut(Writer, out, static_cast<size_t>(o - out));
                if (WriterFailed(Writer))
                    break;
            }
        }
        if (d.stop)
            break;
    }
    if (FTarget) {
        CloseSeven(e, o);
        if (o > out && !WriterFailed(Writer))
            WriteOut(Writer, out, static_cast<size_t>(o - out));
        StopWriter(Writer);
    }
    StopReader(Reader);
    if (pieces)
        StopPieces(Pieces);
    if (ferror(FSource))
        result = 1;
    c.Chars -= std::min(c.Chars, c.Invalid);
    if (d.stop)
        return 2;
    return result;
}

int TextTransfer(const TextOptions &opt, FILE *FSource, FILE *FTarget, TextCounts *counts)
{
    if (counts)
        return Drive(opt, FSource, FTarget, *counts, UINT64_MAX, nullptr);
    TextCounts none;
    return Drive(opt, FSource, FTarget, none, UINT64_MAX, nullptr);
}

void TextPosition(const TextOptions &opt, FILE *FSource, uint64_t at, uint64_t *line, uint64_t *column)
{
    TextOptions o = opt;
    o.Strict = false;
    Watch w;
    TextCounts none;
    Drive(o, FSource, nullptr, none, at, &w);
    *line = w.line;
    *column = w.column;
}

std::vector<uint64_t> TextFirstLines(const TextOptions &opt, FILE *FSource, const std::vector<uint32_t> &chars)
{
    TextOptions o = opt;
    o.Strict = false;
    Watch w;
    w.chars = &chars;
    w.first.assign(chars.size(), 0);
    TextCounts none;
    Drive(o, FSource, nullptr, none, UINT64_MAX, &w);
    return w.first;
}

// ---------------------------------------------------------------------------
// The six-encoding conversions, counted: the source read as their transfer
// reads it (a byte above 0x80 takes the next as its trail; HZ and JIS by
// their shift sequences), each character put through the method's stages.

// The ideographic space in an encoding's own code word: the fill.
static uint16_t SpaceOf(uint16_t code)
{
    switch (code) {
    case BIG5: return Big5Fill;
    case SJIS: return SjisFill;
    case HZ: case JIS: return 0x2121;
    default: return GbFill;
    }
}

// What a method makes of each code word: 0 a character, 1 the fill, 2 a
// rejected pair; with SuspectBit, no character of an 8-bit source's set.
static uint8_t CountClass[65536];
constexpr uint8_t SuspectBit = 4;
// The code words whose CountClass is not 0, one bit each; and for HZ and JIS
// the rows (7-bit lead bytes) that hold none at a trail 0x21-0x7E, as the two
// longest runs.
static uint64_t ClassBits[65536 / 64];
static PairRanges PlainRows;

static void FindPlainRows()
{
    LongestRuns(0x21, 0x7E, PlainRows.Lead, [](unsigned hi) {
        bool plain = true;
        for (unsigned lo = 0x21; lo <= 0x7E && plain; lo++)
            plain = CountClass[hi << 8 | lo] == 0;
        return plain;
    });
    FindRowRuns(PlainRows, [](unsigned code) { return CountClass[code] == 0; });
}

// The bits set in x, without the library call that a machine without a
// population count instruction makes of __builtin_popcountll.
static inline unsigned Bits(uint64_t x)
{
    x -= x >> 1 & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>(x * 0x0101010101010101ULL >> 56);
}

// How many of the eight bytes of w are line ends (exact: no borrow from
// one byte reaches the next).
static inline unsigned LineEnds(uint64_t w)
{
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL; // zero where w holds a line end
    return Bits(~(((x & Low7) + Low7) | x | Low7));
}

// A fill code's place for each code word, all zero at first. From calloc:
// the pages of a new mapping read as zero, so only the rows of the codes met
// take memory (one for each converter that counts).
struct FreeSeen {
    void operator()(uint32_t *p) const { std::free(p); }
};
using SeenTable = std::unique_ptr<uint32_t[], FreeSeen>;
static SeenTable NewSeenTable()
{
    auto *table = static_cast<uint32_t *>(std::calloc(65536, sizeof(uint32_t)));
    if (!table)
        throw std::bad_alloc();
    return SeenTable(table);
}

// What a stretch of the source has counted so far.
struct Tally {
    MethodCounts *counts;
    uint32_t *seen = nullptr; // a fill code's place in FillCodes + 1, from the first fill on
    SeenTable own;            // seen, unless the caller lends one
    uint64_t chars = 0, line = 1;
};

// A pair that is not a plain character of the set, or not a plain character
// of the target (CountClass 1 or 2), on `line`: counted, the fills with their
// first line.
static void Special(Tally &t, unsigned code, uint8_t what, uint64_t line)
{
    if (what & SuspectBit)
        t.counts->Suspect++;
    what &= ~SuspectBit;
    if (what == 0)
        return;
    if (what == 2) {
        t.counts->Rejected++;
        return;
    }
    t.counts->Fills++;
    if (!t.seen) {
        t.own = NewSeenTable();
        t.seen = t.own.get();
    }
    uint32_t &place = t.seen[code];
    if (place == 0) {
        t.counts->FillCodes.push_back({code, 1, line});
        place = static_cast<uint32_t>(t.counts->FillCodes.size());
    } else {
        t.counts->FillCodes[place - 1].Count++;
    }
}

// An 8-bit stretch counted 64 bytes at a time from i, a unit's start, while
// 64 bytes fit before lim: the lead bytes found as ValidPairs finds them,
// every pair looked up, the line ends among the single bytes. Returns where
// it stopped.
template <class V>
static size_t CountBlocks(const unsigned char *p, const unsigned char * /* out */, size_t i, size_t lim, Tally &t,
                          int16_t & /* no shift state */)
{
    while (i + 64 <= lim) {
        uint64_t lead, high, ends = 0;
        Masks64<V>(p + i, lead, high);
        for (int j = 0; j < 64; j += V::W)
            ends |= V::Equal(V::Load(p + i + j), '\n') << j;
        uint64_t leads = LeadBits(lead);
        // A lead byte last takes its trail from the next 64 bytes.
        const int n = leads >> 63 ? 63 : 64;
        leads &= n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1;
        ends &= ~(leads << 1); // a trail byte ends no line
        // A 0x80 that is no trail stands alone: no character of any 8-bit set.
        t.counts->Suspect += Bits(high & ~lead & ~(leads << 1) & (n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1));
        for (uint64_t m = leads; m; m &= m - 1) {
            const int k = FirstBit(m);
            const unsigned code = static_cast<unsigned>(p[i + k]) << 8 | p[i + k + 1];
            if (const uint8_t what = CountClass[code]) {
                const uint64_t before = ends & ((uint64_t{1} << k) - 1);
                Special(t, code, what, t.line + Bits(before));
            }
        }
        t.chars += static_cast<uint64_t>(n) - Bits(leads);
        t.line += Bits(ends);
        i += static_cast<size_t>(n);
    }
    return i;
}

// AsksSeven on the path in use (chosen by CountBlocksOf).
using AsksSevenFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &, bool,
                               int16_t &, OutAsk *, size_t, size_t &, OutCount &);
static AsksSevenFn SevenAsksNow = AsksSevenOf<WordVec>;

// An HZ (Jis false) or JIS stretch counted as CountStretch reads it, 64
// bytes at a time from i, a unit's start in the shift state `shift`, while
// they and a shift sequence after them fit before lim (AsksSeven), every
// pair it finds outside PlainRows looked up. Returns where it stopped, with
// the state there.
template <bool Jis>
static size_t CountSeven(const unsigned char *p, const unsigned char * /* out */, size_t i, size_t lim, Tally &t,
                         int16_t &shift)
{
    constexpr size_t Room = 512;
    OutAsk asks[Room];
    while (i + 64 + 3 <= lim) {
        OutCount c;
        size_t n = 0;
        i = SevenAsksNow(p, i, lim, ClassBits, PlainRows, Jis, shift, asks, Room, n, c);
        for (size_t k = 0; k < n; k++) {
            const unsigned code = static_cast<unsigned>(p[asks[k].at]) << 8 | p[asks[k].at + 1];
            if (const uint8_t what = CountClass[code])
                Special(t, code, what, t.line + asks[k].line);
        }
        t.chars += c.chars;
        t.line += c.lines;
        t.counts->Suspect += c.lone;
    }
    return i;
}

// The method's fill as the two bytes its transfer writes, and the lead bytes
// of the pairs that CountBlocksOut needs not look up (QuietRows.Lead): those
// of rows where every pair that the set does not hold is written as the fill
// or as two zero bytes, as every pair of CountClass 1 or 2 is. Found for an
// 8-bit method of one stage (OutputCounts), whose transfer writes each unit
// in its place, byte for byte.
static unsigned char FillBytes[2];
static PairRanges QuietRows;
static bool OutputCounts = false;

// AsksOut on the path in use (chosen by PrepareCount).
using AsksOutFn = size_t (*)(const unsigned char *, const unsigned char *, size_t, size_t, const PairRanges &,
                             const unsigned char (&)[2], OutAsk *, size_t, size_t &, OutCount &);
static AsksOutFn AsksNow = AsksOut<WordVec>;

// CountBlocks for an 8-bit source of OutputCounts, given the transfer's
// output of it (`out`, in step with p): only the pairs written as the fill
// or as two zero bytes, and those of rows outside QuietRows, are looked up.
// Without Fills only the units outside the set are counted (Suspect).
template <bool Fills>
static size_t CountBlocksOut(const unsigned char *p, const unsigned char *out, size_t i, size_t lim, Tally &t,
                             int16_t & /* no shift state */)
{
    constexpr size_t Room = 512;
    OutAsk asks[Room];
    while (i + 64 <= lim) {
        OutCount c;
        size_t n = 0;
        i = AsksNow(p, out, i, lim, QuietRows, FillBytes, asks, Room, n, c);
        for (size_t k = 0; k < n; k++) {
            const unsigned code = static_cast<unsigned>(p[asks[k].at]) << 8 | p[asks[k].at + 1];
            if (!Fills)
                t.counts->Suspect += CountClass[code] >> 2; // SuspectBit
            else if (const uint8_t what = CountClass[code])
                Special(t, code, what, t.line + asks[k].line);
        }
        t.chars += c.chars;
        t.line += c.lines;
        t.counts->Suspect += c.lone;
    }
    return i;
}

// The 64-byte scan of a source, on the path in use; `out` is the transfer's
// output of it, for CountBlocksOut (else null).
using CountBlocksFn = size_t (*)(const unsigned char *, const unsigned char *, size_t, size_t, Tally &, int16_t &);
static CountBlocksFn CountBlocksOf(uint16_t source)
{
    switch (CurrentScanPath()) {
#if defined(__x86_64__)
    case ScanAVX2: SevenAsksNow = AsksSevenAvx2; break;
    case ScanSSE2: SevenAsksNow = AsksSevenOf<Sse2Vec>; break;
#endif
    default: SevenAsksNow = AsksSevenOf<WordVec>; break;
    }
    if (source == HZ || source == JIS)
        return source == JIS ? CountSeven<true> : CountSeven<false>;
#if defined(__SSE2__)
    if (CurrentScanPath() != ScanWord)
        return CountBlocks<Sse2Vec>;
#endif
    return CountBlocks<WordVec>;
}

// Counts by CountClass the units that begin in buf[0..stop), from a unit's
// start in the shift state `shift`, reading no further than buf[got). Returns where the unit after them begins,
// with the shift state there; `cut` tells of a unit cut by buf[got), when
// that is the source's end (that another byte after it could have made
// another).
static size_t CountUnits(const unsigned char *buf, const unsigned char *out, size_t stop, size_t got,
                         uint16_t source, CountBlocksFn blocks, Tally &t, int16_t &shift, bool &cut)
{
    const bool seven = source == HZ || source == JIS;
    const unsigned char escape = source == HZ ? 0x7E : 0x1B;
    const uint64_t stops = 0x0101010101010101ULL * escape;
    MethodCounts &counts = *t.counts;
    // The 64-byte scans take only units that begin before stop (one of HZ or
    // JIS may look 3 bytes past its 64).
    const size_t lim = seven ? std::min(stop + 3, got) : stop;
    const size_t blockLen = seven ? 64 + 3 : 64;
    size_t i = 0;
    if (!seven) {
        // A byte above 0x80 takes the next as its trail; the rest are single bytes.
        while (i < stop) {
            if (i + blockLen <= lim) {
                i = blocks(buf, out, i, lim, t, shift);
                continue;
            }
            const unsigned b = buf[i];
            t.chars++;
            if (b > 0x80 && i + 1 < got) {
                const unsigned code = b << 8 | buf[i + 1];
                i += 2;
                if (const uint8_t what = CountClass[code])
                    Special(t, code, what, t.line);
                continue;
            }
            t.line += b == '\n';
            counts.Suspect += b >= 0x80; // a lone 0x80, or a lead byte at the very end
            cut |= b > 0x80;
            i++; // a single byte, or a lead byte at the very end
        }
        return i;
    }
    while (i < stop) {
        if (i + blockLen <= lim) {
            i = blocks(buf, out, i, lim, t, shift);
            continue;
        }
        // Single bytes eight at a time.
        if (i + 8 <= stop && shift == 0) {
            uint64_t w;
            std::memcpy(&w, buf + i, 8);
            uint64_t high = w & 0x8080808080808080ULL;
            const uint64_t x = w ^ stops;
            high |= (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
            if (!high) {
                t.line += LineEnds(w);
                t.chars += 8;
                i += 8;
                continue;
            }
        }
        const unsigned b = buf[i];
        if (b == escape && i + 1 < got) {
            const unsigned c1 = buf[i + 1];
            if (source == HZ && (c1 == '{' || c1 == '}')) {
                shift = c1 == '{';
                i += 2;
                continue;
            }
            if (source == JIS && (c1 == '$' || c1 == '(') && i + 2 < got) {
                shift = c1 == '$';
                i += 3;
                continue;
            }
            cut |= source == JIS && (c1 == '$' || c1 == '(');
        }
        cut |= (b == escape && i + 1 == got) || (shift == 1 && i + 1 == got);
        counts.Suspect += b >= 0x80 || (shift == 1 && i + 1 == got); // an 8-bit byte, a pair cut by the end
        t.chars++;
        if (shift == 1 && i + 1 < got) {
            const unsigned code = b << 8 | buf[i + 1];
            i += 2;
            if (const uint8_t what = CountClass[code])
                Special(t, code, what, t.line);
            continue;
        }
        t.line += shift == 0 && b == '\n';
        i++; // a single byte, or a lead byte at the very end
    }
    return i;
}

template <bool Fills>
static CountBlocksFn CountBlocksOutOf()
{
    switch (CurrentScanPath()) {
#if defined(__x86_64__)
    case ScanAVX2: AsksNow = AsksOutAvx2; break;
    case ScanSSE2: AsksNow = AsksOut<Sse2Vec>; break;
#endif
    default: AsksNow = AsksOut<WordVec>; break;
    }
    return CountBlocksOut<Fills>;
}

// A stretch of the source counted by CountClass, from a unit start in the
// shift state of single bytes to `to` or the end of the file. Its fills'
// lines count from 1 at its start; `lines` gets the line ends it holds.
// Returns whether it ends in single-byte mode with no unit cut by its end
// (that the file's next byte could have made another).
static bool CountStretch(int fd, uint64_t from, uint64_t to, uint16_t source, CountBlocksFn blocks,
                         MethodCounts &counts, uint64_t &lines)
{
    // Bytes a read asks for: 256 KiB, or what a smaller file holds past `from`.
    struct stat st;
    size_t Read = 256 * 1024;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < from + Read)
        Read = static_cast<size_t>(std::max<int64_t>(st.st_size - static_cast<int64_t>(from), 0)) + 64;
    std::vector<unsigned char> window(Read + 8);
    unsigned char *const buf = window.data();
    Tally t;
    t.counts = &counts;
    uint64_t at = from;
    int16_t shift = 0;
    bool cut = false;
    size_t kept = 0; // bytes of a unit that the last read cut, moved to the front
    for (;;) {
        ssize_t r = 0;
        if (at < to) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(Read - kept, to - at));
            do
                r = pread(fd, buf + kept, want, static_cast<off_t>(at));
            while (r == -1 && errno == EINTR);
        }
        if (r < 0)
            r = 0; // an unreadable rest counts as the end, as the transfer stops there
        at += static_cast<uint64_t>(r);
        const size_t got = kept + static_cast<size_t>(r);
        const bool last = r == 0;
        // Short of the end, every unit begun before `stop` is whole in the window
        // (an escape sequence takes three bytes); the rest waits for the next read.
        const size_t stop = last ? got : got > 2 ? got - 2 : 0;
        const size_t i = CountUnits(buf, nullptr, stop, got, source, blocks, t, shift, cut);
        if (last)
            break;
        kept = got - i;
        std::memmove(buf, buf + i, kept);
    }
    counts.Chars += t.chars;
    lines = t.line - 1;
    return shift == 0 && !cut;
}

// The counts of the parts of a source, in file order, as one count of the
// whole: each fill with its total and the first line it has in the file, in
// order of first appearance (the report lists equal counts in that order).
static void MergeCounts(const MethodCounts *parts, const uint64_t *lines, int n, MethodCounts &counts)
{
    std::unordered_map<uint16_t, size_t> seen;
    uint64_t before = 0; // line ends of the parts before
    for (int k = 0; k < n; k++) {
        counts.Chars += parts[k].Chars;
        counts.Fills += parts[k].Fills;
        counts.Rejected += parts[k].Rejected;
        counts.Suspect += parts[k].Suspect;
        for (const FillChar &f : parts[k].FillCodes) {
            const auto [it, fresh] = seen.try_emplace(static_cast<uint16_t>(f.Char), counts.FillCodes.size());
            if (fresh)
                counts.FillCodes.push_back({f.Char, f.Count, f.First + before});
            else
                counts.FillCodes[it->second].Count += f.Count;
        }
        before += lines[k];
    }
}

// The parts a large source is counted in at once. A part counts about as
// fast as the job converts, so three end well before it; more only take
// cores from the job and the validation beside it, and slow the job down.
constexpr int CountParts = 3;
uint64_t CountSplitMin = 1 << 20;

// CountClass, ClassBits and PlainRows for the method, unless they hold it.
static void PrepareCount(uint16_t Method)
{
    const uint16_t source = SourceOf(Method);
    const uint16_t target = Method == 100 ? BIG5 : Method % CodeCount;
    uint16_t first = Method, second = 0;
    const bool two = SplitMethod(Method, &first, &second);
    const bool seven = source == HZ || source == JIS;
    static uint16_t ClassesOf = 0xFFFF; // the method CountClass holds (0xFFFF: none)
    const bool copy = IsCopyMethod(Method);
    const uint16_t fill = SpaceOf(target), space = SpaceOf(source), set = seven ? EightOf(source) : source;
    for (unsigned c = 0; Method != ClassesOf && c < 65536; c++) {
        uint8_t what = 0;
        if (!copy) {
            uint16_t w = Via(static_cast<uint16_t>(c), first);
            if (two && w != 0)
                w = Via(w, second);
            what = w == 0 ? 2 : (w == fill && c != space) ? 1 : 0;
        }
        // Only bytes above 0x80 lead a pair of an 8-bit source; a pair of HZ
        // or JIS is two bytes 0x21-0x7E, a character of GB 2312 or JIS X 0208.
        const unsigned hi = c >> 8, lo = c & 0xFF;
        if (!seven && hi > 0x80 && !PairIsChar(source, hi, lo))
            what |= SuspectBit;
        if (seven && (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E || !PairIsChar(set, hi | 0x80, lo | 0x80)))
            what |= SuspectBit;
        CountClass[c] = what;
    }
    if (ClassesOf != Method) {
        std::memset(ClassBits, 0, sizeof ClassBits);
        for (unsigned c = 0; c < 65536; c++)
            ClassBits[c >> 6] |= uint64_t{CountClass[c] != 0} << (c & 63);
        FindPlainRows();
        const bool eightOut = target == GB || target == BIG5 || target == SJIS || target == EUC;
        OutputCounts = !seven && !two && !copy && eightOut;
        FillBytes[0] = static_cast<unsigned char>(fill >> 8);
        FillBytes[1] = static_cast<unsigned char>(fill);
        bool loud[256] = {}; // rows with a pair outside the set written as another character
        for (unsigned c = 0x8100; OutputCounts && c < 65536; c++) {
            if (!(CountClass[c] & SuspectBit) || loud[c >> 8])
                continue;
            const uint16_t w = Via(static_cast<uint16_t>(c), Method);
            loud[c >> 8] = w != 0 && w != fill;
        }
        LongestRuns(0x81, 0xFF, QuietRows.Lead, [&](unsigned hi) { return !loud[hi]; });
    }
    ClassesOf = Method;
}

void CountMethod(uint16_t Method, FILE *FSource, MethodCounts *counts)
{
    const uint16_t source = SourceOf(Method);
    const bool seven = source == HZ || source == JIS;
    PrepareCount(Method);
    const int fd = fileno(FSource);
    const CountBlocksFn blocks = CountBlocksOf(source); // chosen here, before any part's thread
    struct stat st;
    const bool split = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= CountSplitMin;
    if (!split) {
        uint64_t lines;
        CountStretch(fd, 0, UINT64_MAX, source, blocks, *counts, lines);
        return;
    }
    // An 8-bit source splits after two bytes up to 0x80: the second can be no
    // trail, so a unit starts there. HZ and JIS carry their shift state
    // across any point: a part starts after a shift-out sequence, taken for
    // a unit's end in single-byte mode, which holds when the part before
    // ends there so. A part that finds no such place near its start begins
    // where the part before it does, which is then empty.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    uint64_t bounds[CountParts + 1];
    bounds[0] = 0;
    bounds[CountParts] = size;
    for (int k = 1; k < CountParts; k++) {
        bounds[k] = bounds[k - 1];
        unsigned char look[16384];
        const uint64_t at = std::max(bounds[k - 1], size * static_cast<uint64_t>(k) / CountParts);
        const ssize_t r = pread(fd, look, seven ? sizeof look : 4096, static_cast<off_t>(at));
        if (seven) {
            const size_t q = r > 0 ? AfterShiftOut(look, static_cast<size_t>(r), source == JIS) : 0;
            if (q)
                bounds[k] = at + q;
            continue;
        }
        for (ssize_t q = 2; q <= r; q++)
            if (look[q - 2] <= 0x80 && look[q - 1] <= 0x80) {
                bounds[k] = at + static_cast<uint64_t>(q);
                break;
            }
    }
    MethodCounts parts[CountParts];
    uint64_t lines[CountParts] = {};
    bool ends[CountParts] = {};
    // The last part reads to the end, as the sequential count does; an
    // empty one before it ends as it starts, and needs no thread.
    bool empty[CountParts] = {};
    for (int k = 1; k + 1 < CountParts; k++)
        empty[k] = bounds[k] == bounds[k + 1];
    RunParts(
        CountParts,
        [&](int k) {
            ends[k] = empty[k] || CountStretch(fd, bounds[k], k + 1 < CountParts ? bounds[k + 1] : UINT64_MAX,
                                               source, blocks, parts[k], lines[k]);
        },
        [&](int k) { return !empty[k]; });
    for (int k = 0; seven && k + 1 < CountParts; k++)
        if (!ends[k]) {
            // A part started in the middle of a unit or in double-byte mode:
            // counted again from the start.
            uint64_t whole;
            CountStretch(fd, 0, UINT64_MAX, source, blocks, *counts, whole);
            return;
        }
    MergeCounts(parts, lines, CountParts, *counts);
}

// ---------------------------------------------------------------------------
// The job's source looked at beside its conversion in parts: each part
// counted as CountMethod counts and checked as the quick checks check, by
// the converter that converted it.

// What the look found in one part: its counts (its fills' lines from 1 at
// its start) and line ends; whether it passed the check; whether the count
// (else the check) ended at the part's end; the state the part began in and
// the one the count (else the check) ended in.
struct LookPart {
    MethodCounts counts;
    uint64_t lines = 0;
    bool passed = true, aligned = true;
    int16_t from = 0, to = 0;
};

static LookPart LookParts[PartSlots];
static bool LookCount = false, LookCheck = false;
static uint16_t LookSource = 0;
static CountBlocksFn LookBlocks = nullptr, LookBlocksOut = nullptr;
static CountBlocksFn LookSuspects = nullptr; // the check of an 8-bit source of OutputCounts, given its output
static ValidPairsFn LookPairs = nullptr;
static ValidSevenFn LookSeven = nullptr;
static TextOptions LookOptions;
static std::unordered_map<uint16_t, size_t> LookSeen; // a fill code's place in Looked.counts.FillCodes
static uint64_t LookLines = 0; // the line ends of the parts taken
static int16_t LookShift = 0;  // the state after the parts taken
LookResult Looked;

// A converter's Tally::seen for the parts it counts, cleared after each.
static thread_local SeenTable LookSeenHere;

static uint32_t *SeenHere()
{
    if (!LookSeenHere)
        LookSeenHere = NewSeenTable();
    return LookSeenHere.get();
}

// Whether the n bytes at p (avail of them readable), from a unit's start in
// the state `shift`, pass the quick check and end at a unit's end; shift
// becomes the state after them.
static bool CheckLooked(const unsigned char *p, size_t n, size_t avail, int16_t &shift)
{
    if (LookSource != HZ && LookSource != JIS) {
        uint64_t chars = 0;
        size_t i = LookPairs(p, 0, n, ValidBits, FullRows, chars);
        while (i < n) {
            const unsigned b = p[i];
            if (b < 0x80)
                i++;
            else if (b > 0x80 && i + 1 < n && ValidCode<true>(0, b << 8 | p[i + 1]) /* rows all filled */)
                i += 2;
            else
                return false;
        }
        return true;
    }
    const bool jis = LookSource == JIS;
    TextCounts counts;
    uint32_t run[64 + Keep];
    Decoding d{&LookOptions, &counts, p, avail, 0, run, 0, shift, false, false};
    uint64_t chars = 0;
    size_t i = 0;
    while (i < n) {
        i = LookSeven(p, i, n, ValidBits, SevenRows, jis, d.shift, chars);
        d.n = 0;
        i = DecodeSeven(d, i, std::min(n, i + 64), !jis);
        if (counts.Invalid)
            return false;
    }
    shift = d.shift;
    return i == n;
}

static void LookAtPart(int slot, const unsigned char *p, const unsigned char *out, size_t n, size_t avail,
                       int16_t flag)
{
    LookPart &r = LookParts[slot];
    r.counts.Chars = r.counts.Fills = r.counts.Rejected = r.counts.Suspect = 0;
    r.counts.FillCodes.clear();
    r.lines = 0;
    r.passed = r.aligned = true;
    r.from = r.to = flag;
    uint32_t *const seen = SeenHere();
    if (LookCount) {
        Tally t;
        t.counts = &r.counts;
        t.seen = seen;
        int16_t shift = flag;
        bool cut = false;
        const CountBlocksFn blocks = out ? LookBlocksOut : LookBlocks;
        r.aligned = CountUnits(p, out, n, avail, LookSource, blocks, t, shift, cut) == n;
        r.counts.Chars += t.chars;
        r.lines = t.line - 1;
        r.to = shift;
        for (const FillChar &f : r.counts.FillCodes)
            seen[f.Char] = 0;
    }
    if (!LookCheck)
        return;
    // The count finds something suspect exactly where the validation would
    // find something invalid.
    if (LookCount) {
        r.passed = r.counts.Suspect == 0;
    } else if (out && LookSuspects) {
        MethodCounts found;
        Tally t;
        t.counts = &found;
        t.seen = seen; // for the few units counted one by one
        int16_t shift = 0;
        bool cut = false;
        r.aligned = CountUnits(p, out, n, avail, LookSource, LookSuspects, t, shift, cut) == n;
        r.passed = found.Suspect == 0;
        for (const FillChar &f : found.FillCodes)
            seen[f.Char] = 0;
    } else {
        int16_t shift = flag;
        r.passed = CheckLooked(p, n, avail, shift);
        r.to = shift;
    }
}

static void TakeLooked(int slot)
{
    const LookPart &r = LookParts[slot];
    // Read otherwise than its conversion read it: the parts do not make the whole.
    if (r.from != LookShift || !r.aligned)
        Looked.whole = false;
    LookShift = r.to;
    Looked.passed = Looked.passed && r.passed;
    if (!LookCount)
        return;
    MethodCounts &c = Looked.counts;
    c.Chars += r.counts.Chars;
    c.Fills += r.counts.Fills;
    c.Rejected += r.counts.Rejected;
    c.Suspect += r.counts.Suspect;
    for (const FillChar &f : r.counts.FillCodes) {
        const auto [it, fresh] = LookSeen.try_emplace(static_cast<uint16_t>(f.Char), c.FillCodes.size());
        if (fresh)
            c.FillCodes.push_back({f.Char, f.Count, f.First + LookLines});
        else
            c.FillCodes[it->second].Count += f.Count;
    }
    LookLines += r.lines;
}

SourceLook BeginLook(uint16_t Method, bool count, bool check)
{
    LookSource = SourceOf(Method);
    LookCount = count;
    LookCheck = check;
    Looked = LookResult{};
    LookSeen.clear();
    LookLines = 0;
    LookShift = 0;
    LookSuspects = nullptr;
    // The tables and the scans are chosen here, before any converter's thread.
    if (count) {
        PrepareCount(Method);
        LookBlocks = CountBlocksOf(LookSource);
        LookBlocksOut = OutputCounts ? CountBlocksOutOf<true>() : LookBlocks;
    }
    if (check && !count) {
        // The 8-bit units outside the set are found as the count finds them.
        PrepareCount(Method);
        LookSuspects = OutputCounts ? CountBlocksOutOf<false>() : nullptr;
    }
    if (check) {
        PrepareCheck(LookSource);
        LookPairs = ValidPairsOf();
        LookSeven = ValidSevenPath();
        LookOptions = TextOptions{};
        LookOptions.Source = LookSource;
        LookOptions.Strict = true;
    }
    return SourceLook{LookAtPart, TakeLooked, nullptr};
}
