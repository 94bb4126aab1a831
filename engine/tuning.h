// How one conversion goes about its work, where the output does not depend
// on it: the scan path and the sizes at which a source is read ahead, cut
// into parts and converted by several threads. A job makes one and hands it
// down; the tests and the fuzz targets set its fields per conversion (small
// sizes, so that small sources take the threaded paths too).
#pragma once

#include <cstddef>
#include <cstdint>

// The ways a block's scan is built: a 64-bit word at a time (any machine),
// SSE2 (every x86-64) and AVX2 (x86-64 machines that have it). Every path
// gives the same output.
enum ScanPath { ScanWord, ScanSSE2, ScanAVX2, ScanPathCount };
const char *ScanPathName(ScanPath path);
bool ScanPathRuns(ScanPath path);
// The fastest path the machine runs, unless TOLVANE_SCAN (word, sse2 or avx2)
// names another that it runs. Chosen once, on the first call, from any
// thread (a function-local static: its initialisation is race-free).
ScanPath DefaultScanPath();

struct Tuning {
    ScanPath Scan = DefaultScanPath();
    // A source under this many bytes is read and written by the transfer's
    // own thread, where starting a thread costs more than it saves.
    size_t OverlapMin = 1024 * 1024;
    // The size the transfer cuts parts to (at most PartMax, parts.h).
    size_t PartSize = 32 * 1024;
    // The parts converted and written by the transfer's own thread, as when
    // no thread can be had.
    bool PartsInline = false;
    // From this size a source has every row of its look-up tables filled
    // before it is converted or validated.
    uint64_t WholeRowsMin = 256 * 1024;
    // A large 8-bit source into UTF-8, or a large UTF-8 source, is cut into
    // pieces of this many bytes at most.
    size_t Utf8PieceSize = 16 * 1024;
    // From this size a source is counted in parts at once.
    uint64_t CountSplitMin = 1 << 20;
    // False makes every file the job creates a named one, as on file
    // systems without unnamed files (O_TMPFILE), so that the tests reach
    // those ways.
    bool UnnamedFiles = true;
};
