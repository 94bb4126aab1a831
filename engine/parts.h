// A large source transferred in parts (DESIGN.md, "Parts"): a stream of the
// runner (runner.h) whose parts a few helper threads convert at once, their
// output written by a WriteBehind (overlap.h).
//
// The helpers share the parts' source bytes (the read windows of the last
// PartWindows, which the reader leaves alone), the groups' buffers (each
// part's room its converter's alone, each group written once its parts are
// settled), the cache of translations (only read: every row is filled first)
// and the look (its slots one part's each).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "overlap.h"
#include "runner.h"
#include "scan.h"
#include "transfer.h"

// Source bytes in one part at most (Tuning::PartSize is the size the
// transfer cuts parts to: fewer in the tests, so that small sources are cut
// into many parts too).
constexpr int PartMax = 32 * 1024;
// The read windows whose parts may be converted at once: the one being cut,
// and the two before it. One or two more let a slow part hold up the reader,
// and so the converters after it.
constexpr int PartWindows = 3;
// The bytes a reading family's scan may look at past a part: the rest of a
// shift sequence, or a trail byte.
constexpr int PartLookAhead = 3;
// The groups: OverlapRing buffers, one being written, those being converted
// and filled, and more, so that the uneven pace of the writer and of the
// converters' wake-ups evens out. A group takes parts while their output
// fits, about one read window's worth of text; the buffers bound the memory
// whatever the text (five bytes of output per source byte at most).
constexpr size_t PartGroupSize = 384 * 1024;
static_assert(5 * static_cast<size_t>(PartMax) + 8 <= PartGroupSize, "a part's output fits in an empty group");

// The bytes the scan writes for a part, and the state after it (the
// shift-writing scans; see WritingLength).
using PartLength = size_t (*)(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag);

// A unit starts at b or at b - 1, given that one starts at `from` (at or
// before b): the one after the last byte up to 0x80 before b (a single byte or
// a trail byte), then every other byte of the lead bytes that follow it.
inline size_t UnitStartAt(const unsigned char *p, size_t from, size_t b)
{
    size_t base = b;
    // Eight bytes at a time while all are lead bytes (text of pairs alone,
    // whose trails are lead bytes too, has no other byte for long).
    while (base >= from + 8) {
        uint64_t w;
        std::memcpy(&w, p + base - 8, 8);
        // Each byte above 0x80: its high bit set, and one of the other seven.
        constexpr uint64_t High = 0x8080808080808080ULL, Low7 = 0x7F7F7F7F7F7F7F7FULL;
        if ((w & ((w & Low7) + Low7) & High) != High)
            break;
        base -= 8;
    }
    while (base > from && p[base - 1] > 0x80)
        base--;
    return base + ((b - base) & ~size_t{1});
}

// Where a reading family's part that starts at `at` in the state `guess`
// most likely ends at a unit's start, within [lo, hi] of p, where `room` bytes
// may be read; `guess` becomes the state there. Just after the last shift
// sequence (by `codes`) that ends there, if one does; else at hi, or at hi -
// 1 to stay an even distance after the last sequence before lo (or after
// `at`) in double-byte mode, in the state it set. At hi in state 0 when that
// sequence was not found among the last SequenceCutLooks escape bytes.
constexpr int SequenceCutLooks = 4096;
size_t SequenceCut(const unsigned char *p, size_t at, size_t lo, size_t hi, size_t room, const ShiftCodes &codes,
                   int16_t &guess);

// What a transfer in parts is handed: its family's scan (and the lengths
// counted by `length`, for the shift-writing families) with `cache`, whose
// every row is filled; the source from its current position for `size`
// bytes, read into `windows` (each `keep` bytes for what a window leaves,
// then a chunk of `chunk` bytes, and ScanSlack); the target from its current
// position, written from `groups` (each PartGroupSize bytes and ScanSlack);
// the look (null: none). With tuning.PartsInline no thread converts or
// writes (as when none can be had).
struct PartsJob {
    TransferFamily family;
    const ShiftCodes *codes; // null for the eight-bit family
    int (*scan)(ScanBlock &);
    PartLength length;
    TranslationCache *cache;
    FILE *source, *target;
    off_t size;
    unsigned char *const (&windows)[OverlapRing];
    unsigned char *const (&groups)[OverlapRing];
    size_t keep, chunk;
    const SourceLook *look;
};

// Transfers the source in parts, the first in the shift state `flag`, which
// becomes the state after the last (for a reading family, as settled); fills
// `stats`. On a failed write errno is its errno, and the transfer stops.
// Returns 1 when the source ended before its size at the start.
int TransferInParts(const PartsJob &job, int16_t &flag, const Tuning &tuning, TransferStats &stats);
