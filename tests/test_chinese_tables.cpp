// GB_B5 and B5_GB, and the methods that read them: 1 (BIG5 to GB), 2 (BIG5 to
// HZ), 6 (GB to BIG5) and 12 (HZ to BIG5).
#include <gtest/gtest.h>

#include <iconv.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

#include "support.h"
#include "tables/tables.h"
#include "trcode.h"

namespace {

// Big5 cell numbers by counting the trail bytes of a row in order, -1 for a
// byte that is no Big5 trail: a second way to the index, not the method's.
const std::array<int, 256> &Big5Cells()
{
    static const std::array<int, 256> cells = [] {
        std::array<int, 256> c{};
        c.fill(-1);
        int next = 0;
        for (int t = 0; t < 256; t++)
            if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE))
                c[t] = next++;
        return c;
    }();
    return cells;
}

uint16_t GbB5(uint16_t gb) { return GB_B5[((gb >> 8) - 0xA1) * 94 + (gb & 0xFF) - 0xA1]; }
uint16_t B5Gb(uint16_t b5) { return B5_GB[((b5 >> 8) - 0xA1) * 157 + Big5Cells()[b5 & 0xFF]]; }

// Whether a GB cell holds a GB 2312 character, by the C library's EUC-CN
// converter (an input independent of the generator's).
bool IsGbCharacter(iconv_t cd, uint16_t gb)
{
    char in[2] = {static_cast<char>(gb >> 8), static_cast<char>(gb & 0xFF)};
    char out[8];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
}

struct Cell {
    char table; // 'G' for GB_B5, 'B' for B5_GB
    uint16_t code, entry;
};

} // namespace

// The named cells of both tables: bounds, fill, one-to-many, the rules'
// examples and exceptions.
TEST(ChineseTables, NamedCells)
{
    const Cell cells[] = {
        // Entry 0 and the last entries.
        {'G', 0xA1A1, 0xA140}, {'B', 0xA140, 0xA1A1}, {'G', 0xF7FE, 0xEA74}, {'B', 0xF9D5, 0xA1A1},
        // Cells without a character: an empty GB row, the end of a Big5 row.
        {'G', 0xABA1, 0xA140}, {'G', 0xD7FA, 0xA140}, {'B', 0xA3C0, 0xA1A1}, {'B', 0xC8FE, 0xA1A1},
        // One-to-many.
        {'G', 0xB7A2, 0xB56F}, {'B', 0xB56F, 0xB7A2}, {'B', 0xBE76, 0xB7A2},
        {'B', 0xB0AE, 0xC7AC}, {'B', 0xB746, 0xB8C9},
        // A small form both ways; a heavy box piece, and its light piece back.
        {'G', 0xAAA5, 0xA24D}, {'B', 0xA24D, 0xAAA5}, {'G', 0xA9B3, 0xA27A}, {'B', 0xA27A, 0xA9B0},
        {'G', 0xBAF3, 0xABE1}, {'B', 0xA65A, 0xBAF3}, {'B', 0xC96F, 0xA1A1},
        // GB_B5 rule 2: same character, and those that keep the fill.
        {'G', 0xA7A1, 0xC7F3}, {'G', 0xA4A1, 0xC6E7}, {'G', 0xB0A1, 0xB0DA}, {'G', 0xA8C5, 0xA374},
        {'G', 0xA2D9, 0xC6A1}, {'G', 0xA2C5, 0xC6AB}, {'G', 0xA2F1, 0xA2B9}, {'G', 0xD8D6, 0xC87D},
        {'G', 0xA1ED, 0xC8D2}, {'G', 0xCAAE, 0xA451},
        {'G', 0xA1CE, 0xA140}, {'G', 0xA7C1, 0xA140}, {'G', 0xA7D1, 0xA140}, {'G', 0xB9E8, 0xA140},
        {'G', 0xF4EE, 0xA140},
        // Rule 3: traditional forms; three keep the fill.
        {'G', 0xCEAA, 0xACB0}, {'G', 0xCDC5, 0xB9CE}, {'G', 0xC0FA, 0xBEFA}, {'G', 0xD6D3, 0xC4C1},
        {'G', 0xB3E5, 0xA852}, {'G', 0xDDF6, 0xA140}, {'G', 0xDFE5, 0xA140}, {'G', 0xEDB0, 0xA140},
        // Rule 4: variants.
        {'G', 0xC8FE, 0xB0D1}, {'G', 0xBCEE, 0xD8AC}, {'G', 0xBCEF, 0xC650}, {'G', 0xE7E5, 0xAAB2},
        {'G', 0xEAF3, 0xBCF9}, {'G', 0xDBE2, 0xC362},
        // Rule 5: pinyin, ⒈, ⑾, ㈠, Ⅺ, Ⅻ keep the fill.
        {'G', 0xA8A1, 0xA140}, {'G', 0xA2B1, 0xA140}, {'G', 0xA2CF, 0xA140}, {'G', 0xA2E5, 0xA140},
        {'G', 0xA2FB, 0xA140}, {'G', 0xA2FC, 0xA140},
        // B5_GB rule 2: the inverse, where several GB codes produce one Big5 code.
        {'B', 0xA440, 0xD2BB}, {'B', 0xA271, 0xA9E0}, {'B', 0xABE1, 0xE1E1}, {'B', 0xA8A5, 0xD1D4},
        {'B', 0xB0D1, 0xB2CE}, {'B', 0xBBF2, 0xF7E1},
        // Rule 3: same character, simplified form, variant or same meaning.
        {'B', 0xA4AA, 0xD4C6}, {'B', 0xA44C, 0xBCB8}, {'B', 0xAD53, 0xB7B6}, {'B', 0xADE3, 0xD7BC},
        {'B', 0xBB4F, 0xCCA8}, {'B', 0xBBE4, 0xCCA8}, {'B', 0xC269, 0xCCA8}, {'B', 0xBDC6, 0xB8B4},
        {'B', 0xC350, 0xCBC9}, {'B', 0xBEE4, 0xC0FA}, {'B', 0xAB59, 0xCFB5}, {'B', 0xC3B4, 0xCFB5},
        {'B', 0xB0AB, 0xB6B7}, {'B', 0xB943, 0xD3CE}, {'B', 0xBDC4, 0xB3E5},
        {'B', 0xC9B4, 0xB4AB}, {'B', 0xB16E, 0xB5F1}, {'B', 0xB0E8, 0xE0A2}, {'B', 0xCA4A, 0xB2DD},
        {'B', 0xCBFA, 0xC7F0}, {'B', 0xACE9, 0xD6BB}, {'B', 0xA654, 0xB4E7}, {'B', 0xA865, 0xCBFC},
        {'B', 0xF9DB, 0xD7B1},
    };
    for (const Cell &c : cells) {
        const uint16_t got = c.table == 'G' ? GbB5(c.code) : B5Gb(c.code);
        EXPECT_EQ(got, c.entry) << (c.table == 'G' ? "GB_B5 " : "B5_GB ") << std::hex << c.code;
    }
    // Characters GB 2312 holds that keep the fill in B5_GB, the inverse
    // notwithstanding (胄 蓑 朐 茇 堋 脘 篪 are all GB_B5 targets).
    const uint16_t keepFill[] = {
        0xA1C3, 0xA1C4, 0xA1D4, 0xA241, 0xA242, 0xC6D8, 0xC6DE, 0xC6E4, 0xC6E5, 0xC6C6, 0xC6CE,
        0xC6D2, 0xC6D3, 0xC6D7, 0xC6DF, 0xAD48, 0xBB62, 0xC96F, 0xCEFA, 0xCFD8, 0xD060, 0xD06E,
        0xD3B5, 0xD3C9, 0xD3CC, 0xD3E3, 0xD3EC, 0xD4B8, 0xD561, 0xD67D, 0xD6BA, 0xD6C3, 0xD745,
        0xD9B1, 0xEAC1, 0xF9D6,
    };
    for (uint16_t b5 : keepFill)
        EXPECT_EQ(B5Gb(b5), 0xA1A1) << std::hex << b5;
}

// Every fixed pair of the two Chinese tables (symbol pairs, box drawing,
// component forms, tone marks and small forms, traditional-form overrides) is
// in the compiled table that the fixture names.
TEST(ChineseTables, PairLists)
{
    std::istringstream in(ReadFixture("chinese_pairs.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string table, list;
        unsigned code = 0, entry = 0;
        fields >> table >> std::hex >> code >> entry >> list;
        ASSERT_TRUE(fields && (table == "GB_B5" || table == "B5_GB")) << line;
        const uint16_t got = table == "GB_B5" ? GbB5(static_cast<uint16_t>(code)) : B5Gb(static_cast<uint16_t>(code));
        EXPECT_EQ(got, entry) << "list " << list << ": " << line;
        checked++;
    }
    EXPECT_EQ(checked, 331);
}

// The exact figures of GB_B5, the set of GB 2312 taken from the C library.
TEST(ChineseTables, Figures)
{
    iconv_t cd = iconv_open("UTF-8", "EUC-CN");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    int characters = 0, emptyFill = 0, emptyOther = 0, fill = 0, back = 0;
    for (int lead = 0xA1; lead <= 0xF7; lead++) {
        for (int trail = 0xA1; trail <= 0xFE; trail++) {
            const uint16_t gb = static_cast<uint16_t>(lead << 8 | trail);
            const uint16_t b5 = GbB5(gb);
            fill += b5 == 0xA140;
            if (!IsGbCharacter(cd, gb)) {
                (b5 == 0xA140 ? emptyFill : emptyOther)++;
                continue;
            }
            characters++;
            // There and back: B5_GB of the Big5 code gives the same GB code.
            const bool inB5Gb = (b5 >> 8) >= 0xA1 && (b5 >> 8) <= 0xF9 && Big5Cells()[b5 & 0xFF] >= 0;
            back += inB5Gb && B5Gb(b5) == gb;
        }
    }
    iconv_close(cd);
    EXPECT_EQ(characters, 7445);
    EXPECT_EQ(fill, 993);
    EXPECT_EQ(emptyFill, 719);
    EXPECT_EQ(emptyOther, 14);
    EXPECT_NEAR(back, 7090, 7090 * 0.02);
}

// The worked cases of the four methods (wordno, lead byte high).
TEST(ChineseMethods, EdgeCases)
{
    struct Case { uint16_t method, code, wordno; };
    const Case cases[] = {
        {MethodOf(BIG5, GB), 0xA440, 0xD2BB}, {MethodOf(BIG5, GB), 0xA140, 0xA1A1},
        {MethodOf(BIG5, GB), 0xA17F, 0xA1A1}, {MethodOf(BIG5, GB), 0xA1A0, 0xA1A1},
        {MethodOf(BIG5, GB), 0xFA40, 0xA1A1}, {MethodOf(BIG5, GB), 0x8140, 0xA1A1},
        {MethodOf(BIG5, GB), 0xF9FE, 0xA1A1}, {MethodOf(BIG5, HZ), 0xA440, 0x523B},
        {MethodOf(BIG5, HZ), 0xA17F, 0x2121}, {MethodOf(BIG5, HZ), 0xA140, 0x2121},
        {MethodOf(GB, BIG5), 0xB0A1, 0xB0DA}, {MethodOf(GB, BIG5), 0xA1A1, 0xA140},
        {MethodOf(GB, BIG5), 0xB0FF, 0},      {MethodOf(GB, BIG5), 0xF8A1, 0},
        {MethodOf(GB, BIG5), 0xF7FE, 0xEA74}, {MethodOf(GB, BIG5), 0xA0A1, 0},
        {MethodOf(GB, BIG5), 0xA1A0, 0},      {MethodOf(HZ, BIG5), 0x3021, 0xB0DA},
        {MethodOf(HZ, BIG5), 0x2121, 0xA140}, {MethodOf(HZ, BIG5), 0x0D0A, 0},
        {MethodOf(HZ, BIG5), 0x7E7E, 0},      {MethodOf(HZ, BIG5), 0x30A1, 0},
        {MethodOf(HZ, BIG5), 0x777E, 0xEA74},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrCode(c.code, c.method), Swap(c.wordno))
            << "method " << c.method << " code " << std::hex << c.code;
    EXPECT_EQ(TrCode(0xA440, MethodOf(BIG5, GB)), 0xBBD2); // written as 0xD2 0xBB
    EXPECT_EQ(Big5ToGb(0xA440), 0xD2BB);
    EXPECT_EQ(Big5ToGb(0x8140), 0xA1A1); // lead 0x81, from Shift-JIS text

    // A rejected GB or HZ pair is written as two zero bytes; Big5 gets the
    // ideographic space.
    EXPECT_EQ(Hex(Transfer(MethodOf(GB, BIG5), Bytes({0xB0, 0xFF, 0x41}))), Hex(Bytes({0, 0, 0x41})));
    EXPECT_EQ(Hex(Transfer(MethodOf(HZ, BIG5), "~{\r\n~}A")), Hex(Bytes({0, 0, 0x41})));
    EXPECT_EQ(Hex(Transfer(MethodOf(BIG5, GB), Bytes({0xA1, 0x7F}))), Hex(Bytes({0xA1, 0xA1})));
}

// All 65,536 code words through each method, against the checks written out
// a second way. Under the sanitizers this also shows that no word reads
// outside a table.
TEST(ChineseMethods, EveryCodeWord)
{
    for (unsigned w = 0; w <= 0xFFFF; w++) {
        const uint16_t code = static_cast<uint16_t>(w);
        const unsigned lead = w >> 8, trail = w & 0xFF;

        const int cell = Big5Cells()[trail];
        const bool big5 = lead >= 0xA1 && lead <= 0xF9 && cell >= 0;
        const uint16_t gb = big5 ? B5_GB[(lead - 0xA1) * 157 + static_cast<unsigned>(cell)] : B5_GB[0];
        ASSERT_EQ(TrCode(code, MethodOf(BIG5, GB)), Swap(gb)) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(BIG5, HZ)), Swap(static_cast<uint16_t>(gb - 0x8080))) << std::hex << w;
        ASSERT_EQ(Big5ToGb(code), gb) << std::hex << w;

        const auto gbLookup = [](unsigned word) -> uint16_t {
            const unsigned hi = word >> 8 & 0xFF, lo = word & 0xFF;
            if (hi < 0xA1 || hi > 0xF7 || lo < 0xA1 || lo > 0xFE)
                return 0;
            return GB_B5[(hi - 0xA1) * 94 + (lo - 0xA1)];
        };
        ASSERT_EQ(TrCode(code, MethodOf(GB, BIG5)), Swap(gbLookup(w))) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(HZ, BIG5)), Swap(gbLookup((w + 0x8080) & 0xFFFF))) << std::hex << w;
    }
}

// Real mixed text through the whole transfer, byte for byte (fixtures and how
// they were made: tests/fixtures/make_chinese.py).
TEST(ChineseTransfer, MixedText)
{
    struct Case { uint16_t method; const char *source, *expected; };
    const Case cases[] = {
        {MethodOf(GB, BIG5), "chinese_gb.txt", "chinese_gb_to_big5.txt"},
        {MethodOf(BIG5, GB), "chinese_big5.txt", "chinese_big5_to_gb.txt"},
        {MethodOf(BIG5, HZ), "chinese_big5.txt", "chinese_big5_to_hz.txt"},
        {MethodOf(HZ, BIG5), "chinese_hz.txt", "chinese_hz_to_big5.txt"},
    };
    for (const Case &c : cases) {
        const std::string expected = ReadFixture(c.expected);
        ASSERT_FALSE(expected.empty()) << c.expected;
        const std::string got = Transfer(c.method, ReadFixture(c.source));
        EXPECT_EQ(Hex(got), Hex(expected)) << "method " << c.method << " on " << c.source;
    }
}
