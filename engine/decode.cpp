// Decoding: the source bytes of the 8-bit encodings and of UTF-8 into a run
// of characters.
#include "codec.h"

// `len` invalid bytes at i; the first of the source is remembered, with the
// named region `why` when it lies in one.
void Invalid(Decoding &d, size_t i, unsigned len, const char *why)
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

size_t DecodeGb(Decoding &d, size_t i, size_t lim)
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

size_t DecodeBig5(Decoding &d, size_t i, size_t lim)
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

size_t DecodeSjis(Decoding &d, size_t i, size_t lim)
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

size_t DecodeEuc(Decoding &d, size_t i, size_t lim)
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

size_t DecodeUtf8(Decoding &d, size_t i, size_t lim)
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
