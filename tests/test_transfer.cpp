#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>

#include <unistd.h>

#include "parts.h"
#include "support.h"
#include "transfer.h"
#include "trcode.h"

namespace {

// The length is passed in, so the table bytes need no terminating zero.
std::string Sequence(const unsigned char *bytes, unsigned length)
{
    return std::string(reinterpret_cast<const char *>(bytes), length);
}

// The shift sequences as the transfer writes them; ShiftSequences below
// holds them to their bytes.
const std::string HZ_IN = Sequence(HZ_CtrlCodes.StartCode, HZ_CtrlCodes.CodeLen);
const std::string HZ_OUT = Sequence(HZ_CtrlCodes.EndCode, HZ_CtrlCodes.CodeLen);
const std::string ESC(1, static_cast<char>(JIS_CtrlCodes.escape));
const std::string JIS_IN = Sequence(JIS_CtrlCodes.StartCode, JIS_CtrlCodes.CodeLen);
const std::string JIS_OUT = Sequence(JIS_CtrlCodes.EndCode, JIS_CtrlCodes.CodeLen);

// The two bytes that TrCode gives for one character, in file order.
std::string Tr(uint16_t code, uint16_t method)
{
    // The argument holds the first source byte in its high half (81 40 is 0x8140), but the result
    // holds the first target byte in its low half, so the low half goes out first.
    const uint16_t r = TrCode(code, method);
    return Bytes({r & 0xFF, r >> 8});
}

const uint16_t AllFamilies[] = {MethodOf(SJIS, EUC), MethodOf(EUC, SJIS), MethodOf(GB, HZ),    MethodOf(SJIS, JIS),
                                MethodOf(EUC, JIS),  MethodOf(HZ, GB),    MethodOf(JIS, SJIS), MethodOf(JIS, EUC)};

} // namespace

// Fixtures built from the tables would still agree with a wrong table; the literals here are what
// would catch it.
TEST(Transfer, ShiftSequences)
{
    EXPECT_EQ(HZ_CtrlCodes.escape, '~');
    EXPECT_EQ(HZ_IN, "~{");
    EXPECT_EQ(HZ_OUT, "~}");
    EXPECT_EQ(ESC, "\x1B");
    EXPECT_EQ(JIS_IN, "\x1B$B");
    EXPECT_EQ(JIS_OUT, "\x1B(B");
    // Addresses are compared, so reader and writer must share one table and not hold equal copies.
    for (TransferFamily f : {FamilyWriteHZ, FamilyReadHZ})
        EXPECT_EQ(CtrlCodesOf(f), &HZ_CtrlCodes);
    for (TransferFamily f : {FamilyWriteJIS, FamilyReadJIS})
        EXPECT_EQ(CtrlCodesOf(f), &JIS_CtrlCodes);
    EXPECT_EQ(CtrlCodesOf(FamilyEightBit), nullptr);
}

TEST(Transfer, MethodWithoutFamilyTouchesNothing)
{
    // 0 and 200 are no method at all.
    for (uint16_t m : {uint16_t(0), MethodOf(GB, GB), MethodOf(GB, SJIS), MethodOf(HZ, HZ), MethodOf(SJIS, SJIS),
                       MethodOf(JIS, JIS), MethodOf(EUC, EUC), MethodOf(BIG5, BIG5), uint16_t(200)}) {
        FILE *src = tmpfile();
        FILE *dst = tmpfile();
        fputs("\x88\x9F text", src);
        fputs("kept", dst);
        const off_t srcpos = ftello(src), dstpos = ftello(dst);
        CtrlFlag = 1;
        EXPECT_EQ(StartTransfer(m, src, dst), 0);
        EXPECT_EQ(CtrlFlag, 1) << m;
        EXPECT_EQ(ftello(src), srcpos);
        EXPECT_EQ(ftello(dst), dstpos);
        EXPECT_EQ(ReadAll(dst), "kept");
        fclose(src);
        fclose(dst);
    }
    CtrlFlag = 0;
}

// Without a character there is no run to open, so even the writers must not emit a shift sequence.
TEST(Transfer, EmptySourceGivesEmptyTargetInEveryFamily)
{
    for (uint16_t m : AllFamilies)
        EXPECT_EQ(Transfer(m, ""), "") << m;
}

// Small fixtures with the exact bytes each family must write.
TEST(Transfer, FixedCases)
{
    struct Case { const char *what; uint16_t method; std::string in, out; };
    const Case cases[] = {
        {"0x80 is a single byte", MethodOf(SJIS, EUC), Bytes({0x41, 0x80, 0x42}), Bytes({0x41, 0x80, 0x42})},
        {"0x81 0x40 is one character", MethodOf(SJIS, EUC), Bytes({0x81, 0x40}), Tr(0x8140, MethodOf(SJIS, EUC))},
        {"single-byte katakana counts as a lead byte", MethodOf(SJIS, EUC), Bytes({0xB1, 0x41}),
         Tr(0xB141, MethodOf(SJIS, EUC))},
        {"lone lead byte at the end is copied", MethodOf(SJIS, EUC), "ab" + Bytes({0x88}), "ab" + Bytes({0x88})},
        {"HZ: a space between single bytes", MethodOf(GB, HZ), "a b", "a" + HZ_IN + Bytes({0x21, 0x21}) + HZ_OUT + "b"},
        {"HZ: '~' is not doubled, line ends pass", MethodOf(GB, HZ), "~\r\n", "~\r\n"},
        {"JIS: one shift-in for a run with a space", MethodOf(SJIS, JIS), Bytes({0x88, 0x9F, 0x20, 0x88, 0xEA}),
         JIS_IN + Bytes({0x30, 0x21, 0x21, 0x21, 0x30, 0x6C}) + JIS_OUT},
        {"JIS: shift-out before a single byte", MethodOf(EUC, JIS), Bytes({0xB0, 0xA1}) + "x",
         JIS_IN + Bytes({0x30, 0x21}) + JIS_OUT + "x"},
        {"JIS: lone lead byte after a run: shift-out first", MethodOf(SJIS, JIS), Bytes({0x88, 0x9F, 0x88}),
         JIS_IN + Bytes({0x30, 0x21}) + JIS_OUT + Bytes({0x88})},
        {"HZ read: two characters", MethodOf(HZ, GB), HZ_IN + Bytes({0x30, 0x21, 0x30, 0x22}) + HZ_OUT,
         Tr(0x3021, MethodOf(HZ, GB)) + Tr(0x3022, MethodOf(HZ, GB))},
        {"HZ read: '~}~' drops the third '~'", MethodOf(HZ, GB), HZ_IN + Bytes({0x30, 0x21}) + HZ_OUT + "~a",
         Tr(0x3021, MethodOf(HZ, GB)) + "a"},
        {"HZ read: source ending with '~}~'", MethodOf(HZ, GB), "~{0!~}~", Tr(0x3021, MethodOf(HZ, GB))},
        {"HZ read: '~~' and '~' before a line end are copied", MethodOf(HZ, GB), "~~a~\r\n", "~~a~\r\n"},
        {"HZ read: bytes above 0x7F in single-byte mode pass", MethodOf(HZ, GB), Bytes({0xB0, 0xA1}),
         Bytes({0xB0, 0xA1})},
        {"HZ read: a line end inside double-byte mode is a character", MethodOf(HZ, GB), "~{\r\n",
         Tr(0x0D0A, MethodOf(HZ, GB))},
        {"HZ read: empty run", MethodOf(HZ, GB), "~{~}ab", "ab"},
        {"HZ read: repeated shift-in", MethodOf(HZ, GB), "~{~{0!~}", Tr(0x3021, MethodOf(HZ, GB))},
        {"HZ read: '~}~{' leaves and re-enters", MethodOf(HZ, GB), "~{0!~}~{0\"~}",
         Tr(0x3021, MethodOf(HZ, GB)) + Tr(0x3022, MethodOf(HZ, GB))},
        {"HZ read: lone last byte in double-byte mode", MethodOf(HZ, GB), "~{0!0", Tr(0x3021, MethodOf(HZ, GB)) + "0"},
        {"HZ read: '~' as the last byte", MethodOf(HZ, GB), "ab~", "ab~"},
        {"HZ read: '~{' as the last bytes", MethodOf(HZ, GB), "ab~{", "ab"},
        {"JIS read: other final bytes of the escapes", MethodOf(JIS, EUC), ESC + "$@0!" + ESC + "(Jx",
         Tr(0x3021, MethodOf(JIS, EUC)) + "x"},
        {"JIS read: ESC K is copied", MethodOf(JIS, EUC), ESC + "Kab", ESC + "Kab"},
        {"JIS read: empty run", MethodOf(JIS, SJIS), JIS_IN + JIS_OUT + "ab", "ab"},
        {"JIS read: repeated shift-in", MethodOf(JIS, SJIS), JIS_IN + JIS_IN + "0!" + JIS_OUT,
         Tr(0x3021, MethodOf(JIS, SJIS))},
        {"JIS read: escape cut off by the end", MethodOf(JIS, SJIS), "a" + ESC + "$", "a" + ESC + "$"},
        {"JIS read: ESC as the last byte", MethodOf(JIS, SJIS), "a" + ESC, "a" + ESC},
        {"JIS read: lone last byte in double-byte mode", MethodOf(JIS, SJIS), JIS_IN + "0!0",
         Tr(0x3021, MethodOf(JIS, SJIS)) + "0"},
    };
    for (const Case &c : cases) {
        const std::string got = Transfer(c.method, c.in);
        EXPECT_EQ(Hex(got), Hex(c.out)) << c.what;
    }
}

// A writer after a reader that ended in double-byte mode still opens its run.
TEST(Transfer, ShiftStateStartsAfreshInEveryCall)
{
    Transfer(MethodOf(HZ, GB), "~{0!");
    EXPECT_EQ(CtrlFlag, 1);
    EXPECT_EQ(Hex(Transfer(MethodOf(GB, HZ), Bytes({0xB0, 0xA1}))), Hex("~{0!~}"));
}

// Each tricky sequence placed at every offset around the 1024-byte block edge
// gives the same output as when it stands at the start.
TEST(Transfer, BlockBoundaries)
{
    struct Case { const char *what; uint16_t method; std::string snippet; };
    const Case cases[] = {
        {"SJIS character", MethodOf(SJIS, EUC), Bytes({0x88, 0x9F, 0x88, 0xEA, 0x41})},
        {"SJIS to JIS with spaces", MethodOf(SJIS, JIS), Bytes({0x88, 0x9F, 0x20, 0x88, 0xEA, 0x41, 0x20})},
        {"GB to HZ", MethodOf(GB, HZ), Bytes({0xB0, 0xA1, 0x20, 0xB0, 0xA2}) + "~x"},
        {"HZ character", MethodOf(HZ, GB), "~{0!0\"~}x"},
        {"HZ trail byte 0x7E", MethodOf(HZ, GB), "~{0~1!~}x"},
        {"HZ shift-out then '~'", MethodOf(HZ, GB), "~{0!~}~x~{1!~}~{2\"~}"},
        {"HZ '~~'", MethodOf(HZ, GB), "~~~{0!~}"},
        {"JIS character", MethodOf(JIS, SJIS), JIS_IN + "0!0\"" + JIS_OUT + "x"},
        {"JIS other escapes", MethodOf(JIS, EUC), ESC + "$@0!" + ESC + "(J" + ESC + "Kx"},
        {"JIS trail byte ESC", MethodOf(JIS, EUC), JIS_IN + "0" + ESC + "1!" + JIS_OUT},
    };
    for (const Case &c : cases) {
        const std::string alone = Transfer(c.method, c.snippet);
        for (int offset = 1015; offset <= 1030; offset++) {
            const std::string pad(static_cast<size_t>(offset), 'p');
            const std::string got = Transfer(c.method, pad + c.snippet);
            ASSERT_EQ(Hex(got), Hex(pad + alone)) << c.what << " at offset " << offset;
        }
    }
}

// A lead byte at offset 1023 is translated once, and the next block starts
// after its trail byte; across several blocks the same holds.
TEST(Transfer, CharactersAcrossManyBlocks)
{
    std::string text, expected;
    for (int k = 0; k < 3000; k++) {
        if (k % 7 == 3) {
            text += "a";
            expected += "a";
        }
        text += Bytes({0x88, 0x9F});
        expected += Tr(0x889F, MethodOf(SJIS, EUC));
    }
    EXPECT_EQ(Transfer(MethodOf(SJIS, EUC), text), expected);
}

// Any bytes, in every family: the transfer ends, reads and writes nothing out
// of bounds (the sanitizer run shows it) and writes at most 8 bytes per byte.
TEST(Transfer, RandomInputEndsInEveryFamily)
{
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(12345);
    const std::string alphabet = std::string("~{}$(B@J \r\n") + ESC + Bytes({0x80, 0x81, 0xA1, 0xFE, 0xFF, 0x00});
    for (int round = 0; round < 300; round++) {
        // Lengths reach 3099, so many sources span several blocks.
        const size_t len = rng() % 3100;
        std::string src;
        // About two draws in three take a byte from the alphabet, because evenly random bytes
        // would seldom form a shift sequence.
        for (size_t k = 0; k < len; k++)
            src.push_back(rng() % 3 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng()));
        for (uint16_t m : AllFamilies) {
            int r = -1;
            const std::string out = Transfer(m, src, &r);
            // A JIS run of one character costs 3 bytes of shift-in, 2 of character and 3 of
            // shift-out, which makes 8 even if a single space caused it.
            ASSERT_LE(out.size(), 8 * src.size() + 8) << m;
            ASSERT_EQ(r, 0);
        }
    }
}

TEST(Transfer, FailedWriteLeavesTheErrorIndicator)
{
    FILE *full = fopen("/dev/full", "w+b");
    if (!full)
        GTEST_SKIP() << "/dev/full not available";
    FILE *src = tmpfile();
    const std::string text(200000, 'x');
    fwrite(text.data(), 1, text.size(), src);
    fflush(src);
    StartTransfer(MethodOf(SJIS, EUC), src, full);
    EXPECT_TRUE(ferror(full));
    fclose(src);
    fclose(full);
}

TEST(Transfer, UnreadableSourceIsReported)
{
    char name[] = "/tmp/tolvane-unreadable-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    FILE *src = fopen(name, "ab"); // write-only: every read fails
    FILE *dst = tmpfile();
    EXPECT_EQ(StartTransfer(MethodOf(SJIS, EUC), src, dst), 1);
    EXPECT_EQ(ReadAll(dst), "");
    fclose(src);
    fclose(dst);
    unlink(name);
}

namespace {

// What a look was handed: the source bytes of its parts (from any
// converter), and the parts taken.
std::atomic<size_t> LookedBytes = 0;
std::atomic<size_t> PartsTaken = 0;
void LookAt(void *, int, const unsigned char *, const unsigned char *, size_t n, size_t, int16_t) { LookedBytes += n; }
void Take(void *, int) { PartsTaken++; }

} // namespace

// A look sees the source only when the transfer goes in parts, and the
// transfer says whether it did: a job told so checks the source no more.
// Every part is looked at once (an eight-bit source: nothing converted
// again), in the transfer's own thread too; a transfer without a look, or
// one not in parts, says it looked at nothing, whatever the call before said.
TEST(Transfer, LookSeesTheSourceOnlyInParts)
{
    std::string text;
    while (text.size() < 64 * 1024)
        text += "ab\xB0\xA1\xC4\xE3 cd\n\xB2\xBB";
    FILE *src = tmpfile();
    ASSERT_TRUE(src);
    fwrite(text.data(), 1, text.size(), src);
    fflush(src);
    const SourceLook look{LookAt, Take, nullptr};
    const uint16_t method = MethodOf(GB, BIG5);
    const std::string plain = Transfer(method, text);
    const struct {
        const char *what;
        size_t overlapMin, partSize;
        bool inlineOnly, withLook;
        bool handed; // the look is handed the source (where parts can be had)
    } cases[] = {
        {"small, as the transfer chooses", Tuning{}.OverlapMin, PartMax, false, true, false},
        {"in parts by threads", 0, 97, false, true, true},
        {"in parts by its own thread", 0, 61, true, true, true},
        {"in parts without a look", 0, 97, false, false, false},
    };
    const bool parts = PartThreads() >= 2;
    TransferStats told;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Tuning tuning;
        tuning.OverlapMin = c.overlapMin;
        tuning.PartSize = c.partSize;
        tuning.PartsInline = c.inlineOnly;
        LookedBytes = 0;
        PartsTaken = 0;
        FILE *dst = tmpfile();
        ASSERT_TRUE(dst);
        EXPECT_EQ(TransferWith(method, src, dst, tuning, c.withLook ? &look : nullptr, &told), 0);
        EXPECT_EQ(ReadAll(dst), plain);
        fclose(dst);
        const bool looked = c.handed && parts;
        EXPECT_EQ(told.looked, looked);
        EXPECT_EQ(told.redone, 0u);
        EXPECT_EQ(LookedBytes, looked ? text.size() : 0);
        if (looked)
            EXPECT_GE(PartsTaken, text.size() / c.partSize);
        else
            EXPECT_EQ(PartsTaken, 0u);
    }
    fclose(src);
}
