// A transfer's reads and writes, each in a thread of its own while it
// converts (DESIGN.md, "Overlap threads"): the same calls, sizes and order as
// without the threads, which a small source does without.
//
// The state lives in the caller's struct, one per transfer; the functions
// are called from the transfer's thread only. The reader or writer thread
// shares the struct (under its lock) and the windows or buffers it hands
// over, each used by one side at a time, and ends in StopReader or
// StopWriter.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

// Starts `body` on a thread of its own; false when no thread can be had, and
// then the caller does the work itself.
template <class Body>
inline bool StartAside(std::thread &thread, Body body)
{
    try {
        thread = std::thread(body);
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// Buffers in each ring: the threads are woken late at times, and a few
// buffers in hand keep the conversion from waiting for them.
constexpr int OverlapRing = 5;

// Reads ahead into a ring of windows, each `keep` bytes of room for what the
// last chunk left unconverted, then `chunk` bytes read. One is converted
// while the next chunks are read into the others.
struct ReadAhead {
    enum Use { Free, Reading, Ready, Converting };
    FILE *source = nullptr;
    unsigned char *window[OverlapRing] = {};
    size_t keep = 0, chunk = 0;
    off_t left = 0;          // bytes still to read: no more than the size at the start
    Use use[OverlapRing] = {};
    size_t got[OverlapRing] = {}; // bytes read into each window
    bool last[OverlapRing] = {};  // its chunk is the source's last
    int fill = 0;            // the window the next read goes into (they go round in turn)
    int next = 0;            // the window NextChunk takes next
    bool ended = false;      // NextChunk has handed over the last chunk
    bool quit = false;
    bool aside = false;      // a thread reads
    int hold = 1;            // windows the conversion holds: the last few taken
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed; // notified, with the lock held, on every change
};

// Begins reading `source` (from its current position) for at most `size`
// bytes into the windows, each keep + chunk bytes and more; in a thread of
// its own if `thread` and `size` is threadMin bytes or more.
void StartReader(ReadAhead &r, FILE *source, off_t size, unsigned char *const (&windows)[OverlapRing], size_t keep,
                 size_t chunk, bool thread, int hold, size_t threadMin);
// The next chunk. The `tail` bytes before `from` (at most keep), which the
// conversion has not consumed, are copied to just before it, so that the
// returned pointer is where they begin, followed by the chunk; *len is the
// whole length. *end: the source has no more to read (at its end, at `size`,
// or a read failed; the stream's indicators tell which once StopReader has
// returned). The window that `from` lay in is read into again.
unsigned char *NextChunk(ReadAhead &r, const unsigned char *from, size_t tail, size_t *len, bool *end);
// Ends the reads; the stream's error indicator is then as the reads left it.
void StopReader(ReadAhead &r);

// Writes from a ring of buffers, handed over in turn: one is filled while
// the ones before it are written.
struct WriteBehind {
    FILE *target = nullptr;
    unsigned char *buffer[OverlapRing] = {};
    const unsigned char *at[OverlapRing] = {}; // what was handed over in each
    size_t len[OverlapRing] = {};
    size_t handed = 0, written = 0; // buffers handed over, and written: the k-th is k % OverlapRing
    bool failed = false;
    int error = 0; // errno of the failed write
    bool quit = false;
    bool aside = false; // a thread writes
    std::thread thread;
    std::mutex lock;
    std::condition_variable changed; // notified, with the lock held, on every change
};

// Begins the writes to `target` for a source of `size` bytes, in a thread of
// their own from threadMin bytes on. The transfer fills the first buffer,
// then whichever buffer WriteOut returns.
void StartWriter(WriteBehind &w, FILE *target, off_t size, unsigned char *const (&buffers)[OverlapRing],
                 size_t threadMin);
// Writes the `len` bytes at `buf` (the buffer being filled) and returns the
// buffer to fill next, whose own write has ended by then.
unsigned char *WriteOut(WriteBehind &w, unsigned char *buf, size_t len);
// Hands over the `len` bytes at buf, in the next buffer in turn (or written
// at once without the thread), and does not wait; false once a write has
// failed, after which nothing more is written.
bool HandOver(WriteBehind &w, const unsigned char *buf, size_t len);
// Waits until the first `count` buffers handed over are written.
void AwaitWritten(WriteBehind &w, size_t count);
// The transfer has failed otherwise (errno `error`): nothing more is written.
void FailWrites(WriteBehind &w, int error);
// A write has failed: the transfer stops.
bool WriterFailed(WriteBehind &w);
// Waits for the last write. Then, after a failure, errno is its error (a
// failed write's leaves the stream's error indicator set); errno is left
// alone otherwise.
void StopWriter(WriteBehind &w);
