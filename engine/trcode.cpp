#include "trcode.h"

#include "charsets.h"
#include "codes.h"
#include "tables/tables.h"

// JIS X 0208 row r, cell c (both 1..94) sit in 7-bit JIS as the bytes
// r + 0x20, c + 0x20. Shift-JIS folds two rows into one lead byte:
//   lead  = (r + 1) / 2 + (r <= 62 ? 0x80 : 0xC0)
//   trail = odd r:  c + 0x3F (c <= 63) or c + 0x40 (c >= 64, skipping 0x7F)
//           even r: c + 0x9E
// so JIS 0x3021 (row 16, cell 1) is Shift-JIS 0x889F, and back.
// Both transforms run on any word with the same byte steps, wrapping mod 256.
uint16_t SjisToJis(uint16_t X)
{
    const uint8_t hi = X >> 8;
    const uint8_t lo = X & 0xFF;
    const uint8_t adjust = lo < 0x9F ? 1 : 0;
    const uint8_t row = hi < 0xA0 ? 0x70 : 0xB0;
    const uint8_t cell = adjust == 0 ? 0x7E : (lo > 0x7F ? 0x20 : 0x1F);
    const uint8_t newhi = static_cast<uint8_t>((hi - row) * 2 - adjust);
    const uint8_t newlo = static_cast<uint8_t>(lo - cell);
    return static_cast<uint16_t>(newhi << 8 | newlo);
}

uint16_t JisToSjis(uint16_t Y)
{
    const uint8_t hi = Y >> 8;
    const uint8_t lo = Y & 0xFF;
    const uint8_t row = hi < 0x5F ? 0x70 : 0xB0;
    const uint8_t cell = (hi % 2 == 0) ? 0x7E : (lo > 0x5F ? 0x20 : 0x1F);
    const uint8_t newlo = static_cast<uint8_t>(lo + cell);
    // hi + 1 is taken in int, so 0xFF gives 0x80 before the row is added.
    const uint8_t newhi = static_cast<uint8_t>((hi + 1) / 2 + row);
    return static_cast<uint16_t>(newhi << 8 | newlo);
}

// The 8-bit forms (GB, EUC) are the 7-bit forms (HZ, JIS) plus 0x8080, added
// as one 16-bit word: a trail byte crossing 0x80 carries into the lead byte
// (HZ 0x30A1 + 0x8080 = 0xB121) and borrows back (GB 0xB07F - 0x8080 = 0x2FFF).
static inline uint16_t To7Bit(uint16_t w) { return static_cast<uint16_t>(w - 0x8080); }
static inline uint16_t To8Bit(uint16_t w) { return static_cast<uint16_t>(w + 0x8080); }

// A word that is no Big5 code reads entry 0, Big5's ideographic space.
uint16_t Big5ToGb(uint16_t big5)
{
    const uint8_t hi = big5 >> 8;
    const uint8_t lo = big5 & 0xFF;
    unsigned index = 0;
    unsigned cell;
    if (hi >= 0xA1 && hi <= 0xF9 && Big5Trail(lo, &cell))
        index = (hi - 0xA1) * 157u + cell;
    return B5_GB[index];
}

// GB rows have 94 cells, trail 0xA1-0xFE. A trail below 0xA1 or 0xFF, or a
// lead outside 0xA1-0xF7, is no GB 2312 code: 0, written as two zero bytes.
static uint16_t GbToBig5(uint16_t gb)
{
    const uint8_t hi = gb >> 8;
    const uint8_t lo = gb & 0xFF;
    if (lo < 0xA1 || lo == 0xFF)
        return 0;
    if (hi < 0xA1 || hi > 0xF7)
        return 0;
    return GB_B5[(hi - 0xA1) * 94u + (lo - 0xA1)];
}

// Extended Big5 check and B5_SJIS look-up (methods 3-5). Leads 0xA1-0xFE are
// rows 0-93; leads 0x81-0xA0 would be rows 94-125, of which the table holds
// only the 77 cells of row 94 (Big5 0x8140-0x81AE, the lead-0x81 area). A code
// that fails, or lies past the end, gives the Shift-JIS ideographic space.
static uint16_t Big5ToSjis(uint16_t code)
{
    const uint8_t hi = code >> 8;
    const uint8_t lo = code & 0xFF;
    unsigned cell;
    if (hi < 0x81 || hi > 0xFE || !Big5Trail(lo, &cell))
        return 0x8140;
    const unsigned row = hi >= 0xA1 ? hi - 0xA1u : hi - 0x23u;
    const unsigned index = row * 157 + cell;
    if (index >= sizeof B5_SJIS / sizeof B5_SJIS[0])
        return 0x8140;
    return B5_SJIS[index];
}

// Shift-JIS check and SJIS_B5 look-up (methods 18-20): trail 0x40-0xFC but
// not 0x7F, tested first; lead 0x81-0x9F (rows 0-30) or 0xE0-0xFC (rows
// 31-59). The table ends at 0xEAF6 (index 7,889), past the last JIS X 0208
// character. A code that fails or lies past the end gives 0; no entry is 0.
static uint16_t SjisToBig5(uint16_t code)
{
    const uint8_t hi = code >> 8;
    const uint8_t lo = code & 0xFF;
    if (lo < 0x40 || lo > 0xFC || lo == 0x7F)
        return 0;
    unsigned row;
    if (hi >= 0x81 && hi <= 0x9F)
        row = hi - 0x81u;
    else if (hi >= 0xE0 && hi <= 0xFC)
        row = hi - 0xC1u;
    else
        return 0;
    const unsigned cell = lo <= 0x7E ? lo - 0x40u : lo - 0x41u;
    const unsigned index = row * 188 + cell;
    if (index >= sizeof SJIS_B5 / sizeof SJIS_B5[0])
        return 0;
    return SJIS_B5[index];
}

// The byte written first goes in the low 8 bits.
static uint16_t Swapped(uint16_t word) { return static_cast<uint16_t>((word & 0xFF) << 8 | word >> 8); }

// Through Big5; a rejected code stays 0.
static uint16_t SjisToGb(uint16_t code)
{
    const uint16_t big5 = SjisToBig5(code);
    return big5 ? Big5ToGb(big5) : 0;
}

uint16_t TrCode(uint16_t code, uint16_t Method)
{
    switch (Method) {
    case MethodOf(BIG5, GB):
        return Swapped(Big5ToGb(code));
    case MethodOf(BIG5, HZ):
        return Swapped(To7Bit(Big5ToGb(code)));
    case MethodOf(GB, BIG5):
        return Swapped(GbToBig5(code));
    case MethodOf(HZ, BIG5): // the two 7-bit bytes lifted as one word, then as GB
        return Swapped(GbToBig5(To8Bit(code)));
    case MethodOf(GB, HZ):
    case MethodOf(EUC, JIS):
        return Swapped(To7Bit(code));
    case MethodOf(HZ, GB):
    case MethodOf(JIS, EUC):
        return Swapped(To8Bit(code));
    case MethodOf(BIG5, SJIS):
        return Swapped(Big5ToSjis(code));
    case MethodOf(BIG5, JIS):
        return Swapped(SjisToJis(Big5ToSjis(code)));
    case MethodOf(BIG5, EUC):
        return Swapped(To8Bit(SjisToJis(Big5ToSjis(code))));
    case MethodOf(SJIS, BIG5):
        return Swapped(SjisToBig5(code));
    case MethodOf(SJIS, GB):
        return Swapped(SjisToGb(code));
    case MethodOf(SJIS, HZ): {
        const uint16_t gb = SjisToGb(code);
        return Swapped(gb ? To7Bit(gb) : 0);
    }
    case MethodOf(SJIS, JIS):
        return Swapped(SjisToJis(code));
    case MethodOf(SJIS, EUC):
        return Swapped(To8Bit(SjisToJis(code)));
    case MethodOf(JIS, SJIS):
        return Swapped(JisToSjis(code));
    case MethodOf(EUC, SJIS):
        return Swapped(JisToSjis(To7Bit(code)));
    default:
        return 0;
    }
}
