// The six-encoding conversions counted (the counts of --report, and the
// units outside the set that --strict asks about): the source read as their
// transfer reads it (a byte above 0x80 takes the next as its trail; HZ and
// JIS by their shift sequences), each character put through the method's
// stages. What the count and the look beside a job share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "unicode.h"

// A fill code's place for each code word, all zero at first. From calloc:
// the pages of a new mapping read as zero, so only the rows of the codes met
// take memory (one for each converter that counts).
struct FreeSeen {
    void operator()(uint32_t *p) const { std::free(p); }
};
using SeenTable = std::unique_ptr<uint32_t[], FreeSeen>;
inline SeenTable NewSeenTable()
{
    auto *table = static_cast<uint32_t *>(std::calloc(65536, sizeof(uint32_t)));
    if (!table)
        throw std::bad_alloc();
    return SeenTable(table);
}

// What a stretch of the source has counted so far.
struct StretchCount {
    MethodCounts *counts;
    uint32_t *seen = nullptr; // a fill code's place in FillCodes + 1, from the first fill on
    SeenTable own;            // seen, unless the caller lends one
    uint64_t chars = 0, line = 1;
};

// The 64-byte scan of a source, on the path in use; `out` is the transfer's
// output of it, for the scan that reads it (else null).
using CountBlocksFn = size_t (*)(const unsigned char *, const unsigned char *, size_t, size_t, StretchCount &,
                                 int16_t &);

// Whether the method is an 8-bit one of one stage, whose transfer writes each
// unit in its place, byte for byte: its count may read the transfer's output.
extern bool OutputCounts;

// The method's classes of code words, unless they hold it already.
void PrepareCount(uint16_t Method);
// The scan of a source without the output, and with it (Fills false: only
// the units outside the set), on the path in use.
CountBlocksFn CountBlocksOf(uint16_t source);
template <bool Fills>
CountBlocksFn CountBlocksOutOf();

// Counts by the method's classes the units that begin in buf[0..stop), from
// a unit's start in the shift state `shift`, reading no further than
// buf[got). Returns where the unit after them begins, with the shift state
// there; `cut` tells of a unit cut by buf[got), when that is the source's end
// (that another byte after it could have made another).
size_t CountUnits(const unsigned char *buf, const unsigned char *out, size_t stop, size_t got, uint16_t source,
                  CountBlocksFn blocks, StretchCount &t, int16_t &shift, bool &cut);
