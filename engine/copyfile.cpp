#include "copyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "target.h"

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

// Gives back what the copy holds and returns `error`, taken before closing;
// the new file goes, and the old target stays as it was.
static int Finish(JobTarget &t, int error, int hsource, int htarget, void *buf)
{
    if (hsource != -1)
        close(hsource);
    if (htarget != -1)
        close(htarget);
    free(buf);
    DiscardTarget(t);
    return error;
}

int copyfile(const char *source, const char *target)
{
    JobTarget t;
    return CopyWith(source, target, t, nullptr);
}

int CopyWith(const char *source, const char *target, JobTarget &t, bool *sourceFailed)
{
    size_t count = CopyBufferSize;
    bool unwanted = false;
    bool &sourceFault = sourceFailed ? *sourceFailed : unwanted;

    sourceFault = true;
    struct stat st;
    const int hsource = OpenSource(source, &st);
    if (hsource == -1)
        return errno;

    sourceFault = false;
    int htarget = -1;
    const int opened = OpenTarget(t, target, st, &htarget);
    if (opened != 0)
        return Finish(t, opened, hsource, -1, nullptr);

    if (st.st_size < static_cast<off_t>(count))
        count = static_cast<size_t>(st.st_size);
    // malloc(0) may give NULL; an empty file still gets a (one-byte) buffer.
    void *buf = malloc(count > 0 ? count : 1);
    if (!buf) {
        count = LargestFreeBlock(count);
        if (count == 0 || !(buf = malloc(count)))
            return Finish(t, ENOMEM, hsource, htarget, nullptr);
    }

    // Read ahead as far as the kernel likes: the source is read once, in order.
    posix_fadvise(hsource, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The new file's blocks taken at once, not write by write (about a
    // sixth of the copy's time on ext4); a refusal changes nothing, as the
    // writes then fail or succeed on their own. A target written in place
    // is not grown ahead of its content.
    if (st.st_size > 0 && t.how != TargetInPlace)
        (void)fallocate(htarget, 0, 0, st.st_size);
    off_t copied = 0;
    while (copied < st.st_size) {
        ssize_t got = read(hsource, buf, count);
        if (got == -1) {
            if (errno == EINTR)
                continue;
            sourceFault = true;
            return Finish(t, errno, hsource, htarget, buf);
        }
        if (got == 0)
            break;
        // What the source gained since it was opened is not copied.
        if (got > st.st_size - copied)
            got = static_cast<ssize_t>(st.st_size - copied);
        ssize_t put;
        do
            put = write(htarget, buf, static_cast<size_t>(got));
        while (put == -1 && errno == EINTR);
        if (put == -1)
            return Finish(t, errno, hsource, htarget, buf);
        if (put != got)
            return Finish(t, ENOSPC, hsource, htarget, buf); // the device is full
        copied += put;
    }
    // A source cut short meanwhile (by another program) was not copied whole.
    if (copied < st.st_size) {
        sourceFault = true;
        return Finish(t, EIO, hsource, htarget, buf);
    }
    int error = SealTarget(t, htarget);
    close(hsource);
    if (close(htarget) != 0 && error == 0)
        error = errno;
    free(buf);
    if (error == 0)
        error = PlaceTarget(t);
    if (error != 0)
        DiscardTarget(t);
    return error;
}
