// Decoding: the source bytes of the 8-bit encodings and of UTF-8 into a run
// of characters.
#include "codec.h"

size_t Invalid(Decoding &d, size_t i, unsigned len, const char *why)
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
    return i + len;
}

// The units that start in [i, lim), up to where Strict stops: a byte below
// 0x80 (with the ASCII run after it) as itself, any other by unit(b, i),
// which returns where the next unit starts.
template <class Unit> static inline size_t Units(Decoding &d, size_t i, size_t lim, Unit unit)
{
    const unsigned char *p = d.p;
    while (i < lim && !d.stop) {
        const unsigned b = p[i];
        if (b < 0x80) {
            d.out[d.n++] = b;
            i = AsciiRun(d, i + 1, lim, -1);
        } else {
            i = unit(b, i);
        }
    }
    return i;
}

// A lead byte at the source's end (or GB's 0x80): passed on as it is by the
// --standard filters, else invalid.
static inline size_t Lone(Decoding &d, size_t i, unsigned b)
{
    if (!d.opt->Raw)
        return Invalid(d, i, 1);
    d.out[d.n++] = RawByte | b;
    return i + 1;
}

// A half-width katakana (0xA1-0xDF, after 0x8E in EUC: `width` bytes each)
// at i, followed by `next` (its sound mark when 0xDE or 0xDF): as
// U+FF61-U+FF9F, or widened (and composed with its mark) for a conversion
// into one of the six encodings under --standard; the filters pass the
// widened one as its word. Invalid where the conversion would split it.
static inline size_t Kana(Decoding &d, size_t i, unsigned b, int next, unsigned width)
{
    if (!d.opt->Kana && !d.opt->Standard)
        return Invalid(d, i, width, "a half-width katakana, which the conversion would split (--standard widens it)");
    const unsigned k = b - 0xA1;
    uint32_t ch = 0xFF61 + k;
    unsigned used = 1;
    if (d.opt->Standard && !IsUnicode(d.opt->Target)) {
        ch = HALF_KANA[k * 3];
        if (next == 0xDE || next == 0xDF) {
            if (const uint16_t composed = HALF_KANA[k * 3 + (next == 0xDE ? 1 : 2)]) {
                ch = composed;
                used = 2;
            }
        }
    }
    if (d.opt->Raw && d.opt->Standard) {
        const uint16_t s = WordForChar(SJIS, ch);
        ch = RawWord | (width == 1 ? s : static_cast<uint16_t>(SjisToJis(s) + 0x8080));
    }
    d.out[d.n++] = ch;
    return i + used * width;
}

size_t DecodeGb(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        if (d.opt->Raw) {
            // As the six-encoding conversions take them: 0x80 and a last lead byte alone.
            if (b == 0x80 || i + 1 >= d.avail)
                return Lone(d, i, b);
            Put(d, 0, b << 8 | p[i + 1]);
            return i + 2;
        }
        if (i + 1 >= d.avail)
            return Invalid(d, i, 1);
        const unsigned t = p[i + 1];
        if (const uint32_t ch = GbChar(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        if (b >= 0x81 && b <= 0xFE && t >= 0x40 && t <= 0xFE && t != 0x7F)
            return Invalid(d, i, 2, b >= 0xA1 && b <= 0xF7 && t >= 0xA1 ? "an unassigned cell of GB 2312"
                                                                         : "a GBK code, outside GB 2312");
        return Invalid(d, i, 1);
    });
}

size_t DecodeBig5(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        unsigned cell;
        if (i + 1 >= d.avail || b < 0x81 || b > 0xFE || !Big5Trail(p[i + 1], &cell))
            return Invalid(d, i, 1);
        const unsigned t = p[i + 1];
        if (const uint32_t ch = Big5Char(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        return Invalid(d, i, 2,
                       (b < 0xA1 || b >= 0xFA)    ? "a user-defined area, outside Big5"
                       : (b == 0xA3 && t >= 0xE1) ? "a code page 950 extension, outside Big5"
                                                  : "an unassigned cell of Big5");
    });
}

size_t DecodeSjis(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        if (b >= 0xA1 && b <= 0xDF)
            return Kana(d, i, b, i + 1 < d.avail ? p[i + 1] : -1, 1);
        if (i + 1 >= d.avail)
            return Lone(d, i, b);
        const unsigned t = p[i + 1];
        if (d.opt->Raw && b > 0x80) {
            Put(d, 0, b << 8 | t);
            return i + 2;
        }
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (!lead || t < 0x40 || t > 0xFC || t == 0x7F)
            return Invalid(d, i, 1);
        if (const uint32_t ch = SjisChar(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        return Invalid(d, i, 2,
                       (b == 0xED || b == 0xEE || b >= 0xFA) ? "a code page 932 extension row, outside Shift-JIS"
                       : b >= 0xF0                           ? "a user-defined area, outside Shift-JIS"
                                                             : "an unassigned cell of Shift-JIS");
    });
}

size_t DecodeEuc(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        const int t = i + 1 < d.avail ? p[i + 1] : -1;
        if (b == 0x8E && t >= 0xA1 && t <= 0xDF)
            return Kana(d, i, t, i + 3 < d.avail && p[i + 2] == 0x8E ? p[i + 3] : -1, 2);
        if (t < 0)
            return Lone(d, i, b);
        if (d.opt->Raw && b > 0x80) {
            Put(d, 0, b << 8 | static_cast<unsigned>(t));
            return i + 2;
        }
        if (b == 0x8F && t >= 0xA1 && t <= 0xFE && i + 2 < d.avail && p[i + 2] >= 0xA1 && p[i + 2] <= 0xFE)
            return Invalid(d, i, 3, "a JIS X 0212 character (0x8F), outside the tables");
        if (b < 0xA1 || b > 0xFE || t < 0xA1 || t > 0xFE)
            return Invalid(d, i, 1);
        if (const uint32_t ch = JisChar(b - 0x80, t - 0x80)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        return Invalid(d, i, 2, "an unassigned cell of JIS X 0208");
    });
}

// GBK as codec gbk reads it. An unassigned pair whose trail is ASCII is
// one invalid byte, and the trail is read again: no ASCII byte is lost.
size_t DecodeGbk(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        if (b == 0x80)
            return Invalid(d, i, 1, "code page 936's euro sign, which GBK does not read");
        if (b == 0xFF || i + 1 >= d.avail)
            return Invalid(d, i, 1);
        const unsigned t = p[i + 1];
        if (const uint32_t ch = GbkChar(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return Invalid(d, i, 1);
        const bool own = (b >= 0xAA && b <= 0xAF && t >= 0xA1) || (b >= 0xF8 && t >= 0xA1) ||
                         (b >= 0xA1 && b <= 0xA7 && t <= 0xA0);
        return Invalid(d, i, t < 0x80 ? 1 : 2, own ? "a user-defined area, outside GBK" : "an unassigned cell of GBK");
    });
}

// Code page 950 as codec cp950 reads it, its invalid units as GBK's.
size_t DecodeCp950(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        if (b < 0x81 || b == 0xFF || i + 1 >= d.avail)
            return Invalid(d, i, 1);
        const unsigned t = p[i + 1];
        if (const uint32_t ch = Cp950Char(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        if (t < 0x40 || (t > 0x7E && t < 0xA1) || t == 0xFF)
            return Invalid(d, i, 1);
        return Invalid(d, i, t < 0x80 ? 1 : 2,
                       b < 0xA1 || b >= 0xFA ? "a user-defined area, outside CP950" : "an unassigned cell of CP950");
    });
}

// Code page 932 as codec cp932 reads it, its single bytes 0x80, 0xA0 and
// 0xFD-0xFF included. An unassigned pair is as in GBK: an ASCII trail is
// read again, any other is taken with the lead.
size_t DecodeCp932(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        if (b >= 0xA1 && b <= 0xDF)
            return Kana(d, i, b, i + 1 < d.avail ? p[i + 1] : -1, 1);
        if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
            d.out[d.n++] = b == 0x80 ? 0x80 : 0xF8F0 + (b == 0xA0 ? 0 : b - 0xFC);
            return i + 1;
        }
        if (i + 1 >= d.avail)
            return Invalid(d, i, 1);
        const unsigned t = p[i + 1];
        if (const uint32_t ch = Cp932Char(b, t)) {
            d.out[d.n++] = ch;
            return i + 2;
        }
        if (t < 0x40 || t == 0x7F || t > 0xFC)
            return Invalid(d, i, 1);
        return Invalid(d, i, t < 0x80 ? 1 : 2, "an unassigned cell of code page 932");
    });
}

size_t DecodeUtf8(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    // A byte-order mark says nothing in UTF-8, at the source's first byte
    // only: U+FEFF later is text (a slow unit of the first chunk is decoded
    // while d.start still holds).
    if (d.start && i == 0 && i + 2 < d.avail && p[i] == 0xEF && p[i + 1] == 0xBB && p[i + 2] == 0xBF)
        i += 3;
    return Units(d, i, lim, [&d, p](unsigned b, size_t i) {
        unsigned len, min;
        uint32_t ch;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2, min = 0x80, ch = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3, min = 0x800, ch = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4, min = 0x10000, ch = b & 0x07;
        } else {
            return Invalid(d, i, 1, "no UTF-8 lead byte");
        }
        unsigned k = 1;
        for (; k < len && i + k < d.avail && (p[i + k] & 0xC0) == 0x80; k++)
            ch = ch << 6 | (p[i + k] & 0x3F);
        // A cut or overlong sequence: each of its bytes is invalid.
        if (k < len)
            return Invalid(d, i, k, "a cut UTF-8 sequence");
        if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
            return Invalid(d, i, len, "an overlong or out-of-range UTF-8 sequence");
        d.out[d.n++] = ch;
        return i + len;
    });
}

// UTF-16 units from i on, big-endian when Be. A surrogate that is not half
// of a pair is one invalid unit (its two bytes counted, one fill), and an odd
// byte at the end is invalid.
template <bool Be> static size_t Utf16Units(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    const auto unit = [p](size_t k) { return static_cast<uint32_t>(Be ? p[k] << 8 | p[k + 1] : p[k] | p[k + 1] << 8); };
    uint32_t *out = d.out;
    while (i < lim && !d.stop) {
        // The units outside the surrogates, in a loop of their own.
        const size_t whole = std::min(lim, d.avail - 1);
        size_t n = d.n;
        uint32_t u = 0;
        while (i < whole && ((u = unit(i)) < 0xD800 || u > 0xDFFF)) {
            out[n++] = u;
            i += 2;
        }
        d.n = n;
        if (i >= lim)
            break;
        if (i + 1 >= d.avail) {
            i = Invalid(d, i, 1, "a cut UTF-16 unit");
            continue;
        }
        if (u < 0xDC00 && i + 3 < d.avail) {
            const uint32_t v = unit(i + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                out[d.n++] = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                i += 4;
                continue;
            }
        }
        // One fill for the unit; the characters count the one mark, not two.
        i = Invalid(d, i, 2, "a lone UTF-16 surrogate");
        d.n--;
        d.counts->Chars++;
    }
    return i;
}

size_t DecodeUtf16(Decoding &d, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    if (d.start && i == 0 && i + 1 < d.avail && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
        d.shift = p[0] == 0xFE;
        i += 2;
    }
    return d.shift == 1 ? Utf16Units<true>(d, i, lim) : Utf16Units<false>(d, i, lim);
}

size_t DecodeUtf16Le(Decoding &d, size_t i, size_t lim)
{
    return Utf16Units<false>(d, i, lim);
}

size_t DecodeUtf16Be(Decoding &d, size_t i, size_t lim)
{
    return Utf16Units<true>(d, i, lim);
}
