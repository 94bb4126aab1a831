/*
 * Holds the table of encodings and answers questions from it: how a conversion method is carried
 * out, and which code a name stands for. A method number is taken apart into source and target
 * codes, whose records give a side and a hub; from these the method is classed as a copy, a single
 * stage or two stages, and SplitMethod names the two. Encodings is indexed directly by code, so
 * its records must stand in the order of the code values. Name lookup instead scans the records
 * and returns the code written in the one that matches.
 */
#include "codes.h"

#include "codec.h"

// Names in fields of equal width, padded with zero bytes, so that a code times CodeNameField is
// the offset of its name: HZ, the third, starts at byte 10. The string's own terminator fills the
// last byte of the EUC field. A longer name would need a wider field and new padding for all the
// others.
const char CodeList[CodeCount * CodeNameField] = "BIG5\0GB\0\0\0HZ\0\0\0SJIS\0JIS\0\0EUC\0";

// Every cell but the first holds 6 * row + column, so row 3 (SJIS), column 1 holds 19. The first
// cell holds 100 where that rule would give 0.
const uint8_t CodeAble[CodeCount][CodeCount] = {
    {100, 1, 2, 3, 4, 5},     // BIG5
    {6, 7, 8, 9, 10, 11},     // GB
    {12, 13, 14, 15, 16, 17}, // HZ
    {18, 19, 20, 21, 22, 23}, // SJIS
    {24, 25, 26, 27, 28, 29}, // JIS
    {30, 31, 32, 33, 34, 35}, // EUC
};

// Plain globals shared by the whole program, without a lock; a thread that writes them while
// another reads needs its own synchronisation. The functions below take their codes and methods as
// arguments and do not consult these two.
uint16_t SCode = BIG5;
uint16_t TCode = BIG5;

// The matrix test comes first, so that only a number from the matrix is split into source and
// target.
bool IsCopyMethod(uint16_t Method)
{
    return IsMatrixMethod(Method) && SourceOf(Method) == TargetOf(Method);
}

// Two stages are needed when the sides differ and the source is not its own hub. GB to SJIS is
// such a case, as GB's hub is BIG5; BIG5 to SJIS is not, since BIG5 is the hub itself, nor is GB
// to HZ, which stays on the Chinese side.
bool IsTwoStageMethod(uint16_t Method)
{
    // Must precede the lookups below, which index Encodings without a range check of their own.
    if (!IsMatrixMethod(Method))
        return false;
    const EncodingRecord &source = Encodings[SourceOf(Method)], &target = Encodings[TargetOf(Method)];
    return source.side != target.side && source.code != source.hub;
}

// What remains of the matrix after the other two classes. Those never overlap, because a copy has
// the same side at both ends, so each matrix method falls into exactly one class.
bool IsSingleStageMethod(uint16_t Method)
{
    return IsMatrixMethod(Method) && !IsCopyMethod(Method) && !IsTwoStageMethod(Method);
}

// On false, First and Second are left untouched; on true both are written, so neither may be null.
bool SplitMethod(uint16_t Method, uint16_t *First, uint16_t *Second)
{
    if (!IsTwoStageMethod(Method))
        return false;
    const uint16_t source = SourceOf(Method), target = TargetOf(Method);
    // The hub is the source's, not the target's: JIS to GB becomes JIS to SJIS, then SJIS to GB.
    // Neither part needs splitting again, since the first stays on the source's side and the
    // second starts at a hub.
    const uint16_t middle = Encodings[source].hub;
    *First = MethodOf(source, middle);
    *Second = MethodOf(middle, target);
    return true;
}

// The fill of a set is its own ideographic space: Big5 0xA140, GB 2312
// 0xA1A1, Shift-JIS 0x8140. HZ and JIS write the space of GB 2312 and JIS X
// 0208 less 0x8080 (0x2121), EUC-JP that of JIS X 0208 plus 0x8080.
constexpr EncodingRecord Encodings[EncodingCount] = {
    {.code = BIG5, .name = CodeList + BIG5 * CodeNameField,
     .description = "Big5 with the ETEN cells, Traditional Chinese; as CP950 without its euro sign and user-defined "
                    "area",
     .aliases = {"BIG-5"},
     .pairChar = Big5Char, .decode = DecodeBig5, .encode = EncodeEight,
     .reads = FamilyEightBit, .writes = FamilyEightBit,
     .hub = BIG5, .set = BIG5, .eight = BIG5, .space = 0xA140,
     .family = DoubleByteFamily, .side = ChineseSide, .kana = NoKana, .jisWords = false,
     .trails = {{0x40, 0x7E}, {0xA1, 0xFE}}},
    {.code = GB, .name = CodeList + GB * CodeNameField,
     .description = "GB 2312, Simplified Chinese, 8-bit",
     .aliases = {"GB2312", "GB-2312", "EUC-CN", "EUCCN"},
     .pairChar = GbChar, .decode = DecodeGb, .encode = EncodeEight,
     .reads = FamilyEightBit, .writes = FamilyEightBit,
     .hub = BIG5, .set = GB, .eight = GB, .space = 0xA1A1,
     .family = DoubleByteFamily, .side = ChineseSide, .kana = NoKana, .jisWords = false,
     .trails = {{0xA1, 0xFE}, {0xA1, 0xFE}}},
    {.code = HZ, .name = CodeList + HZ * CodeNameField,
     .description = "GB 2312 in the 7-bit HZ form",
     .aliases = {"HZ-GB-2312"},
     .shifts = &HZ_CtrlCodes, .decode = DecodeHz, .encode = EncodeSeven,
     .reads = FamilyReadHZ, .writes = FamilyWriteHZ,
     .hub = BIG5, .set = GB, .eight = GB, .space = 0x2121,
     .family = ShiftingFamily, .side = ChineseSide, .kana = NoKana, .jisWords = false},
    {.code = SJIS, .name = CodeList + SJIS * CodeNameField,
     .description = "Shift-JIS (JIS X 0208 and row 13), Japanese; without code page 932's rows 0xED-0xEE and 0xFA-0xFC",
     .aliases = {"SHIFT_JIS", "SHIFT-JIS"},
     .pairChar = SjisChar, .decode = DecodeSjis, .encode = EncodeEight,
     .reads = FamilyEightBit, .writes = FamilyEightBit,
     .hub = SJIS, .set = SJIS, .eight = SJIS, .space = 0x8140,
     .family = DoubleByteFamily, .side = JapaneseSide, .kana = KanaSingleBytes, .jisWords = false,
     .trails = {{0x40, 0x7E}, {0x80, 0xFC}}},
    {.code = JIS, .name = CodeList + JIS * CodeNameField,
     .description = "7-bit JIS with escape sequences, Japanese",
     .aliases = {"ISO-2022-JP"},
     .shifts = &JIS_CtrlCodes, .decode = DecodeJis, .encode = EncodeSeven,
     .reads = FamilyReadJIS, .writes = FamilyWriteJIS,
     .hub = SJIS, .set = SJIS, .eight = EUC, .space = 0x2121,
     .family = ShiftingFamily, .side = JapaneseSide, .kana = NoKana, .jisWords = true},
    {.code = EUC, .name = CodeList + EUC * CodeNameField,
     .description = "EUC-JP, Japanese",
     .aliases = {"EUC-JP", "EUCJP"},
     .pairChar = EucChar, .decode = DecodeEuc, .encode = EncodeEight,
     .reads = FamilyEightBit, .writes = FamilyEightBit,
     .hub = SJIS, .set = SJIS, .eight = EUC, .space = 0xA1A1,
     .family = DoubleByteFamily, .side = JapaneseSide, .kana = KanaAfter8E, .jisWords = true,
     .trails = {{0xA1, 0xFE}, {0xA1, 0xFE}}},
    {.code = UTF8, .name = "UTF-8",
     .description = "UTF-8, every character (command line only)",
     .aliases = {"UTF8", "U8"},
     .decode = DecodeUtf8, .encode = EncodeUtf8,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = NoCode, .set = NoCode, .eight = NoCode, .space = 0,
     .family = Utf8Family, .side = NoSide, .kana = NoKana, .jisWords = false},
    {.code = GBK, .forms = GB, .name = "GBK",
     .description = "GBK, GB 2312 and the rest of CJK Unified Ideographs 1.1, Chinese (command line only)",
     .aliases = {"CP936"},
     .pairChar = GbkChar, .decode = DecodeGbk, .encode = EncodeEight,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = BIG5, .set = GBK, .eight = GBK, .space = 0xA1A1,
     .family = DoubleByteFamily, .side = ChineseSide, .kana = NoKana, .jisWords = false,
     .trails = {{0x40, 0x7E}, {0x80, 0xFE}}},
    {.code = UTF16, .name = "UTF-16",
     .description = "UTF-16, every character; a byte-order mark or little-endian, written with one (command line only)",
     .aliases = {"UTF16"},
     .decode = DecodeUtf16, .encode = EncodeUtf16,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = NoCode, .set = NoCode, .eight = NoCode, .space = 0,
     .family = Utf16Family, .side = NoSide, .kana = NoKana, .jisWords = false},
    {.code = UTF16LE, .name = "UTF-16LE",
     .description = "UTF-16 little-endian, every character, no byte-order mark (command line only)",
     .aliases = {"UTF16LE"},
     .decode = DecodeUtf16Le, .encode = EncodeUtf16Le,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = NoCode, .set = NoCode, .eight = NoCode, .space = 0,
     .family = Utf16Family, .side = NoSide, .kana = NoKana, .jisWords = false},
    {.code = UTF16BE, .name = "UTF-16BE",
     .description = "UTF-16 big-endian, every character, no byte-order mark (command line only)",
     .aliases = {"UTF16BE"},
     .decode = DecodeUtf16Be, .encode = EncodeUtf16Be,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = NoCode, .set = NoCode, .eight = NoCode, .space = 0,
     .family = Utf16Family, .side = NoSide, .kana = NoKana, .jisWords = false},
    {.code = CP950, .forms = BIG5, .name = "CP950",
     .description = "Code page 950, Big5 with the euro sign and Microsoft's additions, Traditional Chinese; "
                    "to and from the others through Unicode (command line only)",
     .aliases = {"MS950"},
     .pairChar = Cp950Char, .decode = DecodeCp950, .encode = EncodeEight,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = BIG5, .set = CP950, .eight = CP950, .space = 0xA140,
     .family = DoubleByteFamily, .side = ChineseSide, .kana = NoKana, .jisWords = false,
     .trails = {{0x40, 0x7E}, {0xA1, 0xFE}}},
    {.code = CP932, .forms = SJIS, .name = "CP932",
     .description = "Code page 932: Shift-JIS, NEC's and IBM's rows, the user-defined area; Japanese, through Unicode (command line only)",
     .aliases = {},
     .pairChar = Cp932Char, .decode = DecodeCp932, .encode = EncodeEight,
     .reads = FamilyNone, .writes = FamilyNone,
     .hub = SJIS, .set = CP932, .eight = CP932, .space = 0x8140,
     .family = DoubleByteFamily, .side = JapaneseSide, .kana = KanaSingleBytes, .jisWords = false,
     .trails = {{0x40, 0x7E}, {0x80, 0xFC}}},
};

// Locale-free: a name means the same encoding whatever the user's locale.
static bool SameName(const char *a, const char *b)
{
    // Stops at the end of the shorter name; bytes outside a-z are compared as they are.
    for (; *a && *b; a++, b++) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    // Equal only if both names ended together: "gb" against "GB2312" stops with a zero byte facing
    // '2' and fails, so a prefix is no match.
    return *a == *b;
}

// The result is an int so that -1, for an unknown name, stays apart from every code. Records are
// tried in table order, each by its name and then its aliases, so an alias given to two encodings
// would find the earlier one: "euc-cn" gives GB. The name must not be null; an empty one matches
// nothing.
int CodeByName(const char *name)
{
    for (const EncodingRecord &e : Encodings) {
        if (SameName(name, e.name))
            return e.code;
        // Unfilled alias slots are null and are skipped; CP932 has no alias at all.
        for (const char *alias : e.aliases)
            if (alias && SameName(name, alias))
                return e.code;
    }
    return -1;
}

// An unknown code gives "?" rather than null, so messages such as InvalidText's can print the
// result without a test. The pointer is to constant data, which the caller must not free.
const char *CodeName(uint16_t code)
{
    return code < EncodingCount ? Encodings[code].name : "?";
}
