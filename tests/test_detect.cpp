// The guessed source encoding: uchardet's guess confirmed by the validation
// of --strict, on the corpus generator's text, on fixtures of each encoding,
// and through -f auto and --detect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "codes.h"
#include "corpus.h"
#include "detect.h"
#include "run_cli.h"
#include "support.h"

namespace {

std::string Corpus(uint16_t code, unsigned long long bytes, uint64_t seed)
{
    FILE *f = std::tmpfile();
    WriteCorpus(code, bytes, seed, f);
    const std::string text = ReadAll(f);
    std::fclose(f);
    return text;
}

std::string Fixture(const char *name)
{
    return std::string(FIXTURE_DIR) + "/" + name;
}

} // namespace

// 4 KiB and more of the generator's text: every guess right. 256 bytes: a
// guess may be refused, never wrong.
TEST(Detect, CorpusOfEachEncoding)
{
    ScratchDir dir;
    for (uint16_t code = 0; code < CodeCount; code++) {
        for (unsigned long long bytes : {256ull, 4096ull, 65536ull}) {
            for (uint64_t seed = 1; seed <= 4; seed++) {
                WriteFile("text", Corpus(code, bytes, seed));
                const Guess g = GuessEncoding("text", false);
                EXPECT_FALSE(g.ascii);
                if (bytes > 256 || g.code >= 0) {
                    EXPECT_EQ(g.code, code) << CodeName(code) << " " << bytes << " seed " << seed << ": "
                                            << GuessFailure(g);
                } else {
                    EXPECT_NE(GuessFailure(g).find("(give -f)"), std::string::npos);
                }
            }
        }
    }
}

TEST(Detect, FixturesOfEachEncoding)
{
    struct Case {
        const char *file;
        int code; // -1: pure ASCII
    };
    const Case cases[] = {
        {"chinese_gb.txt", GB},           {"unicode_gb.txt", GB},         {"chinese_big5.txt", BIG5},
        {"unicode_big5.txt", BIG5},       {"chinese_hz.txt", HZ},         {"japanese_sjis.txt", SJIS},
        {"unicode_sjis.txt", SJIS},       {"japanese_big5_to_jis.txt", JIS}, {"unicode_jis.txt", JIS},
        {"japanese_big5_to_euc.txt", EUC}, {"unicode_euc.txt", EUC},       {"unicode_mixed.txt", UTF8},
        {"unicode_big5_utf8.txt", UTF8},  {"chinese_pairs.txt", -1},
        // uchardet says EUC-JP: the text is valid only as GB 2312.
        {"japanese_sjis_to_gb.txt", GB},
    };
    for (const Case &c : cases) {
        const Guess g = GuessEncoding(Fixture(c.file), false);
        EXPECT_EQ(g.ascii, c.code < 0) << c.file;
        if (c.code >= 0) {
            EXPECT_EQ(g.code, c.code) << c.file << ": " << GuessFailure(g);
        }
    }
    // RFC 1843 HZ ("~~" for "~") is HZ only as --standard reads it.
    const Guess plain = GuessEncoding(Fixture("unicode_hz.txt"), false);
    EXPECT_EQ(plain.code, -1);
    EXPECT_NE(GuessFailure(plain).find("(give --standard)"), std::string::npos) << GuessFailure(plain);
    EXPECT_EQ(GuessEncoding(Fixture("unicode_hz.txt"), true).code, HZ);
}

TEST(Detect, NoSingleEncoding)
{
    ScratchDir dir;
    WriteFile("none.txt", "A\xff\xff\xff\n");
    Guess g = GuessEncoding("none.txt", false);
    EXPECT_EQ(g.code, -1);
    EXPECT_TRUE(g.valid.empty());
    EXPECT_NE(GuessFailure(g).find("it is valid in none of the encodings (give -f)"), std::string::npos)
        << GuessFailure(g);
    WriteFile("several.txt", "\xb0\xa1\n"); // one character of GB, Big5 and EUC alike
    g = GuessEncoding("several.txt", false);
    EXPECT_EQ(g.code, -1);
    EXPECT_GE(g.valid.size(), 2u);
    EXPECT_NE(GuessFailure(g).find("it is valid in GB, BIG5"), std::string::npos) << GuessFailure(g);
    EXPECT_TRUE(GuessEncoding("missing.txt", false).readError);
}

// A short text is taken for an encoding only where the text confirms it:
// where several encodings hold it, one reading must be by far the likeliest
// (kana make Japanese, an ideograph common in one set and rare in the other
// decides between them, stray Latin letters are no UTF-8); where one holds
// it, there must be enough of it. Else the guess is refused, naming them.
TEST(Detect, ShortTextsConfirmedByTheText)
{
    struct Case {
        const char *text;
        int code;           // -1: refused
        const char *reason; // what the refusal says
    };
    const Case cases[] = {
        // 文件无法打开，请检查权限。
        {"\xce\xc4\xbc\xfe\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\xc8\xa8\xcf\xde\xa1\xa3", GB,
         nullptr},
        // 無法開啟檔案。
        {"\xb5L\xaak\xb6}\xb1\xd2\xc0\xc9\xae\xd7\xa1\x43", BIG5, nullptr},
        // ファイルを開けません。 in EUC-JP, Shift-JIS and JIS
        {"\xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xf2\xb3\xab\xa4\xb1\xa4\xde\xa4\xbb\xa4\xf3\xa1\xa3", EUC, nullptr},
        {"\x83t\x83@\x83\x43\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42", SJIS, nullptr},
        {"\x1b$B%U%!%$%k$r3+$1$^$;$s!#\x1b(B", JIS, nullptr},
        {"\xe4\xb8\xad\xe6\x96\x87", UTF8, nullptr}, // 中文
        // Accented letters inside Latin words: no ideographs of GB or Big5.
        {"(C) Am\xc3\xa9rico, Laugst\xc3\xb8l\n", UTF8, nullptr},
        // One half-width katakana: Shift-JIS alone holds it, but it is too little to tell.
        {"\xd6", -1, "it is valid in SJIS, but the text is too short to confirm it"},
        // 目录 in GB: valid UTF-8 too (Ŀ¼), and as Big5 and EUC-JP.
        {"\xc4\xbf\xc2\xbc", -1, "the text does not tell which"},
        // 設定 in EUC-JP: two kanji, which GB 2312 and Big5 read as two common ideographs.
        {"\xc0\xdf\xc4\xea", -1, "it is valid in GB, BIG5 and EUC, but the text does not tell which"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        WriteFile("short.txt", c.text);
        const Guess g = GuessEncoding("short.txt", false);
        EXPECT_FALSE(g.ascii) << c.text;
        EXPECT_EQ(g.code, c.code) << c.text << ": " << GuessFailure(g);
        if (c.reason) {
            EXPECT_NE(GuessFailure(g).find(c.reason), std::string::npos) << GuessFailure(g);
        }
    }
}

// Seven-bit text is HZ or JIS wherever its first shift stands: past the
// first MiB that uchardet reads, or astride two reads of the file.
TEST(Detect, ShiftsAnywhereInTheFile)
{
    struct Case {
        size_t ascii;      // bytes of ASCII before the text
        const char *text;  // 中文 in HZ, ファイル in JIS
        int code;
        const char *utf8;
    };
    const Case cases[] = {
        {(1 << 20) + 100, "~{VPND~}\n", HZ, "\xe4\xb8\xad\xe6\x96\x87\n"},
        {65535, "~{VPND~}\n", HZ, "\xe4\xb8\xad\xe6\x96\x87\n"},
        {(1 << 20) + 100, "\x1b$B%U%!%$%k\x1b(B\n", JIS, "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\n"},
        {65534, "\x1b$B%U%!%$%k\x1b(B\n", JIS, "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\n"},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        const std::string head(c.ascii, 'a');
        WriteFile("late.txt", head + c.text);
        const Guess g = GuessEncoding("late.txt", false);
        EXPECT_EQ(g.code, c.code) << c.ascii << ": " << GuessFailure(g);
        const CliRun r = Cli({"-f", "auto", "-t", "UTF-8", "-y", "late.txt", "late.utf8"});
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string got = ReadFile("late.utf8"); // the ASCII as it was, then the text
        EXPECT_EQ(got.compare(0, c.ascii, head), 0) << c.ascii;
        EXPECT_EQ(got.substr(std::min(got.size(), c.ascii)), c.utf8) << c.ascii;
    }
    // A shift before 8-bit text is no HZ: the text is weighed from its first 8-bit byte.
    WriteFile("utf8.txt", "a ~{ b\n" + std::string(100000, 'a') + "\xe6\x96\x87\xe4\xbb\xb6\xe6\x97\xa0\xe6\xb3\x95\n");
    EXPECT_EQ(GuessEncoding("utf8.txt", false).code, UTF8) << GuessFailure(GuessEncoding("utf8.txt", false));
    // A "~{" that is no HZ leaves the text ASCII, however late.
    WriteFile("plain.txt", std::string((1 << 20) + 100, 'a') + "plain ~{ text\n");
    EXPECT_TRUE(GuessEncoding("plain.txt", false).ascii);
}

// -f auto converts as the guessed -f does, copies ASCII, and converts
// nothing where no single encoding fits; in the two-file form and per file
// among many. --detect says the same.
TEST(Detect, AutoAndDetectOnTheCommandLine)
{
    ScratchDir dir;
    WriteFile("gb.txt", Corpus(GB, 4096, 1));
    WriteFile("sjis.txt", Corpus(SJIS, 4096, 1));
    WriteFile("ascii.txt", "plain ~{ text\n");
    WriteFile("none.txt", "A\xff\xff\xff\n");
    CliRun r = Cli({"-f", "GB", "-t", "BIG5", "gb.txt", "expected.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Cli({"-f", "auto", "-t", "BIG5", "gb.txt", "got.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("got.txt"), ReadFile("expected.txt"));
    r = Cli({"-f", "AUTO", "-t", "HZ", "ascii.txt", "ascii.hz"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("ascii.hz"), "plain ~{ text\n") << "a plain copy";
    // ASCII into HZ as --standard writes it, as -f UTF-8 does: "~" as "~~".
    WriteFile("cost.txt", "cost ~5\n");
    r = Cli({"-f", "auto", "-t", "HZ", "--standard", "cost.txt", "cost.hz"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile("cost.hz"), "cost ~~5\n");
    r = Cli({"-f", "auto", "-t", "BIG5", "none.txt", "none.big5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FILE READ ERROR: Cannot tell the encoding of the source: uchardet says WINDOWS-1252; it is "
                     "valid in none of the encodings (give -f): none.txt\n");
    EXPECT_FALSE(Exists("none.big5"));

    std::filesystem::create_directory("out");
    r = Cli({"-f", "auto", "-t", "UTF-8", "-j", "2", "-o", "out", "gb.txt", "none.txt", "sjis.txt", "ascii.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("FILE READ ERROR: Cannot tell the encoding of the source: uchardet says WINDOWS-1252; it "
                         "is valid in none of the encodings (give -f): none.txt\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 of 4 files converted, 1 failed"), std::string::npos) << r.err;
    r = Cli({"-f", "SJIS", "-t", "UTF-8", "sjis.txt", "sjis.utf8"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile("out/sjis.txt"), ReadFile("sjis.utf8"));
    EXPECT_EQ(ReadFile("out/ascii.txt"), ReadFile("ascii.txt"));
    EXPECT_FALSE(Exists("out/none.txt"));

    r = Cli({"--detect", "gb.txt", "sjis.txt", "ascii.txt", "none.txt", "missing.txt"});
    EXPECT_EQ(r.status, 1);
    // The generator's random GB text gives uchardet no guess: only GB 2312 holds it whole.
    EXPECT_EQ(ReadFile("stdout.txt"), "gb.txt: GB valid (uchardet has no guess)\nsjis.txt: SJIS valid\n"
                                      "ascii.txt: ASCII valid\nnone.txt: WINDOWS-1252 not valid\n");
    EXPECT_EQ(r.err, "FILE OPEN ERROR: Source file Open error: missing.txt: No such file or directory\n");
    r = Cli({"-f", "auto", "-t", "BIG5", "missing.txt", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FILE OPEN ERROR: Source file Open error: missing.txt: No such file or directory\n");
    EXPECT_FALSE(Exists("out.txt"));
    r = Cli({"--detect", "gb.txt", "sjis.txt"});
    EXPECT_EQ(r.status, 0) << r.err;

    // --verbose names the encoding each source was found valid in.
    r = Cli({"-v", "-f", "auto", "-t", "BIG5", "gb.txt", "verbose.big5"});
    EXPECT_EQ(r.status, 0) << r.err;
    // (The generator's GB text has characters that Big5 lacks: the line of what was lost follows.)
    const std::string head = "gb.txt: GB valid\nTolvane: Converted OK !!\ntolvane-cli: not converted whole: ";
    EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
    r = Cli({"-v", "-f", "auto", "-t", "UTF-8", "-o", "out", "-y", "sjis.txt", "ascii.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("sjis.txt: SJIS valid\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ascii.txt: ASCII valid\n"), std::string::npos) << r.err;
    r = Cli({"--check", "-v", "-f", "GB", "gb.txt", "ascii.txt", "sjis.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("gb.txt: GB valid\nascii.txt: GB valid\nFILE READ ERROR: Source file is not valid GB"),
              std::string::npos) << r.err;
    // A folder is said to be one.
    std::filesystem::create_directory("folder");
    r = Cli({"--detect", "folder"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "FILE OPEN ERROR: Source file Open error: folder: Is a directory\n");
}
