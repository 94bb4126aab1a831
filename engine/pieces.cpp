// The UTF-8 pieces, converted by a few helper threads.
#include "pieces.h"

#include <algorithm>

#include "fastpath.h"
#include "overlap.h"

// The fast way of FastToUtf8 alone, from i up to the first unit that starts
// at lim or needs the slow way; every row of f.utf8 is filled. Returns
// where it stopped; adds the characters passed to chars.
static size_t FastOnly(const FastTables &f, const unsigned char *p, size_t i, size_t lim, size_t avail,
                       unsigned char *&o, uint64_t &chars)
{
    const TextScans s = f.scans;
    const uint32_t *const cache = f.utf8.entry.get();
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(s, p, i, lim, o, chars);
            continue;
        }
        const size_t j = s.pairs(p, i, lim, avail, cache, o, chars);
        if (j != i) {
            i = j;
            continue;
        }
        if (i + 1 >= avail)
            break;
        const uint32_t v = cache[b << 8 | p[i + 1]];
        if (!v)
            break;
        std::memcpy(o, &v, 4);
        o += v >> 24;
        chars++;
        i += 2;
    }
    return i;
}

// The fast way of FastFromUtf8 alone, likewise: ASCII runs, runs of 3-byte
// sequences, and each 2- or 3-byte sequence with an entry; every row of the
// cache in use is filled.
static size_t FastOnlyFromUtf8(const FastTables &f, const unsigned char *p, size_t i, size_t lim, size_t avail,
                               bool toUtf8, unsigned char *&o, uint64_t &chars)
{
    const TextScans s = f.scans;
    const uint32_t *const forms = f.form.entry.get();
    const uint16_t *const words = f.word.entry.get();
    while (i < lim) {
        const unsigned b = p[i];
        if (b < 0x80) {
            i = CountAscii(s, p, i, lim, o, chars);
            continue;
        }
        if (s.words && b >= 0xE0 && b <= 0xEF) {
            const size_t j = toUtf8 ? s.forms(p, i, lim, avail, forms, o, chars)
                                    : s.words(p, i, lim, avail, words, o, chars);
            if (j != i) {
                i = j;
                continue;
            }
        }
        uint32_t ch = 0;
        const unsigned len = ShortSequence(p, i, ch);
        if (!len || i + len > avail)
            break;
        if (toUtf8) {
            const uint32_t v = forms[ch];
            std::memcpy(o, &v, 4);
            o += v >> 24;
        } else {
            const uint16_t w = words[ch];
            if (!w)
                break;
            std::memcpy(o, &w, 2);
            o += 2;
        }
        chars++;
        i += len;
    }
    return i;
}

void ConvertPiece(PieceRing &r, int k, size_t from, size_t to)
{
    Piece &pc = r.piece[k];
    unsigned char *const out = r.buffer[k];
    unsigned char *o = out;
    pc.from = from;
    pc.to = to;
    pc.chars = 0;
    pc.stop = r.fromUtf8 ? FastOnlyFromUtf8(*r.fast, r.p, from, to, r.avail, r.toUtf8, o, pc.chars)
                         : FastOnly(*r.fast, r.p, from, to, r.avail, o, pc.chars);
    pc.made = static_cast<size_t>(o - out);
}

bool StartPieces(PieceRing &r)
{
    if (!r.buffer)
        r.buffer = std::make_unique<PieceBuffer[]>(PiecesMax);
    if (StartRunner(r.runner, PartThreads(), false) >= 2)
        return true;
    StopRunner(r.runner);
    return false;
}

void StopPieces(PieceRing &r) { StopRunner(r.runner); }

size_t CutPiece(const PieceRing &r, size_t from, size_t lim)
{
    const size_t size = r.size < 64 ? 64 : r.size < ChunkMax ? r.size : ChunkMax;
    if (lim - from <= size)
        return lim;
    // A unit starts after a byte below 0x80 in UTF-8, after one below 0x40
    // (a trail byte in no set) in an 8-bit source.
    const unsigned below = r.fromUtf8 ? 0x80 : 0x40;
    const size_t nominal = from + size;
    const size_t floor = nominal - std::min(PieceCutSearch, size / 2);
    for (size_t q = nominal; q > floor; q--)
        if (r.p[q - 1] < below)
            return q;
    return nominal;
}
