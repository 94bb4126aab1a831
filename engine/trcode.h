// One double-byte character from the source encoding of a method into its target.
#pragma once

#include <cstdint>

// Translates the code word `code` (lead byte high) by conversion method `Method`
// and returns the target word with its two bytes exchanged: the byte to write
// first is in the low 8 bits. Methods it does not serve give 0.
uint16_t TrCode(uint16_t code, uint16_t Method);

// Shift-JIS word to 7-bit JIS word, and back; total on all 65,536 words.
uint16_t SjisToJis(uint16_t X);
uint16_t JisToSjis(uint16_t Y);

// Big5 word to GB 2312 word through B5_GB. A word that is no Big5 code (lead
// 0xA1-0xF9, trail 0x40-0x7E or 0xA1-0xFE) gives GB's ideographic space 0xA1A1.
// Methods 1 and 2, and the second step of methods 19 and 20.
uint16_t Big5ToGb(uint16_t big5);
