// A source cut short between two reads, deterministically: read and fread
// are wrapped (see tests/CMakeLists.txt) so that the source is truncated
// right before its k-th read, as another program might do. The job must end
// with its error, never with "Converted OK !!". The same wrap extends a
// source, which must be converted to its starting size.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "box.h"
#include "checks.h"
#include "codes.h"
#include "convert.h"
#include "job.h"
#include "message.h"
#include "reference_transfer.h"

extern "C" {
size_t __real_fread(void *ptr, size_t size, size_t n, FILE *stream);
ssize_t __real_read(int fd, void *buf, size_t n);
}

namespace {

ino_t CutInode = 0;       // the source's inode; 0: no cut armed
int ReadsBeforeCut = 0;   // reads of the source that go through untouched
off_t CutTo = 0;          // the size the source is cut to...
bool CutAfterRead = false; // ...counted from the bytes read so far
const char *CutPath = nullptr;
int SourceReads = 0;
off_t BytesRead = 0;
bool CutDone = false;

bool IsSource(int fd)
{
    struct stat st;
    return CutInode != 0 && fd >= 0 && fstat(fd, &st) == 0 && st.st_ino == CutInode;
}

void BeforeRead(int fd)
{
    if (IsSource(fd) && SourceReads++ == ReadsBeforeCut)
        CutDone = truncate(CutPath, CutTo + (CutAfterRead ? BytesRead : 0)) == 0;
}

void AfterRead(int fd, off_t got)
{
    if (got > 0 && IsSource(fd))
        BytesRead += got;
}

} // namespace

extern "C" size_t __wrap_fread(void *ptr, size_t size, size_t n, FILE *stream)
{
    const int fd = stream ? fileno(stream) : -1;
    BeforeRead(fd);
    const size_t got = __real_fread(ptr, size, n, stream);
    AfterRead(fd, static_cast<off_t>(got * size));
    return got;
}

extern "C" ssize_t __wrap_read(int fd, void *buf, size_t n)
{
    BeforeRead(fd);
    const ssize_t got = __real_read(fd, buf, n);
    AfterRead(fd, got);
    return got;
}

TEST(Shrink, SourceCutShortBetweenReads)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    struct CutCase {
        const char *how;
        int readsBefore;
        off_t to;
        bool afterRead; // `to` counts on from the bytes read so far
    };
    const CutCase cuts[] = {
        {"emptied before the first read", 0, 0, false},
        {"cut to 1000 bytes after the first read", 1, 1000, false},
        {"cut where the first read ended", 1, 0, true},
        {"cut inside the second read", 1, 5000, true},
        {"cut inside the third read", 2, 777, true},
    };
    const std::string text = [] {
        std::string s;
        while (s.size() < 2000000)
            s += "\xB0\xA1 ab~{0!~}\x1B$B0!\x1B(B\r\n";
        return s;
    }();
    for (const CutCase &c : cuts) {
        for (const Kind &k : Kinds) {
            const std::string what = std::string(k.what) + ", " + c.how;
            ASSERT_TRUE(WriteFile("source", text));
            unlink("target");
            struct stat st;
            ASSERT_EQ(stat("source", &st), 0);
            CutInode = st.st_ino;
            CutPath = "source";
            ReadsBeforeCut = c.readsBefore;
            CutTo = c.to;
            CutAfterRead = c.afterRead;
            SourceReads = 0;
            BytesRead = 0;
            CutDone = false;
            const int fds = OpenDescriptors();
            SCode = k.source;
            TCode = k.target;
            ResetAnswers();
            const int result = DoConvert("source", "target");
            CutInode = 0;
            ASSERT_TRUE(CutDone) << what << ": the source was read " << SourceReads << " times only";
            EXPECT_EQ(LastMessage(), k.source == k.target ? CopyError : ReadError) << what;
            EXPECT_EQ(ShownMessages.size(), 1u) << what;
            EXPECT_EQ(result, 1) << what;
            EXPECT_EQ(OpenDescriptors(), fds) << what;
            // The new target goes with the failure: there was none before.
            EXPECT_EQ(DirEntries("."), std::set<std::string>{"source"}) << what;
        }
    }
}

// A source that grows while it is converted (here: extended before its
// second read) is converted up to the size it had at the start, by the job
// and by the plain reference transfer alike.
TEST(Shrink, SourceThatGrowsIsConvertedToItsStartingSize)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string text;
    while (text.size() < 2000000)
        text += "\xB0\xA1 ab~{0!~}\x1B$B0!\x1B(B\r\n";
    const struct {
        uint16_t source, target;
    } pairs[] = {{SJIS, SJIS}, {SJIS, EUC}, {GB, HZ}, {SJIS, JIS}, {HZ, GB}, {JIS, SJIS}, {GB, SJIS}, {JIS, BIG5}};
    auto arm = [](const char *path) {
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0);
        CutInode = st.st_ino;
        CutPath = path;
        ReadsBeforeCut = 1;
        CutTo = st.st_size + 300000; // truncate() beyond the end adds zero bytes
        CutAfterRead = false;
        SourceReads = 0;
        BytesRead = 0;
        CutDone = false;
    };
    for (const auto &p : pairs) {
        const uint16_t method = CodeAble[p.source][p.target];
        const std::string what = "method " + std::to_string(method);
        ASSERT_TRUE(WriteFile("source", text));
        unlink("target");
        arm("source");
        SCode = p.source;
        TCode = p.target;
        ResetAnswers();
        DoConvert("source", "target");
        CutInode = 0;
        ASSERT_TRUE(CutDone) << what;
        EXPECT_EQ(LastMessage(), ConvertedOk) << what;
        EXPECT_TRUE(ReadFile("target") == ExpectedConversion(method, text)) << what;

        if (!IsSingleStageMethod(method))
            continue;
        ASSERT_TRUE(WriteFile("source", text));
        FILE *in = fopen("source", "rb");
        FILE *out = tmpfile();
        ASSERT_TRUE(in && out);
        arm("source");
        EXPECT_EQ(ReferenceTransfer(method, in, out), 0) << what;
        CutInode = 0;
        EXPECT_TRUE(CutDone) << what;
        fflush(out);
        std::string got;
        rewind(out);
        char buf[65536];
        size_t n;
        while ((n = __real_fread(buf, 1, sizeof buf, out)) > 0)
            got.append(buf, n);
        fclose(in);
        fclose(out);
        EXPECT_TRUE(got == TransferBytes(method, text)) << what << ": the reference transfer";
    }
}

// The same cuts on the paths beside the six encodings' job: UTF-8 in and
// out, --standard, --strict, --report and --check. Each fails as the job
// does, saying the file became shorter, and leaves no target.
TEST(Shrink, SourceCutShortOnEveryPath)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string gb, utf8, hz;
    while (gb.size() < 2000000)
        gb += "\xB0\xA1 ab\xD6\xD0\r\n";
    while (utf8.size() < 2000000)
        utf8 += "\xE5\x95\x8A ab\xE4\xB8\xAD\r\n";
    while (hz.size() < 2000000)
        hz += "ab~~~{0!VP~}\r\n";
    struct Row {
        const char *what;
        uint16_t source, target;
        bool standard, strict, report, check;
        const std::string &text;
    };
    const Row rows[] = {
        {"GB to UTF-8", GB, UTF8, false, false, false, false, gb},
        {"UTF-8 to BIG5", UTF8, BIG5, false, false, false, false, utf8},
        {"UTF-8 to UTF-8", UTF8, UTF8, false, false, false, false, utf8},
        {"GB to UTF-8, --strict --report", GB, UTF8, false, true, true, false, gb},
        {"GB to HZ, --standard", GB, HZ, true, false, false, false, gb},
        {"GB to SJIS, --standard", GB, SJIS, true, false, false, false, gb},
        {"BIG5 to BIG5, --standard", BIG5, BIG5, true, false, false, false, gb},
        {"GB to BIG5, --standard --strict", GB, BIG5, true, true, false, false, gb},
        {"GB to BIG5, --strict", GB, BIG5, false, true, false, false, gb},
        {"GB to SJIS, --strict --report", GB, SJIS, false, true, true, false, gb},
        {"--check UTF-8", UTF8, UTF8, false, false, false, true, utf8},
        {"--check HZ --standard", HZ, UTF8, true, false, false, true, hz},
    };
    const struct {
        const char *how;
        int readsBefore;
        off_t to;
        bool afterRead;
    } cuts[] = {
        {"cut to 1000 bytes after the first read", 1, 1000, false},
        {"cut inside the second read", 1, 5000, true},
    };
    for (const auto &c : cuts) {
        for (const Row &row : rows) {
            const std::string what = std::string(row.what) + ", " + c.how;
            ASSERT_TRUE(WriteFile("source", row.text));
            unlink("target");
            struct stat st;
            ASSERT_EQ(stat("source", &st), 0);
            CutInode = st.st_ino;
            CutPath = "source";
            ReadsBeforeCut = c.readsBefore;
            CutTo = c.to;
            CutAfterRead = c.afterRead;
            SourceReads = 0;
            BytesRead = 0;
            CutDone = false;
            Conversion conversion;
            conversion.source = row.source;
            conversion.target = row.target;
            conversion.standard = row.standard;
            conversion.strict = row.strict;
            conversion.report = row.report;
            conversion.checkOnly = row.check;
            ResetAnswers();
            const JobOutcome out = RunConversion(conversion, "source", "target");
            CutInode = 0;
            ASSERT_TRUE(CutDone) << what << ": the source was read " << SourceReads << " times only";
            EXPECT_EQ(out.result, JobResult::Failed) << what;
            EXPECT_EQ(LastMessage(), ReadError) << what;
            EXPECT_EQ(ShownMessages.size(), 1u) << what;
            EXPECT_STREQ(out.caption, ReadCaption) << what;
            EXPECT_EQ(out.file, "source") << what;
            EXPECT_EQ(out.reason, "the file became shorter while it was read") << what;
            EXPECT_EQ(DirEntries("."), std::set<std::string>{"source"}) << what;
        }
    }
}
