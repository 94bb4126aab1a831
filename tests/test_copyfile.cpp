// The raw copy. This program is linked with --wrap=read,--wrap=write,
// --wrap=malloc,--wrap=close,--wrap=fsync, so the tests see each pass of the
// copy, can refuse memory and can fail the target's close and flush.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "copyfile.h"
#include "target.h"
#include "support.h"

namespace {

struct Read {
    size_t asked;
    ssize_t got;
};
bool Watching = false;          // record and interfere only inside Copy()
std::vector<Read> Reads;        // every read of the copy
std::vector<size_t> Writes;     // the count of every write of the copy
size_t MallocLimit = 0;         // larger requests fail; 0: no limit
bool MallocZeroGivesNull = false;
bool WritesComeShort = false;   // every write stores one byte less
int CloseError = 0;             // errno for the close of a descriptor open for writing
int FsyncError = 0;             // errno for every fsync
int ReadError = 0;              // errno for every read
bool ReadsEndEarly = false;     // every read finds the end of the file
bool SourceFailed = false;      // what the last Copy() told of the failure
bool SyncCopy = false;          // the next Copy() flushes its target to the disk

} // namespace

extern "C" {
ssize_t __real_read(int fd, void *buf, size_t count);
ssize_t __real_write(int fd, const void *buf, size_t count);
void *__real_malloc(size_t size);
int __real_close(int fd);
int __real_fsync(int fd);

int __wrap_close(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    const int r = __real_close(fd);
    if (Watching && CloseError && flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
        errno = CloseError;
        return -1;
    }
    return r;
}

int __wrap_fsync(int fd)
{
    if (Watching && FsyncError) {
        errno = FsyncError;
        return -1;
    }
    return __real_fsync(fd);
}

ssize_t __wrap_read(int fd, void *buf, size_t count)
{
    if (Watching && ReadError) {
        errno = ReadError;
        return -1;
    }
    const ssize_t got = Watching && ReadsEndEarly ? 0 : __real_read(fd, buf, count);
    if (Watching)
        Reads.push_back({count, got});
    return got;
}

ssize_t __wrap_write(int fd, const void *buf, size_t count)
{
    if (!Watching)
        return __real_write(fd, buf, count);
    Writes.push_back(count);
    return __real_write(fd, buf, WritesComeShort && count > 0 ? count - 1 : count);
}

void *__wrap_malloc(size_t size)
{
    if (Watching && ((MallocLimit && size > MallocLimit) || (MallocZeroGivesNull && size == 0)))
        return nullptr;
    return __real_malloc(size);
}
}

namespace {

// One copy with the interference set up before; the watch ends with it.
int Copy(const std::string &source, const std::string &target)
{
    Reads.clear();
    Writes.clear();
    Watching = true;
    SourceFailed = !SourceFailed; // (flipped first: CopyWith must set it either way)
    JobTarget t;
    t.sync = SyncCopy;
    const int result = CopyWith(source.c_str(), target.c_str(), t, &SourceFailed);
    Watching = false;
    MallocLimit = 0;
    MallocZeroGivesNull = WritesComeShort = ReadsEndEarly = false;
    CloseError = FsyncError = ReadError = 0;
    SyncCopy = false;
    return result;
}

// Every byte value, line ends and 0x1A among them.
std::string Pattern(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>(i * 7 + i / 256);
    return s;
}

std::vector<size_t> Passes()
{
    std::vector<size_t> passes;
    for (const Read &r : Reads)
        if (r.got > 0)
            passes.push_back(static_cast<size_t>(r.got));
    return passes;
}

} // namespace

// The buffer is the file's size up to 65,280 bytes; larger files take passes
// of 65,280 bytes and the rest.
TEST(Copy, PassesAndBufferSize)
{
    const struct {
        size_t size;
        size_t buffer;
        std::vector<size_t> passes;
    } cases[] = {
        {0, 0, {}},
        {100, 100, {100}},
        {65280, 65280, {65280}},
        {65536, 65280, {65280, 256}},
        {70000, 65280, {65280, 4720}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        ScratchDir dir;
        WriteFile("src", Pattern(c.size));
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(Copy("src", "dst"), 0);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_EQ(ReadFile("dst"), Pattern(c.size));
        EXPECT_EQ(Passes(), c.passes);
        EXPECT_EQ(Writes, c.passes);
        for (const Read &r : Reads)
            EXPECT_EQ(r.asked, c.buffer);
    }
}

// An empty file asks for a buffer of 0 bytes, and a NULL from malloc(0) is
// not a lack of memory.
TEST(Copy, EmptySourceWhenMallocZeroGivesNull)
{
    ScratchDir dir;
    WriteFile("src", "");
    WriteFile("dst", "old");
    MallocZeroGivesNull = true;
    EXPECT_EQ(Copy("src", "dst"), 0);
    EXPECT_TRUE(Exists("dst"));
    EXPECT_EQ(ReadFile("dst"), "");
}

// Short of memory, the copy retries once with the largest block the heap
// still gives (halving: 32,640, 16,320, 8,160 bytes under a limit of 10,000).
TEST(Copy, FallbackBufferWhenMemoryIsShort)
{
    ScratchDir dir;
    WriteFile("src", Pattern(70000));
    MallocLimit = 10000;
    EXPECT_EQ(Copy("src", "dst"), 0);
    EXPECT_EQ(ReadFile("dst"), Pattern(70000));
    ASSERT_FALSE(Reads.empty());
    for (const Read &r : Reads)
        EXPECT_EQ(r.asked, 8160u);
}

TEST(Copy, Failures)
{
    const struct {
        const char *name;
        std::function<void()> prepare;
        const char *source, *target;
        int result;
        bool targetMade; // the target exists afterwards (a new one goes with a failure)
        bool sourceFailed; // the failure is the source's, not the target's
    } cases[] = {
        {"source missing", {}, "none", "dst", ENOENT, false, true},
        {"source is a directory", [] { mkdir("dir", 0755); }, "dir", "dst", EISDIR, false, true},
        {"source is a FIFO", [] { mkfifo("fifo", 0644); }, "fifo", "dst", EINVAL, false, true},
        {"source read fails", [] { ReadError = EIO; }, "src", "dst", EIO, false, true},
        {"source ends early", [] { ReadsEndEarly = true; }, "src", "dst", EIO, false, true},
        {"target directory missing", {}, "src", "nodir/dst", ENOENT, false, false},
        {"target is a directory", [] { mkdir("dst", 0755); }, "src", "dst", EISDIR, true, false},
        {"target on a full disk", {}, "src", "/dev/full", ENOSPC, true, false},
        {"short write", [] { WritesComeShort = true; }, "src", "dst", ENOSPC, false, false},
        {"no memory at all", [] { MallocLimit = 1; }, "src", "dst", 12, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("src", Pattern(1000));
        if (c.prepare)
            c.prepare();
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(Copy(c.source, c.target), c.result);
        EXPECT_EQ(SourceFailed, c.sourceFailed);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_EQ(Exists(c.target), c.targetMade);
        EXPECT_EQ(ReadFile("src"), Pattern(1000));
    }
    // Whatever fails, an old target stays as it was and nothing else is left.
    const struct {
        const char *name;
        std::function<void()> prepare;
        int result;
    } overOld[] = {
        {"no memory at all", [] { MallocLimit = 1; }, 12},
        {"short write", [] { WritesComeShort = true; }, ENOSPC},
        {"close fails", [] { CloseError = EIO; }, EIO},
        {"fsync fails", [] { SyncCopy = true; FsyncError = EIO; }, EIO},
    };
    for (const auto &c : overOld) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("src", Pattern(1000));
        WriteFile("dst", "old");
        c.prepare();
        EXPECT_EQ(Copy("src", "dst"), c.result);
        EXPECT_EQ(ReadFile("dst"), "old");
        EXPECT_EQ(ReadFile("src"), Pattern(1000));
        size_t entries = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("."))
            entries++;
        EXPECT_EQ(entries, 2u);
    }
}

// A new target is an ordinary file with the source's mode less the umask
// (a private source gives a private target); an existing one keeps its mode.
TEST(Copy, NewFileMode)
{
    ScratchDir dir;
    WriteFile("src", "x");
    chmod("src", 0666);
    const mode_t saved = umask(027);
    EXPECT_EQ(Copy("src", "a"), 0);
    umask(0);
    EXPECT_EQ(Copy("src", "b"), 0);
    chmod("src", 0600);
    EXPECT_EQ(Copy("src", "p"), 0);
    WriteFile("c", "old");
    chmod("c", 0600);
    umask(022);
    EXPECT_EQ(Copy("src", "c"), 0);
    umask(saved);
    struct stat st;
    ASSERT_EQ(stat("a", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat("p", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat("b", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(stat("c", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFile("c"), "x");
}
