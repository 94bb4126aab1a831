#include "cli.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"
#include "codes.h"
#include "convert.h"
#include "detect.h"
#include "message.h"
#include "options.h"
#include "target.h"
#include "job.h"
#include "unicode.h"
#include "wording.h"

static void SayOutcome(const JobOutcome &o);
static void SayValid(const std::string &file, const char *code);

int ReadAnswer()
{
    const int first = std::getc(stdin);
    for (int c = first; c != '\n' && c != EOF;)
        c = std::getc(stdin);
    return first;
}

namespace {

const char Program[] = "tolvane-cli";

// How this run answers the job's message boxes.
bool AnswerYes = false;  // -y: overwrite without asking
bool Verbose = false;    // -v: report success too
bool ToStdout = false;   // TARGET is "-": nothing to overwrite
std::string StdinPath, StdoutPath; // how the job names the spools
std::string OneOfMany; // the file of many being converted, as messages show it ("" for none)

void PrintEncodings(FILE *out)
{
    int width = 0; // the longest name, so that the descriptions line up
    for (const EncodingRecord &e : Encodings)
        width = std::max(width, static_cast<int>(std::strlen(e.name)));
    for (const EncodingRecord &e : Encodings) {
        std::string also;
        for (const char *alias : e.aliases)
            if (alias)
                also += std::string(also.empty() ? "" : ", ") + alias;
        std::fprintf(out, "  %-*s %s%s%s%s\n", width, e.name, e.description, also.empty() ? "" : " (also ",
                     also.c_str(), also.empty() ? "" : ")");
    }
}

void PrintHelp()
{
    std::printf("Usage: %s -f FROM -t TO [OPTION]... SOURCE TARGET   (- is standard in/out)\n"
                "       %s -f FROM -t TO (-o DIR | --suffix SUF) [-j N] [OPTION]... FILE...\n"
                "       %s --check -f FROM [-t TO] FILE...     %s --detect FILE...\n"
                "Converts the text file SOURCE in encoding FROM into TARGET in encoding TO.\n"
                "  -f, --from=FROM  encoding of SOURCE (auto: guessed)   -t, --to=TO  of TARGET\n"
                "  -y, --yes        overwrite without asking  -v, --verbose  success, guess too\n"
                "  --sync           flush TARGET to the disk first (it is replaced only whole)\n"
                "  -o, --output=DIR each FILE into DIR      --suffix=SUF  a.tar.gz to a.tarSUF.gz\n"
                "  -j, --jobs=N     N FILEs at a time       --detect  the encoding of each FILE\n"
                "  --forms=SET      into UTF-8/16: ideographs in the forms of GB (simplified),\n"
                "                   BIG5 (traditional) or SJIS (Japanese), through the tables\n"
                "  --strict         refuse a source not valid in FROM    --check  validate only\n"
                "  --report         then count characters, fills, rejected pairs, invalid bytes\n"
                "  --standard       HZ as RFC 1843, JIS as RFC 1468 (\"~~\", single spaces),\n"
                "                   half-width katakana widened   -q, --quiet  no line on losses\n"
                "  -l, --list       the encodings     -h, --help     -V, --version\n"
                "Encodings (any case): BIG5, GB, HZ, SJIS, JIS, EUC, UTF-8, UTF-16, GBK, CP950,\n"
                "CP932 (--list).\n"
                "  %s -f GB -t UTF-8 notes.txt notes-utf8.txt\n"
                "  %s -f UTF-8 -t UTF-8 --forms BIG5 simplified.txt traditional.txt\n"
                "  %s -f auto -t BIG5 -j 8 -o big5 *.txt\n"
                "The fill (the ideographic space; U+FFFD in UTF-8) stands for a character TO\n"
                "lacks, two zero bytes for a pair outside GB 2312 or Shift-JIS. Messages go to\n"
                "standard error. Exit status: 0 converted (every FILE) or valid, 1 not, 2 usage.\n",
                Program, Program, Program, Program, Program, Program, Program);
}

int Usage(const std::string &what)
{
    std::fprintf(stderr, "%s: %s; try '%s --help'\n", Program, what.c_str(), Program);
    return 2;
}

// The overwrite question: -y says yes, a terminal is asked, anything else
// says no, so that a script never overwrites by accident.
int Ask(const char *text, const char *caption)
{
    if (AnswerYes) {
        if (Verbose)
            std::fprintf(stderr, "%s: %s (yes: -y)\n", caption, text);
        return IDOK;
    }
    if (!OneOfMany.empty()) {
        std::fprintf(stderr, "%s: %s: %s; not overwritten (-y overwrites)\n", OneOfMany.c_str(), caption, text);
        return IDCANCEL;
    }
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: %s\n%s: no terminal to answer, not overwritten (-y overwrites)\n", caption,
                     text, Program);
        return IDCANCEL;
    }
    clearerr(stdin); // standard input may have been read to its end as SOURCE
    for (;;) {
        std::fprintf(stderr, "%s: %s [y/n] ", caption, text);
        const int answer = ReadAnswer();
        if (answer == EOF) {
            std::fputc('\n', stderr);
            return IDCANCEL;
        }
        if (answer == 'y' || answer == 'Y')
            return IDOK;
        if (answer == 'n' || answer == 'N')
            return IDCANCEL;
    }
}

bool CopyStream(FILE *from, FILE *to)
{
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, from)) > 0)
        if (std::fwrite(buf, 1, got, to) != got)
            return false;
    return !std::ferror(from) && std::fflush(to) == 0;
}

bool ReadConversion(const CliOptions &o, Conversion *c, std::string *error)
{
    const bool check = o.action == CliOptions::Check;
    if (!o.from || (!o.to && !check)) {
        *error = check ? "--check needs -f FROM" : "both -f FROM and -t TO are needed";
        return false;
    }
    const int target = o.to ? CodeByName(o.to) : UTF8;
    const int source = strcasecmp(o.from, "auto") == 0 && !check ? target : CodeByName(o.from); // guessed later
    if (source < 0 || target < 0) {
        *error = std::string("unknown encoding '") + (source < 0 ? o.from : o.to) + "' (see --list)";
        return false;
    }
    c->source = static_cast<uint16_t>(source);
    c->target = static_cast<uint16_t>(target);
    c->forms = NoForms;
    if (o.forms) {
        const int set = CodeByName(o.forms);
        if (set != GB && set != BIG5 && set != SJIS) {
            *error = std::string("--forms takes GB, BIG5 or SJIS, not '") + o.forms + "'";
            return false;
        }
        if (!IsUnicode(static_cast<uint16_t>(target)) || check) {
            *error = "--forms needs -t UTF-8";
            return false;
        }
        c->forms = static_cast<uint16_t>(set);
    }
    c->strict = o.strict;
    c->report = o.report;
    c->standard = o.standard;
    c->sync = o.sync;
    c->noteLoss = !o.quiet && !check;
    return true;
}

// --check: validates each file as a source of the conversion (with no
// target, as text of `c.source` in itself), writing nothing. Prints only the
// failures; returns 0 when every file is valid, else 1.
int CheckFiles(Conversion c, const std::vector<const char *> &files)
{
    c.checkOnly = true;
    int result = 0;
    for (const char *name : files) {
        const JobOutcome outcome = RunConversion(c, name, nullptr);
        SayOutcome(outcome);
        if (outcome.result != JobResult::Converted)
            result = 1;
        else if (Verbose)
            SayValid(name, CodeName(c.source));
    }
    return result;
}

int Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s: %s\n", Program, what, std::strerror(errno));
    return 1;
}

} // namespace

// The spools by what they stand for.
std::string Named(const std::string &file)
{
    if (!StdinPath.empty() && file == StdinPath)
        return "standard input";
    if (!StdoutPath.empty() && file == StdoutPath)
        return "standard output";
    return file;
}

// A message on standard error as "CAPTION: text", with the file and the
// reason when there are (and where the first invalid byte is, in place of
// the text); success only with -v. The exit status comes from the job's
// result, not from here.
static void Say(const char *text, const char *caption, const std::string &file, const std::string &reason,
                const InvalidByte *invalid)
{
    if (std::strcmp(text, ConvertedOk) == 0 && !Verbose)
        return;
    std::string line = std::string(caption) + ": " + (invalid ? InvalidText(*invalid) : text);
    if (!file.empty())
        line += ": " + ShownName(Named(file));
    if (!reason.empty())
        line += ": " + reason;
    if (!OneOfMany.empty() && file.empty()) // one of many heads a message that names no file
        line = OneOfMany + ": " + line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// -v: the encoding that a source was found valid in ("FILE: GB valid"),
// guessed or checked.
static void SayValid(const std::string &file, const char *code)
{
    std::fprintf(stderr, "%s: %s valid\n", ShownName(Named(file)).c_str(), code);
}

// The job's last box, said once the job has returned: its outcome has the
// file and the reason, which the box alone does not carry. The box is the
// job's last act, so the line comes where it would have come.
static void SayOutcome(const JobOutcome &o)
{
    if (o.text)
        Say(o.text, o.caption, o.file, o.reason, o.text == InvalidSource ? &o.invalid : nullptr);
}

// The job's message boxes on a terminal: the question is asked (or answered
// by -y); every other box is said from the job's outcome (SayOutcome).
int ShowMessage(const char *text, const char *caption, unsigned style)
{
    if (style == MB_OKCANCEL)
        return ToStdout ? IDOK : Ask(text, caption);
    return IDOK;
}

void ConvertingOneOfMany(const char *file, bool overwrite)
{
    OneOfMany = file ? ShownName(file) : "";
    AnswerYes = overwrite;
}

// Standard input, output or error closed when the program began. The next
// file opened would take its descriptor, and text meant for it (or read from
// it) would go into that file: each is held open on /dev/null instead, and
// "-" for a closed standard input or output is refused.
static bool StandardClosed[3];

static void HoldStandardDescriptors()
{
    for (int fd = 0; fd < 3; fd++) {
        StandardClosed[fd] = fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (StandardClosed[fd] && open("/dev/null", O_RDWR) != fd)
            _exit(1); // the lowest free descriptor is fd; nothing else can be trusted
    }
}

// What --help, --version or --list printed reached standard output: 0, else
// 1 after saying why (a closed standard output is no place to print).
static int Printed()
{
    if (StandardClosed[STDOUT_FILENO])
        errno = EBADF;
    else if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", Program, std::strerror(errno));
    return 1;
}

int RunCli(int argc, char **argv)
{
    HoldStandardDescriptors();
    AnswerYes = Verbose = ToStdout = false;
    OneOfMany.clear();
    CliOptions o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error))
        return Usage(error);
    switch (o.action) {
    case CliOptions::Help:
        PrintHelp();
        return Printed();
    case CliOptions::Version:
        std::printf("%s %s\n", Program, TOLVANE_VERSION);
        return Printed();
    case CliOptions::List:
        PrintEncodings(stdout);
        return Printed();
    default:
        break;
    }
    AnswerYes = o.yes;
    Verbose = o.verbose;
    if (o.action == CliOptions::Detect)
        return o.files.empty() ? Usage("--detect needs a FILE") : DetectFiles(o.files, o.standard);
    Conversion c;
    if (!ReadConversion(o, &c, &error))
        return Usage(error);
    if (o.action == CliOptions::Check)
        return o.files.empty() ? Usage("--check needs a FILE") : CheckFiles(c, o.files);
    const bool guess = strcasecmp(o.from, "auto") == 0;
    if (o.output || o.suffix || o.jobs)
        return RunBatch(c, guess, o);
    if (o.files.size() != 2)
        return Usage("give one SOURCE and one TARGET (or -o DIR or --suffix SUF before many files)");
    return ConvertOne(c, guess, o.files[0], o.files[1]);
}

int ConvertOne(Conversion c, bool guess, std::string sourcePath, std::string targetPath)
{
    ToStdout = false;
    StdinPath.clear();
    StdoutPath.clear();
    CatchJobSignals();
    signal(SIGPIPE, SIG_IGN); // a closed standard output is an error to report
    // Standard input and output pass through private files without names,
    // so that the job sees two ordinary files and nothing is left behind.
    const bool fromStdin = sourcePath == "-";
    ToStdout = targetPath == "-";
    if ((fromStdin && StandardClosed[STDIN_FILENO]) || (ToStdout && StandardClosed[STDOUT_FILENO])) {
        errno = EBADF;
        return Fail(fromStdin && StandardClosed[STDIN_FILENO] ? "cannot keep standard input"
                                                              : "cannot write standard output");
    }
    const int in = fromStdin ? SpoolWhole(STDIN_FILENO) : -1;
    if (fromStdin && in == -1)
        return Fail(("cannot keep standard input in " + SpoolDir()).c_str());
    if (fromStdin) {
        // A new target from standard input: 0666 less the umask.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(in, 0666 & ~mask);
        StdinPath = sourcePath = "/proc/self/fd/" + std::to_string(in);
    }
    const int out = ToStdout ? CreateUnnamed(SpoolDir().c_str()) : -1;
    if (ToStdout && out == -1) {
        if (in != -1)
            close(in);
        return Fail(("cannot keep standard output in " + SpoolDir()).c_str());
    }
    if (ToStdout)
        StdoutPath = targetPath = "/proc/self/fd/" + std::to_string(out);
    if (guess) {
        const Guess g = GuessEncoding(sourcePath, c.standard);
        if (!g.ascii && g.code < 0) {
            Say(GuessFailure(g).c_str(), g.openError ? OpenCaption : ReadCaption, sourcePath, GuessReason(g),
                nullptr);
            if (in != -1)
                close(in);
            if (out != -1)
                close(out);
            return 1;
        }
        // ASCII reads alike in every encoding: copied as the target has it,
        // but as UTF-8 where --standard writes HZ or JIS ("~" as "~~") and into
        // UTF-16, whose units are not its bytes.
        const bool shifting = Encodings[c.target].family == ShiftingFamily;
        const bool wide = Encodings[c.target].family == Utf16Family;
        c.source = static_cast<uint16_t>(!g.ascii ? g.code : (c.standard && shifting) || wide ? UTF8 : c.target);
        if (Verbose)
            SayValid(sourcePath, g.ascii ? "ASCII" : CodeName(c.source));
    }

    JobOutcome outcome = RunConversion(c, sourcePath.c_str(), targetPath.c_str());
    // A failed target is the spool: standard output itself is not written yet.
    if (ToStdout && outcome.result != JobResult::Converted && outcome.file == StdoutPath)
        outcome.file = SpoolDir() + " (the spool of standard output)";
    SayOutcome(outcome);
    if (outcome.result == JobResult::Converted && outcome.counted)
        PrintReport(c, outcome.counts);
    if (outcome.result == JobResult::Converted && outcome.lost)
        PrintLoss(ShownName(Named(sourcePath)), outcome.counts, outcome.kana);
    if (in != -1)
        close(in);
    if (outcome.result != JobResult::Converted) {
        if (out != -1)
            close(out);
        return 1;
    }

    if (ToStdout) {
        FILE *f = lseek(out, 0, SEEK_SET) == 0 ? fdopen(out, "rb") : nullptr;
        if (!f) {
            close(out);
            return Fail("cannot read the converted text");
        }
        const bool written = CopyStream(f, stdout);
        std::fclose(f);
        if (!written)
            return Fail("cannot write standard output");
    }
    return 0;
}
