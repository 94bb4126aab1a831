// A large 8-bit source into UTF-8, or a UTF-8 source, in pieces: each window
// is cut into pieces of up to a chunk, each just after a byte below 0x40 (a
// trail byte in none of the 8-bit sets), or below 0x80 in UTF-8, so most
// likely a unit's start; and a few threads convert the pieces at once as far
// as the fast way goes (FastOnly, FastOnlyFromUtf8). The driver takes
// them in turn: it keeps a piece's output when the piece began where the one
// before ended, and converts what is left of a piece the usual way (a slow
// unit, say, or a piece not begun where the one before ended).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "fastpath.h"
#include "parts.h"

// A window's pieces, given in one round or more.
constexpr int PiecesMax = WindowSize / ChunkMax + 1;
constexpr size_t PieceCutSearch = 1024;
// A piece's output: three bytes for two at most, and a vector's stores past it.
constexpr size_t PieceOut = ChunkMax / 2 * 3 + 8 + 128;

struct Piece {
    size_t from = 0, to = 0; // in the window
    size_t stop = 0;         // where the fast way stopped
    uint64_t chars = 0;
    size_t made = 0; // its output's bytes
    bool done = false;
};

// A piece's output.
using PieceBuffer = unsigned char[PieceOut];

// The pieces of one conversion and their helpers: made by its driver, which
// sets what comes before `piece`, starts and stops the helpers, and gives and
// awaits the pieces. A helper reads the window, the tables (filled before it
// starts) and its piece's bounds, and writes only its piece and the piece's
// buffer, under the lock's order: nothing else is shared.
struct PieceRing {
    const FastTables *fast = nullptr; // every row the pieces may meet filled
    size_t size = 16 * 1024;          // the pieces' size at most (Tuning::Utf8PieceSize)
    std::unique_ptr<PieceBuffer[]> buffer; // one for each piece, made when the helpers start
    const unsigned char *p = nullptr; // the window, as the driver has it
    size_t avail = 0;
    bool fromUtf8 = false; // a UTF-8 source (else an 8-bit one into UTF-8)
    bool toUtf8 = false;   // of a UTF-8 source: into UTF-8 (its forms), else into an 8-bit target
    Piece piece[PiecesMax];
    int count = 0; // pieces given in this window
    int next = 0;  // the piece a helper takes next
    bool quit = false;
    int helpers = 0;
    std::thread helper[PartThreadsMax];
    std::mutex lock;
    // Notified with the lock held: pieces given or the end (work); a piece done (done).
    std::condition_variable work, done;
};

// Starts the helpers; false when fewer than two could be had.
bool StartPieces(PieceRing &r);
void StopPieces(PieceRing &r);
// Gives the helpers the window's bytes from pos on, in pieces, up to lim or
// as far as PiecesMax pieces go; returns where they end.
size_t GivePieces(PieceRing &r, const unsigned char *p, size_t avail, size_t pos, size_t lim);
// Waits for piece k of the window.
const Piece &AwaitPiece(PieceRing &r, int k);
