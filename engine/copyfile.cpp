#include "copyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// One buffer of at most 0xFF00 bytes, or the source's size when that is less.
constexpr size_t CopyBufferSize = 65280;
constexpr size_t PageSize = 4096;

// The largest block below `wanted` that the heap will still give, to within
// a factor of two: on Linux no allocator reports its largest free block, so
// the request is halved until one succeeds (no smaller than a page; 0 when
// not even that can be had). It runs only after a failed allocation, which
// with overcommit means a memory limit (ulimit -v, strict overcommit) is near.
static size_t LargestFreeBlock(size_t wanted)
{
    for (size_t size = wanted / 2; size >= PageSize; size /= 2) {
        void *probe = malloc(size);
        if (probe) {
            free(probe);
            return size;
        }
    }
    return 0;
}

// Gives back what the copy holds and returns `error`, taken before closing.
static int Finish(int error, int hsource, int htarget, void *buf)
{
    if (hsource != -1)
        close(hsource);
    if (htarget != -1)
        close(htarget);
    free(buf);
    return error;
}

int copyfile(const char *source, const char *target)
{
    size_t count = CopyBufferSize;

    // O_NONBLOCK: a FIFO without a writer must not hang the open. Only a
    // regular file is copied; the flag means nothing for one.
    const int hsource = open(source, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (hsource == -1)
        return errno;
    struct stat st;
    if (fstat(hsource, &st) != 0)
        return Finish(errno, hsource, -1, nullptr);
    if (!S_ISREG(st.st_mode))
        return Finish(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, hsource, -1, nullptr);

    // An ordinary file, readable and writable as the umask allows.
    const int htarget = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (htarget == -1)
        return Finish(errno, hsource, -1, nullptr);

    if (st.st_size < static_cast<off_t>(count))
        count = static_cast<size_t>(st.st_size);
    // malloc(0) may give NULL; an empty file still gets a (one-byte) buffer.
    void *buf = malloc(count > 0 ? count : 1);
    if (!buf) {
        count = LargestFreeBlock(count);
        if (count == 0 || !(buf = malloc(count)))
            return Finish(ENOMEM, hsource, htarget, nullptr);
    }

    // Read ahead as far as the kernel likes: the source is read once, in order.
    posix_fadvise(hsource, 0, 0, POSIX_FADV_SEQUENTIAL);
    for (;;) {
        const ssize_t got = read(hsource, buf, count);
        if (got == -1) {
            if (errno == EINTR)
                continue;
            return Finish(errno, hsource, htarget, buf);
        }
        if (got == 0)
            break;
        ssize_t put;
        do
            put = write(htarget, buf, static_cast<size_t>(got));
        while (put == -1 && errno == EINTR);
        if (put == -1)
            return Finish(errno, hsource, htarget, buf);
        if (put != got)
            return Finish(ENOSPC, hsource, htarget, buf); // the device is full
    }
    return Finish(0, hsource, htarget, buf);
}
