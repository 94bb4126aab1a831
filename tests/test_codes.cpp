#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "codes.h"
#include "transfer.h"

TEST(CodeList, SixNamesInFieldsOfFive)
{
    const char *names[] = {"BIG5", "GB", "HZ", "SJIS", "JIS", "EUC"};
    for (int i = 0; i < CodeCount; i++) {
        const char *field = CodeList + i * CodeNameField;
        EXPECT_STREQ(field, names[i]);
        // Starts at the terminator and runs to the end of the field, so the padding is checked
        // too: for "GB" that is every byte from index 2 on.
        for (size_t k = std::strlen(names[i]); k < CodeNameField; k++)
            EXPECT_EQ(field[k], '\0') << names[i];
    }
}

// Every pair of the matrix as the tables of methods list it: its method, its
// class, for two stages the split, for one stage the transfer family. The
// classes, splits and families are derived from the encodings, so this holds
// the derivation to the matrix cell for cell.
TEST(CodeAble, AllThirtySixPairs)
{
    constexpr TransferFamily None = FamilyNone, Eight = FamilyEightBit, WHZ = FamilyWriteHZ,
                             WJIS = FamilyWriteJIS, RHZ = FamilyReadHZ, RJIS = FamilyReadJIS;
    struct Case { uint16_t s, t, method; char cls; uint16_t first, second; TransferFamily family; };
    // Apart from BIG5 to BIG5, which is 100, a number is source row times six plus target column:
    // GB to SJIS is 1 * 6 + 3 = 9. Splits from GB and HZ pass through BIG5, those from JIS and EUC
    // through SJIS, so 24 is 27 (JIS to SJIS) and then 18 (SJIS to BIG5).
    const Case cases[] = {
        {BIG5, BIG5, 100, 'c', 0, 0, None}, {BIG5, GB, 1, 's', 0, 0, Eight}, {BIG5, HZ, 2, 's', 0, 0, WHZ},
        {BIG5, SJIS, 3, 's', 0, 0, Eight}, {BIG5, JIS, 4, 's', 0, 0, WJIS}, {BIG5, EUC, 5, 's', 0, 0, Eight},
        {GB, BIG5, 6, 's', 0, 0, Eight}, {GB, GB, 7, 'c', 0, 0, None}, {GB, HZ, 8, 's', 0, 0, WHZ},
        {GB, SJIS, 9, '2', 6, 3, None}, {GB, JIS, 10, '2', 6, 4, None}, {GB, EUC, 11, '2', 6, 5, None},
        {HZ, BIG5, 12, 's', 0, 0, RHZ}, {HZ, GB, 13, 's', 0, 0, RHZ}, {HZ, HZ, 14, 'c', 0, 0, None},
        {HZ, SJIS, 15, '2', 12, 3, None}, {HZ, JIS, 16, '2', 12, 4, None}, {HZ, EUC, 17, '2', 12, 5, None},
        {SJIS, BIG5, 18, 's', 0, 0, Eight}, {SJIS, GB, 19, 's', 0, 0, Eight}, {SJIS, HZ, 20, 's', 0, 0, WHZ},
        {SJIS, SJIS, 21, 'c', 0, 0, None}, {SJIS, JIS, 22, 's', 0, 0, WJIS}, {SJIS, EUC, 23, 's', 0, 0, Eight},
        {JIS, BIG5, 24, '2', 27, 18, None}, {JIS, GB, 25, '2', 27, 19, None}, {JIS, HZ, 26, '2', 27, 20, None},
        {JIS, SJIS, 27, 's', 0, 0, RJIS}, {JIS, JIS, 28, 'c', 0, 0, None}, {JIS, EUC, 29, 's', 0, 0, RJIS},
        {EUC, BIG5, 30, '2', 33, 18, None}, {EUC, GB, 31, '2', 33, 19, None}, {EUC, HZ, 32, '2', 33, 20, None},
        {EUC, SJIS, 33, 's', 0, 0, Eight}, {EUC, JIS, 34, 's', 0, 0, WJIS}, {EUC, EUC, 35, 'c', 0, 0, None},
    };
    for (const Case &c : cases) {
        const uint16_t m = CodeAble[c.s][c.t];
        // Adds the method number to any failure below, since these expectations carry no message
        // of their own.
        SCOPED_TRACE(m);
        EXPECT_EQ(m, c.method);
        EXPECT_EQ(MethodOf(c.s, c.t), c.method);
        EXPECT_TRUE(IsMatrixMethod(m));
        EXPECT_EQ(SourceOf(m), c.s);
        EXPECT_EQ(TargetOf(m), c.t);
        EXPECT_EQ(IsCopyMethod(m), c.cls == 'c');
        EXPECT_EQ(IsSingleStageMethod(m), c.cls == 's');
        EXPECT_EQ(IsTwoStageMethod(m), c.cls == '2');
        EXPECT_EQ(FamilyOf(m), c.family);
        uint16_t first = 0, second = 0;
        EXPECT_EQ(SplitMethod(m, &first, &second), c.cls == '2');
        if (c.cls == '2') {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(second, c.second);
            // Both halves must be single-stage, so a split never needs splitting again.
            EXPECT_TRUE(IsSingleStageMethod(first));
            EXPECT_TRUE(IsSingleStageMethod(second));
        }
    }
}

TEST(CodeAble, NumbersOutsideTheMatrixBelongToNoClass)
{
    // These values sit just outside 1 to 35 and on either side of 100, plus the largest uint16_t.
    for (uint16_t m : {0, 36, 99, 101, 65535}) {
        EXPECT_FALSE(IsMatrixMethod(m)) << m;
        EXPECT_FALSE(IsCopyMethod(m)) << m;
        EXPECT_FALSE(IsSingleStageMethod(m)) << m;
        EXPECT_FALSE(IsTwoStageMethod(m)) << m;
        EXPECT_EQ(FamilyOf(m), FamilyNone) << m;
    }
}

// The six come first, in index order, under their CodeList names; every
// record has a name, a reader and a writer (a double-byte one its pairs'
// characters, a shifting one its sequences), a side holds its own hub (the
// Unicode encodings lie on neither), and no name or alias stands for two
// encodings.
TEST(Encodings, OneRecordEachWithItsNamesAndAliases)
{
    std::vector<std::string> seen;
    for (int k = 0; k < EncodingCount; k++) {
        const EncodingRecord &e = Encodings[k];
        ASSERT_NE(e.name, nullptr) << "row " << k;
        EXPECT_EQ(e.code, k);
        EXPECT_TRUE(e.decode && e.encode) << e.name;
        EXPECT_EQ(e.pairChar != nullptr, e.family == DoubleByteFamily) << e.name;
        EXPECT_EQ(e.shifts != nullptr, e.family == ShiftingFamily) << e.name;
        EXPECT_EQ(IsUnicode(static_cast<uint16_t>(k)), e.side == NoSide) << e.name;
        if (e.side != NoSide) {
            EXPECT_EQ(Encodings[e.hub].side, e.side) << e.name;
            EXPECT_EQ(Encodings[e.hub].hub, e.hub) << e.name;
        }
        if (k < CodeCount) {
            EXPECT_STREQ(e.name, CodeList + k * CodeNameField);
        }
        EXPECT_STREQ(CodeName(e.code), e.name);
        EXPECT_EQ(CodeByName(e.name), e.code) << e.name;
        seen.push_back(e.name);
        for (const char *alias : e.aliases) {
            if (!alias)
                continue;
            EXPECT_EQ(CodeByName(alias), e.code) << alias;
            seen.push_back(alias);
        }
    }
    for (std::string &name : seen)
        for (char &ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
    EXPECT_STREQ(CodeName(200), "?");
}
