// The fast StartTransfer against the plain reference form: same bytes, same
// result, same CtrlFlag, on generated text and on random bytes, in every
// family, on every scan path the machine runs, with its reads and writes in
// its own thread and in threads of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "codes.h"
#include "corpus.h"
#include "overlap.h"
#include "parts.h"
#include "reference_transfer.h"
#include "support.h"
#include "transfer.h"
#include "unicode.h"

namespace {

// Every single-stage method, so that every family and every kind of TrCode
// result (arithmetic, tables, two zero bytes) is covered.
const std::vector<uint16_t> Methods = SingleStageMethods();

struct Outcome {
    std::string out;
    int result;
    int16_t flag;
};

// By the reference form, or by the fast one as `tuning` says (telling `told`).
Outcome Run(const Tuning *tuning, uint16_t Method, const std::string &source, int16_t flag,
            TransferStats *told = nullptr)
{
    Outcome r{{}, -1, 0};
    FILE *src = tmpfile();
    FILE *dst = tmpfile();
    EXPECT_TRUE(src && dst);
    if (!src || !dst)
        return r;
    fwrite(source.data(), 1, source.size(), src);
    fflush(src);
    // Leave both streams somewhere else: the transfer positions them itself.
    fseeko(src, static_cast<off_t>(source.size() / 3), SEEK_SET);
    fputs("stale", dst);
    CtrlFlag = flag;
    r.result = tuning ? TransferWith(Method, src, dst, *tuning, nullptr, told) : ReferenceTransfer(Method, src, dst);
    r.flag = CtrlFlag;
    r.out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return r;
}

// The ways a source is run: as the transfer chooses (reads and writes in
// threads, and large sources converted in parts, from Tuning::OverlapMin
// bytes on);
// so whatever its size; so and cut into parts of a few dozen bytes, so that
// small sources meet every rule of the cuts; and in such parts converted by
// the transfer's own thread.
struct RunMode {
    size_t overlapFrom;
    bool partsInline;
    size_t partSize;
    const char *name;
};
const RunMode Modes[] = {{Tuning{}.OverlapMin, false, PartMax, ""},
                         {0, false, PartMax, ", threads"},
                         {0, false, 97, ", small parts"},
                         {0, true, 61, ", small parts inline"}};
constexpr int ModeCount = sizeof Modes / sizeof Modes[0];

Tuning TuningOf(const RunMode &mode, ScanPath path)
{
    Tuning tuning;
    tuning.Scan = path;
    tuning.OverlapMin = mode.overlapFrom;
    tuning.PartsInline = mode.partsInline;
    tuning.PartSize = mode.partSize;
    return tuning;
}

// What the last Same saw of the fast form's parts converted again (the most
// over its runs).
size_t Redone = 0;

// Expects the same outcome from the reference and from the fast form on every
// scan path the machine runs; returns false on a difference.
bool Same(uint16_t Method, const std::string &source, const std::string &what)
{
    // A starting CtrlFlag of 1 shows that the eight-bit family leaves it alone.
    const Outcome ref = Run(nullptr, Method, source, 1);
    bool same = true;
    Redone = 0;
    for (int p = 0; p < ScanPathCount * ModeCount && same; p++) {
        const ScanPath path = static_cast<ScanPath>(p / ModeCount);
        const RunMode &mode = Modes[p % ModeCount];
        if (!ScanPathRuns(path))
            continue;
        const Tuning tuning = TuningOf(mode, path);
        TransferStats told;
        const Outcome fast = Run(&tuning, Method, source, 1, &told);
        Redone = told.redone > Redone ? told.redone : Redone;
        const std::string where = what + ", method " + std::to_string(Method) + ", scan " + ScanPathName(path) + mode.name;
        EXPECT_EQ(fast.result, ref.result) << where;
        EXPECT_EQ(fast.flag, ref.flag) << where;
        same = fast.result == ref.result && fast.flag == ref.flag;
        if (fast.out != ref.out) {
            size_t k = 0;
            while (k < fast.out.size() && k < ref.out.size() && fast.out[k] == ref.out[k])
                k++;
            ADD_FAILURE() << where << ": outputs differ at byte " << k << " (sizes " << fast.out.size() << " and "
                          << ref.out.size() << ")\n fast: " << Hex(fast.out.substr(k > 8 ? k - 8 : 0, 24))
                          << "\n  ref: " << Hex(ref.out.substr(k > 8 ? k - 8 : 0, 24));
            same = false;
        }
    }
    return same;
}

} // namespace

// Whole corpora, a few hundred KiB: several windows of source, many blocks.
TEST(Equivalence, GeneratedCorporaInEveryMethod)
{
    for (uint16_t m : Methods)
        for (uint64_t seed : {1, 2})
            Same(m, MakeCorpus(SourceOf(m), 300 * 1024 + static_cast<size_t>(seed) * 777, seed), "corpus");
}

// The same text starting at every offset around the block edge, and a
// source that ends at every offset around it.
TEST(Equivalence, GeneratedTextAtEveryBlockOffset)
{
    for (uint16_t m : Methods) {
        const std::string text = MakeCorpus(SourceOf(m), 6000, 7);
        for (int cut = 0; cut < 48; cut++)
            if (!Same(m, text.substr(static_cast<size_t>(cut)), "text from offset " + std::to_string(cut)))
                return;
        for (size_t len = 1010; len <= 1034; len++)
            if (!Same(m, text.substr(0, len), "text of length " + std::to_string(len)))
                return;
        for (size_t len = 2040; len <= 2056; len++)
            if (!Same(m, text.substr(0, len), "text of length " + std::to_string(len)))
                return;
    }
}

// Random bytes drawn from alphabets that stress each rule: the escape bytes
// and what follows them, spaces, 0x80, lead bytes; some inputs larger than
// the read window, some large enough to have every translation made first.
TEST(Equivalence, RandomInputsInEveryFamily)
{
    const std::string stress = std::string("~~~{}{}$$(( B@J\r\n") + "\x1B\x1B\x1B" + Bytes({0x80, 0x81, 0xFF, 0x00});
    std::string high;
    for (int b = 0x80; b <= 0xFF; b++)
        high.push_back(static_cast<char>(b));
    high += "~\x1B ";
    std::mt19937 rng(20261222);
    for (int round = 0; round < 120; round++) {
        size_t len;
        switch (round % 6) {
        case 0: len = rng() % 64; break;
        case 1: len = 1020 + rng() % 8; break;
        case 2: len = 2044 + rng() % 8; break;
        case 3: len = (round % 12 == 3 ? 270000 : 70000) + rng() % 3000; break; // past the whole-cache size too
        default: len = rng() % 5000; break;
        }
        std::string src;
        for (size_t k = 0; k < len; k++) {
            switch (round % 3) {
            case 0: src.push_back(static_cast<char>(rng())); break;
            case 1: src.push_back(stress[rng() % stress.size()]); break;
            default: src.push_back(high[rng() % high.size()]); break;
            }
        }
        for (uint16_t m : Methods)
            if (!Same(m, src, "random round " + std::to_string(round)))
                return;
    }
}

// Sequences that decide where the next block starts, placed at every offset
// from 1015 to 1030 and around the end of the read window.
TEST(Equivalence, SequencesAtBlockAndWindowEdges)
{
    const std::string ESC = "\x1B";
    const struct { uint16_t method; std::string snippet; } cases[] = {
        {MethodOf(HZ, GB), "~{0!0\"~}~x~{1~~}~{2\"~}~~~"},
        {MethodOf(HZ, GB), "~}~{0!~}~"},
        {MethodOf(JIS, EUC), ESC + "$B0!0" + ESC + "1!" + ESC + "(B" + ESC + "K" + ESC + "$"},
        {MethodOf(JIS, SJIS), ESC + "(J" + ESC + "$@" + ESC},
        {MethodOf(SJIS, JIS), Bytes({0x88, 0x9F, 0x20, 0x20, 0x41, 0x88, 0xEA, 0x88})},
        // Single bytes, spaces and characters changing at every byte.
        {MethodOf(GB, HZ), "a b c  d" + Bytes({0xB0, 0xA1, 0x20, 0x65, 0xB0, 0xA1, 0x20, 0x20, 0xB0})},
        // A run of characters longer than a block, ending in a lead byte.
        {MethodOf(SJIS, HZ), std::string(1101, '\x88')},
        {MethodOf(SJIS, EUC), Bytes({0x88, 0x9F, 0x80, 0x88, 0xEA, 0x88})},
    };
    for (const auto &c : cases) {
        // The transfer reads 256 KiB at a time, and 1 KiB more the first time.
        for (size_t base : {size_t{1015}, size_t{256 * 1024 - 1030}, size_t{257 * 1024 - 20}}) {
            for (size_t pad = base; pad <= base + 15; pad++) {
                const bool reads = c.method == MethodOf(HZ, GB) || c.method == MethodOf(JIS, SJIS);
                const std::string filler(pad, reads ? 'a' : '\x20');
                if (!Same(c.method, filler + c.snippet + filler + c.snippet, "snippet after " + std::to_string(pad)))
                    return;
            }
        }
    }
}

// Large sources cut into parts where the cut is hard to place: runs of lead
// bytes longer than a part or a read window (the cut falls inside them, at
// an even distance from their start), of odd and even length, and text that
// writes five bytes per source byte.
TEST(Equivalence, PartsCutInsideLongRunsOfLeadBytes)
{
    std::mt19937 rng(1222);
    auto leads = [&](size_t n) {
        std::string run;
        for (size_t k = 0; k < n; k++)
            run.push_back(static_cast<char>(0xA1 + rng() % 0x5E));
        return run;
    };
    std::string lengths, spaced;
    while (lengths.size() < 1500 * 1024)
        lengths += leads(1 + rng() % 40000) + (rng() % 2 ? " " : "x");
    while (spaced.size() < 1200 * 1024)
        spaced += "a b ";
    const struct {
        std::string source;
        const char *what;
    } cases[] = {
        {leads(3 * 1024 * 1024 + 1), "lead bytes only, odd length"},
        {leads(300 * 1024) + "a" + leads(40000) + " " + leads(70001) + "\n" + leads(600 * 1024), "runs past windows"},
        {lengths, "runs of every length"},
        {spaced, "a space between every two single bytes"},
        {spaced.substr(0, 509), "a part smaller than two tails, of five bytes for each"},
    };
    for (const auto &c : cases)
        for (uint16_t m : {MethodOf(SJIS, JIS), MethodOf(GB, HZ), MethodOf(SJIS, EUC)})
            if (!Same(m, c.source, c.what))
                return;
}

namespace {

// n random pairs of bytes 0x30-0x6F.
std::string RandomPairs(std::mt19937 &rng, size_t n)
{
    std::string run;
    for (size_t k = 0; k < 2 * n; k++)
        run.push_back(static_cast<char>(0x30 + rng() % 0x40));
    return run;
}

// Texts of `size` bytes or more on which a reading family's cuts guess wrong
// or right: HZ and JIS runs of up to `run` pairs after a true shift-in, then
// the bytes of a shift-out at a trail and the next lead, a few pairs and a
// true shift-out; and HZ with a third "~" after "~}". Each piece ends in `end`.
struct GuessTexts {
    std::string hzTrail, jisTrail, thirds;
};

GuessTexts MakeGuessTexts(std::mt19937 &rng, size_t size, unsigned run, const std::string &end)
{
    const std::string ESC = "\x1B";
    auto pairs = [&](size_t n) { return RandomPairs(rng, n); };
    GuessTexts t;
    while (t.hzTrail.size() < size)
        t.hzTrail += "~{" + pairs(rng() % run) + "0~}0" + pairs(rng() % 20) + "~}a" + end;
    while (t.jisTrail.size() < size)
        t.jisTrail += ESC + "$B" + pairs(rng() % run) + "0" + ESC + "(B" + pairs(rng() % 20) + ESC + "(Bb" + end;
    while (t.thirds.size() < size)
        t.thirds += "~{" + pairs(rng() % 40) + (rng() % 2 ? "~}~x" : "~}~~{") + pairs(rng() % 40) + end;
    return t;
}

} // namespace

// A reading family's parts begin just after a shift sequence, or an even
// distance after one in double-byte mode, on the guess that a unit starts
// there in the state it sets. Where the guess is wrong (the bytes of a
// sequence at a trail and the next lead, and every part of a long run of
// pairs after them) the part is converted again from where the one before
// ended. A run of pairs after its true shift-in, and a third "~" dropped
// after "~}", are guessed right.
TEST(Equivalence, ReadingPartsGuessedWrongAreConvertedAgain)
{
    const std::string ESC = "\x1B";
    std::mt19937 rng(1223);
    auto pairs = [&](size_t n) { return RandomPairs(rng, n); };
    const GuessTexts t = MakeGuessTexts(rng, 1200 * 1024, 3000, "");
    const std::string &hzTrail = t.hzTrail, &jisTrail = t.jisTrail, &thirds = t.thirds;
    // guessed: whether the cuts' guesses must all be right.
    const struct {
        uint16_t method;
        std::string source;
        const char *what;
        bool guessed;
    } cases[] = {
        {MethodOf(HZ, GB), "~{" + pairs(700 * 1024) + "~}", "HZ pairs past windows", true},
        {MethodOf(HZ, GB), "~{" + pairs(3000) + "0~}0" + pairs(700 * 1024) + "~}",
         "HZ pairs past windows after a false \"~}\"", false},
        {MethodOf(JIS, EUC), ESC + "$B" + pairs(3000) + "0" + ESC + "(B" + pairs(700 * 1024) + ESC + "(B",
         "JIS pairs past windows after a false ESC (", false},
        {MethodOf(HZ, GB), hzTrail, "\"~}\" at a trail and a lead", false},
        {MethodOf(JIS, SJIS), jisTrail, "ESC ( at a trail and a lead", false},
        {MethodOf(HZ, BIG5), thirds, "a third \"~\" after \"~}\"", true},
    };
    for (const auto &c : cases) {
        if (!Same(c.method, c.source, c.what))
            return;
        if (c.guessed)
            EXPECT_EQ(Redone, 0u) << c.what << ": a guess was wrong";
        else
            EXPECT_GT(Redone, 0u) << c.what << ": no guess was wrong";
    }
}

// A large source that the job converts in parts is counted (--report) and
// checked (--strict) part by part as it is converted: the parts' counts make
// those of the count from start to end, fills' first lines and order
// included, and the check passes exactly when the validation finds nothing
// invalid. Every family, valid and invalid text, a reading family's parts
// guessed wrong and converted again, every scan path, parts of any size,
// with the threads and in the transfer's own thread.
TEST(Equivalence, SourceLookedAtInPartsIsCountedAndCheckedAsTheWhole)
{
    if (PartThreads() < 2)
        GTEST_SKIP() << "large sources are not converted in parts on this machine";
    const std::string ESC = "\x1B";
    // Text of the corpus with `extra` after every 50th line end.
    auto with = [](uint16_t code, const std::string &extra) {
        const std::string text = MakeCorpus(code, 200 * 1024, 11);
        std::string out;
        size_t lines = 0;
        for (const char c : text) {
            out += c;
            if (c == '\n' && ++lines % 50 == 0)
                out += extra;
        }
        return out;
    };
    std::mt19937 rng(1222);
    const GuessTexts t = MakeGuessTexts(rng, 150 * 1024, 300, "\n");
    const std::string &hzTrail = t.hzTrail, &jisTrail = t.jisTrail, &thirds = t.thirds;
    // 酶 0xC3B8 and 硅 0xB9E8 have no Big5 form; 0xB041 and 0xB00A are no GB
    // codes; 0x80 stands alone; 0xAAA1, of a row GB leaves to its users, has a
    // Big5 form.
    const std::string gbOdd = "ab\xC3\xB8\n\v\xB0\x41\xB9\xE8\n\xB0\x0A\x80\xB0\xA1\xAA\xA1\n";
    const struct {
        std::string text;
        std::vector<uint16_t> methods;
        const char *what;
        bool valid;
    } cases[] = {
        {with(GB, ""), {CodeAble[GB][BIG5], CodeAble[GB][HZ], CodeAble[GB][SJIS]}, "GB", true},
        {with(GB, gbOdd), {CodeAble[GB][BIG5], CodeAble[GB][EUC], CodeAble[GB][HZ]}, "GB with fills and invalid pairs",
         false},
        {with(GB, "") + "\xB0", {CodeAble[GB][BIG5]}, "GB ending in a lead byte", false},
        {with(BIG5, "\xA3\xE1\n"), {CodeAble[BIG5][GB], CodeAble[BIG5][SJIS]}, "Big5 with an unassigned cell", false},
        {with(SJIS, ""), {CodeAble[SJIS][GB], CodeAble[SJIS][EUC], CodeAble[SJIS][JIS]}, "SJIS", true},
        {with(SJIS, "\xB1\x41\xED\x40\n"), {CodeAble[SJIS][BIG5], CodeAble[SJIS][EUC]},
         "SJIS with kana and an extension", false},
        {with(EUC, "\x8E\xB1\n"), {CodeAble[EUC][SJIS], CodeAble[EUC][BIG5]}, "EUC with kana", false},
        {with(HZ, ""), {CodeAble[HZ][GB], CodeAble[HZ][BIG5]}, "HZ", true},
        {with(HZ, "a~{VP\n~}\x80~{*!~}\n"), {CodeAble[HZ][GB], CodeAble[HZ][BIG5]}, "HZ with invalid units", false},
        {hzTrail, {CodeAble[HZ][GB]}, "\"~}\" at a trail and a lead", false},
        {thirds, {CodeAble[HZ][BIG5]}, "a third \"~\" after \"~}\"", false},
        {with(JIS, ""), {CodeAble[JIS][SJIS], CodeAble[JIS][EUC]}, "JIS", true},
        {with(JIS, ESC + "$B/!" + ESC + "(B\n"), {CodeAble[JIS][SJIS]}, "JIS with an unassigned pair", false},
        {jisTrail, {CodeAble[JIS][EUC]}, "ESC ( at a trail and a lead", false},
        {with(JIS, "") + ESC + "$B$", {CodeAble[JIS][SJIS]}, "JIS ending in a cut pair", false},
    };
    for (const auto &c : cases) {
        FILE *src = tmpfile();
        fwrite(c.text.data(), 1, c.text.size(), src);
        fflush(src);
        for (const uint16_t method : c.methods) {
            const uint16_t source = SourceOf(method), target = TargetOf(method);
            Tuning oneStretch;
            oneStretch.CountSplitMin = UINT64_MAX;
            MethodCounts whole;
            CountMethod(method, src, &whole, oneStretch);
            TextOptions o;
            o.Source = source;
            o.Target = target;
            o.Strict = true;
            o.Kana = false; // as the six-encoding job reads its source
            TextCounts counts;
            const int validated = TextTransfer(o, src, nullptr, &counts);
            ASSERT_NE(validated, 1) << c.what;
            EXPECT_EQ(validated == 0, c.valid) << c.what;
            uint16_t first = method, second = 0;
            SplitMethod(method, &first, &second);
            for (int p = 0; p < ScanPathCount * ModeCount; p++) {
                const ScanPath path = static_cast<ScanPath>(p / ModeCount);
                const RunMode &mode = Modes[p % ModeCount];
                if (mode.overlapFrom != 0 || !ScanPathRuns(path))
                    continue;
                SCOPED_TRACE(std::string(c.what) + ", method " + std::to_string(method) + ", scan " +
                             ScanPathName(path) + mode.name);
                // Counted and checked, checked only (found otherwise), counted only.
                for (const int kind : {3, 1, 2}) {
                    const bool count = kind & 2, check = kind & 1;
                    SCOPED_TRACE(count && check ? "counted and checked" : check ? "checked" : "counted");
                    const Tuning tuning = TuningOf(mode, path);
                    const LookBeside look = BeginLook(method, count, check, tuning);
                    const LookResult &Looked = look.Results();
                    FILE *dst = tmpfile();
                    TransferStats told;
                    EXPECT_EQ(TransferWith(first, src, dst, tuning, &look.source, &told), 0);
                    fclose(dst);
                    EXPECT_TRUE(told.looked);
                    // (A check that failed may not say the state it ended in.)
                    EXPECT_TRUE(Looked.whole || (!count && !Looked.passed));
                    if (check) {
                        EXPECT_EQ(Looked.passed, c.valid);
                    }
                    if (!count)
                        continue;
                    const MethodCounts &m = Looked.counts;
                    ExpectSameCounts(m, whole);
                    // (HZ and JIS count 64 bytes with an 8-bit byte once: only none or some tells.)
                    if (source == HZ || source == JIS)
                        EXPECT_EQ(m.Suspect > 0, whole.Suspect > 0);
                    else
                        EXPECT_EQ(m.Suspect, whole.Suspect);
                }
            }
            if (HasFailure())
                break;
        }
        fclose(src);
        if (HasFailure())
            return;
    }
}

// The fastest path the machine runs, unless TOLVANE_SCAN names another one
// (ctest runs this test a second time with it set).
TEST(ScanPath, TheEnvironmentChoosesAmongThePathsTheMachineRuns)
{
    const char *forced = std::getenv("TOLVANE_SCAN");
    int expected = ScanWord;
    for (int p = ScanWord; p < ScanPathCount; p++) {
        const ScanPath path = static_cast<ScanPath>(p);
        if (ScanPathRuns(path) && (!forced || std::string(forced) == ScanPathName(path)))
            expected = p;
    }
    EXPECT_EQ(DefaultScanPath(), expected) << "TOLVANE_SCAN=" << (forced ? forced : "(unset)");
    EXPECT_EQ(Tuning{}.Scan, expected);
    EXPECT_TRUE(ScanPathRuns(ScanWord));
    EXPECT_FALSE(ScanPathRuns(ScanPathCount));
    EXPECT_EQ(DefaultScanPath(), expected); // chosen once
    // A path the machine cannot run stands for the default one.
    Tuning none;
    none.Scan = ScanPathCount;
    const std::string text = MakeCorpus(SJIS, 5000, 1);
    EXPECT_EQ(::Run(&none, MethodOf(SJIS, JIS), text, 0).out, ::Run(nullptr, MethodOf(SJIS, JIS), text, 0).out);
}

// A failed write is detected the same way: the target's error indicator,
// and errno for the reason, also when a thread of its own did the write.
TEST(Equivalence, FailedWriteSetsTheErrorIndicator)
{
    const std::string sjis = MakeCorpus(SJIS, 2000000, 3), hz = MakeCorpus(HZ, 2000000, 3);
    // Each family in parts with the threads and in the transfer's own thread.
    const struct {
        uint16_t method;
        const std::string &text;
    } cases[] = {{MethodOf(SJIS, JIS), sjis}, {MethodOf(SJIS, EUC), sjis}, {MethodOf(HZ, GB), hz}};
    for (const RunMode &mode : Modes) {
        const Tuning tuning = TuningOf(mode, DefaultScanPath());
        for (const bool fast : {false, true}) {
            for (const auto &c : cases) {
                FILE *full = fopen("/dev/full", "w+b");
                if (!full)
                    GTEST_SKIP() << "/dev/full not available";
                FILE *src = tmpfile();
                fwrite(c.text.data(), 1, c.text.size(), src);
                fflush(src);
                errno = 0;
                const int result = fast ? TransferWith(c.method, src, full, tuning)
                                        : ReferenceTransfer(c.method, src, full);
                EXPECT_EQ(result, 0) << c.method << mode.name;
                EXPECT_EQ(errno, ENOSPC) << c.method << mode.name;
                EXPECT_TRUE(ferror(full));
                fclose(src);
                fclose(full);
            }
        }
    }
}

namespace {

using TransferFunction = int (*)(uint16_t, FILE *, FILE *);

struct CutRun {
    bool hung = false;   // the transfer did not end after the cut
    bool midway = false; // the cut came while the transfer was running
    int result = -1;
    std::string out;
};

// Runs the JIS reader over an unlinked file of `size` escape bytes and cuts
// the file to `cut` bytes once the target has grown past 1 MiB.
CutRun CutWhileRunning(TransferFunction fn, uint16_t method, char fill, off_t size, off_t cut)
{
    CutRun run;
    char name[] = "/tmp/tolvane-shortened-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        ADD_FAILURE() << "cannot make " << name;
        return run;
    }
    unlink(name); // nothing is left behind, whatever the outcome
    const std::string bytes(1 << 20, fill);
    for (off_t k = 0; k < size >> 20; k++) {
        if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "cannot write the source";
            close(fd);
            return run;
        }
    }
    FILE *src = fdopen(fd, "r+b");
    FILE *dst = tmpfile();
    if (!src || !dst) {
        ADD_FAILURE() << "cannot open the streams";
        if (src)
            fclose(src);
        else
            close(fd);
        if (dst)
            fclose(dst);
        return run;
    }
    // Shared with the transfer's thread, which may outlive this call.
    struct Shared {
        std::atomic<bool> done{false};
        int result = -1;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread transfer([shared, fn, method, src, dst] {
        shared->result = fn(method, src, dst);
        shared->done = true;
    });
    struct stat st;
    while (!shared->done && (fstat(fileno(dst), &st) != 0 || st.st_size < (1 << 20)))
        usleep(100);
    run.midway = !shared->done;
    EXPECT_EQ(ftruncate(fd, cut), 0);
    for (int wait = 0; wait < 20000 && !shared->done; wait++)
        usleep(1000);
    if (!shared->done) {
        run.hung = true;
        transfer.detach(); // still reading the last byte over and over
        return run;
    }
    transfer.join();
    run.result = shared->result;
    run.out = ReadAll(dst);
    fclose(src);
    fclose(dst);
    return run;
}

} // namespace

// A source shortened during the transfer (by another program) ends it, and
// the result says that the source could not be read to its size. A JIS
// source of escape bytes alone: the block that meets the new end ends with
// one, which, held back as the start of the next block, would be read again
// without end. A source of single bytes into JIS and into EUC: converted in
// parts, its last part must end where the reads did. Both forms are checked. The cut comes halfway, well ahead of the
// transfer; one that ends before it proves nothing, so it runs again on a
// source four times as large, and the test is skipped, saying why, if that
// one too ends first.
TEST(Equivalence, SourceShortenedMeanwhileEndsTheTransfer)
{
    const struct {
        const char *name;
        TransferFunction fn;
    } forms[] = {{"ReferenceTransfer", ReferenceTransfer}, {"StartTransfer", StartTransfer}};
    const struct {
        uint16_t method;
        char fill;
    } sources[] = {{MethodOf(JIS, SJIS), '\x1B'}, {MethodOf(SJIS, JIS), 'a'}, {MethodOf(SJIS, EUC), 'a'}};
    std::string unproven;
    for (const auto &source : sources) {
        for (const auto &form : forms) {
            const std::string what = std::string(form.name) + ", method " + std::to_string(source.method);
            bool proven = false;
            for (const off_t mib : {32, 128}) {
                const off_t size = mib << 20, cut = size / 2 + 517;
                const CutRun run = CutWhileRunning(form.fn, source.method, source.fill, size, cut);
                if (run.hung) {
                    ADD_FAILURE() << what << ": the transfer did not end after its source was shortened";
                    return;
                }
                if (!run.midway)
                    continue;
                EXPECT_EQ(run.result, 1) << what;
                EXPECT_EQ(run.out.size(), static_cast<size_t>(cut)) << what;
                EXPECT_EQ(run.out.find_first_not_of(source.fill), std::string::npos) << what;
                proven = true;
                break;
            }
            if (!proven)
                unproven += " " + what;
        }
    }
    if (!unproven.empty())
        GTEST_SKIP() << "the transfer ended before its source was cut, even from 128 MiB:" << unproven;
}
