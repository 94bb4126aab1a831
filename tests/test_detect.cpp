// The guessed source encoding: uchardet's guess confirmed by the validation
// of --strict, on the corpus generator's text, on fixtures of each encoding,
// and through -f auto and --detect.
#include <gtest/gtest.h>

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
}
