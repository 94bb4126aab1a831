// The job's source looked at beside its conversion in parts: each part
// counted as CountMethod counts and checked as the quick checks check, by
// the converter that converted it.
#include <algorithm>
#include <unordered_map>

#include "codec.h"
#include "count.h"
#include "parts.h"
#include "unicode.h"
#include "validate.h"

// What the look found in one part: its counts (its fills' lines from 1 at
// its start) and line ends; whether it passed the check; whether the count
// (else the check) ended at the part's end; the state the part began in and
// the one the count (else the check) ended in.
struct LookPart {
    MethodCounts counts;
    uint64_t lines = 0;
    bool passed = true, aligned = true;
    int16_t from = 0, to = 0;
};

static LookPart LookParts[PartSlots];
static bool LookCount = false, LookCheck = false;
static uint16_t LookSource = 0;
static CountBlocksFn LookBlocks = nullptr, LookBlocksOut = nullptr;
static CountBlocksFn LookSuspects = nullptr; // the check of an 8-bit source of OutputCounts, given its output
static ValidPairsFn LookPairs = nullptr;
static ValidSevenFn LookSeven = nullptr;
static TextOptions LookOptions;
static std::unordered_map<uint16_t, size_t> LookSeen; // a fill code's place in Looked.counts.FillCodes
static uint64_t LookLines = 0; // the line ends of the parts taken
static int16_t LookShift = 0;  // the state after the parts taken
LookResult Looked;

// A converter's StretchCount::seen for the parts it counts, cleared after each.
static thread_local SeenTable LookSeenHere;

static uint32_t *SeenHere()
{
    if (!LookSeenHere)
        LookSeenHere = NewSeenTable();
    return LookSeenHere.get();
}

// Whether the n bytes at p (avail of them readable), from a unit's start in
// the state `shift`, pass the quick check and end at a unit's end; shift
// becomes the state after them.
static bool CheckLooked(const unsigned char *p, size_t n, size_t avail, int16_t &shift)
{
    if (Encodings[LookSource].family != ShiftingFamily) {
        uint64_t chars = 0;
        size_t i = LookPairs(p, 0, n, ValidBits, FullRows, chars);
        while (i < n) {
            const unsigned b = p[i];
            if (b < 0x80)
                i++;
            else if (b > 0x80 && i + 1 < n && ValidCode<true>(0, b << 8 | p[i + 1]) /* rows all filled */)
                i += 2;
            else
                return false;
        }
        return true;
    }
    const bool jis = LookSource == JIS;
    TextCounts counts;
    uint32_t run[64 + Keep];
    Decoding d{&LookOptions, &counts, p, avail, 0, run, 0, shift, false, false};
    uint64_t chars = 0;
    size_t i = 0;
    while (i < n) {
        i = LookSeven(p, i, n, ValidBits, SevenRows, jis, d.shift, chars);
        d.n = 0;
        i = DecodeSeven(d, i, std::min(n, i + 64), !jis);
        if (counts.Invalid)
            return false;
    }
    shift = d.shift;
    return i == n;
}

static void LookAtPart(int slot, const unsigned char *p, const unsigned char *out, size_t n, size_t avail,
                       int16_t flag)
{
    LookPart &r = LookParts[slot];
    r.counts.Chars = r.counts.Fills = r.counts.Rejected = r.counts.Suspect = 0;
    r.counts.FillCodes.clear();
    r.lines = 0;
    r.passed = r.aligned = true;
    r.from = r.to = flag;
    uint32_t *const seen = SeenHere();
    if (LookCount) {
        StretchCount t;
        t.counts = &r.counts;
        t.seen = seen;
        int16_t shift = flag;
        bool cut = false;
        const CountBlocksFn blocks = out ? LookBlocksOut : LookBlocks;
        r.aligned = CountUnits(p, out, n, avail, LookSource, blocks, t, shift, cut) == n;
        r.counts.Chars += t.chars;
        r.lines = t.line - 1;
        r.to = shift;
        for (const FillChar &f : r.counts.FillCodes)
            seen[f.Char] = 0;
    }
    if (!LookCheck)
        return;
    // The count finds something suspect exactly where the validation would
    // find something invalid.
    if (LookCount) {
        r.passed = r.counts.Suspect == 0;
    } else if (out && LookSuspects) {
        MethodCounts found;
        StretchCount t;
        t.counts = &found;
        t.seen = seen; // for the few units counted one by one
        int16_t shift = 0;
        bool cut = false;
        r.aligned = CountUnits(p, out, n, avail, LookSource, LookSuspects, t, shift, cut) == n;
        r.passed = found.Suspect == 0;
        for (const FillChar &f : found.FillCodes)
            seen[f.Char] = 0;
    } else {
        int16_t shift = flag;
        r.passed = CheckLooked(p, n, avail, shift);
        r.to = shift;
    }
}

static void TakeLooked(int slot)
{
    const LookPart &r = LookParts[slot];
    // Read otherwise than its conversion read it: the parts do not make the whole.
    if (r.from != LookShift || !r.aligned)
        Looked.whole = false;
    LookShift = r.to;
    Looked.passed = Looked.passed && r.passed;
    if (!LookCount)
        return;
    MethodCounts &c = Looked.counts;
    c.Chars += r.counts.Chars;
    c.Fills += r.counts.Fills;
    c.Rejected += r.counts.Rejected;
    c.Suspect += r.counts.Suspect;
    for (const FillChar &f : r.counts.FillCodes) {
        const auto [it, fresh] = LookSeen.try_emplace(static_cast<uint16_t>(f.Char), c.FillCodes.size());
        if (fresh)
            c.FillCodes.push_back({f.Char, f.Count, f.First + LookLines});
        else
            c.FillCodes[it->second].Count += f.Count;
    }
    LookLines += r.lines;
}

SourceLook BeginLook(uint16_t Method, bool count, bool check)
{
    LookSource = SourceOf(Method);
    LookCount = count;
    LookCheck = check;
    Looked = LookResult{};
    LookSeen.clear();
    LookLines = 0;
    LookShift = 0;
    LookSuspects = nullptr;
    // The tables and the scans are chosen here, before any converter's thread.
    if (count) {
        PrepareCount(Method);
        LookBlocks = CountBlocksOf(LookSource);
        LookBlocksOut = OutputCounts ? CountBlocksOutOf<true>() : LookBlocks;
    }
    if (check && !count) {
        // The 8-bit units outside the set are found as the count finds them.
        PrepareCount(Method);
        LookSuspects = OutputCounts ? CountBlocksOutOf<false>() : nullptr;
    }
    if (check) {
        PrepareCheck(LookSource);
        LookPairs = ValidPairsOf();
        LookSeven = ValidSevenPath();
        LookOptions = TextOptions{};
        LookOptions.Source = LookSource;
        LookOptions.Strict = true;
    }
    return SourceLook{LookAtPart, TakeLooked, nullptr};
}
