// HZ and JIS, read and written: the shift sequences as the six-encoding
// conversions take them, or under --standard as RFC 1843 and RFC 1468 say.
#include "codec.h"

// HZ and JIS: the shift sequences, then characters by pairs in double-byte
// mode. Without --standard the sequences are read as the six-encoding
// conversions read them: HZ "~{" and "~}", any other "~" a plain byte; JIS
// ESC $ and ESC ( with any third byte. With it, as RFC 1843 and RFC 1468 say:
// "~~" is "~", "~" before a line end continues the line, JIS takes ESC $ B,
// ESC $ @, ESC ( B and ESC ( J. A line end in double-byte mode returns to
// single bytes either way (invalid under --strict).
size_t DecodeSeven(Decoding &d, size_t i, size_t lim, bool hz)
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
                    i = Invalid(d, i, 1, "a \"~\" that starts no HZ sequence");
                    continue;
                }
            } else {
                const bool known = c1 == '$' ? (c2 == 'B' || c2 == '@') : (c2 == 'B' || c2 == 'J');
                if ((c1 == '$' || c1 == '(') && c2 >= 0 && (known || !standard)) {
                    d.shift = c1 == '$';
                    i += 3;
                    continue;
                }
                if (standard) {
                    i = Invalid(d, i, 1, "an escape sequence outside ISO-2022-JP");
                    continue;
                }
            }
        }
        if (d.shift == 0) {
            if (b < 0x80) {
                d.out[d.n++] = b;
                i = AsciiRun(d, i + 1, lim, escape);
            } else {
                i = Invalid(d, i, 1, "an 8-bit byte in 7-bit text");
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
            i = Invalid(d, i, 1, "a byte that is no double-byte character");
        }
    }
    return i;
}

size_t DecodeHz(Decoding &d, size_t i, size_t lim) { return DecodeSeven(d, i, lim, true); }
size_t DecodeJis(Decoding &d, size_t i, size_t lim) { return DecodeSeven(d, i, lim, false); }

// HZ and JIS: characters in double-byte mode, single bytes outside it.
// Without --standard as the six-encoding conversions write them (a space is
// the ideographic space in double-byte mode, "~" stays single); with it as
// RFC 1843 and RFC 1468 say ("~" written "~~", spaces single).
unsigned char *EncodeSeven(Encoding &e, const uint32_t *run, size_t n, unsigned char *o)
{
    const bool hz = e.opt->Target == HZ;
    const bool standard = e.opt->Standard;
    const uint16_t set = Encodings[e.opt->Target].set;
    int16_t shift = e.shift;
    for (size_t i = 0; i < n;) {
        const uint32_t ch = run[i++];
        if (ch < 0x80 && (standard || ch != ' ')) {
            if (shift) {
                o = hz ? PutPair(0x7E7D, o) : (*o++ = 0x1B, PutPair(0x2842, o));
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
            o = hz ? PutPair(0x7E7B, o) : (*o++ = 0x1B, PutPair(0x2442, o));
            shift = 1;
        }
        o = PutPair(w, o);
    }
    e.shift = shift;
    return o;
}

void CloseSeven(Encoding &e, unsigned char *&o)
{
    if (const ShiftCodes *codes = Encodings[e.opt->Target].shifts; e.shift && codes) {
        std::memcpy(o, codes->EndCode, codes->CodeLen);
        o += codes->CodeLen;
        e.shift = 0;
    }
}
