/*
 * Builds repeatable pseudo-random text in a chosen encoding. A single 64-bit state is passed by
 * reference through every draw, so the order of the draws is part of the result: adding, dropping
 * or swapping one changes the text that follows for the same seed. Produce alternates double-byte
 * runs with short groups of ASCII words, taking each character from the picker for the encoding.
 * The two public functions differ in where the text ends up: WriteCorpus drains the buffer to a
 * stream as it fills, while MakeCorpus lets it grow and returns it.
 */
#include "corpus.h"

#include "codes.h"

namespace {

uint64_t Next(uint64_t &s)
{
    // splitmix64: small, fast, and the same everywhere.
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The limit must not be zero, since it is a divisor. Results run from 0 to limit - 1.
unsigned Below(uint64_t &s, unsigned limit) { return static_cast<unsigned>(Next(s) % limit); }

// No word contains '~', so ASCII text needs no escaping in HZ.
const char *const Words[] = {
    "the", "of", "and", "to", "in", "is", "file", "text", "code", "page", "table", "line", "data", "font",
    "Unicode", "Big5", "GB2312", "JIS", "version", "system", "value", "byte", "read", "write", "open",
    "close", "convert", "print", "window", "user", "time", "number", "name", "list", "start", "end",
    "2024", "1.01", "OK", "ID", "A4", "x86", "(see", "note)", "e.g.", "http://example.org/", "C++", "a",
};
constexpr unsigned WordCount = sizeof Words / sizeof Words[0];

// One double-byte character of the Chinese sets, as an 8-bit GB 2312 word.
uint16_t GbChar(uint64_t &s)
{
    const unsigned r = Below(s, 100);
    if (r < 4) {
        static const uint16_t punct[] = {0xA1A2, 0xA1A3, 0xA3AC, 0xA1B0, 0xA1B1, 0xA3BA};
        return punct[Below(s, 6)];
    }
    // Level-1 hanzi: rows 0xB0-0xD7, row 0xD7 ending at 0xF9.
    for (;;) {
        const unsigned lead = 0xB0 + Below(s, 0xD8 - 0xB0);
        const unsigned trail = 0xA1 + Below(s, 94);
        // Redrawing, rather than clamping, keeps the valid characters equally likely.
        if (lead == 0xD7 && trail > 0xF9)
            continue;
        return static_cast<uint16_t>(lead << 8 | trail);
    }
}

uint16_t Big5Char(uint64_t &s)
{
    const unsigned r = Below(s, 100);
    if (r < 4) {
        static const uint16_t punct[] = {0xA141, 0xA143, 0xA144, 0xA15D, 0xA15E, 0xA1A7};
        return punct[Below(s, 6)];
    }
    // Level-1 hanzi: 0xA440-0xC67E, trails 0x40-0x7E and 0xA1-0xFE.
    for (;;) {
        const unsigned lead = 0xA4 + Below(s, 0xC7 - 0xA4);
        unsigned trail = Below(s, 157);
        // The 157 trails form two ranges: 0 to 62 give 0x40-0x7E and 63 to 156 give 0xA1-0xFE.
        trail = trail < 63 ? 0x40 + trail : 0xA1 + (trail - 63);
        if (lead == 0xC6 && trail > 0x7E)
            continue;
        return static_cast<uint16_t>(lead << 8 | trail);
    }
}

// JIS X 0208 as a 7-bit word: kana, punctuation and level-1 kanji, in about
// the mix of running Japanese text.
uint16_t JisChar(uint64_t &s)
{
    const unsigned r = Below(s, 100);
    if (r < 40)
        return static_cast<uint16_t>(0x2421 + Below(s, 83)); // hiragana
    if (r < 50)
        return static_cast<uint16_t>(0x2521 + Below(s, 86)); // katakana
    if (r < 55) {
        static const uint16_t punct[] = {0x2122, 0x2123, 0x2124, 0x2125, 0x2156, 0x2157};
        return punct[Below(s, 6)];
    }
    for (;;) { // level-1 kanji: rows 16-47, row 47 ending at cell 51
        const unsigned row = 16 + Below(s, 32);
        const unsigned cell = 1 + Below(s, 94);
        if (row == 47 && cell > 51)
            continue;
        return static_cast<uint16_t>((row + 0x20) << 8 | (cell + 0x20));
    }
}

uint16_t Jis2Sjis(uint16_t w)
{
    const unsigned row = (w >> 8) - 0x20, cell = (w & 0xFF) - 0x20;
    // Two rows share a lead byte, and leads jump from 0x9F (row 62) to 0xE0 (row 63). Row 16, cell
    // 1 (0x3021) gives lead 0x88 and, the row being even, trail 0x9F.
    const unsigned lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    unsigned trail;
    if (row % 2)
        trail = cell + (cell <= 63 ? 0x3F : 0x40);
    else
        trail = cell + 0x9E;
    return static_cast<uint16_t>(lead << 8 | trail);
}

// The character in the corpus's own encoding, lead byte high.
uint16_t Char(uint16_t code, uint64_t &s)
{
    switch (code) {
    case BIG5: return Big5Char(s);
    case GB: return GbChar(s);
    // Removes the high bit of both bytes: 0xB0A1 becomes 0x3021.
    case HZ: return static_cast<uint16_t>(GbChar(s) - 0x8080);
    case SJIS: return Jis2Sjis(JisChar(s));
    case JIS: return JisChar(s);
    default: return static_cast<uint16_t>(JisChar(s) + 0x8080); // EUC
    }
}

long long Produce(uint16_t code, unsigned long long bytes, uint64_t seed, unsigned wide, std::string &buf, FILE *out)
{
    uint64_t s = seed * 0x100000001B3ULL + code;
    const char *in = code == HZ ? "~{" : "\x1B$B";
    const char *outseq = code == HZ ? "~}" : "\x1B(B";
    const bool shifted = code == HZ || code == JIS;
    unsigned long long total = 0, dbytes = 0, flushed = 0;
    unsigned column = 0;
    bool open = false;
    auto flush = [&]() {
        // Without a stream this succeeds and leaves the buffer alone, which is how the whole
        // corpus stays in memory.
        if (!out || buf.empty())
            return true;
        if (fwrite(buf.data(), 1, buf.size(), out) != buf.size())
            return false;
        flushed += buf.size();
        buf.clear();
        return true;
    };
    while (total < bytes) {
        const size_t before = buf.size();
        // Steers towards the requested share: at 100 bytes with 60 double-byte and wide 70, 6000 <
        // 7000 picks another double-byte run. At the start 0 < 0 is false, so a mixed corpus opens
        // with ASCII, and 100 needs its own test.
        if (wide >= 100 || (wide > 0 && dbytes * 100 < total * wide)) {
            // A run of double-byte characters.
            if (shifted && !open) {
                buf += in;
                open = true;
            }
            const unsigned count = 2 + Below(s, 23);
            for (unsigned k = 0; k < count; k++) {
                const uint16_t w = Char(code, s);
                buf.push_back(static_cast<char>(w >> 8));
                buf.push_back(static_cast<char>(w & 0xFF));
            }
            dbytes += 2 * count;
            column += 2 * count;
        } else {
            // A few ASCII words, with a line end once the line is long.
            if (open) {
                // Leaving double-byte mode first keeps words and line ends in single-byte mode.
                buf += outseq;
                open = false;
            }
            const unsigned count = 1 + Below(s, 4);
            buf.push_back(' ');
            for (unsigned k = 0; k < count; k++) {
                buf += Words[Below(s, WordCount)];
                buf.push_back(' ');
            }
            column += static_cast<unsigned>(buf.size() - before);
            if (column > 72) {
                buf += Below(s, 8) ? "\n" : "\r\n";
                column = 0;
            }
        }
        total += buf.size() - before;
        if (buf.size() >= (1u << 20) && !flush())
            return -1;
    }
    if (open) {
        buf += outseq;
        // The closing sequence is two bytes in HZ and three in JIS.
        total += 3 - (code == HZ);
    }
    if (!flush())
        return -1;
    return static_cast<long long>(out ? flushed : total);
}

} // namespace

long long WriteCorpus(uint16_t code, unsigned long long bytes, uint64_t seed, FILE *out, unsigned wide)
{
    std::string buf;
    // The slack holds the last step past 1 MiB, under 100 bytes, so the buffer need not grow.
    buf.reserve((1u << 20) + 256);
    return Produce(code, bytes, seed, wide, buf, out);
}

std::string MakeCorpus(uint16_t code, size_t bytes, uint64_t seed, unsigned wide)
{
    std::string buf;
    buf.reserve(bytes + 256);
    Produce(code, bytes, seed, wide, buf, nullptr);
    return buf;
}
