// The six encodings, the 6 x 6 method matrix and the routing of two-stage
// pairs; the names a user may give each encoding.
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

// ---- Methods by their encodings ---------------------------------------------

// The method of a pair of the six encodings, the number CodeAble holds for
// it, so that a case reads `case MethodOf(SJIS, EUC):`.
constexpr uint16_t MethodOf(uint16_t source, uint16_t target)
{
    return source == BIG5 && target == BIG5 ? 100 : static_cast<uint16_t>(source * CodeCount + target);
}

// A number that some cell of the matrix holds: 1 to 35, or 100.
constexpr bool IsMatrixMethod(uint16_t Method) { return Method == 100 || (Method >= 1 && Method <= 35); }

// The source and target encodings of a method of the matrix.
constexpr uint16_t SourceOf(uint16_t Method) { return Method == 100 ? BIG5 : Method / CodeCount; }
constexpr uint16_t TargetOf(uint16_t Method) { return Method == 100 ? BIG5 : Method % CodeCount; }

// The hub rule. The tables link each Chinese code with Big5 (by arithmetic
// between GB and HZ), and the Japanese codes with one another by arithmetic;
// only the two hubs cross between the sides, Big5 through B5_SJIS and
// Shift-JIS through SJIS_B5 (and on through B5_GB). Any other code crosses in
// two stages, through the hub of its own side.
constexpr bool IsChinese(uint16_t code) { return code == BIG5 || code == GB || code == HZ; }
constexpr uint16_t HubOf(uint16_t code) { return IsChinese(code) ? BIG5 : SJIS; }

// Equal encodings: 7, 14, 21, 28, 35 and 100. The target is a raw copy.
bool IsCopyMethod(uint16_t Method);
// Across the sides from a code that is no hub: 9-11, 15-17, 24-26, 30-32,
// converted through an intermediate file.
bool IsTwoStageMethod(uint16_t Method);
// One transfer from source to target (the 18 remaining cells of the matrix).
bool IsSingleStageMethod(uint16_t Method);

// For a two-stage method, the first and second single-stage methods, through
// the hub of the source's side: GB and HZ reach the Japanese codes through
// BIG5, JIS and EUC reach the Chinese codes through SJIS. Returns false for
// any other method.
bool SplitMethod(uint16_t Method, uint16_t *First, uint16_t *Second);

// ---- Names ------------------------------------------------------------------

// Every encoding a user may name, with the other names it goes by. The six of
// the matrix come first, in index order, under their CodeList names; an
// encoding outside the matrix takes a row after them, and a place in the count.
struct EncodingName {
    uint16_t code;
    const char *name;
    const char *description;
    const char *aliases[6]; // unused places are null
};
// UTF-8, the command line's seventh encoding, outside CodeList and CodeAble.
constexpr uint16_t UTF8 = CodeCount;
constexpr int EncodingNameCount = CodeCount + 1;
extern const EncodingName EncodingNames[EncodingNameCount];

// The encoding called `name` or one of its aliases, in any case (ASCII
// letters only); -1 for none.
int CodeByName(const char *name);
// The name of an encoding; "?" for an index without one.
const char *CodeName(uint16_t code);
