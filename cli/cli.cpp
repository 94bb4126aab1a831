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

namespace {

const char Program[] = "tolvane-cli";
const char ConvertedOk[] = "Converted OK !!";

// How this run answers the job's message boxes.
bool AnswerYes = false;  // -y: overwrite without asking
bool Verbose = false;    // -v: report success too
bool Converted = false;  // the job ended with "Converted OK !!"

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
    std::printf("Usage: %s -f FROM -t TO [-y] [-v] SOURCE TARGET\n"
                "       %s --list | --help | --version\n"
                "Converts the text file SOURCE in encoding FROM into TARGET in encoding TO.\n"
                "\n"
                "  -f FROM    encoding of SOURCE\n"
                "  -t TO      encoding of TARGET\n"
                "  -y         overwrite an existing TARGET without asking\n"
                "  -v         report success as well as failure\n"
                "  --list     list the encodings\n"
                "  SOURCE -   reads standard input, TARGET - writes standard output\n"
                "\n"
                "Encodings (any case):\n",
                Program, Program);
    PrintEncodings(stdout);
    std::printf("\n"
                "Messages go to standard error as \"CAPTION: text\". Without -y an existing\n"
                "TARGET is overwritten only when you answer y on a terminal. Every conversion\n"
                "between two encodings makes a short-lived file ~TRTemp*.tmp in the current\n"
                "directory.\n"
                "Exit status: 0 converted, 1 not converted (the message says why), 2 usage error.\n");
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
char SpoolNames[3][PATH_MAX]; // standard input, standard output, their directory

// An interrupted run leaves nothing behind: the job's intermediate file and
// the spooled files go before the signal takes its usual course.
extern "C" void CleanUpAndDie(int sig)
{
    RemoveTempFile();
    unlink(SpoolNames[0]);
    unlink(SpoolNames[1]);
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

int Fail(const char *what)
{
    std::fprintf(stderr, "%s: %s: %s\n", Program, what, std::strerror(errno));
    return 1;
}

} // namespace

// The job's message boxes on a terminal: every message on standard error as
// "CAPTION: text"; success only with -v.
int ShowMessage(const char *text, const char *caption, unsigned style)
{
    if (style == MB_OKCANCEL)
        return Ask(text, caption);
    const bool ok = std::strcmp(text, ConvertedOk) == 0;
    Converted = ok;
    if (!ok || Verbose)
        std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

int RunCli(int argc, char **argv)
{
    AnswerYes = Verbose = Converted = false;
    const char *from = nullptr, *to = nullptr;
    std::vector<const char *> files;
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!options || arg[0] != '-' || arg[1] == '\0') {
            files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (std::strcmp(arg, "--help") == 0) {
            PrintHelp();
            return 0;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("%s %s\n", Program, TOLVANE_VERSION);
            return 0;
        } else if (std::strcmp(arg, "--list") == 0) {
            PrintEncodings(stdout);
            return 0;
        } else if (arg[1] == '-') {
            return Usage(std::string("unknown option '") + arg + "'");
        } else {
            // Single-letter options, grouped or not: -yv, -fGB, -f GB.
            for (const char *p = arg + 1; *p; p++) {
                if (*p == 'y') {
                    AnswerYes = true;
                } else if (*p == 'v') {
                    Verbose = true;
                } else if (*p == 'f' || *p == 't') {
                    const char *value = p[1] ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                    if (!value)
                        return Usage(std::string("option -") + *p + " needs an encoding");
                    (*p == 'f' ? from : to) = value;
                    break;
                } else {
                    return Usage(std::string("unknown option '-") + *p + "'");
                }
            }
        }
    }
    if (!from || !to)
        return Usage("both -f FROM and -t TO are needed");
    const int source = CodeByName(from), target = CodeByName(to);
    if (source < 0)
        return Usage(std::string("unknown encoding '") + from + "' (see --list)");
    if (target < 0)
        return Usage(std::string("unknown encoding '") + to + "' (see --list)");
    if (files.size() != 2)
        return Usage("give one SOURCE and one TARGET");

    std::string sourcePath = files[0], targetPath = files[1];
    const SignalGuard guard;
    Spool spool;
    const bool fromStdin = sourcePath == "-", toStdout = targetPath == "-";
    if ((fromStdin || toStdout) && !spool.Make())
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

    SCode = static_cast<uint16_t>(source);
    TCode = static_cast<uint16_t>(target);
    DoConvert(sourcePath.c_str(), targetPath.c_str());
    if (!Converted)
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
