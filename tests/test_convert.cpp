// The conversion job through DoConvert, with scripted answers to its boxes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "codes.h"
#include "convert.h"
#include "job.h"
#include "message.h"
#include "support.h"
#include "target.h"

namespace {

const ShownMessage Done{ConvertedOk, ProgramCaption, MB_OK};
const ShownMessage SameFileBox{SameFileText, SameFileCaption, MB_OK};
const ShownMessage Question{ExistText, ExistCaption, MB_OKCANCEL};
const ShownMessage CopyFailed{CopyError, CopyCaption, MB_OK};
const ShownMessage SourceOpenFailed{SourceOpenError, OpenCaption, MB_OK};
const ShownMessage TargetOpenFailed{TargetOpenError, OpenCaption, MB_OK};
const ShownMessage NoSpace{SpaceError, SpaceCaption, MB_OK};
const ShownMessage ReadFailed{ReadError, ReadCaption, MB_OK};
const ShownMessage WriteFailed{WriteError, WriteCaption, MB_OK};

const std::string Old = "old target\n";

int Convert(uint16_t from, uint16_t to, const std::string &source, const std::string &target,
            const std::vector<int> &answers = {}, bool sync = false, const Tuning &tuning = {})
{
    SCode = from;
    TCode = to;
    ScriptAnswers(answers);
    return DoConvert(source.c_str(), target.c_str(), sync, tuning);
}

// Every file of the job a named one, as where files cannot be unnamed.
Tuning NamedFiles()
{
    Tuning t;
    t.UnnamedFiles = false;
    return t;
}

// Only a two-stage job makes an intermediate file, beside its target in
// the current directory, and it has no name there.
void ExpectTempGone(bool made)
{
    EXPECT_EQ(TempDir, made ? "." : "") << "only two-stage methods need an intermediate file";
}

// What a case leaves at its target path.
enum class Left { Absent, Old, Empty, Converted, SourceBytes, Anything };

struct JobCase {
    const char *name;
    uint16_t from, to;
    std::function<void()> prepare; // more files beside "src.txt"
    std::string source, target;    // a leading '@' stands for the current directory
    std::vector<int> answers;
    int result;
    std::vector<ShownMessage> shown;
    Left left;
    const char *text = nullptr; // the source's bytes; SampleText(from) when null
};

std::string Resolve(const std::string &path)
{
    if (!path.empty() && path[0] == '@')
        return std::filesystem::current_path().string() + "/" + path.substr(1);
    return path;
}

void OldTarget() { WriteFile("out.txt", Old); }

const JobCase Cases[] = {
    // Paths naming one file: nothing is opened for writing.
    {"both paths empty", SJIS, EUC, {}, "", "", {}, 0, {SameFileBox}, Left::Absent},
    {"names differing in case are two files", SJIS, EUC, {}, "src.txt", "SRC.TXT", {}, 0, {Done},
     Left::Converted},
    {"relative and absolute path", SJIS, EUC, {}, "src.txt", "@src.txt", {}, 0, {SameFileBox}, Left::SourceBytes},
    {"dot path", SJIS, SJIS, {}, "./src.txt", "src.txt", {}, 0, {SameFileBox}, Left::SourceBytes},
    {"symbolic link to the source", SJIS, EUC, [] { symlink("src.txt", "out.txt"); }, "src.txt", "out.txt", {}, 0,
     {SameFileBox}, Left::SourceBytes},
    {"hard link to the source", SJIS, EUC, [] { link("src.txt", "out.txt"); }, "src.txt", "out.txt", {}, 0,
     {SameFileBox}, Left::SourceBytes},
    {"hard link to the source, plain copy", BIG5, BIG5, [] { link("src.txt", "out.txt"); }, "src.txt", "out.txt",
     {}, 0, {SameFileBox}, Left::SourceBytes},

    // The overwrite question.
    {"no target: no question", SJIS, EUC, {}, "src.txt", "out.txt", {}, 0, {Done}, Left::Converted},
    {"target exists, Cancel", SJIS, EUC, OldTarget, "src.txt", "out.txt", {IDCANCEL}, 0, {Question}, Left::Old},
    {"target exists, OK", SJIS, EUC, OldTarget, "src.txt", "out.txt", {IDOK}, 0, {Question, Done},
     Left::Converted},
    {"plain copy over a target, OK", SJIS, SJIS, OldTarget, "src.txt", "out.txt", {IDOK}, 1, {Question, Done},
     Left::SourceBytes},
    {"plain copy over a target, Cancel", BIG5, BIG5, OldTarget, "src.txt", "out.txt", {IDCANCEL}, 0, {Question},
     Left::Old},
    {"dangling link as target is asked about", SJIS, EUC, [] { symlink("nowhere.txt", "out.txt"); }, "src.txt",
     "out.txt", {IDCANCEL}, 0, {Question}, Left::Anything},

    // Sources that cannot be opened, or are not files: nothing is created.
    {"source missing", SJIS, EUC, {}, "none.txt", "out.txt", {}, 1, {SourceOpenFailed}, Left::Absent},
    {"source missing, plain copy", SJIS, SJIS, {}, "none.txt", "out.txt", {}, 1, {CopyFailed}, Left::Absent},
    {"source is a directory", GB, SJIS, [] { mkdir("dir", 0755); }, "dir", "out.txt", {}, 1, {SourceOpenFailed},
     Left::Absent},
    {"source is a directory, plain copy", GB, GB, [] { mkdir("dir", 0755); }, "dir", "out.txt", {}, 1,
     {CopyFailed}, Left::Absent},
    {"source is a FIFO", SJIS, EUC, [] { mkfifo("fifo", 0644); }, "fifo", "out.txt", {}, 1, {SourceOpenFailed},
     Left::Absent},
    {"source is a FIFO, plain copy", EUC, EUC, [] { mkfifo("fifo", 0644); }, "fifo", "out.txt", {}, 1,
     {CopyFailed}, Left::Absent},
    {"source is a device", SJIS, EUC, {}, "/dev/zero", "out.txt", {}, 1, {SourceOpenFailed}, Left::Absent},
    {"read-only source converts", SJIS, EUC, [] { chmod("src.txt", 0444); }, "src.txt", "out.txt", {}, 0, {Done},
     Left::Converted},

    // Targets that cannot be opened or written.
    {"target directory missing", SJIS, EUC, {}, "src.txt", "nodir/out.txt", {}, 1, {TargetOpenFailed},
     Left::Absent},
    {"target directory missing, plain copy", SJIS, SJIS, {}, "src.txt", "nodir/out.txt", {}, 1, {CopyFailed},
     Left::Absent},
    {"target is a directory", SJIS, EUC, [] { mkdir("out.txt", 0755); }, "src.txt", "out.txt", {IDOK}, 1,
     {Question, TargetOpenFailed}, Left::Anything},
    {"target on a full disk", SJIS, EUC, {}, "src.txt", "/dev/full", {IDOK}, 1, {Question, WriteFailed},
     Left::Anything},
    {"target on a full disk, two stages", GB, SJIS, {}, "src.txt", "/dev/full", {IDOK}, 1,
     {Question, WriteFailed}, Left::Anything},
    {"target on a full disk, HZ written", GB, HZ, {}, "src.txt", "/dev/full", {IDOK}, 1, {Question, WriteFailed},
     Left::Anything},
    {"target on a full disk, plain copy", SJIS, SJIS, {}, "src.txt", "/dev/full", {IDOK}, 1,
     {Question, CopyFailed}, Left::Anything},

    // Empty sources.
    {"empty source", SJIS, JIS, {}, "src.txt", "out.txt", {}, 0, {Done}, Left::Empty, ""},
    {"empty source, two stages", EUC, HZ, {}, "src.txt", "out.txt", {}, 0, {Done}, Left::Empty, ""},
    {"empty source, plain copy", HZ, HZ, {}, "src.txt", "out.txt", {}, 1, {Done}, Left::Empty, ""},
};

// Runs one case in a fresh directory and checks everything it leaves.
void RunCase(const JobCase &c)
{
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string text = c.text ? c.text : SampleText(c.from);
    WriteFile("src.txt", text);
    if (c.prepare)
        c.prepare();
    const std::string target = Resolve(c.target);
    const int descriptors = OpenDescriptors();

    SCode = c.from;
    TCode = c.to;
    ScriptAnswers(c.answers);
    EXPECT_EQ(DoConvert(Resolve(c.source).c_str(), target.c_str()), c.result);

    EXPECT_EQ(MessagesShown(), c.shown);
    EXPECT_EQ(ReadFile("src.txt"), text) << "the source never changes";
    switch (c.left) {
    case Left::Absent:
        EXPECT_FALSE(Exists(target));
        break;
    case Left::Old:
        EXPECT_EQ(ReadFile(target), Old);
        break;
    case Left::Empty:
        EXPECT_TRUE(Exists(target));
        EXPECT_EQ(ReadFile(target), "");
        break;
    case Left::Converted:
        EXPECT_EQ(Hex(ReadFile(target)), Hex(SampleText(c.to)));
        break;
    case Left::SourceBytes:
        EXPECT_EQ(Hex(ReadFile(target)), Hex(text));
        break;
    case Left::Anything:
        break;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(FSource, nullptr);
    EXPECT_EQ(FTarget, nullptr);
    EXPECT_EQ(FTemp, nullptr);
    EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
}

// One job of every pair on the sample text.
void RunPair(uint16_t from, uint16_t to)
{
    SCOPED_TRACE(std::string(CodeName(from)) + " to " + CodeName(to));
    ScratchDir dir;
    WriteFile("src.txt", SampleText(from));
    const uint16_t Method = CodeAble[from][to];
    const bool copy = IsCopyMethod(Method);

    EXPECT_EQ(Convert(from, to, "src.txt", "out.txt"), copy ? 1 : 0);
    EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{Done});
    // The same text in the target encoding: for a copy, the source's bytes.
    EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(to)));
    ExpectTempGone(IsTwoStageMethod(Method));
    EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
}

} // namespace

TEST(Job, Cases)
{
    for (const JobCase &c : Cases)
        RunCase(c);
}

// The job's typed result, which the command line's exit status reads: a plain
// copy that succeeds is Converted, though DoConvert gives 1 for it.
TEST(Job, ResultTellsConvertedRefusedOrFailed)
{
    struct Case {
        const char *name;
        uint16_t from, to;
        const char *target;
        std::vector<int> answers;
        JobResult result;
    } const cases[] = {
        {"converted", SJIS, EUC, "out.txt", {}, JobResult::Converted},
        {"converted in two stages", GB, SJIS, "out.txt", {}, JobResult::Converted},
        {"plain copy", SJIS, SJIS, "out.txt", {}, JobResult::Converted},
        {"same file", SJIS, EUC, "./src.txt", {}, JobResult::Refused},
        {"overwrite refused", SJIS, EUC, "old.txt", {IDCANCEL}, JobResult::Refused},
        {"write failed", SJIS, EUC, "/dev/full", {IDOK}, JobResult::Failed},
        {"copy failed", SJIS, SJIS, "/dev/full", {IDOK}, JobResult::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("src.txt", SampleText(c.from));
        WriteFile("old.txt", Old);
        SCode = c.from;
        TCode = c.to;
        ScriptAnswers(c.answers);
        EXPECT_EQ(RunJob("src.txt", c.target), c.result);
    }
    ScratchDir dir;
    SCode = SJIS;
    TCode = EUC;
    ScriptAnswers();
    EXPECT_EQ(RunJob("none.txt", "out.txt"), JobResult::Failed) << "no source";
}

TEST(Job, AllPairs)
{
    for (uint16_t from = 0; from < CodeCount; from++)
        for (uint16_t to = 0; to < CodeCount; to++)
            RunPair(from, to);
}

// The current directory is gone: nothing of the job is made there, so
// single-stage, two-stage and plain copy jobs all convert.
TEST(Job, CurrentDirectoryGone)
{
    ScratchDir dir;
    const std::string source = dir.path + "/src.txt", target = dir.path + "/out.txt";
    ASSERT_EQ(mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir((dir.path + "/gone").c_str()), 0);
    const int descriptors = OpenDescriptors();
    for (const uint16_t from : {SJIS, GB}) {
        WriteFile(source, SampleText(from));
        for (const uint16_t to : {EUC, SJIS}) {
            SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
            WriteFile(target, Old);
            EXPECT_EQ(Convert(from, to, source, target, {IDOK}), from == to ? 1 : 0);
            EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{Question, Done}));
            EXPECT_EQ(Hex(ReadFile(target)), Hex(SampleText(to)));
            EXPECT_EQ(TempDir, IsTwoStageMethod(CodeAble[from][to]) ? dir.path : "");
            EXPECT_EQ(OpenDescriptors(), descriptors);
        }
    }
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
}

// A write to the intermediate file fails (here: past the file size limit).
TEST(Job, IntermediateWriteErrorIsReported)
{
    ScratchDir dir;
    std::string text;
    for (int i = 0; i < 16384; i++)
        text += Bytes({0xC8, 0xD5});
    WriteFile("src.txt", text);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 8192;
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int result = Convert(GB, SJIS, "src.txt", "out.txt");
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{NoSpace});
    ExpectTempGone(true);
    EXPECT_EQ(ReadFile("src.txt"), text);
    EXPECT_FALSE(Exists("out.txt")) << "the new target goes with the failure";
}

// Files of pseudo file systems, whose size says nothing of their content
// (0 for /proc/version, 4096 for a short sysfs attribute), are read whole
// first and converted whole. Their text is ASCII, which every pair keeps.
TEST(Job, PseudoFilesAreConvertedWhole)
{
    const char *files[] = {"/proc/version", "/sys/kernel/mm/transparent_hugepage/enabled"};
    int tried = 0;
    for (const char *file : files) {
        const std::string text = ReadFile(file);
        struct stat st;
        if (text.empty() || stat(file, &st) != 0 || st.st_size == static_cast<off_t>(text.size()))
            continue;
        tried++;
        for (const uint16_t to : {EUC, BIG5, SJIS}) { // one stage, two, and the plain copy
            SCOPED_TRACE(std::string(file) + " to " + std::to_string(to));
            ScratchDir dir;
            const int descriptors = OpenDescriptors();
            EXPECT_EQ(Convert(to == SJIS ? SJIS : JIS, to, file, "out.txt"), to == SJIS ? 1 : 0);
            EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{Done});
            EXPECT_EQ(ReadFile("out.txt"), text);
            EXPECT_EQ(OpenDescriptors(), descriptors);
            EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "no proc or sysfs file whose size differs from its content";
}

// Paths are taken whole: a cut at 255 characters would name another file.
TEST(Job, LongPathsAreTakenWhole)
{
    ScratchDir dir;
    const std::string deep = dir.path + "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    const std::string source = deep + "/" + std::string(100, 's') + ".txt";
    const std::string target = deep + "/" + std::string(100, 's') + ".txt.euc";
    ASSERT_GT(source.size(), 255u);
    WriteFile(source, SampleText(SJIS));
    WriteFile(source.substr(0, 255), "other");

    EXPECT_EQ(Convert(SJIS, EUC, source, target), 0);
    EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{Done});
    EXPECT_EQ(Hex(ReadFile(target)), Hex(SampleText(EUC)));
    EXPECT_EQ(ReadFile(source.substr(0, 255)), "other");
    EXPECT_EQ(SourceFile, source);
    EXPECT_EQ(TargetFile, target);
}

// The bytes of `st`'s blocks beyond what its size needs (less room for an
// extent tree): a file grown ahead of its writes and not given back shows
// megabytes.
long long BlocksPastEnd(const struct stat &st)
{
    const long long need = (static_cast<long long>(st.st_size) + 4095) / 4096 * 4096 + 64 * 1024;
    return static_cast<long long>(st.st_blocks) * 512 - need;
}

// A large target of every kind holds no blocks past its end once placed,
// whether new or replacing an old one, and a file written in place (one
// without a name, reached through /proc) is never grown ahead of its writes.
TEST(Job, LargeTargetsHoldNoBlocksPastTheirEnd)
{
    ScratchDir dir;
    for (const Kind &k : Kinds) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(WriteFile("src.txt", SampleText(k.source, 6 << 20)));
        for (const bool old : {false, true}) {
            if (old)
                ASSERT_TRUE(WriteFile("out.txt", Old));
            else
                unlink("out.txt");
            EXPECT_EQ(Convert(k.source, k.target, "src.txt", "out.txt", {IDOK}), IsCopy(k) ? 1 : 0);
            struct stat st;
            ASSERT_EQ(stat("out.txt", &st), 0);
            EXPECT_GT(st.st_size, AheadFrom);
            EXPECT_LE(BlocksPastEnd(st), 0) << st.st_blocks << " blocks for " << st.st_size << " bytes";
        }
        const int unnamed = open(".", O_TMPFILE | O_RDWR, 0600);
        if (unnamed == -1)
            continue; // no unnamed files here
        EXPECT_EQ(Convert(k.source, k.target, "src.txt", "/proc/self/fd/" + std::to_string(unnamed), {IDOK}),
                  IsCopy(k) ? 1 : 0);
        struct stat st;
        ASSERT_EQ(fstat(unnamed, &st), 0);
        EXPECT_GT(st.st_size, AheadFrom);
        EXPECT_LE(BlocksPastEnd(st), 0) << st.st_blocks << " blocks for " << st.st_size << " bytes, in place";
        close(unnamed);
    }
    EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
}

// Blocks are taken ahead only on a stream the job marked as its own, once
// its file has grown past AheadFrom, and no longer once it is unmarked: its
// address may be another stream's after it is closed.
TEST(Job, BlocksAreTakenAheadOnlyOnTheJobsOwnStreams)
{
    ScratchDir dir;
    const std::string bytes(AheadFrom, 'a');
    auto written = [&](FILE *f, size_t n) {
        TakeAhead(f, n);
        EXPECT_EQ(fwrite(bytes.data(), 1, n, f), n);
        EXPECT_EQ(fflush(f), 0);
        struct stat st;
        EXPECT_EQ(fstat(fileno(f), &st), 0);
        return st;
    };
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "unmarked again");
        FILE *f = fdopen(CreateUnnamed("."), "w+b");
        ASSERT_TRUE(f);
        TakeAheadOn(f);
        if (!marked)
            TakeAheadOff(f);
        EXPECT_LE(BlocksPastEnd(written(f, 4096)), 0) << "a small file";
        written(f, bytes.size() - 4096);
        const struct stat grown = written(f, 4096);
        TakeAheadOff(f);
        fclose(f);
        if (!marked) {
            EXPECT_LE(BlocksPastEnd(grown), 0);
        } else if (BlocksPastEnd(grown) <= 0) {
            GTEST_SKIP() << "this file system takes no blocks ahead (fallocate)";
        } else {
            EXPECT_GE(static_cast<long long>(grown.st_blocks) * 512, AheadFrom + AheadStep);
        }
    }
}

// A file or link that happens to carry the old fixed name is neither opened,
// emptied, followed nor deleted.
TEST(Job, ForeignIntermediateNamesAreLeftAlone)
{
    ScratchDir dir;
    WriteFile("src.txt", SampleText(GB));
    WriteFile("victim.txt", "victim");
    ASSERT_EQ(symlink("victim.txt", "~TRTemp.tmp"), 0);
    WriteFile("~TRTemp123456.tmp", "another job's");

    EXPECT_EQ(Convert(GB, SJIS, "src.txt", "out.txt"), 0);
    EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{Done});
    EXPECT_EQ(ReadFile("victim.txt"), "victim");
    EXPECT_EQ(ReadFile("~TRTemp123456.tmp"), "another job's");
    EXPECT_EQ(std::filesystem::read_symlink("~TRTemp.tmp"), "victim.txt");
    ExpectTempGone(true);
    EXPECT_EQ(TempFilesIn(".").size(), 2u);
}

// Permissions mean nothing to root: the cases that need them run as nobody.
// Returns a bit for each check that failed.
int PermissionChecks()
{
    int failed = 0;
    WriteFile("ro.txt", SampleText(SJIS));
    chmod("ro.txt", 0444);
    if (Convert(SJIS, EUC, "ro.txt", "out.txt") != 0 || MessagesShown() != std::vector<ShownMessage>{Done} ||
        ReadFile("out.txt") != SampleText(EUC))
        failed |= 1; // a read-only source converts

    // A target that can be written but not read is still asked about.
    WriteFile("wo.txt", Old);
    chmod("wo.txt", 0200);
    if (Convert(SJIS, SJIS, "ro.txt", "wo.txt", {IDCANCEL}) != 0 ||
        MessagesShown() != std::vector<ShownMessage>{Question})
        failed |= 2;
    struct stat st;
    if (stat("wo.txt", &st) != 0 || st.st_size != static_cast<off_t>(Old.size()))
        failed |= 4;
    if (!TempFilesIn(".").empty())
        failed |= 8;
    return failed;
}

TEST(Job, ReadOnlySourceAndUnreadableTarget)
{
    ScratchDir dir;
    if (geteuid() != 0) {
        EXPECT_EQ(PermissionChecks(), 0);
        return;
    }
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(100);
        _exit(PermissionChecks());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "bits: 1 read-only source, 2 question, 4 target kept, 8 intermediate";
}

// Jobs of every kind leave no descriptor and no intermediate file behind.
TEST(Job, NothingLeftAfterManyJobs)
{
    const int descriptors = OpenDescriptors();
    for (int round = 0; round < 4; round++) {
        for (const JobCase &c : Cases) {
            RunCase(c);
        }
        for (uint16_t from = 0; from < CodeCount; from++)
            for (uint16_t to = 0; to < CodeCount; to++) {
                RunPair(from, to);
            }
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// ---- Attacks ---------------------------------------------------------------
// fsync and fclose are wrapped (see tests/CMakeLists.txt) so that a test can
// make the target's flush to disk or its close fail.

namespace {
int FsyncError = 0;  // errno for every fsync; 0: the real call
int FcloseError = 0; // errno for the close of the job's target
int FsyncCalls = 0;
} // namespace

extern "C" {
int __real_fsync(int fd);
int __real_fclose(FILE *f);

int __wrap_fsync(int fd)
{
    FsyncCalls++;
    if (FsyncError) {
        errno = FsyncError;
        return -1;
    }
    return __real_fsync(fd);
}

int __wrap_fclose(FILE *f)
{
    const bool target = f && f == FTarget;
    const int r = __real_fclose(f);
    if (target && FcloseError) {
        errno = FcloseError;
        return -1;
    }
    return r;
}
}

namespace {

std::string Repeated(const std::string &s, size_t times)
{
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; i++)
        out += s;
    return out;
}

// A soft resource limit lowered until the object goes.
struct SoftLimit {
    int resource;
    rlimit saved{};
    SoftLimit(int r, rlim_t soft) : resource(r)
    {
        getrlimit(resource, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = soft;
        setrlimit(resource, &lowered);
    }
    ~SoftLimit() { setrlimit(resource, &saved); }
};

std::string Computed; // a target that a row's preparation names

struct Attack {
    const char *name;
    uint16_t from, to;
    // Runs in the scratch directory after src.txt and out.txt (the old
    // target) are written; false when this machine cannot stage the attack.
    std::function<bool()> prepare;
    std::string target; // "$" for Computed
    std::vector<int> answers;
    int result;
    std::vector<ShownMessage> shown;
    bool converted;                   // out.txt's file holds the conversion; else it is as it was
    std::set<std::string> left = {};  // the directory afterwards; empty: {src.txt, out.txt}
    mode_t mode = 0;                  // of the file at `target` afterwards, when not 0
    bool unprivileged = false;        // run as nobody (permissions mean nothing to root)
    size_t repeat = 1;                // the sample text this many times
    std::function<void()> after = {}; // undoes what prepare did, before the checks
    bool named = false;               // every file of the job a named one
};

bool MountTmpfs(const char *dir, const char *options)
{
    return mkdir(dir, 0755) == 0 && mount("tmpfs", dir, "tmpfs", 0, options) == 0;
}

const std::set<std::string> Usual{"src.txt", "out.txt"};

const Attack Attacks[] = {
    {"current directory deleted, one stage", SJIS, EUC,
     [] { return mkdir("gone", 0700) == 0 && chdir("gone") == 0 && rmdir("../gone") == 0; }, "out.txt", {IDOK},
     0, {Question, Done}, true},
    {"current directory deleted, two stages", GB, SJIS,
     [] { return mkdir("gone", 0700) == 0 && chdir("gone") == 0 && rmdir("../gone") == 0; }, "out.txt", {IDOK},
     0, {Question, Done}, true},
    {"the target names the source's coming descriptor", SJIS, EUC,
     [] {
         const int next = dup(0);
         close(next);
         Computed = "/proc/self/fd/" + std::to_string(next);
         return unlink("out.txt") == 0;
     },
     "$", {}, 1, {SameFileBox}, false, {"src.txt"}},
    {"the target names an open descriptor of the source", SJIS, SJIS,
     [] {
         const int fd = open("src.txt", O_RDONLY);
         Computed = "/proc/self/fd/" + std::to_string(fd);
         return fd >= 0;
     },
     "$", {}, 0, {SameFileBox}, false, {}, 0, false, 1, [] { close(std::stoi(Computed.substr(14))); }},
    {"hard link to the source", GB, SJIS, [] { return unlink("out.txt") == 0 && link("src.txt", "out.txt") == 0; },
     "out.txt", {}, 0, {SameFileBox}, false},
    {"full file system midway", SJIS, EUC,
     [] {
         if (!MountTmpfs("full", "size=64k"))
             return false;
         WriteFile("full/out.txt", Old);
         return true;
     },
     "full/out.txt", {IDOK}, 1, {Question, WriteFailed}, false, {"src.txt", "out.txt", "full"}, 0, false, 40000,
     [] {
         EXPECT_EQ(ReadFile("full/out.txt"), Old);
         EXPECT_EQ(DirEntries("full"), std::set<std::string>{"out.txt"});
         umount2("full", MNT_DETACH);
     }},
    {"full file system midway, two stages", GB, SJIS,
     [] {
         if (!MountTmpfs("full", "size=64k"))
             return false;
         WriteFile("full/out.txt", Old);
         return true;
     },
     "full/out.txt", {IDOK}, 1, {Question, NoSpace}, false, {"src.txt", "out.txt", "full"}, 0, false, 40000,
     [] {
         EXPECT_EQ(ReadFile("full/out.txt"), Old);
         EXPECT_EQ(DirEntries("full"), std::set<std::string>{"out.txt"});
         umount2("full", MNT_DETACH);
     }},
    {"no inode left for a new file: converted, copied in place", SJIS, EUC,
     [] {
         if (!MountTmpfs("full", "nr_inodes=2"))
             return false;
         WriteFile("full/out.txt", Old);
         return chmod("full/out.txt", 0640) == 0;
     },
     "full/out.txt", {IDOK}, 0, {Question, Done}, false, {"src.txt", "out.txt", "full"}, 0, false, 1,
     [] {
         EXPECT_EQ(Hex(ReadFile("full/out.txt")), Hex(SampleText(EUC)));
         struct stat st;
         EXPECT_TRUE(stat("full/out.txt", &st) == 0 && (st.st_mode & 07777) == 0640);
         EXPECT_EQ(DirEntries("full"), std::set<std::string>{"out.txt"});
         umount2("full", MNT_DETACH);
     }},
    {"file size limit", SJIS, EUC, [] { return true; }, "out.txt", {IDOK}, 1, {Question, WriteFailed}, false, {}, 0,
     false, 40000},
    {"names differing in case", SJIS, EUC, [] { WriteFile("SRC.TXT", Old); return true; }, "SRC.TXT", {IDOK}, 0,
     {Question, Done}, false, {"src.txt", "out.txt", "SRC.TXT"}, 0, false, 1,
     [] { EXPECT_EQ(Hex(ReadFile("SRC.TXT")), Hex(SampleText(EUC))); }},
    {"planted ~TRTemp and .tolvane- links, named files", GB, SJIS,
     [] {
         WriteFile("victim", "victim");
         return symlink("victim", "~TRTemp.tmp") == 0 && symlink("victim", "~TRTempXXXXXX.tmp") == 0 &&
                symlink("victim", ".tolvane-") == 0;
     },
     "out.txt", {IDOK}, 0, {Question, Done}, true,
     {"src.txt", "out.txt", "victim", "~TRTemp.tmp", "~TRTempXXXXXX.tmp", ".tolvane-"}, 0, false, 1,
     [] { EXPECT_EQ(ReadFile("victim"), "victim"); }, true},
    {"read-only target", SJIS, EUC, [] { return chmod("out.txt", 0444) == 0; }, "out.txt", {IDOK}, 1,
     {Question, TargetOpenFailed}, false, {}, 0444, true},
    {"read-only target directory: converted, copied in place", SJIS, EUC,
     [] {
         if (mkdir("ro", 0700) != 0)
             return false;
         WriteFile("ro/out.txt", Old);
         return chmod("ro/out.txt", 0604) == 0 && chmod("ro", 0555) == 0;
     },
     "ro/out.txt", {IDOK}, 0, {Question, Done}, false, {"src.txt", "out.txt", "ro"}, 0604, true, 1,
     [] {
         EXPECT_EQ(Hex(ReadFile("ro/out.txt")), Hex(SampleText(EUC)));
         EXPECT_EQ(DirEntries("ro"), std::set<std::string>{"out.txt"});
         chmod("ro", 0700);
     }},
    {"dangling target link", SJIS, EUC,
     [] { return unlink("out.txt") == 0 && symlink("nowhere", "out.txt") == 0; }, "out.txt", {IDOK}, 1,
     {Question, TargetOpenFailed}, false},
    {"symbolic link to another file: written through, the link stays", SJIS, EUC,
     [] { return rename("out.txt", "real.txt") == 0 && symlink("real.txt", "out.txt") == 0; }, "out.txt", {IDOK},
     0, {Question, Done}, false, {"src.txt", "out.txt", "real.txt"}, 0, false, 1,
     [] {
         EXPECT_EQ(Hex(ReadFile("real.txt")), Hex(SampleText(EUC)));
         EXPECT_EQ(std::filesystem::read_symlink("out.txt"), "real.txt");
     }},
    {"private source, new target", SJIS, EUC, [] { return chmod("src.txt", 0600) == 0 && unlink("out.txt") == 0; },
     "out.txt", {}, 0, {Done}, true, {}, 0600},
    {"replaced target keeps its mode", SJIS, EUC, [] { return chmod("out.txt", 0640) == 0; }, "out.txt", {IDOK}, 0,
     {Question, Done}, true, {}, 0640},
    {"a device, written in place", SJIS, EUC, [] { return true; }, "/dev/null", {IDOK}, 0, {Question, Done}, false},
};

void CheckAttack(const Attack &a, const std::string &dir)
{
    const std::string text = Repeated(SampleText(a.from), a.repeat);
    WriteFile("src.txt", text);
    WriteFile("out.txt", Old);
    const mode_t mask = umask(022);
    if (!a.prepare()) {
        umask(mask);
        std::cout << "note: left out here: " << a.name << "\n";
        return;
    }
    const std::string target = a.target == "$" ? Computed : a.target[0] == '/' ? a.target : dir + "/" + a.target;
    const std::string source = dir + "/src.txt";
    int result;
    {
        std::optional<SoftLimit> limit;
        if (std::string(a.name) == "file size limit")
            limit.emplace(RLIMIT_FSIZE, 8192);
        result = Convert(a.from, a.to, source, target, a.answers, false, a.named ? NamedFiles() : Tuning{});
    }
    umask(mask);
    if (chdir(dir.c_str()) != 0)
        ADD_FAILURE() << "cannot return to " << dir;
    if (a.after)
        a.after();
    EXPECT_EQ(result, a.result);
    EXPECT_EQ(MessagesShown(), a.shown);
    EXPECT_TRUE(ReadFile("src.txt") == text) << "the source changed";
    if (a.converted) {
        EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(Repeated(SampleText(a.to), a.repeat)));
    } else if (std::filesystem::is_symlink("out.txt")) {
        EXPECT_NE(std::filesystem::read_symlink("out.txt"), "") << "the link stays";
    } else if (Exists("out.txt") && std::string(a.name).find("hard link") == std::string::npos) {
        EXPECT_EQ(ReadFile("out.txt"), Old);
    }
    EXPECT_EQ(DirEntries("."), a.left.empty() ? Usual : a.left);
    if (a.mode) {
        struct stat st;
        EXPECT_EQ(stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, a.mode);
    }
    EXPECT_EQ(FSource, nullptr);
    EXPECT_EQ(FTarget, nullptr);
    EXPECT_EQ(FTemp, nullptr);
}

} // namespace

TEST(Job, Attacks)
{
    signal(SIGXFSZ, SIG_IGN);
    for (const Attack &a : Attacks) {
        SCOPED_TRACE(a.name);
        ScratchDir dir;
        const int descriptors = OpenDescriptors();
        if (a.unprivileged && geteuid() == 0) {
            ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
            std::fflush(nullptr);
            const pid_t child = fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    _exit(100);
                CheckAttack(a, dir.path);
                std::fflush(nullptr);
                _exit(testing::Test::HasFailure() ? 1 : 0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "as nobody: see above";
        } else {
            CheckAttack(a, dir.path);
        }
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// Another thread flips the target's name between nothing and a symbolic link
// to the source while jobs run: the source survives every one of them.
TEST(Job, SymbolicLinkRace)
{
    ScratchDir dir;
    const std::string text = Repeated(SampleText(GB), 2000);
    WriteFile("src.txt", text);
    std::atomic<bool> stop{false};
    std::thread flipper([&] {
        while (!stop) {
            symlink("src.txt", "t.txt");
            unlink("t.txt");
        }
    });
    int converted = 0, refused = 0, vanished = 0;
    for (int job = 0; job < 400 && !testing::Test::HasFailure(); job++) {
        const uint16_t to = job % 2 ? BIG5 : SJIS; // one stage and two
        const int result = Convert(GB, to, "src.txt", "t.txt", {IDOK});
        ASSERT_TRUE(ReadFile("src.txt") == text) << "job " << job << " changed the source";
        const ShownMessage &last = MessagesShown().back();
        if (last == Done) {
            converted++;
            EXPECT_EQ(result, 0);
        } else if (last == TargetOpenFailed) {
            vanished++; // the name went between two looks at it
            EXPECT_EQ(result, 1);
        } else {
            refused++;
            EXPECT_EQ(last, SameFileBox) << "job " << job;
        }
    }
    stop = true;
    flipper.join();
    std::cout << "race: " << converted << " converted, " << refused << " refused as the source, " << vanished
              << " with the target gone while it was opened\n";
    for (const std::string &name : DirEntries("."))
        EXPECT_TRUE(name == "src.txt" || name == "t.txt") << name;
}

// A job killed midway, in a child process: the old target is intact and no
// file of the job is left. SIGKILL leaves nothing because the new file has
// no name; SIGINT, SIGTERM and SIGHUP remove even a named one.
TEST(Job, KilledMidway)
{
    const std::string text = Repeated(SampleText(SJIS), 16 << 20 >> 3);
    for (const int sig : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        ScratchDir dir;
        WriteFile("src.txt", text);
        WriteFile("out.txt", Old);
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            close(pipeEnds[0]);
            const Tuning tuning = sig == SIGKILL ? Tuning{} : NamedFiles();
            CatchJobSignals();
            for (;;) { // until the signal comes
                Convert(SJIS, GB, "src.txt", "out.txt", {IDOK, IDOK}, false, tuning);
                if (write(pipeEnds[1], "x", 1) != 1)
                    _exit(1);
            }
        }
        close(pipeEnds[1]);
        // Let a job or two finish, then strike while the next one writes.
        char c;
        ASSERT_EQ(read(pipeEnds[0], &c, 1), 1);
        bool struck = false;
        for (int i = 0; i < 20000 && !struck; i++) {
            for (const std::string &name : DirEntries("."))
                struck = struck || name.rfind(".tolvane-", 0) == 0;
            if (sig == SIGKILL || struck) {
                usleep(sig == SIGKILL ? 3000 : 0);
                kill(child, sig);
                struck = true;
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(pipeEnds[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(DirEntries("."), Usual);
        const std::string target = ReadFile("out.txt");
        // The old target, or the whole conversion of a job that had finished.
        EXPECT_TRUE(target == Old || target.size() == text.size()) << target.size() << " bytes";
    }
}

// Data of the file behind fd whose blocks the file system has yet to
// allocate: the bytes of its delayed extents; -1 where it cannot tell.
static long long DelayedBytes(int fd)
{
    alignas(fiemap) unsigned char buf[sizeof(fiemap) + 64 * sizeof(fiemap_extent)] = {};
    auto *map = reinterpret_cast<fiemap *>(buf);
    map->fm_length = FIEMAP_MAX_OFFSET;
    map->fm_extent_count = 64;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0)
        return -1;
    long long delayed = 0;
    for (unsigned k = 0; k < map->fm_mapped_extents; k++)
        if (map->fm_extents[k].fe_flags & FIEMAP_EXTENT_DELALLOC)
            delayed += static_cast<long long>(map->fm_extents[k].fe_length);
    return delayed;
}

// A new target that replaces an old one gets its hidden name only when no
// block of it is left to allocate: ext4 writes back a file with such blocks
// before it renames it over another, and a kill in that wait stops the
// rename and leaves the hidden file. Seen at the link itself, where the job
// is held by ptrace, for every way the job writes its target.
TEST(Job, NamedWithNoBlockLeftToAllocate)
{
    const struct {
        uint16_t from, to;
    } methods[] = {{GB, BIG5}, {SJIS, EUC}, {GB, HZ}, {GB, SJIS}, {SJIS, SJIS}};
    for (const auto &m : methods) {
        SCOPED_TRACE(std::string(CodeName(m.from)) + " to " + CodeName(m.to));
        ScratchDir dir;
        WriteFile("src.txt", Repeated(SampleText(m.from), (8 << 20) / SampleText(m.from).size()));
        WriteFile("out.txt", Old);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                _exit(2);
            raise(SIGSTOP);
            SCode = m.from;
            TCode = m.to;
            ScriptAnswers({IDOK});
            _exit(RunJob("src.txt", "out.txt") == JobResult::Converted ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status))
            GTEST_SKIP() << "no ptrace here";
        ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
        // Syscall by syscall, to the return of the link that names the file.
        long long delayed = -2; // not linked
        uint64_t call = 0;
        int pass = 0; // a signal to hand on
        for (;;) {
            ASSERT_EQ(ptrace(PTRACE_SYSCALL, child, nullptr, pass), 0);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            if (WIFEXITED(status) || WIFSIGNALED(status))
                break;
            pass = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
            if (pass)
                continue;
            __ptrace_syscall_info info{};
            ASSERT_GT(ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info), 0);
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
                call = info.entry.nr;
            if (info.op != PTRACE_SYSCALL_INFO_EXIT || call != SYS_linkat || info.exit.rval != 0 || delayed != -2)
                continue;
            for (const std::string &name : DirEntries("."))
                if (name.rfind(".tolvane-", 0) == 0) {
                    const int fd = open(name.c_str(), O_RDONLY);
                    ASSERT_GE(fd, 0);
                    delayed = DelayedBytes(fd);
                    close(fd);
                }
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(Hex(ReadFile("out.txt").substr(0, 64)),
                  Hex(Repeated(SampleText(m.to), 64 / SampleText(m.to).size() + 1).substr(0, 64)));
        ASSERT_NE(delayed, -2) << "never linked";
        if (delayed == -1)
            GTEST_SKIP() << "this file system does not map its extents";
        EXPECT_EQ(delayed, 0) << "bytes with blocks yet to allocate at the link";
    }
}

// A signal inherited as ignored stays ignored (nohup).
TEST(Job, IgnoredSignalsStayIgnored)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        CatchJobSignals();
        raise(SIGHUP);
        struct sigaction sa;
        sigaction(SIGHUP, nullptr, &sa);
        _exit(sa.sa_handler == SIG_IGN ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The flush to disk and the target's close can fail: a write error, the old
// target as it was, nothing left. Without a failure, the sync flushes the
// file and its directory.
TEST(Job, SyncAndCloseFailures)
{
    for (const uint16_t to : {EUC, SJIS, BIG5}) { // one stage, the plain copy, two stages
        const uint16_t from = to == BIG5 ? JIS : SJIS;
        const bool copy = from == to;
        const ShownMessage failed = copy ? CopyFailed : WriteFailed;
        struct Case {
            const char *how;
            int *error;
            bool sync;
        } cases[] = {{"fsync", &FsyncError, true}, {"close", &FcloseError, false}};
        for (const Case &c : cases) {
            if (copy && c.error == &FcloseError)
                continue; // the copy closes a descriptor: copy_tests wraps close()
            SCOPED_TRACE(std::string(c.how) + " to " + std::to_string(to));
            ScratchDir dir;
            WriteFile("src.txt", SampleText(from));
            WriteFile("out.txt", Old);
            *c.error = EIO;
            const int result = Convert(from, to, "src.txt", "out.txt", {IDOK}, c.sync);
            *c.error = 0;
            EXPECT_EQ(result, 1);
            EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{Question, failed}));
            EXPECT_EQ(ReadFile("out.txt"), Old);
            EXPECT_EQ(DirEntries("."), Usual);
        }
        ScratchDir dir;
        WriteFile("src.txt", SampleText(from));
        FsyncCalls = 0;
        EXPECT_EQ(Convert(from, to, "src.txt", "out.txt", {}, true), copy ? 1 : 0);
        EXPECT_EQ(FsyncCalls, 2) << "the file, then its directory";
        FsyncCalls = 0;
        EXPECT_EQ(Convert(from, to, "src.txt", "new.txt"), copy ? 1 : 0);
        EXPECT_EQ(FsyncCalls, 0) << "no sync unless asked";
        EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(to)));
    }
}

// A target left incomplete by a copy in place is that job's alone: the next
// job's failure, before it reaches a target, says nothing of it, on the
// conversion's way and on the raw copy's.
TEST(Job, AnIncompleteTargetBelongsToItsJobAlone)
{
    ScratchDir dir;
    WriteFile("src.txt", Repeated(SampleText(GB), 300000 / SampleText(GB).size() + 1));
    // Full at 64 KiB, and no room for a new file beside the target.
    if (mkdir("full", 0700) != 0 || mount("tmpfs", "full", "tmpfs", 0, "size=64k,nr_inodes=2") != 0) {
        std::cout << "note: left out here: no tmpfs to fill\n";
        return;
    }
    WriteFile("full/out.txt", Old);
    Conversion c;
    c.source = GB;
    c.target = BIG5;
    ScriptAnswers({IDOK});
    const JobOutcome cut = RunConversion(c, "src.txt", "full/out.txt");
    umount2("full", MNT_DETACH);
    EXPECT_EQ(cut.result, JobResult::Failed);
    EXPECT_EQ(cut.reason,
              std::string(std::strerror(ENOSPC)) + " (the target was being rewritten in place and is incomplete)");
    for (const uint16_t to : {BIG5, GB}) {
        SCOPED_TRACE(CodeName(to));
        c.target = to;
        ScriptAnswers();
        const JobOutcome next = RunConversion(c, "none.txt", "out.txt");
        EXPECT_EQ(next.result, JobResult::Failed);
        EXPECT_STREQ(next.text, to == GB ? CopyError : SourceOpenError);
        EXPECT_EQ(next.reason, std::strerror(ENOENT));
    }
}

// A FIFO is written in place, opened for writing only: the job waits for
// its reader, which gets the whole conversion.
TEST(Job, FifoTargetWaitsForItsReader)
{
    ScratchDir dir;
    const std::string text = Repeated(SampleText(GB), 50000);
    WriteFile("src.txt", text);
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    for (const uint16_t to : {BIG5, SJIS}) {
        std::string got;
        std::thread reader([&] {
            usleep(100000); // the job is waiting in its open by now
            const int fd = open("fifo", O_RDONLY);
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            close(fd);
        });
        EXPECT_EQ(Convert(GB, to, "src.txt", "fifo", {IDOK}), 0);
        reader.join();
        EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{Question, Done}));
        EXPECT_TRUE(got == Repeated(SampleText(to), 50000)) << got.size() << " bytes";
        EXPECT_EQ(DirEntries("."), (std::set<std::string>{"src.txt", "fifo"}));
    }
}

// Under --strict the validation beside the job decides, once, before the
// job first changes the target: an invalid source stops the job with the
// validation's own box and leaves the old target, a FIFO's reader and the
// directory as they were (a plain copy validates before it asks).
TEST(Job, StrictValidationHoldsTheTarget)
{
    const ShownMessage Invalid{InvalidSource, ReadCaption, MB_OK};
    const struct {
        uint16_t from, to;
        const char *target;
    } cases[] = {{SJIS, EUC, "out.txt"}, {GB, SJIS, "out.txt"}, {BIG5, BIG5, "out.txt"},
                 {SJIS, EUC, "fifo"},    {GB, SJIS, "fifo"}};
    for (const auto &c : cases) {
        for (const bool pass : {false, true}) {
            SCOPED_TRACE(std::string(CodeName(c.from)) + " to " + CodeName(c.to) + " in " + c.target +
                         (pass ? ", valid" : ", invalid"));
            ScratchDir dir;
            // A lone 0x80 is no character of BIG5, GB or SJIS.
            WriteFile("src.txt", pass ? SampleText(c.from) : SampleText(c.from) + "\x80");
            OldTarget();
            ASSERT_EQ(mkfifo("fifo", 0600), 0);
            const int reader = open("fifo", O_RDONLY | O_NONBLOCK); // the sample fits in the FIFO
            ASSERT_GE(reader, 0);
            Conversion conversion;
            conversion.source = c.from;
            conversion.target = c.to;
            conversion.strict = true;
            ScriptAnswers({IDOK});
            const JobOutcome outcome = RunConversion(conversion, "src.txt", c.target);
            std::string got;
            char buf[4096];
            ssize_t n;
            while ((n = read(reader, buf, sizeof buf)) > 0)
                got.append(buf, static_cast<size_t>(n));
            close(reader);
            const std::string written = std::string(c.target) == "fifo" ? got : ReadFile("out.txt");
            if (pass) {
                EXPECT_EQ(outcome.result, JobResult::Converted);
                EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{Question, Done}));
                EXPECT_EQ(Hex(written), Hex(SampleText(c.to)));
            } else {
                EXPECT_EQ(outcome.result, JobResult::Failed);
                const bool copy = c.from == c.to;
                EXPECT_EQ(MessagesShown(), copy ? std::vector<ShownMessage>{Invalid}
                                                : (std::vector<ShownMessage>{Question, Invalid}));
                EXPECT_TRUE(outcome.invalidFound);
                EXPECT_EQ(outcome.invalid.offset, SampleText(c.from).size());
                EXPECT_EQ(outcome.file, "src.txt");
                EXPECT_EQ(ReadFile("out.txt"), Old);
                EXPECT_EQ(got, "");
            }
            EXPECT_EQ(FSource, nullptr);
            EXPECT_EQ(FTarget, nullptr);
            EXPECT_EQ(FTemp, nullptr);
            EXPECT_EQ(DirEntries("."), (std::set<std::string>{"src.txt", "out.txt", "fifo"}));
        }
    }
}

// --strict and --report ride along with the job: a source converted in
// parts is validated and counted part by part as it is converted (small
// parts, so that a small source goes so), and gives the outcome, the target
// and the counts that it gives when it is read again beside the job.
TEST(Job, StrictAndReportBesideTheJobInPartsOrNot)
{
    std::string good, bad;
    for (int k = 0; k < 20000; k++)
        good += "\xB0\xA1 \xC3\xB8\n"; // 啊, and 酶, which Big5 lacks
    bad = good;
    const size_t at = 6 * 19900; // the 啊 that begins line 19901
    bad.replace(at, 2, "\xB0\x41"); // a GBK code, outside GB 2312
    for (const std::string *text : {&good, &bad}) {
        for (const uint16_t to : {BIG5, SJIS, HZ}) {
            for (const bool strict : {false, true}) {
                SCOPED_TRACE(std::string(text == &good ? "valid" : "invalid") + " GB to " + CodeName(to) +
                             (strict ? ", --strict --report" : ", --report"));
                JobOutcome outcomes[2];
                std::string targets[2];
                for (const bool inParts : {false, true}) {
                    ScratchDir dir;
                    WriteFile("src.txt", *text);
                    OldTarget();
                    Conversion c;
                    c.source = GB;
                    c.target = to;
                    c.strict = strict;
                    c.report = true;
                    if (inParts) {
                        c.tuning.OverlapMin = 0;
                        c.tuning.PartSize = 4096;
                    }
                    ScriptAnswers({IDOK});
                    outcomes[inParts] = RunConversion(c, "src.txt", "out.txt");
                    targets[inParts] = ReadFile("out.txt");
                    EXPECT_EQ(DirEntries("."), (std::set<std::string>{"src.txt", "out.txt"}));
                }
                const JobOutcome &a = outcomes[0], &b = outcomes[1];
                EXPECT_EQ(a.result, b.result);
                EXPECT_STREQ(a.text, b.text);
                EXPECT_EQ(Hex(targets[0]), Hex(targets[1]));
                EXPECT_EQ(a.invalidFound, b.invalidFound);
                EXPECT_EQ(a.invalid.offset, b.invalid.offset);
                EXPECT_EQ(a.invalid.line, b.invalid.line);
                EXPECT_EQ(a.counted, b.counted);
                EXPECT_EQ(a.counts.chars, b.counts.chars);
                EXPECT_EQ(a.counts.fills, b.counts.fills);
                EXPECT_EQ(a.counts.rejected, b.counts.rejected);
                EXPECT_EQ(a.counts.invalid, b.counts.invalid);
                ASSERT_EQ(a.counts.filled.size(), b.counts.filled.size());
                for (size_t k = 0; k < a.counts.filled.size(); k++) {
                    EXPECT_EQ(a.counts.filled[k].Char, b.counts.filled[k].Char);
                    EXPECT_EQ(a.counts.filled[k].Count, b.counts.filled[k].Count);
                }
                if (strict && text == &bad) {
                    EXPECT_EQ(b.result, JobResult::Failed);
                    EXPECT_STREQ(b.text, InvalidSource);
                    EXPECT_TRUE(b.invalidFound);
                    EXPECT_EQ(b.invalid.offset, at);
                    EXPECT_EQ(b.invalid.line, 19901u);
                    EXPECT_EQ(b.invalid.column, 1u);
                    EXPECT_FALSE(b.counted);
                    EXPECT_EQ(targets[1], Old);
                } else {
                    EXPECT_EQ(b.result, JobResult::Converted);
                    EXPECT_STREQ(b.text, ConvertedOk);
                    EXPECT_TRUE(b.counted);
                    EXPECT_EQ(b.counts.chars, 80000u);
                    EXPECT_EQ(b.counts.invalid > 0, text == &bad);
                    if (to == BIG5) {
                        EXPECT_EQ(b.counts.fills, 20000u); // 酶, which Big5 lacks
                    }
                    EXPECT_TRUE(b.counts.sourceWords);
                }
            }
        }
    }
}
