// A large 8-bit source into UTF-8, or a UTF-8 source, in pieces that a few
// threads convert at once as far as the fast way goes (DESIGN.md, "UTF-8
// pieces"); the driver takes them in turn and converts the rest the usual way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fastpath.h"
#include "runner.h"

// A window's pieces, given in one round or more.
constexpr int PiecesMax = WindowSize / ChunkMax + 1;
static_assert(PiecesMax <= RunPartsMax, "a round holds a window's pieces");
constexpr size_t PieceCutSearch = 1024;
// A piece's output: three bytes for two at most, and a vector's stores past it.
constexpr size_t PieceOut = ChunkMax / 2 * 3 + 8 + 128;

struct Piece {
    size_t from = 0, to = 0; // in the window
    size_t stop = 0;         // where the fast way stopped
    uint64_t chars = 0;
    size_t made = 0; // its output's bytes
};

// A piece's output.
using PieceBuffer = unsigned char[PieceOut];

// The pieces of one conversion and their runner: made by its driver, which
// sets what comes before `piece`, starts and stops the runner's helpers, and
// runs the pieces. A helper reads the window, the tables (filled before it
// starts) and its piece's bounds, and writes only its piece and the piece's
// buffer: nothing else is shared.
struct PieceRing {
    const FastTables *fast = nullptr; // every row the pieces may meet filled
    size_t size = 16 * 1024;          // the pieces' size at most (Tuning::Utf8PieceSize)
    std::unique_ptr<PieceBuffer[]> buffer; // one for each piece, made when the helpers start
    const unsigned char *p = nullptr; // the window, as the driver has it
    size_t avail = 0;
    bool fromUtf8 = false; // a UTF-8 source (else an 8-bit one into UTF-8)
    bool toUtf8 = false;   // of a UTF-8 source: into UTF-8 (its forms), else into an 8-bit target
    Piece piece[PiecesMax];
    PartRunner runner;
};

// Starts the helpers; false when fewer than two could be had.
bool StartPieces(PieceRing &r);
void StopPieces(PieceRing &r);
// Where the piece from `from` ends: at lim, or within PieceCutSearch bytes
// before its size, after the last byte below 0x80 in UTF-8, below 0x40 in an
// 8-bit source (a trail byte in none of their sets).
size_t CutPiece(const PieceRing &r, size_t from, size_t lim);
// Piece k, [from, to) of the window, converted as far as the fast way goes.
void ConvertPiece(PieceRing &r, int k, size_t from, size_t to);

// The window's bytes from pos on, in pieces, up to lim or as far as
// PiecesMax pieces go, converted at once; take(piece, its output) is called
// for each in turn, and returns false when the rest are not wanted (they are
// still awaited: they read the window). Returns where the pieces end.
template <class Take>
size_t RunPieces(PieceRing &r, const unsigned char *p, size_t avail, size_t pos, size_t lim, Take take)
{
    struct Family {
        PieceRing &r;
        Take &take;
        uint64_t Cut(int, uint64_t from, uint64_t lim) const
        {
            return CutPiece(r, static_cast<size_t>(from), static_cast<size_t>(lim));
        }
        void Convert(int k, const RunPart &part)
        {
            ConvertPiece(r, k, static_cast<size_t>(part.from), static_cast<size_t>(part.to));
        }
        bool Settle(int k, const RunPart &) { return take(static_cast<const Piece &>(r.piece[k]), r.buffer[k]); }
    } family{r, take};
    r.p = p;
    r.avail = avail;
    return static_cast<size_t>(RunRound(r.runner, family, pos, lim, PiecesMax));
}
