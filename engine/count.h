// The six-encoding conversions counted (the counts of --report, and the
// units outside the set that --strict asks about), each character put
// through the method's stages: what the count and the look beside a job share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include "scan.h"
#include "unicode.h"

// A fill code's place for each code word, all zero at first. From calloc:
// the pages of a new mapping read as zero, so only the rows of the codes met
// take memory (one for each converter that counts).
struct FreeSeen {
    void operator()(uint32_t *p) const { std::free(p); }
};
using SeenTable = std::unique_ptr<uint32_t[], FreeSeen>;

// The 64-byte scans of the counts, on a scan path (scan.h).
using HzJisLookUpsFn = size_t (*)(const unsigned char *, size_t, size_t, const uint64_t *, const PairRanges &, bool,
                                  int16_t &, OutAsk *, size_t, size_t &, OutCount &);
using AsksOutFn = size_t (*)(const unsigned char *, const unsigned char *, size_t, size_t, const PairRanges &,
                             const unsigned char (&)[2], OutAsk *, size_t, size_t &, OutCount &);

// What the count of one method reads: made for one count (CountMethod) or
// one look (BeginLook) and filled by PrepareCount before any of its threads
// starts; the threads that count its parts only read it.
struct CountTables {
    // What the method makes of each code word: 0 a character, 1 the fill, 2
    // a rejected pair; with bit 4, no character of an 8-bit source's set.
    // Every row is filled, unless the count fills them as it meets them
    // (ClassOf: a small 8-bit source, counted in one thread).
    uint8_t cls[65536];
    bool ready[256];
    // How a row's classes are found.
    struct Rule {
        PairCharFn sourceChar, setChar; // the pairs of the source, and of its 8-bit set
        uint16_t first, second, fill, space;
        bool two, copy, seven;
    } rule;
    // The code words whose class is not 0, one bit each; and for HZ and JIS
    // the rows (7-bit lead bytes) that hold none at a trail 0x21-0x7E, as the
    // two longest runs.
    uint64_t bits[65536 / 64];
    PairRanges plain;
    // The method's fill as the two bytes its transfer writes, and the lead
    // bytes of the pairs that the count with the output needs not look up
    // (fillOnly.Lead): those of rows where every pair that the set does not
    // hold is written as the fill or as two zero bytes, as every pair of
    // class 1 or 2 is. Found for an 8-bit method of one stage
    // (outputCounts), whose transfer writes each unit in its place, byte for
    // byte: its count may read the transfer's output.
    unsigned char fill[2];
    PairRanges fillOnly;
    bool outputCounts;
    HzJisLookUpsFn hzJis;
    AsksOutFn asksOut;
};

// What a stretch of the source has counted so far, by `tables`.
struct StretchCount {
    MethodCounts *counts;
    CountTables *tables = nullptr;
    uint32_t *seen = nullptr; // a fill code's place in FillCodes + 1, from the first fill on
    SeenTable own;            // seen, unless the caller lends one
    uint64_t chars = 0, line = 1;
};

// The 64-byte scan of a source, on the path in use; `out` is the transfer's
// output of it, for the scan that reads it (else null).
using CountBlocksFn = size_t (*)(const unsigned char *, const unsigned char *, size_t, size_t, StretchCount &,
                                 int16_t &);

// The method's tables, with the scans of the path; every row filled when
// whole, else none.
void PrepareCount(CountTables &t, uint16_t Method, ScanPath path, bool whole);
void FillClassRow(CountTables &t, unsigned hi);
// The class of a code word, its row filled first where it is not yet.
inline uint8_t ClassOf(CountTables &t, unsigned code)
{
    if (!t.ready[code >> 8])
        FillClassRow(t, code >> 8);
    return t.cls[code];
}
// The scan of a source without the output, on the path (whole: every row of
// the tables filled); and with it (fills false: only the units outside the
// set), on the path of whole tables.
CountBlocksFn CountBlocksOf(uint16_t source, ScanPath path, bool whole);
CountBlocksFn CountBlocksOutOf(bool fills);

// Counts by the method's classes the units that begin in buf[0..stop), from
// a unit's start in the shift state `shift`, reading no further than
// buf[got). Returns where the unit after them begins, with the shift state
// there; `cut` tells of a unit cut by buf[got), when that is the source's end
// (that another byte after it could have made another).
size_t CountUnits(const unsigned char *buf, const unsigned char *out, size_t stop, size_t got, uint16_t source,
                  CountBlocksFn blocks, StretchCount &t, int16_t &shift, bool &cut);

// The counts of a source's next part added to those of the parts before it,
// so that they make one count of the whole: each fill with its total and the
// first line it has in the file (`before`: the line ends of the parts
// before), in order of first appearance (the report lists equal counts in
// that order); `seen` holds each fill's place in counts.FillCodes.
void AddPart(MethodCounts &counts, const MethodCounts &part, uint64_t before,
             std::unordered_map<uint16_t, size_t> &seen);
