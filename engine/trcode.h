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
