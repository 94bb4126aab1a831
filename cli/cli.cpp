#include "cli.h"

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codes.h"
#include "convert.h"
#include "message.h"
#include "options.h"
#include "textjob.h"
#include "unicode.h"

namespace {

const char Program[] = "tolvane-cli";

// How this run answers the job's message boxes.
bool AnswerYes = false;  // -y: overwrite without asking
bool Verbose = false;    // -v: report success too
bool Held = false;       // the job writes a file of ours: its question and its success say nothing

void PrintEncodings(FILE *out)
{
    for (const EncodingName &e : EncodingNames) {
        std::string also;
        for (const char *alias : e.aliases)
            if (alias)
                also += std::string(also.empty() ? "" : ", ") + alias;
        std::fprintf(out, "  %-5s %s (also %s)\n", e.name, e.description, also.c_str());
    }

}

void PrintHelp()
{
    std::printf("Usage: %s -f FROM -t TO [OPTION]... SOURCE TARGET   (- is standard in/out)\n"
                "       %s --check -f FROM [-t TO] FILE...\n"
                "Converts the text file SOURCE in encoding FROM into TARGET in encoding TO.\n"
                "\n"
                "  -f, --from=FROM  encoding of SOURCE       -t, --to=TO  encoding of TARGET\n"
                "  -y, --yes        overwrite TARGET without asking\n"
                "  -v, --verbose    report success as well as failure\n"
                "  --forms=SET      with -t UTF-8: ideographs in the forms of GB (simplified),\n"
                "                   BIG5 (traditional) or SJIS (Japanese), through the tables\n"
                "  --strict         refuse a source that is not valid FROM; write nothing\n"
                "  --check          only validate each FILE as --strict does\n"
                "  --report         then count characters, fills, rejected pairs, invalid bytes\n"
                "  --standard       HZ as RFC 1843, JIS as RFC 1468 (\"~~\", single spaces),\n"
                "                   half-width katakana widened\n"
                "  -l, --list       the encodings     -h, --help     -V, --version\n"
                "Encodings (any case): BIG5, GB, HZ, SJIS, JIS, EUC, UTF-8 (see --list); CP932\n"
                "and CP950 lack code page 932's rows 0xED-0xEE, 0xFA-0xFC and 950's additions.\n"
                "  %s -f GB -t UTF-8 notes.txt notes-utf8.txt\n"
                "  %s -f UTF-8 -t UTF-8 --forms BIG5 simplified.txt traditional.txt\n"
                "  %s --check -f BIG5 *.txt\n"
                "A character TO lacks becomes the fill (the ideographic space; U+FFFD for\n"
                "invalid input to UTF-8); a code outside GB or Shift-JIS converted to another\n"
                "of the six is written as two zero bytes. Messages go to standard error.\n"
                "Exit status: 0 converted (or valid), 1 not, 2 usage error.\n",
                Program, Program, Program, Program, Program);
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
    if (!isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "%s: %s\n%s: no terminal to answer, not overwritten (-y overwrites)\n", caption,
                     text, Program);
        return IDCANCEL;
    }
    clearerr(stdin); // standard input may have been read to its end as SOURCE
    for (;;) {
        std::fprintf(stderr, "%s: %s [y/n] ", caption, text);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin)) {
            std::fputc('\n', stderr);
            return IDCANCEL;
        }
        if (line[0] == 'y' || line[0] == 'Y')
            return IDOK;
        if (line[0] == 'n' || line[0] == 'N')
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

// The spooled files, in plain buffers that a signal handler can read.
// standard input, standard output, their directory, then the scratch files
// of a conversion in steps.
constexpr int ScratchFiles = 4; // three in the spool, one beside the target
char SpoolNames[3 + ScratchFiles][PATH_MAX];

// An interrupted run leaves nothing behind: the job's intermediate file and
// the spooled files go before the signal takes its usual course.
extern "C" void CleanUpAndDie(int sig)
{
    RemoveTempFile();
    unlink(SpoolNames[0]);
    unlink(SpoolNames[1]);
    for (int k = 0; k < ScratchFiles; k++)
        unlink(SpoolNames[3 + k]);
    rmdir(SpoolNames[2]);
    signal(sig, SIG_DFL);
    raise(sig);
}

void Remember(int which, const std::string &name)
{
    std::snprintf(SpoolNames[which], sizeof SpoolNames[which], "%s", name.c_str());
}

// Holds the handlers while a run may leave files. A closed pipe on standard
// output is an error to report, not a signal that ends the program.
struct SignalGuard {
    using Handler = void (*)(int);
    static constexpr int Signals[4] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    Handler saved[4];
    SignalGuard()
    {
        for (int i = 0; i < 4; i++)
            saved[i] = signal(Signals[i], Signals[i] == SIGPIPE ? SIG_IGN : CleanUpAndDie);
    }
    ~SignalGuard()
    {
        for (int i = 0; i < 4; i++)
            signal(Signals[i], saved[i]);
    }
};

// Standard input and output pass through files in a private directory, so
// the job sees two ordinary files; they go on every way out.
struct Spool {
    std::string dir, in, out;
    ~Spool()
    {
        if (!in.empty())
            unlink(in.c_str());
        if (!out.empty())
            unlink(out.c_str());
        for (int k = 0; k < ScratchFiles; k++)
            if (SpoolNames[3 + k][0])
                unlink(SpoolNames[3 + k]);
        if (!dir.empty())
            rmdir(dir.c_str());
        for (char *name : SpoolNames)
            name[0] = '\0';
    }
    bool Make()
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolvane-XXXXXX";
        if (!mkdtemp(name.data()))
            return false;
        dir = name;
        Remember(2, dir);
        return true;
    }
};

// The encodings and options of a conversion (or of --check), checked.
bool ReadConversion(const CliOptions &o, Conversion *c, std::string *error)
{
    const bool check = o.action == CliOptions::Check;
    if (!o.from || (!o.to && !check)) {
        *error = check ? "--check needs -f FROM" : "both -f FROM and -t TO are needed";
        return false;
    }
    const int source = CodeByName(o.from), target = o.to ? CodeByName(o.to) : UTF8;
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
        if (target != UTF8 || check) {
            *error = "--forms needs -t UTF-8";
            return false;
        }
        c->forms = static_cast<uint16_t>(set);
    }
    c->strict = o.strict;
    c->report = o.report;
    c->standard = o.standard;
    return true;
}

int Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s: %s\n", Program, what, std::strerror(errno));
    return 1;
}

} // namespace

// The job's message boxes on a terminal: every message on standard error as
// "CAPTION: text"; success only with -v. The exit status comes from the
// job's result, not from here.
int ShowMessage(const char *text, const char *caption, unsigned style)
{
    if (style == MB_OKCANCEL)
        return Held ? IDOK : Ask(text, caption);
    const bool ok = std::strcmp(text, ConvertedOk) == 0;
    if (!ok || (Verbose && !Held))
        std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

void HoldJobMessages(bool hold)
{
    Held = hold;
}

int RunCli(int argc, char **argv)
{
    AnswerYes = Verbose = false;
    CliOptions o;
    std::string error;
    if (!ParseOptions(argc, argv, &o, &error))
        return Usage(error);
    switch (o.action) {
    case CliOptions::Help:
        PrintHelp();
        return 0;
    case CliOptions::Version:
        std::printf("%s %s\n", Program, TOLVANE_VERSION);
        return 0;
    case CliOptions::List:
        PrintEncodings(stdout);
        return 0;
    default:
        break;
    }
    AnswerYes = o.yes;
    Verbose = o.verbose;
    Conversion c;
    if (!ReadConversion(o, &c, &error))
        return Usage(error);
    if (o.action == CliOptions::Check)
        return o.files.empty() ? Usage("--check needs a FILE") : CheckFiles(c, o.to != nullptr, o.files);
    if (o.files.size() != 2)
        return Usage("give one SOURCE and one TARGET");
    const std::vector<const char *> &files = o.files;

    std::string sourcePath = files[0], targetPath = files[1];
    const SignalGuard guard;
    Spool spool;
    const bool fromStdin = sourcePath == "-", toStdout = targetPath == "-";
    const bool plain = PlainJob(c) && !c.report;
    if ((fromStdin || toStdout || !plain) && !spool.Make())
        return Fail("cannot make a directory for standard input and output");
    if (fromStdin) {
        spool.in = sourcePath = spool.dir + "/stdin";
        Remember(0, sourcePath);
        FILE *f = std::fopen(sourcePath.c_str(), "wb");
        if (!f)
            return Fail("cannot keep standard input");
        const bool kept = CopyStream(stdin, f);
        if (std::fclose(f) != 0 || !kept)
            return Fail("cannot keep standard input");
    }
    if (toStdout) {
        spool.out = targetPath = spool.dir + "/stdout";
        Remember(1, targetPath);
    }

    JobResult result;
    if (plain) {
        SCode = c.source;
        TCode = c.target;
        result = RunJob(sourcePath.c_str(), targetPath.c_str());
    } else {
        const Scratch scratch{[&](int k) {
                                  std::string name = spool.dir + "/step" + std::to_string(k);
                                  Remember(3 + k, name);
                                  return name;
                              },
                              [](const std::string &name) { Remember(3 + 3, name); }};
        result = RunConversion(c, sourcePath, targetPath, scratch);
    }
    if (result != JobResult::Converted)
        return 1;

    if (toStdout) {
        FILE *f = std::fopen(targetPath.c_str(), "rb");
        if (!f)
            return Fail("cannot read the converted text");
        const bool written = CopyStream(f, stdout);
        std::fclose(f);
        if (!written)
            return Fail("cannot write standard output");
    }
    return 0;
}
