// The UTF-8 pieces, converted by a few helper threads.
#include "pieces.h"

#include <algorithm>

#include "fastpath.h"
#include "overlap.h"

void ConvertPiece(PieceRing &r, int k, size_t from, size_t to)
{
    Piece &pc = r.piece[k];
    unsigned char *const out = r.buffer[k];
    unsigned char *o = out;
    pc.from = from;
    pc.to = to;
    pc.chars = 0;
    // Every row of the caches in use is filled; the rest is the driver's.
    const auto rest = [](size_t &) { return false; };
    const FastTables &f = *r.fast;
    // Both ways advance o and pc.chars by reference. They may read up to r.avail, past the piece's
    // own end, and pc.stop can fall short of `to`.
    pc.stop = r.fromUtf8 ? SequencesWay<true, true>(f, nullptr, r.toUtf8, r.p, from, to, r.avail, o, pc.chars, rest)
                         : PairsWay<true>(f, nullptr, r.p, from, to, r.avail, o, pc.chars, rest);
    pc.made = static_cast<size_t>(o - out);
}

bool StartPieces(PieceRing &r)
{
    if (!r.buffer)
        r.buffer = std::make_unique<PieceBuffer[]>(PiecesMax);
    // The caller only waits here, so a single helper would never convert two pieces at once.
    if (StartRunner(r.runner, PartThreads(), false) >= 2)
        return true;
    StopRunner(r.runner);
    return false;
}

void StopPieces(PieceRing &r) { StopRunner(r.runner); }

size_t CutPiece(const PieceRing &r, size_t from, size_t lim)
{
    // The upper bound matters for memory: PieceOut is sized for ChunkMax source bytes.
    const size_t size = r.size < 64 ? 64 : r.size < ChunkMax ? r.size : ChunkMax;
    if (lim - from <= size)
        return lim;
    const unsigned below = r.fromUtf8 ? 0x80 : 0x40;
    const size_t nominal = from + size;
    // Halving keeps small pieces advancing: at size 64 the search covers 32 bytes, so a piece has
    // at least 33.
    const size_t floor = nominal - std::min(PieceCutSearch, size / 2);
    for (size_t q = nominal; q > floor; q--)
        if (r.p[q - 1] < below)
            return q;
    // With no such byte in reach, this cut may split a character.
    return nominal;
}
