#include "batch.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "target.h"
#include "wording.h"

namespace {

const char Program[] = "tolvane-cli";

int Usage(const std::string &what)
{
    std::fprintf(stderr, "%s: %s; try '%s --help'\n", Program, what.c_str(), Program);
    return 2;
}

std::string BaseName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The one name of a file, whichever way it is written: its folder's real
// path and its base name (the file itself need not exist).
std::string RealName(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    char real[PATH_MAX];
    return std::string(realpath(dir.c_str(), real) ? real : dir.c_str()) + "/" + BaseName(path);
}

// The one name of the file that a name leads to, through its symbolic links
// (dangling ones too: what a link leads to may be written meanwhile).
std::string Identity(const std::string &path)
{
    std::string name = RealName(path);
    char to[PATH_MAX];
    for (int hops = 0; hops < 40; hops++) {
        const ssize_t got = readlink(name.c_str(), to, sizeof to);
        if (got <= 0 || static_cast<size_t>(got) == sizeof to)
            break;
        if (to[0] == '/')
            name.clear();
        else
            name.erase(name.rfind('/') + 1);
        name.append(to, static_cast<size_t>(got));
        name = RealName(name);
    }
    return name;
}

// What each file comes to: converted, or failed (with its message shown).
enum Outcome : unsigned char { Pending, Done, Failed };

// The workers of -j, for a signal to reach them.
std::vector<pid_t> Workers;
pid_t Parent = 0;

extern "C" void StopWorkers(int sig)
{
    if (getpid() == Parent)
        for (pid_t pid : Workers)
            kill(pid, sig);
    signal(sig, SIG_DFL);
    raise(sig);
}

constexpr int Stops[3] = {SIGINT, SIGTERM, SIGHUP};

// What a worker is sent when its parent is gone (kill -9 of the run): it
// discards the file in progress, whose output stays as it was, and ends.
constexpr int ParentGone = SIGUSR1;

// Ties a worker to its parent, which may have gone before the tie was made.
void FollowParent()
{
    RemoveJobFilesOn(ParentGone);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, ParentGone);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    if (prctl(PR_SET_PDEATHSIG, ParentGone) != 0 || getppid() != Parent)
        _exit(1);
}

// Where the workers of -j take turns to write a file's messages: a lock on
// it (which a worker's end releases) lets one write at a time.
int SayingLock = -1;

// Writes `text` whole to standard error, in turn with the other workers.
void SayWhole(const std::string &text)
{
    struct flock turn {};
    turn.l_type = F_WRLCK;
    turn.l_whence = SEEK_SET;
    const bool locked = SayingLock >= 0 && fcntl(SayingLock, F_SETLKW, &turn) == 0;
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    if (locked) {
        turn.l_type = F_UNLCK;
        fcntl(SayingLock, F_SETLK, &turn);
    }
}

// A file in memory, for what is held: a full $TMPDIR loses no message.
int MemoryFile(const char *name)
{
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd >= 0)
        return fd;
    FILE *f = std::tmpfile();
    const int copy = f ? dup(fileno(f)) : -1;
    if (f)
        std::fclose(f);
    return copy;
}

// Standard error of one file at a time, kept and then written at once, so
// that the lines of processes working side by side do not mix, and a
// --report is headed by its file's name. Standard error shares the held
// file's offset while it is held: the offset goes back to the start with
// the text, or the next file's text would land past a hole.
struct HeldErrors {
    int held = -1, saved = -1;
    bool Hold()
    {
        std::fflush(stderr);
        if (held < 0)
            held = MemoryFile("tolvane-held-errors");
        saved = held < 0 ? -1 : dup(STDERR_FILENO);
        return saved >= 0 && dup2(held, STDERR_FILENO) >= 0;
    }
    void Release(const std::string &head)
    {
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::string text;
        char buf[4096];
        ssize_t got;
        for (off_t at = 0; (got = pread(held, buf, sizeof buf, at)) > 0; at += got)
            text.append(buf, static_cast<size_t>(got));
        if (!text.empty())
            SayWhole(head + text);
        if (ftruncate(held, 0) != 0 || lseek(held, 0, SEEK_SET) != 0) {
            close(held); // a new one next time
            held = -1;
        }
    }
    ~HeldErrors()
    {
        if (held >= 0)
            close(held);
    }
};

// Converts the files whose numbers `next` hands out, one at a time (one job
// at a time in a process: the job's globals, and its file names for the
// signal handler), noting each outcome; `hold`: each
// file's messages kept and written at once.
void Work(const Conversion &c, bool guess, const std::vector<std::string> &in, const std::vector<std::string> &out,
          const std::vector<bool> &overwrite, std::atomic<size_t> *next, Outcome *outcomes, bool hold)
{
    HeldErrors errors;
    for (size_t k; (k = next->fetch_add(1)) < in.size();) {
        if (outcomes[k] != Pending)
            continue;
        const bool held = hold && errors.Hold();
        ConvertingOneOfMany(in[k].c_str(), overwrite[k]);
        outcomes[k] = ConvertOne(c, guess, in[k], out[k]) == 0 ? Done : Failed;
        if (held)
            errors.Release(c.report && outcomes[k] == Done ? std::string(Program) + ": report of " + ShownName(in[k]) + ":\n" : "");
    }
    ConvertingOneOfMany(nullptr, false);
}

// The conversions in `jobs` processes at a time. Where fewer can be started,
// those that are take the files; a worker that dies leaves its file pending.
void WorkInProcesses(const Conversion &c, bool guess, const std::vector<std::string> &in,
                     const std::vector<std::string> &out, const std::vector<bool> &overwrite, long jobs,
                     Outcome *outcomes)
{
    // The counter and the outcomes in memory that every worker shares.
    const size_t bytes = sizeof(std::atomic<size_t>) + in.size();
    void *shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        std::atomic<size_t> next{0};
        return Work(c, guess, in, out, overwrite, &next, outcomes, true);
    }
    auto *next = new (shared) std::atomic<size_t>(0);
    auto *common = reinterpret_cast<Outcome *>(static_cast<char *>(shared) + sizeof *next);
    std::memcpy(common, outcomes, in.size());

    SayingLock = MemoryFile("tolvane-saying");
    Parent = getpid();
    Workers.clear();
    Workers.reserve(static_cast<size_t>(jobs));
    // A stop ends the workers too, but one inherited as ignored (nohup)
    // stays ignored, in the workers as well.
    struct sigaction inherited[std::size(Stops)];
    for (size_t k = 0; k < std::size(Stops); k++)
        if (sigaction(Stops[k], nullptr, &inherited[k]) == 0 && inherited[k].sa_handler != SIG_IGN)
            signal(Stops[k], StopWorkers);
    std::fflush(nullptr);
    for (long j = 0; j < jobs; j++) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (size_t k = 0; k < std::size(Stops); k++)
                sigaction(Stops[k], &inherited[k], nullptr);
            FollowParent();
            Work(c, guess, in, out, overwrite, next, common, true);
            std::fflush(nullptr);
            _exit(0);
        }
        if (pid < 0) {
            char line[160];
            std::snprintf(line, sizeof line, "%s: cannot start more than %ld processes: %s\n", Program, j,
                          std::strerror(errno));
            SayWhole(line); // the workers started may be saying theirs
            if (j == 0)
                Work(c, guess, in, out, overwrite, next, common, true);
            break;
        }
        Workers.push_back(pid);
    }
    for (pid_t pid : Workers) {
        int ended;
        while (waitpid(pid, &ended, 0) < 0 && errno == EINTR) {
        }
    }
    for (size_t k = 0; k < std::size(Stops); k++)
        sigaction(Stops[k], &inherited[k], nullptr);
    Workers.clear();
    if (SayingLock >= 0)
        close(SayingLock);
    SayingLock = -1;
    std::memcpy(outcomes, common, in.size());
    munmap(shared, bytes);
}

} // namespace

std::string OutputName(const std::string &file, const char *dir, const char *suffix)
{
    const std::string base = BaseName(file);
    if (base.empty() || base == "." || base == "..")
        return "";
    if (dir)
        return std::string(dir) + (*dir && dir[std::strlen(dir) - 1] == '/' ? "" : "/") + base;
    const size_t dot = base.rfind('.');
    const size_t at = dot == std::string::npos || dot == 0 ? file.size() : file.size() - base.size() + dot;
    return file.substr(0, at) + suffix + file.substr(at);
}

int RunBatch(const Conversion &c, bool guess, const CliOptions &o)
{
    if (o.output && o.suffix)
        return Usage("-o DIR and --suffix SUF exclude each other");
    if (!o.output && !o.suffix)
        return Usage("-j needs -o DIR or --suffix SUF");
    long jobs = 1;
    if (o.jobs) {
        char *end = nullptr;
        errno = 0;
        jobs = std::strtol(o.jobs, &end, 10);
        if (errno || end == o.jobs || *end || jobs < 1 || jobs > 1024)
            return Usage(std::string("-j takes a number of processes from 1 to 1024, not '") + o.jobs + "'");
    }
    if (o.files.empty())
        return Usage("give the FILEs to convert");
    for (const char *f : o.files)
        if (std::strcmp(f, "-") == 0)
            return Usage("standard input (-) cannot be one of many files");
    struct stat st;
    if (o.output) {
        const int found = stat(o.output, &st);
        if (found != 0 || !S_ISDIR(st.st_mode)) {
            const char *why = found == 0 ? "not a folder" : errno == ENOENT ? "no such folder" : std::strerror(errno);
            std::fprintf(stderr, "%s: %s: %s; nothing converted\n", Program, ShownName(o.output).c_str(), why);
            return 1;
        }
    }

    const size_t n = o.files.size();
    std::vector<std::string> in(o.files.begin(), o.files.end()), out(n);
    std::vector<Outcome> outcomes(n, Pending);

    // Before anything is written: no two files to one output, no output
    // that is an input (by name, or by another name of the same file).
    std::map<std::string, size_t> inputs, outputs;
    std::set<std::pair<dev_t, ino_t>> inputFiles;
    for (size_t k = 0; k < n; k++) {
        inputs.emplace(Identity(in[k]), k);
        if (stat(in[k].c_str(), &st) == 0)
            inputFiles.emplace(st.st_dev, st.st_ino);
    }
    bool clash = false;
    for (size_t k = 0; k < n; k++) {
        out[k] = OutputName(in[k], o.output, o.suffix);
        if (out[k].empty()) {
            std::fprintf(stderr, "%s: %s: not a file name\n", Program, ShownName(in[k]).c_str());
            outcomes[k] = Failed;
            continue;
        }
        const std::string id = Identity(out[k]);
        const auto [it, fresh] = outputs.emplace(id, k);
        if (!fresh && out[it->second] == out[k]) {
            std::fprintf(stderr, "%s: %s and %s would both be written to %s\n", Program,
                         ShownName(in[it->second]).c_str(), ShownName(in[k]).c_str(), ShownName(out[k]).c_str());
            clash = true;
        } else if (!fresh) {
            std::fprintf(stderr, "%s: %s and %s would both be written to one file, %s and %s\n", Program,
                         ShownName(in[it->second]).c_str(), ShownName(in[k]).c_str(),
                         ShownName(out[it->second]).c_str(), ShownName(out[k]).c_str());
            clash = true;
        }
        const auto input = inputs.find(id);
        if (input != inputs.end() || (stat(out[k].c_str(), &st) == 0 && inputFiles.count({st.st_dev, st.st_ino}))) {
            const std::string which = input != inputs.end() ? "the input " + ShownName(in[input->second])
                                                            : "one of the inputs";
            std::fprintf(stderr, "%s: %s, the output of %s, is %s\n", Program, ShownName(out[k]).c_str(),
                         ShownName(in[k]).c_str(), which.c_str());
            clash = true;
        }
    }
    if (clash) {
        std::fprintf(stderr, "%s: nothing converted\n", Program);
        return 1;
    }

    // Existing outputs: -y overwrites them; a terminal is asked once for
    // all; without either they are left as they are, each a failure.
    std::vector<bool> overwrite(n, o.yes);
    std::vector<size_t> existing;
    for (size_t k = 0; k < n; k++)
        if (outcomes[k] == Pending && lstat(out[k].c_str(), &st) == 0)
            existing.push_back(k);
    if (!existing.empty() && !o.yes) {
        bool yes = false;
        if (isatty(STDIN_FILENO)) {
            std::fprintf(stderr, "FILE EXIST: %zu target files exist:\n", existing.size());
            for (size_t k : existing)
                std::fprintf(stderr, "  %s\n", ShownName(out[k]).c_str());
            for (;;) {
                std::fprintf(stderr, "FILE EXIST: Overwrite them all !! [y/n] ");
                const int answer = ReadAnswer();
                if (answer == EOF) {
                    std::fputc('\n', stderr);
                    break;
                }
                if (answer == 'y' || answer == 'Y' || answer == 'n' || answer == 'N') {
                    yes = answer == 'y' || answer == 'Y';
                    break;
                }
            }
        }
        for (size_t k : existing) {
            if (yes) {
                overwrite[k] = true;
                continue;
            }
            std::fprintf(stderr, "%s: FILE EXIST: %s exists; not overwritten (-y overwrites)\n",
                         ShownName(in[k]).c_str(), ShownName(out[k]).c_str());
            outcomes[k] = Failed;
        }
    }

    if (jobs > 1 && n > 1) {
        WorkInProcesses(c, guess, in, out, overwrite, std::min<long>(jobs, static_cast<long>(n)), outcomes.data());
    } else {
        std::atomic<size_t> next{0};
        Work(c, guess, in, out, overwrite, &next, outcomes.data(), c.report);
    }

    size_t done = 0;
    for (size_t k = 0; k < n; k++) {
        if (outcomes[k] == Done)
            done++;
        else if (outcomes[k] == Pending)
            std::fprintf(stderr, "%s: not converted (its process ended early)\n", ShownName(in[k]).c_str());
    }
    std::fprintf(stderr, "%s: %zu of %zu files converted, %zu failed\n", Program, done, n, n - done);
    return done == n ? 0 : 1;
}
