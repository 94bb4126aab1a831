#include "textjob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "codes.h"
#include "convert.h"
#include "copyfile.h"
#include "message.h"
#include "transfer.h"
#include "trcode.h"
#include "unicode.h"

namespace {

const char Program[] = "tolvane-cli";

struct Closer {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, Closer>;

// Opens a source read-only, and only a regular file (as the job does).
File OpenSource(const std::string &name)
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
    return File(f);
}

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

// Validates the open source by the options; false after the message.
bool Validate(const TextOptions &o, FILE *source, const char *name = nullptr)
{
    TextOptions v = o;
    v.Strict = true;
    v.Forms = NoForms;
    TextCounts counts;
    const int r = TextTransfer(v, source, nullptr, &counts);
    if (r == 1) {
        ShowMessage(ReadError, ReadCaption, MB_OK);
        return false;
    }
    if (r == 2) {
        const std::string text = name ? std::string(name) + ": " + InvalidText(v, source, counts)
                                      : InvalidText(v, source, counts);
        ShowMessage(text.c_str(), ReadCaption, MB_OK);
        return false;
    }
    return true;
}

// A target that a new file may replace by renaming: none yet, or a plain
// file of one name (a link, a device or a second name would be changed).
bool Replaceable(const std::string &target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// A new file beside the target, with the target's permissions (a new
// target's: 0666 less the umask); "" when none can be made.
std::string TempBeside(const std::string &target, const Scratch &scratch)
{
    const size_t slash = target.rfind('/');
    std::string name = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".tolvane-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd == -1)
        return "";
    scratch.remember(name);
    struct stat st;
    if (stat(target.c_str(), &st) == 0) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not ours to give: the new file is ours, with the old permissions.
        }
        fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    close(fd);
    return name;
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
        std::fprintf(stderr, "%s: report:   %s: %llu times, first on line %llu\n", Program, name(f).c_str(),
                     static_cast<unsigned long long>(f.Count), static_cast<unsigned long long>(f.First));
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

// Runs a six-encoding method from one open stream into another, through a
// scratch stream for a two-stage method, as the job's transfers do.
// Returns false after the message of the failure.
bool RunMethod(uint16_t method, FILE *in, FILE *out, const std::string &mid)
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
            File temp(std::fopen(mid.c_str(), "w+b"));
            if (!temp) {
                ShowMessage(SpaceError, SpaceCaption, MB_OK);
                return false;
            }
            const int unread = StartTransfer(first, in, temp.get());
            if (std::ferror(temp.get()) || std::fflush(temp.get()) != 0) {
                temp.reset();
                unlink(mid.c_str());
                ShowMessage(SpaceError, SpaceCaption, MB_OK);
                return false;
            }
            StartTransfer(second, temp.get(), out);
            temp.reset();
            unlink(mid.c_str());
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
    if (std::ferror(out) || std::fflush(out) != 0) {
        ShowMessage(WriteError, WriteCaption, MB_OK);
        return false;
    }
    return true;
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
    if (std::ferror(out) || std::fflush(out) != 0) {
        ShowMessage(WriteError, WriteCaption, MB_OK);
        return false;
    }
    return true;
}

// A six-encoding conversion under --standard: the source read the standard
// way into its 8-bit form, the job's method, then the 8-bit result written
// the standard way.
JobResult StandardSix(const Conversion &c, FILE *source, const std::string &target, const Scratch &scratch)
{
    uint16_t from = c.source, to = c.target;
    uint16_t pre = from, post = to;
    if (from == HZ)
        pre = GB;
    else if (from == JIS)
        pre = EUC;
    if (to == HZ)
        post = GB;
    else if (to == JIS)
        post = EUC;
    const std::string preName = scratch.name(0), midName = scratch.name(1);
    File in(std::fopen(preName.c_str(), "w+b"));
    if (!in) {
        ShowMessage(SpaceError, SpaceCaption, MB_OK);
        return JobResult::Failed;
    }
    const bool widen = from == SJIS || from == EUC || from != pre;
    if (widen ? !Filter(from, pre, source, in.get()) : !RunMethod(CodeAble[from][from], source, in.get(), midName)) {
        unlink(preName.c_str());
        return JobResult::Failed;
    }
    File out(std::fopen(target.c_str(), "w+b"));
    if (!out) {
        unlink(preName.c_str());
        ShowMessage(TargetOpenError, OpenCaption, MB_OK);
        return JobResult::Failed;
    }
    bool ok;
    if (post == to) {
        ok = RunMethod(CodeAble[pre][to], in.get(), out.get(), midName);
    } else {
        const std::string eightName = scratch.name(2);
        File eight(std::fopen(eightName.c_str(), "w+b"));
        ok = eight && RunMethod(CodeAble[pre][post], in.get(), eight.get(), midName) &&
             Filter(post, to, eight.get(), out.get());
        if (!eight)
            ShowMessage(SpaceError, SpaceCaption, MB_OK);
        eight.reset();
        unlink(eightName.c_str());
    }
    if (ok && std::fclose(out.release()) != 0) {
        ShowMessage(WriteError, WriteCaption, MB_OK);
        ok = false;
    }
    if (ok) {
        ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
        if (c.report)
            ReportMethod(CodeAble[pre][post], pre, in.get());
    }
    in.reset();
    unlink(preName.c_str());
    return ok ? JobResult::Converted : JobResult::Failed;
}

// A six-encoding conversion with --strict or --report: the job converts while
// the source is validated and counted beside it (each its own pass, at the
// same time). Under --strict the job writes a new file beside the target,
// which replaces the target only when the source is valid.
JobResult SixJob(const Conversion &c, const std::string &source, const std::string &target, const Scratch &scratch)
{
    if (!TargetMayBeWritten(source, target))
        return JobResult::Refused;
    const TextOptions o = SourceOptions(c);
    File checked = OpenSource(source);
    File counted = c.report ? OpenSource(source) : nullptr;
    if (!checked || (c.report && !counted)) {
        ShowMessage(SourceOpenError, OpenCaption, MB_OK);
        return JobResult::Failed;
    }
    std::string temp;
    if (c.strict && Replaceable(target))
        temp = TempBeside(target, scratch); // "" in a folder we may not write: validated first
    if (c.strict && temp.empty() && !Validate(o, checked.get()))
        return JobResult::Failed;
    // The validation also counts the invalid bytes for --report.
    TextOptions v = o;
    v.Strict = !temp.empty();
    TextCounts invalid;
    int valid = 0;
    MethodCounts counts;
    const uint16_t method = CodeAble[c.source][c.target];
    std::thread validator, counter;
    if (!temp.empty() || c.report)
        validator = std::thread([&] { valid = TextTransfer(v, checked.get(), nullptr, &invalid); });
    if (c.report)
        counter = std::thread([&] { CountMethod(method, counted.get(), &counts); });
    SCode = c.source;
    TCode = c.target;
    HoldJobMessages(true);
    const JobResult job = RunJob(source.c_str(), temp.empty() ? target.c_str() : temp.c_str());
    HoldJobMessages(false);
    if (validator.joinable())
        validator.join();
    if (counter.joinable())
        counter.join();
    const bool converted = job == JobResult::Converted;
    if (!temp.empty() && (!converted || valid != 0 || std::rename(temp.c_str(), target.c_str()) != 0)) {
        unlink(temp.c_str());
        scratch.remember("");
        if (valid == 2)
            ShowMessage(InvalidText(v, checked.get(), invalid).c_str(), ReadCaption, MB_OK);
        else if (valid == 1)
            ShowMessage(ReadError, ReadCaption, MB_OK);
        else if (converted)
            ShowMessage(WriteError, WriteCaption, MB_OK);
        return converted ? JobResult::Failed : job;
    }
    scratch.remember("");
    if (!converted)
        return job;
    ShowMessage(ConvertedOk, ProgramCaption, MB_OK);
    if (c.report)
        PrintReport(counts.Chars, counts.Fills, counts.Rejected, invalid.Invalid, counts.FillCodes,
                    [&](const FillChar &f) { return WordName(c.source, static_cast<uint16_t>(f.Char)); });
    return JobResult::Converted;
}

} // namespace

bool PlainJob(const Conversion &c)
{
    return c.source != UTF8 && c.target != UTF8 && !c.strict && !c.standard;
}

JobResult RunConversion(const Conversion &c, const std::string &source, const std::string &target, const Scratch &scratch)
{
    const TextOptions o = SourceOptions(c);
    const bool six = c.source != UTF8 && c.target != UTF8;
    if (six && !c.standard)
        return SixJob(c, source, target, scratch);
    if (!TargetMayBeWritten(source, target))
        return JobResult::Refused;
    File in = OpenSource(source);
    if (!in) {
        ShowMessage(SourceOpenError, OpenCaption, MB_OK);
        return JobResult::Failed;
    }
    if (six) {
        // Under --strict nothing is written before the whole source is known valid.
        if (c.strict && !Validate(o, in.get()))
            return JobResult::Failed;
        return StandardSix(c, in.get(), target, scratch);
    }

    // Under --strict the text goes to a new file beside the target, which
    // replaces it only when the whole source was valid; where the target
    // cannot be replaced so (not a plain file of one name), the source is
    // validated first.
    std::string temp;
    if (c.strict && Replaceable(target))
        temp = TempBeside(target, scratch); // "" in a folder we may not write: validated first
    if (c.strict && temp.empty() && !Validate(o, in.get()))
        return JobResult::Failed;
    File out(std::fopen(temp.empty() ? target.c_str() : temp.c_str(), temp.empty() ? "w+b" : "r+b"));
    auto discard = [&] {
        out.reset();
        if (!temp.empty()) {
            unlink(temp.c_str());
            scratch.remember("");
        }
    };
    if (!out) {
        discard();
        ShowMessage(TargetOpenError, OpenCaption, MB_OK);
        return JobResult::Failed;
    }
    TextOptions run = o;
    run.Strict = !temp.empty();
    TextCounts counts;
    const int r = TextTransfer(run, in.get(), out.get(), &counts);
    if (r == 2) {
        discard();
        ShowMessage(InvalidText(run, in.get(), counts).c_str(), ReadCaption, MB_OK);
        return JobResult::Failed;
    }
    if (std::ferror(out.get()) || std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0) {
        discard();
        ShowMessage(WriteError, WriteCaption, MB_OK);
        return JobResult::Failed;
    }
    if (r == 1) {
        discard();
        ShowMessage(ReadError, ReadCaption, MB_OK);
        return JobResult::Failed;
    }
    if (!temp.empty()) {
        if (std::rename(temp.c_str(), target.c_str()) != 0) {
            discard();
            ShowMessage(WriteError, WriteCaption, MB_OK);
            return JobResult::Failed;
        }
        scratch.remember("");
    }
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
        File in = OpenSource(name);
        if (!in) {
            std::fprintf(stderr, "%s: %s: %s\n", OpenCaption, name, SourceOpenError);
            result = 1;
            continue;
        }
        if (!Validate(o, in.get(), name))
            result = 1;
    }
    return result;
}
