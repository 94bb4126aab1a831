// The conversion job under faults: full devices, a current directory where
// nothing can be made, a source that shrinks or cannot be read, a target that
// cannot be written, awkward names and sizes. Every case ends with its
// message, leaves the source as it was, no intermediate file and no open
// descriptor, and never shows a failure as success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "box.h"
#include "checks.h"
#include "codes.h"
#include "convert.h"
#include "message.h"

namespace {

struct Outcome {
    int result;
    std::vector<ShownMessage> shown;
    std::string Last() const { return shown.empty() ? "" : shown.back().text; }
    std::string LastCaption() const { return shown.empty() ? "" : shown.back().caption; }
};

Outcome Job(const Kind &k, const std::string &source, const std::string &target, std::vector<int> answers = {})
{
    SCode = k.source;
    TCode = k.target;
    ResetAnswers(std::move(answers));
    const int r = DoConvert(source.c_str(), target.c_str());
    for (const ShownMessage &m : ShownMessages)
        EXPECT_FALSE(m.jobStillOpen) << "\"" << m.text << "\" shown before the job closed its files";
    return {r, ShownMessages};
}

// Equal bytes; on a difference only the sizes and the first differing
// offset are told, so that megabytes are never printed.
testing::AssertionResult SameBytes(const std::string &got, const std::string &want)
{
    if (got == want)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    return testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, first difference at offset " << at;
}

std::string Describe(const Kind &k, const char *how) { return std::string(k.what) + ", " + how; }

// A tmpfs of `size` bytes mounted at `dir` (read-only if asked) for the
// object's life; Ok() is false where the process may not mount.
class Tmpfs {
public:
    Tmpfs(const std::string &dir, const char *size, bool readOnly) : dir_(dir)
    {
        const std::string opts = std::string("size=") + size;
        ok_ = mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, opts.c_str()) == 0;
    }
    ~Tmpfs()
    {
        if (ok_)
            umount2(dir_.c_str(), MNT_DETACH);
    }
    Tmpfs(const Tmpfs &) = delete;
    Tmpfs &operator=(const Tmpfs &) = delete;
    bool Ok() const { return ok_; }

private:
    std::string dir_;
    bool ok_ = false;
};

// The soft limit of one resource, lowered for the object's life.
class Limit {
public:
    Limit(int resource, rlim_t soft) : resource_(resource)
    {
        getrlimit(resource_, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ok_ = setrlimit(resource_, &lowered) == 0;
    }
    ~Limit() { setrlimit(resource_, &saved_); }
    Limit(const Limit &) = delete;
    Limit &operator=(const Limit &) = delete;
    bool Ok() const { return ok_; }

private:
    int resource_;
    rlimit saved_{};
    bool ok_ = false;
};

// What this process has written so far (wchar of /proc/self/io).
long long BytesWritten()
{
    long long written = -1;
    if (FILE *f = fopen("/proc/self/io", "r")) {
        char line[128];
        while (fgets(line, sizeof line, f))
            if (sscanf(line, "wchar: %lld", &written) == 1)
                break;
        fclose(f);
    }
    return written;
}

// The smallest descriptor limit that leaves exactly `spare` descriptors free.
rlim_t LimitLeaving(int spare)
{
    int fd = 0;
    for (int freeSeen = 0; fd < 65536; fd++) {
        if (fcntl(fd, F_GETFD) == -1 && ++freeSeen > spare)
            break;
    }
    return static_cast<rlim_t>(fd);
}

} // namespace

// A target on a device or file system that takes no more bytes: the job says
// which write failed, never "Converted OK !!".
TEST(Faults, WritesThatFail)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    signal(SIGXFSZ, SIG_IGN); // past the file size limit a write fails instead
    // The second is full only once a large source's conversion in parts
    // has written AheadFrom bytes.
    const std::string full = dir.path + "/full", fuller = dir.path + "/full2";
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(fuller.c_str(), 0700), 0);
    const Tmpfs fullFs(full, "64k", false), fullerFs(fuller, "2m", false);
    const bool tmpfs = fullFs.Ok() && fullerFs.Ok();

    struct Case {
        const char *how;
        size_t size;
        // Where the target goes and, for the full file system, the job's
        // current directory; empty means the scratch directory.
        std::string target, cwd;
        rlim_t sizeLimit; // 0: none
    };
    std::vector<Case> cases = {{"file size limit", 300000, "target", "", 4096},
                               {"file size limit, blocks taken ahead", 4500000, "target", "", 2 << 20}};
    struct stat devFull;
    if (stat("/dev/full", &devFull) == 0 && S_ISCHR(devFull.st_mode)) {
        cases.push_back({"/dev/full, a few bytes", 10, "/dev/full", "", 0});
        cases.push_back({"/dev/full, many blocks", 300000, "/dev/full", "", 0});
    } else {
        std::cout << "note: no /dev/full here; its cases are left out\n";
    }
    if (tmpfs) {
        cases.push_back({"full file system", 300000, full + "/target", full, 0});
        cases.push_back({"full file system, large source", 4500000, fuller + "/target", fuller, 0});
    } else
        std::cout << "note: no tmpfs could be mounted; the full file system case is left out\n";

    for (const Case &c : cases) {
        for (const Kind &k : Kinds) {
            const std::string what = Describe(k, c.how);
            const std::string text = SampleText(k.source, c.size);
            ASSERT_TRUE(WriteFile((dir.path + "/source").c_str(), text));
            const std::string cwd = c.cwd.empty() ? dir.path : c.cwd;
            ASSERT_EQ(chdir(cwd.c_str()), 0);
            const int fds = OpenDescriptors();
            Outcome out;
            {
                std::optional<Limit> limit;
                if (c.sizeLimit) {
                    limit.emplace(RLIMIT_FSIZE, c.sizeLimit);
                    ASSERT_TRUE(limit->Ok());
                }
                out = Job(k, dir.path + "/source", c.target);
            }
            // Which write fails first: the copy's; for a two-stage pair the
            // intermediate file's, written before the target, unless only the
            // target's device is full; else the target's.
            const bool twoStage = IsTwoStageMethod(CodeAble[k.source][k.target]);
            const char *want = IsCopy(k) ? CopyError
                               : twoStage && c.target != "/dev/full" ? SpaceError
                                                                     : WriteError;
            EXPECT_EQ(out.Last(), want) << what;
            EXPECT_EQ(out.result, 1) << what;
            EXPECT_TRUE(SameBytes(ReadFile((dir.path + "/source").c_str()), text)) << what;
            EXPECT_EQ(TempFilesIn(cwd), std::vector<std::string>{}) << what;
            EXPECT_EQ(OpenDescriptors(), fds) << what;
            ASSERT_EQ(chdir(dir.path.c_str()), 0);
            if (c.target != "/dev/full")
                unlink(c.target.c_str());
        }
    }
}

// A current directory that takes no file does not matter: the intermediate
// file goes beside the target. Only a lack of descriptors stops a two-stage
// job at its intermediate file, with its own message, the source untouched
// and no target made.
TEST(Faults, NoFileCanBeMadeInTheCurrentDirectory)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string source = dir.path + "/source", target = dir.path + "/target";
    const std::string cwd = dir.path + "/cwd";

    std::optional<Tmpfs> readOnly;
    struct Way {
        const char *how;
        // Makes `cwd` current and unable to take a file; false to leave the
        // way out on this machine. The second function undoes what it can.
        std::function<bool()> enter;
        std::function<void()> leave;
        bool limitsDescriptors;
    };
    const Way ways[] = {
        {"deleted directory",
         [&] { return mkdir(cwd.c_str(), 0700) == 0 && chdir(cwd.c_str()) == 0 && rmdir(cwd.c_str()) == 0; },
         [] {}, false},
        {"read-only file system",
         [&] {
             if (mkdir(cwd.c_str(), 0700) != 0)
                 return false;
             readOnly.emplace(cwd, "64k", true);
             return readOnly->Ok() && chdir(cwd.c_str()) == 0;
         },
         [&] {
             if (chdir(dir.path.c_str()) == 0)
                 readOnly.reset();
             rmdir(cwd.c_str());
         },
         false},
        {"directory without write permission",
         [&] { return geteuid() != 0 && mkdir(cwd.c_str(), 0500) == 0 && chdir(cwd.c_str()) == 0; },
         [&] { rmdir(cwd.c_str()); }, false},
        {"no free descriptor for it", [&] { return mkdir(cwd.c_str(), 0700) == 0 && chdir(cwd.c_str()) == 0; },
         [&] { rmdir(cwd.c_str()); }, true},
    };

    for (const Way &way : ways) {
        for (const Kind &k : Kinds) {
            const std::string what = Describe(k, way.how);
            const std::string text = SampleText(k.source, 5000);
            ASSERT_TRUE(WriteFile(source.c_str(), text));
            unlink(target.c_str());
            if (!way.enter()) {
                std::cout << "note: left out here (" << way.how << ")\n";
                way.leave();
                ASSERT_EQ(chdir(dir.path.c_str()), 0);
                break;
            }
            const int fds = OpenDescriptors();
            Outcome out;
            {
                // The source and the target take the last two descriptors.
                std::optional<Limit> limit;
                if (way.limitsDescriptors) {
                    limit.emplace(RLIMIT_NOFILE, LimitLeaving(2));
                    ASSERT_TRUE(limit->Ok());
                }
                out = Job(k, source, target);
            }
            bool exists = false;
            const std::string got = ReadFile(target.c_str(), &exists);
            const uint16_t method = CodeAble[k.source][k.target];
            if (way.limitsDescriptors && IsTwoStageMethod(method)) {
                // No descriptor is left for the intermediate file.
                EXPECT_EQ(out.Last(), SpaceError) << what;
                EXPECT_EQ(out.LastCaption(), SpaceCaption) << what;
                EXPECT_EQ(out.result, 1) << what;
                EXPECT_FALSE(exists) << what << ": the new target goes with the failure";
            } else {
                EXPECT_EQ(out.Last(), ConvertedOk) << what;
                EXPECT_TRUE(SameBytes(got, ExpectedConversion(method, text))) << what;
            }
            EXPECT_EQ(out.shown.size(), 1u) << what;
            EXPECT_EQ(ReadFile(source.c_str()), text) << what;
            EXPECT_EQ(OpenDescriptors(), fds) << what;
            way.leave();
            ASSERT_EQ(chdir(dir.path.c_str()), 0);
            EXPECT_EQ(TempFilesIn(dir.path), std::vector<std::string>{}) << what;
        }
    }
}

// Another process cuts the source short while it is converted: the transfer
// ends, and the job says the source could not be read (the copy: that it
// failed). test_shrink.cpp cuts between two given reads; here a thread cuts
// whenever it gets there, as another program would. Timing decides when
// the cut lands: a cut after the last read gives a whole conversion, which is
// also right; the case is tried again with a longer source until a cut lands
// during the reading.
TEST(Faults, SourceShrinksWhileConverted)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string source = dir.path + "/source";
    for (const Kind &k : Kinds) {
        bool cutDuringRead = false;
        for (size_t size = size_t{4} << 20; size <= size_t{64} << 20 && !cutDuringRead && !HasFailure(); size *= 2) {
            const std::string text = SampleText(k.source, size);
            ASSERT_TRUE(WriteFile(source.c_str(), text));
            unlink("target");
            const int fds = OpenDescriptors();
            std::atomic<bool> done{false}, cut{false};
            // Cuts the source once the job has written 64 KiB anywhere (its
            // files have no names to look at).
            const long long before = BytesWritten();
            std::thread cutter([&] {
                while (!done) {
                    if (BytesWritten() - before >= 65536) {
                        cut = truncate(source.c_str(), 1000) == 0;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                }
            });
            const Outcome out = Job(k, source, "target");
            done = true;
            cutter.join();
            const std::string what = Describe(k, "source cut short");
            EXPECT_EQ(OpenDescriptors(), fds) << what;
            EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{}) << what;
            ASSERT_EQ(out.shown.size(), 1u) << what;
            if (out.Last() == (IsCopy(k) ? CopyError : ReadError)) {
                EXPECT_TRUE(cut) << what;
                EXPECT_EQ(out.LastCaption(), IsCopy(k) ? CopyCaption : ReadCaption) << what;
                EXPECT_EQ(out.result, 1) << what;
                cutDuringRead = true;
            } else {
                ASSERT_EQ(out.Last(), ConvertedOk) << what;
                EXPECT_TRUE(SameBytes(ReadFile("target"), ExpectedConversion(CodeAble[k.source][k.target], text)))
                    << what << ": success shown for a conversion that is not whole";
            }
        }
        EXPECT_TRUE(cutDuringRead) << k.what << ": no cut landed during the reading";
    }
}

// A source that cannot be opened for reading as a regular file: nothing is
// created, nothing asked.
TEST(Faults, SourceThatCannotBeRead)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir("a directory", 0700), 0);
    ASSERT_EQ(mkfifo("a fifo", 0600), 0);
    ASSERT_EQ(symlink("nowhere", "a dangling link"), 0);
    ASSERT_TRUE(WriteFile("unreadable", "text"));
    ASSERT_EQ(chmod("unreadable", 0200), 0);

    struct Case {
        const char *how, *path;
        bool onlyUnprivileged; // root reads whatever the permissions say
    };
    const Case cases[] = {
        {"missing", "missing", false},
        {"directory", "a directory", false},
        {"FIFO without a writer", "a fifo", false},
        {"character device", "/dev/null", false},
        {"endless device", "/dev/zero", false},
        {"dangling symbolic link", "a dangling link", false},
        {"no read permission", "unreadable", true},
    };
    for (const Case &c : cases) {
        if (c.onlyUnprivileged && geteuid() == 0)
            continue;
        for (const Kind &k : Kinds) {
            const std::string what = Describe(k, c.how);
            const int fds = OpenDescriptors();
            const Outcome out = Job(k, c.path, "target");
            EXPECT_EQ(out.Last(), IsCopy(k) ? CopyError : SourceOpenError) << what;
            EXPECT_EQ(out.shown.size(), 1u) << what;
            EXPECT_EQ(out.result, 1) << what;
            EXPECT_FALSE(DirEntries(".").count("target")) << what;
            EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{}) << what;
            EXPECT_EQ(OpenDescriptors(), fds) << what;
            unlink("target");
        }
    }
}

// A target that cannot be opened for writing: its message, the source and
// whatever stands at the target's path unchanged.
TEST(Faults, TargetThatCannotBeWritten)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    ASSERT_EQ(mkdir("a directory", 0700), 0);
    ASSERT_TRUE(WriteFile("a directory/inside", "kept"));

    struct Case {
        const char *how, *path;
        int answer;           // to the overwrite question, when it comes
        size_t questions;     // 1 when the target exists
        const char *conversion, *copy; // the last message
    };
    const Case cases[] = {
        {"a directory, overwrite answered OK", "a directory", IDOK, 1, TargetOpenError, CopyError},
        {"a directory, overwrite answered Cancel", "a directory", IDCANCEL, 1, ExistText,
         ExistText},
        {"in a missing directory", "missing/target", IDOK, 0, TargetOpenError, CopyError},
        {"in a directory that is a file", "source/target", IDOK, 0, TargetOpenError, CopyError},
    };
    for (const Case &c : cases) {
        for (const Kind &k : Kinds) {
            const std::string what = Describe(k, c.how);
            const std::string text = SampleText(k.source, 3000);
            ASSERT_TRUE(WriteFile("source", text));
            const int fds = OpenDescriptors();
            const Outcome out = Job(k, "source", c.path, {c.answer});
            EXPECT_EQ(out.Last(), IsCopy(k) ? c.copy : c.conversion) << what;
            EXPECT_EQ(out.shown.size(), c.questions + (c.answer == IDOK ? 1 : 0)) << what;
            EXPECT_EQ(out.result, c.answer == IDOK ? 1 : 0) << what;
            EXPECT_EQ(ReadFile("source"), text) << what;
            EXPECT_EQ(ReadFile("a directory/inside"), "kept") << what;
            EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{}) << what;
            EXPECT_EQ(OpenDescriptors(), fds) << what;
        }
    }
}

// Names with spaces, characters beyond ASCII and a leading dash are paths
// like any other, relative or absolute.
TEST(Faults, AwkwardNames)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string names[] = {
        "with spaces.txt",  " leading and trailing ", "ünïcødé 漢字 テキスト.txt",
        "-leading-dash.txt", "--",                     "-",
        "tab\tand\nnewline",
    };
    for (const std::string &name : names) {
        for (const bool absolute : {false, true}) {
            const std::string source = (absolute ? dir.path + "/" : "") + name;
            const std::string target = source + " out";
            for (const Kind &k : Kinds) {
                const std::string what = Describe(k, ("name \"" + source + "\"").c_str());
                const std::string text = SampleText(k.source, 1500);
                ASSERT_TRUE(WriteFile(source.c_str(), text));
                unlink(target.c_str());
                const Outcome out = Job(k, source, target);
                EXPECT_EQ(out.Last(), ConvertedOk) << what;
                EXPECT_EQ(ReadFile(target.c_str()), ExpectedConversion(CodeAble[k.source][k.target], text)) << what;
                EXPECT_EQ(ReadFile(source.c_str()), text) << what;
            }
            unlink(source.c_str());
            unlink(target.c_str());
            EXPECT_EQ(DirEntries("."), std::set<std::string>{}) << name;
        }
    }
}

// Sizes around the 1024-byte block, through the job, for all 36 pairs: the
// target is exactly what the transfers make of the source (the copy: the
// source itself), and nothing is left behind.
TEST(Faults, SizesAroundTheBlockInEveryPair)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const int fds = OpenDescriptors();
    for (const size_t size : {0, 1, 1023, 1024, 1025, 2049}) {
        for (uint16_t s = 0; s < CodeCount; s++) {
            for (uint16_t t = 0; t < CodeCount; t++) {
                const Kind k{"pair", s, t};
                const std::string what =
                    std::string(CodeName(s)) + " to " + CodeName(t) + ", " + std::to_string(size) + " bytes";
                const std::string text = SampleText(s, size);
                ASSERT_TRUE(WriteFile("source", text));
                unlink("target");
                const Outcome out = Job(k, "source", "target");
                EXPECT_EQ(out.Last(), ConvertedOk) << what;
                EXPECT_EQ(out.result, IsCopy(k) ? 1 : 0) << what;
                EXPECT_EQ(ReadFile("target"), ExpectedConversion(CodeAble[s][t], text)) << what;
                EXPECT_EQ(DirEntries("."), (std::set<std::string>{"source", "target"})) << what;
            }
        }
    }
    EXPECT_EQ(OpenDescriptors(), fds);
}
