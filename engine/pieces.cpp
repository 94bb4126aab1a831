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

static void HelpPieces(PieceRing &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        r.work.wait(held, [&] { return r.quit || r.next < r.count; });
        if (r.next >= r.count)
            return;
        const int k = r.next++;
        Piece &pc = r.piece[k];
        const unsigned char *p = r.p;
        const size_t avail = r.avail;
        held.unlock();
        unsigned char *const out = r.buffer[k];
        unsigned char *o = out;
        pc.chars = 0;
        pc.stop = r.fromUtf8 ? FastOnlyFromUtf8(*r.fast, p, pc.from, pc.to, avail, r.toUtf8, o, pc.chars)
                             : FastOnly(*r.fast, p, pc.from, pc.to, avail, o, pc.chars);
        pc.made = static_cast<size_t>(o - out);
        held.lock();
        pc.done = true;
        r.done.notify_one();
    }
}

bool StartPieces(PieceRing &r)
{
    if (!r.buffer)
        r.buffer = std::make_unique<PieceBuffer[]>(PiecesMax);
    r.quit = false;
    r.count = r.next = 0;
    r.helpers = 0;
    const int want = PartThreads();
    while (r.helpers < want && StartAside(r.helper[r.helpers], [&r] { HelpPieces(r); }))
        r.helpers++;
    if (r.helpers >= 2)
        return true;
    StopPieces(r);
    return false;
}

void StopPieces(PieceRing &r)
{
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.quit = true;
        r.work.notify_all();
    }
    for (int k = 0; k < r.helpers; k++)
        r.helper[k].join();
    r.helpers = 0;
}

size_t GivePieces(PieceRing &r, const unsigned char *p, size_t avail, size_t pos, size_t lim)
{
    const size_t size = r.size < 64 ? 64 : r.size < ChunkMax ? r.size : ChunkMax;
    // A unit starts after a byte below 0x80 in UTF-8, after one below 0x40
    // (a trail byte in no set) in an 8-bit source.
    const unsigned below = r.fromUtf8 ? 0x80 : 0x40;
    std::lock_guard<std::mutex> held(r.lock);
    r.p = p;
    r.avail = avail;
    r.count = r.next = 0;
    size_t from = pos;
    while (from < lim && r.count < PiecesMax) {
        size_t to = lim;
        if (lim - from > size) {
            const size_t nominal = from + size;
            const size_t floor = nominal - std::min(PieceCutSearch, size / 2);
            to = nominal;
            for (size_t q = nominal; q > floor; q--) {
                if (p[q - 1] < below) {
                    to = q;
                    break;
                }
            }
        }
        Piece &pc = r.piece[r.count++];
        pc.from = from;
        pc.to = to;
        pc.done = false;
        from = to;
    }
    r.work.notify_all();
    return from;
}

const Piece &AwaitPiece(PieceRing &r, int k)
{
    std::unique_lock<std::mutex> held(r.lock);
    r.done.wait(held, [&] { return r.piece[k].done; });
    return r.piece[k];
}
