// tolvane-cli end to end: RunCli in a child process with its own standard
// input, output and error, in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "cli.h"
#include "codes.h"
#include "unicode.h"
#include "support.h"

namespace {

// One run as the caller sees it: the exit status, and what the child wrote to standard output and
// standard error. `out` is filled only when the run used the default output file. For /dev/full,
// the pipe or the closed descriptor it is "", so a test of those can look only at `status` and
// `err`.
struct Outcome {
    int status;
    std::string out, err;
};

// File puts the text in stdin.bin, so a question finds no terminal to answer it. Terminal gives
// the child a pseudo-terminal and types the text on it, which the overwrite question needs.
enum class Input { File, Terminal };

// Runs `tolvane-cli args...` with `input` on standard input (a file, or
// typed on a terminal) and standard output in a file, or on `outPath`, or,
// when that is null, on a pipe that nobody reads, or closed when it is "".
Outcome Cli(const std::vector<std::string> &args, const std::string &input = "", Input mode = Input::File,
        const char *outPath = "stdout.bin")
{
    // The value -1 doubles as "no terminal in this run": the typing and the closing further down
    // both test for it, so it must stay negative in File mode.
    int master = -1;
    std::string terminal;
    if (mode == Input::Terminal) {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process itself. grantpt and unlockpt must both have run before the child can open the
        // other side by its name.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        terminal = ptsname(master);
    } else {
        // The name is relative, like all the helper's files, so a test must have entered its
        // ScratchDir before it calls Cli.
        WriteFile("stdin.bin", input);
    }
    // create_directory accepts a directory that is already there, so one test can call Cli many
    // times, and a test can put a small file system on "spool" beforehand.
    std::filesystem::create_directory("spool");
    int pipeEnds[2] = {-1, -1};
    if (!outPath) {
        EXPECT_EQ(pipe(pipeEnds), 0);
        // The read end goes before the fork, so neither process holds a reader. The child's first
        // write then fails with EPIPE or raises SIGPIPE, and the WIFEXITED check below turns a
        // death by that signal into a failure.
        close(pipeEnds[0]);
    }
    // The child gets a copy of the stdio buffers. Output of the test program still waiting in them
    // would be written a second time when the child flushes.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // setsid runs first, through the comma operator, because a session leader without a
        // controlling terminal takes the terminal it opens next as its own. The value of the
        // expression is the opened descriptor.
        const int in = mode == Input::Terminal ? (setsid(), open(terminal.c_str(), O_RDWR))
                                               : open("stdin.bin", O_RDONLY);
        // An empty path means that the child runs with descriptor 1 closed. `out` is then -1 on
        // purpose, and the error test below excuses that one case.
        const bool closed = outPath && !*outPath;
        const int out = closed    ? -1
                        : outPath ? open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                  : pipeEnds[1];
        const int err = open("stderr.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // EBADF from close(1) is accepted, since a descriptor closed already is the state wanted.
        // Status 99 marks a failed set-up and cannot be taken for the 0, 1 or 2 that the tests
        // expect. _exit keeps the child from running the exit handlers it inherited from the test
        // program.
        if (in < 0 || (out < 0 && !closed) || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0 ||
            (closed ? close(1) != 0 && errno != EBADF : dup2(out, 1) < 0))
            _exit(99);
        // Closing the originals gives RunCli the lowest free descriptors, as a shell would; the
        // Attacks test relies on this to foretell the number its source gets. The guard spares a
        // descriptor that already came out as 0, 1 or 2, and skips the -1 of a closed output.
        for (const int fd : {in, out, err})
            if (fd > 2)
                close(fd);
        // The path is absolute so that it holds wherever the job works. Whatever the job spools
        // lands in this one directory, which the parent later requires to be empty.
        setenv("TMPDIR", (std::filesystem::current_path() / "spool").c_str(), 1);
        // `argv` will point into these strings, so the vector must be complete before the pointers
        // are taken and must live until RunCli returns. Another push_back after that could move
        // the strings.
        std::vector<std::string> words{"tolvane-cli"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        // A program's argv ends with a null pointer that argc does not count, and RunCli is given
        // the same form.
        argv.push_back(nullptr);
        // RunCli runs in the forked copy, with no exec. Signal handlers, environment and static
        // data that it changes vanish with the child, so one run cannot influence the next.
        const int rc = RunCli(static_cast<int>(words.size()), argv.data());
        // _exit does not flush stdio, so text that RunCli left in a buffer would be lost from
        // stdout.bin or stderr.bin without this call.
        std::fflush(nullptr);
        _exit(rc);
    }
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    if (master >= 0) {
        // Typed ahead: the terminal keeps the line until the child reads it.
        EXPECT_EQ(write(master, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    int status = -1;
    // The child's output and messages go to files, a device or a pipe without a reader. None of
    // these can fill up and wait for the parent, so the parent may wait first and read afterwards.
    EXPECT_EQ(waitpid(child, &status, 0), child);
    // The terminal's master side stays open until the child has ended. Closing it earlier would
    // hang up the terminal and could lose the answer typed ahead.
    if (master >= 0)
        close(master);
    // WEXITSTATUS in the result means something only for a child that exited by itself. A crash or
    // a deadly signal is reported here instead of passing as some exit status.
    EXPECT_TRUE(WIFEXITED(status));
    // This check and the next run after every Cli call, so each test that uses the helper also
    // shows that its job left no spool or temporary file, whether it succeeded or failed.
    EXPECT_TRUE(std::filesystem::is_empty("spool")) << "standard input or output left spooled";
    for (const std::string &name : TempFilesIn("."))
        EXPECT_TRUE(std::filesystem::is_symlink(name)) << name << " left behind"; // a test may plant links
    // The test for a null `outPath` must come before strcmp, which may not be given a null
    // pointer.
    return {WEXITSTATUS(status), outPath && std::strcmp(outPath, "stdout.bin") == 0 ? ReadFile("stdout.bin") : "",
            ReadFile("stderr.bin")};
}

// Stands in a target before a job runs. It is neither the source's bytes nor any conversion of
// them, so finding it afterwards proves that the job did not touch the target.
const std::string Old = "old target\n";

// PIECE n times over: runs of losses longer than a scan sums at once.
std::string Repeat(const std::string &piece, int n)
{
    std::string s;
    for (int k = 0; k < n; k++)
        s += piece;
    return s;
}

// The line after a conversion that lost something: FILE, its totals, and
// whether half-width katakana read as pairs were among the invalid bytes.
std::string LossLine(uint64_t fills, uint64_t pairs, uint64_t invalid, const std::string &file = "standard input",
                     bool kana = false)
{
    // Only 1 takes the singular, so zero reads "0 byte pairs". LossLine(1, 0, 0) gives "1
    // character became the fill, 0 byte pairs written as two zero bytes, 0 invalid bytes (--report
    // names ...".
    auto many = [](uint64_t n, const char *one, const char *more) { return std::to_string(n) + (n == 1 ? one : more); };
    // Both forms of the kana part leave a parenthesis open for the --report hint that follows.
    // With kana, the --standard hint therefore stands inside the same parenthesis, before a
    // semicolon.
    return "tolvane-cli: not converted whole: " + many(fills, " character became", " characters became") +
           " the fill, " + many(pairs, " byte pair", " byte pairs") + " written as two zero bytes, " +
           many(invalid, " invalid byte", " invalid bytes") +
           (kana ? ", half-width katakana read as pairs among them (--standard converts them; " : " (") +
           "--report names the ten most frequent and their lines): " + file + "\n";
}
// The tests append what follows the question: " (yes: -y)" under -v, " [y/n] " on a terminal, or a
// line break and a second line when there is no terminal to answer.
const std::string Question = "FILE EXIST: Target file is exist !! Overwrite it !!";

} // namespace

// Three runs share one directory, and their order matters: the first creates out.txt, so the
// second meets an existing target and needs its -y.
TEST(Cli, Converts)
{
    ScratchDir dir;
    WriteFile("src.txt", SampleText(SJIS));
    Outcome r = Cli({"-f", "sjis", "-t", "EUC-JP", "src.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(EUC)));

    // -v reports success; options may follow the files and be grouped.
    r = Cli({"src.txt", "out.txt", "-yv", "-tJIS", "-f", "Shift_JIS"});
    // The question appears here because out.txt is left from the first run. -v makes the answer
    // that -y gave visible; with -y alone nothing is printed, as the OverwriteQuestion rows show.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, Question + " (yes: -y)\nTolvane: Converted OK !!\n");
    EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(JIS)));

    // A plain copy ends with "Converted OK !!" too, so it exits 0.
    r = Cli({"-f", "HZ", "-t", "hz-gb-2312", "--", "src.txt", "-copy.txt"});
    // "HZ" and "hz-gb-2312" name one encoding, so the job copies. The source is really Shift-JIS
    // and comes out byte for byte, which shows that a copy does not decode. The "--" lets a file
    // name begin with a hyphen.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile("-copy.txt"), SampleText(SJIS));
}

// Failures of the job itself give status 1 and one message with the file's name and, where the
// system refused something, its reason. Mistakes on the command line give 2 and are tested
// separately.
TEST(Cli, NotConvertedExitsOneWithTheMessage)
{
    // "src.txt" and "./src.txt" differ as text but are one file, so comparing the names is not
    // enough. /dev/full refuses every write with ENOSPC, and the two rows that use it tell a
    // failed conversion (WRITE) from a failed copy (COPY).
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-f", "sjis", "-t", "euc", "none.txt", "out.txt"},
         "FILE OPEN ERROR: Source file Open error: none.txt: No such file or directory\n"},
        {{"-f", "sjis", "-t", "euc", "src.txt", "./src.txt"}, "FILE ERROR: Source file = Target file\n"},
        {{"-f", "sjis", "-t", "euc", "-y", "src.txt", "/dev/full"},
         "FILE WRITE ERROR: Target file Write error: /dev/full: No space left on device\n"},
        {{"-f", "sjis", "-t", "sjis", "-y", "src.txt", "/dev/full"},
         "FILE COPY ERROR: Copy File Error: /dev/full: No space left on device\n"},
        {{"-f", "sjis", "-t", "euc", "none.txt", "-"},
         "FILE OPEN ERROR: Source file Open error: none.txt: No such file or directory\n"},
        {{"-f", "sjis", "-t", "euc", "-y", "src.txt", "nodir/out.txt"},
         "FILE OPEN ERROR: Target file Open error: nodir/out.txt: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        // Element 4 is the word after "-f X -t Y": the source's name, or "-y" in the rows that
        // have it. A new row must keep at least five arguments, or this reads past the end.
        SCOPED_TRACE(c.args[4] + " " + c.args.back());
        ScratchDir dir;
        WriteFile("src.txt", SampleText(SJIS));
        const Outcome r = Cli(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        // The row with the same file twice depends on this: a target opened with truncation before
        // the comparison would have emptied the source.
        EXPECT_EQ(ReadFile("src.txt"), SampleText(SJIS));
    }
}

// Each row is wrong in its words alone, since src.txt exists and is valid GB. Status 2 therefore
// comes from reading the options and not from the files.
TEST(Cli, UsageErrorsExitTwoWithOneLine)
{
    // The rows cover no arguments, a missing -f or -t, unknown encodings and options, a value
    // given to an option that takes none, an option at the end without its value, and too few or
    // too many files. --forms accepts neither BIG5 for a Big5 target nor EUC for a UTF-8 one.
    const std::vector<std::string> cases[] = {
        {},
        {"src.txt", "out.txt"},
        {"-f", "gb", "src.txt", "out.txt"},
        {"-f", "klingon", "-t", "gb", "src.txt", "out.txt"},
        {"-f", "gb", "-t", "big5", "--forms", "BIG5", "src.txt", "out.txt"},
        {"-f", "gb", "-t", "utf-8", "--forms=EUC", "src.txt", "out.txt"},
        {"-f", "gb", "-t", "big5", "src.txt", "out.txt", "--from"},
        {"-f", "gb", "-t", "big5", "--strict=yes", "src.txt", "out.txt"},
        {"--check", "-t", "gb", "src.txt"},
        {"--check", "-f", "gb"},
        {"--bogus", "-f", "gb", "-t", "big5", "src.txt", "out.txt"},
        {"-f", "gb", "-t", "big5", "src.txt"},
        {"-f", "gb", "-t", "big5", "src.txt", "out.txt", "more.txt"},
        {"-t", "gb", "src.txt", "out.txt", "-f"},
        {"-x", "-f", "gb", "-t", "big5", "src.txt", "out.txt"},
        {"--from", "gb", "src.txt", "out.txt"},
    };
    for (const auto &args : cases) {
        std::string line;
        for (const std::string &a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        ScratchDir dir;
        WriteFile("src.txt", SampleText(GB));
        const Outcome r = Cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Exactly one line break means one line of message that is also finished. A whole help
        // text printed on a mistake would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("tolvane-cli --help"), std::string::npos) << r.err;
        // The options must be judged before the target is opened, otherwise a mistyped command
        // would leave an empty out.txt behind.
        EXPECT_FALSE(Exists("out.txt"));
    }
}

// Help, list and version go to standard output with status 0 and nothing on standard error, so
// they can be piped. Each is tried by its long and its short name.
TEST(Cli, HelpListAndVersion)
{
    ScratchDir dir;
    for (const char *flag : {"--help", "-h"}) {
        const Outcome help = Cli({flag});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // These are substring searches in the whole text, so they show that a name is mentioned,
        // not where. An option added to the program should be added here too, within the 24 lines
        // allowed below.
        for (const char *name : {"BIG5", "GB", "HZ", "SJIS", "JIS", "EUC", "UTF-8", "GBK", "UTF-16", "CP932", "-f FROM -t TO", "--from",
                                 "--to",
                                 "--yes", "--forms", "--strict", "--check", "--report", "--standard", "--list",
                                 "--version", "--sync"})
            EXPECT_NE(help.out.find(name), std::string::npos) << name;
        // One screen of a terminal.
        EXPECT_LE(std::count(help.out.begin(), help.out.end(), '\n'), 24) << help.out;
    }

    for (const char *flag : {"--list", "-l"}) {
        const Outcome list = Cli({flag});
        EXPECT_EQ(list.status, 0);
        // One line for each encoding: adding an encoding without a line in the list, or a heading
        // to the list, makes the count differ from EncodingCount.
        EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), EncodingCount);
        // The two spaces before and the one after pin the name as a column of its own. Without
        // them "GB" would also be found inside "GBK" or "GB2312", and a lost line would go
        // unnoticed.
        for (int code = 0; code < CodeCount; code++)
            EXPECT_NE(list.out.find(std::string("  ") + CodeName(static_cast<uint16_t>(code)) + " "), std::string::npos);
        for (const char *name : {"  UTF-8 ", "  GBK ", "  CP932 ", "CP936", "GB2312", "EUC-CN", "SHIFT_JIS", "CP932", "  CP950 ", "ISO-2022-JP",
                                 "EUC-JP", "HZ-GB-2312", "UTF8", "U8", "0xED-0xEE and 0xFA-0xFC"})
            EXPECT_NE(list.out.find(name), std::string::npos) << name;
    }

    for (const char *flag : {"--version", "-V"}) {
        const Outcome version = Cli({flag});
        EXPECT_EQ(version.status, 0);
        // rfind with position 0 can match only at the very start, so this asks whether the text
        // begins with the prefix. The prefix stops after "1.", so later minor versions pass.
        EXPECT_EQ(version.out.rfind("tolvane-cli 1.", 0), 0u) << version.out;
        EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
    }

    // Output that cannot be written fails: a full disk, a closed standard output.
    for (const char *flag : {"--help", "--list", "-V"})
        for (const char *out : {"/dev/full", ""}) {
            SCOPED_TRACE(std::string(flag) + " > " + (*out ? out : "closed"));
            const Outcome r = Cli({flag}, "", Input::File, out);
            EXPECT_EQ(r.status, 1);
            // Only the start of the message is compared, because the system's reason after it is
            // not the same for a full device and a closed descriptor.
            EXPECT_EQ(r.err.rfind("tolvane-cli: cannot write standard output: ", 0), 0u) << r.err;
        }
}

// The long forms and "--" as other converters take them.
TEST(Cli, LongOptions)
{
    ScratchDir dir;
    WriteFile("src.txt", SampleText(SJIS));
    const std::vector<std::string> cases[] = {
        {"--from", "sjis", "--to", "euc", "src.txt", "out.txt"},
        {"--from=sjis", "--to=EUC-JP", "--yes", "src.txt", "out.txt"},
        {"--yes", "--from=sjis", "--to", "euc", "--", "src.txt", "out.txt"},
    };
    for (const auto &args : cases) {
        // The first row has no --yes, so an out.txt left behind would bring up the question and
        // end the job with status 1. Removing it also makes sure that the text compared below
        // comes from this row.
        std::remove("out.txt");
        const Outcome r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(EUC)));
    }
    // A file really called "-y" tells the two readings apart. Taken as a file it is the source,
    // the existing out.txt brings up the question, and without a terminal the job ends with 1.
    // Taken as an option it would leave one file name and a usage error, 2. The "y" on standard
    // input does not count as an answer.
    WriteFile("-y", SampleText(SJIS));
    const Outcome r = Cli({"-f", "sjis", "-t", "euc", "--", "-y", "out.txt"}, "y\n");
    EXPECT_EQ(r.status, 1) << "after --, -y is the source and the question is not answered";
}

// CodeByName is called directly here, without a child process, since it needs neither files nor
// streams.
TEST(Cli, EncodingNames)
{
    // Case does not matter, but hyphens are accepted only in the spellings known: "CP-932" and
    // "UTF-16-LE" give -1. So do the empty name, a beginning such as "BIG" and a trailing blank.
    // "cp932" and "cp936" lead to CP932 and GBK, not to SJIS and GB.
    const struct {
        const char *name;
        int code;
    } cases[] = {
        {"BIG5", BIG5}, {"big5", BIG5}, {"Big-5", BIG5}, {"CP950", CP950}, {"ms950", CP950},
        {"GB", GB}, {"gb2312", GB}, {"EUC-CN", GB}, {"euccn", GB},
        {"hz", HZ}, {"HZ-GB-2312", HZ},
        {"SJIS", SJIS}, {"shift_jis", SJIS}, {"Shift-JIS", SJIS}, {"cp932", CP932}, {"CP-932", -1},
        {"JIS", JIS}, {"iso-2022-jp", JIS},
        {"EUC", EUC}, {"euc-jp", EUC}, {"EUCJP", EUC},
        {"", -1}, {"BIG", -1}, {"GB18030", -1}, {"EUC-KR", -1}, {"SJIS ", -1},
        {"UTF-8", UTF8}, {"utf8", UTF8}, {"U8", UTF8}, {"UTF-16", UTF16}, {"utf16le", UTF16LE},
        {"UTF-16BE", UTF16BE}, {"UTF-16-LE", -1}, {"UTF-32", -1},
        {"GBK", GBK}, {"cp936", GBK}, {"GBK2K", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CodeByName(c.name), c.code) << '"' << c.name << '"';
}

// "-" stands for standard input as a source and standard output as a target. The runs cover both
// together, each one alone, a plain copy and an empty text.
TEST(Cli, StandardInputAndOutput)
{
    ScratchDir dir;
    WriteFile("src.txt", SampleText(SJIS));
    Outcome r = Cli({"-f", "sjis", "-t", "euc", "-", "-"}, SampleText(SJIS));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Hex(r.out), Hex(SampleText(EUC)));

    r = Cli({"-f", "sjis", "-t", "jis", "-", "out.txt"}, SampleText(SJIS));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(SampleText(JIS)));

    // The encodings are equal, so the Shift-JIS text must reach standard output unchanged although
    // it was announced as EUC.
    r = Cli({"-f", "euc", "-t", "euc", "src.txt", "-"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Hex(r.out), Hex(SampleText(SJIS)));

    // Empty input is a successful conversion to an empty output, not an error.
    r = Cli({"-f", "sjis", "-t", "euc", "-", "-"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    // Output that cannot be written is reported, and the spool goes: also
    // when standard output is closed, where the spool would take its place.
    for (const char *out : {"/dev/full", static_cast<const char *>(nullptr), ""}) {
        // `out` is in turn a device that is always full, a pipe without a reader and a closed
        // descriptor 1. In the last case the next file the job opens could get number 1, and text
        // meant for standard output would go into it.
        r = Cli({"-f", "sjis", "-t", "euc", "src.txt", "-"}, "", Input::File, out);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
    }
}

// Every row converts the same source over an existing target and differs only in who answers. The
// target's bytes show whether the answer was obeyed, and the error text shows how often the
// question was put.
TEST(Cli, OverwriteQuestion)
{
    // `typed` goes to stdin.bin in File mode and to the terminal in Terminal mode. In the last row
    // the 64th character of a line of junk is a "y": a reader that took the line in pieces of 63
    // would accept it as an answer. Expected is one more question, which the "n" on the next line
    // answers.
    const struct {
        const char *name;
        std::vector<std::string> extra;
        Input mode;
        std::string typed;
        int status;
        bool overwritten;
        std::string err;
    } cases[] = {
        {"no terminal: Cancel", {}, Input::File, "y\n", 1, false,
         Question + "\ntolvane-cli: no terminal to answer, not overwritten (-y overwrites)\n"},
        {"-y: OK", {"-y"}, Input::File, "", 0, true, ""},
        {"terminal, y", {}, Input::Terminal, "y\n", 0, true, Question + " [y/n] "},
        {"terminal, n", {}, Input::Terminal, "n\n", 1, false, Question + " [y/n] "},
        {"terminal, asked again", {}, Input::Terminal, "what\nyes\n", 0, true,
         Question + " [y/n] " + Question + " [y/n] "},
        {"terminal, a whole line of junk: asked again", {}, Input::Terminal, std::string(63, 'x') + "y\nn\n", 1, false,
         Question + " [y/n] " + Question + " [y/n] "},
    };
    // Some systems offer no pseudo-terminals. The probe finds out once, and the rows that need a
    // terminal are then passed over while the others still run.
    const int probe = posix_openpt(O_RDWR | O_NOCTTY);
    const bool terminals = probe >= 0;
    if (terminals)
        close(probe);
    for (const auto &c : cases) {
        if (c.mode == Input::Terminal && !terminals)
            continue;
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        WriteFile("src.txt", SampleText(SJIS));
        WriteFile("out.txt", Old);
        std::vector<std::string> args{"-f", "sjis", "-t", "euc", "src.txt", "out.txt"};
        // The extra options are put after the file names, a position that the program accepts.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Outcome r = Cli(args, c.typed, c.mode);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(c.overwritten ? SampleText(EUC) : Old));
    }
    // The skip comes after the loop, so by now the rows without a terminal have been checked. It
    // only makes visible that the test was not complete.
    if (!terminals)
        GTEST_SKIP() << "no pseudo-terminal here: the answers typed on a terminal were not tried";
}

// A full $TMPDIR: the spool of standard input or output cannot hold the
// text, and the message names the spool's place, not the target.
TEST(Cli, SpoolInAFullTmpdir)
{
    // The text must be larger than the 64 KiB file system mounted below, or the spool would hold
    // it and no error would occur. 300,000 bytes leave a wide margin.
    std::string text;
    while (text.size() < 300000)
        text += SampleText(GB);
    // The rows with target "-" fill the spool of standard output, the last one that of standard
    // input. The messages differ because the first is a failed write of the job and the other
    // happens before the job starts.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string input, err; // SPOOL: where $TMPDIR is
    } rows[] = {
        {"standard output", {"-f", "GB", "-t", "BIG5", "src.txt", "-"}, "",
         "FILE WRITE ERROR: Target file Write error: SPOOL (the spool of standard output): No space left on device\n"},
        {"standard output, UTF-8", {"-f", "GB", "-t", "UTF-8", "src.txt", "-"}, "",
         "FILE WRITE ERROR: Target file Write error: SPOOL (the spool of standard output): No space left on device\n"},
        {"standard input", {"-f", "GB", "-t", "BIG5", "-", "out.txt"}, text,
         "tolvane-cli: cannot keep standard input in SPOOL: No space left on device\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WriteFile("src.txt", text);
        // The tmpfs must be in place before Cli is called, whose create_directory then leaves it
        // alone. Mounting needs privileges that a test run often lacks, hence the skip.
        if (mkdir("spool", 0700) != 0 || mount("tmpfs", "spool", "tmpfs", 0, "size=64k") != 0) {
            rmdir("spool");
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
        const Outcome r = Cli(row.args, row.input);
        // MNT_DETACH takes the mount out of the directory at once, even if something still uses
        // it. This must happen in every row that mounted, before the next ScratchDir.
        umount2("spool", MNT_DETACH);
        std::string err = row.err;
        // The child got $TMPDIR as an absolute path and the message repeats it. The expected text
        // can be completed only here, when the scratch directory is known.
        err.replace(err.find("SPOOL"), 5, (std::filesystem::current_path() / "spool").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(Exists("out.txt"));
    }
}

// An interrupt in the middle of a job (here: blocked writing to a FIFO whose
// reader reads nothing) leaves nothing behind: the job's files and the spool
// of standard input have no names.
TEST(Cli, InterruptLeavesNothingBehind)
{
    ScratchDir dir;
    std::string text;
    // A pipe holds far less than 1 MiB (64 KiB by default on Linux). The job therefore cannot
    // finish while nobody reads, and the signal is sure to meet it at work.
    while (text.size() < (1 << 20))
        text += SampleText(GB);
    WriteFile("stdin.bin", text);
    ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
    std::filesystem::create_directory("spool");
    std::fflush(nullptr);
    const pid_t child = fork();
    // The child is set up by hand because Cli waits for its child to end, while this test has to
    // act on a running one.
    if (child == 0) {
        const int in = open("stdin.bin", O_RDONLY);
        const int err = open("stderr.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0)
            _exit(99);
        setenv("TMPDIR", (std::filesystem::current_path() / "spool").c_str(), 1);
        char *argv[] = {const_cast<char *>("tolvane-cli"), const_cast<char *>("-y"), const_cast<char *>("-fgb"),
                        const_cast<char *>("-tsjis"), const_cast<char *>("-"), const_cast<char *>("out.fifo"),
                        nullptr};
        // The 6 counts the words without the closing null pointer. "-fgb" and "-tsjis" carry their
        // values attached.
        _exit(RunCli(6, argv));
    }
    // After a failed fork `child` is -1, and kill(-1, SIGINT) below would signal every process
    // that this user may signal. The assertion has to stop the test before that.
    ASSERT_GT(child, 0);
    // The job writes once its reader is there, until the pipe is full.
    const int reader = open("out.fifo", O_RDONLY);
    ASSERT_GE(reader, 0);
    char first;
    // The read waits until the job has written something, so the signal cannot arrive before the
    // job is in its transfer. One byte is enough, and the pipe stays practically full.
    EXPECT_EQ(read(reader, &first, 1), 1) << "the job did not reach its transfer";
    kill(child, SIGINT);
    int status = 0;
    // The wait comes before the reader is closed. In the other order the job could end because its
    // pipe has no reader, and the test would no longer show what SIGINT does.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(reader);
    // The job must die of the signal itself rather than exit with some status, because a calling
    // shell learns only in this way that it was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
    EXPECT_TRUE(std::filesystem::is_empty("spool"));
}

// UTF-8 and the options around it, end to end.
TEST(Cli, Utf8StrictCheckReportStandard)
{
    const std::string gb = "\xD6\xD0\xCE\xC4 ok\n";          // 中文 ok
    const std::string utf8InGb = "\xE4\xB8\xAD\xE6\x96\x87\n"; // 中文 in UTF-8, read as GB
    // Texts with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. Some literals are split, as in "\xA2" "cd", because a hex escape swallows
    // all hex digits that follow it and "\xA2cd" would be one number.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string in;
        // Status 1 goes with --strict and an invalid source, and standard output is then empty.
        // Without --strict the same kind of input gives status 0, a replacement in the output and
        // a line on standard error.
        int status;
        std::string out, err;
    } cases[] = {
        {"GB to UTF-8", {"-f", "GB", "-t", "UTF-8", "-", "-"}, gb, 0, "中文 ok\n", ""},
        {"UTF-8 to Big5, a byte-order mark dropped", {"-f", "u8", "-t", "big5", "-", "-"}, "\xEF\xBB\xBF中", 0,
         "\xA4\xA4", ""},
        {"forms inside UTF-8", {"-f", "utf8", "-t", "utf-8", "--forms", "BIG5", "-", "-"}, "后来的头发", 0,
         "後來的頭發", ""},
        {"Big5 to simplified UTF-8", {"-f", "BIG5", "-t", "UTF-8", "--forms=GB", "-", "-"}, "\xC0\x59\xBE\x76", 0,
         "头发", ""},
        {"strict: UTF-8 is not GB", {"-f", "GB", "-t", "BIG5", "--strict", "-", "-"}, utf8InGb, 1, "",
         "FILE READ ERROR: Source file is not valid GB: line 1, column 2 (byte 2): 0xAD 0xE6 \u2026 "
         "(an unassigned cell of GB 2312): standard input\n"},
        {"strict: cut UTF-8 at the end", {"-f", "UTF-8", "-t", "GB", "--strict", "-", "-"}, "ab\n中\xE6\x96", 1, "",
         "FILE READ ERROR: Source file is not valid UTF-8: line 2, column 2 (byte 6): 0xE6 0x96 "
         "(a cut UTF-8 sequence): standard input\n"},
        {"strict: a code page 932 row", {"-f", "SJIS", "-t", "UTF-8", "--strict", "-", "-"}, "\xFA\x40", 1, "",
         "FILE READ ERROR: Source file is not valid SJIS: line 1, column 1 (byte 0): 0xFA 0x40 "
         "(a code page 932 extension row, outside Shift-JIS): standard input\n"},
        {"GBK to UTF-8, beyond GB 2312", {"-f", "GBK", "-t", "UTF-8", "-", "-"}, "\xE9\x46 \x87\xE5 \x86\xB4\n", 0,
         "镕 囧 喆\n", ""},
        {"GBK to Big5 in Big5's forms, as from GB", {"-f", "GBK", "-t", "BIG5", "-", "-"}, "\xB8\xB4\xCC\xE5", 0,
         "\xB4\x5F\xC5\xE9", ""},
        {"GBK to Shift-JIS in the Japanese forms, through Big5 as from GB", {"-f", "CP936", "-t", "SJIS", "-", "-"},
         "\xB8\xB4\xCC\xE5\xCE\xDE", 0, "\x95\x9C\x91\xCC\x96\xB3", ""},
        {"Big5 to GBK in GB's forms", {"-f", "BIG5", "-t", "GBK", "-", "-"}, "\xB4\x5F\xC5\xE9", 0,
         "\xB8\xB4\xCC\xE5", ""},
        {"UTF-8 to GBK, half-width katakana widened", {"-f", "UTF-8", "-t", "GBK", "-", "-"}, "镕ｶﾞ€", 0,
         "\xE9\x46\xA5\xAC\xA1\xA1", LossLine(1, 0, 0)},
        {"strict: GBK does not read 0x80", {"-f", "cp936", "-t", "UTF-8", "--strict", "-", "-"}, "ab\x80", 1, "",
         "FILE READ ERROR: Source file is not valid GBK: line 1, column 3 (byte 2): 0x80 "
         "(code page 936's euro sign, which GBK does not read): standard input\n"},
        {"GBK: an undefined pair's ASCII trail kept", {"-f", "GBK", "-t", "UTF-8", "--report", "-", "-"},
         "\xA2" "cd\n\xFE\xFE", 0, "\uFFFD" "cd\n\uFFFD\uFFFD",
         "tolvane-cli: report: 3 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "3 invalid bytes\n" + LossLine(0, 0, 3)},
        {"UTF-16: a little-endian mark dropped", {"-f", "UTF-16", "-t", "UTF-8", "-", "-"},
         std::string("\xFF\xFE\x2D\x4E\x40\xD8\x00\xDC\x0A\x00", 10), 0, "中\U00020000\n", ""},
        {"UTF-16: a big-endian mark", {"-f", "utf16", "-t", "UTF-8", "-", "-"},
         std::string("\xFE\xFF\x4E\x2D\xD8\x40\xDC\x00\x00\x0A", 10), 0, "中\U00020000\n", ""},
        {"UTF-16: little-endian without a mark", {"-f", "UTF-16", "-t", "UTF-8", "-", "-"},
         std::string("\x2D\x4E\x61\x00", 4), 0, "中a", ""},
        {"UTF-16: a mark after the start is a character", {"-f", "UTF-16", "-t", "UTF-8", "-", "-"},
         std::string("\xFF\xFE\xFF\xFE\x61\x00", 6), 0, "\uFEFFa", ""},
        {"UTF-16LE keeps a leading U+FEFF", {"-f", "UTF-16LE", "-t", "UTF-8", "-", "-"},
         std::string("\xFF\xFE\x61\x00", 4), 0, "\uFEFFa", ""},
        {"UTF-16BE keeps a leading U+FEFF", {"-f", "UTF-16BE", "-t", "UTF-8", "-", "-"},
         std::string("\xFE\xFF\x00\x61", 4), 0, "\uFEFFa", ""},
        {"UTF-8 to UTF-16: little-endian after a mark", {"-f", "UTF-8", "-t", "UTF-16", "-", "-"}, "中\U00020000", 0,
         std::string("\xFF\xFE\x2D\x4E\x40\xD8\x00\xDC", 8), ""},
        {"UTF-8 to UTF-16BE and UTF-16LE: no mark", {"-f", "UTF-8", "-t", "UTF-16BE", "-", "-"}, "\uFEFF中a", 0,
         std::string("\x4E\x2D\x00\x61", 4), ""},
        {"UTF-8 to UTF-16LE", {"-f", "UTF-8", "-t", "UTF-16LE", "-", "-"}, "中\U00020000", 0,
         std::string("\x2D\x4E\x40\xD8\x00\xDC", 6), ""},
        {"UTF-16 to UTF-16 is rewritten little-endian", {"-f", "UTF-16", "-t", "UTF-16", "-", "-"},
         std::string("\xFE\xFF\x4E\x2D", 4), 0, std::string("\xFF\xFE\x2D\x4E", 4), ""},
        {"an empty source gives no mark", {"-f", "UTF-8", "-t", "UTF-16", "-", "-"}, "", 0, "", ""},
        {"UTF-16: lone surrogates and an odd last byte, one fill each",
         {"-f", "UTF-16LE", "-t", "UTF-8", "--report", "-", "-"},
         std::string("\x00\xD8\x61\x00\x00\xDC\x00\xD8\x00\xD8\x00\xDC\x62", 13), 0,
         "\uFFFDa\uFFFD\uFFFD\U00010000\uFFFD",
         "tolvane-cli: report: 2 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "7 invalid bytes\ntolvane-cli: not converted whole: 0 characters became the fill, 0 byte pairs written as "
         "two zero bytes, 7 invalid bytes (--report names the ten most frequent and their lines): standard input\n"},
        {"strict: a lone UTF-16 surrogate", {"-f", "UTF-16BE", "-t", "GB", "--strict", "-", "-"},
         std::string("\x00\x61\xDC\x00\x00\x62", 6), 1, "",
         "FILE READ ERROR: Source file is not valid UTF-16BE: line 1, column 2 (byte 2): 0xDC 0x00 \u2026 "
         "(a lone UTF-16 surrogate): standard input\n"},
        {"strict: an odd last byte", {"-f", "UTF-16", "-t", "UTF-8", "--strict", "-", "-"},
         std::string("\xFF\xFE\x61\x00\x62", 5), 1, "",
         "FILE READ ERROR: Source file is not valid UTF-16: line 1, column 2 (byte 4): 0x62 "
         "(a cut UTF-16 unit): standard input\n"},
        {"UTF-16 to Shift-JIS in its forms, with the fill",
         {"-f", "UTF-16LE", "-t", "SJIS", "-", "-"}, std::string("\x2D\x4E\xD1\x9E\x3D\xD8\x00\xDE", 8), 0,
         "\x92\x86\x8D\x95\x81\x40",
         "tolvane-cli: not converted whole: 1 character became the fill, 0 byte pairs written as two zero bytes, 0 "
         "invalid bytes (--report names the ten most frequent and their lines): standard input\n"},
        {"UTF-16 to GB", {"-f", "UTF-16BE", "-t", "GB", "-", "-"}, std::string("\x5F\x8C\x4F\x86", 4), 0,
         "\xE1\xE1\xC0\xB4", ""},
        {"UTF-16 to Big5", {"-f", "UTF-16BE", "-t", "BIG5", "-", "-"}, std::string("\x5F\x8C\x4F\x86", 4), 0,
         "\xAB\xE1\xA8\xD3", ""},
        {"GB to UTF-16 in Big5's forms", {"-f", "GB", "-t", "UTF-16BE", "--forms", "BIG5", "-", "-"},
         "\xBA\xF3\xC0\xB4\xB5\xC4\xCD\xB7\xB7\xA2", 0, std::string("\x5F\x8C\x4F\x86\x76\x84\x98\x2D\x76\x7C", 10),
         ""},
        {"SJIS to UTF-16, half-width katakana kept", {"-f", "SJIS", "-t", "UTF-16LE", "-", "-"}, "\xB6\xDE", 0,
         std::string("\x76\xFF\x9E\xFF", 4), ""},
        {"CP950 to UTF-8: the euro sign and code page 950's additions", {"-f", "CP950", "-t", "UTF-8", "-", "-"},
         "\xA3\xE1 \xF9\xFE \xC6\xA1\n", 0, "€ ▓ ヾ\n", ""},
        {"CP950 to GB in GB's forms, as from Big5", {"-f", "cp950", "-t", "GB", "-", "-"}, "\xB4\x5F\xC5\xE9\xA3\xE1", 0,
         "\xB8\xB4\xCC\xE5\xA1\xA1", LossLine(1, 0, 0)},
        {"CP950 to Shift-JIS in the Japanese forms", {"-f", "CP950", "-t", "SJIS", "-", "-"}, "\xB4\x5F\xC5\xE9", 0,
         "\x95\x9C\x91\xCC", ""},
        {"GB to CP950 in Big5's forms", {"-f", "GB", "-t", "CP950", "-", "-"}, "\xB8\xB4\xCC\xE5", 0,
         "\xB4\x5F\xC5\xE9", ""},
        {"UTF-8 to CP950: the euro sign, a cell written as cp950 writes it", {"-f", "UTF-8", "-t", "CP950", "-", "-"},
         "€十¥ｶ", 0, "\xA3\xE1\xA4\x51\xA2\x44\xC7\x43", ""},
        {"strict: CP950's user-defined area", {"-f", "CP950", "-t", "UTF-8", "--strict", "-", "-"}, "ab\xFA\xA1", 1,
         "",
         "FILE READ ERROR: Source file is not valid CP950: line 1, column 3 (byte 2): 0xFA 0xA1 "
         "(a user-defined area, outside CP950): standard input\n"},
        {"strict: Big5 still lacks the euro sign", {"-f", "BIG5", "-t", "UTF-8", "--strict", "-", "-"}, "\xA3\xE1", 1,
         "",
         "FILE READ ERROR: Source file is not valid BIG5: line 1, column 1 (byte 0): 0xA3 0xE1 "
         "(a code page 950 extension, outside Big5): standard input\n"},
        {"CP950: an undefined pair's ASCII trail kept", {"-f", "CP950", "-t", "UTF-8", "--report", "-", "-"},
         "\xFA" "cd\n\xA3\xC0", 0, "\uFFFD" "cd\n\uFFFD\uFFFD",
         "tolvane-cli: report: 3 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "3 invalid bytes\n" + LossLine(0, 0, 3)},
        {"CP932 to UTF-8: NEC's and IBM's rows, the user-defined area, single bytes",
         {"-f", "CP932", "-t", "UTF-8", "--strict", "-", "-"}, "\x87\x40\xED\x40\xFA\x40\xF0\x40\xB1\x80\xA0\xFD\n", 0,
         "①纊ⅰ\uE000ｱ\u0080\uF8F0\uF8F1\n", ""},
        {"UTF-8 to CP932: a character held twice where cp932 writes it", {"-f", "UTF-8", "-t", "CP932", "-", "-"},
         "ⅰ纊≒∵¬ｱ\u0080\uF8F3\uE757", 0, "\xEE\xEF\xED\x40\x81\xE0\x81\xE6\x81\xCA\xB1\x80\xFF\xF9\xFC", ""},
        {"CP932 to EUC through Unicode: NEC's row 13 kept, IBM's rows the fill", {"-f", "CP932", "-t", "EUC", "-", "-"},
         "\x88\x9F\xB1\x87\x40\xFA\x40\n", 0, "\xB0\xA1\x8E\xB1\xAD\xA1\xA1\xA1\n", LossLine(1, 0, 0)},
        {"CP932 to Big5 in Big5's forms, as from SJIS", {"-f", "CP932", "-t", "BIG5", "-", "-"}, "\x8D\x91\x94\xAD", 0,
         "\xB0\xEA\xB5\x6F", ""},
        {"GBK to CP932 in the Japanese forms", {"-f", "GBK", "-t", "CP932", "-", "-"}, "\xCC\xE5", 0, "\x91\xCC", ""},
        {"CP932: an undefined pair's ASCII trail kept", {"-f", "CP932", "-t", "UTF-8", "-", "-"},
         "\x85\x40\x85\xA1\n", 0, "\uFFFD@\uFFFD\uFFFD\n", LossLine(0, 0, 3)},
        {"without strict: the fill, counted", {"-f", "UTF-8", "-t", "GB", "--report", "-", "-"}, "a\xFF한\n", 0,
         "a\xA1\xA1\xA1\xA1\n",
         "tolvane-cli: report: 3 characters converted, 1 became the fill, 0 byte pairs rejected (two zero bytes), "
         "1 invalid bytes\ntolvane-cli: report:   한 U+D55C: 1 time, first on line 1\n" + LossLine(1, 0, 1)},
        {"report of a six-encoding conversion", {"-f", "GB", "-t", "BIG5", "--report", "-", "-"},
         "\xDD\xF6\n\xB0\x41", 0, std::string("\xA1\x40\n\x00\x00", 5),
         "tolvane-cli: report: 3 characters converted, 1 became the fill, 1 byte pairs rejected (two zero bytes), "
         "2 invalid bytes\ntolvane-cli: report:   0xDDF6 蓥: 1 time, first on line 1\n" + LossLine(1, 1, 2)},
        {"report of an HZ source with invalid bytes", {"-f", "HZ", "-t", "GB", "--report", "-", "-"},
         "a\x80" "b~{VPND\nc~}d", 0, "a\x80" "b\xD6\xD0\xCE\xC4\x8A\xE3" "d",
         "tolvane-cli: report: 7 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "2 invalid bytes\n" + LossLine(0, 0, 2)},
        {"report of a valid HZ source", {"-f", "HZ", "-t", "BIG5", "--report", "-", "-"}, "a~{VP~}\n", 0,
         "a\xA4\xA4\n",
         "tolvane-cli: report: 3 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "0 invalid bytes\n"},
        {"report of a JIS source with invalid bytes", {"-f", "JIS", "-t", "SJIS", "--report", "-", "-"},
         "\x1b$B$\"\n\x1b(Bx\x80", 0, "\x82\xA0u\x99\x84\xC0\xEC\xFE",
         "tolvane-cli: report: 4 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "2 invalid bytes\n" + LossLine(0, 0, 2)},
        {"report of an EUC pair the first stage writes as other bytes", {"-f", "EUC", "-t", "BIG5", "--report", "-", "-"},
         "x\xA1\x7Fy\n", 0, "x\x80\x7Dy\n",
         "tolvane-cli: report: 4 characters converted, 0 became the fill, 0 byte pairs rejected (two zero bytes), "
         "1 invalid bytes\n" + LossLine(0, 0, 1)},
        {"standard HZ written", {"-f", "GB", "-t", "HZ", "--standard", "-", "-"}, "a~b \xD6\xD0\n", 0,
         "a~~b ~{VP~}\n", ""},
        {"standard HZ read", {"-f", "HZ", "-t", "GB", "--standard", "-", "-"}, "a~~b ~\n~{VP~}\n", 0,
         "a~b \xD6\xD0\n", ""},
        {"standard JIS from half-width katakana", {"-f", "SJIS", "-t", "JIS", "--standard", "-", "-"},
         "\xB6\xDE \x82\xA0", 0, "\x1b$B%,\x1b(B \x1b$B$\"\x1b(B", ""},
        {"strict and standard", {"-f", "HZ", "-t", "BIG5", "--standard", "--strict", "-", "-"}, "~x", 1, "",
         "FILE READ ERROR: Source file is not valid HZ: line 1, column 1 (byte 0): 0x7E \u2026 "
         "(a \"~\" that starts no HZ sequence): standard input\n"},
    };
    // Invalid bytes are counted one by one, not by fills written. In the row of lone surrogates
    // the 13 bytes are a lone 0xD800, "a", a lone 0xDC00, another lone 0xD800, a valid pair and
    // one odd byte. That makes 2 + 2 + 2 + 1 = 7 invalid bytes, but four fills and two characters
    // converted.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const Outcome r = Cli(c.args, c.in);
        EXPECT_EQ(r.status, c.status);
        // Compared as hex digits, because most outputs are not UTF-8 and would be unreadable in a
        // failure message.
        EXPECT_EQ(Hex(r.out), Hex(c.out));
        EXPECT_EQ(r.err, c.err);
    }
}

// A conversion that lost something says so in one line naming the file,
// with the totals that --report gives; -q drops the line; the exit status
// stays 0 and the bytes written are the same either way.
TEST(Cli, ConversionThatLostSaysSo)
{
    // `fills`, `pairs` and `invalid` are the totals expected in both the loss line and the report.
    // A rejected pair counts twice: 0x81 0x40 in GB adds one to `pairs` and two to `invalid`. So
    // 1,100 of them, after 1,100 characters that become the fill, give 1100, 1100 and 2200.
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string in;
        uint64_t fills, pairs, invalid;
        bool kana;
    } cases[] = {
        {"half-width katakana read as pairs", {"-f", "SJIS", "-t", "EUC"},
         "\xB1\xB2\xB3 \xC3\xBD\xC4 ok\n", 0, 0, 6, true},
        {"half-width katakana of EUC", {"-f", "EUC", "-t", "SJIS"}, "\x8E\xB1\x8E\xB2 \xA4\xA2\n", 0, 0, 4, true},
        {"a GBK file given as GB", {"-f", "GB", "-t", "BIG5"}, "\xD6\xD0\x81\x40\n", 0, 1, 2, false},
        {"EUC text with 0x8F sequences", {"-f", "EUC", "-t", "SJIS"}, "\xA4\xA2\x8F\xB0\xA1x\n", 0, 0, 3, false},
        {"a wrong -f", {"-f", "EUC", "-t", "GB"}, "\xE4\xB8\xAD\xE6\x96\x87\n", 1, 0, 2, false},
        {"long runs of losses of each kind", {"-f", "GB", "-t", "BIG5"},
         Repeat("\xC3\xB8", 1100) + Repeat("\x81\x40", 1100) + "\n", 1100, 1100, 2200, false},
        {"the fill through two stages", {"-f", "GB", "-t", "SJIS"}, "\xD6\xD0\xC3\xB8\n", 1, 0, 0, false},
        {"the fill from HZ", {"-f", "HZ", "-t", "BIG5"}, "~{0!C8~}\n", 1, 0, 0, false},
        {"the fill from UTF-8", {"-f", "UTF-8", "-t", "GB"}, "a\xFF한\n", 1, 0, 1, false},
        {"invalid bytes under --standard", {"-f", "GB", "-t", "HZ", "--standard"}, "\x81\x40" "a\n", 0, 0, 2, false},
        {"nothing lost", {"-f", "GB", "-t", "BIG5"}, "\xD6\xD0\xCE\xC4 ok\n", 0, 0, 0, false},
        {"an ideographic space is no loss", {"-f", "GB", "-t", "BIG5"}, "\xA1\xA1\xB0\xA1\n", 0, 0, 0, false},
        {"kana kept by --standard", {"-f", "SJIS", "-t", "EUC", "--standard"}, "\xB1\xB2\n", 0, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // The extra words go after the encodings, with the file names last. The row's own
        // arguments are copied, so the runs of a row do not add to each other's.
        auto run = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = c.args;
            args.insert(args.end(), extra.begin(), extra.end());
            return Cli(args, c.in);
        };
        // The same input is run plainly, with -q and with --report. Only standard error may differ
        // between the three.
        const Outcome said = run({"-", "-"}), quiet = run({"-q", "-", "-"}), report = run({"--report", "-", "-"});
        const bool lost = c.fills + c.pairs + c.invalid > 0;
        EXPECT_EQ(said.status, 0);
        EXPECT_EQ(said.err, lost ? LossLine(c.fills, c.pairs, c.invalid, "standard input", c.kana) : "");
        EXPECT_EQ(quiet.status, 0);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(Hex(quiet.out), Hex(said.out));
        EXPECT_EQ(Hex(report.out), Hex(said.out));
        char totals[160];
        // The report keeps the plural even for 1 ("1 byte pairs", "1 invalid bytes"), so LossLine
        // cannot supply this text. Three numbers of at most 20 digits and 65 fixed characters fit
        // in the 160 bytes.
        std::snprintf(totals, sizeof totals, "%llu became the fill, %llu byte pairs rejected (two zero bytes), %llu invalid",
                      static_cast<unsigned long long>(c.fills), static_cast<unsigned long long>(c.pairs),
                      static_cast<unsigned long long>(c.invalid));
        // Searched for inside the text and not compared whole, because the number of characters
        // converted stands before these totals and the table does not hold it.
        EXPECT_NE(report.err.find(totals), std::string::npos) << report.err;
        // A file is named as every message names it.
        if (lost) {
            WriteFile("src.txt", c.in);
            const Outcome file = run({"src.txt", "out.txt"});
            EXPECT_EQ(file.status, 0);
            EXPECT_EQ(file.err, LossLine(c.fills, c.pairs, c.invalid, "src.txt", c.kana));
        }
    }
    // A plain copy loses nothing: every byte is kept, invalid or not.
    ScratchDir dir;
    // 0x81, 0x40 and 0xFF are no valid GB text, yet nothing is lost when source and target
    // encodings are equal, so not even the loss line may appear.
    const Outcome copy = Cli({"-f", "GB", "-t", "GB", "-", "-"}, "\x81\x40\xFF\n");
    EXPECT_EQ(copy.status, 0);
    EXPECT_EQ(copy.err, "");
    EXPECT_EQ(copy.out, "\x81\x40\xFF\n");
}

// A large source, converted in parts, is checked for losses as it is
// converted; the totals are those of the same text in small pieces, whether
// the target takes the new file (looked at in parts) or is standard output
// (read again).
TEST(Cli, LargeSourceThatLostSaysSo)
{
    // Each text must stand by itself, because it is repeated many times: the HZ and JIS pieces
    // return to ASCII before they end. Only then are the totals of the long text the totals of one
    // piece times the number of pieces.
    const struct {
        const char *from, *to;
        std::string lossless, lossy;
    } cases[] = {
        {"GB", "BIG5", "\xB0\xA1\xA1\xA1 ok\n", "\xB0\xA1\xC3\xB8\x81\x40\n"}, // the fill, a GBK pair
        {"GB", "SJIS", "\xD6\xD0 ok\n", "\xD6\xD0\xC3\xB8\n"},                     // two stages
        {"SJIS", "EUC", "\x82\xA0 ok\n", "\x82\xA0\xB1\xB2\n"},                     // kana: only invalid bytes are lost
        {"HZ", "BIG5", "~{0!~} ok\n", "~{0!C8~}\n"},                                  // HZ through a table: counted
        {"GB", "BIG5", Repeat("\xB0\xA1", 1100) + "\n", Repeat("\xC3\xB8", 1100) + Repeat("\x81\x40", 1100) + "\n"},
        {"JIS", "SJIS", "\x1b$B$\"\x1b(B ok\n", "\x1b$B$\"\x1b(Bx\x80\n"},
    };
    ScratchDir dir;
    for (const auto &c : cases) {
        for (const bool lossy : {false, true}) {
            const std::string piece = lossy ? c.lossy : c.lossless;
            SCOPED_TRACE(std::string(c.from) + " to " + c.to + (lossy ? ": lossy" : ": lossless"));
            // The expected totals are not written in the table but taken from a short run of one
            // piece. The test thus compares the conversion in parts with the one that takes a
            // small source at once.
            const Outcome small = Cli({"--report", "-f", c.from, "-t", c.to, "-", "-"}, piece);
            unsigned long long chars, fills, pairs, invalid;
            // The four numbers have no value unless sscanf has read them all, so this must be an
            // assertion that ends the test and not an expectation.
            ASSERT_EQ(std::sscanf(small.err.c_str(),
                                  "tolvane-cli: report: %llu characters converted, %llu became the fill, %llu byte "
                                  "pairs rejected (two zero bytes), %llu invalid",
                                  &chars, &fills, &pairs, &invalid),
                      4)
                << small.err;
            // Guards the table itself: a row whose lossy text lost nothing would make the
            // comparisons below pass without testing anything.
            EXPECT_EQ(fills + pairs + invalid > 0, lossy);
            // Rounding down and adding one makes the text longer than 2 MiB for any piece. The 8
            // bytes of the first lossless text give 2097152 / 8 + 1 = 262145 pieces, or 2097160
            // bytes.
            const uint64_t n = (2u << 20) / piece.size() + 1; // over 1 MiB: in parts
            std::string text;
            for (uint64_t k = 0; k < n; k++)
                text += piece;
            WriteFile("src.txt", text);
            // Among these rows only the Shift-JIS one has half-width katakana in its lossy text,
            // so only its loss line carries the --standard hint.
            const bool kana = lossy && std::string(c.from) == "SJIS";
            const std::string expected = lossy ? LossLine(fills * n, pairs * n, invalid * n, "src.txt", kana) : "";
            // The -y is needed because all rows share one directory and out.txt remains from the
            // row before.
            const Outcome inParts = Cli({"-y", "-f", c.from, "-t", c.to, "src.txt", "out.txt"});
            const Outcome readAgain = Cli({"-f", c.from, "-t", c.to, "src.txt", "-"});
            EXPECT_EQ(inParts.status, 0);
            EXPECT_EQ(inParts.err, expected);
            EXPECT_EQ(readAgain.err, expected);
            EXPECT_EQ(Hex(ReadFile("out.txt")), Hex(readAgain.out));
        }
    }
}

// Under --strict an invalid source leaves the old target as it was (the
// six encodings' job converts while the source is validated, and writes
// nothing over the target, nor into one written in place, until that has
// passed); --check writes nothing and names the file that fails.
TEST(Cli, StrictKeepsTheTargetAndCheckWritesNothing)
{
    ScratchDir dir;
    // With 1,100 letters before it on a single line, the 0x80 is byte 1100 counted from 0 and
    // column 1101 counted from 1.
    std::string bad(1500, 'a');
    bad[1100] = '\x80';
    WriteFile("bad.txt", bad);
    std::string big; // checked in parts at once, and as the job converts it in parts
    for (int k = 0; k < 200000; k++)
        big += "\xB0\xA1 \xD6\xD0\n";
    // The text is 200,000 lines of 6 bytes, 1,200,000 in all. Three from the end is byte 1199997,
    // the first byte of the last line's second character. Before it on that line stand one
    // character and a space, hence column 3. The fault lies at the very end so that the job has
    // converted nearly everything when it is found.
    big[big.size() - 3] = '\x80';
    WriteFile("big.txt", big);
    WriteFile("good.txt", "\xB0\xA1\n");
    ASSERT_EQ(mkfifo("out.fifo", 0600), 0);
    const struct {
        const char *source, *where;
    } sources[] = {{"bad.txt", "line 1, column 1101 (byte 1100): 0x80 \u2026"},
                   {"big.txt", "line 200000, column 3 (byte 1199997): 0x80 \u2026"}};
    // GB to GB stands among the rows because under --strict a plain copy must be checked as well.
    // SJIS adds the way through two stages, HZ the --standard path, and "-" and the FIFO are
    // targets that cannot be replaced by a new file.
    const struct {
        const char *to, *target; // the target: out.txt (old), "-" (standard output) or out.fifo
        bool standard = false;
    } cases[] = {{"BIG5", "out.txt"}, {"SJIS", "out.txt"},    {"GB", "out.txt"},      {"UTF-8", "out.txt"},
                 {"HZ", "out.txt", true}, {"BIG5", "-"},     {"SJIS", "-"},          {"BIG5", "out.fifo"},
                 {"SJIS", "out.fifo"}};
    for (const auto &s : sources) {
        for (const auto &c : cases) {
            // What a FIFO is given must fit in it: nobody reads it while the job runs.
            if (std::string(c.target) == "out.fifo" && std::string(s.source) != "bad.txt")
                continue;
            SCOPED_TRACE(std::string(s.source) + " to " + c.to + " in " + c.target);
            // Written anew for each row, so that a target damaged in one row cannot make the
            // following rows fail too.
            WriteFile("out.txt", Old);
            std::vector<std::string> args{"-y", "--strict", "-f", "GB", "-t", c.to, s.source, c.target};
            if (c.standard)
                args.push_back("--standard");
            // The FIFO's reader is there before the job opens it, and reads what it was given.
            const int reader = open("out.fifo", O_RDONLY | O_NONBLOCK);
            // O_NONBLOCK lets the FIFO be opened for reading before there is a writer. Without a
            // reader the job's own open would wait forever, since Cli returns only when the job
            // has ended.
            ASSERT_GE(reader, 0);
            const Outcome r = Cli(args);
            char got[16];
            // By now the job has ended, so the FIFO has no writer. A read then gives 0 if nothing
            // was written and a positive count if even one byte got through.
            EXPECT_EQ(read(reader, got, sizeof got), 0) << "nothing reaches the FIFO";
            close(reader);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, std::string("FILE READ ERROR: Source file is not valid GB: ") + s.where + ": " +
                                 s.source + "\n");
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(ReadFile("out.txt"), Old);
            EXPECT_EQ(TempFilesIn("."), std::vector<std::string>{});
            EXPECT_TRUE(std::filesystem::is_empty("spool"));
        }
    }
    // Both names must go before the directory is listed below, where the list of names is compared
    // exactly.
    std::filesystem::remove("big.txt");
    std::filesystem::remove("out.fifo");
    // A valid source replaces the target, whose permissions stay; nothing is left beside it.
    ASSERT_EQ(chmod("out.txt", 0640), 0);
    Outcome r = Cli({"-y", "--strict", "-f", "GB", "-t", "UTF-8", "good.txt", "out.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("out.txt"), "啊\n");
    struct stat st;
    ASSERT_EQ(stat("out.txt", &st), 0);
    // The new text may arrive in a new file that takes the old one's place. The mode 0640 given
    // above must then be carried over to it.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator("."))
        names.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    // "spool" and the three .bin files belong to the Cli helper, and the rest to this test.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad.txt", "good.txt", "out.txt", "spool", "stderr.bin", "stdin.bin",
                                               "stdout.bin"}));

    // A valid file is reported by status 0 alone; --check prints nothing about it.
    r = Cli({"--check", "-f", "GB", "good.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    // --check does not stop at the first failure: the message for none.txt shows that it went on
    // after bad.txt. One failing file is enough for status 1.
    r = Cli({"--check", "-f", "GB", "good.txt", "bad.txt", "none.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FILE READ ERROR: Source file is not valid GB: line 1, column 1101 (byte 1100): 0x80 \u2026: "
                     "bad.txt\nFILE OPEN ERROR: Source file Open error: none.txt: No such file or directory\n");
    // Half-width katakana are Shift-JIS; a conversion to the six would split them.
    WriteFile("kana.txt", "\xB1");
    EXPECT_EQ(Cli({"--check", "-f", "SJIS", "kana.txt"}).status, 0);
    EXPECT_EQ(Cli({"--check", "-f", "SJIS", "-t", "EUC", "kana.txt"}).status, 1);
    EXPECT_EQ(Cli({"--check", "-f", "SJIS", "-t", "UTF-8", "kana.txt"}).status, 0);
}

// A source on proc or sysfs, whose size says nothing of its content, is read
// whole first on every path: it gives what a regular file with its bytes
// gives (the target, the exit status and the message). The proc source is
// the command line of a process that this test starts, whose first word it
// chooses: GB text, then bytes not valid in GB.
TEST(Cli, PseudoFileSourcesGiveWhatTheirBytesGive)
{
    ScratchDir dir;
    // Each entry is a set of options to which `run` adds the file names. Together they lead
    // through table and Unicode conversions, --standard, --strict, --report and --check, because
    // each way could treat the size of the source differently.
    const std::vector<std::vector<std::string>> paths = {
        {"-f", "GB", "-t", "UTF-8"},
        {"-f", "UTF-8", "-t", "BIG5"},
        {"-f", "GB", "-t", "HZ", "--standard"},
        {"-f", "GB", "-t", "UTF-8", "--strict"},
        {"-f", "GB", "-t", "BIG5", "--strict"},
        {"-f", "GB", "-t", "SJIS", "--strict", "--report"},
        {"-f", "GB", "-t", "EUC", "--standard", "--strict"},
        {"-f", "GB", "-t", "BIG5", "--report"},
        {"--check", "-f", "GB"},
    };
    std::vector<std::string> sources;
    std::vector<pid_t> started;
    // The first word is valid GB. The second has 0xFF and 0xFE after a valid pair, so that the
    // strict paths and --check have something to refuse.
    for (const std::string word : {"\xD6\xD0\xCE\xC4 ok", "a\xB0\xA1\xFF\xFE z"}) {
        const pid_t child = fork();
        if (child == 0) {
            // The second argument of execl becomes the new program's argv[0], which is what /proc
            // shows first in its command line. The 60 seconds only have to outlast the test, since
            // the process is killed at the end.
            execl("/bin/sleep", word.c_str(), "60", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(child, 0);
        started.push_back(child);
        const std::string cmdline = "/proc/" + std::to_string(child) + "/cmdline";
        // Its command line is the new program's once the exec is done.
        for (int k = 0; k < 1000 && ReadFile(cmdline.c_str()).rfind(word, 0) != 0; k++)
            usleep(1000);
        // Until the exec is done, the child still shows the test program's command line. The loop
        // above therefore waits for the chosen word, for about a second at the longest.
        sources.push_back(cmdline);
    }
    // These files do not exist on every system, so they join the sources only when they can be
    // read.
    for (const char *sys : {"/sys/devices/system/cpu/possible", "/sys/kernel/mm/transparent_hugepage/enabled"})
        if (access(sys, R_OK) == 0)
            sources.push_back(sys);
    for (const std::string &source : sources) {
        const std::string bytes = ReadFile(source.c_str());
        ASSERT_FALSE(bytes.empty()) << source;
        struct stat st;
        ASSERT_EQ(stat(source.c_str(), &st), 0);
        // A regular file with the same bytes, whose size is right, is the measure for everything
        // the pseudo file gives.
        WriteFile("copy.txt", bytes);
        for (const auto &path : paths) {
            SCOPED_TRACE(source + ":" + [&] {
                std::string s;
                for (const std::string &w : path)
                    s += " " + w;
                return s;
            }());
            const bool check = path[0] == "--check";
            // Runs one path on one source and makes two such runs comparable. The target is
            // removed first so that both start alike, `out` is taken from out.txt instead of
            // standard output, and the source's name in the message becomes SOURCE.
            auto run = [&](const std::string &from) {
                std::vector<std::string> args = path;
                args.insert(args.begin(), "-y");
                args.push_back(from);
                if (!check)
                    args.push_back("out.txt");
                std::filesystem::remove("out.txt");
                Outcome r = Cli(args);
                r.out = check ? "" : ReadFile("out.txt");
                if (const size_t at = r.err.find(from); at != std::string::npos)
                    r.err.replace(at, from.size(), "SOURCE");
                return r;
            };
            const Outcome pseudo = run(source), regular = run("copy.txt");
            EXPECT_EQ(pseudo.status, regular.status);
            EXPECT_EQ(pseudo.err, regular.err);
            EXPECT_EQ(Hex(pseudo.out), Hex(regular.out));
            // 0xFF cannot occur in valid GB and is only in the second command line. It therefore
            // tells which source must fail, and it does so only on paths that check.
            const bool invalid = bytes.find('\xFF') != std::string::npos;
            const bool strict = std::find(path.begin(), path.end(), "--strict") != path.end();
            EXPECT_EQ(pseudo.status, invalid && (check || strict) ? 1 : 0) << pseudo.err;
            // The target stays empty in exactly two cases: --check, which writes none, and a
            // strict run that refused its source.
            EXPECT_EQ(pseudo.out.empty(), check || (invalid && strict)) << "a target of " << pseudo.out.size() << " bytes";
        }
    }
    // The processes would sleep on for up to a minute, and without waitpid they would remain as
    // zombies until the test program ends.
    for (const pid_t child : started) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

// A large source is counted and checked as the job converts it, in parts;
// into a target written in place (standard output) it is read again: the
// report and the verdict are the same either way.
TEST(Cli, LargeSourceCountedAndCheckedAsTheJobConvertsIt)
{
    ScratchDir dir;
    // Per piece: 12 characters, 酶 and 硅 the fill, two pairs rejected, 0xB041
    // and 0xB00A no GB code, a lone 0x80.
    const std::string piece = "ab\xC3\xB8\n\v\xB0\x41\xB9\xE8\n\xB0\x0A\x80\xB0\xA1\n";
    std::string odd, good; // each over 1 MiB: converted in parts
    for (int k = 0; k < 70000; k++)
        odd += piece;
    for (int k = 0; k < 200000; k++)
        good += "\xB0\xA1 \xC3\xB8\n";
    WriteFile("odd.txt", odd);
    WriteFile("good.txt", good);
    for (const char *source : {"odd.txt", "good.txt"}) {
        for (const std::string to : {"BIG5", "SJIS", "HZ"}) {
            for (const bool strict : {false, true}) {
                SCOPED_TRACE(std::string(source) + " to " + to + (strict ? " --strict" : ""));
                std::vector<std::string> args{"-y", "--report", "-f", "GB", "-t", to, source};
                // --strict goes to the front so that the source stays the last word, to which the
                // target is then added.
                if (strict)
                    args.insert(args.begin(), "--strict");
                std::vector<std::string> toFile = args, toOut = args;
                toFile.push_back("out.txt");
                toOut.push_back("-");
                // A target left from the round before would bring no question, because of -y, but
                // it would make the check that a refused source creates no file fail.
                std::filesystem::remove("out.txt");
                const Outcome inParts = Cli(toFile), readAgain = Cli(toOut);
                EXPECT_EQ(inParts.err, readAgain.err);
                EXPECT_EQ(inParts.status, readAgain.status);
                const bool valid = std::string(source) == "good.txt";
                EXPECT_EQ(inParts.status, strict && !valid ? 1 : 0);
                if (strict && !valid) {
                    EXPECT_EQ(inParts.err, "FILE READ ERROR: Source file is not valid GB: line 2, column 2 (byte 6): "
                                           "0xB0 0x41 \u2026 (a GBK code, outside GB 2312): odd.txt\n");
                    EXPECT_FALSE(std::filesystem::exists("out.txt"));
                    continue;
                }
                EXPECT_EQ(ReadFile("out.txt"), readAgain.out);
                if (to == "BIG5") {
                    // The totals are per piece times pieces: 12, 2 and 2 times 70,000 for odd.txt,
                    // and 4 characters with 1 fill times 200,000 for good.txt. For odd.txt the
                    // text stops before the invalid bytes, whose number is tested only by
                    // comparing the two runs.
                    const std::string head =
                        valid ? "tolvane-cli: report: 800000 characters converted, 200000 became the fill, 0 byte "
                                "pairs rejected (two zero bytes), 0 invalid bytes\n"
                              : "tolvane-cli: report: 840000 characters converted, 140000 became the fill, "
                                "140000 byte pairs rejected (two zero bytes), ";
                    EXPECT_EQ(inParts.err.substr(0, head.size()), head);
                }
            }
        }
    }
}

// Attacks on tolvane-cli: each row's result, message, old target, source
// and directory. The messages name the file and the system's reason.
TEST(Cli, Attacks)
{
    // At least 300,000 bytes, so that the 64 KiB file systems below run full in the middle of the
    // job.
    const std::string text = [] {
        std::string s;
        while (s.size() < 300000)
            s += SampleText(GB);
        return s;
    }();
    std::string converted; // what GB to BIG5 makes of it
    {
        ScratchDir dir;
        WriteFile("src.txt", text);
        // The reference comes from an ordinary run in a directory of its own. The rows below then
        // ask whether unusual circumstances give the same bytes.
        ASSERT_EQ(Cli({"-f", "GB", "-t", "BIG5", "src.txt", "ok.txt"}).status, 0);
        converted = ReadFile("ok.txt");
    }
    // What a row's directory holds at the end: its source and target, and the files and spool of
    // the Cli helper. Any further name must be listed in the row's `extra`.
    const std::set<std::string> usual{"src.txt", "out.txt", "stdin.bin", "stderr.bin", "stdout.bin", "spool"};
    // A full file system whose directory takes no new file: the conversion
    // goes into a private file, copied over the target in place, which the
    // disk fills halfway. Every path says that the target is incomplete.
    const auto fullAndNoNewFile = [] {
        // Of the two inodes the tmpfs root takes one and out.txt the other, so no file can be
        // created beside the target. This forces the job to rewrite the target in place, where 64
        // KiB are too little for the text.
        if (mkdir("full", 0700) != 0 || mount("tmpfs", "full", "tmpfs", 0, "size=64k,nr_inodes=2") != 0)
            return false;
        WriteFile("full/out.txt", Old);
        return true;
    };
    // The old text is gone in this case, so the target must exist, differ from it and be no larger
    // than the file system. The lambda also removes "full", which the comparison of names at the
    // end of the row would otherwise report.
    const auto cutInPlace = [] {
        bool exists = false;
        const std::string left = ReadFile("full/out.txt", &exists);
        EXPECT_TRUE(exists);
        EXPECT_NE(left, Old);
        EXPECT_LE(left.size(), 64u * 1024);
        std::set<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator("full"))
            names.insert(e.path().filename());
        EXPECT_EQ(names, std::set<std::string>{"out.txt"});
        umount2("full", MNT_DETACH);
        rmdir("full");
    };
    const std::string cut = "FILE WRITE ERROR: Target file Write error: full/out.txt: No space left on device "
                            "(the target was being rewritten in place and is incomplete)\n";
    // The row's arguments come after "-f GB -t BIG5", and a later -f or -t overrides the earlier
    // one, which is how some rows choose another conversion. The last argument must be the target,
    // since NEXT is replaced only there and in `err`.
    const struct {
        const char *name;
        std::function<bool()> prepare; // false: cannot be staged here
        std::vector<std::string> args;  // after -f GB -t BIG5
        int status;
        std::string err;
        bool converted; // out.txt holds the conversion, else it is as it was
        std::set<std::string> extra = {};
        std::function<void()> undo = {};
    } rows[] = {
        {"deleted current directory", [] { return true; }, {"-y", "../src.txt", "../out.txt"}, 0, "", true},
        {"the source's own coming descriptor", [] { return true; }, {"src.txt", "/proc/self/fd/NEXT"}, 1,
         "FILE ERROR: Source file = Target file: /proc/self/fd/NEXT\n", false},
        {"names differing in case", [] { WriteFile("OUT.TXT", Old); return true; }, {"-y", "src.txt", "OUT.TXT"}, 0,
         "", false, {"OUT.TXT"}},
        {"full file system", [] {
             // Without the limit on inodes a new file can be created here. The disk fills while
             // that file is written, so the old target must survive whole, unlike in the rows that
             // rewrite it in place.
             if (mkdir("full", 0700) != 0 || mount("tmpfs", "full", "tmpfs", 0, "size=64k") != 0)
                 return false;
             WriteFile("full/out.txt", Old);
             return true;
         },
         {"-y", "src.txt", "full/out.txt"}, 1,
         "FILE WRITE ERROR: Target file Write error: full/out.txt: No space left on device\n", false, {},
         [] {
             EXPECT_EQ(ReadFile("full/out.txt"), Old);
             std::set<std::string> names;
             for (const auto &e : std::filesystem::directory_iterator("full"))
                 names.insert(e.path().filename());
             EXPECT_EQ(names, std::set<std::string>{"out.txt"});
             umount2("full", MNT_DETACH);
             rmdir("full");
         }},
        {"full, in place", fullAndNoNewFile, {"-y", "src.txt", "full/out.txt"}, 1, cut, false, {}, cutInPlace},
        {"full, in place, two stages", fullAndNoNewFile, {"-y", "-t", "SJIS", "src.txt", "full/out.txt"}, 1, cut,
         false, {}, cutInPlace},
        {"full, in place, UTF-8", fullAndNoNewFile, {"-y", "-t", "UTF-8", "src.txt", "full/out.txt"}, 1, cut, false,
         {}, cutInPlace},
        {"full, in place, from UTF-8", fullAndNoNewFile,
         {"-y", "-f", "UTF-8", "-t", "UTF-8", "--forms", "BIG5", "src.txt", "full/out.txt"}, 1, cut, false, {},
         cutInPlace},
        {"full, in place, --standard", fullAndNoNewFile,
         {"-y", "-t", "HZ", "--standard", "src.txt", "full/out.txt"}, 1, cut, false, {}, cutInPlace},
        {"full, in place, --strict", fullAndNoNewFile, {"-y", "--strict", "src.txt", "full/out.txt"}, 1, cut, false,
         {}, cutInPlace},
        {"full, in place, UTF-8 --strict --report", fullAndNoNewFile,
         {"-y", "-t", "UTF-8", "--strict", "--report", "src.txt", "full/out.txt"}, 1, cut, false, {}, cutInPlace},
        {"a source name forging a line", [] { return true; }, {"-y", "no\nsuch\t\x1b[1m.txt", "out.txt"}, 1,
         "FILE OPEN ERROR: Source file Open error: no\\nsuch\\t\\x1B[1m.txt: No such file or directory\n", false},
        {"a target name forging a line", [] { return true; }, {"-y", "src.txt", "gone\ntolvane-cli: ok\x7f/out.txt"}, 1,
         "FILE OPEN ERROR: Target file Open error: gone\\ntolvane-cli: ok\\x7F/out.txt: No such file or directory\n",
         false},
        {"dangling target link", [] { return unlink("out.txt") == 0 && symlink("nowhere", "out.txt") == 0; },
         {"-y", "src.txt", "out.txt"}, 1,
         "FILE OPEN ERROR: Target file Open error: out.txt: No such file or directory\n", false},
        {"hard link to the source", [] { return unlink("out.txt") == 0 && link("src.txt", "out.txt") == 0; },
         {"-y", "src.txt", "out.txt"}, 1, "FILE ERROR: Source file = Target file\n", false},
        {"planted ~TRTemp links", [] {
             // The links bear names of the form ~TRTemp and point at the source and the target. A
             // job that opened such a name for its temporary text would write through the link;
             // the source's bytes and the list of names checked below would show it.
             return symlink("src.txt", "~TRTemp.tmp") == 0 && symlink("out.txt", "~TRTemp000000.tmp") == 0;
         },
         {"-y", "-f", "GB", "-t", "SJIS", "src.txt", "out.txt"}, 0, "", false, {"~TRTemp.tmp", "~TRTemp000000.tmp"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        WriteFile("src.txt", text);
        WriteFile("out.txt", Old);
        if (!row.prepare()) {
            std::cout << "note: left out here: " << row.name << "\n";
            if (row.undo)
                umount2("full", MNT_DETACH);
            continue;
        }
        std::vector<std::string> args{"-f", "GB", "-t", "BIG5"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // The descriptor the source will get in the child.
        const int next = dup(0);
        // dup gave the lowest free number, and closing it frees that number again. Cli's child
        // closes its own extra descriptors before RunCli, so the first file the job opens gets the
        // same one. The row then names the source by way of /proc/self/fd.
        close(next);
        std::string err = row.err;
        for (std::string *s : {&args.back(), &err})
            if (const size_t at = s->find("NEXT"); at != std::string::npos)
                s->replace(at, 4, std::to_string(next));
        Outcome r;
        // This row cannot use Cli, which creates its files in the current directory, and a removed
        // directory takes no new ones. The child is therefore forked here, and its names lead
        // through "..".
        if (std::string(row.name) == "deleted current directory") {
            ASSERT_EQ(mkdir("gone", 0700), 0);
            ASSERT_EQ(chdir("gone"), 0);
            ASSERT_EQ(rmdir("../gone"), 0);
            // The helper's own files go where it can make them.
            std::fflush(nullptr);
            const pid_t child = fork();
            if (child == 0) {
                std::vector<std::string> words{"tolvane-cli"};
                words.insert(words.end(), args.begin(), args.end());
                std::vector<char *> argv;
                for (std::string &w : words)
                    argv.push_back(w.data());
                argv.push_back(nullptr);
                _exit(RunCli(static_cast<int>(words.size()), argv.data()));
            }
            int status = -1;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // The test has to return before it uses any relative name again. The files written
            // after this are those Cli would have left, so that the comparison of names holds for
            // this row too.
            ASSERT_EQ(chdir(dir.path.c_str()), 0);
            r = {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", ""};
            WriteFile("stdin.bin", "");
            WriteFile("stderr.bin", "");
            WriteFile("stdout.bin", "");
            std::filesystem::create_directory("spool");
        } else {
            r = Cli(args);
        }
        // `undo` must run before the directory is listed, because it removes "full", and after the
        // job, because it first looks at what the job left there.
        if (row.undo)
            row.undo();
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, err);
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of 300,000 bytes.
        EXPECT_TRUE(ReadFile("src.txt") == text) << "the source changed";
        // For the dangling link, the link itself must still be there and point where it did. Had
        // the job written through it, a file "nowhere" would turn up in the list of names.
        if (std::filesystem::is_symlink("out.txt")) {
            EXPECT_EQ(std::filesystem::read_symlink("out.txt"), "nowhere");
        } else if (row.converted) {
            EXPECT_TRUE(ReadFile("out.txt") == converted) << ReadFile("out.txt").size() << " bytes";
        } else if (std::string(row.name) != "hard link to the source" && row.extra.count("~TRTemp.tmp") == 0) {
            // Two rows are exempt: with the hard link out.txt holds the source's text, and with
            // the planted links it holds a Shift-JIS conversion, for which there is no reference
            // here.
            EXPECT_EQ(ReadFile("out.txt"), Old);
        }
        std::set<std::string> want = usual;
        want.insert(row.extra.begin(), row.extra.end());
        std::set<std::string> got;
        for (const auto &e : std::filesystem::directory_iterator("."))
            got.insert(e.path().filename());
        // The sets must be equal both ways: a temporary file left behind fails, and so does a
        // planted link that the job removed.
        EXPECT_EQ(got, want);
    }
}

// Standard input through a private file: a new target gets 0666 less the
// umask; a private source gives a private target.
TEST(Cli, NewTargetModes)
{
    ScratchDir dir;
    WriteFile("src.txt", SampleText(SJIS));
    ASSERT_EQ(chmod("src.txt", 0600), 0);
    // The umask belongs to the whole process and is inherited by the forked child. It is fixed
    // here so that the expected mode does not depend on who runs the tests, and put back
    // afterwards for the tests that follow.
    const mode_t saved = umask(022);
    EXPECT_EQ(Cli({"-f", "sjis", "-t", "euc", "src.txt", "private.txt"}).status, 0);
    EXPECT_EQ(Cli({"-f", "sjis", "-t", "euc", "-", "piped.txt"}, SampleText(SJIS)).status, 0);
    umask(saved);
    struct stat st;
    ASSERT_EQ(stat("private.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat("piped.txt", &st), 0);
    // 0666 without the bits of 022 is 0644. Standard input is kept in a private file on the way,
    // and this shows that the private mode does not pass on to the target.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(Hex(ReadFile("piped.txt")), Hex(SampleText(EUC)));
}

// A shell that ignores SIGHUP for the job (nohup) keeps it ignored: the
// conversion finishes.
TEST(Cli, NohupKeepsHangupsIgnored)
{
    ScratchDir dir;
    std::string text;
    // 4 MiB are far more than a pipe holds, so the job is still writing when the signal comes
    // after the first read.
    while (text.size() < (4 << 20))
        text += SampleText(GB);
    WriteFile("src.txt", text);
    ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Set before RunCli, as nohup does before it starts a program. A job that installed its
        // own handler for SIGHUP regardless would end here and fail the test.
        signal(SIGHUP, SIG_IGN);
        char *argv[] = {const_cast<char *>("tolvane-cli"), const_cast<char *>("-y"), const_cast<char *>("-fgb"),
                        const_cast<char *>("-tbig5"), const_cast<char *>("src.txt"),
                        const_cast<char *>("out.fifo"), nullptr};
        _exit(RunCli(6, argv));
    }
    // Opening a FIFO for reading waits for a writer, so this line returns once the job has opened
    // its target.
    const int reader = open("out.fifo", O_RDONLY);
    ASSERT_GE(reader, 0);
    std::string got;
    char buf[65536];
    ssize_t n = read(reader, buf, sizeof buf);
    kill(child, SIGHUP);
    // The loop ends at 0, when the job has closed the FIFO. Reading everything is necessary,
    // because the job would otherwise stay blocked and waitpid would not return.
    while (n > 0) {
        got.append(buf, static_cast<size_t>(n));
        n = read(reader, buf, sizeof buf);
    }
    close(reader);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Both encodings use two bytes for a Chinese character and one for ASCII, so the converted
    // text is as long as the source, and a shorter one means that the job was cut off.
    EXPECT_EQ(got.size(), text.size());
}
