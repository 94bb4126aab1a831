#include "convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codes.h"
#include "copyfile.h"
#include "message.h"
#include "target.h"
#include "transfer.h"

std::string SourceFile, TargetFile;
FILE *FSource = nullptr, *FTarget = nullptr, *FTemp = nullptr;
std::string TempDir;
uint16_t member = 0;
int status = 0;
std::string MessageFile, MessageReason;
int TargetGate = -1;
const SourceLook *JobLook = nullptr;

// Two different texts can name one file (relative and absolute paths, links);
// opening the target would then empty the source before it is read.
static bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The target is there when its name exists, readable or not; a dangling
// symbolic link counts too, since writing would go through it.
static bool TargetExists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

static FILE *Stream(int fd, const char *mode)
{
    if (fd == -1)
        return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

// Closes whatever the job has open; the result is the error of the target's
// close (its last bytes go out there), or 0.
static int CloseAll()
{
    TakeAheadOff(FTemp);
    TakeAheadOff(FTarget);
    if (FTemp) {
        fclose(FTemp); // nameless: it goes with its descriptor
        FTemp = nullptr;
    }
    if (FSource) {
        fclose(FSource);
        FSource = nullptr;
    }
    int error = 0;
    if (FTarget) {
        if (fclose(FTarget) != 0)
            error = errno ? errno : EIO;
        FTarget = nullptr;
    }
    return error;
}

static std::string Reason(int error)
{
    if (error <= 0)
        return {};
    std::string reason = std::strerror(error);
    if (TargetCut)
        reason += " (the target was being rewritten in place and is incomplete)";
    return reason;
}

// Why the source could not be opened: OpenSource refuses a FIFO, device or
// socket with EINVAL.
static std::string SourceReason(int error)
{
    return error == EINVAL ? "not a regular file" : Reason(error);
}

// Every stream is closed and the new file removed before a box shows; the
// old target is as it was.
static JobResult Fail(const char *text, const char *caption, const std::string &file = {},
                      const std::string &reason = {})
{
    CloseAll();
    DiscardTarget();
    MessageFile = file;
    MessageReason = reason;
    ShowMessage(text, caption, MB_OK);
    MessageFile.clear();
    MessageReason.clear();
    return JobResult::Failed;
}

// Whether the gate lets the job change the target; it waits for the answer.
static bool GateOpen()
{
    if (TargetGate == -1)
        return true;
    char answer = 0;
    ssize_t got;
    do
        got = read(TargetGate, &answer, 1);
    while (got == -1 && errno == EINTR);
    return got == 1 && answer == '1';
}

// The gate closed: the job ends with nothing written, its answerer tells why.
static JobResult Stopped()
{
    CloseAll();
    DiscardTarget();
    return JobResult::Stopped;
}

// A failure of the target's last steps: the source turned up at its name, or
// a write, flush, close or rename failed.
static JobResult TargetFailed(int error)
{
    if (error == SameAsSource)
        return Fail(SameFileText, SameFileCaption, TargetFile);
    return Fail(WriteError, WriteCaption, TargetFile, Reason(error));
}

// The reason a transfer stopped early: an error of the stream, else a
// source that became shorter than it was.
static std::string ReadReason(FILE *f, int error)
{
    return ferror(f) ? Reason(error ? error : EIO) : "the file became shorter while it was read";
}

// The job's look, once its source has been transferred (or never will be).
static void LookDone(const SourceLook *&look, bool looked)
{
    const int error = errno;
    if (look)
        look->done(looked);
    look = nullptr;
    errno = error;
}

JobResult RunJob(const char *SourceText, const char *TargetText)
{
    const SourceLook *look = JobLook;
    JobLook = nullptr;
    CtrlFlag = 0;
    if (SCode >= CodeCount || TCode >= CodeCount)
        return JobResult::Failed; // no such encoding: the front ends never pass one
    member = CodeAble[SCode][TCode];
    SourceFile = SourceText ? SourceText : "";
    TargetFile = TargetText ? TargetText : "";
    TempDir.clear();
    MessageFile.clear();
    MessageReason.clear();

    if (SourceFile == TargetFile || SameFile(SourceFile, TargetFile)) {
        ShowMessage(SameFileText, SameFileCaption, MB_OK);
        return JobResult::Refused;
    }

    if (TargetExists(TargetFile)) {
        status = ShowMessage(ExistText, ExistCaption, MB_OKCANCEL);
        if (status == IDCANCEL)
            return JobResult::Refused;
    }

    if (IsCopyMethod(member)) {
        if (!GateOpen())
            return JobResult::Stopped;
        // The source found at the target's name only while the copy was
        // being placed is a failure: the new file is gone, the target as it was.
        const int error = copyfile(SourceFile.c_str(), TargetFile.c_str());
        if (error == SameAsSource)
            return Fail(SameFileText, SameFileCaption, TargetFile);
        if (error != 0)
            return Fail(CopyError, CopyCaption, CopySourceFailed ? SourceFile : TargetFile,
                        CopySourceFailed ? SourceReason(error) : Reason(error));
        ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
        return JobResult::Converted;
    }

    struct stat source;
    FSource = Stream(OpenSource(SourceFile.c_str(), &source), "rb");
    if (!FSource)
        return Fail(SourceOpenError, OpenCaption, SourceFile, SourceReason(errno));
    int fd = -1;
    const int opened = OpenTarget(TargetFile.c_str(), source, &fd);
    if (opened == SameAsSource)
        return Fail(SameFileText, SameFileCaption, TargetFile);
    if (opened != 0)
        return Fail(TargetOpenError, OpenCaption, TargetFile, Reason(opened));
    FTarget = Stream(fd, "wb");
    if (!FTarget)
        return Fail(TargetOpenError, OpenCaption, TargetFile, Reason(errno));
    if (TargetHow != TargetInPlace)
        TakeAheadOn(FTarget);
    // A target written in place changes with the first write.
    if (TargetHow == TargetInPlace) {
        LookDone(look, false);
        if (!GateOpen())
            return Stopped();
    }

    uint16_t first, second;
    if (SplitMethod(member, &first, &second)) {
        // Beside the new file, where there is room for the text; a target
        // written in place has no such directory.
        TempDir = TargetDir.empty() ? SpoolDir() : TargetDir;
        FTemp = Stream(CreateUnnamed(TempDir.c_str()), "w+b");
        if (!FTemp)
            return Fail(SpaceError, SpaceCaption, TempDir, Reason(errno));
        TakeAheadOn(FTemp);
        // The second stage takes the intermediate file's size from the file
        // system, so everything of the first stage must be in it.
        errno = 0;
        TransferStats told;
        const int unread = TransferWith(first, FSource, FTemp, Tuning{}, look, &told);
        int error = errno;
        LookDone(look, told.looked);
        if (ferror(FTemp) || fflush(FTemp) != 0)
            return Fail(SpaceError, SpaceCaption, TempDir, Reason(errno ? errno : error));
        if (unread || ferror(FSource))
            return Fail(ReadError, ReadCaption, SourceFile, ReadReason(FSource, error));
        errno = 0;
        const int unreadTemp = StartTransfer(second, FTemp, FTarget);
        error = errno;
        if (ferror(FTarget) || fflush(FTarget) != 0)
            return TargetFailed(errno ? errno : error ? error : EIO);
        if (unreadTemp || ferror(FTemp))
            return Fail(SpaceError, SpaceCaption, TempDir, ReadReason(FTemp, error));
    } else {
        errno = 0;
        TransferStats told;
        const int unread = TransferWith(member, FSource, FTarget, Tuning{}, look, &told);
        const int error = errno;
        LookDone(look, told.looked);
        if (ferror(FTarget) || fflush(FTarget) != 0)
            return TargetFailed(errno ? errno : error ? error : EIO);
        if (unread || ferror(FSource))
            return Fail(ReadError, ReadCaption, SourceFile, ReadReason(FSource, error));
    }

    if (TargetHow != TargetInPlace && !GateOpen())
        return Stopped();
    int error = SealTarget(fileno(FTarget));
    if (error != 0)
        return TargetFailed(error);
    error = CloseAll();
    if (error == 0)
        error = PlaceTarget();
    if (error != 0)
        return TargetFailed(error);
    ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
    return JobResult::Converted;
}

int DoConvert(const char *SourceText, const char *TargetText)
{
    switch (RunJob(SourceText, TargetText)) {
    case JobResult::Refused:
        return 0;
    case JobResult::Converted:
        return IsCopyMethod(member) ? 1 : 0; // a plain copy gives 1 whatever its outcome
    case JobResult::Failed:
    case JobResult::Stopped:
        break;
    }
    return 1;
}
