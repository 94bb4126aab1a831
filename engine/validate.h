// The validation of a source of the six encodings (no target: is every byte
// a unit of its set?), and the quick checks of a large one in parts at once;
// with the row runs and the cut of a file into parts that the count shares.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "codec.h"
#include "scan.h"

// What the validation of one source reads: made by the conversion (or the
// look) that validates it, filled by its own thread before any other reads
// it; the threads of its parts only read it.
struct ValidTables {
    // The code words that are characters of the source, one bit each, and
    // the rows filled so far.
    uint64_t bits[65536 / 64] = {};
    bool ready[256] = {};
    // The rows of the source that hold a character at every trail byte of
    // its ranges, as the two longest runs of lead bytes (every row filled
    // first).
    PairRanges full{};
    // The rows of `full` as 7-bit lead bytes: those of HZ (found as GB) or
    // JIS (as EUC).
    PairRanges seven{};
    // The set whose every row `bits` holds, `full` found (0xFFFF: none).
    uint16_t whole = 0xFFFF;
};

void FillValidRow(ValidTables &v, uint16_t source, unsigned hi);

// Whether the code word is a character of the source, every row filled.
inline bool IsValidCode(const ValidTables &v, unsigned code) { return v.bits[code >> 6] >> (code & 63) & 1; }

// Whether the code word is a character of the source. Whole: every row is
// filled (a large source); else rows are filled as they are met, so that a
// small source costs no more than it uses.
template <bool Whole>
inline bool ValidCode(ValidTables &v, uint16_t source, unsigned code)
{
    if (!Whole && !v.ready[code >> 8])
        FillValidRow(v, source, code >> 8);
    return IsValidCode(v, code);
}

// The validation scans of a scan path.
using ValidPairsFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &,
                                uint64_t &);
ValidPairsFn ValidPairsOf(ScanPath path);
using ValidSevenFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &, bool,
                                int16_t &, uint64_t &);
ValidSevenFn ValidSevenOf(ScanPath path);

// The two longest runs of lead bytes from first to last whose rows pass
// `row`, longest first, as ranges of PairRanges (an empty one is 1 to 0).
template <class Row>
void LongestRuns(unsigned first, unsigned last, unsigned char (&lead)[2][2], Row row)
{
    unsigned best[2][2] = {{1, 0}, {1, 0}};
    unsigned from = 0;
    for (unsigned hi = first; hi <= last + 1; hi++) {
        if (hi <= last && row(hi)) {
            if (!from)
                from = hi;
            continue;
        }
        if (from) {
            const unsigned len = hi - from, run[2] = {from, hi - 1};
            if (len > best[0][1] + 1 - best[0][0]) {
                std::memcpy(best[1], best[0], sizeof best[0]);
                std::memcpy(best[0], run, sizeof run);
            } else if (len > best[1][1] + 1 - best[1][0]) {
                std::memcpy(best[1], run, sizeof run);
            }
        }
        from = 0;
    }
    for (int k = 0; k < 2; k++)
        for (int j = 0; j < 2; j++)
            lead[k][j] = static_cast<unsigned char>(best[k][j]);
}

// Each 7-bit row's run of `plain` pairs from trail 0x21 on (r.RunLast),
// and the longest run of rows outside r's lead ranges whose pairs, each from
// trail 0x21 up to a common trail of NearLeast or more, are all plain ones:
// r.Near and r.NearTrail (none: 1 to 0). The kana rows of GB 2312 and JIS X
// 0208 are such a run, and they are much of Japanese text.
constexpr unsigned NearLeast = 0x60;
template <class Plain>
void FindRowRuns(PairRanges &r, Plain plain)
{
    unsigned last[0x7F] = {}; // each row's last trail of its run from 0x21 on
    for (unsigned hi = 0x21; hi <= 0x7E; hi++) {
        unsigned lo = 0x21;
        while (lo <= 0x7E && plain(hi << 8 | lo))
            lo++;
        last[hi] = lo - 1;
        r.RunLast[(hi >> 4) - 2][hi & 15] = static_cast<unsigned char>(lo - 1);
        for (const auto &lead : r.Lead)
            if (hi >= lead[0] && hi <= lead[1])
                last[hi] = 0; // covered already
    }
    unsigned best[2] = {1, 0}, trail = 0;
    for (unsigned from = 0x21; from <= 0x7E; from++) {
        unsigned to = from, common = 0x7E;
        for (; to <= 0x7E && last[to] >= NearLeast; to++)
            common = std::min(common, last[to]);
        if (to - from > best[1] + 1 - best[0]) {
            best[0] = from, best[1] = to - 1;
            trail = common;
        }
    }
    r.Near[0] = static_cast<unsigned char>(best[0]);
    r.Near[1] = static_cast<unsigned char>(best[1]);
    r.NearTrail = static_cast<unsigned char>(trail);
}

// The quick check of the n bytes at p from a unit's start, every row
// filled: an 8-bit source by `pairs`, then unit by unit, up to the first unit
// that does not pass (or is cut by n); returns where it stopped. HZ or JIS by
// `seven` and the decoder, from d.shift: false at the first invalid byte,
// else true with i at n (or just past it).
size_t PassedPairs(const ValidTables &v, ValidPairsFn pairs, const unsigned char *p, size_t n, uint64_t &chars);
bool PassedSeven(Decoding &d, const ValidTables &v, ValidSevenFn seven, size_t &i, size_t n, uint64_t &chars);

// Every row of v.bits filled for the source's set, v.full found, and v.seven
// for HZ or JIS: what the quick checks read.
void PrepareCheck(ValidTables &v, uint16_t source);
// The rows of the source found whole (v.full): every row filled first.
void FindFullRows(ValidTables &v, uint16_t source);

// A large 8-bit source, or HZ or JIS one (read with the options `seven`),
// checked in parts at once, in threads of their own that read v: true when
// every unit passes the quick scan (then chars gets the characters); false
// says nothing of validity, and the source is validated from its start.
bool QuickCheck(int fd, uint64_t size, const TextOptions *seven, const ValidTables &v, ScanPath path,
                uint64_t &chars);

// An 8-bit source validated only (Whole: with every row filled), and an HZ or
// JIS one with every row filled.
template <bool Whole>
size_t FastValidate(Decoding &d, Encoding &e, ValidTables &v, ScanPath path, size_t i, size_t lim);
size_t FastValidateSeven(Decoding &d, const ValidTables &v, ScanPath path, size_t i, size_t lim);

// Where part k of n of a source of `lim` bytes ends, given that it begins at
// `from` (the runner's cut, runner.h): the source's end for the last part,
// else the start found near the k + 1st nth of the source, or `from` (an
// empty part) where none is found. A part begins just after the first two
// bytes up to 0x80 (the second can be no trail, so a unit starts after it),
// or for HZ or JIS (seven) just after the first shift-out sequence, taken
// for a unit's end in single-byte mode.
uint64_t FilePartCut(int fd, int k, int n, uint64_t from, uint64_t lim, bool seven, bool jis);
