// The stream transfer: a whole source stream into a target stream by one method.
#pragma once

#include <cstdint>
#include <cstdio>

#include "codes.h"
#include "tuning.h"

// Shift state of the HZ or JIS text being written or read: 1 in double-byte
// mode, 0 in single-byte mode. Shared with the conversion job: a transfer of
// a family that uses it begins its stream in state 0 whatever it holds, and
// sets it to the state the stream ended in before it returns; nothing reads
// it in between.
extern int16_t CtrlFlag;

// The family of a single-stage method (PairFamily, codes.h); FamilyNone for any
// other number.
TransferFamily FamilyOf(uint16_t Method);

// The sequences a family writes or reads; null for the eight-bit family.
const ShiftCodes *CtrlCodesOf(TransferFamily family);

// A look at the source beside its conversion in parts, part by part, by the
// converter that converted it, while its bytes are in that core's cache
// (DESIGN.md, "The look"). `look` gets the n bytes a part's conversion consumed, at p: they begin a
// unit in the shift state `flag` (0 for an 8-bit source), and avail bytes
// from p may be read (n when the source ends after them). For the eight-bit
// family `out` holds the part's output, unit for unit in step with p (else
// it is null). Its result goes into slot `slot` (below RunPartsMax, runner.h),
// and `take` is called for the slots in source order, each once its part is
// settled and before the slot is used again. Both are called from any
// converter thread, `take` from one at a time, and get `state`, the looker's
// own.
struct SourceLook {
    void (*look)(void *state, int slot, const unsigned char *p, const unsigned char *out, size_t n, size_t avail,
                 int16_t flag);
    void (*take)(void *state, int slot);
    void *state;
};
// Whether a transfer of the source goes in parts (a regular file of
// tuning.OverlapMin bytes or more, on a machine with cores to spare), which a
// SourceLook can look at.
bool TransfersInParts(FILE *FSource, const Tuning &tuning);

// What a transfer lost, as it wrote it: units written as the fill, pairs
// written as two zero bytes, and units that are no character of the
// source's set (the count's classes, count.h).
struct LossTally {
    uint64_t fills = 0, rejected = 0, suspect = 0;
    void Add(const LossTally &t)
    {
        fills += t.fills;
        rejected += t.rejected;
        suspect += t.suspect;
    }
};
// What a transfer tells besides its result: whether it handed every byte of
// its source to its look, part by part (false without a look, or when it did
// not go in parts), and how many of a reading family's parts it converted
// again because their guessed start was wrong (the tests look at it). Given
// `classes` (count.h: PrepareCount for the whole conversion, rows filled or
// not), it tallies what it lost as it writes it (`lost`); the classes are
// the caller's, and the transfer fills their rows as it meets them.
struct CountTables;
struct TransferStats {
    bool looked = false;
    size_t redone = 0;
    CountTables *classes = nullptr;
    LossTally lost;
};

// Converts the whole file behind FSource (from offset 0, whatever its position)
// into FTarget (from offset 0) by `Method`, the way `tuning` says (a scan
// path the machine cannot run stands for the default one), with `look`
// (null: none) looking at the source if the transfer goes in parts; `stats`
// (null: not wanted) gets what it tells besides. The file behind FSource
// must already hold all that was written through it. A failed write leaves
// FTarget's error indicator set and stops the transfer. Returns 0, or 1 when
// the source could not be read to the size it had at the start (a read
// error, or a file shortened meanwhile).
//
// What one transfer changes is its own, made for it and let go before it
// returns; the threads it starts share only what it hands them, and end
// before it returns. Besides the streams, it shares with the rest of the
// process CtrlFlag, the default scan path (tuning.h) and the job's registry
// of its own files (target.h). So one transfer at a time in a process: calls
// must not overlap, from two threads or otherwise (a front end that converts
// several files at once runs each in a process of its own).
int TransferWith(uint16_t Method, FILE *FSource, FILE *FTarget, const Tuning &tuning, const SourceLook *look = nullptr,
                 TransferStats *stats = nullptr);
// TransferWith with the default Tuning and no look.
int StartTransfer(uint16_t Method, FILE *FSource, FILE *FTarget);
