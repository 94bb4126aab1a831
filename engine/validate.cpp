// Validation and the quick checks.
#include "validate.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fastpath.h"
#include "runner.h"

void FillValidRow(ValidTables &v, uint16_t source, unsigned hi)
{
    v.whole = 0xFFFF;
    const PairCharFn charOf = Encodings[source].pairChar;
    for (unsigned code = hi << 8; code < (hi + 1) << 8; code++) {
        if (charOf(hi, code & 0xFF))
            v.bits[code >> 6] |= uint64_t{1} << (code & 63);
        else
            v.bits[code >> 6] &= ~(uint64_t{1} << (code & 63));
    }
    v.ready[hi] = true;
}

ValidPairsFn ValidPairsOf(ScanPath path)
{
    switch (path) {
#if defined(__x86_64__)
    case ScanAVX2: return ValidPairsAvx2;
    case ScanSSE2: return ValidPairs<Sse2Vec>;
#endif
    default: return ValidPairs<WordVec>;
    }
}

void FindFullRows(ValidTables &v, uint16_t source)
{
    PairRanges r{{{1, 0}, {1, 0}}, {{0xA1, 0xFE}, {0xA1, 0xFE}}};
    for (int k = 0; k < 2; k++)
        r.Trail[k][0] = Encodings[source].trails[k][0], r.Trail[k][1] = Encodings[source].trails[k][1];
    LongestRuns(0x81, 0xFF, r.Lead, [&](unsigned hi) {
        bool full = true;
        for (int k = 0; k < 2 && full; k++)
            for (unsigned lo = r.Trail[k][0]; lo <= r.Trail[k][1] && full; lo++)
                full = IsValidCode(v, hi << 8 | lo);
        return full;
    });
    v.full = r;
}

// A large 8-bit source checked in a few parts at once, each read in large
// windows of its own: whether every unit is one that ValidPairs passes
// (what that leaves out, kana and the like, makes the answer false, and the
// source is then validated the plain way, which names its first invalid
// byte). A part starts after two bytes below 0x81: the second can be no
// trail, so a unit starts there. Adds the characters to chars when true.
constexpr int CheckParts = 8;
constexpr size_t CheckWindow = 256 * 1024;

size_t PassedPairs(const ValidTables &v, ValidPairsFn pairs, const unsigned char *p, size_t n, uint64_t &chars)
{
    size_t i = pairs(p, 0, n, v.bits, v.full, chars);
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            chars++;
            i++;
        } else if (b > 0x80 && i + 1 < n && IsValidCode(v, b << 8 | p[i + 1])) {
            chars++;
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

bool PassedSeven(Decoding &d, const ValidTables &v, ValidSevenFn seven, size_t &i, size_t n, uint64_t &chars)
{
    const bool jis = d.opt->Source == JIS;
    while (i < n) {
        i = seven(d.p, i, n, v.bits, v.seven, jis, d.shift, chars);
        d.n = 0;
        i = DecodeSeven(d, i, std::min(n, i + 64), !jis);
        if (d.counts->Invalid)
            return false;
        chars += d.n;
    }
    return true;
}

static bool CheckPart(int fd, uint64_t from, uint64_t to, const ValidTables &v, ValidPairsFn pairs, uint64_t &chars)
{
    std::vector<unsigned char> buf(CheckWindow + 64);
    uint64_t at = from;
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(CheckWindow, to - at));
        size_t got = 0;
        while (got < want) {
            const ssize_t r = pread(fd, buf.data() + got, want - got, static_cast<off_t>(at + got));
            if (r <= 0)
                return false;
            got += static_cast<size_t>(r);
        }
        std::memset(buf.data() + got, 0, 64);
        const size_t i = PassedPairs(v, pairs, buf.data(), got, chars);
        // A pair cut by the window's end is read again at the start of the next.
        if (i < got && !(buf[i] > 0x80 && i + 1 == got && at + got < to))
            return false;
        at += i;
    }
    return true;
}

// An 8-bit source validated only. With every row filled, 64 bytes at a time
// while they are valid; the first 64 that are not go unit by unit, which
// finds the first invalid byte.
template <bool Whole>
size_t FastValidate(Decoding &d, Encoding &e, ValidTables &v, ScanPath path, size_t i, size_t lim)
{
    const unsigned char *p = d.p;
    const uint16_t source = d.opt->Source;
    const DecodeFn decode = Encodings[source].decode;
    const ValidPairsFn pairs = Whole ? ValidPairsOf(path) : nullptr;
    unsigned char *none = nullptr;
    uint64_t chars = 0;
    while (i < lim && !d.stop) {
        size_t upto = lim;
        if (Whole) {
            i = pairs(p, i, lim, v.bits, v.full, chars);
            upto = std::min(lim, i + 64);
        }
        while (i < upto && !d.stop) {
            const unsigned b = p[i];
            if (b > 0x80 && i + 1 < d.avail) {
                // Pairs two at a time while both are characters.
                while (i + 4 <= upto) {
                    const unsigned c0 = p[i] << 8 | p[i + 1], c1 = p[i + 2] << 8 | p[i + 3];
                    if (p[i] <= 0x80 || p[i + 2] <= 0x80 || !ValidCode<Whole>(v, source, c0) ||
                        !ValidCode<Whole>(v, source, c1))
                        break;
                    chars += 2;
                    i += 4;
                }
                const unsigned code = p[i] << 8 | p[i + 1];
                if (p[i] > 0x80 && ValidCode<Whole>(v, source, code)) {
                    chars++;
                    i += 2;
                    continue;
                }
                if (p[i] <= 0x80)
                    continue;
            } else if (i + 8 <= upto) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if (!(w & 0x8080808080808080ULL)) {
                    chars += 8;
                    i += 8;
                    continue;
                }
            }
            if (b < 0x80) {
                chars++;
                i++;
                continue;
            }
            i = SlowUnit(d, e, decode, i, lim, none);
        }
    }
    d.counts->Chars += chars;
    return i;
}

template size_t FastValidate<true>(Decoding &d, Encoding &e, ValidTables &v, ScanPath path, size_t i, size_t lim);
template size_t FastValidate<false>(Decoding &d, Encoding &e, ValidTables &v, ScanPath path, size_t i, size_t lim);

ValidSevenFn ValidSevenOf(ScanPath path)
{
    switch (path) {
#if defined(__x86_64__)
    case ScanAVX2: return ValidSevenAvx2;
    case ScanSSE2: return ValidSevenOf<Sse2Vec>;
#endif
    default: return ValidSevenOf<WordVec>;
    }
}

void PrepareCheck(ValidTables &v, uint16_t source)
{
    const bool seven = Encodings[source].family == ShiftingFamily;
    const uint16_t set = Encodings[source].eight;
    if (v.whole != set) {
        for (unsigned hi = 0; hi < 256; hi++)
            FillValidRow(v, set, hi);
        FindFullRows(v, set);
        v.whole = set;
    }
    if (seven) {
        v.seven = v.full;
        for (auto &lead : v.seven.Lead)
            if (lead[0] <= lead[1])
                lead[0] -= 0x80, lead[1] -= 0x80;
        FindRowRuns(v.seven, [&v](unsigned code) { return IsValidCode(v, code | 0x8080); });
    }
}

// An HZ or JIS source validated only, with every row filled: a vector at a
// time while ValidSeven passes it; where it stops, and the chunk's last
// bytes, up to 64 bytes unit by unit the plain way, which names the first
// invalid byte.
size_t FastValidateSeven(Decoding &d, const ValidTables &v, ScanPath path, size_t i, size_t lim)
{
    const bool jis = d.opt->Source == JIS;
    const ValidSevenFn seven = ValidSevenOf(path);
    uint64_t chars = 0;
    while (i < lim && !d.stop) {
        i = seven(d.p, i, lim, v.bits, v.seven, jis, d.shift, chars);
        d.n = 0;
        i = DecodeSeven(d, i, std::min(lim, i + 64), !jis);
        d.counts->Chars += d.n;
    }
    d.counts->Chars += chars;
    return i;
}

// The first place after a shift-out sequence ("~}", ESC "(" and a third
// byte) in look[0..len), or 0 where none is.
static size_t AfterShiftOut(const unsigned char *look, size_t len, bool jis)
{
    const size_t seq = jis ? 3 : 2;
    const unsigned char escape = jis ? 0x1B : 0x7E, out = jis ? 0x28 : 0x7D; // "(" and "}"
    for (size_t q = seq; q <= len; q++)
        if (look[q - seq] == escape && look[q - seq + 1] == out)
            return q;
    return 0;
}

// One part of a large HZ or JIS source checked (as CheckPart checks an 8-bit
// one), from a unit's start in single-byte mode: true when it passes and no
// unit crosses its end, with the shift state there. Windows overlap by the
// three bytes a unit may look at past its start; the part's last window
// reads them past its end, so that its units are read as in the whole file.
static bool CheckSevenPart(int fd, uint64_t from, uint64_t to, const TextOptions &opt, const ValidTables &v,
                           ValidSevenFn seven, uint64_t &chars, int16_t &shift)
{
    const size_t window = static_cast<size_t>(std::min<uint64_t>(CheckWindow, to - from + 3));
    std::vector<unsigned char> buf(window + 64);
    uint32_t run[64 + Keep];
    TextCounts counts;
    Decoding d{&opt, &counts, buf.data(), 0, 0, run, 0, 0, false, false};
    uint64_t at = from;
    while (at < to) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(window - 3, to - at));
        size_t got = 0;
        for (ssize_t r = 1; got < want + 3 && r > 0; got += static_cast<size_t>(r))
            if ((r = pread(fd, buf.data() + got, want + 3 - got, static_cast<off_t>(at + got))) < 0)
                return false;
        if (got < want)
            return false; // shortened meanwhile
        d.avail = got;
        const bool final = at + want == to;
        const size_t upto = final ? want : want - 3; // units that start before it; the rest is read again
        size_t i = 0;
        if (!PassedSeven(d, v, seven, i, upto, chars))
            return false;
        if (final && i != want)
            return false; // a unit crosses the end: the next part starts in the middle of it
        at += i;
    }
    shift = d.shift;
    return true;
}

uint64_t FilePartCut(int fd, int k, int n, uint64_t from, uint64_t lim, bool seven, bool jis)
{
    if (k + 1 >= n)
        return lim;
    const uint64_t at = std::max(from, lim * static_cast<uint64_t>(k + 1) / static_cast<uint64_t>(n));
    unsigned char look[16384];
    const ssize_t r = pread(fd, look, seven ? sizeof look : 4096, static_cast<off_t>(at));
    size_t q = 0;
    if (r > 0 && seven)
        q = AfterShiftOut(look, static_cast<size_t>(r), jis);
    for (ssize_t e = 2; r > 0 && !seven && !q && e <= r; e++)
        if (look[e - 2] <= 0x80 && look[e - 1] <= 0x80)
            q = static_cast<size_t>(e);
    return std::min(lim, q ? at + q : from);
}

// The parts of QuickCheck, each on the guess that a unit starts where it does
// (FilePartCut), in single-byte mode for HZ and JIS: true only where every
// guess held, every part passing and ending in single-byte mode.
namespace {
struct CheckFamily {
    int fd;
    uint64_t size;
    const ValidTables &v;
    const TextOptions *opt; // HZ or JIS: the options their parts are read with (else null)
    ValidPairsFn pairs;
    ValidSevenFn seven;
    uint64_t chars[CheckParts] = {};
    int16_t shift[CheckParts] = {};
    bool passed[CheckParts] = {};
    bool held = true;
    uint64_t total = 0;

    uint64_t Cut(int k, uint64_t from, uint64_t lim) const
    {
        return FilePartCut(fd, k, CheckParts, from, lim, opt != nullptr, opt && opt->Source == JIS);
    }
    void Convert(int k, const RunPart &p)
    {
        // An empty part passes.
        passed[k] = p.from == p.to || (opt ? CheckSevenPart(fd, p.from, p.to, *opt, v, seven, chars[k], shift[k])
                                           : CheckPart(fd, p.from, p.to, v, pairs, chars[k]));
    }
    bool Settle(int k, const RunPart &)
    {
        held = held && passed[k] && (k == 0 || shift[k - 1] == 0);
        total += chars[k];
        return held;
    }
};
} // namespace

bool QuickCheck(int fd, uint64_t size, const TextOptions *seven, const ValidTables &v, ScanPath path,
                uint64_t &chars)
{
    CheckFamily f{fd, size, v, seven, seven ? nullptr : ValidPairsOf(path), seven ? ValidSevenOf(path) : nullptr};
    RunOnce(f, CheckParts - 1, 0, f.size);
    if (!f.held)
        return false;
    chars += f.total;
    return true;
}
