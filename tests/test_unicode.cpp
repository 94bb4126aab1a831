// UTF-8 in and out, forms, validation and the standard HZ and JIS, in the
// engine (engine/unicode.h). The command line's side is in test_cli.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "overlap.h"
#include "support.h"
#include "transfer.h"
#include "trcode.h"
#include "unicode.h"

namespace {

FILE *Holding(const std::string &bytes)
{
    FILE *f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    return f;
}

// TextTransfer on bytes in memory.
std::string Convert(const TextOptions &o, const std::string &source, TextCounts *counts = nullptr, int *rc = nullptr)
{
    FILE *in = Holding(source);
    FILE *out = std::tmpfile();
    TextCounts scratch;
    const int r = TextTransfer(o, in, out, counts ? counts : &scratch);
    if (rc)
        *rc = r;
    std::string got = ReadAll(out);
    std::fclose(in);
    std::fclose(out);
    return got;
}

TextOptions Options(uint16_t source, uint16_t target, bool standard = false)
{
    TextOptions o;
    o.Source = source;
    o.Target = target;
    o.Standard = standard;
    return o;
}

const char *Name(uint16_t code) { return CodeName(code); }

} // namespace

// Hand-written text through Python's codecs (tests/fixtures/make_unicode.py).
TEST(Unicode, FixturesBothWays)
{
    const struct {
        uint16_t code;
        const char *mixedTarget, *source, *sourceUtf8;
    } cases[] = {
        {GB, "unicode_mixed_to_gb.txt", "unicode_gb.txt", "unicode_gb_utf8.txt"},
        {HZ, "unicode_mixed_to_hz.txt", "unicode_hz.txt", "unicode_gb_utf8.txt"},
        {BIG5, "unicode_mixed_to_big5.txt", "unicode_big5.txt", "unicode_big5_utf8.txt"},
        {SJIS, "unicode_mixed_to_sjis.txt", "unicode_sjis.txt", "unicode_sjis_utf8.txt"},
        {EUC, "unicode_mixed_to_euc.txt", "unicode_euc.txt", "unicode_euc_utf8.txt"},
        {JIS, "unicode_mixed_to_jis.txt", "unicode_jis.txt", "unicode_jis_utf8.txt"},
    };
    const std::string mixed = ReadFixture("unicode_mixed.txt");
    ASSERT_FALSE(mixed.empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(Name(c.code));
        // HZ and JIS as Python writes them: the standard forms.
        TextCounts counts;
        EXPECT_EQ(Hex(Convert(Options(UTF8, c.code, true), mixed, &counts)), Hex(ReadFixture(c.mixedTarget)));
        EXPECT_EQ(counts.Fills, 2u) << "한 and 😀";
        EXPECT_EQ(counts.Invalid, 0u);
        EXPECT_EQ(Convert(Options(c.code, UTF8, true), ReadFixture(c.source)), ReadFixture(c.sourceUtf8));
    }
}

// Without --standard, UTF-8 to HZ or JIS writes what the six-encoding
// conversions write from the 8-bit form (spaces as ideographic spaces, "~"
// single), and reads it back as they do.
TEST(Unicode, SevenBitWithoutStandardAsTheTransfer)
{
    // (Without "~": the six-encoding HZ reader drops the "~" of "~}~~{".)
    const std::string mixed = "简体中文：发展、後來、頭髮。\r\n国語の駅 a b 100%\n한😀\n";
    const std::string gb = Convert(Options(UTF8, GB), mixed);
    const std::string hz = Convert(Options(UTF8, HZ), mixed);
    EXPECT_EQ(Hex(hz), Hex(Transfer(MethodOf(GB, HZ), gb)));
    EXPECT_EQ(Hex(Convert(Options(HZ, GB), hz)), Hex(Transfer(MethodOf(HZ, GB), hz)));
    const std::string sjis = Convert(Options(UTF8, SJIS), mixed);
    const std::string jis = Convert(Options(UTF8, JIS), mixed);
    EXPECT_EQ(Hex(jis), Hex(Transfer(MethodOf(SJIS, JIS), sjis)));
    EXPECT_EQ(Hex(Convert(Options(JIS, EUC), jis)), Hex(Transfer(MethodOf(JIS, EUC), jis)));
}

// Every character of each set goes to UTF-8 and comes back as the same code,
// in all six encodings, except the cells that share their character with
// another cell: those come back as that cell.
TEST(Unicode, RoundTripOfEverySet)
{
    const struct {
        uint16_t set;
        std::vector<std::pair<uint16_t, uint16_t>> shared; // cell, the cell it comes back as
    } sets[] = {
        {GB,
         {
             {0xA8EB, 0xA1A5}, {0xA8ED, 0xA1A6}, // tone marks of row 8 that row 1 holds
             {0xAAA7, 0xA8EC}, {0xAAAE, 0xA8EA}, // small forms of row 10 read as tone marks
         }},
        {BIG5,
         {
             {0xF9F9, 0xA2A4}, {0xF9E9, 0xA2A5}, {0xF9EB, 0xA2A7}, {0xF9EA, 0xA2A6}, // ETEN box drawing
             {0xF9FA, 0xA27E}, {0xF9FB, 0xA2A1}, {0xF9FD, 0xA2A3}, {0xF9FC, 0xA2A2}, //   repeating row 2
             {0xC6DE, 0xA1B2}, {0xC6DF, 0xC969},                                     // ETEN 〃 仝
             {0xA2CC, 0xA451}, {0xA2CE, 0xA4CA},                                     // numerals 十 卅
             {0xA241, 0xA1FE}, {0xA242, 0xA240},                                     // ／ ＼ twice
             {0xC8E1, 0xC6C6}, {0xC8EB, 0xC6D2}, {0xC8F0, 0xA6CD}, {0xC8EF, 0xCA4F}, // radical block
             {0x8160, 0xC6E0}, {0x815F, 0xB5AE}, {0x8156, 0xD34E}, {0x8145, 0xA261}, // lead-0x81 area
         }},
        {SJIS,
         {
             {0x8790, 0x81E0}, {0x8791, 0x81DF}, {0x8792, 0x81E7}, {0x8795, 0x81E3}, {0x8796, 0x81DB}, // row 13
             {0x8797, 0x81DA}, {0x879A, 0x81E6}, {0x879B, 0x81BF}, {0x879C, 0x81BE}, //   signs of row 2
             {0x81AD, 0x8740}, {0x81AE, 0x8741}, {0x81AF, 0x8742}, {0x81B0, 0x8743}, {0x81B1, 0x8744},
             {0x81B2, 0x8745}, {0x81B3, 0x8746}, {0x81B4, 0x8747}, {0x81B5, 0x8748}, // ①-⑨ in unassigned cells
         }},
    };
    for (const auto &s : sets) {
        std::map<uint16_t, uint16_t> shared(s.shared.begin(), s.shared.end());
        std::vector<uint16_t> cells;
        for (unsigned w = 0x8100; w <= 0xFEFE; w++)
            if (CharOfCode(s.set, static_cast<uint16_t>(w)) != 0)
                cells.push_back(static_cast<uint16_t>(w));
        // The encodings of the set: the word as each writes it.
        std::vector<std::pair<uint16_t, std::function<uint16_t(uint16_t)>>> forms;
        if (s.set == GB) {
            forms = {{GB, [](uint16_t w) { return w; }}, {HZ, [](uint16_t w) { return uint16_t(w - 0x8080); }}};
        } else if (s.set == BIG5) {
            forms = {{BIG5, [](uint16_t w) { return w; }}};
        } else {
            forms = {{SJIS, [](uint16_t w) { return w; }},
                     {JIS, [](uint16_t w) { return SjisToJis(w); }},
                     {EUC, [](uint16_t w) { return uint16_t(SjisToJis(w) + 0x8080); }}};
        }
        for (const auto &[code, form] : forms) {
            SCOPED_TRACE(Name(code));
            const bool seven = code == HZ || code == JIS;
            std::string source = seven ? (code == HZ ? "~{" : "\x1b$B") : "", expected = source;
            for (uint16_t w : cells) {
                const uint16_t back = shared.count(w) ? shared[w] : w;
                source += static_cast<char>(form(w) >> 8), source += static_cast<char>(form(w) & 0xFF);
                expected += static_cast<char>(form(back) >> 8), expected += static_cast<char>(form(back) & 0xFF);
            }
            if (seven)
                source += code == HZ ? "~}" : "\x1b(B", expected += code == HZ ? "~}" : "\x1b(B";
            TextCounts counts;
            const std::string utf8 = Convert(Options(code, UTF8), source, &counts);
            EXPECT_EQ(counts.Invalid, 0u);
            EXPECT_EQ(counts.Chars, cells.size());
            const std::string back = Convert(Options(UTF8, code), utf8);
            ASSERT_EQ(back.size(), expected.size());
            const size_t head = seven ? (code == HZ ? 2 : 3) : 0;
            int differ = 0;
            for (size_t k = 0; k < cells.size() && differ < 10; k++)
                if (back.compare(head + 2 * k, 2, expected, head + 2 * k, 2) != 0) {
                    ADD_FAILURE() << "cell " << std::hex << cells[k] << " comes back as "
                                  << Hex(back.substr(head + 2 * k, 2));
                    differ++;
                }
        }
        EXPECT_GT(cells.size(), s.set == GB ? 7445u : s.set == BIG5 ? 13809u : 6962u);
    }
}

// A character out of each set through the tables, as the six-encoding
// methods would take it; none that the tables do not reach.
TEST(Unicode, OtherSetsThroughTheTables)
{
    const struct {
        uint16_t set;
        uint32_t ch;
        uint16_t word;
    } cases[] = {
        {GB, U'髮', 0xB7A2},  {GB, U'體', 0xCCE5},  {GB, U'駅', 0xE6E4},  {GB, U'한', 0},
        {BIG5, U'发', 0xB56F}, {BIG5, U'后', 0xA65A}, {BIG5, U'駅', 0xC5E6}, {BIG5, U'😀', 0},
        {SJIS, U'发', 0x94AD}, {SJIS, U'發', 0xE1A2}, {SJIS, U'驿', 0x8977}, {SJIS, U'这', 0x9487},
        // The other published readings of a cell, accepted on input.
        {SJIS, U'〜', 0x8160}, {SJIS, U'～', 0x8160}, {SJIS, U'‖', 0x8161}, {SJIS, U'∥', 0x8161},
        {SJIS, U'−', 0x817C}, {SJIS, U'¬', 0x81CA}, {GB, U'·', 0xA1A4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WordForChar(c.set, c.ch), c.word) << Name(c.set) << " U+" << std::hex << unsigned(c.ch);
}

TEST(Unicode, FormsOnSentences)
{
    const struct {
        uint16_t forms;
        const char *text, *expected;
    } cases[] = {
        // Simplified to traditional through GB_B5: 后 to 後 and 复 to 復 by the
        // overrides, 发 to 發 by its named choice; punctuation stays.
        {BIG5, "后来我们发现这个问题很复杂。", "後來我們發現這個問題很復雜。"},
        // Japanese forms to traditional through SJIS_B5; kana stay.
        {BIG5, "国語の駅と図書館。", "國語の驛と圖書館。"},
        // Traditional to simplified through B5_GB; 後 is GB 2312's own.
        {GB, "後來我們發現這個問題很複雜，頭髮也亂了。", "後来我们发现这个问题很复杂，头发也乱了。"},
        // Japanese to simplified: through SJIS_B5 and B5_GB.
        {GB, "駅の図書館", "驿の图书馆"},
        // Traditional and simplified to Japanese forms through B5_SJIS.
        {SJIS, "國語與發展，学习", "国語與発展，学習"},
        // Not ideographs, or in no set: as they are.
        {GB, "Ｔｏｌｖａｎｅ ① 한 😀 ｶﾞ", "Ｔｏｌｖａｎｅ ① 한 😀 ｶﾞ"},
    };
    for (const auto &c : cases) {
        TextOptions o = Options(UTF8, UTF8);
        o.Forms = c.forms;
        EXPECT_EQ(Convert(o, c.text), c.expected) << Name(c.forms) << ": " << c.text;
    }
    // From a six-encoding source in one step: Big5 to simplified UTF-8.
    TextOptions o = Options(BIG5, UTF8);
    o.Forms = GB;
    EXPECT_EQ(Convert(o, Convert(Options(UTF8, BIG5), "頭髮與發展")), "头发与发展");
}

// The first invalid byte, wherever it lies: its offset, line and column, and
// the bytes found there; nothing after it is converted.
TEST(Unicode, StrictFindsTheFirstInvalidByte)
{
    const std::string a1023(1023, 'a'), a262142(262142, 'b');
    const struct {
        const char *what;
        uint16_t source;
        std::string text;
        uint64_t offset, line, column;
        std::string found;
    } cases[] = {
        {"first byte", GB, "\x80" "abc", 0, 1, 1, "\x80"},
        {"unassigned pair", GB, "ab\n\xB0\xA1\xAA\xA1x", 5, 2, 2, "\xAA\xA1"},
        {"pair across a block edge", GB, a1023 + "\xB0\x41", 1023, 1, 1024, "\xB0\x41"},
        {"cut UTF-8 across a block edge", UTF8, a1023 + "\xE4\xB8" "a", 1023, 1, 1024, "\xE4\xB8"},
        {"cut UTF-8 across a window edge", UTF8, a262142 + "\xE4\xB8", 262142, 1, 262143, "\xE4\xB8"},
        {"last byte", BIG5, "\xA4\x40\xA4", 2, 1, 2, "\xA4"},
        {"cut UTF-8 at the end", UTF8, "中\n文\n\xE6\x96", 8, 3, 1, "\xE6\x96"},
        {"overlong UTF-8", UTF8, "x\xC0\xAF", 1, 1, 2, "\xC0"},
        {"surrogate in UTF-8", UTF8, "\xED\xA0\x80", 0, 1, 1, "\xED\xA0\x80"},
        {"code page 932 row", SJIS, "\x88\x9F\xED\x40", 2, 1, 2, "\xED\x40"},
        {"half-width katakana", SJIS, "\x82\xA0\xB1", 2, 1, 2, "\xB1"},
        {"EUC 0x8F", EUC, "\xB0\xA1\x8F\xB0\xA1", 2, 1, 2, "\x8F\xB0\xA1"},
        {"HZ line end in double-byte mode", HZ, "~{VP\nND~}", 4, 1, 2, "\n"},
        {"JIS bad pair", JIS, "\x1b$B\x30\x21\x7F\x21\x1b(B", 5, 1, 2, "\x7F"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TextOptions o = Options(c.source, GB);
        o.Strict = true;
        o.Kana = false;
        FILE *in = Holding(c.text);
        TextCounts counts;
        EXPECT_EQ(TextTransfer(o, in, nullptr, &counts), 2);
        EXPECT_EQ(counts.FirstInvalid, c.offset);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(counts.Found), counts.FoundLen), c.found);
        uint64_t line = 0, column = 0;
        TextPosition(o, in, counts.FirstInvalid, &line, &column);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        std::fclose(in);
    }
    // Without --strict each invalid byte is the fill, U+FFFD in UTF-8, and counted.
    TextCounts counts;
    EXPECT_EQ(Convert(Options(UTF8, UTF8), "a\xE4\xB8" "b\xFF", &counts), "a\uFFFD\uFFFD" "b\uFFFD");
    EXPECT_EQ(counts.Invalid, 3u);
    EXPECT_EQ(Hex(Convert(Options(UTF8, GB), "a\xFF")), Hex("a\xA1\xA1"));
    EXPECT_EQ(Convert(Options(GB, UTF8), "\xB0\xA1\x80"), "啊\uFFFD");
    // Half-width katakana are valid where the conversion keeps them.
    TextOptions kana = Options(SJIS, UTF8);
    kana.Strict = true;
    EXPECT_EQ(Convert(kana, "\xB6\xDE"), "ｶﾞ");
}

// A large source is validated in parts at once, 64 bytes at a time: on every
// scan path it passes what is valid, and the first invalid byte is found
// wherever it lies (a vector's edge, a part's edge, a window's edge, the end)
// just as in a small source.
TEST(Unicode, StrictOnALargeSourceOnEveryPath)
{
    const struct {
        uint16_t source;
        std::vector<std::string> units; // valid: whole rows, other rows, ASCII
        std::string pair;               // invalid: a whole row's lead, no trail
    } sets[] = {
        {GB, {"\xB0\xA1", "\xD8\xA1", "\xA1\xA2", "\xA4\xA2", "a", " ", "\n", "xy"}, "\xB0\x41"},
        {BIG5, {"\xA4\x40", "\xA4\xA1", "\xC9\x40", "\xA1\x40", "a", " ", "\n"}, "\xA4\x30"},
        {SJIS, {"\x88\x9F", "\x89\x40", "\x82\xA0", "\x81\x40", "\x83\x80", "a", " ", "\n"}, "\x89\x30"},
        {EUC, {"\xB0\xA1", "\xA4\xA2", "\xA1\xA2", "a", "\n"}, "\xB0\x41"},
        {GBK, {"\xB0\xA1", "\x81\x40", "\xE9\x46", "\xA1\xA2", "\xA8\x40", "\xFE\x40", "\xFD\xA0", "a", " ", "\n"}, "\xB0\x30"},
        {CP950, {"\xA4\x40", "\xA3\xE1", "\xF9\xFE", "\xC6\xA1", "\xA1\x40", "\xA2\xCC", "a", " ", "\n"}, "\xA4\x30"},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(Name(set.source));
        TextOptions o = Options(set.source, GB);
        o.Strict = true;
        o.Kana = false;
        std::string text;
        std::vector<size_t> starts;
        uint64_t chars = 0;
        uint32_t seed = 7;
        while (text.size() < 1536 * 1024) {
            seed = seed * 1103515245 + 12345;
            // Runs of pairs and of single bytes, so that runs cross every edge.
            const std::string &u = set.units[(seed >> 16) % set.units.size()];
            for (unsigned k = 0; k < (seed >> 8) % 9 + 1; k++) {
                starts.push_back(text.size());
                text += u;
                chars += u[0] & 0x80 ? 1 : u.size();
            }
        }
        // What an invalid byte and an invalid pair are found as, in a small source.
        const std::string bads[2] = {"\x80", set.pair};
        TextCounts expected[2];
        for (int b = 0; b < 2; b++) {
            FILE *small = Holding("ab" + bads[b] + "cd");
            ASSERT_EQ(TextTransfer(o, small, nullptr, &expected[b]), 2);
            std::fclose(small);
        }
        const size_t quarter = text.size() / 4;
        const size_t places[] = {0, 63, 64, 65, 127, quarter - 1, quarter, quarter + 3, 2 * quarter + 1,
                                 1024 * 1024 - 1, 1024 * 1024, text.size() - 1};
        for (int p = 0; p < ScanPathCount; p++) {
            const ScanPath path = static_cast<ScanPath>(p);
            if (!ScanPathRuns(path))
                continue;
            SCOPED_TRACE(ScanPathName(path));
            o.tuning.Scan = path;
            FILE *in = Holding(text);
            TextCounts counts;
            EXPECT_EQ(TextTransfer(o, in, nullptr, &counts), 0);
            EXPECT_EQ(counts.Chars, chars);
            EXPECT_EQ(counts.Invalid, 0u);
            std::fclose(in);
            for (const size_t place : places) {
                for (int b = 0; b < 2; b++) {
                    SCOPED_TRACE(std::to_string(place) + " " + Hex(bads[b]));
                    const size_t at = *std::lower_bound(starts.begin(), starts.end(), std::min(place, starts.back()));
                    std::string broken = text;
                    broken.replace(at, 1, bads[b]);
                    in = Holding(broken);
                    TextCounts found;
                    EXPECT_EQ(TextTransfer(o, in, nullptr, &found), 2);
                    EXPECT_EQ(found.FirstInvalid, at);
                    EXPECT_EQ(std::string(reinterpret_cast<const char *>(found.Found), found.FoundLen),
                              std::string(reinterpret_cast<const char *>(expected[b].Found), expected[b].FoundLen));
                    std::fclose(in);
                }
            }
        }
    }
}

// Conversions with a target take runs of characters a vector at a time on
// every scan path: long runs, cut by the vector's, the chunk's and the
// window's edges and by the units that go the slow way (an invalid byte or
// pair, a fill, another length of UTF-8), give what each unit gives alone,
// in a small source and in a large one.
TEST(Unicode, RunsOfCharactersOnEveryPath)
{
    const struct {
        uint16_t source, target, forms;
        std::vector<std::string> chars; // the runs' characters
        std::vector<std::string> other; // between and inside runs
        std::string last;               // the source's last unit
    } cases[] = {
        {GB, UTF8, NoForms, {"\xB0\xA1", "\xD6\xD0", "\xCE\xC4", "\xA1\xA2", "\xA6\xC1"},
         {"a", " ", "\n", "xyz", "\xAA\xA1", "\x80", "\xB0\x41", "\xA1\xA4"}, "\xB0"},
        {BIG5, UTF8, GB, {"\xA4\x40", "\xA4\xA1", "\xC9\x40", "\xA1\x40", "\xA5\x7E"},
         {"a", " ", "\xA3\xE1", "\x80", "\xA4\x30", "\xA1\x50"}, "\xA4"},
        {SJIS, UTF8, NoForms, {"\x88\x9F", "\x89\x40", "\x82\xA0", "\x83\x80", "\x81\x40"},
         {"a", "\n", "\xB1", "\xED\x40", "\x80", "\x83\xBF"}, "\x88"},
        {UTF8, GB, NoForms, {"中", "文", "、", "発", "發"},
         {"a", " ", "α", "·", "한", "😀", "\xE0\x80\x80", "\xE0\x82\xB7", "\xED\xA0\x80", "\xE4\xB8", "\xFF", "ｶ"},
         "\xE4\xB8"},
        {UTF8, SJIS, NoForms, {"国", "語", "の", "发", "。"}, {"a", "\n", "é", "한", "\xEF\xBF", "\xC2"}, "\xE6"},
        {GBK, UTF8, NoForms, {"\xB0\xA1", "\x81\x40", "\xE9\x46", "\x87\xE5", "\xA1\xA2"},
         {"a", " ", "\n", "\x80", "\xFF", "\xA2\xE3", "\xA2" "c", "\xAA\xA1", "\xB0\x30"}, "\xB0"},
        {CP932, UTF8, NoForms, {"\x88\x9F", "\x87\x40", "\xED\x40", "\xFA\x40", "\xF0\x40"},
         {"a", " ", "\n", "\xB1", "\x80", "\xA0", "\xFD", "\x85\x40", "\x85\xA1", "\x88\x30"}, "\x88"},
        {UTF8, CP932, NoForms, {"亜", "①", "纊", "ⅰ", "\uE000"},
         {"a", "\n", "ｱ", "\u0080", "\uF8F0", "한", "〜", "\xE4\xB8", "\xFF"}, "\xE6"},
        {UTF8, GBK, NoForms, {"镕", "囧", "中", "體", "、"}, {"a", "\n", "€", "한", "😀", "ｶ", "\xE4\xB8", "\xFF"}, "\xE6"},
        {CP950, UTF8, NoForms, {"\xA4\x40", "\xA3\xE1", "\xF9\xFE", "\xC6\xA1", "\xA1\x40"},
         {"a", " ", "\n", "\x80", "\xFF", "\xA4\x80", "\xFA" "c", "\xFA\xA1", "\xA4\x30"}, "\xA4"},
        {UTF8, CP950, NoForms, {"體", "€", "中", "╭", "、"}, {"a", "\n", "发", "한", "😀", "ｶ", "\xE4\xB8", "\xFF"}, "\xE6"},
        {UTF8, UTF8, BIG5, {"后", "发", "国", "語", "、"},
         {"a", " ", "é", "😀", "\xE0\x80\x80", "\xED\xA0\x80", "\xE4\xB8"},
         "\xE4\xB8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(Name(c.source)) + " to " + Name(c.target));
        TextOptions o = Options(c.source, c.target);
        o.Forms = c.forms;
        // What each unit gives alone (too short for a vector).
        std::map<std::string, std::pair<std::string, TextCounts>> alone;
        auto unit = [&](const std::string &u) -> const std::pair<std::string, TextCounts> & {
            auto it = alone.find(u);
            if (it == alone.end()) {
                TextCounts counts;
                std::string out = Convert(o, u, &counts);
                it = alone.emplace(u, std::make_pair(out, counts)).first;
            }
            return it->second;
        };
        for (const size_t size : {size_t{48} * 1024, size_t{600} * 1024}) {
            // A UTF-8 source begins with a byte-order mark, which is dropped.
            std::string text = c.source == UTF8 ? "\xEF\xBB\xBF" : "", expected;
            uint64_t chars = 0, invalid = 0, fills = 0;
            auto add = [&](const std::string &u) {
                const auto &[out, counts] = unit(u);
                text += u;
                expected += out;
                chars += counts.Chars;
                invalid += counts.Invalid;
                fills += counts.Fills;
            };
            uint32_t seed = 11;
            auto next = [&seed] { return (seed = seed * 1103515245 + 12345) >> 16; };
            while (text.size() < size) {
                // A run of up to 48 characters, now and then another unit inside it.
                for (unsigned k = next() % 48 + 1; k > 0; k--)
                    add(next() % 16 ? c.chars[next() % c.chars.size()] : c.other[next() % c.other.size()]);
                for (unsigned k = next() % 6 + 1; k > 0; k--)
                    add(c.other[next() % c.other.size()]);
            }
            add(c.last);
            // Under Strict, the first invalid byte as one thread finds it.
            TextOptions strict = o;
            strict.Strict = true;
            TextCounts stopped;
            int stoppedRc = -1;
            Convert(strict, text, &stopped, &stoppedRc);
            ASSERT_EQ(stoppedRc, invalid ? 2 : 0);
            // Each path as the size chooses, and (as a large source) in pieces
            // of a few dozen bytes at once, cut among the runs.
            for (int p = 0; p < 2 * ScanPathCount; p++) {
                const ScanPath path = static_cast<ScanPath>(p / 2);
                const bool pieces = p % 2;
                if (!ScanPathRuns(path))
                    continue;
                SCOPED_TRACE(std::to_string(size) + " " + ScanPathName(path) + (pieces ? " in pieces" : ""));
                Tuning tuning;
                tuning.Scan = path;
                if (pieces) {
                    tuning.OverlapMin = tuning.WholeRowsMin = 0;
                    tuning.Utf8PieceSize = 97;
                }
                TextOptions plain = o, stopping = strict;
                plain.tuning = stopping.tuning = tuning;
                TextCounts counts, found;
                int rc = -1;
                const std::string got = Convert(plain, text, &counts);
                Convert(stopping, text, &found, &rc);
                EXPECT_TRUE(got == expected) << "differs first at byte "
                                             << std::mismatch(got.begin(), got.end(), expected.begin(),
                                                              expected.end()).first - got.begin();
                EXPECT_EQ(counts.Chars, chars);
                EXPECT_EQ(counts.Invalid, invalid);
                EXPECT_EQ(counts.Fills, fills);
                EXPECT_EQ(rc, stoppedRc);
                EXPECT_EQ(found.FirstInvalid, stopped.FirstInvalid);
            }
        }
    }
}

// A byte-order mark is dropped at the source's first byte only: U+FEFF after
// it is text, also within the first chunk, where it once went missing when
// its conversion took the slow way.
TEST(Unicode, ByteOrderMarkOnlyAtTheStart)
{
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(Hex(Convert(Options(UTF8, UTF8), bom + "a" + bom + "b")), Hex("a" + bom + "b"));
    // Into GB, U+FEFF has no character: the fill, wherever it stands.
    const std::string fill = Convert(Options(UTF8, GB), std::string(20000, 'x') + bom).substr(20000);
    EXPECT_FALSE(fill.empty());
    EXPECT_EQ(Hex(Convert(Options(UTF8, GB), bom + "a" + bom + "b")), Hex("a" + fill + "b"));
}

// Standard HZ (RFC 1843) and JIS (RFC 1468), and what the six-encoding forms
// get wrong for other readers.
TEST(Unicode, StandardHzAndJis)
{
    const struct {
        const char *what;
        uint16_t source, target;
        std::string in, out;
    } cases[] = {
        {"RFC 1843's example", HZ, UTF8,
         "This sentence is in ASCII.\nThe next sentence is in GB.~{<:Ky2;S{#,NpJ)l6HK!#~}Bye.\n",
         "This sentence is in ASCII.\nThe next sentence is in GB.己所不欲，勿施於人。Bye.\n"},
        {"RFC 1843: ~~ and a line continued", HZ, UTF8, "a~~b ~\nc~{VP~}\n", "a~b c中\n"},
        {"RFC 1843: \"~{\" in ASCII text written as \"~~{\"", UTF8, HZ, "path ~{x} 中", "path ~~{x} ~{VP~}"},
        {"spaces stay single", UTF8, HZ, "a b 中 文", "a b ~{VP~} ~{ND~}"},
        {"RFC 1468's shifts", JIS, UTF8, "\x1b$B$3$s$K$A$O\x1b(B, \x1b(Jworld\n", "こんにちは, world\n"},
        {"JIS: a line end in double-byte mode returns to ASCII", JIS, UTF8, "\x1b$B$3\nabc", "こ\nabc"},
        {"JIS: spaces stay single, katakana widened", UTF8, JIS, "ｶﾞ ｱ", "\x1b$B%,\x1b(B \x1b$B%\"\x1b(B"},
        {"HZ: a line end in double-byte mode returns to ASCII", HZ, UTF8, "~{VP\nab", "中\nab"},
        {"Shift-JIS half-width katakana widened", SJIS, GB, "\xB6\xDE\xB1", "\xA5\xAC\xA5\xA2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Hex(Convert(Options(c.source, c.target, true), c.in)), Hex(c.out)) << c.what;
    // Without --standard, "~~" stays two bytes and "~\n" is text, as the six-encoding conversions read it.
    EXPECT_EQ(Convert(Options(HZ, UTF8), "a~~b~\n"), "a~~b~\n");
}

// The counts of --report: fills with their characters, invalid bytes; and a
// six-encoding method's fills and rejected pairs.
TEST(Unicode, ReportCounts)
{
    TextCounts counts;
    FILE *in = Holding("한 a\n😀 한\xFF\n");
    FILE *out = std::tmpfile();
    EXPECT_EQ(TextTransfer(Options(UTF8, GB), in, out, &counts), 0);
    EXPECT_EQ(counts.Chars, 8u);
    EXPECT_EQ(counts.Fills, 3u);
    EXPECT_EQ(counts.Invalid, 1u);
    ASSERT_EQ(counts.FillChars.size(), 2u);
    EXPECT_EQ(counts.FillChars[0].Char, U'한');
    EXPECT_EQ(counts.FillChars[0].Count, 2u);
    EXPECT_EQ(counts.FillChars[1].Char, U'😀');
    EXPECT_EQ(TextFirstLines(Options(UTF8, GB), in, {U'😀', U'한', U'x'}), (std::vector<uint64_t>{2, 1, 0}));
    std::fclose(in);
    std::fclose(out);

    // GB to Big5: 蓥 0xDDF6 has no Big5 form (the fill), 0xB041 is no GB code
    // (two zero bytes); GB's own ideographic space is no fill.
    in = Holding("\xDD\xF6\xA1\xA1\n\xB0\x41\xDD\xF6\xB0\xA1");
    MethodCounts m;
    CountMethod(MethodOf(GB, BIG5), in, &m);
    EXPECT_EQ(m.Chars, 6u);
    EXPECT_EQ(m.Fills, 2u);
    EXPECT_EQ(m.Rejected, 1u);
    ASSERT_EQ(m.FillCodes.size(), 1u);
    EXPECT_EQ(m.FillCodes[0].Char, 0xDDF6u);
    EXPECT_EQ(m.FillCodes[0].First, 1u);
    // A two-stage method: GB to Shift-JIS through Big5.
    m = MethodCounts();
    CountMethod(MethodOf(GB, SJIS), in, &m);
    EXPECT_EQ(m.Rejected, 1u);
    EXPECT_GE(m.Fills, 2u);
    std::fclose(in);
}

// A pair counts as rejected only where the conversion writes it as two
// zero bytes, and as the fill only where it writes the fill: every code
// word of a two-stage source, as its two transfers convert it. A first stage's
// word without a lead byte is no pair to the second, which passes its bytes
// on; one whose last byte leads takes the next word's first byte as its
// trail, and is left out here.
TEST(Unicode, CountsWhatTheTwoStagesWrite)
{
    const struct {
        uint16_t source, target;
    } methods[] = {{EUC, BIG5}, {EUC, GB}, {JIS, GB}, {JIS, BIG5}, {GB, SJIS}, {HZ, EUC}};
    for (const auto &m : methods) {
        SCOPED_TRACE(std::string(Name(m.source)) + " to " + Name(m.target));
        const bool seven = m.source == HZ || m.source == JIS;
        const std::string in = m.source == HZ ? "~{" : m.source == JIS ? "\x1b$B" : "";
        // Every code word, in double-byte mode for HZ and JIS, but for the
        // bytes that end a line or shift.
        const auto special = [](unsigned b) { return b == '\n' || b == '\r' || b == 0x1B || b == '~'; };
        std::vector<std::string> words;
        for (unsigned hi = seven ? 0x01 : 0x81; hi < 0x100; hi++)
            for (unsigned lo = 0x01; lo < 0x100; lo++)
                if (!special(hi) && !special(lo))
                    words.push_back({static_cast<char>(hi), static_cast<char>(lo)});
        uint16_t first, second;
        ASSERT_TRUE(SplitMethod(CodeAble[m.source][m.target], &first, &second));
        std::string all = in;
        for (const std::string &w : words)
            all += w;
        // The first stage writes each word in its place.
        const std::string middle = Transfer(first, all);
        ASSERT_EQ(middle.size(), words.size() * 2);
        std::string kept = in;
        std::vector<std::string> keptWords;
        for (size_t k = 0; k < words.size(); k++)
            if (!(static_cast<unsigned char>(middle[2 * k]) <= 0x80 && static_cast<unsigned char>(middle[2 * k + 1]) > 0x80)) {
                kept += words[k];
                keptWords.push_back(words[k]);
            }
        // Each kept word is two bytes of the target, in its place.
        const std::string out = Transfer(second, Transfer(first, kept));
        ASSERT_EQ(out.size(), keptWords.size() * 2);
        const uint16_t fill = Encodings[m.target].space, space = Encodings[m.source].space;
        uint64_t zeros = 0, fills = 0;
        for (size_t k = 0; k < keptWords.size(); k++) {
            const unsigned w = static_cast<unsigned char>(out[2 * k]) << 8 | static_cast<unsigned char>(out[2 * k + 1]);
            const unsigned s = static_cast<unsigned char>(keptWords[k][0]) << 8 | static_cast<unsigned char>(keptWords[k][1]);
            zeros += w == 0;
            fills += w == fill && s != space;
        }
        FILE *f = Holding(kept);
        MethodCounts got;
        CountMethod(CodeAble[m.source][m.target], f, &got);
        std::fclose(f);
        EXPECT_EQ(got.Rejected, zeros);
        EXPECT_EQ(got.Fills, fills);
        EXPECT_GT(zeros, 0u);
    }
}

// A large 8-bit source is counted in parts at once: the counts add up to
// those of its pieces, each fill keeps the first line it has in the whole
// file and the fills stay in the order they first appear, on every scan path.
TEST(Unicode, CountsInPartsAreThoseOfTheWhole)
{
    // GB to Big5, a line at a time: 酶 0xC3B8 and 硅 0xB9E8 become the fill;
    // 0xB041 is no GB code and neither is 0xB00A, whose trail ends no line;
    // 0x80 is a single byte.
    const std::string piece = "ab\xC3\xB8\n"
                              "\v\xB0\x41\xB9\xE8\n"
                              "\xB0\x0A\x80\xB0\xA1\n\n";
    const uint16_t method = CodeAble[GB][BIG5];
    FILE *in = Holding(piece);
    MethodCounts one;
    CountMethod(method, in, &one);
    std::fclose(in);
    EXPECT_EQ(one.Chars, 13u);
    EXPECT_EQ(one.Fills, 2u);
    EXPECT_EQ(one.Rejected, 2u);
    EXPECT_EQ(one.Suspect, 3u); // 0xB041, 0xB00A and the lone 0x80
    ASSERT_EQ(one.FillCodes.size(), 2u);

    // The piece 100,000 times (1.8 MB), with 钎 0xC7A5 on a line of its own
    // halfway and 锨 0xCFC7 on the last line; single bytes ahead of it move
    // the parts' edges through every place of the piece.
    const uint64_t n = 100000, lines = 4;
    std::string body;
    for (uint64_t k = 0; k < n; k++) {
        if (k == n / 2)
            body += "\xC7\xA5\n";
        body += piece;
    }
    body += "x\xCF\xC7";
    const std::vector<std::pair<uint32_t, std::pair<uint64_t, uint64_t>>> fills = {
        {0xC3B8, {n, 1}}, {0xB9E8, {n, 2}}, {0xC7A5, {1, n / 2 * lines + 1}}, {0xCFC7, {1, n * lines + 2}}};
    for (size_t ahead = 0; ahead < piece.size(); ahead++) {
        in = Holding(std::string(ahead, 'x') + body);
        for (int p = 0; p < ScanPathCount; p++) {
            if (!ScanPathRuns(static_cast<ScanPath>(p)))
                continue;
            SCOPED_TRACE(std::string(ScanPathName(static_cast<ScanPath>(p))) + ", " + std::to_string(ahead) + " ahead");
            Tuning tuning;
            tuning.Scan = static_cast<ScanPath>(p);
            MethodCounts m;
            CountMethod(method, in, &m, tuning);
            EXPECT_EQ(m.Chars, n * one.Chars + 4 + ahead);
            EXPECT_EQ(m.Fills, n * one.Fills + 2);
            EXPECT_EQ(m.Rejected, n * one.Rejected);
            EXPECT_EQ(m.Suspect, n * one.Suspect);
            std::vector<std::pair<uint32_t, std::pair<uint64_t, uint64_t>>> got;
            for (const FillChar &f : m.FillCodes)
                got.push_back({f.Char, {f.Count, f.First}});
            EXPECT_EQ(got, fills);
        }
        // A two-stage method and a plain copy add up alike.
        for (const uint16_t other : {CodeAble[GB][SJIS], CodeAble[GB][GB]}) {
            if (ahead > 0)
                break;
            MethodCounts whole, part;
            CountMethod(other, in, &whole);
            FILE *small = Holding(piece);
            CountMethod(other, small, &part);
            std::fclose(small);
            EXPECT_EQ(whole.Chars, n * part.Chars + 4) << other;
            EXPECT_GE(whole.Fills, n * part.Fills) << other;
            EXPECT_EQ(whole.Rejected, n * part.Rejected) << other;
        }
        std::fclose(in);
    }
}

// The count finds something suspect exactly when the validation finds
// something invalid, which --report relies on to leave the count of invalid
// bytes out for a valid source.
TEST(Unicode, CountsSuspectExactlyWhatIsInvalid)
{
    const struct {
        uint16_t source;
        std::string bytes;
        bool invalid;
    } cases[] = {
        {GB, "ab\xB0\xA1\n\x7F", false},
        {GB, "\xB0\x41", true},          // a trail below the set's
        {GB, "a\x80" "b", true},          // 0x80 alone
        {GB, "\xB0\xA1\xB0", true},       // a lead byte at the end
        {GB, "\xFF\xFF", true},
        {BIG5, "\xA4\x40\xA4\xA1", false},
        {BIG5, "\xA3\xE1", true},        // an unassigned cell
        {SJIS, "\x88\x9F\x81\x40", false},
        {SJIS, "\xB1\x41", true},        // half-width katakana
        {SJIS, "\xED\x40", true},        // a code page 932 extension row
        {EUC, "\xB0\xA1\xA1\xA1", false},
        {EUC, "\x8E\xB1", true},         // half-width katakana
        {EUC, "\x8F\xB0\xA1", true},
        {HZ, "a~{VP~}b\n~{0!~}", false},
        {HZ, "a~{VP\n~}", true},        // a line end in double-byte mode
        {HZ, "~{VP*!~}", true},          // a pair GB 2312 does not assign
        {HZ, "a\x80" "b", true},
        {HZ, "~{V~x~}", true},           // an escape byte in double-byte mode
        {HZ, "~{VP", false},             // the end in double-byte mode
        {HZ, "~{VPN~}", true},           // a pair cut by the shift-out
        {HZ, "a~x~", false},             // lone escape bytes
        {JIS, "a\x1b$B$\"\x1b(Bb", false},
        {JIS, "\x1b$B/!\x1b(B", true}, // a pair JIS X 0208 does not assign
        {JIS, "\x1b$B$\"\n\x1b(B", true},
        {JIS, "a\xB1", true},
        {JIS, "\x1b$B$\"", false},
        {JIS, "\x1b$B$", true},         // a pair cut by the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(CodeName(c.source)) + " " + Hex(c.bytes));
        const uint16_t target = c.source == GB || c.source == HZ ? BIG5 : GB;
        FILE *in = Holding(c.bytes);
        MethodCounts m;
        CountMethod(CodeAble[c.source][target], in, &m);
        // As the six-encoding conversions read their source: half-width katakana split.
        TextOptions o = Options(c.source, target);
        o.Kana = false;
        TextCounts counts;
        EXPECT_EQ(TextTransfer(o, in, nullptr, &counts), 0);
        std::fclose(in);
        EXPECT_EQ(counts.Invalid > 0, c.invalid);
        EXPECT_EQ(m.Suspect > 0, c.invalid);
    }
}

// HZ and JIS are counted from start to end: a shift sequence is one wherever
// a read of the source ends, and a line end beside a vertical tab is one.
TEST(Unicode, CountsOfShiftSequencesCutByARead)
{
    const size_t window = 256 * 1024;
    for (size_t pad = window - 4; pad <= window + 1; pad++) {
        SCOPED_TRACE(pad);
        // 锨 (HZ "OG") has no Big5 form; it is on the third line.
        FILE *in = Holding(std::string(pad, 'a') + "~{VP~}\n\vabcdef\n~{OG~}\n");
        MethodCounts m;
        CountMethod(CodeAble[HZ][BIG5], in, &m);
        std::fclose(in);
        EXPECT_EQ(m.Chars, pad + 12);
        EXPECT_EQ(m.Fills, 1u);
        ASSERT_EQ(m.FillCodes.size(), 1u);
        EXPECT_EQ(m.FillCodes[0].First, 3u);

        in = Holding(std::string(pad, 'a') + "\x1b$BCf\x1b(B\n\vabcdef\n");
        m = MethodCounts();
        CountMethod(CodeAble[JIS][SJIS], in, &m);
        std::fclose(in);
        EXPECT_EQ(m.Chars, pad + 10);
        EXPECT_EQ(m.Fills + m.Rejected, 0u);
    }
}

namespace {

// A large HZ or JIS text of random runs: single bytes (among them escape
// bytes that begin no sequence) and double-byte runs between the shift
// sequences, with the places where single bytes and pairs start.
struct SevenText {
    std::string text;
    std::vector<size_t> singles, pairs;
};

SevenText MakeSeven(uint16_t code, const std::vector<std::string> &singles, const std::vector<std::string> &pairs,
                    size_t size, uint32_t seed)
{
    const std::string in = code == HZ ? "~{" : "\x1b$B", out = code == HZ ? "~}" : "\x1b(B";
    SevenText t;
    while (t.text.size() < size) {
        seed = seed * 1103515245 + 12345;
        const unsigned count = (seed >> 8) % 40 + 1;
        if ((seed >> 16) % 2) {
            for (unsigned k = 0; k < count; k++) {
                seed = seed * 1103515245 + 12345;
                t.singles.push_back(t.text.size());
                t.text += singles[(seed >> 16) % singles.size()];
            }
            continue;
        }
        t.text += in;
        for (unsigned k = 0; k < count; k++) {
            seed = seed * 1103515245 + 12345;
            t.pairs.push_back(t.text.size());
            t.text += pairs[(seed >> 16) % pairs.size()];
        }
        t.text += out;
    }
    return t;
}

// What a single-stage method from HZ or JIS counts, the plain way: a shift
// sequence at a unit's start, else a pair in double-byte mode, else a single
// byte; a pair that TrCode rejects, or makes the target's ideographic space.
MethodCounts PlainCount(uint16_t method, const std::string &s)
{
    const uint16_t source = SourceOf(method), target = TargetOf(method);
    const unsigned char escape = source == HZ ? 0x7E : 0x1B;
    const uint16_t fill = target == BIG5 ? 0xA140 : target == SJIS ? 0x8140 : 0xA1A1;
    MethodCounts m;
    std::map<unsigned, size_t> seen;
    int shift = 0;
    uint64_t line = 1;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        if (b == escape && i + 1 < s.size()) {
            const unsigned char c1 = s[i + 1];
            if (source == HZ ? (c1 == '{' || c1 == '}') : ((c1 == '$' || c1 == '(') && i + 2 < s.size())) {
                shift = c1 == '{' || c1 == '$';
                i += source == HZ ? 2 : 3;
                continue;
            }
        }
        m.Chars++;
        if (shift && i + 1 < s.size()) {
            const unsigned code = unsigned{b} << 8 | static_cast<unsigned char>(s[i + 1]);
            const uint16_t r = TrCode(static_cast<uint16_t>(code), method);
            const uint16_t w = static_cast<uint16_t>(r << 8 | r >> 8);
            if (w == 0) {
                m.Rejected++;
            } else if (w == fill && code != 0x2121) {
                m.Fills++;
                const auto [it, fresh] = seen.try_emplace(code, m.FillCodes.size());
                if (fresh)
                    m.FillCodes.push_back({code, 1, line});
                else
                    m.FillCodes[it->second].Count++;
            }
            i += 2;
            continue;
        }
        line += shift == 0 && b == '\n';
        i++;
    }
    return m;
}

} // namespace

// A large HZ or JIS source is validated a vector at a time, in parts at
// once: on every scan path it passes what is valid with the counts of the
// plain decoding, and the first invalid byte (an 8-bit byte, a line end or
// an escape byte in double-byte mode, an unassigned pair) is found wherever
// it lies, a vector's, window's, part's edge or the end, as the plain
// decoding (a conversion with a target) finds it.
TEST(Unicode, StrictOnALargeHzOrJisSourceOnEveryPath)
{
    const struct {
        uint16_t source;
        std::vector<std::string> singles, pairs; // valid: ASCII, lone escapes; whole rows, other rows
        std::string unassigned, pastRun; // the second just past a short row's last cell
    } sets[] = {
        {HZ, {"a", " ", "\n", "xy", "~~", "~x", "\r\n"}, {"VP", "ND", "0!", "!!", "#,", "R;", "V~", "$s", "Wy"}, "*!", "Wz"},
        {JIS, {"a", " ", "\n", "xy", "\x1b" "K", "~", "\x1b"}, {"$3", "%\"", "0!", "!!", "F|", "K\\", "Cf", "$s", "t&"}, "/!",
         "t'"},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(Name(set.source));
        TextOptions o = Options(set.source, GB);
        const SevenText t = MakeSeven(set.source, set.singles, set.pairs, 1536 * 1024, 11);
        const std::string escape = set.source == HZ ? "~" : "\x1b";
        // Each bad thing, and whether it replaces a pair's lead (else a single byte).
        const struct {
            const char *what;
            std::string bytes;
            bool inPair;
        } bads[] = {
            {"an 8-bit byte", "\x80", false},
            {"an 8-bit lead", "\xB0", true},
            {"a line end in double-byte mode", "\n", true},
            {"an escape byte in double-byte mode", escape, true},
            {"an unassigned pair", set.unassigned, true},
            {"an unassigned pair just past the hiragana", "$t", true},
            {"an unassigned pair just past a short row", set.pastRun, true},
        };
        // The plain decoding's findings: a conversion with a target.
        auto plain = [&](const std::string &text, bool strict) {
            TextOptions p = o;
            p.Strict = strict;
            TextCounts counts;
            Convert(p, text, &counts);
            return counts;
        };
        ScanPath path = DefaultScanPath(); // the path of the fast validation, below
        auto fast = [&](const std::string &text, bool strict, int *rc) {
            TextOptions p = o;
            p.Strict = strict;
            p.tuning.Scan = path;
            FILE *in = Holding(text);
            TextCounts counts;
            *rc = TextTransfer(p, in, nullptr, &counts);
            std::fclose(in);
            return counts;
        };
        const TextCounts whole = plain(t.text, false);
        EXPECT_EQ(whole.Invalid, 0u);
        EXPECT_GT(whole.Chars, t.pairs.size());
        const size_t quarter = t.text.size() / 4, size = t.text.size();
        const size_t places[] = {0,           63,          64,           65,       127,     quarter - 1,
                                 quarter,     quarter + 3, 2 * quarter + 1, 262143, 262144, 1024 * 1024 - 1,
                                 1024 * 1024, size - 3};
        struct Case {
            std::string text, what;
            size_t at;
            TextCounts strict, counted;
        };
        std::vector<Case> cases;
        for (const size_t place : places)
            for (const auto &bad : bads) {
                const std::vector<size_t> &starts = bad.inPair ? t.pairs : t.singles;
                const size_t at = *std::lower_bound(starts.begin(), starts.end(), std::min(place, starts.back()));
                Case c{t.text, std::to_string(place) + ": " + bad.what, at, {}, {}};
                c.text.replace(at, bad.bytes.size(), bad.bytes);
                c.strict = plain(c.text, true);
                c.counted = plain(c.text, false);
                cases.push_back(std::move(c));
            }
        for (int p = 0; p < ScanPathCount; p++) {
            path = static_cast<ScanPath>(p);
            if (!ScanPathRuns(path))
                continue;
            SCOPED_TRACE(ScanPathName(path));
            int rc;
            const TextCounts valid = fast(t.text, true, &rc);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(valid.Chars, whole.Chars);
            for (const Case &c : cases) {
                SCOPED_TRACE(c.what);
                const TextCounts found = fast(c.text, true, &rc);
                EXPECT_EQ(rc, 2);
                EXPECT_EQ(found.FirstInvalid, c.at);
                EXPECT_EQ(found.FirstInvalid, c.strict.FirstInvalid);
                EXPECT_EQ(Hex(std::string(reinterpret_cast<const char *>(found.Found), found.FoundLen)),
                          Hex(std::string(reinterpret_cast<const char *>(c.strict.Found), c.strict.FoundLen)));
                EXPECT_STREQ(found.Why, c.strict.Why);
                const TextCounts counted = fast(c.text, false, &rc);
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(counted.Chars, c.counted.Chars);
                EXPECT_EQ(counted.Invalid, c.counted.Invalid);
                EXPECT_EQ(counted.FirstInvalid, c.counted.FirstInvalid);
            }
        }
    }
}

// HZ and JIS are counted in parts that start after a shift-out sequence: the
// counts, each fill's first line and their order are those of the count from
// start to end, on every scan path, also where the sequence a part starts
// after is none (a pair's trail "~" before a "}" lead, which the part before
// reads otherwise) and the count starts over.
TEST(Unicode, CountsOfHzAndJisInPartsAreThoseOfTheWhole)
{
    const struct {
        uint16_t source;
        std::vector<uint16_t> targets;
        std::vector<std::string> singles, pairs;
    } sets[] = {
        // 锨 OG and 傈 @| have no Big5 form; "~~" and "~x" are single bytes.
        {HZ, {BIG5, GB, SJIS}, {"a", "\n", "xy", "~~", "~x", "\v"}, {"VP", "OG", "@|", "0!", "\n!", "~x"}},
        {HZ, {BIG5}, {"a", "\n"}, {"V~", "}P", "OG", "ND"}},
        // Rows 9-15 are empty (rejected or the fill); ESC K is a single byte.
        {JIS, {SJIS, EUC, BIG5}, {"a", "\n", "\x1b" "K", "xy"}, {"$3", "/!", "Cf", "\n!", "\x1bK", "(!"}},
    };
    for (const auto &set : sets) {
        SCOPED_TRACE(Name(set.source));
        for (const size_t ahead : {size_t{0}, size_t{1}, size_t{2}, size_t{5}}) {
            const SevenText t = MakeSeven(set.source, set.singles, set.pairs, 1536 * 1024, 3 + ahead);
            const std::string text = std::string(ahead, 'x') + t.text;
            FILE *in = Holding(text);
            for (const uint16_t target : set.targets) {
                const uint16_t method = CodeAble[set.source][target];
                Tuning oneStretch;
                oneStretch.CountSplitMin = UINT64_MAX;
                MethodCounts whole;
                CountMethod(method, in, &whole, oneStretch);
                if (target == BIG5) {
                    EXPECT_GT(whole.Fills, 0u);
                }
                uint16_t first, second;
                if (!SplitMethod(method, &first, &second) && ahead == 0) {
                    // The count from start to end, 64 bytes at a time, is the plain one.
                    ExpectSameCounts(whole, PlainCount(method, text));
                }
                for (int p = 0; p < ScanPathCount; p++) {
                    if (!ScanPathRuns(static_cast<ScanPath>(p)))
                        continue;
                    SCOPED_TRACE(std::string(ScanPathName(static_cast<ScanPath>(p))) + ", " + std::to_string(ahead) +
                                 " ahead, to " + Name(target));
                    Tuning inParts;
                    inParts.CountSplitMin = 0;
                    inParts.Scan = static_cast<ScanPath>(p);
                    MethodCounts m;
                    CountMethod(method, in, &m, inParts);
                    ExpectSameCounts(m, whole);
                }
            }
            std::fclose(in);
        }
    }
}
