#include "overlap.h"

#include <cerrno>
#include <cstring>

#include "target.h"

// One chunk into window k; true when it is the source's last.
static bool ReadChunk(ReadAhead &r, int k)
{
    size_t want = r.chunk;
    if (static_cast<off_t>(want) > r.left)
        want = static_cast<size_t>(r.left);
    const size_t got = want ? std::fread(r.window[k] + r.keep, 1, want, r.source) : 0;
    r.got[k] = got;
    r.left -= static_cast<off_t>(got);
    return got < want || r.left == 0;
}

// The windows are read into in turn, each once the conversion has let go of
// it; the thread ends after the last chunk.
static void ReadLoop(ReadAhead &r)
{
    std::unique_lock<std::mutex> held(r.lock);
    for (;;) {
        const int k = r.fill;
        r.changed.wait(held, [&] { return r.quit || r.use[k] == ReadAhead::Free; });
        if (r.quit)
            return;
        r.use[k] = ReadAhead::Reading;
        held.unlock();
        const bool last = ReadChunk(r, k);
        held.lock();
        r.last[k] = last;
        r.use[k] = ReadAhead::Ready;
        r.fill = (k + 1) % OverlapRing;
        r.changed.notify_all();
        if (last)
            return;
    }
}

void StartReader(ReadAhead &r, FILE *source, off_t size, unsigned char *const (&windows)[OverlapRing], size_t keep,
                 size_t chunk, bool thread, int hold, size_t threadMin)
{
    r.hold = hold;
    r.source = source;
    r.keep = keep;
    r.chunk = chunk;
    r.left = size > 0 ? size : 0;
    for (int k = 0; k < OverlapRing; k++) {
        r.window[k] = windows[k];
        r.use[k] = ReadAhead::Free;
        r.got[k] = 0;
        r.last[k] = false;
    }
    r.fill = r.next = 0;
    r.ended = false;
    r.quit = false;
    r.aside = thread && r.left > 0 && static_cast<size_t>(r.left) >= threadMin && StartAside(r.thread, [&r] { ReadLoop(r); });
}

unsigned char *NextChunk(ReadAhead &r, const unsigned char *from, size_t tail, size_t *len, bool *end)
{
    const int k = r.next;
    size_t got = 0;
    if (!r.ended) {
        if (r.aside) {
            std::unique_lock<std::mutex> held(r.lock);
            r.changed.wait(held, [&] { return r.use[k] == ReadAhead::Ready; });
        } else {
            r.last[k] = ReadChunk(r, k);
        }
        got = r.got[k];
        r.ended = r.last[k];
    }
    unsigned char *start = r.window[k] + r.keep - tail;
    std::memmove(start, from - tail, tail);
    *len = tail + got;
    *end = r.ended;
    if (r.aside) {
        std::lock_guard<std::mutex> held(r.lock);
        // The window taken `hold` chunks before (the one `from` lay in, when
        // only one is held) may be read into again.
        const int before = (k + OverlapRing - r.hold) % OverlapRing;
        r.use[k] = ReadAhead::Converting;
        if (r.use[before] == ReadAhead::Converting)
            r.use[before] = ReadAhead::Free;
        r.changed.notify_all();
    }
    // Read in this thread, the chunks take turns in the fewest windows, which stay in the cache.
    r.next = (k + 1) % (r.aside ? OverlapRing : r.hold + 1);
    return start;
}

void StopReader(ReadAhead &r)
{
    if (!r.aside)
        return;
    {
        std::lock_guard<std::mutex> held(r.lock);
        r.quit = true;
        r.changed.notify_all();
    }
    r.thread.join();
    r.aside = false;
}

static void WriteLoop(WriteBehind &w)
{
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        const int k = w.write;
        w.changed.wait(held, [&] { return w.pending[k] || w.quit; });
        if (!w.pending[k])
            return;
        const bool failed = w.failed;
        held.unlock();
        // After a failure nothing more is written, as when the transfer
        // writes itself and stops at its first failure.
        int error = 0;
        if (!failed) {
            TakeAhead(w.target, w.len[k]);
            errno = 0;
            if (std::fwrite(w.buffer[k], 1, w.len[k], w.target) != w.len[k] || std::ferror(w.target))
                error = errno ? errno : EIO;
        }
        held.lock();
        if (error) {
            w.failed = true;
            w.error = error;
        }
        w.pending[k] = false;
        w.write = (k + 1) % OverlapRing;
        w.changed.notify_all();
    }
}

void StartWriter(WriteBehind &w, FILE *target, off_t size, unsigned char *const (&buffers)[OverlapRing],
                 size_t threadMin)
{
    w.target = target;
    for (int k = 0; k < OverlapRing; k++) {
        w.buffer[k] = buffers[k];
        w.pending[k] = false;
    }
    w.fill = w.write = 0;
    w.failed = false;
    w.error = 0;
    w.quit = false;
    w.aside = size > 0 && static_cast<size_t>(size) >= threadMin && StartAside(w.thread, [&w] { WriteLoop(w); });
}

unsigned char *WriteOut(WriteBehind &w, unsigned char *buf, size_t len)
{
    if (!w.aside) {
        TakeAhead(w.target, len);
        if (std::fwrite(buf, 1, len, w.target) != len || std::ferror(w.target))
            w.failed = true;
        return buf;
    }
    const int k = w.fill, next = (k + 1) % OverlapRing;
    std::unique_lock<std::mutex> held(w.lock);
    w.len[k] = len;
    w.pending[k] = true;
    w.changed.notify_all();
    w.changed.wait(held, [&] { return !w.pending[next]; });
    w.fill = next;
    return w.buffer[next];
}

bool WriterFailed(WriteBehind &w)
{
    if (!w.aside)
        return w.failed;
    std::lock_guard<std::mutex> held(w.lock);
    return w.failed;
}

void StopWriter(WriteBehind &w)
{
    if (!w.aside)
        return;
    {
        std::unique_lock<std::mutex> held(w.lock);
        w.changed.wait(held, [&] {
            for (const bool p : w.pending)
                if (p)
                    return false;
            return true;
        });
        w.quit = true;
        w.changed.notify_all();
    }
    w.thread.join();
    w.aside = false;
    if (w.failed)
        errno = w.error;
}
