#include "textjob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "codes.h"
#include "convert.h"
#include "copyfile.h"
#include "message.h"
#include "target.h"
#include "transfer.h"
#include "trcode.h"
#include "unicode.h"

namespace {

const char Program[] = "tolvane-cli";


uint64_t SizeOf(FILE *f)
{
    struct stat st;
    return fstat(fileno(f), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The source options of a conversion: half-width katakana are valid where
// the conversion keeps them (a UTF-8 target, or --standard widening them).
TextOptions SourceOptions(const Conversion &c)
{
    TextOptions o;
    o.Source = c.source;
    o.Target = c.target;
    o.Standard = c.standard;
    o.Strict = c.strict;
    o.Kana = c.target == UTF8 || c.standard;
    if (c.target == UTF8)
        o.Forms = c.forms;
    return o;
}

// "Source file is not valid GB: line 3, column 7 (byte 58): 0xE4 0xB8 …"
std::string InvalidText(const TextOptions &o, FILE *source, const TextCounts &counts)
{
    uint64_t line, column;
    TextPosition(o, source, counts.FirstInvalid, &line, &column);
    char head[160];
    std::snprintf(head, sizeof head, "Source file is not valid %s: line %llu, column %llu (byte %llu):",
                  CodeName(o.Source), static_cast<unsigned long long>(line), static_cast<unsigned long long>(column),
                  static_cast<unsigned long long>(counts.FirstInvalid));
    std::string text = head;
    for (unsigned k = 0; k < counts.FoundLen; k++) {
        char b[8];
        std::snprintf(b, sizeof b, " 0x%02X", counts.Found[k]);
        text += b;
    }
    if (counts.FirstInvalid + counts.FoundLen < SizeOf(source))
        text += " \u2026";
    if (counts.Why)
        text += std::string(" (") + counts.Why + ")";
    return text;
}

// A message of the conversion about a file, with the system's reason.
void Say(const char *text, const char *caption, const std::string &file, int error = 0)
{
    MessageFile = file;
    MessageReason = error > 0 ? std::strerror(error) : "";
    ShowMessage(text, caption, MB_OK);
    MessageFile.clear();
    MessageReason.clear();
}

// The validation of the open source by the options, which names the first
// invalid byte: TextTransfer's result (0 valid, 1 unreadable, 2 invalid).
struct Validation {
    TextOptions o;
    int result = 0;
    TextCounts counts;
};

void Run(Validation &v, FILE *source)
{
    v.o.Strict = true;
    v.o.Forms = NoForms;
    v.result = TextTransfer(v.o, source, nullptr, &v.counts);
}

// The message of a validation that failed; true when it passed.
bool Passed(const Validation &v, FILE *source, const std::string &name)
{
    if (v.result == 1)
        Say(ReadError, ReadCaption, name, EIO);
    else if (v.result == 2)
        Say(InvalidText(v.o, source, v.counts).c_str(), ReadCaption, name);
    return v.result == 0;
}

// Validates the open source by the options; false after the message.
bool Validate(const TextOptions &o, FILE *source, const std::string &name)
{
    Validation v;
    v.o = o;
    Run(v, source);
    return Passed(v, source, name);
}

// The same file under two names, or an existing target that may not be
// overwritten: false after the job's message (or the refused question).
bool TargetMayBeWritten(const std::string &source, const std::string &target)
{
    struct stat a, b;
    if (source == target ||
        (stat(source.c_str(), &a) == 0 && stat(target.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino)) {
        ShowMessage(SameFileText, SameFileCaption, MB_OK);
        return false;
    }
    if (lstat(target.c_str(), &b) == 0 &&
        ShowMessage(ExistText, ExistCaption, MB_OKCANCEL) == IDCANCEL)
        return false;
    return true;
}

std::string Utf8Of(uint32_t ch)
{
    if (ch < 0x20 || ch == 0x7F)
        return "";
    std::string s;
    if (ch < 0x80) {
        s += static_cast<char>(ch);
    } else if (ch < 0x800) {
        s += static_cast<char>(0xC0 | ch >> 6);
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        s += static_cast<char>(0xE0 | ch >> 12);
        s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | ch >> 18);
        s += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return s;
}

// The summary of --report, on standard error; `fills` are the characters
// (or source codes) that became the fill, the ten most frequent shown.
void PrintReport(uint64_t chars, uint64_t filled, uint64_t rejected, uint64_t invalid, std::vector<FillChar> fills,
                 const std::function<std::string(const FillChar &)> &name)
{
    std::fprintf(stderr,
                 "%s: report: %llu characters converted, %llu became the fill, %llu byte pairs rejected "
                 "(two zero bytes), %llu invalid bytes\n",
                 Program, static_cast<unsigned long long>(chars), static_cast<unsigned long long>(filled),
                 static_cast<unsigned long long>(rejected), static_cast<unsigned long long>(invalid));
    std::stable_sort(fills.begin(), fills.end(), [](const FillChar &a, const FillChar &b) { return a.Count > b.Count; });
    if (fills.size() > 10)
        fills.resize(10);
    for (const FillChar &f : fills)
        std::fprintf(stderr, "%s: report:   %s: %llu time%s, first on line %llu\n", Program, name(f).c_str(),
                     static_cast<unsigned long long>(f.Count), f.Count == 1 ? "" : "s",
                     static_cast<unsigned long long>(f.First));
}

std::string CharName(uint32_t ch)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", ch);
    const std::string glyph = Utf8Of(ch);
    return glyph.empty() ? buf : glyph + " " + buf;
}

// One of the six encodings' code words, with its character where it has one.
std::string WordName(uint16_t code, uint16_t word)
{
    uint32_t ch = 0;
    if (code == BIG5 || code == GB || code == SJIS)
        ch = CharOfCode(code, word);
    else if (code == HZ)
        ch = CharOfCode(GB, static_cast<uint16_t>(word + 0x8080));
    else if (code == JIS)
        ch = CharOfCode(SJIS, JisToSjis(word));
    else if (code == EUC)
        ch = CharOfCode(SJIS, JisToSjis(static_cast<uint16_t>(word - 0x8080)));
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", word);
    return ch ? std::string(buf) + " " + Utf8Of(ch) : buf;
}

// A private file without a name in $TMPDIR, open for reading and writing.
File Private()
{
    const int fd = CreateUnnamed(SpoolDir().c_str());
    FILE *f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!f && fd >= 0)
        close(fd);
    return File(f);
}

// The rest of a stream's text reaches its file, or the write error is shown.
bool Flushed(FILE *out)
{
    if (std::ferror(out) || std::fflush(out) != 0) {
        ShowMessage(WriteError, WriteCaption, MB_OK);
        return false;
    }
    return true;
}

// Runs a six-encoding method from one open stream into another, through a
// private file for a two-stage method, as the job's transfers do.
// Returns false after the message of the failure.
bool RunMethod(uint16_t method, FILE *in, FILE *out)
{
    if (IsCopyMethod(method)) {
        char buf[65536];
        size_t got;
        std::fseek(in, 0, SEEK_SET);
        while ((got = std::fread(buf, 1, sizeof buf, in)) > 0)
            if (std::fwrite(buf, 1, got, out) != got)
                break;
    } else {
        uint16_t first, second;
        if (SplitMethod(method, &first, &second)) {
            File temp = Private();
            if (!temp) {
                ShowMessage(SpaceError, SpaceCaption, MB_OK);
                return false;
            }
            const int unread = StartTransfer(first, in, temp.get());
            if (std::ferror(temp.get()) || std::fflush(temp.get()) != 0) {
                ShowMessage(SpaceError, SpaceCaption, MB_OK);
                return false;
            }
            StartTransfer(second, temp.get(), out);
            if (unread) {
                ShowMessage(ReadError, ReadCaption, MB_OK);
                return false;
            }
        } else if (StartTransfer(method, in, out)) {
            ShowMessage(ReadError, ReadCaption, MB_OK);
            return false;
        }
    }
    if (std::ferror(in)) {
        ShowMessage(ReadError, ReadCaption, MB_OK);
        return false;
    }
    return Flushed(out);
}

// The counts of --report for a six-encoding method over the open source.
void ReportMethod(uint16_t method, uint16_t source, FILE *in)
{
    MethodCounts counts;
    CountMethod(method, in, &counts);
    PrintReport(counts.Chars, counts.Fills, counts.Rejected, 0, counts.FillCodes,
                [&](const FillChar &f) { return WordName(source, static_cast<uint16_t>(f.Char)); });
}

// A --standard filter (HZ or JIS read as the RFCs say into GB or EUC, GB or
// EUC written as the RFCs' HZ or JIS, half-width katakana widened) from one
// open stream into another. Code words pass as they are.
bool Filter(uint16_t from, uint16_t to, FILE *in, FILE *out)
{
    TextOptions o;
    o.Source = from;
    o.Target = to;
    o.Standard = true;
    o.Raw = true;
    TextCounts counts;
    if (TextTransfer(o, in, out, &counts) == 1) {
        ShowMessage(ReadError, ReadCaption, MB_OK);
        return false;
    }
    return Flushed(out);
}

// A six-encoding conversion under --standard, written into `out`: the source
// read the standard way into its 8-bit form, the job's method, then the 8-bit
// result written the standard way. False after the message of a failure.
bool StandardSix(const Conversion &c, FILE *source, FILE *out)
{
    const uint16_t from = c.source, to = c.target;
    const uint16_t pre = from == HZ ? uint16_t{GB} : from == JIS ? uint16_t{EUC} : from;
    const uint16_t post = to == HZ ? uint16_t{GB} : to == JIS ? uint16_t{EUC} : to;
    File in = Private(), eight = post != to ? Private() : nullptr;
    if (!in || (post != to && !eight)) {
        ShowMessage(SpaceError, SpaceCaption, MB_OK);
        return false;
    }
    const bool filtered = from == SJIS || from == EUC || from != pre;
    if (filtered ? !Filter(from, pre, source, in.get()) : !RunMethod(CodeAble[from][from], source, in.get()))
        return false;
    if (!RunMethod(CodeAble[pre][post], in.get(), eight ? eight.get() : out))
        return false;
    return !eight || Filter(post, to, eight.get(), out);
}

// Starts f in a thread, or runs it in this one when no thread can be made.
std::thread Started(const std::function<void()> &f)
{
    try {
        return std::thread(f);
    } catch (const std::system_error &) {
        f();
        return {};
    }
}

// The look at the source beside the job (SourceLook): whether it is over,
// and how it ended.
std::mutex LookLock;
std::condition_variable LookEnded;
enum class LookEnd { Running, Used, Unused, NoTransfer };
LookEnd LookState = LookEnd::Running;

void EndLook(LookEnd how)
{
    std::lock_guard<std::mutex> held(LookLock);
    if (LookState == LookEnd::Running)
        LookState = how;
    LookEnded.notify_all();
}

void LookDone(bool looked)
{
    EndLook(looked && Looked.whole ? LookEnd::Used : LookEnd::Unused);
}

LookEnd AwaitLook()
{
    std::unique_lock<std::mutex> held(LookLock);
    LookEnded.wait(held, [] { return LookState != LookEnd::Running; });
    return LookState;
}

// A six-encoding conversion with --strict or --report, by the job itself.
// Under --strict the source is validated beside the job, which writes
// nothing over the target before that has passed (a plain copy validates
// first). --report counts the source beside the job; its invalid bytes are
// found by the validation (under --strict: none, if the job converts), or
// after the job by a pass of their own, only when the count found something
// suspect. A source that the job converts in parts is counted and checked
// part by part as it is converted, instead of being read again (two readers
// of one file slow each other down); where that cannot answer, the source is
// validated or counted the usual way once the job's transfer has ended.
JobResult SixJob(const Conversion &c, const std::string &source, const std::string &target)
{
    const TextOptions o = SourceOptions(c);
    const uint16_t method = CodeAble[c.source][c.target];
    File checked = OpenSourceStream(source);
    // The answer of the validation beside the job, through the target gate.
    int gate[2] = {-1, -1};
    const bool beside = c.strict && checked && !IsCopyMethod(method) && pipe2(gate, O_CLOEXEC) == 0;
    if (c.strict && checked && !beside && !Validate(o, checked.get(), source))
        return JobResult::Failed;
    File counted = c.report ? OpenSourceStream(source) : nullptr;
    const bool counting = c.report && checked && counted;
    const bool looking = (beside || counting) && !IsCopyMethod(method) && TransfersInParts(checked.get());
    static SourceLook look;
    if (looking) {
        look = BeginLook(method, counting, beside);
        look.done = LookDone;
        LookState = LookEnd::Running;
        JobLook = &look;
    }
    Validation strict;
    strict.o = o;
    TextOptions v = o;
    v.Strict = false;
    TextCounts invalid;
    MethodCounts counts;
    std::thread counter;
    CurrentScanPath(); // chosen once, before the threads beside the job ask for it
    std::thread validation;
    // Only a thread beside the job waits for its look; one that could not be
    // had runs in the job's thread, before the job, and reads the source.
    const std::thread::id jobThread = std::this_thread::get_id();
    auto lookEnd = [&] { return looking && std::this_thread::get_id() != jobThread ? AwaitLook() : LookEnd::Unused; };
    if (beside) {
        validation = Started([&] {
            const LookEnd end = lookEnd();
            if (end == LookEnd::NoTransfer)
                return; // the job has failed: nothing asks
            if (end != LookEnd::Used || !Looked.passed)
                Run(strict, checked.get()); // which names the first invalid byte
            const char answer = strict.result == 0 ? '1' : '0';
            if (write(gate[1], &answer, 1) != 1) {
                close(gate[1]); // the gate then reads the end: closed too
                gate[1] = -1;
            }
        });
        TargetGate = gate[0];
    }
    // The count tells whether anything in the source may be invalid; only
    // then is the source counted again for its invalid bytes, after the job.
    if (counting) {
        counter = Started([&] {
            const LookEnd end = lookEnd();
            if (end == LookEnd::Used)
                counts = Looked.counts;
            else if (end == LookEnd::Unused)
                CountMethod(method, counted.get(), &counts);
        });
    }
    SCode = c.source;
    TCode = c.target;
    JobResult result = RunJob(source.c_str(), target.c_str());
    if (looking)
        EndLook(LookEnd::NoTransfer); // unless the job's transfer ended it
    TargetGate = -1;
    for (std::thread *t : {&validation, &counter})
        if (t->joinable())
            t->join();
    for (const int end : gate)
        if (end != -1)
            close(end);
    if (result == JobResult::Stopped) {
        Passed(strict, checked.get(), source); // the message of the failed validation
        result = JobResult::Failed;
    }
    if (c.report && result == JobResult::Converted && counted) {
        if (!c.strict && counts.Suspect > 0) {
            rewind(checked.get());
            TextTransfer(v, checked.get(), nullptr, &invalid);
        }
        PrintReport(counts.Chars, counts.Fills, counts.Rejected, invalid.Invalid, counts.FillCodes,
                    [&](const FillChar &f) { return WordName(c.source, static_cast<uint16_t>(f.Char)); });
    }
    return result;
}

// Writes TARGET as the job does: a new file that replaces it only when the
// whole text is written (a device or FIFO in place). `write` puts the text
// into the stream and returns false after the message of a failure, which
// discards the new file. True when the target is in place.
bool WriteTarget(FILE *in, const std::string &target, const std::function<bool(FILE *)> &write)
{
    struct stat st;
    int fd = -1;
    const int opened = fstat(fileno(in), &st) == 0 ? OpenTarget(target.c_str(), st, &fd) : errno;
    if (opened == SameAsSource) {
        Say(SameFileText, SameFileCaption, target);
        return false;
    }
    if (opened != 0) {
        Say(TargetOpenError, OpenCaption, target, opened);
        return false;
    }
    File out(fdopen(fd, "wb"));
    if (!out) {
        close(fd);
        DiscardTarget();
        Say(TargetOpenError, OpenCaption, target, errno);
        return false;
    }
    if (TargetHow != TargetInPlace)
        TakeAheadOn(out.get());
    if (!write(out.get())) {
        TakeAheadOff(out.get());
        out.reset();
        DiscardTarget();
        return false;
    }
    int error = std::ferror(out.get()) || std::fflush(out.get()) != 0 ? (errno ? errno : EIO) : 0;
    if (error == 0)
        error = SealTarget(fileno(out.get()));
    TakeAheadOff(out.get());
    if (std::fclose(out.release()) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error == 0)
        error = PlaceTarget();
    if (error != 0) {
        DiscardTarget();
        if (error == SameAsSource)
            Say(SameFileText, SameFileCaption, target);
        else
            Say(WriteError, WriteCaption, target, error);
        return false;
    }
    return true;
}

} // namespace

File OpenSourceStream(const std::string &name)
{
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return nullptr;
    struct stat st;
    FILE *f = nullptr;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && fcntl(fd, F_SETFL, 0) == 0)
        f = fdopen(fd, "rb");
    const int error = regular ? errno : 0; // a file that is not regular has no errno to tell
    if (!f)
        close(fd);
    errno = error;
    return File(f);
}

bool PlainJob(const Conversion &c)
{
    return c.source != UTF8 && c.target != UTF8 && !c.strict && !c.standard;
}

JobResult RunConversion(const Conversion &c, const std::string &source, const std::string &target)
{
    const TextOptions o = SourceOptions(c);
    const bool six = c.source != UTF8 && c.target != UTF8;
    if (six && !c.standard)
        return SixJob(c, source, target);
    if (!TargetMayBeWritten(source, target))
        return JobResult::Refused;
    File in = OpenSourceStream(source);
    if (!in) {
        Say(SourceOpenError, OpenCaption, source, errno);
        return JobResult::Failed;
    }
    if (six) {
        // Under --strict nothing is written before the whole source is known valid.
        if (c.strict && !Validate(o, in.get(), source))
            return JobResult::Failed;
        if (!WriteTarget(in.get(), target, [&](FILE *out) { return StandardSix(c, in.get(), out); }))
            return JobResult::Failed;
        ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
        if (c.report)
            ReportMethod(CodeAble[c.source][c.target], c.source, in.get());
        return JobResult::Converted;
    }

    // Under --strict the text is checked as it is converted: the new file is
    // discarded at the first invalid byte and the target stays. A target
    // written in place (a device, a FIFO) is validated first instead.
    TextOptions run = o;
    TextCounts counts;
    const bool written = WriteTarget(in.get(), target, [&](FILE *out) {
        run.Strict = c.strict && TargetHow != TargetInPlace;
        if (c.strict && !run.Strict && !Validate(o, in.get(), source))
            return false;
        const int r = TextTransfer(run, in.get(), out, &counts);
        if (r == 2)
            Say(InvalidText(run, in.get(), counts).c_str(), ReadCaption, source);
        else if (r == 1)
            Say(ReadError, ReadCaption, source, EIO);
        return r == 0;
    });
    if (!written)
        return JobResult::Failed;
    ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
    if (!c.report)
        return JobResult::Converted;
    std::vector<uint32_t> chars;
    std::vector<FillChar> fills = counts.FillChars;
    if (fills.empty()) {
        PrintReport(counts.Chars, 0, 0, counts.Invalid, fills, nullptr);
        return JobResult::Converted;
    }
    std::stable_sort(fills.begin(), fills.end(), [](const FillChar &a, const FillChar &b) { return a.Count > b.Count; });
    if (fills.size() > 10)
        fills.resize(10);
    chars.reserve(fills.size());
    for (const FillChar &f : fills)
        chars.push_back(f.Char);
    const std::vector<uint64_t> lines = TextFirstLines(run, in.get(), chars);
    for (size_t k = 0; k < fills.size(); k++)
        fills[k].First = lines[k];
    PrintReport(counts.Chars, counts.Fills, 0, counts.Invalid, fills, [](const FillChar &f) { return CharName(f.Char); });
    return JobResult::Converted;
}

int CheckFiles(const Conversion &c, bool hasTarget, const std::vector<const char *> &files)
{
    TextOptions o = SourceOptions(c);
    if (!hasTarget)
        o.Kana = true; // the encoding itself, half-width katakana and all
    int result = 0;
    for (const char *name : files) {
        File in = OpenSourceStream(name);
        if (!in) {
            Say(SourceOpenError, OpenCaption, name, errno);
            result = 1;
            continue;
        }
        if (!Validate(o, in.get(), name))
            result = 1;
    }
    return result;
}
