#include "trcode.h"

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

uint16_t TrCode(uint16_t code, uint16_t Method)
{
    uint16_t wordno;
    switch (Method) {
    case 8:  // GB to HZ
    case 34: // EUC to JIS
        wordno = To7Bit(code);
        break;
    case 13: // HZ to GB
    case 29: // JIS to EUC
        wordno = To8Bit(code);
        break;
    case 22: // SJIS to JIS
        wordno = SjisToJis(code);
        break;
    case 23: // SJIS to EUC
        wordno = To8Bit(SjisToJis(code));
        break;
    case 27: // JIS to SJIS
        wordno = JisToSjis(code);
        break;
    case 33: // EUC to SJIS
        wordno = JisToSjis(To7Bit(code));
        break;
    default:
        return 0;
    }
    // The byte written first goes in the low 8 bits.
    return static_cast<uint16_t>((wordno & 0xFF) << 8 | wordno >> 8);
}
