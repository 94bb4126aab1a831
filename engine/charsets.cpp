// The sets' characters as Unicode and back, and the forms of ideographs.
#include "charsets.h"

#include "unicode.h"

// The lead byte is the high one. HZ, JIS and EUC are no sets here and give 0, as does a pair
// outside the set's table, so callers first bring such words to GB or Shift-JIS.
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
    case GBK:
        return GbkChar(hi, lo);
    case CP950:
        return Cp950Char(hi, lo);
    case CP932:
        return Cp932Char(hi, lo);
    default:
        return 0;
    }
}

uint16_t CodeOfChar(uint16_t set, uint32_t ch)
{
    // Keeps the page number below within 0-255; 0 is refused because it stands for no character.
    if (ch >= 0x10000 || ch == 0)
        return 0;
    // A two-step lookup: the index gives the number of a 256-word page, and the low byte picks the
    // word in it. U+4E2D reads index entry 0x4E, then cell 0x2D of that page.
    const unsigned page = ch >> 8, cell = ch & 0xFF;
    switch (set) {
    case GB:
        return U_GB_PAGES[U_GB_INDEX[page] * 256u + cell];
    case BIG5:
        return U_B5_PAGES[U_B5_INDEX[page] * 256u + cell];
    case SJIS:
        return U_SJIS_PAGES[U_SJIS_INDEX[page] * 256u + cell];
    case GBK:
        return U_GBK_PAGES[U_GBK_INDEX[page] * 256u + cell];
    case CP950:
        return U_CP950_PAGES[U_CP950_INDEX[page] * 256u + cell];
    case CP932:
        return U_CP932_PAGES[U_CP932_INDEX[page] * 256u + cell];
    default:
        return 0;
    }
}

// A table result that is a character of the target: neither rejected nor the fill.
static inline bool Found(uint16_t w, uint16_t fill) { return w != 0 && w != fill; }

uint16_t WordForChar(uint16_t set, uint32_t ch)
{
    // The set's own word wins, untested against the fill; only a character the set lacks goes on
    // to the conversion tables.
    const uint16_t own = CodeOfChar(set, ch);
    if (own != 0)
        return own;
    uint16_t w;
    // GBK: else GB 2312's word, where GBK assigns that cell too.
    if (set == GBK)
        return (w = WordForChar(GB, ch)) && GbkChar(w >> 8, w & 0xFF) ? w : 0;
    // CP950: else Big5's word, where CP950 assigns that cell too.
    if (set == CP950)
        return (w = WordForChar(BIG5, ch)) && Cp950Char(w >> 8, w & 0xFF) ? w : 0;
    // CP932: else Shift-JIS's word, where code page 932 assigns that cell too.
    if (set == CP932)
        return (w = WordForChar(SJIS, ch)) && Cp932Char(w >> 8, w & 0xFF) ? w : 0;
    // The character's word in another set is sent through the conversion tables. Where Big5 lacks
    // the character, or its result is 0 or the fill, Shift-JIS gets its turn; if that fails too,
    // the answer is 0.
    if (set == GB) {
        if (const uint16_t b = CodeOfChar(BIG5, ch); b && Found(w = MethodWord(b, MethodOf(BIG5, GB)), GbFill))
            return w;
        if (const uint16_t s = CodeOfChar(SJIS, ch); s && Found(w = MethodWord(s, MethodOf(SJIS, GB)), GbFill))
            return w;
    } else if (set == BIG5) {
        if (const uint16_t g = CodeOfChar(GB, ch); g && Found(w = MethodWord(g, MethodOf(GB, BIG5)), Big5Fill))
            return w;
        if (const uint16_t s = CodeOfChar(SJIS, ch); s && Found(w = MethodWord(s, MethodOf(SJIS, BIG5)), Big5Fill))
            return w;
    } else if (set == SJIS) {
        if (const uint16_t b = CodeOfChar(BIG5, ch); b && Found(w = MethodWord(b, MethodOf(BIG5, SJIS)), SjisFill))
            return w;
        // GB reaches Shift-JIS in two stages by way of Big5, and each result is tested against the
        // fill of its own set, 0xA140 and then 0x8140.
        if (const uint16_t g = CodeOfChar(GB, ch); g && Found(w = MethodWord(g, MethodOf(GB, BIG5)), Big5Fill) &&
                                                   Found(w = MethodWord(w, MethodOf(BIG5, SJIS)), SjisFill))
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
    // w stays 0 when neither set tried holds the character or forms is none of the three, and ch
    // then comes back unchanged. 0xFFFF marks a missing form.
    uint16_t w = 0, in = 0;
    if (forms == BIG5) {
        if (const uint16_t g = CodeOfChar(GB, ch)) {
            w = MethodWord(g, MethodOf(GB, BIG5));
        } else if (const uint16_t s = CodeOfChar(SJIS, ch)) {
            w = MethodWord(s, MethodOf(SJIS, BIG5));
        }
        in = Found(w, Big5Fill) ? BIG5 : 0xFFFF;
    } else if (forms == GB) {
        // Unlike in WordForChar, the first set that holds the character decides: when Big5 has it
        // but yields only the fill, Shift-JIS is not tried.
        if (const uint16_t b = CodeOfChar(BIG5, ch)) {
            w = MethodWord(b, MethodOf(BIG5, GB));
        } else if (const uint16_t s = CodeOfChar(SJIS, ch)) {
            w = MethodWord(s, MethodOf(SJIS, GB));
        }
        in = Found(w, GbFill) ? GB : 0xFFFF;
    } else if (forms == SJIS) {
        if (const uint16_t b = CodeOfChar(BIG5, ch)) {
            w = MethodWord(b, MethodOf(BIG5, SJIS));
        } else if (const uint16_t g = CodeOfChar(GB, ch)) {
            w = MethodWord(g, MethodOf(GB, BIG5));
            w = Found(w, Big5Fill) ? MethodWord(w, MethodOf(BIG5, SJIS)) : 0;
        }
        in = Found(w, SjisFill) ? SJIS : 0xFFFF;
    }
    if (in == 0xFFFF)
        return ch;
    const uint32_t form = CharOfCode(in, w);
    return IsIdeograph(form) ? form : ch;
}

static uint16_t FillOf(uint16_t set) { return set == BIG5 ? Big5Fill : set == GB ? GbFill : SjisFill; }

uint32_t FormAcross(uint16_t from, uint16_t forms, uint32_t ch)
{
    if (!IsIdeograph(ch))
        return ch;
    uint16_t w = CodeOfChar(from, ch);
    // With no word to carry across, FormOf picks another starting set.
    if (w == 0)
        return FormOf(forms, ch);
    // At each turn w is a word of the set from. GB to SJIS runs through Big5; starting at BIG5
    // skips the first stage, and forms BIG5 skips the second. GB with forms GB goes to Big5 and
    // back.
    for (const uint16_t to : {uint16_t{BIG5}, forms}) {
        if (from == to)
            continue;
        if (!Found(w = MethodWord(w, MethodOf(from, to)), FillOf(to)))
            return ch;
        from = to;
    }
    const uint32_t form = CharOfCode(forms, w);
    return IsIdeograph(form) ? form : ch;
}
