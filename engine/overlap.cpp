#include "overlap.h"

#include <cerrno>
#include <cstring>

#include "target.h"

// One chunk into window k; true when it is the source's last.
static bool ReadChunk(ReadAhead &r, int k)
{
    // With a chunk of 65536 and 100000 bytes left, the first call reads 65536 and returns false;
    // the second asks for 34464, brings left to 0 and returns true. A short read, at the end or on
    // an error, also counts as the last.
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
        // The window is marked Reading, so the read can run unlocked while the conversion takes
        // windows that are Ready.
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
    // Once the last chunk has been handed over, further calls return the tail alone.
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
    // With keep 16 and a tail of 3, the result starts at byte 13 of the window, and the chunk
    // follows at 16 without a gap.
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
        // For k = 0 and hold = 1 this is window 4. In the first round it has not been converted
        // yet, so its mark must stay. The tail was copied out above, before the reader may
        // overwrite it.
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
        // A read under way is finished first; the reader sees quit at its next wait.
        r.quit = true;
        r.changed.notify_all();
    }
    r.thread.join();
    r.aside = false;
}

// One write, unless one has failed before: after a failure nothing more is
// written, as when the transfer writes itself and stops at its first failure.
static int Write(WriteBehind &w, const unsigned char *buf, size_t len, bool failed)
{
    if (failed)
        return 0;
    TakeAhead(w.target, len);
    errno = 0;
    if (std::fwrite(buf, 1, len, w.target) != len || std::ferror(w.target))
        return errno ? errno : EIO;
    return 0;
}

static void Failed(WriteBehind &w, int error)
{
    if (error && !w.failed) {
        w.failed = true;
        w.error = error;
    }
}

static void WriteLoop(WriteBehind &w)
{
    std::unique_lock<std::mutex> held(w.lock);
    for (;;) {
        w.changed.wait(held, [&] { return w.written < w.handed || w.quit; });
        if (w.written == w.handed)
            return;
        const int k = static_cast<int>(w.written % OverlapRing);
        const bool failed = w.failed;
        held.unlock();
        const int error = Write(w, w.at[k], w.len[k], failed);
        held.lock();
        Failed(w, error);
        w.written++;
        w.changed.notify_all();
    }
}

void StartWriter(WriteBehind &w, FILE *target, off_t size, unsigned char *const (&buffers)[OverlapRing],
                 size_t threadMin)
{
    w.target = target;
    for (int k = 0; k < OverlapRing; k++)
        w.buffer[k] = buffers[k];
    w.handed = w.written = 0;
    w.failed = false;
    w.error = 0;
    w.quit = false;
    w.aside = size > 0 && static_cast<size_t>(size) >= threadMin && StartAside(w.thread, [&w] { WriteLoop(w); });
}

bool HandOver(WriteBehind &w, const unsigned char *buf, size_t len)
{
    if (!w.aside) {
        Failed(w, Write(w, buf, len, w.failed));
        w.handed++;
        w.written++;
        return !w.failed;
    }
    std::lock_guard<std::mutex> held(w.lock);
    const int k = static_cast<int>(w.handed % OverlapRing);
    w.at[k] = buf;
    w.len[k] = len;
    w.handed++;
    w.changed.notify_all();
    return !w.failed;
}

void AwaitWritten(WriteBehind &w, size_t count)
{
    if (!w.aside)
        return;
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&] { return w.written >= count; });
}

unsigned char *WriteOut(WriteBehind &w, unsigned char *buf, size_t len)
{
    HandOver(w, buf, len);
    if (!w.aside)
        return buf;
    // The next buffer in turn is free once the one handed over before it was written.
    if (w.handed >= OverlapRing)
        AwaitWritten(w, w.handed - OverlapRing + 1);
    return w.buffer[w.handed % OverlapRing];
}

void FailWrites(WriteBehind &w, int error)
{
    std::lock_guard<std::mutex> held(w.lock);
    Failed(w, error);
}

bool WriterFailed(WriteBehind &w)
{
    std::lock_guard<std::mutex> held(w.lock);
    return w.failed;
}

void StopWriter(WriteBehind &w)
{
    if (w.aside) {
        {
            std::unique_lock<std::mutex> held(w.lock);
            w.changed.wait(held, [&] { return w.written == w.handed; });
            w.quit = true;
            w.changed.notify_all();
        }
        w.thread.join();
        w.aside = false;
    }
    if (w.failed)
        errno = w.error;
}
