#include "job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "codes.h"
#include "copyfile.h"
#include "count.h"
#include "message.h"
#include "overlap.h"
#include "target.h"
#include "transfer.h"

namespace {

struct StreamCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, StreamCloser>;

FILE *Stream(int fd, const char *mode)
{
    if (fd == -1)
        return nullptr;
    FILE *f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

// The source through the job's one opener (a pseudo file read whole first).
File OpenStream()
{
    struct stat st;
    return File(Stream(OpenSource(SourceFile.c_str(), &st), "rb"));
}

// A second stream on the job's open source, with a position of its own, for
// a look at it beside the job: the same file (or spool), even if its name
// has changed meanwhile.
File Again()
{
    const std::string self = "/proc/self/fd/" + std::to_string(fileno(FSource));
    FILE *again = Stream(open(self.c_str(), O_RDONLY | O_CLOEXEC), "rb");
    if (again)
        return File(again);
    return OpenStream();
}

uint64_t SizeOf(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Two different texts can name one file (relative and absolute paths, links);
// opening the target would then empty the source before it is read.
bool SameFile(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The target is there when its name exists, readable or not; a dangling
// symbolic link counts too, since writing would go through it.
bool TargetExists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// The system's reason, and whether the target was left incomplete.
std::string Reason(const JobTarget &t, int error)
{
    if (error <= 0)
        return {};
    std::string reason = std::strerror(error);
    if (t.cut)
        reason += " (the target was being rewritten in place and is incomplete)";
    return reason;
}

// Why the source could not be opened: OpenSource refuses a FIFO, device or
// socket with EINVAL.
std::string SourceReason(const JobTarget &t, int error)
{
    return error == EINVAL ? "not a regular file" : Reason(t, error);
}

// The reason a read stopped early: an error of the stream, else a source
// that became shorter than it was.
std::string ReadReason(const JobTarget &t, FILE *f, int error)
{
    return ferror(f) ? Reason(t, error ? error : EIO) : "the file became shorter while it was read";
}

// The source options of a conversion: half-width katakana are valid where
// the conversion keeps them (a UTF-8 target, --standard widening them, or
// any conversion through Unicode, which widens them where the target lacks
// them). Through Unicode from one group of forms to another (GB's, Big5's,
// the Japanese), characters take the target's forms, as the tables give them.
TextOptions SourceOptions(const Conversion &c)
{
    TextOptions o;
    o.Source = c.source;
    o.Target = c.target;
    o.Standard = c.standard;
    o.Strict = c.strict;
    const bool six = InMatrix(c.source) && InMatrix(c.target);
    o.Kana = IsUnicode(c.target) || c.standard || !six;
    if (IsUnicode(c.target))
        o.Forms = c.forms;
    else if (!six && FormsOf(c.source) != NoCode && FormsOf(c.source) != FormsOf(c.target)) {
        o.FormsFrom = FormsOf(c.source);
        o.Forms = FormsOf(c.target);
    }
    o.tuning = c.tuning;
    return o;
}

// Starts f in a thread, or runs it in this one when no thread can be made.
std::thread Started(const std::function<void()> &f)
{
    std::thread t;
    if (!StartAside(t, f))
        f();
    return t;
}

// The validation (--strict) and the count (--report) of a six-encoding
// source beside its conversion, each on a stream of its own, or by a look
// (DESIGN.md, "The look"). The job waits for the validation's answer before
// it first changes the target.
struct Beside {
    enum End { Running, Used, Unused, NoTransfer };
    enum Answer { Asking, Pass, Refuse };
    bool strict = false, counting = false, looking = false;
    File checked, counted;
    LookBeside look;
    std::thread::id jobThread;
    std::mutex lock;
    std::condition_variable changed; // notified, with the lock held, on every change
    End end = Running;
    Answer answer = Asking;
    int result = 0;      // the validation's: TextTransfer's result
    TextCounts invalid;  // and where it stopped
    MethodCounts counts; // the count's
    std::thread validation, counter;
};

struct Job {
    Job(const Conversion &conversion, JobOutcome &outcome) : c(conversion), out(outcome), o(SourceOptions(c))
    {
        target.sync = c.sync;
        target.unnamedFiles = c.tuning.UnnamedFiles;
    }
    const Conversion &c;
    JobOutcome &out;
    TextOptions o; // the source as the conversion reads it
    JobTarget target;
    off_t sourceSize = 0; // as it was opened
    Beside beside;
    File privates[3]; // the --standard path's private files, in $TMPDIR
    // The classes of the method's losses, which the transfer of the source
    // tallies as it writes it (noteLoss without --report), and the tally.
    std::unique_ptr<CountTables> classes;
    LossTally lost;
};

// Shows a box of the job (unless it is quiet) and keeps it in the outcome.
void Show(Job &j, const char *text, const char *caption, const std::string &file = {},
          const std::string &reason = {})
{
    j.out.text = text;
    j.out.caption = caption;
    j.out.file = file;
    j.out.reason = reason;
    if (!j.c.quiet)
        ShowMessage(text, caption, MB_OK);
}

// Closes whatever the job has open; the result is the error of the target's
// close (its last bytes go out there), or 0.
int CloseAll(Job &j)
{
    TakeAheadOff(FTemp);
    TakeAheadOff(FTarget);
    for (File &f : j.privates) {
        TakeAheadOff(f.get());
        f.reset();
    }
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

// Every stream is closed and the new file removed before a box shows; the
// old target is as it was.
JobResult Fail(Job &j, const char *text, const char *caption, const std::string &file, const std::string &reason = {})
{
    CloseAll(j);
    DiscardTarget(j.target);
    Show(j, text, caption, file, reason);
    return JobResult::Failed;
}

// A failure of the target's open, writes or last steps: the source turned up
// at its name, or an open, write, flush, close or rename failed.
JobResult TargetFailed(Job &j, int error, const char *text = WriteError, const char *caption = WriteCaption)
{
    if (error == SameAsSource)
        return Fail(j, SameFileText, SameFileCaption, TargetFile);
    return Fail(j, text, caption, TargetFile, Reason(j.target, error));
}

// The target's stream after its writes: 0, or the error of the last write.
int WriteErrorOf(FILE *f, int error)
{
    if (std::ferror(f) || std::fflush(f) != 0)
        return errno ? errno : error ? error : EIO;
    return 0;
}

// The first invalid byte of the validation that stopped at it, read from f.
void Record(Job &j, const TextOptions &v, FILE *f, const TextCounts &counts)
{
    InvalidByte &b = j.out.invalid;
    j.out.invalidFound = true;
    b.code = v.Source;
    b.offset = counts.FirstInvalid;
    TextPosition(v, f, counts.FirstInvalid, &b.line, &b.column);
    b.length = std::min<unsigned>(counts.FoundLen, sizeof b.bytes);
    std::memcpy(b.bytes, counts.Found, b.length);
    b.more = counts.FirstInvalid + counts.FoundLen < SizeOf(f);
    b.why = counts.Why;
}

// A validation's result (TextTransfer's: 0 valid, 1 unreadable, 2
// invalid): Failed after its message, once every stream is closed.
JobResult Judged(Job &j, const TextOptions &v, int result, FILE *f, const TextCounts &counts)
{
    if (result == 0)
        return JobResult::Converted;
    if (result == 2) {
        Record(j, v, f, counts);
        return Fail(j, InvalidSource, ReadCaption, SourceFile);
    }
    return Fail(j, ReadError, ReadCaption, SourceFile, ReadReason(j.target, f, EIO));
}

TextOptions Validating(const TextOptions &o)
{
    TextOptions v = o;
    v.Strict = true;
    v.Forms = NoForms;
    return v;
}

// Validates the whole source behind f; false after the message.
bool Validate(Job &j, FILE *f)
{
    const TextOptions v = Validating(j.o);
    TextCounts counts;
    const int result = TextTransfer(v, f, nullptr, &counts);
    return Judged(j, v, result, f, counts) == JobResult::Converted;
}

// ---------------------------------------------------------------------------
// The look and the validation beside a six-encoding job.

void EndLook(Beside &b, Beside::End how)
{
    std::lock_guard<std::mutex> held(b.lock);
    if (b.end == Beside::Running)
        b.end = how;
    b.changed.notify_all();
}

// Only a thread beside the job waits for its look; one that could not be
// had runs in the job's thread, before the job, and reads the source.
Beside::End AwaitLook(Beside &b)
{
    if (!b.looking || std::this_thread::get_id() == b.jobThread)
        return Beside::Unused;
    std::unique_lock<std::mutex> held(b.lock);
    b.changed.wait(held, [&] { return b.end != Beside::Running; });
    return b.end;
}

// The job's transfer of the source is over (or never reads it in parts):
// whether every part was looked at.
void LookEnded(Job &j, bool looked)
{
    if (!j.beside.looking)
        return;
    const int error = errno;
    EndLook(j.beside, looked && j.beside.look.Results().whole ? Beside::Used : Beside::Unused);
    errno = error;
}

void StartBeside(Job &j)
{
    Beside &b = j.beside;
    const uint16_t method = member;
    b.jobThread = std::this_thread::get_id();
    b.checked = Again();
    if (j.c.report)
        b.counted = Again();
    b.strict = j.c.strict && b.checked;
    b.counting = j.c.report && b.checked && b.counted;
    b.looking = (b.strict || b.counting) && TransfersInParts(FSource, j.c.tuning);
    if (b.looking)
        b.look = BeginLook(method, b.counting, b.strict, j.c.tuning);
    if (b.strict) {
        const TextOptions v = Validating(j.o);
        b.validation = Started([&b, v] {
            const Beside::End end = AwaitLook(b);
            if (end == Beside::NoTransfer)
                return; // the job has failed: nothing asks
            int result = 0;
            if (end != Beside::Used || !b.look.Results().passed)
                result = TextTransfer(v, b.checked.get(), nullptr, &b.invalid); // which names the first invalid byte
            std::lock_guard<std::mutex> held(b.lock);
            b.result = result;
            b.answer = result == 0 ? Beside::Pass : Beside::Refuse;
            b.changed.notify_all();
        });
    }
    // The count tells whether anything in the source may be invalid; only
    // then is the source counted again for its invalid bytes, after the job.
    if (b.counting) {
        b.counter = Started([&b, method, tuning = j.c.tuning] {
            const Beside::End end = AwaitLook(b);
            if (end == Beside::Used)
                b.counts = b.look.Results().counts;
            else if (end == Beside::Unused)
                CountMethod(method, b.counted.get(), &b.counts, tuning);
        });
    }
}

// Whether the validation beside the job lets it change the target: it waits
// for the answer.
bool GateOpen(Beside &b)
{
    if (!b.strict)
        return true;
    std::unique_lock<std::mutex> held(b.lock);
    b.changed.wait(held, [&] { return b.answer != Beside::Asking; });
    return b.answer == Beside::Pass;
}

// The gate closed: nothing written, and the validation's message.
JobResult Refused(Job &j)
{
    return Judged(j, Validating(j.o), j.beside.result, j.beside.checked.get(), j.beside.invalid);
}

void StopBeside(Job &j)
{
    Beside &b = j.beside;
    if (b.looking)
        EndLook(b, Beside::NoTransfer); // unless the job's transfer ended it
    for (std::thread *t : {&b.validation, &b.counter})
        if (t->joinable())
            t->join();
}

// ---------------------------------------------------------------------------
// The steps of the plans.

// The intermediate file of a two-stage job, without a name: beside the new
// file, where there is room for the text; a target written in place has no
// such directory.
FILE *Intermediate(const Job &j)
{
    TempDir = j.target.dir.empty() ? SpoolDir() : j.target.dir;
    FTemp = Stream(CreateUnnamed(TempDir.c_str(), j.target.unnamedFiles), "w+b");
    if (FTemp)
        TakeAheadOn(FTemp);
    return FTemp;
}

// A private file of the --standard path, without a name, in $TMPDIR; the
// job keeps it until its end.
FILE *Private(Job &j)
{
    for (File &f : j.privates) {
        if (!f) {
            f.reset(Stream(CreateUnnamed(SpoolDir().c_str(), j.target.unnamedFiles), "w+b"));
            return f.get();
        }
    }
    return nullptr;
}

// Where a private file or the intermediate file lies, for a message.
std::string DirOf(FILE *f)
{
    return f == FTemp ? TempDir : SpoolDir();
}

// Where a step reads from and writes to: the source (FSource) and the
// target (FTarget), or a private file of the job.
struct Ends {
    FILE *in, *out;
};

// A step's read stopped early (unread) or failed, or its write failed:
// false after the message.
bool StepFailed(Job &j, const Ends &e, bool unread, int error, JobResult *result)
{
    if (const int written = WriteErrorOf(e.out, error)) {
        *result = e.out == FTarget ? TargetFailed(j, written)
                                   : Fail(j, SpaceError, SpaceCaption, DirOf(e.out), Reason(j.target, written));
        return true;
    }
    if (unread || ferror(e.in)) {
        *result = e.in == FSource ? Fail(j, ReadError, ReadCaption, SourceFile, ReadReason(j.target, e.in, error))
                                  : Fail(j, SpaceError, SpaceCaption, DirOf(e.in), ReadReason(j.target, e.in, error));
        return true;
    }
    return false;
}

// The bytes of `in` as they are, up to the size it had at the start.
bool CopyStep(Job &j, const Ends &e, JobResult *result)
{
    char buf[65536];
    const uint64_t size = e.in == FSource ? static_cast<uint64_t>(j.sourceSize) : SizeOf(e.in);
    uint64_t copied = 0;
    std::fseek(e.in, 0, SEEK_SET);
    errno = 0;
    while (copied < size) {
        const size_t want = size - copied < sizeof buf ? static_cast<size_t>(size - copied) : sizeof buf;
        const size_t got = std::fread(buf, 1, want, e.in);
        if (got == 0 || std::fwrite(buf, 1, got, e.out) != got)
            break;
        copied += got;
    }
    return !StepFailed(j, e, copied < size, errno, result);
}

// One single-stage method from `in` into `out`; `look` rides along with the
// reads of the source.
bool StageStep(Job &j, uint16_t method, const Ends &e, const SourceLook *look, JobResult *result)
{
    errno = 0;
    TransferStats told;
    told.classes = e.in == FSource ? j.classes.get() : nullptr;
    const int unread = TransferWith(method, e.in, e.out, j.c.tuning, look, &told);
    const int error = errno;
    if (look)
        LookEnded(j, told.looked);
    if (told.classes)
        j.lost.Add(told.lost);
    return !StepFailed(j, e, unread != 0, error, result);
}

// One six-encoding method from `in` into `out`, through a private file for
// a two-stage method.
bool MethodStep(Job &j, uint16_t method, const Ends &e, const SourceLook *look, JobResult *result)
{
    if (IsCopyMethod(method))
        return CopyStep(j, e, result);
    uint16_t first, second;
    if (!SplitMethod(method, &first, &second))
        return StageStep(j, method, e, look, result);
    const bool job = e.in == FSource && e.out == FTarget;
    FILE *temp = job ? Intermediate(j) : Private(j);
    if (!temp) {
        *result = Fail(j, SpaceError, SpaceCaption, job ? TempDir : SpoolDir(), Reason(j.target, errno));
        return false;
    }
    // The second stage takes the intermediate file's size from the file
    // system, so everything of the first stage must be in it.
    return StageStep(j, first, Ends{e.in, temp}, look, result) &&
           StageStep(j, second, Ends{temp, e.out}, nullptr, result);
}

// A --standard filter (HZ or JIS read as the RFCs say into GB or EUC, GB or
// EUC written as the RFCs' HZ or JIS, half-width katakana widened). Code
// words pass as they are.
bool FilterStep(Job &j, uint16_t from, uint16_t to, const Ends &e, JobResult *result)
{
    TextOptions o;
    o.Source = from;
    o.Target = to;
    o.Standard = true;
    o.Raw = true;
    TextCounts counts;
    errno = 0;
    const int r = TextTransfer(o, e.in, e.out, &counts);
    return !StepFailed(j, e, r == 1, errno, result);
}

// A six-encoding conversion under --standard: the source read the standard
// way into its 8-bit form, the job's method, then the 8-bit result written
// the standard way, through private files.
bool StandardSteps(Job &j, JobResult *result)
{
    const uint16_t from = j.c.source, to = j.c.target;
    const uint16_t pre = Encodings[from].eight, post = Encodings[to].eight;
    FILE *in = Private(j);
    FILE *eight = in && post != to ? Private(j) : nullptr;
    if (!in || (post != to && !eight)) {
        *result = Fail(j, SpaceError, SpaceCaption, SpoolDir(), Reason(j.target, errno));
        return false;
    }
    const bool filtered = Encodings[from].kana != NoKana || from != pre;
    const Ends first{FSource, in};
    if (filtered ? !FilterStep(j, from, pre, first, result)
                 : !MethodStep(j, CodeAble[from][from], first, nullptr, result))
        return false;
    // The method's own two-stage file, if it needs one, is a third.
    if (!MethodStep(j, CodeAble[pre][post], Ends{in, eight ? eight : FTarget}, nullptr, result))
        return false;
    return !eight || FilterStep(j, post, to, Ends{eight, FTarget}, result);
}

// The totals of a Unicode conversion.
void TextTotals(Job &j, const TextCounts &counts)
{
    JobCounts &k = j.out.counts;
    k.chars = counts.Chars;
    k.invalid = counts.Invalid;
    k.fills = counts.FillChars.empty() ? 0 : counts.Fills;
}

// The characters that became the fill, the most frequent first (ten at
// most), with the first line of each.
void FirstLines(Job &j, const TextOptions &run, const TextCounts &counts)
{
    JobCounts &k = j.out.counts;
    TextTotals(j, counts);
    k.filled = counts.FillChars;
    std::stable_sort(k.filled.begin(), k.filled.end(),
                     [](const FillChar &a, const FillChar &b) { return a.Count > b.Count; });
    if (k.filled.size() > 10)
        k.filled.resize(10);
    if (k.filled.empty())
        return;
    std::vector<uint32_t> chars;
    chars.reserve(k.filled.size());
    for (const FillChar &f : k.filled)
        chars.push_back(f.Char);
    const std::vector<uint64_t> lines = TextFirstLines(run, FSource, chars);
    for (size_t n = 0; n < k.filled.size(); n++)
        k.filled[n].First = lines[n];
}

// Whether the conversion lost anything, by its counts; where bytes were
// invalid, whether they are half-width katakana (which the six encodings'
// methods read as pairs): none is invalid once those are taken for
// characters. `source` reads the source again (null: no such question).
void NoteLoss(Job &j, FILE *source)
{
    const JobCounts &k = j.out.counts;
    const bool copy = IsCopyMethod(member) && !j.c.standard; // every byte kept
    if (!j.c.noteLoss || copy || (k.fills == 0 && k.rejected == 0 && k.invalid == 0))
        return;
    j.out.lost = true;
    if (!source || k.invalid == 0 || j.o.Kana || Encodings[j.c.source].kana == NoKana)
        return;
    TextOptions kana = j.o;
    kana.Strict = false;
    kana.Kana = true;
    TextCounts counts;
    TextTransfer(kana, source, nullptr, &counts);
    j.out.kana = counts.Invalid == 0;
}

// The invalid bytes of the source behind f, read again where `suspect` units
// may be invalid (and --strict did not refuse them); 0 without f.
uint64_t InvalidBytes(const Job &j, uint64_t suspect, FILE *f)
{
    TextCounts invalid;
    if (f && !j.c.strict && suspect > 0) {
        TextOptions loose = j.o;
        loose.Strict = false;
        TextTransfer(loose, f, nullptr, &invalid);
    }
    return invalid.Invalid;
}

// The losses that the transfer of the source tallied as it wrote them.
void TalliedLoss(Job &j)
{
    JobCounts &k = j.out.counts;
    k.fills = j.lost.fills;
    k.rejected = j.lost.rejected;
    k.invalid = InvalidBytes(j, j.lost.suspect, FSource);
    NoteLoss(j, FSource);
}

// The counts of a six-encoding conversion; where the count found something
// that may be invalid (and --strict did not refuse it), the source behind f
// is read again for its invalid bytes.
void SixCounts(Job &j, const MethodCounts &counts, FILE *f)
{
    JobCounts &k = j.out.counts;
    k.chars = counts.Chars;
    k.fills = counts.Fills;
    k.rejected = counts.Rejected;
    k.invalid = InvalidBytes(j, counts.Suspect, f);
    k.filled = counts.FillCodes;
    k.sourceWords = true;
    j.out.counted = j.c.report;
    NoteLoss(j, f);
}

// UTF-8 in or out. Under --strict the text is checked as it is converted:
// the new file is discarded at the first invalid byte and the target stays.
// A target written in place (a device, a FIFO) is validated first instead.
bool TextSteps(Job &j, JobResult *result)
{
    TextOptions run = j.o;
    run.Strict = j.c.strict && j.target.how != TargetInPlace;
    if (j.c.strict && !run.Strict && !Validate(j, FSource)) {
        *result = JobResult::Failed;
        return false;
    }
    TextCounts counts;
    errno = 0;
    const int r = TextTransfer(run, FSource, FTarget, &counts);
    const int error = errno;
    if (r == 2) {
        *result = Judged(j, run, r, FSource, counts);
        return false;
    }
    if (StepFailed(j, Ends{FSource, FTarget}, r == 1, error, result))
        return false;
    if (j.c.report) {
        FirstLines(j, run, counts);
        j.out.counted = true;
    } else {
        TextTotals(j, counts);
    }
    NoteLoss(j, nullptr);
    return true;
}

// The same file twice, or an existing target that may not be overwritten:
// false after the message (or the refused question).
bool MayWrite(Job &j)
{
    if (SourceFile == TargetFile || SameFile(SourceFile, TargetFile)) {
        Show(j, SameFileText, SameFileCaption);
        return false;
    }
    if (TargetExists(TargetFile)) {
        status = ShowMessage(ExistText, ExistCaption, MB_OKCANCEL);
        if (status == IDCANCEL)
            return false;
    }
    return true;
}

// Equal encodings: the raw copy; under --strict the source is validated
// first, under --report counted beside the copy.
JobResult Copy(Job &j)
{
    if (j.c.strict) {
        File f = OpenStream();
        if (f && !Validate(j, f.get()))
            return JobResult::Failed;
    }
    if (!MayWrite(j))
        return JobResult::Refused;
    File counted;
    MethodCounts counts;
    std::thread counter;
    if (j.c.report) {
        counted = OpenStream();
        if (counted)
            counter = Started([&] { CountMethod(member, counted.get(), &counts, j.c.tuning); });
    }
    // The source found at the target's name only while the copy was being
    // placed is a failure: the new file is gone, the target as it was.
    bool sourceFailed = false;
    const int error = CopyWith(SourceFile.c_str(), TargetFile.c_str(), j.target, &sourceFailed);
    if (counter.joinable())
        counter.join();
    if (error != 0 && sourceFailed)
        return Fail(j, CopyError, CopyCaption, SourceFile, SourceReason(j.target, error));
    if (error != 0)
        return TargetFailed(j, error, CopyError, CopyCaption);
    Show(j, ConvertedOk, ProgramCaption);
    if (counted)
        SixCounts(j, counts, counted.get());
    return JobResult::Converted;
}

// Everything but the raw copy: the source opened, the target opened, the
// plan's steps from one into the other, then the target put in its place.
JobResult Convert(Job &j)
{
    const Conversion &c = j.c;
    const bool six = InMatrix(c.source) && InMatrix(c.target);
    if (!MayWrite(j))
        return JobResult::Refused;
    struct stat source;
    FSource = Stream(OpenSource(SourceFile.c_str(), &source), "rb");
    if (!FSource)
        return Fail(j, SourceOpenError, OpenCaption, SourceFile, SourceReason(j.target, errno));
    j.sourceSize = source.st_size;
    // Under --standard nothing is written before the whole source is known valid.
    if (six && c.standard && c.strict && !Validate(j, FSource))
        return JobResult::Failed;
    if (six && !c.standard && (c.strict || c.report))
        StartBeside(j);
    int fd = -1;
    JobTarget &t = j.target;
    const int opened = OpenTarget(t, TargetFile.c_str(), source, &fd);
    if (opened != 0)
        return TargetFailed(j, opened, TargetOpenError, OpenCaption);
    FTarget = Stream(fd, "wb");
    if (!FTarget)
        return Fail(j, TargetOpenError, OpenCaption, TargetFile, Reason(t, errno));
    if (t.how != TargetInPlace)
        TakeAheadOn(FTarget);
    // A target written in place changes with the first write.
    if (t.how == TargetInPlace) {
        LookEnded(j, false);
        if (!GateOpen(j.beside))
            return Refused(j);
    }

    JobResult result = JobResult::Failed;
    if (six && !c.standard) {
        // (A target written in place has ended the look before the first write.)
        const SourceLook *look = j.beside.looking && t.how != TargetInPlace ? &j.beside.look.source : nullptr;
        // Unless it is counted, what is lost is tallied by the transfer that
        // reads the source, through the classes of the whole method.
        if (c.noteLoss && !c.report) {
            j.classes = std::make_unique<CountTables>();
            PrepareCount(*j.classes, member, c.tuning.Scan, false); // (its rows as they are met)
        }
        if (!MethodStep(j, member, Ends{FSource, FTarget}, look, &result))
            return result;
        if (j.classes)
            TalliedLoss(j);
    } else if (six) {
        if (!StandardSteps(j, &result))
            return result;
        if (c.report || c.noteLoss) {
            MethodCounts counts;
            CountMethod(member, FSource, &counts, j.c.tuning);
            SixCounts(j, counts, FSource);
        }
    } else if (!TextSteps(j, &result)) {
        return result;
    }

    if (t.how != TargetInPlace && !GateOpen(j.beside))
        return Refused(j);
    int error = SealTarget(t, fileno(FTarget));
    if (error != 0)
        return TargetFailed(j, error);
    error = CloseAll(j);
    if (error == 0)
        error = PlaceTarget(t);
    if (error != 0)
        return TargetFailed(j, error);
    Show(j, ConvertedOk, ProgramCaption);
    return JobResult::Converted;
}

// --check: the source validated, nothing written.
JobResult Check(Job &j)
{
    File f = OpenStream();
    if (!f) {
        Show(j, SourceOpenError, OpenCaption, SourceFile, SourceReason(j.target, errno));
        return JobResult::Failed;
    }
    return Validate(j, f.get()) ? JobResult::Converted : JobResult::Failed;
}

} // namespace

JobOutcome RunConversion(const Conversion &c, const char *SourceText, const char *TargetText)
{
    JobOutcome out;
    Job j(c, out);
    CtrlFlag = 0;
    if (c.source >= EncodingCount || c.target >= EncodingCount)
        return out; // no such encoding: the front ends never pass one
    SCode = c.source;
    TCode = c.target;
    const bool six = InMatrix(c.source) && InMatrix(c.target);
    member = six ? CodeAble[c.source][c.target] : 0;
    SourceFile = SourceText ? SourceText : "";
    TargetFile = TargetText && !c.checkOnly ? TargetText : "";
    TempDir.clear();

    if (c.checkOnly) {
        out.result = Check(j);
        return out;
    }
    if (six && !c.standard && IsCopyMethod(member)) {
        out.result = Copy(j);
        return out;
    }
    out.result = Convert(j);
    StopBeside(j);
    CloseAll(j); // (already closed on every way out)
    // (A target that failed at its end.)
    out.counted = out.counted && out.result == JobResult::Converted;
    out.lost = out.lost && out.result == JobResult::Converted;
    Beside &b = j.beside;
    if (b.counting && out.result == JobResult::Converted)
        SixCounts(j, b.counts, b.checked.get());
    return out;
}
