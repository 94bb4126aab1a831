// A large source converted in parts at once, each part by one of a few
// threads, and written a few hundred KiB at a time by one more thread.
//
// Every family turns the source into the same bytes however it is cut into
// blocks, as long as each block begins at a unit's start: only the shift
// state runs on from one block to the next.
//
// For the eight-bit and the shift-writing families the transfer's thread
// counts, for each part in turn, the bytes its scan will write and the state
// it ends in (no translation needed), so each part gets its place in the
// output, in one of a few buffers that are each written in one go, and the
// state it begins in, before any part is converted.
//
// A reading family's state and units can only be known by reading from the
// start. So its parts are cut just after a shift sequence, where a unit most
// likely starts in the state the sequence sets, and each is converted on that
// guess into room for the most it can write. The parts are then settled in
// turn, by whichever converter finds the next one done: where the part
// before did not end at the guessed start in the guessed state, the part is
// converted again from where that one did end; and its output is moved up
// against the one before, so the group is written in one go as before.
//
// The state lives in the caller's ring, one per transfer; the functions are
// called from the transfer's thread only. The converters and the writer that
// StartParts starts share the ring (under its lock), the source bytes of the
// parts in hand and the groups' buffers (each part's room its converter's
// alone, each group written once its parts are done), the cache of
// translations (only read: every row is filled first) and the look (its
// slots one part's each); they end in StopParts.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "scan.h"

// Source bytes in one part at most (Tuning::PartSize is the size the
// transfer cuts parts to: fewer in the tests, so that small sources are cut
// into many parts too).
constexpr int PartMax = 32 * 1024;
// The read windows whose parts may be converted at once: the one being cut,
// and the two before it. One or two more let a slow part hold up the reader,
// and so the converters after it.
constexpr int PartWindows = 3;
// Parts in hand at once: those of the PartWindows windows (a reading
// family's parts may be shorter than PartMax, and then more of them wait).
constexpr int PartSlots = 48;
// The bytes a reading family's scan may look at past a part: the rest of a
// shift sequence, or a trail byte.
constexpr int PartLookAhead = 3;
// The output buffers ("groups"): one being written, those being converted
// and filled, and more, so that the uneven pace of the writer and of the
// converters' wake-ups evens out. A group takes parts while their output
// fits, about one read window's worth of text; the buffers bound the memory
// whatever the text (five bytes of output per source byte at most).
constexpr int PartGroups = 5;
constexpr size_t PartGroupSize = 384 * 1024;
static_assert(5 * static_cast<size_t>(PartMax) + 8 <= PartGroupSize, "a part's output fits in an empty group");
constexpr int PartThreadsMax = 4;
// With a look (transfer.h) a part takes about twice the work: more
// converters then, where there are cores for them (more than six were slower).
constexpr int PartThreadsLooking = 6;

// The bytes the scan writes for a part, and the state after it (the
// shift-writing scans; see WritingLength).
using PartLength = size_t (*)(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag);

struct PartRing {
    struct Part {
        // Converted: a reading family's part, waiting for its turn to be settled.
        enum Use { Free, Queued, Converting, Converted };
        Use use = Free;
        ScanBlock block{};
        // Its room in the group: the bytes its scan writes, or for a reading
        // family the most it can write.
        size_t length = 0;
        int group = 0;
        size_t window = 0; // the read window it lies in, as the transfer counts them
        // A reading family's part: its source offset, the bytes that may be
        // read from its start (PartLookAhead after it, unless the source
        // ends first), and the state guessed at its start. Once converted:
        // the offset after the last byte it consumed, the state there and
        // the bytes it wrote.
        off_t offset = 0;
        int room = 0;
        int16_t guess = 0;
        off_t end = 0;
        int16_t endFlag = 0;
        size_t made = 0;
    };
    // The output of some parts in turn, in one buffer, written in one go.
    struct Group {
        enum Use { Free, Filling, Ready, Writing };
        Use use = Free;
        unsigned char *out = nullptr;
        size_t len = 0;      // the bytes of the parts given so far (their room, for a reading family)
        int pending = 0;     // parts given and not yet converted
        bool sealed = false; // every part given
        int parts = 0;       // parts given
        size_t settled = 0;  // a reading family: the bytes of its parts settled so far
    };
    Part part[PartSlots];
    Group group[PartGroups];
    int (*scan)(ScanBlock &) = nullptr;
    PartLength length = nullptr; // null for the eight-bit family: a part's length
    const SourceLook *look = nullptr;
    bool reading = false; // a reading family: parts on a guess (above)
    int codeLen = 0;
    FILE *target = nullptr;
    int16_t flag = 0; // the state after the last part given
    // A reading family: the source offset and the state after the last part
    // settled; the parts converted again. With a look, every family's parts
    // are taken in turn as a reading family's are settled.
    off_t settledEnd = 0;
    int16_t settledFlag = 0;
    size_t redone = 0;
    int settle = 0;        // the slot settled next
    bool settling = false; // a thread is settling parts
    int submit = 0;   // the slot the next part goes into
    int take = 0;     // the slot a converter takes next
    int fill = 0;     // the group being filled
    int write = 0;    // the group written next
    // Parts given and done (converted; for a reading family, settled), by
    // window (its number modulo PartWindows).
    size_t given[PartWindows] = {}, converted[PartWindows] = {};
    bool failed = false;
    int error = 0; // errno of the failed write (EIO: a part came out at another length)
    bool quit = false;
    int threads = 0; // converters started; with none, parts are converted and written at once
    std::thread converter[PartThreadsLooking];
    std::thread writer;
    bool writing = false; // the writer thread runs
    std::mutex lock;
    // Notified with the lock held: a part queued, or the end (work); a group
    // ready to write, or the end (ready); a part converted or a group
    // written (room).
    std::condition_variable work, ready, room;
};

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

// How many threads would convert the parts on this machine (with a look, up
// to PartThreadsLooking); parts are worth it only with two or more.
int PartThreads(bool looking = false);

// Begins: parts of `family` scanned by `scan` (its lengths counted by
// `length`) with `cache`, whose every row is filled, written to `target`
// from its current position, the first in the shift state `flag`, each
// looked at by `look` (null: none). The groups' buffers are `buffers`, each
// PartGroupSize bytes and ScanSlack. With `inlineOnly` no thread is started
// (as when none can be had).
void StartParts(PartRing &r, int (*scan)(ScanBlock &), PartLength length, TransferFamily family,
                TranslationCache *cache, FILE *target, int16_t flag, unsigned char *const (&buffers)[PartGroups],
                const SourceLook *look, bool inlineOnly);
// One part: n bytes at str, from a unit's start to a unit's end, in read
// window `window`; the last byte of the source when `last`. Waits for a free
// slot, and for a free group when the part does not fit in the one being filled.
void SubmitPart(PartRing &r, const unsigned char *str, int n, bool last, size_t window);
// A reading family's part: n bytes at str, `room` of which may be read, at
// source offset `offset`, in read window `window`, guessed to start a unit
// in the state `guess`.
void SubmitGuessedPart(PartRing &r, const unsigned char *str, int n, int room, off_t offset, int16_t guess,
                       size_t window);
// Waits until the parts given from read window `window` are done (for a
// reading family, settled, which may read them again): the window may be
// read into again.
void AwaitWindow(PartRing &r, size_t window);
// A write has failed: the transfer stops.
bool PartsFailed(PartRing &r);
// Waits for every group to be written, ends the threads, and returns the
// shift state after the last part (for a reading family, as settled). On a failed write errno is its errno.
int16_t StopParts(PartRing &r);
