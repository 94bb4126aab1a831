// The look beside a conversion in parts (BeginLook, unicode.h).
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "codec.h"
#include "count.h"
#include "runner.h"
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

// One look: what BeginLook makes, filled before the transfer starts. A
// converter writes only the slot of the part it was handed, and takes and
// gives back spare tables under their lock; `take` is called from one thread
// at a time, and alone writes what comes after `spare`.
struct LookState {
    LookPart parts[RunPartsMax];
    bool count = false, check = false;
    uint16_t source = 0;
    CountBlocksFn blocks = nullptr, blocksOut = nullptr;
    CountBlocksFn suspects = nullptr; // the check of an 8-bit source of outputCounts, given its output
    ValidPairsFn pairs = nullptr;
    ValidSevenFn seven = nullptr;
    TextOptions options;
    std::unique_ptr<CountTables> tables;
    std::unique_ptr<ValidTables> valid;
    // The tables of fills (StretchCount::seen) not in use: a converter takes
    // one for a part and gives it back cleared, so that there are no more
    // than converters at once.
    std::mutex spareLock;
    std::vector<SeenTable> spare;
    std::unordered_map<uint16_t, size_t> seen; // a fill code's place in result.counts.FillCodes
    uint64_t lines = 0; // the line ends of the parts taken
    int16_t shift = 0;  // the state after the parts taken
    LookResult result;
};

void LookStateFree::operator()(LookState *s) const { delete s; }

const LookResult &LookBeside::Results() const { return state->result; }

// Whether the n bytes at p (avail of them readable), from a unit's start in
// the state `shift`, pass the quick check and end at a unit's end; shift
// becomes the state after them.
static bool CheckLooked(const LookState &s, const unsigned char *p, size_t n, size_t avail, int16_t &shift)
{
    uint64_t chars = 0;
    if (Encodings[s.source].family != ShiftingFamily)
        return PassedPairs(*s.valid, s.pairs, p, n, chars) == n;
    TextCounts counts;
    uint32_t run[64 + Keep];
    Decoding d{&s.options, &counts, p, avail, 0, run, 0, shift, false, false};
    size_t i = 0;
    if (!PassedSeven(d, *s.valid, s.seven, i, n, chars))
        return false;
    shift = d.shift;
    return i == n;
}

// Counts the units of a part into `found` by `blocks`, with a spare table of
// fills (or one made at its first fill), given back cleared; whether the
// count ended at the part's end.
static bool CountPart(LookState &s, MethodCounts &found, CountBlocksFn blocks, const unsigned char *p,
                      const unsigned char *out, size_t n, size_t avail, int16_t &shift, uint64_t &chars,
                      uint64_t &lines)
{
    SeenTable seen;
    {
        std::lock_guard<std::mutex> held(s.spareLock);
        if (!s.spare.empty()) {
            seen = std::move(s.spare.back());
            s.spare.pop_back();
        }
    }
    StretchCount t;
    t.counts = &found;
    t.tables = s.tables.get();
    t.seen = seen.get();
    bool cut = false;
    const bool aligned = CountUnits(p, out, n, avail, s.source, blocks, t, shift, cut) == n;
    chars = t.chars;
    lines = t.line - 1;
    if (t.own)
        seen = std::move(t.own);
    if (seen) {
        for (const FillChar &f : found.FillCodes)
            seen[f.Char] = 0;
        std::lock_guard<std::mutex> held(s.spareLock);
        s.spare.push_back(std::move(seen));
    }
    return aligned;
}

static void LookAtPart(void *state, int slot, const unsigned char *p, const unsigned char *out, size_t n,
                       size_t avail, int16_t flag)
{
    LookState &s = *static_cast<LookState *>(state);
    LookPart &r = s.parts[slot]; // this converter's alone
    r.counts.Chars = r.counts.Fills = r.counts.Rejected = r.counts.Suspect = 0;
    r.counts.FillCodes.clear();
    r.lines = 0;
    r.passed = r.aligned = true;
    r.from = r.to = flag;
    if (s.count) {
        int16_t shift = flag;
        uint64_t chars = 0;
        r.aligned = CountPart(s, r.counts, out ? s.blocksOut : s.blocks, p, out, n, avail, shift, chars, r.lines);
        r.counts.Chars += chars;
        r.to = shift;
    }
    if (!s.check)
        return;
    // The count finds something suspect exactly where the validation would
    // find something invalid.
    if (s.count) {
        r.passed = r.counts.Suspect == 0;
    } else if (out && s.suspects) {
        MethodCounts found;
        int16_t shift = 0;
        uint64_t chars = 0, lines = 0;
        r.aligned = CountPart(s, found, s.suspects, p, out, n, avail, shift, chars, lines);
        r.passed = found.Suspect == 0;
    } else {
        int16_t shift = flag;
        r.passed = CheckLooked(s, p, n, avail, shift);
        r.to = shift;
    }
}

static void TakeLooked(void *state, int slot)
{
    LookState &s = *static_cast<LookState *>(state);
    const LookPart &r = s.parts[slot];
    LookResult &looked = s.result;
    // Read otherwise than its conversion read it: the parts do not make the whole.
    if (r.from != s.shift || !r.aligned)
        looked.whole = false;
    s.shift = r.to;
    looked.passed = looked.passed && r.passed;
    if (!s.count)
        return;
    AddPart(looked.counts, r.counts, s.lines, s.seen);
    s.lines += r.lines;
}

LookBeside BeginLook(uint16_t Method, bool count, bool check, const Tuning &tuning)
{
    KeepConversionMemory();
    LookBeside look;
    look.state.reset(new LookState);
    LookState &s = *look.state;
    const ScanPath path = PathOf(tuning);
    s.source = SourceOf(Method);
    s.count = count;
    s.check = check;
    // The tables and the scans are made here, before any converter's thread.
    if (count || check) {
        s.tables = std::make_unique<CountTables>();
        PrepareCount(*s.tables, Method, path, true);
    }
    if (count) {
        s.blocks = CountBlocksOf(s.source, path, true);
        s.blocksOut = s.tables->outputCounts ? CountBlocksOutOf(true) : s.blocks;
    }
    if (check && !count) {
        // The 8-bit units outside the set are found as the count finds them.
        s.suspects = s.tables->outputCounts ? CountBlocksOutOf(false) : nullptr;
    }
    if (check) {
        s.valid = std::make_unique<ValidTables>();
        PrepareCheck(*s.valid, s.source);
        s.pairs = ValidPairsOf(path);
        s.seven = ValidSevenOf(path);
        s.options.Source = s.source;
        s.options.Strict = true;
    }
    look.source = SourceLook{LookAtPart, TakeLooked, &s};
    return look;
}
