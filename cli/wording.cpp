/*
 * Turns what a job found into text for people: the place and bytes of an invalid source character,
 * the totals and commonest losses of a report, the warning after a lossy conversion, and names
 * with control bytes escaped. InvalidText and ShownName return strings and print nothing, while
 * PrintReport and PrintLoss write to standard error. No state is kept between calls, so they need
 * no particular order.
 */
#include "wording.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codes.h"
#include "trcode.h"
#include "unicode.h"

namespace {

const char Program[] = "tolvane-cli";

// Characters below 0x20 and DEL give an empty string, on which CharName shows the number alone.
// U+4E2D takes the three-byte branch and becomes E4 B8 AD.
std::string Utf8Of(uint32_t ch)
{
    if (ch < 0x20 || ch == 0x7F)
        return "";
    std::string s;
    if (ch < 0x80) {
        s += static_cast<char>(ch);
    } else if (ch < 0x800) {
        s += static_cast<char>(0xC0 | ch >> 6);
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        s += static_cast<char>(0xE0 | ch >> 12);
        s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | ch >> 18);
        s += static_cast<char>(0x80 | (ch >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (ch >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return s;
}

std::string CharName(uint32_t ch)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", ch);
    const std::string glyph = Utf8Of(ch);
    return glyph.empty() ? buf : glyph + " " + buf;
}

// One of the six encodings' code words, with its character where it has one.
std::string WordName(uint16_t code, uint16_t word)
{
    uint32_t ch = 0;
    // CharOfCode knows only 8-bit sets, so other words are moved into one first: HZ 0x2121 plus
    // 0x8080 is GB 0xA1A1; EUC 0xA1A1 less 0x8080 is JIS 0x2121, which JisToSjis takes on to
    // Shift-JIS. A word with no character leaves ch at 0 and is shown as its number only.
    if (code == BIG5 || code == GB || code == SJIS)
        ch = CharOfCode(code, word);
    else if (code == HZ)
        ch = CharOfCode(GB, static_cast<uint16_t>(word + 0x8080));
    else if (code == JIS)
        ch = CharOfCode(SJIS, JisToSjis(word));
    else if (code == EUC)
        ch = CharOfCode(SJIS, JisToSjis(static_cast<uint16_t>(word - 0x8080)));
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", word);
    return ch ? std::string(buf) + " " + Utf8Of(ch) : buf;
}

} // namespace

std::string InvalidText(const InvalidByte &b)
{
    char head[160];
    std::snprintf(head, sizeof head, "Source file is not valid %s: line %llu, column %llu (byte %llu):",
                  CodeName(b.code), static_cast<unsigned long long>(b.line), static_cast<unsigned long long>(b.column),
                  static_cast<unsigned long long>(b.offset));
    std::string text = head;
    // b.length must stay within b.bytes; each byte adds five characters, such as " 0xE4".
    for (unsigned k = 0; k < b.length; k++) {
        char byte[8];
        std::snprintf(byte, sizeof byte, " 0x%02X", b.bytes[k]);
        text += byte;
    }
    if (b.more)
        text += " \u2026";
    if (b.why)
        text += std::string(" (") + b.why + ")";
    return text;
}

void PrintReport(const Conversion &c, const JobCounts &counts)
{
    std::fprintf(stderr,
                 "%s: report: %llu characters converted, %llu became the fill, %llu byte pairs rejected "
                 "(two zero bytes), %llu invalid bytes\n",
                 Program, static_cast<unsigned long long>(counts.chars), static_cast<unsigned long long>(counts.fills),
                 static_cast<unsigned long long>(counts.rejected), static_cast<unsigned long long>(counts.invalid));
    // A copy is sorted, since counts is const; the stable sort leaves characters of equal Count in
    // the order counts.filled has them.
    std::vector<FillChar> fills = counts.filled;
    std::stable_sort(fills.begin(), fills.end(), [](const FillChar &a, const FillChar &b) { return a.Count > b.Count; });
    if (fills.size() > 10)
        fills.resize(10);
    // counts.sourceWords says how to read f.Char: as a code word of c.source, or as a Unicode
    // character.
    for (const FillChar &f : fills)
        std::fprintf(stderr, "%s: report:   %s: %llu time%s, first on line %llu\n", Program,
                     (counts.sourceWords ? WordName(c.source, static_cast<uint16_t>(f.Char)) : CharName(f.Char)).c_str(),
                     static_cast<unsigned long long>(f.Count), f.Count == 1 ? "" : "s",
                     static_cast<unsigned long long>(f.First));
}

std::string ShownName(const std::string &name)
{
    std::string shown;
    shown.reserve(name.size());
    for (const char ch : name) {
        // Unsigned, because a signed char would make UTF-8 bytes negative and fail the test below;
        // bytes from 0x80 up thus pass unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte >= 0x20 && byte != 0x7F) {
            shown += ch;
        } else if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\t') {
            shown += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            shown += hex;
        }
    }
    return shown;
}

namespace {

std::string Many(uint64_t n, const char *one, const char *more)
{
    return std::to_string(n) + " " + (n == 1 ? one : more);
}

} // namespace

void PrintLoss(const std::string &file, const JobCounts &counts, bool kana)
{
    std::string line = std::string(Program) + ": not converted whole: " +
                       Many(counts.fills, "character became", "characters became") + " the fill, " +
                       Many(counts.rejected, "byte pair", "byte pairs") + " written as two zero bytes, " +
                       Many(counts.invalid, "invalid byte", "invalid bytes");
    // Both branches leave a parenthesis open for the --report text below to close.
    if (kana)
        line += ", half-width katakana read as pairs among them (--standard converts them; ";
    else
        line += " (";
    line += "--report names the ten most frequent and their lines): " + file;
    // The line goes through %s so that a percent sign in the file name is not read as a format.
    std::fprintf(stderr, "%s\n", line.c_str());
}
