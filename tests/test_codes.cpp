#include <gtest/gtest.h>

#include <cstring>

#include "codes.h"

TEST(CodeList, SixNamesInFieldsOfFive)
{
    const char *names[] = {"BIG5", "GB", "HZ", "SJIS", "JIS", "EUC"};
    for (int i = 0; i < CodeCount; i++) {
        const char *field = CodeList + i * CodeNameField;
        EXPECT_STREQ(field, names[i]);
        for (size_t k = std::strlen(names[i]); k < CodeNameField; k++)
            EXPECT_EQ(field[k], '\0') << names[i];
    }
}

// Every pair of the matrix: its method, its class and, for two stages, the split.
TEST(CodeAble, AllThirtySixPairs)
{
    struct Case { uint16_t s, t, method; char cls; uint16_t first, second; };
    const Case cases[] = {
        {BIG5, BIG5, 100, 'c', 0, 0}, {BIG5, GB, 1, 's', 0, 0}, {BIG5, HZ, 2, 's', 0, 0},
        {BIG5, SJIS, 3, 's', 0, 0}, {BIG5, JIS, 4, 's', 0, 0}, {BIG5, EUC, 5, 's', 0, 0},
        {GB, BIG5, 6, 's', 0, 0}, {GB, GB, 7, 'c', 0, 0}, {GB, HZ, 8, 's', 0, 0},
        {GB, SJIS, 9, '2', 6, 3}, {GB, JIS, 10, '2', 6, 4}, {GB, EUC, 11, '2', 6, 5},
        {HZ, BIG5, 12, 's', 0, 0}, {HZ, GB, 13, 's', 0, 0}, {HZ, HZ, 14, 'c', 0, 0},
        {HZ, SJIS, 15, '2', 12, 3}, {HZ, JIS, 16, '2', 12, 4}, {HZ, EUC, 17, '2', 12, 5},
        {SJIS, BIG5, 18, 's', 0, 0}, {SJIS, GB, 19, 's', 0, 0}, {SJIS, HZ, 20, 's', 0, 0},
        {SJIS, SJIS, 21, 'c', 0, 0}, {SJIS, JIS, 22, 's', 0, 0}, {SJIS, EUC, 23, 's', 0, 0},
        {JIS, BIG5, 24, '2', 27, 18}, {JIS, GB, 25, '2', 27, 19}, {JIS, HZ, 26, '2', 27, 20},
        {JIS, SJIS, 27, 's', 0, 0}, {JIS, JIS, 28, 'c', 0, 0}, {JIS, EUC, 29, 's', 0, 0},
        {EUC, BIG5, 30, '2', 33, 18}, {EUC, GB, 31, '2', 33, 19}, {EUC, HZ, 32, '2', 33, 20},
        {EUC, SJIS, 33, 's', 0, 0}, {EUC, JIS, 34, 's', 0, 0}, {EUC, EUC, 35, 'c', 0, 0},
    };
    for (const Case &c : cases) {
        const uint16_t m = CodeAble[c.s][c.t];
        SCOPED_TRACE(m);
        EXPECT_EQ(m, c.method);
        EXPECT_EQ(IsCopyMethod(m), c.cls == 'c');
        EXPECT_EQ(IsSingleStageMethod(m), c.cls == 's');
        EXPECT_EQ(IsTwoStageMethod(m), c.cls == '2');
        uint16_t first = 0, second = 0;
        EXPECT_EQ(SplitMethod(m, &first, &second), c.cls == '2');
        if (c.cls == '2') {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
            EXPECT_TRUE(IsSingleStageMethod(first));
            EXPECT_TRUE(IsSingleStageMethod(second));
        }
    }
}

TEST(CodeAble, NumbersOutsideTheMatrixBelongToNoClass)
{
    for (uint16_t m : {0, 36, 99, 101, 65535}) {
        EXPECT_FALSE(IsCopyMethod(m)) << m;
        EXPECT_FALSE(IsSingleStageMethod(m)) << m;
        EXPECT_FALSE(IsTwoStageMethod(m)) << m;
    }
}
