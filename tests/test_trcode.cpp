#include <gtest/gtest.h>

#include "support.h"
#include "trcode.h"

namespace {


// Shift-JIS of JIS X 0208 row r, cell c (1..94), from the standard's layout.
uint16_t SjisOf(int r, int c)
{
    const int lead = (r + 1) / 2 + (r <= 62 ? 0x80 : 0xC0);
    const int trail = (r % 2 == 1) ? c + (c <= 63 ? 0x3F : 0x40) : c + 0x9E;
    return static_cast<uint16_t>(lead << 8 | trail);
}

} // namespace

// The worked values of the arithmetic methods: wordno, lead byte high.
TEST(TrCode, ArithmeticEdgeCases)
{
    struct Case { uint16_t method, code, wordno; };
    const Case cases[] = {
        {MethodOf(GB, HZ), 0xB0A1, 0x3021},    {MethodOf(HZ, GB), 0x3021, 0xB0A1},
        {MethodOf(EUC, JIS), 0xB0A1, 0x3021},  {MethodOf(JIS, EUC), 0x3021, 0xB0A1},
        {MethodOf(GB, HZ), 0xB07F, 0x2FFF},    {MethodOf(GB, HZ), 0x8140, 0x00C0}, // borrow across the bytes
        {MethodOf(HZ, GB), 0x30A1, 0xB121},    {MethodOf(HZ, GB), 0x7E7E, 0xFEFE},
        {MethodOf(JIS, EUC), 0x0D0A, 0x8D8A}, // carry
        {MethodOf(SJIS, JIS), 0x889F, 0x3021}, {MethodOf(SJIS, JIS), 0x88EA, 0x306C},
        {MethodOf(SJIS, JIS), 0x8140, 0x2121}, {MethodOf(SJIS, JIS), 0x9FFC, 0x5E7E},
        {MethodOf(SJIS, JIS), 0xE040, 0x5F21}, {MethodOf(SJIS, JIS), 0xEAA4, 0x7426},
        {MethodOf(SJIS, JIS), 0x817F, 0x2160}, {MethodOf(SJIS, JIS), 0x8180, 0x2160},
        {MethodOf(SJIS, JIS), 0x8100, 0x21E1}, {MethodOf(SJIS, EUC), 0x8100, 0xA261},
        {MethodOf(SJIS, EUC), 0x889F, 0xB0A1}, {MethodOf(SJIS, EUC), 0x88EA, 0xB0EC},
        {MethodOf(JIS, SJIS), 0x3021, 0x889F}, {MethodOf(JIS, SJIS), 0x2121, 0x8140},
        {MethodOf(JIS, SJIS), 0x2160, 0x8180}, {MethodOf(JIS, SJIS), 0x5E7E, 0x9FFC},
        {MethodOf(JIS, SJIS), 0x5F21, 0xE040}, {MethodOf(JIS, SJIS), 0x7426, 0xEAA4},
        {MethodOf(JIS, SJIS), 0x0D0A, 0x7729}, {MethodOf(JIS, SJIS), 0xFFFF, 0x301F},
        {MethodOf(JIS, SJIS), 0x0000, 0x707E}, {MethodOf(EUC, SJIS), 0xB0A1, 0x889F},
        {MethodOf(EUC, SJIS), 0xA1A1, 0x8140}, {MethodOf(EUC, SJIS), 0xB020, 0x88C0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrCode(c.code, c.method), Swap(c.wordno))
            << "method " << c.method << " code " << std::hex << c.code;
    EXPECT_EQ(TrCode(0x3021, MethodOf(JIS, SJIS)), 0x9F88); // written as 0x88 0x9F
    EXPECT_EQ(TrCode(0xB0A1, MethodOf(GB, HZ)), 0x2130);
    EXPECT_EQ(TrCode(0x3021, MethodOf(HZ, GB)), 0xA1B0);
}

// Over every JIS X 0208 position the transforms match the standard's layout
// and undo each other; the 8-bit forms agree with the 7-bit ones.
TEST(TrCode, EveryJisX0208Position)
{
    for (int r = 1; r <= 94; r++) {
        for (int c = 1; c <= 94; c++) {
            const uint16_t jis = static_cast<uint16_t>((r + 0x20) << 8 | (c + 0x20));
            const uint16_t euc = static_cast<uint16_t>(jis | 0x8080);
            const uint16_t sjis = SjisOf(r, c);
            ASSERT_EQ(JisToSjis(jis), sjis) << r << "-" << c;
            ASSERT_EQ(SjisToJis(sjis), jis) << r << "-" << c;
            ASSERT_EQ(TrCode(jis, MethodOf(JIS, SJIS)), Swap(sjis));
            ASSERT_EQ(TrCode(sjis, MethodOf(SJIS, JIS)), Swap(jis));
            ASSERT_EQ(TrCode(sjis, MethodOf(SJIS, EUC)), Swap(euc));
            ASSERT_EQ(TrCode(euc, MethodOf(EUC, SJIS)), Swap(sjis));
            ASSERT_EQ(TrCode(euc, MethodOf(EUC, JIS)), Swap(jis));
            ASSERT_EQ(TrCode(jis, MethodOf(JIS, EUC)), Swap(euc));
        }
    }
}

// Every word: the 0x8080 shift is one 16-bit operation, methods compose as
// documented, and the result is the word with its bytes exchanged.
TEST(TrCode, EveryCodeWord)
{
    for (uint32_t w = 0; w <= 0xFFFF; w++) {
        const uint16_t code = static_cast<uint16_t>(w);
        const uint16_t down = static_cast<uint16_t>((w + 0x10000 - 0x8080) & 0xFFFF);
        const uint16_t up = static_cast<uint16_t>((w + 0x8080) & 0xFFFF);
        ASSERT_EQ(Swap(TrCode(code, MethodOf(GB, HZ))), down);
        ASSERT_EQ(Swap(TrCode(code, MethodOf(EUC, JIS))), down);
        ASSERT_EQ(Swap(TrCode(code, MethodOf(HZ, GB))), up);
        ASSERT_EQ(Swap(TrCode(code, MethodOf(JIS, EUC))), up);
        ASSERT_EQ(Swap(TrCode(code, MethodOf(SJIS, JIS))), SjisToJis(code));
        ASSERT_EQ(Swap(TrCode(code, MethodOf(SJIS, EUC))), static_cast<uint16_t>(SjisToJis(code) + 0x8080));
        ASSERT_EQ(Swap(TrCode(code, MethodOf(JIS, SJIS))), JisToSjis(code));
        ASSERT_EQ(Swap(TrCode(code, MethodOf(EUC, SJIS))), JisToSjis(down));
        // The high byte of the JIS to Shift-JIS lead is (hi + 1) / 2 plus the row base.
        const unsigned hi = w >> 8;
        ASSERT_EQ(JisToSjis(code) >> 8, ((hi + 1) / 2 + (hi < 0x5F ? 0x70u : 0xB0u)) & 0xFF);
    }
}

TEST(TrCode, MethodsItDoesNotServeGiveZero)
{
    // 0 and 36 are no method at all.
    for (uint16_t m : {uint16_t(0), MethodOf(GB, GB), MethodOf(GB, SJIS), MethodOf(HZ, HZ), MethodOf(SJIS, SJIS),
                       MethodOf(JIS, BIG5), MethodOf(JIS, JIS), MethodOf(EUC, EUC), uint16_t(36), MethodOf(BIG5, BIG5)})
        EXPECT_EQ(TrCode(0x3021, m), 0) << m;
}
