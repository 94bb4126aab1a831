#include "convert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "codes.h"
#include "copyfile.h"
#include "message.h"
#include "transfer.h"

std::string SourceFile, TargetFile;
FILE *FSource = nullptr, *FTarget = nullptr, *FTemp = nullptr;
std::string TempFile;
uint16_t member = 0;
int status = 0;

const char TempPrefix[] = "~TRTemp";
const char TempSuffix[] = ".tmp";

// The intermediate file's name once more, in a plain buffer that a signal
// handler may read: TempNameSet is raised after the name is complete and
// lowered before the file goes.
static char TempName[64];
static volatile sig_atomic_t TempNameSet = 0;

void RemoveTempFile()
{
    if (TempNameSet) {
        TempNameSet = 0;
        unlink(TempName);
    }
}

// The two texts are equal when they have the same length and differ only in
// the case of the letters A to Z; no other folding, whatever the locale.
static bool SameText(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z')
            y = y - 'A' + 'a';
        if (x != y)
            return false;
    }
    return true;
}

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

// Opens the source read-only and only if it is a regular file: a directory,
// FIFO or device has no size to convert. O_NONBLOCK keeps a FIFO without a
// writer from hanging the open; it is cleared again before reading.
static FILE *OpenSource(const std::string &name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return nullptr;
    struct stat st;
    FILE *f = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
        f = fdopen(fd, "rb");
    if (!f)
        close(fd);
    return f;
}

// Creates the intermediate file exclusively in the current directory under a
// name of its own, so that no existing file or link is emptied or followed
// and two jobs in one directory do not meet.
static FILE *CreateTemp()
{
    std::string name = std::string(TempPrefix) + "XXXXXX" + TempSuffix;
    const int fd = mkstemps(name.data(), static_cast<int>(sizeof TempSuffix - 1));
    if (fd == -1)
        return nullptr;
    TempFile = name;
    static_assert(sizeof TempPrefix + 6 + sizeof TempSuffix <= sizeof TempName);
    std::memcpy(TempName, name.c_str(), name.size() + 1);
    TempNameSet = 1;
    FILE *f = fdopen(fd, "w+b");
    if (!f) {
        close(fd);
        TempNameSet = 0;
        unlink(TempFile.c_str());
        TempFile.clear();
    }
    return f;
}

// Closes whatever the job has open and deletes the intermediate file it made.
// The result is false when the target's last bytes could not be written.
static bool CloseAll()
{
    bool written = true;
    if (FTemp) {
        fclose(FTemp);
        FTemp = nullptr;
    }
    if (!TempFile.empty()) {
        TempNameSet = 0;
        unlink(TempFile.c_str());
    }
    if (FSource) {
        fclose(FSource);
        FSource = nullptr;
    }
    if (FTarget) {
        written = fclose(FTarget) == 0;
        FTarget = nullptr;
    }
    return written;
}

// Every stream is closed and the intermediate file deleted before a box shows.
static JobResult Fail(const char *text, const char *caption)
{
    CloseAll();
    ShowMessage(text, caption, MB_OK);
    return JobResult::Failed;
}

JobResult RunJob(const char *SourceText, const char *TargetText)
{
    CtrlFlag = 0;
    if (SCode >= CodeCount || TCode >= CodeCount)
        return JobResult::Failed; // no such encoding: the front ends never pass one
    member = CodeAble[SCode][TCode];
    SourceFile = SourceText ? SourceText : "";
    TargetFile = TargetText ? TargetText : "";
    TempFile.clear();

    if (SameText(SourceFile, TargetFile) || SameFile(SourceFile, TargetFile)) {
        ShowMessage(SameFileText, SameFileCaption, MB_OK);
        return JobResult::Refused;
    }

    if (TargetExists(TargetFile)) {
        status = ShowMessage(ExistText, ExistCaption, MB_OKCANCEL);
        if (status == IDCANCEL)
            return JobResult::Refused;
    }

    if (IsCopyMethod(member)) {
        if (copyfile(SourceFile.c_str(), TargetFile.c_str()) != 0) {
            ShowMessage(CopyError, CopyCaption, MB_OK);
            return JobResult::Failed;
        }
        ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
        return JobResult::Converted;
    }

    FSource = OpenSource(SourceFile);
    if (!FSource)
        return Fail(SourceOpenError, OpenCaption);
    FTarget = fopen(TargetFile.c_str(), "w+b");
    if (!FTarget)
        return Fail(TargetOpenError, OpenCaption);
    FTemp = CreateTemp();
    if (!FTemp)
        return Fail(SpaceError, SpaceCaption);

    uint16_t first, second;
    if (SplitMethod(member, &first, &second)) {
        // The second stage takes the intermediate file's size from the file
        // system, so everything of the first stage must be in it.
        const int unread = StartTransfer(first, FSource, FTemp);
        if (ferror(FTemp) || fflush(FTemp) != 0)
            return Fail(SpaceError, SpaceCaption);
        if (unread || ferror(FSource))
            return Fail(ReadError, ReadCaption);
        const int unreadTemp = StartTransfer(second, FTemp, FTarget);
        if (ferror(FTarget) || fflush(FTarget) != 0)
            return Fail(WriteError, WriteCaption);
        if (unreadTemp || ferror(FTemp))
            return Fail(SpaceError, SpaceCaption);
    } else {
        const int unread = StartTransfer(member, FSource, FTarget);
        if (ferror(FTarget) || fflush(FTarget) != 0)
            return Fail(WriteError, WriteCaption);
        if (unread || ferror(FSource))
            return Fail(ReadError, ReadCaption);
    }

    if (!CloseAll()) {
        ShowMessage(WriteError, WriteCaption, MB_OK);
        return JobResult::Failed;
    }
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
        break;
    }
    return 1;
}
