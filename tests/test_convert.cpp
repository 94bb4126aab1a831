// The conversion job through DoConvert, with scripted answers to its boxes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "codes.h"
#include "convert.h"
#include "message.h"
#include "support.h"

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
            const std::vector<int> &answers = {})
{
    SCode = from;
    TCode = to;
    ScriptAnswers(answers);
    return DoConvert(source.c_str(), target.c_str());
}

// The intermediate file of the last job had a name of its own in the current
// directory, and it is gone.
void ExpectTempGone(bool made)
{
    if (!made) {
        EXPECT_EQ(TempFile, "") << "a plain copy or a refused job makes no intermediate file";
        return;
    }
    EXPECT_EQ(TempFile.rfind("~TRTemp", 0), 0u) << TempFile;
    EXPECT_GT(TempFile.size(), std::string("~TRTemp.tmp").size()) << TempFile;
    EXPECT_EQ(TempFile.substr(TempFile.size() - 4), ".tmp") << TempFile;
    EXPECT_EQ(TempFile.find('/'), std::string::npos) << TempFile;
    EXPECT_FALSE(Exists(TempFile)) << TempFile;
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
    {"paths equal but for case", SJIS, EUC, {}, "SRC.TXT", "src.txt", {}, 0, {SameFileBox}, Left::SourceBytes},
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
    ExpectTempGone(!copy);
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
        {"same file", SJIS, EUC, "SRC.TXT", {}, JobResult::Refused},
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

// The intermediate file cannot be made: the current directory is gone.
TEST(Job, IntermediateFileCannotBeCreated)
{
    ScratchDir dir;
    const std::string source = dir.path + "/src.txt", target = dir.path + "/out.txt";
    WriteFile(source, SampleText(SJIS));
    ASSERT_EQ(mkdir("gone", 0755), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir((dir.path + "/gone").c_str()), 0);
    const int descriptors = OpenDescriptors();

    EXPECT_EQ(Convert(SJIS, EUC, source, target), 1);
    EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{NoSpace});
    EXPECT_TRUE(Exists(target));
    EXPECT_EQ(ReadFile(target), "") << "opened before the intermediate file, so left empty";
    EXPECT_EQ(ReadFile(source), SampleText(SJIS));
    EXPECT_EQ(TempFile, "");
    EXPECT_EQ(OpenDescriptors(), descriptors);

    // The plain copy needs no intermediate file.
    EXPECT_EQ(Convert(SJIS, SJIS, source, target, {IDOK}), 1);
    EXPECT_EQ(MessagesShown(), (std::vector<ShownMessage>{Question, Done}));
    EXPECT_EQ(ReadFile(target), SampleText(SJIS));
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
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
}

// A source that yields fewer bytes than its size: sysfs reports 4096 for
// every attribute, whatever it holds.
TEST(Job, SourceReadErrorIsReported)
{
    const char *attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat st;
    if (stat(attribute, &st) != 0 || st.st_size <= static_cast<off_t>(ReadFile(attribute).size()))
        GTEST_SKIP() << "no sysfs attribute shorter than its size";
    for (uint16_t to : {EUC, BIG5}) { // one stage, and two
        ScratchDir dir;
        const int descriptors = OpenDescriptors();
        EXPECT_EQ(Convert(SJIS, to, attribute, "out.txt"), 1);
        EXPECT_EQ(MessagesShown(), std::vector<ShownMessage>{ReadFailed});
        ExpectTempGone(true);
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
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
