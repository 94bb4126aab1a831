#include "detect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <uchardet.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "codec.h"
#include "codes.h"
#include "message.h"
#include "job.h"
#include "target.h"
#include "unicode.h"
#include "wording.h"

namespace {

// uchardet's names for the encodings we have. Its GB18030 stands for GB 2312
// too (GB 2312 is a subset); the validation decides.
struct SaidName {
    const char *said;
    uint16_t code;
};
const SaidName SaidNames[] = {
    {"GB18030", GB},  {"GB2312", GB},       {"BIG5", BIG5},       {"HZ-GB-2312", HZ},
    {"SHIFT_JIS", SJIS}, {"ISO-2022-JP", JIS}, {"EUC-JP", EUC},   {"UTF-8", UTF8},
};

// Case is ignored, so uchardet's spelling may vary. Codes are 16-bit, which leaves -1 free for a
// name outside the table.
int CodeOfSaid(const std::string &said)
{
    for (const SaidName &s : SaidNames)
        if (strcasecmp(s.said, said.c_str()) == 0)
            return s.code;
    return -1;
}

// Whether the whole file is valid text of `code` (half-width katakana
// included: they belong to Shift-JIS and EUC-JP): 0, 2 when it is not, 1
// when it could not be read.
int ValidIn(const std::string &path, uint16_t code, bool standard)
{
    Conversion c;
    c.source = code;
    c.target = UTF8;
    c.standard = standard;
    c.checkOnly = true;
    c.quiet = true;
    const JobOutcome outcome = RunConversion(c, path.c_str(), nullptr);
    if (outcome.result == JobResult::Converted)
        return 0;
    return outcome.invalidFound ? 2 : 1;
}

struct StreamCloser {
    void operator()(FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, StreamCloser>;

// The file as the job reads it (a pseudo file read whole first).
File OpenRead(const std::string &path)
{
    struct stat st;
    const int fd = OpenSource(path.c_str(), &st);
    FILE *f = fd == -1 ? nullptr : fdopen(fd, "rb");
    if (!f && fd != -1)
        close(fd);
    return File(f);
}

// uchardet reads at most this much once the text has shown a byte that is
// not ASCII; an ASCII file is read to its end, where the first such byte, or
// the first shift of HZ or JIS, may be.
constexpr size_t GuessWindow = 1 << 20;

// The text weighed for each reading: this much from its first byte that is
// not ASCII (or its first shift), enough for any reading to stand out.
constexpr size_t ReadingWindow = 64 * 1024;

// ---- The evidence of the text itself ---------------------------------------
//
// Each reading of the text (GB, Big5, ...) is weighed as text of its
// language: every character that is not ASCII has a weight, the log of its
// chance among such characters of that language, against the chance of its
// bytes as random ones. The kinds of character are the levels of the sets:
// the common ideographs (GB 2312 rows 16-55, Big5 0xA440-0xC67E, JIS X 0208
// rows 16-47) weigh alike in every language, so that where two readings
// give such ideographs the other characters decide: kana, which Japanese is
// full of and Chinese lacks; the ideographs of one set's second level that
// are common in the other; punctuation; the stray Latin letters of a UTF-8
// reading of 8-bit text.

enum Language { Simplified, Traditional, Japanese, AnyCjk };

Language LanguageOf(uint16_t code)
{
    switch (code) {
    case GB:
    case HZ:
        return Simplified;
    case BIG5:
        return Traditional;
    case UTF8:
        return AnyCjk;
    default:
        return Japanese;
    }
}

// The chance of one common ideograph, in every language alike but a little
// more in Simplified Chinese, where ideographs are more of the text than in
// Japanese and fewer than in Big5; and of one letter of the Greek, Cyrillic
// or box-drawing rows, which come in runs (tables, formulas) and must weigh
// no less than the ideographs that Big5 has in their place.
constexpr double CommonChance = 1.5e-4;
constexpr double SimplifiedCommon = 1.2 * CommonChance;
constexpr double LetterChance = CommonChance;
// A character of none of the kinds below (outside the set, or in its
// vendors' and users' rows).
constexpr double StrayChance = 1e-7;

// The punctuation of Chinese and Japanese text, in every language alike
// (their codes differ from set to set, and a text read in the wrong set
// gives other signs in their place).
constexpr uint32_t Punctuation[] = {
    0x00B7, 0x2014, 0x2015, 0x201C, 0x201D, 0x2026, 0x3000, 0x3001, 0x3002, 0x3005, 0x3008, 0x3009, 0x300A,
    0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011, 0x3014, 0x3015, 0x301C, 0x30FB, 0x30FC, 0xFF01,
    0xFF08, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF5E,
};
constexpr double PunctuationChance = 0.15 / std::size(Punctuation);
// Any other sign of the sets' first rows (±×÷‘’℃...).
constexpr double SignChance = 0.005 / 100;

bool IsPunctuation(uint32_t ch) { return std::binary_search(std::begin(Punctuation), std::end(Punctuation), ch); }

// The chance of a character of GB 2312 as Simplified Chinese text has it:
// the share of the text that its kind takes, over the cells of the kind.
double SimplifiedChance(uint32_t ch)
{
    const uint16_t w = CodeOfChar(GB, ch);
    if (w < 0xA1A1)
        return StrayChance;
    const unsigned row = (w >> 8) - 0xA0;
    if (row >= 16 && row <= 55)
        return SimplifiedCommon;
    if (IsPunctuation(ch))
        return PunctuationChance;
    if (row == 1)
        return SignChance;
    if (row == 4 || row == 5)
        return 0.001 / 170; // kana: Chinese text has next to none
    if (row < 16)
        return LetterChance; // full-width letters, numbers, Greek, Cyrillic, pinyin, box drawing
    return 0.005 / 3008;     // the second level
}

double TraditionalChance(uint32_t ch)
{
    const uint16_t w = CodeOfChar(BIG5, ch);
    // The frequent block goes by strokes: its first rows, of one to five
    // strokes, hold the commonest characters of all.
    if (w >= 0xA440 && w <= 0xA5FE)
        return 3 * CommonChance;
    if (w >= 0xA640 && w <= 0xC67E)
        return CommonChance;
    if (IsPunctuation(ch))
        return PunctuationChance;
    if (w >= 0xA140 && w <= 0xA1FE)
        return SignChance;
    if (w >= 0xA240 && w <= 0xA3BF)
        return LetterChance; // numbers, full-width letters, Greek, bopomofo
    if (w >= 0xC940 && w <= 0xF9D5)
        return 0.005 / 7652; // the less frequent block
    return StrayChance; // the ETEN cells, the lead-0x81 area, none
}

double JapaneseChance(uint32_t ch)
{
    if (ch >= 0xFF61 && ch <= 0xFF9F)
        return 0.003 / 63; // half-width katakana: rare in ordinary text
    const uint16_t w = CodeOfChar(SJIS, ch);
    const unsigned hi = w >> 8, lo = w & 0xFF;
    if (hi < 0x81 || (hi > 0x9F && hi < 0xE0) || hi > 0xEF)
        return StrayChance;
    const unsigned row = (hi - (hi >= 0xE0 ? 0xC1 : 0x81)) * 2 + (lo >= 0x9F ? 2 : 1);
    if (row >= 16 && row <= 47)
        return CommonChance;
    if (IsPunctuation(ch))
        return PunctuationChance;
    switch (row) {
    case 1:
        return SignChance;
    case 4:
        return 0.30 / 83; // hiragana
    case 5:
        return 0.15 / 86; // katakana
    default:
        break;
    }
    if (row >= 48 && row <= 84)
        return 0.02 / 3390; // the second level (names hold many)
    return row <= 13 ? LetterChance : StrayChance; // letters, Greek, Cyrillic, box drawing; vendors' rows
}

// UTF-8: the text may be in any of the three languages; a character that
// none of the sets has is a letter of an alphabet (as GB or Big5 read as
// UTF-8 gives, but a text in those alphabets too) or other punctuation.
double AnyChance(uint32_t ch)
{
    const double cjk = std::max({SimplifiedChance(ch), TraditionalChance(ch), JapaneseChance(ch)});
    if (cjk > StrayChance)
        return cjk;
    if (ch >= 0xA0 && ch < 0x800)
        return SimplifiedCommon;
    if (ch >= 0x2000 && ch <= 0x206F)
        return 0.01 / 112;
    return 10 * StrayChance; // any other script: valid UTF-8 seldom comes by chance
}

// One reading of the window: whether it is valid there, and its evidence.
struct Reading {
    uint16_t code;
    bool invalid = false; // a byte of the window is invalid in it
    double weight = 0;    // the sum of the weights of its characters
    double likely = 0;    // ... of those likelier than random bytes
    uint64_t chars = 0;   // of characters that are not ASCII
};

// Japanese text runs few ideographs together, and seldom goes without kana:
// a reading as Japanese loses this much for each ideograph of a run past
// the fourth, and this much when it holds ideographs and no kana.
constexpr double RunWeight = 0.7;
constexpr unsigned RunLeast = 4;
constexpr double NoKanaWeight = 2.0;
// Where Chinese and Japanese read a text alike, Chinese is likelier: of the
// 8-bit texts that both sets hold, most are Chinese (Japanese has kana).
constexpr double JapaneseDoubt = 1.0;

// Chinese and Japanese put no lone character of theirs inside a word of
// Latin letters; UTF-8 text with an accented letter ("Jérôme") read as 8-bit
// text does: such a character costs an 8-bit reading this much, and counts
// half as much for UTF-8.
constexpr double InsideWordWeight = 5.0;

bool IsLetter(uint32_t ch) { return (ch | 0x20) >= 'a' && (ch | 0x20) <= 'z'; }

bool IsIdeograph(uint32_t ch) { return (ch >= 0x4E00 && ch <= 0x9FFF) || ch == 0x3005; }
bool IsKana(uint32_t ch) { return ch >= 0x3041 && ch <= 0x30FF && ch != 0x30FB; }

// A shift into double-byte mode is no random pair of ASCII bytes: its
// presence in 7-bit text counts for HZ or JIS this much.
constexpr double ShiftWeight = 3.0;

// A seven-bit reading's window holds a shift of its own (HZ's "~{", JIS's
// ESC $ or ESC ( I).
bool HoldsShift(uint16_t code, const std::string &w)
{
    return code == HZ ? w.find("~{") != std::string::npos
                      : w.find("\x1b$") != std::string::npos || w.find("\x1b(I") != std::string::npos;
}

// Reads the window as `code`: `atStart`, it starts the file (a byte-order
// mark may come first); `atEnd`, it ends the file (else the units that a
// read of the window may cut are left out).
Reading ReadWindow(uint16_t code, const std::string &window, bool atStart, bool atEnd, bool standard)
{
    Reading r{code};
    TextOptions opt;
    opt.Source = code;
    opt.Standard = standard;
    TextCounts counts;
    std::vector<uint32_t> run(ChunkMax + Keep);
    const auto *p = reinterpret_cast<const unsigned char *>(window.data());
    const size_t lim = atEnd || window.size() < Keep ? window.size() : window.size() - Keep;
    Decoding d{&opt, &counts, p, window.size(), 0, run.data(), 0, 0, atStart, false};
    const Language language = LanguageOf(code);
    const bool seven = Encodings[code].family == ShiftingFamily;
    // The chance of a unit's bytes at random: of 94 for a 7-bit pair, of 128
    // for a byte of 8-bit text that is not ASCII.
    const double randomByte = std::log(seven ? 94.0 : 128.0);
    unsigned ideographs = 0, together = 0;
    bool kana = false;
    bool afterLetter = false, inWord = false; // the last character a letter; one of ours after a letter
    auto endRun = [&] {
        if (language == Japanese && together > RunLeast)
            r.weight -= RunWeight * (together - RunLeast);
        together = 0;
    };
    for (size_t i = 0; i < lim && !counts.Invalid;) {
        d.n = 0;
        i = Encodings[code].decode(d, i, std::min(lim, i + ChunkMax));
        d.start = false;
        for (size_t k = 0; k < d.n; k++) {
            const uint32_t ch = run[k];
            if (inWord && IsLetter(ch)) {
                r.weight += language == AnyCjk ? InsideWordWeight / 2 : -InsideWordWeight;
                r.likely += language == AnyCjk ? InsideWordWeight / 2 : 0;
            }
            inWord = ch >= 0x80 && afterLetter;
            afterLetter = IsLetter(ch);
            if (IsIdeograph(ch)) {
                ideographs++;
                together++;
            } else {
                endRun();
                kana |= IsKana(ch);
            }
            if (ch < 0x80)
                continue;
            if (ch >= InvalidMark) {
                r.invalid = true;
                break;
            }
            const double chance = language == Simplified    ? SimplifiedChance(ch)
                                  : language == Traditional ? TraditionalChance(ch)
                                  : language == Japanese    ? JapaneseChance(ch)
                                                            : AnyChance(ch);
            const bool half = ch >= 0xFF61 && ch <= 0xFF9F;
            const int bytes = code == UTF8 ? (ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4)
                              : half       ? (code == EUC ? 2 : 1)
                                           : 2;
            const double weight = std::log(chance) + bytes * randomByte;
            r.weight += weight;
            r.likely += std::max(weight, 0.0);

            r.chars++;
        }
    }
    endRun();
    if (language == Japanese && !kana && ideographs >= 2)
        r.weight -= NoKanaWeight;
    if (language == Japanese)
        r.weight -= JapaneseDoubt;
    r.invalid |= counts.Invalid != 0;
    if (seven && HoldsShift(code, window)) {
        r.weight += ShiftWeight;
        r.likely += ShiftWeight;
    }
    return r;
}

// How much likelier than random bytes the likely characters of the text
// must be as the encoding it is taken for (two common ideographs, or one
// kana or sign of punctuation), and the whole text than as any other
// encoding it is valid in (four hundred times).
constexpr double ConfirmWeight = 1.75;
constexpr double MarginWeight = 6.0;
// Characters past which a text that one encoding alone holds whole is taken
// as that encoding's, however rare its characters.
constexpr uint64_t LongText = 64;

// Where the first byte that is not ASCII, and the first shift of HZ and of
// JIS, stand in the file (-1: none), found in one pass over it.
struct Landmarks {
    int64_t eight = -1, hz = -1, jis = -1;
    unsigned char last = 0; // the last byte seen, for a shift astride two reads
};

void FindLandmarks(Landmarks &m, const unsigned char *p, size_t n, int64_t at)
{
    if (m.eight < 0) {
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t w;
            std::memcpy(&w, p + k, 8);
            if (w & 0x8080808080808080ULL)
                break;
        }
        for (; k < n && p[k] < 0x80; k++) {
        }
        if (k < n)
            m.eight = at + static_cast<int64_t>(k);
    }
    // Each shift begins at its escape byte, which may end the last read.
    auto find = [&](int64_t &found, unsigned char escape, auto next) {
        if (found >= 0)
            return;
        if (m.last == escape && n > 0 && next(p[0]))
            found = at - 1;
        for (const unsigned char *e = p; found < 0 && (e = static_cast<const unsigned char *>(
                                                          std::memchr(e, escape, static_cast<size_t>(p + n - e)))); e++)
            if (e + 1 < p + n && next(e[1]))
                found = at + (e - p);
    };
    find(m.hz, '~', [](unsigned char c) { return c == '{'; });
    find(m.jis, 0x1B, [](unsigned char c) { return c == '$' || c == '('; });
    if (n > 0)
        m.last = p[n - 1];
}

// The encodings whose readings are weighed: the 8-bit ones and UTF-8 for
// text with a byte that is not ASCII, in the order a list of them reads.
constexpr uint16_t EightBit[] = {GB, BIG5, SJIS, EUC, UTF8};

} // namespace

Guess GuessEncoding(const std::string &path, bool standard)
{
    Guess g;
    File f = OpenRead(path);
    if (!f) {
        g.readError = g.openError = true;
        g.error = errno;
        return g;
    }
    const std::unique_ptr<struct uchardet, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
    std::vector<char> buf(65536);
    size_t fed = 0, got;
    int64_t at = 0;
    Landmarks marks;
    std::string window;
    int64_t windowAt = -1;
    while ((got = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) {
        const auto *p = reinterpret_cast<const unsigned char *>(buf.data());
        const unsigned char before = marks.last;
        if (marks.eight < 0) {
            FindLandmarks(marks, p, got, at);
            if (marks.eight >= 0) { // HZ and JIS are out: the window starts at the 8-bit text
                window.clear();
                windowAt = -1;
            }
        }
        if (windowAt < 0) {
            // The window starts just before the first byte that is not ASCII
            // (at the letter that a character may follow), else at the first
            // shift; either may be the last read's last byte.
            windowAt = marks.eight >= 0 ? std::max<int64_t>(marks.eight - 1, 0)
                       : marks.hz >= 0 && (marks.jis < 0 || marks.hz < marks.jis) ? marks.hz
                                                                                  : marks.jis;
            if (windowAt >= 0 && windowAt < at)
                window.push_back(static_cast<char>(before));
        }
        if (windowAt >= 0 && window.size() < ReadingWindow) {
            const size_t from = windowAt > at ? static_cast<size_t>(windowAt - at) : 0;
            window.append(buf.data() + from, std::min(got - from, ReadingWindow - window.size()));
        }
        at += static_cast<int64_t>(got);
        if (fed < GuessWindow) {
            uchardet_handle_data(ud.get(), buf.data(), got);
            fed += got;
        } else if (marks.eight >= 0 && window.size() >= ReadingWindow) {
            break;
        }
    }
    if (std::ferror(f.get())) {
        g.readError = true;
        g.error = errno;
        return g;
    }
    uchardet_data_end(ud.get());
    const char *said = uchardet_get_charset(ud.get());
    g.said = said ? said : "";
    g.saidCode = CodeOfSaid(g.said);

    // Seven bits: ASCII, which every encoding reads alike, unless a shift
    // of HZ or JIS makes it one of those.
    std::vector<uint16_t> codes;
    if (marks.eight >= 0)
        codes.assign(std::begin(EightBit), std::end(EightBit));
    if (marks.eight < 0 && marks.hz >= 0)
        codes.push_back(HZ);
    if (marks.eight < 0 && marks.jis >= 0)
        codes.push_back(JIS);
    const bool atEnd = windowAt >= 0 && windowAt + static_cast<int64_t>(window.size()) == at;
    std::vector<Reading> readings;
    for (uint16_t code : codes) {
        const Reading r = ReadWindow(code, window, windowAt == 0, atEnd, standard);
        if (!r.invalid)
            readings.push_back(r);
    }
    std::stable_sort(readings.begin(), readings.end(),
                     [](const Reading &a, const Reading &b) { return a.weight > b.weight; });

    // The whole file validated for the readings that may decide, the
    // likeliest first: the best valid one and the next valid one within the
    // margin of it.
    std::vector<const Reading *> valid;
    for (const Reading &r : readings) {
        if (valid.size() >= 2 || (valid.size() == 1 && valid[0]->weight - r.weight >= MarginWeight))
            break;
        const int v = ValidIn(path, r.code, standard);
        if (v == 1) {
            g.readError = true;
            return g;
        }
        if (v == 0)
            valid.push_back(&r);
    }
    if (!valid.empty()) {
        const Reading &best = *valid[0];
        const bool confirmed = best.likely >= ConfirmWeight || (valid.size() == 1 && best.chars >= LongText);
        if (confirmed && (valid.size() == 1 || best.weight - valid[1]->weight >= MarginWeight)) {
            g.code = best.code;
            return g;
        }
        g.unconfirmed = true;
    }
    if (marks.eight < 0 && valid.empty()) {
        // Seven bits whose shifts are no HZ or JIS: ASCII, unless --standard
        // would read them so.
        for (uint16_t code : codes)
            if (!standard && ValidIn(path, code, true) == 0)
                g.validStandard = code;
        g.ascii = g.validStandard < 0;
        return g;
    }
    // Every encoding that the file is valid in, for the message, in the
    // order a list of them reads (a reading invalid in the window is not).
    for (uint16_t code : codes) {
        const auto r = std::find_if(readings.begin(), readings.end(), [&](const Reading &x) { return x.code == code; });
        if (r == readings.end())
            continue;
        const bool known = std::find(valid.begin(), valid.end(), &*r) != valid.end();
        const int v = known ? 0 : ValidIn(path, code, standard);
        if (v == 1) {
            g.readError = true;
            return g;
        }
        if (v == 0)
            g.valid.push_back(code);
    }
    return g;
}
namespace {

std::string SaidText(const Guess &g)
{
    if (g.said.empty())
        return "uchardet has no guess";
    // Called only when the named encoding has failed validation or has no code here, so the
    // wording holds.
    return "uchardet says " + g.said + (g.saidCode >= 0 ? ", which it is not valid in" : "");
}

std::string ValidList(const Guess &g, const char *last)
{
    std::string list;
    for (size_t k = 0; k < g.valid.size(); k++)
        list += std::string(k == 0 ? "" : k + 1 == g.valid.size() ? last : ", ") + CodeName(g.valid[k]);
    return list;
}

// What the text leaves open, where it is valid in some encoding but does
// not confirm one.
std::string Unconfirmed(const Guess &g)
{
    return g.valid.size() == 1 ? "the text is too short to confirm it" : "the text does not tell which";
}

} // namespace

std::string GuessFailure(const Guess &g)
{
    if (g.readError)
        return g.openError ? SourceOpenError : ReadError;
    if (g.ascii || g.code >= 0)
        return "";
    if (g.validStandard >= 0)
        return std::string("Cannot tell the encoding of the source: it is valid in ") +
               CodeName(static_cast<uint16_t>(g.validStandard)) + " only as --standard reads it (give --standard)";
    if (g.unconfirmed)
        return "Cannot tell the encoding of the source: it is valid in " + ValidList(g, " and ") + ", but " +
               Unconfirmed(g) + " (give -f)";
    const std::string text = "Cannot tell the encoding of the source: " + SaidText(g) + "; ";
    if (g.valid.empty())
        return text + "it is valid in none of the encodings (give -f)";
    return text + "it is valid in " + ValidList(g, " and ") + " (give -f)";
}

std::string GuessReason(const Guess &g)
{
    if (g.error == EINVAL && g.openError)
        return "not a regular file"; // OpenSource refuses a FIFO, device or socket so
    return g.error ? std::strerror(g.error) : "";
}

int DetectFiles(const std::vector<const char *> &files, bool standard)
{
    int result = 0;
    for (const char *file : files) {
        const Guess g = GuessEncoding(file, standard);
        const std::string shown = ShownName(file);
        const char *name = shown.c_str();
        if (g.readError) {
            const std::string reason = GuessReason(g);
            std::fprintf(stderr, "%s: %s: %s%s%s\n", g.openError ? OpenCaption : ReadCaption,
                         GuessFailure(g).c_str(), name, reason.empty() ? "" : ": ", reason.c_str());
            result = 1;
        } else if (g.ascii) {
            std::printf("%s: ASCII valid\n", name);
        } else if (g.code >= 0) {
            std::printf("%s: %s valid%s\n", name, CodeName(static_cast<uint16_t>(g.code)),
                        g.code == g.saidCode ? "" : (" (" + SaidText(g) + ")").c_str());
        } else if (g.unconfirmed) {
            std::printf("%s: valid in %s; %s\n", name, ValidList(g, " and ").c_str(), Unconfirmed(g).c_str());
            result = 1;
        } else {
            const std::string said = g.saidCode >= 0 ? CodeName(static_cast<uint16_t>(g.saidCode))
                                     : g.said.empty() ? "unknown" : g.said;
            std::printf("%s: %s not valid%s%s\n", name, said.c_str(),
                        g.validStandard >= 0 ? " (valid with --standard)" : "",
                        g.valid.empty() ? "" : ("; valid in " + ValidList(g, " and ")).c_str());
            result = 1;
        }
    }
    return std::fflush(stdout) == 0 ? result : 1;
}
