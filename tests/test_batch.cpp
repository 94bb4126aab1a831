// Many files per run (-o DIR, --suffix SUF, -j N): the built tolvane-cli run
// on real files in a scratch directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "batch.h"
#include "codes.h"
#include "run_cli.h"
#include "support.h"

namespace {

// Files left in `dir` by a run: the job's own names, or anything not in `keep`.
std::vector<std::string> Listing(const std::string &dir)
{
    std::vector<std::string> names;
    // The order of a directory iterator is unspecified, so the names are sorted before they are
    // returned and callers can compare them with a literal list. A folder counts as one name and
    // is not entered.
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Counts line feeds, so text after the last one is not counted: "a\nb" gives 1.
size_t Lines(const std::string &s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Starts tolvane-cli ARGS as Cli does, but returns at once; `hangups`:
// SIGHUP inherited as ignored, as nohup leaves it.
pid_t Start(const std::vector<std::string> &args, bool hangups)
{
    std::vector<char *> argv{const_cast<char *>(TOLVANE_CLI)};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY), err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(err, 1);
        dup2(err, 2);
        if (hangups)
            signal(SIGHUP, SIG_IGN);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

} // namespace

// Calls OutputName directly, without a process or files. In each row one of dir and suffix is
// null, and the failure message prints the other one.
TEST(Batch, OutputNames)
{
    struct Case {
        const char *file, *dir, *suffix, *expected;
    };
    // The suffix goes before the last dot of the last path component, so "a.tar.gz" becomes
    // "a.tar-big5.gz". A dot that starts the name, as in ".bashrc", begins no extension. An empty
    // expected name means that no output name can be made, as for "x/" and "..".
    const Case cases[] = {
        {"a.tar.gz", nullptr, "-big5", "a.tar-big5.gz"},
        {"notes.txt", nullptr, "-big5", "notes-big5.txt"},
        {"README", nullptr, "-big5", "README-big5"},
        {".bashrc", nullptr, "-big5", ".bashrc-big5"},
        {"conf/.bashrc", nullptr, "-big5", "conf/.bashrc-big5"},
        {"site.d/index", nullptr, "-big5", "site.d/index-big5"}, // a dot in the folder is no extension
        {"site.d/index.html", nullptr, ".b5", "site.d/index.b5.html"},
        {"/abs/a.", nullptr, "-x", "/abs/a-x."},
        {"x/a.txt", "out", nullptr, "out/a.txt"},
        {"x/a.txt", "out/", nullptr, "out/a.txt"},
        {"a.txt", "/", nullptr, "/a.txt"},
        {"x/", "out", nullptr, ""},
        {"..", nullptr, "-x", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OutputName(c.file, c.dir, c.suffix), c.expected) << c.file << " " << (c.dir ? c.dir : c.suffix);
}

// Every file converted as the two-file form converts it, in one process or
// several, with -o and with --suffix; nothing else left behind.
TEST(Batch, ConvertsEveryFile)
{
    ScratchDir dir;
    std::vector<std::string> files;
    for (int k = 0; k < 24; k++) {
        files.push_back("in" + std::to_string(k) + ".txt");
        // Each file ends in its own number, so an output made from another file's input would not
        // match.
        WriteFile(files.back(), SampleText(GB) + std::to_string(k));
    }
    for (const char *jobs : {"1", "4"}) {
        // Emptied for each job count: otherwise the second pass would meet the outputs of the
        // first, and this command line has no -y.
        std::filesystem::remove_all("out");
        std::filesystem::create_directory("out");
        // GB to SJIS runs in two stages, through an intermediate file.
        std::vector<std::string> args{"-f", "GB", "-t", "SJIS", "-j", jobs, "-o", "out"};
        args.insert(args.end(), files.begin(), files.end());
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The summary is the whole of standard error, so an extra line fails the test too.
        EXPECT_EQ(r.err, "tolvane-cli: 24 of 24 files converted, 0 failed\n");
        for (int k = 0; k < 24; k++)
            EXPECT_EQ(Hex(ReadFile("out/in" + std::to_string(k) + ".txt")), Hex(SampleText(SJIS) + std::to_string(k)));
        // An intermediate file left in the folder would raise this number.
        EXPECT_EQ(Listing("out").size(), 24u);
    }
    // With --suffix the outputs land beside the inputs. "-u8" is taken as the option's value
    // although it starts with a dash.
    const CliRun r = Cli({"-f", "GB", "-t", "UTF-8", "--strict", "--suffix", "-u8", "-j", "2", "in0.txt", "in1.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("in0-u8.txt"), "A\u65e5\u672c\r\n0");
    EXPECT_EQ(Listing(".").size(), 24u + 5) << "the inputs, stderr.txt, stdout.txt, out, two outputs, nothing else";
}

// One failure among several: the others are converted, the failure is one
// line naming its file, the summary counts it, the exit status is 1.
TEST(Batch, OneFailureAmongSeveral)
{
    ScratchDir dir;
    WriteFile("a.txt", SampleText(GB));
    WriteFile("bad.txt", "A\xb0\r\n"); // a lead byte cut off
    WriteFile("c.txt", SampleText(GB));
    std::filesystem::create_directory("out");
    // "out" is not emptied between the rounds, so -y lets the second one overwrite out/a.txt and
    // out/c.txt.
    for (const char *jobs : {"1", "3"}) {
        const CliRun r = Cli({"-f", "GB", "-t", "BIG5", "--strict", "-y", "-j", jobs, "-o", "out", "a.txt", "bad.txt",
                           "missing.txt", "c.txt"});
        EXPECT_EQ(r.status, 1);
        // One line for each of the two failures and one for the summary. The messages are searched
        // for one by one, so their order does not matter.
        EXPECT_EQ(Lines(r.err), 3u) << r.err;
        // The A is byte 0 and column 1, so the cut pair starts at byte 1 and column 2.
        EXPECT_NE(r.err.find("FILE READ ERROR: Source file is not valid GB: line 1, column 2 (byte 1): 0xB0 …: bad.txt\n"),
                  std::string::npos) << r.err;
        EXPECT_NE(r.err.find("FILE OPEN ERROR: Source file Open error: missing.txt: No such file or directory\n"),
                  std::string::npos) << r.err;
        EXPECT_NE(r.err.find("tolvane-cli: 2 of 4 files converted, 2 failed\n"), std::string::npos) << r.err;
        // a.txt stands before both failures and c.txt after them; both must be converted with one
        // job and with three.
        EXPECT_EQ(ReadFile("out/a.txt"), SampleText(BIG5));
        EXPECT_EQ(ReadFile("out/c.txt"), SampleText(BIG5));
        EXPECT_FALSE(Exists("out/bad.txt"));
        EXPECT_FALSE(Exists("out/missing.txt"));
    }
}

// Each file of many that lost something says so in a line of its own, as
// the two-file form does; -q drops those lines, and the run exits 0.
TEST(Batch, EachFileThatLostSaysSo)
{
    ScratchDir dir;
    WriteFile("a.txt", SampleText(GB));
    WriteFile("gbk.txt", "\xD6\xD0\x81\x40\n"); // a GBK pair: two zero bytes, two invalid bytes
    WriteFile("c.txt", SampleText(GB));
    WriteFile("fill.txt", "\xC3\xB8\n"); // no Big5 form: the fill
    std::filesystem::create_directory("out");
    const std::string tail = " (--report names the ten most frequent and their lines): ";
    const std::string gbk = "tolvane-cli: not converted whole: 0 characters became the fill, 1 byte pair written as two zero "
                            "bytes, 2 invalid bytes" + tail + "gbk.txt\n";
    const std::string fill = "tolvane-cli: not converted whole: 1 character became the fill, 0 byte pairs written as two zero "
                             "bytes, 0 invalid bytes" + tail + "fill.txt\n";
    const std::string summary = "tolvane-cli: 4 of 4 files converted, 0 failed\n";
    for (const char *jobs : {"1", "3"}) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string("-j ") + jobs + (quiet ? " -q" : ""));
            std::vector<std::string> args{"-f", "GB", "-t", "BIG5", "-y", "-j", jobs, "-o", "out",
                                          "a.txt", "gbk.txt", "c.txt", "fill.txt"};
            if (quiet)
                args.insert(args.begin(), "-q");
            const CliRun r = Cli(args);
            EXPECT_EQ(r.status, 0) << r.err;
            if (quiet) {
                EXPECT_EQ(r.err, summary);
                continue;
            }
            EXPECT_EQ(Lines(r.err), 3u) << r.err;
            for (const std::string &line : {gbk, fill, summary})
                EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - summary.size()), summary);
        }
    }
}

// What is refused before anything is written: a missing folder, two inputs
// to one output, an output that is an input (under another name too).
TEST(Batch, RefusedBeforeAnythingIsWritten)
{
    ScratchDir dir;
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b");
    std::filesystem::create_directories("out");
    WriteFile("a/x.txt", SampleText(GB));
    WriteFile("b/x.txt", SampleText(GB));
    WriteFile("first.txt", SampleText(GB));
    std::filesystem::create_hard_link("a/x.txt", "link.txt");
    std::filesystem::create_directories("same");
    std::filesystem::create_hard_link("a/x.txt", "same/x.txt");
    // Outputs that lead to one file: a link to another output, and a
    // dangling one, which the other output would bring to life.
    std::filesystem::create_directories("linked");
    WriteFile("linked/y.txt", "old");
    std::filesystem::create_symlink("y.txt", "linked/z.txt");
    std::filesystem::create_symlink("first.txt", "linked/x.txt");
    WriteFile("y.txt", SampleText(GB));
    WriteFile("z.txt", SampleText(GB));
    struct Case {
        std::vector<std::string> args;
        const char *said;
    };
    const Case cases[] = {
        {{"-y", "-o", "linked", "z.txt", "y.txt"},
         "z.txt and y.txt would both be written to one file, linked/z.txt and linked/y.txt\n"},
        {{"-y", "-o", "linked", "first.txt", "x.txt"},
         "first.txt and x.txt would both be written to one file, linked/first.txt and linked/x.txt\n"},
        {{"-o", "nowhere", "first.txt"}, "tolvane-cli: nowhere: no such folder; nothing converted\n"},
        {{"-o", "no\nwhere", "first.txt"}, "tolvane-cli: no\\nwhere: no such folder; nothing converted\n"},
        {{"-o", "out", "first.txt", "a/\x1b[2J\t.txt", "b/\x1b[2J\t.txt"},
         "a/\\x1B[2J\\t.txt and b/\\x1B[2J\\t.txt would both be written to out/\\x1B[2J\\t.txt\n"},
        {{"-o", "first.txt", "a/x.txt"}, "tolvane-cli: first.txt: not a folder; nothing converted\n"},
        {{"-o", "out", "first.txt", "a/x.txt", "b/x.txt"}, "a/x.txt and b/x.txt would both be written to out/x.txt"},
        {{"-o", "out", "first.txt", "a/x.txt", "./a/x.txt"}, "would both be written to out/x.txt"},
        {{"-o", "a", "first.txt", "a/x.txt"}, "a/x.txt, the output of a/x.txt, is the input a/x.txt"},
        {{"-o", ".", "first.txt", "a/../link.txt"}, "./link.txt, the output of a/../link.txt, is the input"},
        {{"--suffix", "", "first.txt"}, "first.txt, the output of first.txt, is the input first.txt"},
        {{"-y", "-o", "same", "first.txt", "a/x.txt"}, "same/x.txt, the output of a/x.txt, is one of the inputs"},
        {{"-o", "b", "link.txt", "first.txt"}, "b/link.txt"}, // not an input: converted
    };
    WriteFile("x.txt", SampleText(GB));
    for (const Case &c : cases) {
        std::vector<std::string> args{"-f", "GB", "-t", "BIG5"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = Cli(args);
        if (c.args[1] == "b") {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(ReadFile("b/link.txt"), SampleText(BIG5));
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(Listing("out"), std::vector<std::string>{});
        EXPECT_FALSE(Exists("nowhere"));
        EXPECT_FALSE(Exists("first-.txt"));
        EXPECT_EQ(ReadFile("first.txt"), SampleText(GB));
        EXPECT_EQ(ReadFile("a/x.txt"), SampleText(GB));
        EXPECT_EQ(ReadFile("b/x.txt"), SampleText(GB));
        EXPECT_EQ(ReadFile("linked/y.txt"), "old");
        EXPECT_FALSE(Exists("linked/first.txt"));
    }
}

// The rows are, in order: three files without -o or --suffix, both options together, -j without
// either, two bad job counts, no file, standard input with --suffix, and --suffix without a value.
TEST(Batch, UsageErrors)
{
    ScratchDir dir;
    WriteFile("a.txt", SampleText(GB));
    const std::vector<std::string> cases[] = {
        {"-f", "GB", "-t", "BIG5", "a.txt", "b.txt", "c.txt"},
        {"-f", "GB", "-t", "BIG5", "-o", ".", "--suffix", "-x", "a.txt"},
        {"-f", "GB", "-t", "BIG5", "-j", "4", "a.txt", "b.txt"},
        {"-f", "GB", "-t", "BIG5", "-j", "0", "-o", ".", "a.txt"},
        {"-f", "GB", "-t", "BIG5", "-j", "2x", "-o", ".", "a.txt"},
        {"-f", "GB", "-t", "BIG5", "-o", "."},
        {"-f", "GB", "-t", "BIG5", "--suffix", "-x", "a.txt", "-"},
        {"-f", "GB", "-t", "BIG5", "--suffix"},
    };
    for (const auto &args : cases) {
        const CliRun r = Cli(args);
        // args[4] is the first word after the two encodings; every row is long enough to have it.
        EXPECT_EQ(r.status, 2) << args[4] << " " << r.err;
        EXPECT_EQ(Lines(r.err), 1u) << r.err;
    }
    // b.txt and c.txt were never created, yet the status is 2 and not 1: the command line is
    // judged before a missing file counts.
    EXPECT_EQ(Listing("."), (std::vector<std::string>{"a.txt", "stderr.txt", "stdout.txt"}));
}

// Existing outputs: -y overwrites; without it and without a terminal each is
// a failure and stays; on a terminal one question names them all first.
TEST(Batch, ExistingOutputs)
{
    ScratchDir dir;
    WriteFile("a.txt", SampleText(GB));
    WriteFile("b.txt", SampleText(GB));
    WriteFile("c.txt", SampleText(GB));
    auto reset = [] {
        std::filesystem::remove_all("out");
        std::filesystem::create_directory("out");
        WriteFile("out/a.txt", "old a");
        WriteFile("out/c.txt", "old c");
    };
    const std::vector<std::string> args{"-f", "GB", "-t", "BIG5", "-o", "out", "a.txt", "b.txt", "c.txt"};

    reset();
    CliRun r = Cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a.txt: FILE EXIST: out/a.txt exists; not overwritten (-y overwrites)\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("c.txt: FILE EXIST: out/c.txt exists"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 3 files converted, 2 failed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile("out/a.txt"), "old a");
    EXPECT_EQ(ReadFile("out/b.txt"), SampleText(BIG5));

    reset();
    std::vector<std::string> yes = args;
    yes.insert(yes.begin(), "-y");
    r = Cli(yes);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("out/a.txt"), SampleText(BIG5));
    EXPECT_EQ(ReadFile("out/c.txt"), SampleText(BIG5));

    // The answer is a whole line: junk before a "y" is no yes.
    const struct {
        std::string typed;
        bool overwritten;
        int asked;
    } answers[] = {{"y\n", true, 1}, {"n\n", false, 1}, {std::string(63, 'x') + "y\nn\n", false, 2}};
    for (const auto &answer : answers) {
        reset();
        r = Cli(args, answer.typed.c_str());
        if (r.status == -1)
            GTEST_SKIP() << "no pseudo-terminal here";
        const size_t question = r.err.find("Overwrite them all !! [y/n]");
        ASSERT_NE(question, std::string::npos) << r.err;
        EXPECT_NE(r.err.find("FILE EXIST: 2 target files exist:"), std::string::npos) << r.err;
        EXPECT_LT(r.err.find("  out/c.txt"), question) << r.err;
        size_t asked = 0;
        for (size_t at = question; (at = r.err.find("[y/n]", at)) != std::string::npos; at++)
            asked++;
        EXPECT_EQ(asked, static_cast<size_t>(answer.asked)) << r.err;
        const bool overwritten = answer.overwritten;
        EXPECT_EQ(r.status, overwritten ? 0 : 1) << r.err;
        EXPECT_EQ(ReadFile("out/a.txt"), overwritten ? SampleText(BIG5) : "old a");
        EXPECT_EQ(ReadFile("out/c.txt"), overwritten ? SampleText(BIG5) : "old c");
        EXPECT_EQ(ReadFile("out/b.txt"), SampleText(BIG5));
    }
}

// Each file's messages reach standard error whole and once, one file's lines
// together, with nothing between them: many failures, and --report, in one
// process and in several.
TEST(Batch, MessagesComeWholeAndOnce)
{
    ScratchDir dir;
    std::filesystem::create_directory("out");
    const size_t n = 300;
    std::vector<std::string> missing, good;
    for (size_t k = 0; k < n; k++) {
        const std::string number = std::to_string(k) + ".txt";
        missing.push_back("m" + number);
        good.push_back("g" + number);
        WriteFile(good.back(), SampleText(GB));
    }
    struct Case {
        const char *jobs;
        bool report;
    };
    for (const Case c : {Case{"1", false}, Case{"4", false}, Case{"1", true}, Case{"4", true}}) {
        SCOPED_TRACE(std::string("-j ") + c.jobs + (c.report ? " --report" : ""));
        std::vector<std::string> args{"-y", "-f", "GB", "-t", "UTF-8", "-j", c.jobs, "-o", "out"};
        if (c.report)
            args.push_back("--report");
        const std::vector<std::string> &files = c.report ? good : missing;
        args.insert(args.end(), files.begin(), files.end());
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, c.report ? 0 : 1);
        ASSERT_EQ(r.err.find('\0'), std::string::npos) << std::count(r.err.begin(), r.err.end(), '\0') << " NULs";
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(r.err.substr(at, end - at));
        ASSERT_EQ(lines.size(), (c.report ? 2 : 1) * n + 1) << r.err.substr(0, 2000);
        EXPECT_EQ(r.err.back(), '\n');
        char summary[80];
        std::snprintf(summary, sizeof summary, "tolvane-cli: %zu of %zu files converted, %zu failed", c.report ? n : 0,
                      n, c.report ? 0 : n);
        EXPECT_EQ(lines.back(), summary);
        std::set<std::string> named;
        for (size_t k = 0; k + 1 < lines.size(); k++) {
            if (!c.report) {
                const std::string tail = ": No such file or directory";
                const std::string head = "FILE OPEN ERROR: Source file Open error: ";
                ASSERT_EQ(lines[k].rfind(head, 0), 0u) << lines[k];
                ASSERT_EQ(lines[k].substr(lines[k].size() - tail.size()), tail) << lines[k];
                named.insert(lines[k].substr(head.size(), lines[k].size() - head.size() - tail.size()));
                continue;
            }
            const std::string head = "tolvane-cli: report of ";
            ASSERT_EQ(lines[k].rfind(head, 0), 0u) << lines[k];
            named.insert(lines[k].substr(head.size(), lines[k].size() - head.size() - 1));
            EXPECT_EQ(lines[++k], "tolvane-cli: report: 5 characters converted, 0 became the fill, 0 byte pairs "
                                  "rejected (two zero bytes), 0 invalid bytes");
        }
        EXPECT_EQ(named, std::set<std::string>(files.begin(), files.end()));
    }
}

// Signals to the run while two workers write: a hangup inherited as ignored
// (nohup) stays ignored, and every file is converted; after kill -9 of the
// run its workers stop at once, each leaving its file as it was, and take no
// more. Each worker writes a FIFO, which holds it mid-file until it is read.
TEST(Batch, SignalsWhileWorkersWrite)
{
    std::string text;
    while (text.size() < (4 << 20))
        text += SampleText(GB);
    const struct {
        const char *name;
        bool hangups; // SIGHUP inherited as ignored
        int sig;
        int status;  // the run's
        bool whole;  // every file converted, else none after the signal
    } rows[] = {
        {"nohup", true, SIGHUP, 0, true},
        {"kill -9", false, SIGKILL, 128 + SIGKILL, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScratchDir dir;
        std::filesystem::create_directory("out");
        std::vector<std::string> args{"-y", "-f", "GB", "-t", "BIG5", "-j", "2", "-o", "out"};
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
            WriteFile(name, name[0] < 'c' ? text : SampleText(GB));
            if (name[0] < 'c')
                ASSERT_EQ(mkfifo(("out/" + std::string(name)).c_str(), 0644), 0);
            else
                WriteFile("out/" + std::string(name), "old");
            args.push_back(name);
        }
        alarm(60); // a worker that never comes to its FIFO fails the test, not the run of tests
        const pid_t run = Start(args, row.hangups);
        ASSERT_GT(run, 0);
        const int a = open("out/a.txt", O_RDONLY), b = open("out/b.txt", O_RDONLY);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        ASSERT_EQ(kill(run, row.sig), 0);
        int status = 0;
        if (!row.whole) {
            ASSERT_EQ(waitpid(run, &status, 0), run);
        }
        std::string got[2];
        for (int k = 0; k < 2; k++) {
            const int fd = k == 0 ? a : b;
            char buf[65536];
            ssize_t n;
            while ((n = read(fd, buf, sizeof buf)) > 0)
                got[k].append(buf, static_cast<size_t>(n));
            close(fd);
        }
        if (row.whole) {
            ASSERT_EQ(waitpid(run, &status, 0), run);
        }
        alarm(0);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), row.status) << ReadFile("stderr.txt");
        for (const std::string &g : got)
            EXPECT_EQ(g.size() == text.size(), row.whole) << g.size() << " of " << text.size() << " bytes";
        if (!row.whole)
            usleep(200000); // time enough for a worker left running to take another file
        for (const char *name : {"out/c.txt", "out/d.txt", "out/e.txt", "out/f.txt"})
            EXPECT_EQ(ReadFile(name), row.whole ? SampleText(BIG5) : "old") << name;
        EXPECT_EQ(Listing("out"), (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}));
    }
}

// A name holding control bytes shows them as \n, \t or \xHH in every
// message, and forges no line: the report's head, a failure, an output left
// as it was, in one process and in several, and --detect.
TEST(Batch, NamesForgeNoLine)
{
    ScratchDir dir;
    std::filesystem::create_directory("out");
    const std::string forged = "new\ntolvane-cli: 3 of 3 files converted, 0 failed\r.txt";
    WriteFile(forged, "plain\n");
    WriteFile("esc\x1b[2J.txt", "plain\n");
    WriteFile("out/esc\x1b[2J.txt", "old");
    const std::vector<std::string> files{forged, "tab\tbed.txt", "esc\x1b[2J.txt"};
    const std::string report = "tolvane-cli: report: 6 characters converted, 0 became the fill, 0 byte pairs "
                               "rejected (two zero bytes), 0 invalid bytes";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines; // in any order but a report's, which follows its head
    } rows[] = {
        {{"-f", "GB", "-t", "UTF-8", "--report", "-o", "out"},
         {"tolvane-cli: report of new\\ntolvane-cli: 3 of 3 files converted, 0 failed\\x0D.txt:", report,
          "FILE OPEN ERROR: Source file Open error: tab\\tbed.txt: No such file or directory",
          "esc\\x1B[2J.txt: FILE EXIST: out/esc\\x1B[2J.txt exists; not overwritten (-y overwrites)",
          "tolvane-cli: 1 of 3 files converted, 2 failed"}},
        {{"-f", "GB", "-t", "UTF-8", "--report", "-j", "3", "-o", "out"},
         {"tolvane-cli: report of new\\ntolvane-cli: 3 of 3 files converted, 0 failed\\x0D.txt:", report,
          "FILE OPEN ERROR: Source file Open error: tab\\tbed.txt: No such file or directory",
          "esc\\x1B[2J.txt: FILE EXIST: out/esc\\x1B[2J.txt exists; not overwritten (-y overwrites)",
          "tolvane-cli: 1 of 3 files converted, 2 failed"}},
        {{"--detect"},
         {"new\\ntolvane-cli: 3 of 3 files converted, 0 failed\\x0D.txt: ASCII valid",
          "FILE OPEN ERROR: Source file Open error: tab\\tbed.txt: No such file or directory",
          "esc\\x1B[2J.txt: ASCII valid"}},
    };
    for (const auto &row : rows) {
        std::vector<std::string> args = row.args;
        args.insert(args.end(), files.begin(), files.end());
        std::filesystem::remove("out/" + forged);
        const CliRun r = Cli(args);
        SCOPED_TRACE(args[0] + " " + args[args.size() - 4]);
        EXPECT_EQ(r.status, 1);
        // --detect says what is valid on standard output.
        const std::string said = r.err + ReadFile("stdout.txt");
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(said.substr(at, end - at));
        for (size_t k = 0; k + 1 < lines.size(); k++) {
            if (lines[k].rfind("tolvane-cli: report of ", 0) == 0) {
                EXPECT_EQ(lines[k + 1], report) << "the report follows its head";
            }
        }
        std::vector<std::string> want = row.lines;
        std::sort(want.begin(), want.end());
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, want) << said;
    }
    EXPECT_EQ(ReadFile("out/esc\x1b[2J.txt"), "old");
}
