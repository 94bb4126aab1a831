#include "cli.h"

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
#include "target.h"

namespace {

const char Program[] = "tolvane-cli";
const char ConvertedOk[] = "Converted OK !!";

// How this run answers the job's message boxes.
bool AnswerYes = false;  // -y: overwrite without asking
bool Verbose = false;    // -v: report success too
bool Converted = false;  // the job ended with "Converted OK !!"
bool ToStdout = false;   // TARGET is "-": nothing to overwrite
std::string StdinPath, StdoutPath; // how the job names the spools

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
    std::printf("Usage: %s -f FROM -t TO [-y] [-v] [--sync] SOURCE TARGET\n"
                "       %s --list | --help | --version\n"
                "Converts the text file SOURCE in encoding FROM into TARGET in encoding TO.\n"
                "\n"
                "  -f FROM    encoding of SOURCE\n"
                "  -t TO      encoding of TARGET\n"
                "  -y         overwrite an existing TARGET without asking\n"
                "  -v         report success as well as failure\n"
                "  --sync     flush TARGET and its directory to the disk before reporting success\n"
                "  --list     list the encodings\n"
                "  SOURCE -   reads standard input, TARGET - writes standard output\n"
                "\n"
                "Encodings (any case):\n",
                Program, Program);
    PrintEncodings(stdout);
    std::printf("\n"
                "Messages go to standard error as \"CAPTION: text: FILE: reason\". Without -y an\n"
                "existing TARGET is overwritten only when you answer y on a terminal.\n"
                "TARGET is written as a new file in its own directory (through a symbolic link:\n"
                "the directory of the file it names), which replaces the old one only when the\n"
                "whole text is converted; the old file's permissions, and where permitted its\n"
                "owner and group, are kept, but not its other hard links, ACLs or extended\n"
                "attributes. A new TARGET gets SOURCE's permissions less the umask. A device or\n"
                "FIFO is written in place. A conversion in two stages (GB or HZ to SJIS, JIS or\n"
                "EUC; JIS or EUC to BIG5, GB or HZ) keeps its intermediate text in a file without\n"
                "a name in TARGET's directory ($TMPDIR for a device, a FIFO or standard output),\n"
                "as it does standard input and output.\n"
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

// The job's message boxes on a terminal: every message on standard error as
// "CAPTION: text", with the file and the reason when the job gives them;
// success only with -v.
int ShowMessage(const char *text, const char *caption, unsigned style)
{
    if (style == MB_OKCANCEL)
        return ToStdout ? IDOK : Ask(text, caption);
    const bool ok = std::strcmp(text, ConvertedOk) == 0;
    Converted = ok;
    if (!ok || Verbose) {
        std::string line = std::string(caption) + ": " + text;
        if (!MessageFile.empty())
            line += ": " + Named(MessageFile);
        if (!MessageReason.empty())
            line += ": " + MessageReason;
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return IDOK;
}

int RunCli(int argc, char **argv)
{
    AnswerYes = Verbose = Converted = ToStdout = false;
    SyncTarget = false;
    StdinPath.clear();
    StdoutPath.clear();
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
        } else if (std::strcmp(arg, "--sync") == 0) {
            SyncTarget = true;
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
    CatchJobSignals();
    signal(SIGPIPE, SIG_IGN); // a closed standard output is an error to report
    // Standard input and output pass through private files without names,
    // so that the job sees two ordinary files and nothing is left behind.
    const bool fromStdin = sourcePath == "-";
    ToStdout = targetPath == "-";
    const int in = fromStdin ? SpoolWhole(STDIN_FILENO) : -1;
    if (fromStdin && in == -1)
        return Fail("cannot keep standard input");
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
        return Fail("cannot keep standard output");
    }
    if (ToStdout)
        StdoutPath = targetPath = "/proc/self/fd/" + std::to_string(out);

    SCode = static_cast<uint16_t>(source);
    TCode = static_cast<uint16_t>(target);
    DoConvert(sourcePath.c_str(), targetPath.c_str());
    if (in != -1)
        close(in);
    if (!Converted) {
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
