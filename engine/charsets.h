// The characters of the sets GB 2312, Big5 and Shift-JIS (with JIS X 0208),
// looked up in the Unicode maps, for the files of the Unicode conversions.
// Constant data only: every function here may run in any thread at once.
#pragma once

#include <cstdint>

#include "codes.h"
#include "tables/unicode_maps.h"
#include "trcode.h"

// Big5 cell number of a trail byte (157 cells a row): 0x40-0x7E are cells
// 0-62, 0xA1-0xFE cells 63-156; any other byte is no Big5 trail.
inline bool Big5Trail(unsigned lo, unsigned *cell)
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

inline uint32_t GbChar(unsigned hi, unsigned lo)
{
    if (hi < 0xA1 || hi > 0xF7 || lo < 0xA1 || lo > 0xFE)
        return 0;
    return GB_U[(hi - 0xA1) * 94 + (lo - 0xA1)];
}

inline uint32_t Big5Char(unsigned hi, unsigned lo)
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

// A Shift-JIS pair's place in a table of 188 cells a row, leads 0x81-0x9F
// then 0xE0-lastLead; ~0u for a pair outside it.
inline unsigned ShiftJisCell(unsigned hi, unsigned lo, unsigned lastLead)
{
    if (lo < 0x40 || lo > 0xFC || lo == 0x7F)
        return ~0u;
    unsigned row;
    if (hi >= 0x81 && hi <= 0x9F)
        row = hi - 0x81;
    else if (hi >= 0xE0 && hi <= lastLead)
        row = hi - 0xC1;
    else
        return ~0u;
    return row * 188 + (lo <= 0x7E ? lo - 0x40 : lo - 0x41);
}

inline uint32_t SjisChar(unsigned hi, unsigned lo)
{
    const unsigned index = ShiftJisCell(hi, lo, 0xEA);
    return index < sizeof SJIS_U / sizeof SJIS_U[0] ? SJIS_U[index] : 0;
}

inline uint32_t GbkChar(unsigned hi, unsigned lo)
{
    if (hi < 0x81 || hi > 0xFE || lo < 0x40 || lo > 0xFE || lo == 0x7F)
        return 0;
    return GBK_U[(hi - 0x81) * 190 + (lo < 0x7F ? lo - 0x40 : lo - 0x41)];
}

inline uint32_t Cp950Char(unsigned hi, unsigned lo)
{
    if (hi < 0xA1 || hi > 0xF9 || lo < 0x40 || lo > 0xFE || (lo > 0x7E && lo < 0xA1))
        return 0;
    return CP950_U[(hi - 0xA1) * 157 + (lo < 0x7F ? lo - 0x40 : lo - 0x62)];
}

inline uint32_t Cp932Char(unsigned hi, unsigned lo)
{
    const unsigned index = ShiftJisCell(hi, lo, 0xFC);
    return index < sizeof CP932_U / sizeof CP932_U[0] ? CP932_U[index] : 0;
}

// A 7-bit JIS X 0208 pair (both bytes 0x21-0x7E) as its character.
inline uint32_t JisChar(unsigned hi, unsigned lo)
{
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E)
        return 0;
    const uint16_t s = JisToSjis(static_cast<uint16_t>(hi << 8 | lo));
    return SjisChar(s >> 8, s & 0xFF);
}

// One table method's result as a code word, lead byte high; 0 for a rejected code.
inline uint16_t MethodWord(uint16_t code, uint16_t method)
{
    const uint16_t r = TrCode(code, method);
    return static_cast<uint16_t>(r << 8 | r >> 8);
}

constexpr uint16_t GbFill = 0xA1A1, Big5Fill = 0xA140, SjisFill = 0x8140;

// An EUC-JP pair: JIS X 0208 plus 0x8080.
inline uint32_t EucChar(unsigned hi, unsigned lo)
{
    return hi >= 0xA1 && lo >= 0xA1 ? JisChar(hi - 0x80, lo - 0x80) : 0;
}
