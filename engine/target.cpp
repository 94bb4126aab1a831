#include "target.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The names that a job's files have for a moment, in plain buffers that a
// signal handler may read: the new target's (linked just before the rename,
// or all along where files cannot be unnamed), and a private file's before
// its name is removed. Each flag is raised after its name is complete.
static char NewName[PATH_MAX];
static volatile sig_atomic_t NewNameSet = 0;
static char TempName[PATH_MAX];
static volatile sig_atomic_t TempNameSet = 0;

static const char NewPrefix[] = ".tolvane-";
static const char TempPrefix[] = "~TRTemp";
static const char TempSuffix[] = ".tmp";

// The streams of files the job made itself, which nobody else writes, and
// how far their blocks have been taken.
struct OwnStream {
    FILE *file = nullptr;
    off_t taken = 0;
    bool refused = false;
};
static OwnStream OwnStreams[4];
static std::mutex OwnLock;

void TakeAheadOn(FILE *f)
{
    // tmpfs fills the pages it is asked for with zeros, which the writes
    // then overwrite: slower than taking them as the writes come.
    constexpr long TmpfsMagic = 0x01021994;
    struct statfs fs;
    if (!f || (fstatfs(fileno(f), &fs) == 0 && fs.f_type == TmpfsMagic))
        return;
    std::lock_guard<std::mutex> held(OwnLock);
    for (OwnStream &o : OwnStreams) {
        if (!o.file || o.file == f) {
            o = OwnStream{f, 0, false};
            return;
        }
    }
}

void TakeAheadOff(FILE *f)
{
    std::lock_guard<std::mutex> held(OwnLock);
    for (OwnStream &o : OwnStreams)
        if (f && o.file == f)
            o = OwnStream{};
}

void TakeAhead(FILE *f, size_t len)
{
    std::lock_guard<std::mutex> held(OwnLock);
    OwnStream *own = nullptr;
    for (OwnStream &o : OwnStreams)
        if (o.file == f && !o.refused)
            own = &o;
    if (!own)
        return;
    const off_t at = ftello(f);
    const off_t end = at + static_cast<off_t>(len);
    if (at == -1 || end < AheadFrom || end <= own->taken)
        return;
    const off_t from = own->taken > at ? own->taken : at;
    if (fallocate(fileno(f), FALLOC_FL_KEEP_SIZE, from, end + AheadStep - from) == 0)
        own->taken = end + AheadStep;
    else
        own->refused = true; // a part may have been taken: SealTarget gives it back
}

// Gives back the blocks taken past the end of the job's own file behind fd.
static void GiveBackAhead(int fd)
{
    std::lock_guard<std::mutex> held(OwnLock);
    for (const OwnStream &o : OwnStreams) {
        struct stat st;
        if (o.file && fileno(o.file) == fd && (o.taken > 0 || o.refused) && fstat(fd, &st) == 0 &&
            ftruncate(fd, st.st_size) != 0) {
            // kept: the content is whole, only the blocks past it stay taken
        }
    }
}

void RemoveJobFiles()
{
    if (NewNameSet) {
        NewNameSet = 0;
        unlink(NewName);
    }
    if (TempNameSet) {
        TempNameSet = 0;
        unlink(TempName);
    }
}

static bool Remember(char *buffer, volatile sig_atomic_t *set, const std::string &name)
{
    if (name.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    *set = 1;
    return true;
}

static void Forget(volatile sig_atomic_t *set) { *set = 0; }

// Six letters that no other job is likely to pick.
static std::string UniquePart()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[6];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ static_cast<unsigned long>(getpid()) << 16;
        for (unsigned char &b : bytes) {
            b = static_cast<unsigned char>(mix);
            mix = mix * 6364136223846793005UL + 1442695040888963407UL;
        }
    }
    std::string s;
    for (unsigned char b : bytes)
        s.push_back(letters[b % (sizeof letters - 1)]);
    return s;
}

static std::string InDir(const std::string &dir, const std::string &name)
{
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// The errors of an O_TMPFILE open that mean only that the file system (or
// kernel) has no unnamed files.
static bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

int CreateUnnamed(const char *dir, bool unnamedFiles)
{
    if (unnamedFiles) {
        const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd != -1 || !NoUnnamedFiles(errno))
            return fd;
    }
    std::string name = InDir(dir, std::string(TempPrefix) + "XXXXXX" + TempSuffix);
    // The signal handler may see the pattern before mkstemps fills it in;
    // unlinking that name then fails harmlessly.
    if (!Remember(TempName, &TempNameSet, name))
        return -1;
    const int fd = mkstemps(TempName, static_cast<int>(sizeof TempSuffix - 1));
    if (fd != -1) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
        unlink(TempName);
    }
    Forget(&TempNameSet);
    return fd;
}

std::string SpoolDir()
{
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Writes the len bytes at buf to fd: 0, or the error (ENOSPC where no more
// would go).
static int WriteAll(int fd, const char *buf, ssize_t len)
{
    for (ssize_t done = 0; done < len;) {
        const ssize_t put = write(fd, buf + done, static_cast<size_t>(len - done));
        if (put == -1 && errno == EINTR)
            continue;
        if (put <= 0)
            return put == 0 ? ENOSPC : errno;
        done += put;
    }
    return 0;
}

// Closes fd and fails with `error`: -1, and errno.
static int Failed(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

int SpoolWhole(int from)
{
    const int fd = CreateUnnamed(SpoolDir().c_str());
    if (fd == -1)
        return -1;
    char buf[65536];
    for (;;) {
        const ssize_t got = read(from, buf, sizeof buf);
        if (got == 0)
            break;
        if (got == -1) {
            if (errno == EINTR)
                continue;
            return Failed(fd, errno);
        }
        if (const int error = WriteAll(fd, buf, got))
            return Failed(fd, error);
    }
    return lseek(fd, 0, SEEK_SET) == 0 ? fd : Failed(fd, errno);
}

// Files whose size is not their content.
static bool PseudoFileSystem(int fd)
{
    constexpr long ProcMagic = 0x9fa0, SysfsMagic = 0x62656572;
    struct statfs fs;
    return fstatfs(fd, &fs) == 0 && (fs.f_type == ProcMagic || fs.f_type == SysfsMagic);
}

int OpenSource(const char *name, struct stat *st)
{
    // O_NONBLOCK: a FIFO without a writer must not hang the open; it is
    // refused below, and the flag is cleared for a regular file.
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return -1;
    int error = 0;
    if (fstat(fd, st) != 0 || (S_ISREG(st->st_mode) && fcntl(fd, F_SETFL, 0) != 0))
        error = errno;
    else if (!S_ISREG(st->st_mode))
        error = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    if (error == 0 && PseudoFileSystem(fd)) {
        const int spool = SpoolWhole(fd);
        struct stat spooled;
        if (spool == -1 || fstat(spool, &spooled) != 0) {
            error = errno;
            if (spool != -1)
                close(spool);
        } else {
            close(fd);
            st->st_size = spooled.st_size; // the identity stays the file's own
            return spool;
        }
    }
    return error == 0 ? fd : Failed(fd, error);
}

static bool IsSource(const JobTarget &t, const struct stat &st)
{
    return st.st_dev == t.sourceDev && st.st_ino == t.sourceIno;
}

static std::string DirOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file in `dir`: unnamed where the file system allows it, else under
// a hidden unique name that RemoveJobFiles knows.
static int CreateNew(const std::string &dir, bool unnamedFiles)
{
    if (unnamedFiles) {
        const int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd != -1 || !NoUnnamedFiles(errno))
            return fd;
    }
    for (int tries = 0; tries < 100; tries++) {
        if (!Remember(NewName, &NewNameSet, InDir(dir, NewPrefix + UniquePart())))
            return -1;
        const int fd = open(NewName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd != -1)
            return fd;
        Forget(&NewNameSet);
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int OpenTarget(JobTarget &t, const char *name, const struct stat &source, int *fd)
{
    *fd = -1;
    t.sourceDev = source.st_dev;
    t.sourceIno = source.st_ino;
    t.hadOld = false;
    t.cut = false;
    t.path = name;
    t.dir.clear();
    t.inPlaceFd = -1;
    if (!*name)
        return ENOENT;
    const mode_t mask = umask(0);
    umask(mask);
    t.newMode = source.st_mode & 0777 & ~mask;

    struct stat st;
    bool exists = lstat(name, &st) == 0;
    if (!exists && errno != ENOENT)
        return errno;
    const bool link = exists && S_ISLNK(st.st_mode);
    // Through a link, as cp writes: a dangling one is refused, but one that
    // has gone meanwhile leaves a new target.
    if (link && stat(name, &st) != 0) {
        const int error = errno;
        if (error != ENOENT || lstat(name, &st) == 0 || errno != ENOENT)
            return error;
        exists = false;
    }
    if (exists) {
        if (IsSource(t, st))
            return SameAsSource;
        if (!S_ISREG(st.st_mode) || st.st_nlink == 0) {
            // A device, a FIFO (the open waits for its reader), or a file
            // that has no name to rename over: written as it stands. The
            // name may have become a link to the source since the look
            // (a file being unlinked shows no links), so a name that was no
            // link is not followed now, and a regular file is emptied only
            // once the opened file is known not to be the source.
            *fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
            if (*fd == -1)
                return errno;
            struct stat opened;
            int error = fstat(*fd, &opened) != 0 ? errno : 0;
            if (error == 0 && IsSource(t, opened))
                error = SameAsSource;
            if (error == 0 && S_ISREG(opened.st_mode) && ftruncate(*fd, 0) != 0)
                error = errno;
            if (error != 0) {
                close(*fd);
                *fd = -1;
                return error;
            }
            t.how = TargetInPlace;
            return 0;
        }
        // A read-only target is refused, although a rename could replace it.
        if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0)
            return errno;
        if (link) {
            char *real = realpath(name, nullptr);
            if (!real)
                return errno;
            t.path = real;
            free(real);
        }
        t.hadOld = true;
        t.old = st;
    }

    const std::string dir = DirOf(t.path);
    *fd = CreateNew(dir, t.unnamedFiles);
    if (*fd != -1) {
        t.how = TargetNew;
        t.dir = dir;
        return 0;
    }
    const int error = errno;
    if (!t.hadOld)
        return error;
    // The directory takes no new file, but the target may be written: the
    // conversion goes into a private file, copied over the target at the end.
    t.dir = SpoolDir();
    *fd = CreateUnnamed(t.dir.c_str(), t.unnamedFiles);
    if (*fd == -1)
        return errno;
    t.how = TargetViaTemp;
    return 0;
}

// Flushes a descriptor to the disk; devices and FIFOs have nothing to flush.
static int Sync(int fd, bool regular)
{
    if (fsync(fd) == 0 || (!regular && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
        return 0;
    return errno;
}

// Writes the whole private file `from` over the target, in place.
static int CopyInPlace(JobTarget &t, int from)
{
    t.inPlaceFd = open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (t.inPlaceFd == -1)
        return errno;
    struct stat st;
    if (fstat(t.inPlaceFd, &st) != 0)
        return errno;
    if (IsSource(t, st))
        return SameAsSource;
    char buf[65536];
    off_t at = 0;
    t.cut = true;
    if (ftruncate(t.inPlaceFd, 0) != 0)
        return errno;
    for (;;) {
        const ssize_t got = pread(from, buf, sizeof buf, at);
        if (got == -1 && errno == EINTR)
            continue;
        if (got == -1)
            return errno;
        if (got == 0)
            break;
        if (const int error = WriteAll(t.inPlaceFd, buf, got))
            return error;
        at += got;
    }
    if (t.sync) {
        const int error = Sync(t.inPlaceFd, true);
        if (error)
            return error;
    }
    const int fd = t.inPlaceFd;
    t.inPlaceFd = -1;
    if (close(fd) != 0)
        return errno;
    t.cut = false;
    return 0;
}

// Gives the new file a name beside the target, for the rename.
static int LinkNew(const std::string &dir, int fd)
{
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    for (int tries = 0; tries < 100; tries++) {
        if (!Remember(NewName, &NewNameSet, InDir(dir, NewPrefix + UniquePart())))
            return errno;
        // Through /proc: AT_EMPTY_PATH needs a capability on older kernels.
        if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, NewName, AT_SYMLINK_FOLLOW) == 0 ||
            linkat(fd, "", AT_FDCWD, NewName, AT_EMPTY_PATH) == 0)
            return 0;
        const int error = errno;
        Forget(&NewNameSet);
        if (error != EEXIST)
            return error;
    }
    return EEXIST;
}

// How far from its start the file behind fd holds data whose blocks the
// file system has yet to allocate (delayed allocation): 0 for none, -1 where
// it cannot tell.
static off_t DelayedUpTo(int fd)
{
    constexpr unsigned Room = 32;
    alignas(fiemap) unsigned char buf[sizeof(fiemap) + Room * sizeof(fiemap_extent)];
    auto *map = reinterpret_cast<fiemap *>(buf);
    off_t end = 0;
    for (uint64_t at = 0;;) {
        std::memset(buf, 0, sizeof buf);
        map->fm_start = at;
        map->fm_length = FIEMAP_MAX_OFFSET - at;
        map->fm_extent_count = Room;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0)
            return -1;
        if (map->fm_mapped_extents == 0)
            return end;
        for (unsigned k = 0; k < map->fm_mapped_extents; k++) {
            const fiemap_extent &e = map->fm_extents[k];
            at = e.fe_logical + e.fe_length;
            if (e.fe_flags & FIEMAP_EXTENT_DELALLOC)
                end = static_cast<off_t>(at);
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                return end;
        }
    }
}

int SealTarget(JobTarget &t, int fd)
{
    if (t.how == TargetInPlace)
        return t.sync ? Sync(fd, false) : 0;
    if (t.how == TargetViaTemp)
        return CopyInPlace(t, fd);
    // The old file's permissions and, where permitted, its owner and group;
    // a new one gets the source's permissions less the umask. The owner goes
    // first: a change of owner clears the set-user-ID bit.
    if (t.hadOld) {
        if (fchown(fd, t.old.st_uid, t.old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), t.old.st_gid) != 0) {
            // not permitted: the file stays the user's own
        }
        fchmod(fd, t.old.st_mode & 07777);
    } else {
        fchmod(fd, t.newMode);
    }
    GiveBackAhead(fd);
    if (t.sync) {
        const int error = Sync(fd, true);
        if (error)
            return error;
    } else if (t.hadOld) {
        // Where the new file has blocks yet to be allocated, ext4 writes it
        // back before a rename over an old file, and a kill in that time
        // leaves it under its hidden name. The blocks taken ahead leave only
        // the first writes' without: set going before the link, their
        // writeback allocates them, and the rename waits for nothing; nor
        // does anything here (only --sync waits for the disk).
        if (const off_t delayed = DelayedUpTo(fd))
            sync_file_range(fd, 0, delayed > 0 ? delayed : 0, SYNC_FILE_RANGE_WRITE);
    }
    return NewNameSet ? 0 : LinkNew(t.dir, fd);
}

int PlaceTarget(JobTarget &t)
{
    if (t.how != TargetNew)
        return 0;
    // What appeared at the target's name meanwhile may be the source again.
    struct stat st;
    if (stat(t.path.c_str(), &st) == 0 && IsSource(t, st)) {
        RemoveJobFiles();
        return SameAsSource;
    }
    if (rename(NewName, t.path.c_str()) != 0) {
        const int error = errno;
        RemoveJobFiles();
        return error;
    }
    Forget(&NewNameSet);
    if (t.sync) {
        const int dir = open(t.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir == -1)
            return errno;
        int error = fsync(dir) == 0 ? 0 : errno;
        if (close(dir) != 0 && error == 0)
            error = errno;
        return error;
    }
    return 0;
}

void DiscardTarget(JobTarget &t)
{
    RemoveJobFiles();
    if (t.inPlaceFd != -1) {
        close(t.inPlaceFd);
        t.inPlaceFd = -1;
    }
}

extern "C" void RemoveAndDie(int sig)
{
    RemoveJobFiles();
    raise(sig); // the action is the default again
}

void RemoveJobFilesOn(int sig)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = RemoveAndDie;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
}

void CatchJobSignals()
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue; // inherited as ignored (nohup, a shell's background job)
        RemoveJobFilesOn(sig);
    }
    signal(SIGXFSZ, SIG_IGN);
}
