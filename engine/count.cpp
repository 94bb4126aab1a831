// The count of a six-encoding conversion: CountMethod.
#include "count.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "charsets.h"
#include "codec.h"
#include "runner.h"
#include "scan.h"
#include "validate.h"

constexpr uint8_t SuspectBit = 4; // of a class: no character of an 8-bit source's set

static void FindPlainRows(CountTables &t)
{
    const uint8_t *const cls = t.cls;
    LongestRuns(0x21, 0x7E, t.plain.Lead, [cls](unsigned hi) {
        bool plain = true;
        for (unsigned lo = 0x21; lo <= 0x7E && plain; lo++)
            plain = cls[hi << 8 | lo] == 0;
        return plain;
    });
    FindRowRuns(t.plain, [cls](unsigned code) { return cls[code] == 0; });
}

// The bits set in x, without the library call that a machine without a
// population count instruction makes of __builtin_popcountll.
static inline unsigned Bits(uint64_t x)
{
    x -= x >> 1 & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<unsigned>(x * 0x0101010101010101ULL >> 56);
}

// How many of the eight bytes of w are line ends (exact: no borrow from
// one byte reaches the next).
static inline unsigned LineEnds(uint64_t w)
{
    constexpr uint64_t Low7 = 0x7F7F7F7F7F7F7F7FULL;
    const uint64_t x = w ^ 0x0A0A0A0A0A0A0A0AULL; // zero where w holds a line end
    return Bits(~(((x & Low7) + Low7) | x | Low7));
}

// A pair that is not a plain character of the set, or not a plain character
// of the target (class 1 or 2), on `line`: counted, the fills with their
// first line.
static void CountFlagged(StretchCount &t, unsigned code, uint8_t what, uint64_t line)
{
    if (what & SuspectBit)
        t.counts->Suspect++;
    what &= ~SuspectBit;
    if (what == 0)
        return;
    if (what == 2) {
        t.counts->Rejected++;
        return;
    }
    t.counts->Fills++;
    if (!t.seen) {
        t.own.reset(static_cast<uint32_t *>(std::calloc(65536, sizeof(uint32_t))));
        if (!t.own)
            throw std::bad_alloc();
        t.seen = t.own.get();
    }
    uint32_t &place = t.seen[code];
    if (place == 0) {
        t.counts->FillCodes.push_back({code, 1, line});
        place = static_cast<uint32_t>(t.counts->FillCodes.size());
    } else {
        t.counts->FillCodes[place - 1].Count++;
    }
}

// An 8-bit stretch counted 64 bytes at a time from i, a unit's start, while
// 64 bytes fit before lim: the lead bytes found as ValidPairs finds them,
// every pair looked up, the line ends among the single bytes. Returns where
// it stopped.
template <class V, bool Whole>
static size_t CountBlocks(const unsigned char *p, const unsigned char * /* out */, size_t i, size_t lim,
                          StretchCount &t, int16_t & /* no shift state */)
{
    CountTables &tables = *t.tables;
    const uint8_t *const cls = tables.cls;
    while (i + 64 <= lim) {
        uint64_t lead, high, ends = 0;
        Masks64<V>(p + i, lead, high);
        for (int j = 0; j < 64; j += V::W)
            ends |= V::Equal(V::Load(p + i + j), '\n') << j;
        uint64_t leads = LeadBits(lead);
        // A lead byte last takes its trail from the next 64 bytes.
        const int n = leads >> 63 ? 63 : 64;
        leads &= n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1;
        ends &= ~(leads << 1); // a trail byte ends no line
        // A 0x80 that is no trail stands alone: no character of any 8-bit set.
        t.counts->Suspect += Bits(high & ~lead & ~(leads << 1) & (n == 64 ? ~uint64_t{0} : (uint64_t{1} << 63) - 1));
        for (uint64_t m = leads; m; m &= m - 1) {
            const int k = FirstBit(m);
            const unsigned code = static_cast<unsigned>(p[i + k]) << 8 | p[i + k + 1];
            if (const uint8_t what = Whole ? cls[code] : ClassOf(tables, code)) {
                const uint64_t before = ends & ((uint64_t{1} << k) - 1);
                CountFlagged(t, code, what, t.line + Bits(before));
            }
        }
        t.chars += static_cast<uint64_t>(n) - Bits(leads);
        t.line += Bits(ends);
        i += static_cast<size_t>(n);
    }
    return i;
}

// The units that a 64-byte scan asks about, from i while 64 bytes and `tail`
// more fit before lim: scan(i, asks, room, n, c) finds them from i, with
// what it passed, and returns where it stopped. Each is counted by its class
// (without Fills only the units outside the set: Suspect).
template <bool Fills, class Scan>
static size_t CountAsked(const unsigned char *p, size_t i, size_t lim, size_t tail, StretchCount &t, Scan scan)
{
    constexpr size_t Room = 512;
    OutAsk asks[Room];
    const CountTables &tables = *t.tables;
    while (i + 64 + tail <= lim) {
        OutCount c;
        size_t n = 0;
        i = scan(i, asks, Room, n, c);
        for (size_t k = 0; k < n; k++) {
            const unsigned code = static_cast<unsigned>(p[asks[k].at]) << 8 | p[asks[k].at + 1];
            if (!Fills)
                t.counts->Suspect += tables.cls[code] >> 2; // SuspectBit
            else if (const uint8_t what = tables.cls[code])
                CountFlagged(t, code, what, t.line + asks[k].line);
        }
        t.chars += c.chars;
        t.line += c.lines;
        t.counts->Suspect += c.lone;
    }
    return i;
}

// An HZ (Jis false) or JIS stretch counted as CountStretch reads it, 64
// bytes at a time from i, a unit's start in the shift state `shift`, while
// they and a shift sequence after them fit before lim (HzJisLookUps), every
// pair it finds outside the plain rows looked up. Returns where it stopped,
// with the state there.
template <bool Jis>
static size_t CountSeven(const unsigned char *p, const unsigned char * /* out */, size_t i, size_t lim, StretchCount &t,
                         int16_t &shift)
{
    const CountTables &tables = *t.tables;
    return CountAsked<true>(p, i, lim, 3, t, [&](size_t at, OutAsk *asks, size_t room, size_t &n, OutCount &c) {
        return tables.hzJis(p, at, lim, tables.bits, tables.plain, Jis, shift, asks, room, n, c);
    });
}

// CountBlocks for an 8-bit source of outputCounts, given the transfer's
// output of it (`out`, in step with p): only the pairs written as the fill
// or as two zero bytes, and those of rows outside fillOnly, are looked up.
// Without Fills only the units outside the set are counted (Suspect).
template <bool Fills>
static size_t CountBlocksOut(const unsigned char *p, const unsigned char *out, size_t i, size_t lim, StretchCount &t,
                             int16_t & /* no shift state */)
{
    const CountTables &tables = *t.tables;
    return CountAsked<Fills>(p, i, lim, 0, t, [&](size_t at, OutAsk *asks, size_t room, size_t &n, OutCount &c) {
        return tables.asksOut(p, out, at, lim, tables.fillOnly, tables.fill, asks, room, n, c);
    });
}

CountBlocksFn CountBlocksOf(uint16_t source, ScanPath path, bool whole)
{
    if (Encodings[source].family == ShiftingFamily)
        return source == JIS ? CountSeven<true> : CountSeven<false>;
#if defined(__SSE2__)
    if (path != ScanWord)
        return whole ? CountBlocks<Sse2Vec, true> : CountBlocks<Sse2Vec, false>;
#endif
    return whole ? CountBlocks<WordVec, true> : CountBlocks<WordVec, false>;
}

size_t CountUnits(const unsigned char *buf, const unsigned char *out, size_t stop, size_t got, uint16_t source,
                  CountBlocksFn blocks, StretchCount &t, int16_t &shift, bool &cut)
{
    const ShiftCodes *codes = Encodings[source].shifts;
    const bool seven = codes != nullptr;
    const unsigned char escape = seven ? codes->escape : JIS_CtrlCodes.escape;
    const uint64_t stops = 0x0101010101010101ULL * escape;
    MethodCounts &counts = *t.counts;
    // The 64-byte scans take only units that begin before stop (one of HZ or
    // JIS may look 3 bytes past its 64).
    const size_t lim = seven ? std::min(stop + 3, got) : stop;
    const size_t blockLen = seven ? 64 + 3 : 64;
    size_t i = 0;
    if (!seven) {
        // A byte above 0x80 takes the next as its trail; the rest are single bytes.
        while (i < stop) {
            if (i + blockLen <= lim) {
                i = blocks(buf, out, i, lim, t, shift);
                continue;
            }
            const unsigned b = buf[i];
            t.chars++;
            if (b > 0x80 && i + 1 < got) {
                const unsigned code = b << 8 | buf[i + 1];
                i += 2;
                if (const uint8_t what = ClassOf(*t.tables, code))
                    CountFlagged(t, code, what, t.line);
                continue;
            }
            t.line += b == '\n';
            counts.Suspect += b >= 0x80; // a lone 0x80, or a lead byte at the very end
            cut |= b > 0x80;
            i++; // a single byte, or a lead byte at the very end
        }
        return i;
    }
    while (i < stop) {
        if (i + blockLen <= lim) {
            i = blocks(buf, out, i, lim, t, shift);
            continue;
        }
        // Single bytes eight at a time.
        if (i + 8 <= stop && shift == 0) {
            uint64_t w;
            std::memcpy(&w, buf + i, 8);
            uint64_t high = w & 0x8080808080808080ULL;
            const uint64_t x = w ^ stops;
            high |= (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
            if (!high) {
                t.line += LineEnds(w);
                t.chars += 8;
                i += 8;
                continue;
            }
        }
        const unsigned b = buf[i];
        if (b == escape && i + 1 < got) {
            const unsigned c1 = buf[i + 1];
            // A shift sequence is taken by its first two bytes; one that the
            // bytes read end inside is cut.
            if (c1 == codes->StartCode[1] || c1 == codes->EndCode[1]) {
                if (i + codes->CodeLen <= got) {
                    shift = c1 == codes->StartCode[1];
                    i += codes->CodeLen;
                    continue;
                }
                cut = true;
            }
        }
        cut |= (b == escape && i + 1 == got) || (shift == 1 && i + 1 == got);
        counts.Suspect += b >= 0x80 || (shift == 1 && i + 1 == got); // an 8-bit byte, a pair cut by the end
        t.chars++;
        if (shift == 1 && i + 1 < got) {
            const unsigned code = b << 8 | buf[i + 1];
            i += 2;
            if (const uint8_t what = ClassOf(*t.tables, code))
                CountFlagged(t, code, what, t.line);
            continue;
        }
        t.line += shift == 0 && b == '\n';
        i++; // a single byte, or a lead byte at the very end
    }
    return i;
}

CountBlocksFn CountBlocksOutOf(bool fills) { return fills ? CountBlocksOut<true> : CountBlocksOut<false>; }

// A stretch of the source counted by the classes of `tables`, from a unit start in the
// shift state of single bytes to `to` or the end of the file. Its fills'
// lines count from 1 at its start; `lines` gets the line ends it holds.
// Returns whether it ends in single-byte mode with no unit cut by its end
// (that the file's next byte could have made another).
static bool CountStretch(int fd, uint64_t from, uint64_t to, uint16_t source, CountTables &tables,
                         CountBlocksFn blocks, MethodCounts &counts, uint64_t &lines)
{
    // Bytes a read asks for: 256 KiB, or what a smaller file holds past `from`.
    struct stat st;
    size_t Read = 256 * 1024;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) < from + Read)
        Read = static_cast<size_t>(std::max<int64_t>(st.st_size - static_cast<int64_t>(from), 0)) + 64;
    std::vector<unsigned char> window(Read + 8);
    unsigned char *const buf = window.data();
    StretchCount t;
    t.counts = &counts;
    t.tables = &tables;
    uint64_t at = from;
    int16_t shift = 0;
    bool cut = false;
    size_t kept = 0; // bytes of a unit that the last read cut, moved to the front
    for (;;) {
        ssize_t r = 0;
        if (at < to) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(Read - kept, to - at));
            do
                r = pread(fd, buf + kept, want, static_cast<off_t>(at));
            while (r == -1 && errno == EINTR);
        }
        if (r < 0)
            r = 0; // an unreadable rest counts as the end, as the transfer stops there
        at += static_cast<uint64_t>(r);
        const size_t got = kept + static_cast<size_t>(r);
        const bool last = r == 0;
        // Short of the end, every unit begun before `stop` is whole in the window
        // (an escape sequence takes three bytes); the rest waits for the next read.
        const size_t stop = last ? got : got > 2 ? got - 2 : 0;
        const size_t i = CountUnits(buf, nullptr, stop, got, source, blocks, t, shift, cut);
        if (last)
            break;
        kept = got - i;
        std::memmove(buf, buf + i, kept);
    }
    counts.Chars += t.chars;
    lines = t.line - 1;
    return shift == 0 && !cut;
}

void AddPart(MethodCounts &counts, const MethodCounts &part, uint64_t before,
             std::unordered_map<uint16_t, size_t> &seen)
{
    counts.Chars += part.Chars;
    counts.Fills += part.Fills;
    counts.Rejected += part.Rejected;
    counts.Suspect += part.Suspect;
    for (const FillChar &f : part.FillCodes) {
        const auto [it, fresh] = seen.try_emplace(static_cast<uint16_t>(f.Char), counts.FillCodes.size());
        if (fresh)
            counts.FillCodes.push_back({f.Char, f.Count, f.First + before});
        else
            counts.FillCodes[it->second].Count += f.Count;
    }
}

// The parts a large source is counted in at once. A part counts about as
// fast as the job converts, so three end well before it; more only take
// cores from the job and the validation beside it, and slow the job down.
constexpr int CountParts = 3;

void FillClassRow(CountTables &t, unsigned hi)
{
    const CountTables::Rule &r = t.rule;
    for (unsigned c = hi << 8; c < (hi + 1) << 8; c++) {
        uint8_t what = 0;
        if (!r.copy) {
            uint16_t w = MethodWord(static_cast<uint16_t>(c), r.first);
            // The second stage reads the first's word as a pair only where it
            // has a lead byte; else it writes the two bytes as they are.
            const bool passes = r.two && w != 0 && w >> 8 <= 0x80;
            if (r.two && w != 0 && !passes)
                w = MethodWord(w, r.second);
            what = passes ? 0 : w == 0 ? 2 : (w == r.fill && c != r.space) ? 1 : 0;
        }
        // Only bytes above 0x80 lead a pair of an 8-bit source; a pair of HZ
        // or JIS is two bytes 0x21-0x7E, a character of GB 2312 or JIS X 0208.
        const unsigned lo = c & 0xFF;
        if (!r.seven && hi > 0x80 && !r.sourceChar(hi, lo))
            what |= SuspectBit;
        if (r.seven && (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E || !r.setChar(hi | 0x80, lo | 0x80)))
            what |= SuspectBit;
        t.cls[c] = what;
    }
    t.ready[hi] = true;
}

void PrepareCount(CountTables &t, uint16_t Method, ScanPath path, bool whole)
{
    const uint16_t source = SourceOf(Method);
    const uint16_t target = TargetOf(Method);
    uint16_t first = Method, second = 0;
    const bool two = SplitMethod(Method, &first, &second);
    const bool seven = Encodings[source].family == ShiftingFamily;
    const bool copy = IsCopyMethod(Method);
    const uint16_t fill = Encodings[target].space, space = Encodings[source].space, set = Encodings[source].eight;
    t.rule = {Encodings[source].pairChar, Encodings[set].pairChar, first, second, fill, space, two, copy, seven};
    const bool eightOut = Encodings[target].family == DoubleByteFamily;
    t.outputCounts = !seven && !two && !copy && eightOut;
    t.fill[0] = static_cast<unsigned char>(fill >> 8);
    t.fill[1] = static_cast<unsigned char>(fill);
    switch (path) {
#if defined(__x86_64__)
    case ScanAVX2: t.hzJis = HzJisLookUpsAvx2, t.asksOut = AsksOutAvx2; break;
    case ScanSSE2: t.hzJis = HzJisLookUpsOf<Sse2Vec>, t.asksOut = AsksOut<Sse2Vec>; break;
#endif
    default: t.hzJis = HzJisLookUpsOf<WordVec>, t.asksOut = AsksOut<WordVec>; break;
    }
    if (!whole)
        return;
    for (unsigned hi = 0; hi < 256; hi++)
        FillClassRow(t, hi);
    std::memset(t.bits, 0, sizeof t.bits);
    for (unsigned c = 0; c < 65536; c++)
        t.bits[c >> 6] |= uint64_t{t.cls[c] != 0} << (c & 63);
    FindPlainRows(t);
    bool writesOther[256] = {}; // rows with a pair outside the set written as another character
    for (unsigned c = 0x8100; t.outputCounts && c < 65536; c++) {
        if (!(t.cls[c] & SuspectBit) || writesOther[c >> 8])
            continue;
        const uint16_t w = MethodWord(static_cast<uint16_t>(c), Method);
        writesOther[c >> 8] = w != 0 && w != fill;
    }
    LongestRuns(0x81, 0xFF, t.fillOnly.Lead, [&](unsigned hi) { return !writesOther[hi]; });
}

// A large source's parts, counted at once.
namespace {
struct CountFamily {
    int fd;
    uint64_t size;
    uint16_t source;
    bool seven;
    CountTables &tables;
    CountBlocksFn blocks;
    MethodCounts parts[CountParts] = {};
    uint64_t lines[CountParts] = {};
    bool ends[CountParts] = {}; // ended in single-byte mode, no unit cut
    int settled = 0;
    bool held = true;

    uint64_t Cut(int k, uint64_t from, uint64_t lim) const
    {
        return FilePartCut(fd, k, CountParts, from, lim, seven, source == JIS);
    }
    void Convert(int k, const RunPart &p)
    {
        // The last part reads to the end, as the sequential count does; an
        // empty one ends as it starts.
        ends[k] = (p.from == p.to && p.to < size) ||
                  CountStretch(fd, p.from, p.to < size ? p.to : UINT64_MAX, source, tables, blocks, parts[k], lines[k]);
    }
    bool Settle(int k, const RunPart &)
    {
        // A part after one that ended in the middle of a unit or in
        // double-byte mode was begun on a wrong guess.
        held = held && (!seven || k == 0 || ends[k - 1]);
        settled = k + 1;
        return held;
    }
};
} // namespace

void CountMethod(uint16_t Method, FILE *FSource, MethodCounts *counts, const Tuning &tuning)
{
    const uint16_t source = SourceOf(Method);
    const bool seven = Encodings[source].family == ShiftingFamily;
    const ScanPath path = PathOf(tuning);
    const int fd = fileno(FSource);
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool split = regular && static_cast<uint64_t>(st.st_size) >= tuning.CountSplitMin;
    // A small 8-bit source fills the rows of its classes as it meets them
    // (the parts of a split count read the tables at once: whole).
    const bool whole = seven || split || !regular || static_cast<uint64_t>(st.st_size) >= tuning.WholeRowsMin;
    KeepConversionMemory();
    const auto made = std::make_unique<CountTables>();
    CountTables &tables = *made;
    PrepareCount(tables, Method, path, whole);
    const CountBlocksFn blocks = CountBlocksOf(source, path, whole);
    if (split) {
        // Each part on the guess that a unit starts where it does
        // (FilePartCut), in single-byte mode for HZ and JIS; that holds when
        // the part before ends there so, and where it does not the source is
        // counted again from its start.
        CountFamily f{fd, static_cast<uint64_t>(st.st_size), source, seven, tables, blocks};
        RunOnce(f, CountParts - 1, 0, f.size);
        if (f.held) {
            std::unordered_map<uint16_t, size_t> seen;
            uint64_t before = 0; // line ends of the parts before
            for (int k = 0; k < f.settled; k++) {
                AddPart(*counts, f.parts[k], before, seen);
                before += f.lines[k];
            }
            return;
        }
    }
    uint64_t lines;
    CountStretch(fd, 0, UINT64_MAX, source, tables, blocks, *counts, lines);
}