// The six encodings, the 6 x 6 method matrix and the routing of two-stage pairs.
#pragma once

#include <cstdint>

// Encoding indices, in the order of CodeList and of both lists of the dialog.
enum : uint16_t { BIG5 = 0, GB = 1, HZ = 2, SJIS = 3, JIS = 4, EUC = 5 };
constexpr int CodeCount = 6;
constexpr int CodeNameField = 5;  // each name sits in a NUL-padded field of 5

// "BIG5", "GB", "HZ", "SJIS", "JIS", "EUC", each in a field of 5 characters.
extern const char CodeList[CodeCount * CodeNameField];

// CodeAble[source][target] is the conversion method: source * 6 + target,
// except 100 for BIG5 to BIG5. No cell is 0.
extern const uint8_t CodeAble[CodeCount][CodeCount];

// The selected source and target encodings; both start at BIG5.
extern uint16_t SCode, TCode;

// Equal encodings: 7, 14, 21, 28, 35 and 100. The target is a raw copy.
bool IsCopyMethod(uint16_t Method);
// 9-11, 15-17, 24-26, 30-32: converted through an intermediate file.
bool IsTwoStageMethod(uint16_t Method);
// One transfer from source to target (the 18 remaining cells of the matrix).
bool IsSingleStageMethod(uint16_t Method);

// For a two-stage method, the first and second single-stage methods:
// GB and HZ reach the Japanese codes through BIG5, JIS and EUC reach the
// Chinese codes through SJIS. Returns false for any other method.
bool SplitMethod(uint16_t Method, uint16_t *First, uint16_t *Second);
