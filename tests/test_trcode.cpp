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
        {8, 0xB0A1, 0x3021}, {13, 0x3021, 0xB0A1}, {34, 0xB0A1, 0x3021}, {29, 0x3021, 0xB0A1},
        {8, 0xB07F, 0x2FFF}, {8, 0x8140, 0x00C0},                   // borrow across the bytes
        {13, 0x30A1, 0xB121}, {13, 0x7E7E, 0xFEFE}, {29, 0x0D0A, 0x8D8A}, // carry
        {22, 0x889F, 0x3021}, {22, 0x88EA, 0x306C}, {22, 0x8140, 0x2121}, {22, 0x9FFC, 0x5E7E},
        {22, 0xE040, 0x5F21}, {22, 0xEAA4, 0x7426}, {22, 0x817F, 0x2160}, {22, 0x8180, 0x2160},
        {22, 0x8100, 0x21E1}, {23, 0x8100, 0xA261},
        {23, 0x889F, 0xB0A1}, {23, 0x88EA, 0xB0EC},
        {27, 0x3021, 0x889F}, {27, 0x2121, 0x8140}, {27, 0x2160, 0x8180}, {27, 0x5E7E, 0x9FFC},
        {27, 0x5F21, 0xE040}, {27, 0x7426, 0xEAA4}, {27, 0x0D0A, 0x7729}, {27, 0xFFFF, 0x301F},
        {27, 0x0000, 0x707E},
        {33, 0xB0A1, 0x889F}, {33, 0xA1A1, 0x8140}, {33, 0xB020, 0x88C0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrCode(c.code, c.method), Swap(c.wordno))
            << "method " << c.method << " code " << std::hex << c.code;
    EXPECT_EQ(TrCode(0x3021, 27), 0x9F88); // written as 0x88 0x9F
    EXPECT_EQ(TrCode(0xB0A1, 8), 0x2130);
    EXPECT_EQ(TrCode(0x3021, 13), 0xA1B0);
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
            ASSERT_EQ(TrCode(jis, 27), Swap(sjis));
            ASSERT_EQ(TrCode(sjis, 22), Swap(jis));
            ASSERT_EQ(TrCode(sjis, 23), Swap(euc));
            ASSERT_EQ(TrCode(euc, 33), Swap(sjis));
            ASSERT_EQ(TrCode(euc, 34), Swap(jis));
            ASSERT_EQ(TrCode(jis, 29), Swap(euc));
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
        ASSERT_EQ(Swap(TrCode(code, 8)), down);
        ASSERT_EQ(Swap(TrCode(code, 34)), down);
        ASSERT_EQ(Swap(TrCode(code, 13)), up);
        ASSERT_EQ(Swap(TrCode(code, 29)), up);
        ASSERT_EQ(Swap(TrCode(code, 22)), SjisToJis(code));
        ASSERT_EQ(Swap(TrCode(code, 23)), static_cast<uint16_t>(SjisToJis(code) + 0x8080));
        ASSERT_EQ(Swap(TrCode(code, 27)), JisToSjis(code));
        ASSERT_EQ(Swap(TrCode(code, 33)), JisToSjis(down));
        // The high byte of the JIS to Shift-JIS lead is (hi + 1) / 2 plus the row base.
        const unsigned hi = w >> 8;
        ASSERT_EQ(JisToSjis(code) >> 8, ((hi + 1) / 2 + (hi < 0x5F ? 0x70u : 0xB0u)) & 0xFF);
    }
}

TEST(TrCode, MethodsItDoesNotServeGiveZero)
{
    for (uint16_t m : {0, 7, 9, 14, 21, 24, 28, 35, 36, 100})
        EXPECT_EQ(TrCode(0x3021, m), 0) << m;
}
