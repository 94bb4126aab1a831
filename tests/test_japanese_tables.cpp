// The Japanese code tables SJIS_B5 and B5_SJIS, methods 3, 4, 5, 18, 19 and 20,
// and whole files through them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "support.h"
#include "tables/tables.h"
#include "trcode.h"

namespace {

// The source codes of each table in table order, listed from the layouts (not
// computed by index arithmetic as the methods do).
std::vector<uint16_t> SjisOrder()
{
    std::vector<uint16_t> codes;
    for (int lead = 0x81; lead <= 0xEA; lead = lead == 0x9F ? 0xE0 : lead + 1)
        for (int trail = 0x40; trail <= 0xFC; trail++)
            if (trail != 0x7F && (lead << 8 | trail) <= 0xEAF6)
                codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
    return codes;
}

std::vector<uint16_t> Big5Order(int first_lead, int last_lead)
{
    std::vector<uint16_t> codes;
    for (int lead = first_lead; lead <= last_lead; lead++)
        for (int trail = 0x40; trail <= 0xFE; trail++)
            if (trail <= 0x7E || trail >= 0xA1)
                codes.push_back(static_cast<uint16_t>(lead << 8 | trail));
    return codes;
}

std::vector<uint16_t> B5SjisOrder()
{
    std::vector<uint16_t> codes = Big5Order(0xA1, 0xFE);
    const std::vector<uint16_t> lead81 = Big5Order(0x81, 0x81);
    codes.insert(codes.end(), lead81.begin(), lead81.begin() + 77);
    return codes;
}

std::map<uint16_t, size_t> IndexOf(const std::vector<uint16_t> &order)
{
    std::map<uint16_t, size_t> index;
    for (size_t k = 0; k < order.size(); k++)
        index[order[k]] = k;
    return index;
}

const std::map<uint16_t, size_t> &SjisIndex()
{
    static const auto index = IndexOf(SjisOrder());
    return index;
}

const std::map<uint16_t, size_t> &B5SjisIndex()
{
    static const auto index = IndexOf(B5SjisOrder());
    return index;
}

const std::map<uint16_t, size_t> &B5GbIndex()
{
    static const auto index = IndexOf(Big5Order(0xA1, 0xF9));
    return index;
}

uint16_t SjisB5(uint16_t sjis) { return SJIS_B5[SjisIndex().at(sjis)]; }
uint16_t B5Sjis(uint16_t big5) { return B5_SJIS[B5SjisIndex().at(big5)]; }

// Whether Windows code page 932 (as the C library's iconv has it) assigns a
// character to a Shift-JIS code.
bool IsCp932(uint16_t code)
{
    static iconv_t cd = iconv_open("UTF-8", "CP932");
    char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    char out[8];
    char *ip = in, *op = out;
    size_t il = 2, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0;
}

constexpr uint16_t B5_FILL = 0xA140;
constexpr uint16_t SJIS_FILL = 0x8140;

// The bopomofo and tone marks in Big5 order, as the unassigned cells place them.
std::vector<uint16_t> Bopomofo()
{
    std::vector<uint16_t> codes;
    for (int c = 0xA374; c <= 0xA37E; c++)
        codes.push_back(static_cast<uint16_t>(c));
    for (int c = 0xA3A1; c <= 0xA3BF; c++)
        codes.push_back(static_cast<uint16_t>(c));
    return codes;
}

} // namespace

TEST(JapaneseTables, NamedCells)
{
    struct Case { bool sjis_b5; uint16_t code, entry; };
    const Case cases[] = {
        // Entry 0 and the last entries.
        {true, 0x8140, 0xA140}, {true, 0xEAF6, 0xA140},
        {false, 0xA140, 0x8140}, {false, 0xFEFE, 0x8140}, {false, 0x81AE, 0x878F},
        // The same character; a Japanese form and its traditional form meet.
        {true, 0x88EA, 0xA440}, {true, 0x8C7C, 0xAAE5}, {true, 0x889F, 0xA8C8}, {true, 0x98B1, 0xA8C8},
        {true, 0x82A0, 0xC6E8}, {true, 0xE8AE, 0xC6D7},
        // Traditional forms, and three kanji sent elsewhere although Big5 holds them.
        {true, 0x8977, 0xC5E6}, {true, 0x897E, 0xB6EA}, {true, 0x8D91, 0xB0EA}, {true, 0x8A77, 0xBEC7},
        {true, 0x8B43, 0xAEF0}, {true, 0x8D4C, 0xBC73}, {true, 0x91F2, 0xBF41}, {true, 0x907D, 0xB9CF},
        {true, 0x8A83, 0xC26D}, {true, 0x8ACA, 0xC5F8}, {true, 0x9360, 0xB6C7},
        // Keep the fill although Big5 holds them (① of row 13, ゜ ¨ ￣ ′ № ℡, four
        // kanji), and three Chinese simplified forms.
        {true, 0x8740, 0xA140}, {true, 0x8749, 0xA140}, {true, 0x814B, 0xA140}, {true, 0x814E, 0xA140},
        {true, 0x8150, 0xA140}, {true, 0x818C, 0xA140}, {true, 0x8782, 0xA140}, {true, 0x8784, 0xA140},
        {true, 0x90F1, 0xA140}, {true, 0x9158, 0xA140}, {true, 0x96E1, 0xA140}, {true, 0xE256, 0xA140},
        {true, 0x98A2, 0xA140}, {true, 0x98B8, 0xA140}, {true, 0x9972, 0xA140},
        // 喰 there and back; the three of the lead-0x81 area that keep their own Big5 codes.
        {true, 0x8BF2, 0x8140}, {false, 0x8140, 0x8BF2},
        {true, 0x96AE, 0xD34E}, {true, 0x927D, 0xB5AE}, {true, 0x8158, 0xC6E0},
        // JIS row 84.
        {true, 0xEA9F, 0xB3F3}, {true, 0xEAA0, 0xE25C}, {true, 0xEAA4, 0xBAB3}, {true, 0xEAA5, 0xA140},
        // B5_SJIS: the Japanese form wins; a kanji kept to itself stays so.
        {false, 0xA8C8, 0x889F}, {false, 0xA8E0, 0x8E99}, {false, 0xB3F2, 0x88CD}, {false, 0xB77C, 0x89EF},
        {false, 0xB0EA, 0x8D91}, {false, 0xC5E6, 0x8977}, {false, 0xB56F, 0x94AD}, {false, 0xBBA1, 0x90E0},
        {false, 0xAAE5, 0x8C7C}, {false, 0xC3C0, 0xE559}, {false, 0xA440, 0x88EA}, {false, 0xC6E7, 0x829F},
        // The nine signs go to row 13, not to row 2 (⊥ not 0x81DB).
        {false, 0xA1D4, 0x8795}, {false, 0xA1DC, 0x8790}, {false, 0xA1DD, 0x8791}, {false, 0xA1E4, 0x879B},
        {false, 0xA1E5, 0x879C}, {false, 0xA1E6, 0x8796}, {false, 0xA1E7, 0x8797}, {false, 0xA1EC, 0x8792},
        {false, 0xA1EE, 0x879A},
        // Rule 3 of B5_SJIS, and some fills.
        {false, 0xA741, 0x93F0}, {false, 0xA947, 0x8EF4}, {false, 0xC5E9, 0x91CC}, {false, 0xBA51, 0x92CD},
        {false, 0xC6AA, 0x8140}, {false, 0xA66F, 0x8140}, {false, 0xA970, 0x8140}, {false, 0xFAFE, 0x8140},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.sjis_b5 ? SjisB5(c.code) : B5Sjis(c.code), c.entry)
            << (c.sjis_b5 ? "SJIS_B5 " : "B5_SJIS ") << std::hex << c.code;
}

// Where several Shift-JIS codes reach one Big5 code, B5_SJIS takes the lower
// JIS level, then the same character, then the lower code. Each case names
// the codes that tie, so the tie itself is checked too.
TEST(JapaneseTables, InverseTieBreak)
{
    struct Case { uint16_t big5, wins; std::vector<uint16_t> loses; };
    const Case cases[] = {
        // The Japanese form in level 1 over the same character in level 2.
        {0xA8C8, 0x889F, {0x98B1}},         // 亞 to 亜, not 亞
        {0xA8E0, 0x8E99, {0x995A}},         // 兒 to 児
        {0xB3F2, 0x88CD, {0x9AA1}},         // 圍 to 囲
        {0xB77C, 0x89EF, {0x98F0}},         // 會 to 会
        {0xB0EA, 0x8D91, {0x9A9B, 0x9AA0}}, // 國 to 国
        {0xC5E6, 0x8977, {0xE983}},         // 驛 to 駅
        {0xB56F, 0x94AD, {0xE1A2}},         // 發 to 発
        {0xB5A1, 0x918B, {0xE278}},         // 窗 to 窓
        // One level: the same character over a lower code.
        {0xACEE, 0x8F48, {0x88AA}},         // 秋 to 秋, not 穐
        {0xC273, 0xE067, {0x9A88}},         // 瀏 to 瀏, not 嚠
        {0xBBF2, 0x9BF5, {0x9BF4}},         // 麼 to 麼, not 幺
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SjisB5(c.wins), c.big5) << std::hex << c.wins;
        for (uint16_t other : c.loses)
            EXPECT_EQ(SjisB5(other), c.big5) << std::hex << other;
        EXPECT_EQ(B5Sjis(c.big5), c.wins) << std::hex << c.big5;
    }
}

// Characters that real text lost to the fill or changed, through each
// direction's tables (methods 6, 1, 18, 3 and 19; GB to SJIS is 6, then 3
// on the Big5 intermediate).
TEST(JapaneseTables, CharactersOfRealText)
{
    enum Pair { GbBig5, Big5Gb, SjisBig5, Big5Sjis, GbSjis, SjisGb };
    struct Case { Pair pair; uint16_t code, entry; };
    const Case cases[] = {
        {GbBig5, 0xB5B1, 0xB7ED}, {GbBig5, 0xBEBB, 0xB262}, // 当 當, 净 淨
        {GbBig5, 0xBCF8, 0xC5B2}, {GbBig5, 0xCFD0, 0xB6A2}, // 鉴 鑑, 闲 閒
        {Big5Gb, 0xED4C, 0xBDA9}, {Big5Gb, 0xB564, 0xCBD5}, // 殭 僵, 甦 苏
        {Big5Gb, 0xB6EF, 0xDAA3}, {Big5Gb, 0xE054, 0xB7E1}, // 塚 冢, 豊 丰
        // 録 毎 閲 巻 繋 渉 齢 寛 噛 歩 顔 壱 to 錄 每 閱 卷 繫 涉 齡 寬 嚙 步 顏 壹
        {SjisBig5, 0x985E, 0xBFFD}, {SjisBig5, 0x9688, 0xA843}, {SjisBig5, 0x897B, 0xBE5C},
        {SjisBig5, 0x8AAA, 0xA8F7}, {SjisBig5, 0x8C71, 0xC3B4}, {SjisBig5, 0x8FC2, 0xAF41},
        {SjisBig5, 0x97EE, 0xC4D6}, {SjisBig5, 0x8AB0, 0xBC65}, {SjisBig5, 0x8A9A, 0xEFBF},
        {SjisBig5, 0x95E0, 0xA842}, {SjisBig5, 0x8AE7, 0xC343}, {SjisBig5, 0x88EB, 0xB3FC},
        // 錄 每 閱 步 寬 繫 涉 come back; 瀏 and 麼 stay; 菸 to 煙
        {Big5Sjis, 0xBFFD, 0x985E}, {Big5Sjis, 0xA843, 0x9688}, {Big5Sjis, 0xBE5C, 0x897B},
        {Big5Sjis, 0xA842, 0x95E0}, {Big5Sjis, 0xBC65, 0x8AB0}, {Big5Sjis, 0xC3B4, 0x8C71},
        {Big5Sjis, 0xAF41, 0x8FC2}, {Big5Sjis, 0xC273, 0xE067}, {Big5Sjis, 0xBBF2, 0x9BF5},
        {Big5Sjis, 0xB5D2, 0x898C},
        // 汙 勛 to 汚 勲: SJIS_B5 sends 汚 and 勲 to 污 and 勳, so only their
        // variants bring them back; 氯 keeps the fill (綠 is no form of it)
        {Big5Sjis, 0xA6BE, 0x8998}, {Big5Sjis, 0xB3D4, 0x8C4D}, {Big5Sjis, 0xB4E2, 0x8140},
        // 录 当 每 步 阅 宽 净 涉 瘦 污 秋 to 録 当 毎 歩 閲 寛 浄 渉 痩 汚 秋
        {GbSjis, 0xC2BC, 0x985E}, {GbSjis, 0xB5B1, 0x9396}, {GbSjis, 0xC3BF, 0x9688},
        {GbSjis, 0xB2BD, 0x95E0}, {GbSjis, 0xD4C4, 0x897B}, {GbSjis, 0xBFED, 0x8AB0},
        {GbSjis, 0xBEBB, 0x8FF2}, {GbSjis, 0xC9E6, 0x8FC2}, {GbSjis, 0xCADD, 0x9189},
        {GbSjis, 0xCEDB, 0x8998}, {GbSjis, 0xC7EF, 0x8F48},
        // 録 毎 閲 巻 繋 to 录 每 阅 卷 系
        {SjisGb, 0x985E, 0xC2BC}, {SjisGb, 0x9688, 0xC3BF}, {SjisGb, 0x897B, 0xD4C4},
        {SjisGb, 0x8AAA, 0xBEED}, {SjisGb, 0x8C71, 0xCFB5},
    };
    const auto tr = [](uint16_t code, uint16_t method) { return Swap(TrCode(code, method)); };
    for (const Case &c : cases) {
        uint16_t got = 0;
        switch (c.pair) {
        case GbBig5: got = tr(c.code, MethodOf(GB, BIG5)); break;
        case Big5Gb: got = tr(c.code, MethodOf(BIG5, GB)); break;
        case SjisBig5: got = tr(c.code, MethodOf(SJIS, BIG5)); break;
        case Big5Sjis: got = tr(c.code, MethodOf(BIG5, SJIS)); break;
        case GbSjis: got = tr(tr(c.code, MethodOf(GB, BIG5)), MethodOf(BIG5, SJIS)); break;
        case SjisGb: got = tr(c.code, MethodOf(SJIS, GB)); break;
        }
        EXPECT_EQ(got, c.entry) << "pair " << c.pair << " code " << std::hex << c.code;
    }
}

// Groups of cells that a rule fills in one sweep.
TEST(JapaneseTables, CyrillicRadicalsAndKana)
{
    // Cyrillic: JIS row 7 keeps the fill, and so do Big5's Cyrillic cells.
    for (int c = 0x8440; c <= 0x8491; c++) {
        if ((c < 0x8461 || c >= 0x8470) && c != 0x847F) {
            EXPECT_EQ(SjisB5(static_cast<uint16_t>(c)), B5_FILL) << std::hex << c;
        }
    }
    for (int c = 0xC7F3; c <= 0xC875; c++) {
        if (B5SjisIndex().count(static_cast<uint16_t>(c))) {
            EXPECT_EQ(B5Sjis(static_cast<uint16_t>(c)), SJIS_FILL) << std::hex << c;
        }
    }
    // The ETEN radicals keep the fill in B5_SJIS, 隶 0xC6D7 among them.
    for (int c = 0xC6BF; c <= 0xC6D7; c++)
        EXPECT_EQ(B5Sjis(static_cast<uint16_t>(c)), SJIS_FILL) << std::hex << c;
    // Kana, both ways: hiragana ぁ-ん from Big5 0xC6E7, katakana ァ-ヶ from 0xC77B.
    const std::vector<uint16_t> big5 = Big5Order(0xC6, 0xC7);
    auto from = [&](uint16_t first) { return std::find(big5.begin(), big5.end(), first) - big5.begin(); };
    const std::vector<uint16_t> sjis = SjisOrder();
    const long hira = std::find(sjis.begin(), sjis.end(), 0x829F) - sjis.begin();
    const long kata = std::find(sjis.begin(), sjis.end(), 0x8340) - sjis.begin();
    for (long k = 0; k < 83; k++) {
        EXPECT_EQ(SjisB5(sjis[hira + k]), big5[from(0xC6E7) + k]) << std::hex << sjis[hira + k];
        EXPECT_EQ(B5Sjis(big5[from(0xC6E7) + k]), sjis[hira + k]);
    }
    for (long k = 0; k < 86; k++) {
        EXPECT_EQ(SjisB5(sjis[kata + k]), big5[from(0xC77B) + k]) << std::hex << sjis[kata + k];
        EXPECT_EQ(B5Sjis(big5[from(0xC77B) + k]), sjis[kata + k]);
    }
}

// Bopomofo are read from 0x84EE and written from 0x8540, so they come back
// shifted by 15 cells, and the tone marks written last come back as the fill.
TEST(JapaneseTables, BopomofoShift)
{
    const std::vector<uint16_t> bopomofo = Bopomofo();
    ASSERT_EQ(bopomofo.size(), 42u);
    for (size_t k = 0; k < bopomofo.size(); k++) {
        const uint16_t written = B5Sjis(bopomofo[k]);
        EXPECT_EQ(written, 0x8540 + k);
        const uint16_t back = SjisB5(written);
        EXPECT_EQ(back, k + 15 < bopomofo.size() ? bopomofo[k + 15] : B5_FILL) << std::hex << bopomofo[k];
    }
    EXPECT_EQ(SjisB5(0x84EE), 0xA374);
    EXPECT_EQ(SjisB5(0x8540), 0xA3A5);
}

// Every fixed pair of the two Japanese tables (symbol pairs, lead-0x81 area,
// unassigned cells, JIS row 84), from the fixture.
TEST(JapaneseTables, PairLists)
{
    std::istringstream in(ReadFixture("japanese_pairs.txt"));
    std::string line;
    int pairs = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string table;
        unsigned source, entry;
        fields >> table >> std::hex >> source >> entry;
        ASSERT_TRUE(table == "SJIS_B5" || table == "B5_SJIS") << line;
        const uint16_t got = table == "SJIS_B5" ? SjisB5(static_cast<uint16_t>(source))
                                                : B5Sjis(static_cast<uint16_t>(source));
        EXPECT_EQ(got, entry) << line;
        pairs++;
    }
    // Symbol pairs 18 + 29, lead-0x81 area 77 + 77, unassigned cells 51 + 51,
    // JIS row 84 6.
    EXPECT_EQ(pairs, 309);
}

// The exact counts: cells without a character, the lead-0x81 area there and
// back; and about 5,890 Shift-JIS characters there and back.
TEST(JapaneseTables, Figures)
{
    ASSERT_TRUE(IsCp932(0x889F) && !IsCp932(0x81AD)) << "iconv has no usable CP932";
    int characters = 0, empty_fill = 0, empty_listed = 0, back = 0;
    for (uint16_t code : SjisOrder()) {
        const uint16_t big5 = SjisB5(code);
        if (!IsCp932(code)) {
            (big5 == B5_FILL ? empty_fill : empty_listed)++;
            continue;
        }
        characters++;
        if (big5 != B5_FILL && B5SjisIndex().count(big5) && B5Sjis(big5) == code)
            back++;
    }
    EXPECT_EQ(characters, 6962);
    EXPECT_EQ(empty_fill, 877);
    EXPECT_EQ(empty_listed, 51);
    EXPECT_NEAR(back, 5890, 5890 * 0.02);

    int lead81_back = 0;
    for (uint16_t big5 : Big5Order(0x81, 0x81)) {
        if (!B5SjisIndex().count(big5))
            continue;
        const uint16_t sjis = B5Sjis(big5);
        EXPECT_NE(sjis, SJIS_FILL) << std::hex << big5;
        lead81_back += SjisB5(sjis) == big5;
    }
    EXPECT_EQ(lead81_back, 74);
}

TEST(JapaneseMethods, EdgeCases)
{
    struct Case { uint16_t method, code, wordno; };
    const Case cases[] = {
        {MethodOf(BIG5, SJIS), 0xA440, 0x88EA}, {MethodOf(BIG5, SJIS), 0xA140, 0x8140},
        {MethodOf(BIG5, SJIS), 0x8140, 0x8BF2}, {MethodOf(BIG5, SJIS), 0x81AE, 0x878F},
        {MethodOf(BIG5, SJIS), 0x81AF, 0x8140}, {MethodOf(BIG5, SJIS), 0xA0FE, 0x8140},
        {MethodOf(BIG5, SJIS), 0xA100, 0x8140}, {MethodOf(BIG5, SJIS), 0x8040, 0x8140},
        {MethodOf(BIG5, SJIS), 0xA1E6, 0x8796}, {MethodOf(BIG5, JIS), 0xA440, 0x306C},
        {MethodOf(BIG5, JIS), 0xA100, 0x2121},  {MethodOf(BIG5, EUC), 0xA440, 0xB0EC},
        {MethodOf(BIG5, EUC), 0xA100, 0xA1A1},  {MethodOf(SJIS, BIG5), 0x88EA, 0xA440},
        {MethodOf(SJIS, BIG5), 0x8140, 0xA140}, {MethodOf(SJIS, BIG5), 0x817F, 0},
        {MethodOf(SJIS, BIG5), 0x81FD, 0},      {MethodOf(SJIS, BIG5), 0xA0A0, 0},
        {MethodOf(SJIS, BIG5), 0xEAF6, 0xA140}, {MethodOf(SJIS, BIG5), 0xEAF7, 0},
        {MethodOf(SJIS, BIG5), 0xF040, 0},      {MethodOf(SJIS, BIG5), 0x8BF2, 0x8140},
        {MethodOf(SJIS, GB), 0x88EA, 0xD2BB},   {MethodOf(SJIS, GB), 0x8140, 0xA1A1},
        {MethodOf(SJIS, GB), 0x8BF2, 0xA1A1},   {MethodOf(SJIS, GB), 0xEAF7, 0},
        {MethodOf(SJIS, HZ), 0x88EA, 0x523B},   {MethodOf(SJIS, HZ), 0x8140, 0x2121},
        {MethodOf(SJIS, HZ), 0x8BF2, 0x2121},   {MethodOf(SJIS, HZ), 0xEAF7, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrCode(c.code, c.method), Swap(c.wordno)) << "method " << c.method << " code " << std::hex << c.code;
}

// Every code word through each method, against the tables read by position:
// a code whose position is listed reads its entry; every other code is
// rejected (0x8140 for methods 3-5, 0 for 18-20). The asan run shows that no
// read falls outside a table.
TEST(JapaneseMethods, EveryCodeWord)
{
    for (unsigned w = 0; w <= 0xFFFF; w++) {
        const uint16_t code = static_cast<uint16_t>(w);
        const auto b5 = B5SjisIndex().find(code);
        const uint16_t sjis = b5 == B5SjisIndex().end() ? SJIS_FILL : B5_SJIS[b5->second];
        const auto sj = SjisIndex().find(code);
        const uint16_t big5 = sj == SjisIndex().end() ? 0 : SJIS_B5[sj->second];
        uint16_t gb = 0;
        if (big5 != 0) {
            const auto g = B5GbIndex().find(big5);
            gb = B5_GB[g == B5GbIndex().end() ? 0 : g->second];
        }
        ASSERT_EQ(TrCode(code, MethodOf(BIG5, SJIS)), Swap(sjis)) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(BIG5, JIS)), Swap(SjisToJis(sjis))) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(BIG5, EUC)), Swap(static_cast<uint16_t>(SjisToJis(sjis) + 0x8080)))
            << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(SJIS, BIG5)), Swap(big5)) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(SJIS, GB)), Swap(gb)) << std::hex << w;
        ASSERT_EQ(TrCode(code, MethodOf(SJIS, HZ)), Swap(gb ? static_cast<uint16_t>(gb - 0x8080) : 0)) << std::hex << w;
    }
}

// Real mixed Japanese text through StartTransfer, byte for byte. The Big5
// source of the last three is the SJIS to BIG5 target (lead-0x81 codes and all).
TEST(JapaneseTransfer, MixedText)
{
    struct Case { uint16_t method; const char *source, *expected; };
    const Case cases[] = {
        {MethodOf(SJIS, BIG5), "japanese_sjis.txt", "japanese_sjis_to_big5.txt"},
        {MethodOf(SJIS, GB), "japanese_sjis.txt", "japanese_sjis_to_gb.txt"},
        {MethodOf(SJIS, HZ), "japanese_sjis.txt", "japanese_sjis_to_hz.txt"},
        {MethodOf(BIG5, SJIS), "japanese_sjis_to_big5.txt", "japanese_big5_to_sjis.txt"},
        {MethodOf(BIG5, JIS), "japanese_sjis_to_big5.txt", "japanese_big5_to_jis.txt"},
        {MethodOf(BIG5, EUC), "japanese_sjis_to_big5.txt", "japanese_big5_to_euc.txt"},
    };
    for (const Case &c : cases) {
        const std::string expected = ReadFixture(c.expected);
        ASSERT_FALSE(expected.empty()) << c.expected;
        const std::string got = Transfer(c.method, ReadFixture(c.source));
        EXPECT_EQ(Hex(got), Hex(expected)) << "method " << c.method << ", " << c.expected;
    }
}
