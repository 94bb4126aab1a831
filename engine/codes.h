// The encodings, one record each (names, form, side of the hub, set, fill);
// the 6 x 6 method matrix of the six, and the method classes and the routing
// of two-stage pairs, derived from the records.
#pragma once

#include <cstddef>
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

// ---- The records -----------------------------------------------------------

// How an encoding's bytes stand in a file. Double-byte: a byte above 0x80 leads
// a pair (BIG5, GB, SJIS, EUC). Shifting: 7-bit pairs inside runs that shift
// sequences open and close (HZ, JIS). UTF-8: Unicode itself.
// UTF-16: Unicode in 16-bit units, pairs of surrogates beyond U+FFFF.
enum CodeFamily : uint8_t { DoubleByteFamily, ShiftingFamily, Utf8Family, Utf16Family };

// The side of the hub an encoding lies on; UTF-8 lies on neither.
enum CodeSide : uint8_t { ChineseSide, JapaneseSide, NoSide };

// The four ways a block is scanned; None for a method no family serves. A
// single-stage method from HZ or JIS reads that code's shift sequences, one
// into HZ or JIS writes them, and every other one is eight-bit.
enum TransferFamily { FamilyNone, FamilyEightBit, FamilyWriteHZ, FamilyWriteJIS, FamilyReadHZ, FamilyReadJIS };

// The shift sequences of HZ or JIS. HZ: "~{" enters GB 2312 mode and "~}"
// leaves it; JIS: ESC $ B enters JIS X 0208 mode and ESC ( B returns to ASCII.
// A reader looks at the escape byte and the byte after it, and skips a third
// byte without looking at it.
struct ShiftCodes {
    unsigned char escape;       // the first byte of both sequences
    unsigned char StartCode[3]; // shift-in sequence
    unsigned char EndCode[3];   // shift-out sequence
    unsigned char CodeLen;      // bytes in each sequence
};
inline constexpr ShiftCodes HZ_CtrlCodes = {0x7E, {0x7E, 0x7B}, {0x7E, 0x7D}, 2};
inline constexpr ShiftCodes JIS_CtrlCodes = {0x1B, {0x1B, 0x24, 0x42}, {0x1B, 0x28, 0x42}, 3};
static_assert(HZ_CtrlCodes.StartCode[0] == HZ_CtrlCodes.escape && HZ_CtrlCodes.EndCode[0] == HZ_CtrlCodes.escape);
static_assert(JIS_CtrlCodes.StartCode[0] == JIS_CtrlCodes.escape && JIS_CtrlCodes.EndCode[0] == JIS_CtrlCodes.escape);

// How an encoding writes the half-width katakana U+FF61-U+FF9F that its set
// has: not at all, as the single bytes 0xA1-0xDF (SJIS), or as those bytes
// after 0x8E (EUC).
enum KanaForm : uint8_t { NoKana, KanaSingleBytes, KanaAfter8E };

// How the Unicode conversions read and write an encoding (codec.h): a decoder
// reads the units that start in [i, lim) into characters, an encoder writes a
// run of n characters at o; a double-byte encoding's pair is looked up as its
// character (0 for none).
struct Decoding;
struct Encoding;
using DecodeFn = size_t (*)(Decoding &d, size_t i, size_t lim);
using EncodeFn = unsigned char *(*)(Encoding &e, const uint32_t *run, size_t n, unsigned char *o);
using PairCharFn = uint32_t (*)(unsigned hi, unsigned lo);

// No encoding (a record's set, hub or 8-bit form where it has none).
constexpr uint16_t NoCode = 0xFFFF;

// Everything the engine asks of one encoding. The six of the matrix come
// first, in index order, under their CodeList names; an encoding outside the
// matrix takes a record after them. A code word is lead byte high.
struct EncodingRecord {
    uint16_t code;           // its index: the record's place in Encodings
    // The forms (BIG5, GB or SJIS, as --forms names them) that characters
    // from another group of forms take in it; NoCode: its set's. (Here,
    // beside code, it fills what would be padding.)
    uint16_t forms = NoCode;
    const char *name;        // the name the lists show
    const char *description; // one line for the command line's list
    const char *aliases[6];  // other names a user may give; unused places are null
    const ShiftCodes *shifts = nullptr; // the shift sequences of a shifting encoding, else null
    PairCharFn pairChar = nullptr;      // a double-byte encoding's pairs, else null
    DecodeFn decode;
    EncodeFn encode;
    TransferFamily reads;  // the family of a single stage from it
    TransferFamily writes; // the family of a single stage into it, from an 8-bit source
    // The hub of its side: the only codes the tables carry across the sides
    // (BIG5 through B5_SJIS, SJIS through SJIS_B5). Any other code crosses in
    // two stages, through its side's hub.
    uint16_t hub;
    uint16_t set;   // the set of code words it means as Unicode: BIG5, GB, SJIS, GBK, CP950 or CP932
    uint16_t eight; // the 8-bit encoding whose code words its pairs are less 0x8080 (HZ: GB, JIS: EUC); else itself
    uint16_t space; // the ideographic space as its own code word, as it stands in the file (UTF-8: 0)
    CodeFamily family;
    CodeSide side;
    KanaForm kana;
    // Its pairs are JIS X 0208 rows and cells (plus 0x8080 in EUC), which
    // the Shift-JIS words of its set become by SjisToJis.
    bool jisWords;
    // A double-byte encoding's two ranges of trail bytes (one range twice
    // where it has one); none for the others.
    unsigned char trails[2][2] = {};
};

// UTF-8, the command line's seventh encoding, outside CodeList and CodeAble;
// the encodings after it go through Unicode too.
constexpr uint16_t UTF8 = CodeCount;
constexpr uint16_t GBK = CodeCount + 1; // code page 936 as codec gbk has it
// UTF-16: its byte order from a byte-order mark (little-endian without one),
// written little-endian with a mark; LE and BE without a mark.
constexpr uint16_t UTF16 = CodeCount + 2;
constexpr uint16_t UTF16LE = CodeCount + 3;
constexpr uint16_t UTF16BE = CodeCount + 4;
constexpr uint16_t CP950 = CodeCount + 5; // code page 950 as codec cp950 has it
constexpr uint16_t CP932 = CodeCount + 6; // code page 932 as codec cp932 has it
constexpr int EncodingCount = CodeCount + 7;
extern const EncodingRecord Encodings[EncodingCount];

// An encoding of every character (UTF-8 and the UTF-16s): --forms writes into
// it, and the half-width katakana stay themselves.
inline bool IsUnicode(uint16_t code)
{
    return Encodings[code].family == Utf8Family || Encodings[code].family == Utf16Family;
}

// The encodings of the matrix (the six of CodeList); any conversion with
// another encoding goes through Unicode.
constexpr bool InMatrix(uint16_t code) { return code < CodeCount; }

// The forms an encoding's characters take (EncodingRecord::forms); NoCode for UTF-8.
inline uint16_t FormsOf(uint16_t code)
{
    return Encodings[code].forms != NoCode ? Encodings[code].forms : Encodings[code].set;
}

// The transfer family of a single stage from `source` to `target`, two of the
// six that are neither equal nor across the sides from a code that is no hub.
inline TransferFamily PairFamily(uint16_t source, uint16_t target)
{
    const TransferFamily read = Encodings[source].reads;
    return read != FamilyEightBit ? read : Encodings[target].writes;
}

// ---- Names ------------------------------------------------------------------

// The encoding called `name` or one of its aliases, in any case (ASCII
// letters only); -1 for none.
int CodeByName(const char *name);
// The name of an encoding; "?" for an index without one.
const char *CodeName(uint16_t code);
