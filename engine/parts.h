// A large source of the eight-bit and the shift-writing families converted in
// parts at once, each part by one of a few threads, and written one read
// window at a time by one more thread.
//
// Those two families turn the source into the same bytes however it is cut
// into blocks, as long as each block begins at a unit's start: only the
// shift state runs on from one block to the next. The transfer's thread
// counts, for each part in turn, the bytes its scan will write and the state
// it ends in (no translation needed), so each part gets its place in its
// window's output and the state it begins in before any part is converted.
//
// The state lives in the caller's struct; the functions are called from the
// transfer's thread only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "scan.h"

// Source bytes in one part at most.
constexpr int PartMax = 32 * 1024;
// Parts in hand at once: those of the window being cut, and of the one before.
constexpr int PartSlots = 16;
// Windows' outputs in hand: being written, being converted, being cut, and
// two more, so that the uneven pace of the writer and of the converters'
// wake-ups evens out.
constexpr int PartGroups = 5;
constexpr int PartThreadsMax = 4;

// The bytes the scan writes for a part, and the state after it (the
// shift-writing scans; see WritingLength).
using PartLength = size_t (*)(const unsigned char *str, int n, int tavail, int codeLen, int16_t &flag);

struct PartRing {
    struct Part {
        enum Use { Free, Queued, Converting };
        Use use = Free;
        ScanBlock block{};
        size_t length = 0; // the bytes its scan writes
        int group = 0;
    };
    // The output of one window's parts, in one buffer, written in one go.
    struct Group {
        enum Use { Free, Filling, Ready, Writing };
        Use use = Free;
        unsigned char *out = nullptr;
        size_t len = 0;      // the bytes of the parts given so far
        int pending = 0;     // parts given and not yet converted
        bool sealed = false; // every part given
    };
    Part part[PartSlots];
    Group group[PartGroups];
    int (*scan)(ScanBlock &) = nullptr;
    PartLength length = nullptr; // null for the eight-bit family: a part's length
    int codeLen = 0;
    FILE *target = nullptr;
    int16_t flag = 0; // the state after the last part given
    int submit = 0;   // the slot the next part goes into
    int take = 0;     // the slot a converter takes next
    int fill = 0;     // the group being filled
    int write = 0;    // the group written next
    bool failed = false;
    int error = 0; // errno of the failed write (EIO: a part came out at another length)
    bool quit = false;
    int threads = 0; // converters started; with none, parts are converted and written at once
    std::thread converter[PartThreadsMax];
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

// The tests set it: the parts are then converted and written by the
// transfer's own thread, as when no thread can be had.
extern bool PartsInline;

// How many threads would convert the parts on this machine; parts are worth
// it only with two or more.
int PartThreads();

// Begins: parts of `family` scanned by `scan` (its lengths counted by
// `length`), written to `target` from its current position, the first in
// the shift state `flag`. The groups' buffers are `buffers`, each large
// enough for five bytes per source byte of a window, and ScanSlack.
void StartParts(PartRing &r, int (*scan)(ScanBlock &), PartLength length, TransferFamily family, FILE *target,
                int16_t flag, unsigned char *const (&buffers)[PartGroups]);
// Begins the next window's group, once its buffer has been written.
void BeginGroup(PartRing &r);
// One part of the window: n bytes at str, from a unit's start to a unit's
// end; the last byte of the source when `last`. Waits for a free slot.
void SubmitPart(PartRing &r, const unsigned char *str, int n, bool last);
// Every part of the window given: its group is written once they are converted.
void SealGroup(PartRing &r);
// Waits until the parts of the group begun `back` groups before the one being
// filled (1 or 2) have been converted: their window may be read into again.
void AwaitConverted(PartRing &r, int back);
// A write has failed: the transfer stops.
bool PartsFailed(PartRing &r);
// Waits for every group to be written, ends the threads, and returns the
// shift state after the last part. On a failed write errno is its errno.
int16_t StopParts(PartRing &r);
