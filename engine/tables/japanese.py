"""The two Japanese code tables: SJIS_B5 (Shift-JIS to Big5) and B5_SJIS (Big5 to Shift-JIS).

Each cell starts as its table's fill (the target's ideographic space) and takes
the first rule that applies; a cell named in the data below wins over every
general rule.

SJIS_B5, in order:
  1. the fixed pairs: SYMBOL_PAIRS (its SJIS_B5 column), the LEAD81_AREA,
     the circled numbers and bopomofo of the UNASSIGNED_CELLS, JIS_ROW_84;
  2. the same character, where Big5 holds it, except the keep-fill cells;
  3. a kanji that Big5 lacks: its traditional form or a variant;
  4. otherwise the fill (cells without a character too, except the UNASSIGNED_CELLS).
B5_SJIS, in order:
  1. the fixed pairs: SYMBOL_PAIRS (its B5_SJIS column), the LEAD81_AREA and
     the UNASSIGNED_CELLS (their bopomofo win over the inverse);
  2. the inverse of SJIS_B5: of the Shift-JIS codes that produce this Big5
     code, the one inverse_preference puts first (below), except the nine
     signs that take their row-13 codes;
  3. four Big5 hanzi sent to a Japanese character of the same meaning;
  4. otherwise the fill (the ETEN radicals too, although SJIS_B5 reaches 隶),
     except a Japanese form that OpenCC's JPVariants names (below).

Open per-character choices, decided once here:
  * A character that Big5 holds twice goes to its standard-set code, and a
    kanji to its hanzi-area code rather than a symbol of the same code point
    (十 to 0xA451, not the numeral 0xA2CC); otherwise the lower code. The
    Chinese tables make the same choice (charsets.b5_preference).
  * SJIS_B5's traditional form or variant (rule 3) looks for a Big5
    character among the kanji's counterparts, in this order, and takes the
    first step that offers one (the lowest Big5 code where a step offers
    several):
      a. the traditional form that OpenCC's JPVariants pairs the Japanese form
         with (OpenCC's common form, so it comes first). Refined so: Unihan links many Japanese
         forms to nothing, and 録 毎 閲 巻 繋 渉 齢 寛 噛 歩 顔 (27 kanji) became
         the fill although Big5 holds 錄 每 閱 卷 繫 涉 齡 寬 嚙 步 顏; and where
         Unihan did link one, its first was often not the common form (壱 → 一,
         弐 → 二, 嬢 → 娘; now 壹, 貳, 孃);
      b. Unihan kTraditionalVariant of the kanji;
      c. the standard form that Unihan's kEACC places the kanji under: EACC
         keeps variant forms in layers of six planes (first byte 0x27-0x5E)
         at the position of their standard form in the first layer
         (0x21-0x26), so 2D3058 亜 stands for 213058 亞 and 4B3772 円 for
         213772 圓. Unihan's variant fields do not link most Japanese
         simplified forms to their traditional ones, so without this step
         悪 囲 児 発 ... had none. The planes from 0x69 on (kana, kokuji) are
         not layers and are not read;
      d. kSemanticVariant, kZVariant and kSpecializedSemanticVariant of the
         kanji.
    Only ideographs count as counterparts.
  * The kanji named in the rules keep the code the rules name, whatever the
    steps above give: 亜 → 亞, 駅 → 驛, 円 → 圓, 国 → 國, 学 → 學, 気 → 氣, 広 → 廣,
    沢 → 澤, 図 → 圖, and 潟 → 瀉, 缶 → 罐, 伝 → 傳 although Big5 holds them; 个 从
    决 keep the fill.
  * B5_SJIS's inverse, "the lowest of them" (rule 2), refined: the lowest
    JIS level first (level 1 is 0x889F-0x9872; the rows before it count
    lowest), then the same character, then the Japanese form that OpenCC's JPVariants gives, then the
    lowest code. Read literally, "the lowest" sent 秋 to its level-1 variant
    穐 0x88AA (below 秋 0x8F48), 瀏 to 嚠 and 麼 to 幺 (level 2 both), although
    Shift-JIS holds each itself. The named examples hold, since the Japanese
    form sits in level 1 and the traditional one in level 2: 亞 → 亜 (not 亞
    0x98B1), 兒 → 児, 圍 → 囲, 會 → 会, 國 → 国, 驛 → 駅, 發 → 発, 說 → 説; and 芸 →
    芸, 藝 → 藝 (kept to themselves).
  * B5_SJIS's "otherwise the fill" (rule 4), refined: a Big5 hanzi that SJIS_B5
    never produces takes the Japanese form that OpenCC's JPVariants gives it,
    where Shift-JIS holds that form (菸 → 煙, 棱 → 稜, 痹 → 痺). The named fills
    stay: the Cyrillic, the ETEN radicals, ⑩, 她, 妳.
    Failing that, the Japanese form of a semantic variant (Unihan's
    kSemanticVariant), or the variant itself, where Shift-JIS holds it and
    two published sources agree that the two are one character: at least two
    of Unihan's sources attest the pair, and OpenCC's TSCharacters lists the
    hanzi as a traditional character with the same simplified form as the
    variant. Since SJIS_B5 sends 汚 → 污 and 勲 → 勳, nothing reached 汙 or
    勛, and they became the fill although Shift-JIS holds their Japanese
    forms: now 汙 → 汚 (汚 <kMatthews,kMeyerWempe>; 汙 and 汚 both 污 to
    OpenCC), 勛 → 勲 (勳 <kHKGlyph,kLau,kMatthews,kMeyerWempe>; both 勋), and
    卹 → 恤, 僱 → 雇, 樑 → 梁, 鐮 → 鎌, 曬 → 晒, 凈 → 浄, 旂 → 旗, 厤 → 暦. Any
    semantic variant would be too broad: 她 → 他 and 氯 → 綠 (kMatthews alone)
    would send she to he and chlorine to green. One source is not enough
    (睏 → 困 <kFenn>: sleepy is not troubled), nor is a hanzi that OpenCC
    takes as simplified, since Big5 text means another character by it (圣
    → 聖, 腊 → 臘, 蜡 → 蠟, 柜 → 櫃: 圣 is to dig, 腊 dried meat).
"""

import functools

import builder
import charsets
import report

B5_FILL = 0xA140    # Big5 ideographic space, the fill of SJIS_B5
SJIS_FILL = 0x8140  # Shift-JIS ideographic space, the fill of B5_SJIS

# ---------------------------------------------------------------------------
# Symbol pairs whose mapping differs between conventions (fixed pairs of
# both tables). Big5 code, Shift-JIS codes that SJIS_B5 sends to it, Shift-JIS
# code that B5_SJIS sends it to (None: the table's other rules decide).
SYMBOL_PAIRS = [
    (0xA145, (0x8145,), 0x8145),   # • from and to ・
    (0xA14A, (), 0x8146),          # ︰ to ：
    (0xA14D, (), 0x8143),          # ﹐ to ，
    (0xA14E, (), 0x814D),          # ､ to ｀
    (0xA14F, (), 0x8144),          # ﹒ to ．
    (0xA150, (), 0x8145),          # · to ・
    (0xA151, (), 0x8147),          # ﹔ to ；
    (0xA152, (), 0x8146),          # ﹕ to ：
    (0xA153, (), 0x8148),          # ﹖ to ？
    (0xA154, (), 0x8149),          # ﹗ to ！
    (0xA158, (), 0x815B),          # — to ー
    (0xA165, (0x816D,), None),     # 〔 from ［
    (0xA166, (0x816E,), None),     # 〕 from ］
    (0xA16D, (0x81E1,), None),     # 《 from ≪
    (0xA16E, (0x81E2,), None),     # 》 from ≫
    (0xA17D, (), 0x8169),          # ﹙ to （
    (0xA17E, (), 0x816A),          # ﹚ to ）
    (0xA1A1, (), 0x816F),          # ﹛ to ｛
    (0xA1A2, (), 0x8170),          # ﹜ to ｝
    (0xA1A3, (), 0x816B),          # ﹝ to 〔
    (0xA1A4, (), 0x816C),          # ﹞ to 〕
    (0xA1AB, (0x814D,), 0x814D),   # ‵ from and to ｀
    (0xA1AC, (0x814C,), 0x814C),   # ′ from and to ´
    (0xA1B2, (0x8780,), 0x8780),   # 〃 from and to 〝
    (0xA1C5, (0x8151,), 0x8151),   # ˍ from and to ＿
    (0xA1D7, (0x81AC,), None),     # ＝ from 〓
    (0xA1E3, (0x8160,), 0x8160),   # ∼ from and to ～
    (0xA1FD, (0x8162,), 0x8162),   # ∣ from and to ｜
    (0xA244, (0x818F,), 0x818F),   # ¥ from and to ￥
    (0xA246, (0x8191,), 0x8191),   # ¢ from and to ￠
    (0xA247, (0x8192,), 0x8192),   # £ from and to ￡
    (0xA276, (0x849F,), 0x849F),   # ▔ from and to ─
    (0xA277, (0x84AA,), 0x84AA),   # ─ from and to ━
    (0xA279, (0x84AB,), 0x84AB),   # ▕ from and to ┃
]

# The lead-0x81 area, 77 Japanese characters that Big5 lacks, carried
# at Big5 codes outside the standard set (fixed pairs of both tables).
# Big5 code, Shift-JIS code.
LEAD81_AREA = [
    (0x8140, 0x8BF2),  # 喰
    (0x8141, 0x8D9E),  # 込
    (0x8142, 0x8DE5),  # 榊
    (0x8143, 0x8DF9),  # 笹
    (0x8144, 0x8EB0),  # 鴫
    (0x8145, 0x9157),  # 糎
    (0x8146, 0x91FA),  # 凧
    (0x8147, 0x92CC),  # 栂
    (0x8148, 0x92D2),  # 辻
    (0x8149, 0x93AD),  # 働
    (0x814A, 0x93BB),  # 峠
    (0x814B, 0x93C8),  # 栃
    (0x814C, 0x93E2),  # 凪
    (0x814D, 0x93F5),  # 匂
    (0x814E, 0x94A8),  # 畑
    (0x814F, 0x94A9),  # 畠
    (0x8150, 0x94B6),  # 噺
    (0x8151, 0x9565),  # 鋲
    (0x8152, 0x95BB),  # 塀
    (0x8153, 0x968F),  # 柾
    (0x8154, 0x9691),  # 桝
    (0x8155, 0x9693),  # 俣
    (0x8156, 0x96AE),  # 粍
    (0x8157, 0x96DB),  # 杢
    (0x8158, 0x96E0),  # 籾
    (0x8159, 0x96E6),  # 匁
    (0x815A, 0x96F8),  # 鑓
    (0x815B, 0x9867),  # 枠
    (0x815C, 0x8DE2),  # 坂
    (0x815D, 0x89BC),  # 仮
    (0x815E, 0x9484),  # 売
    (0x815F, 0x927D),  # 筑
    (0x8160, 0x8158),  # 々
    (0x8161, 0x8DE7),  # 咲
    (0x8162, 0x8C48),  # 粂
    (0x8163, 0x8F61),  # 渋
    (0x8164, 0x9BAC),  # 岻
    (0x8165, 0x8A90),  # 叶
    (0x8166, 0x8A91),  # 椛
    (0x8167, 0x8AA1),  # 苅
    (0x8168, 0x8BED),  # 駈
    (0x8169, 0x8DE4),  # 堺
    (0x816A, 0x8EB3),  # 宍
    (0x816B, 0x8EB4),  # 雫
    (0x816C, 0x8EF4),  # 呪
    (0x816D, 0x9179),  # 惣
    (0x816E, 0x92CD),  # 掴
    (0x816F, 0x9388),  # 嶋
    (0x8170, 0x9865),  # 脇
    (0x8171, 0x875F),  # ㍉
    (0x8172, 0x8760),  # ㌔
    (0x8173, 0x8761),  # ㌢
    (0x8174, 0x8762),  # ㍍
    (0x8175, 0x8763),  # ㌘
    (0x8176, 0x8764),  # ㌧
    (0x8177, 0x8765),  # ㌃
    (0x8178, 0x8766),  # ㌶
    (0x8179, 0x8767),  # ㍑
    (0x817A, 0x8768),  # ㍗
    (0x817B, 0x8769),  # ㌍
    (0x817C, 0x876A),  # ㌦
    (0x817D, 0x876B),  # ㌣
    (0x817E, 0x876C),  # ㌫
    (0x81A1, 0x876D),  # ㍊
    (0x81A2, 0x876E),  # ㌻
    (0x81A3, 0x877E),  # ㍻
    (0x81A4, 0x8785),  # ㊤
    (0x81A5, 0x8786),  # ㊥
    (0x81A6, 0x8787),  # ㊦
    (0x81A7, 0x8788),  # ㊧
    (0x81A8, 0x8789),  # ㊨
    (0x81A9, 0x878A),  # ㈱
    (0x81AA, 0x878B),  # ㈲
    (0x81AB, 0x878C),  # ㈹
    (0x81AC, 0x878D),  # ㍾
    (0x81AD, 0x878E),  # ㍽
    (0x81AE, 0x878F),  # ㍼
]

# Three characters of the lead-0x81 area that SJIS_B5 sends to their own Big5 codes, so
# B5_SJIS brings them back from the lead-0x81 area only: 粍, 筑, 々.
LEAD81_OWN_CODES = {0x96AE: 0xD34E, 0x927D: 0xB5AE, 0x8158: 0xC6E0}

# Unassigned cells: ①-⑨ in the cells 0x81AD-0x81B5 of JIS row 2, both tables.
UNASSIGNED_CELLS_CIRCLED = [(0x81AD + k, 0xC6A1 + k) for k in range(9)]
# The 37 bopomofo and five tone marks, Big5 order. SJIS_B5 reads them from the
# unassigned cells 0x84EE-0x84FC and 0x8540-0x855A; B5_SJIS writes them to
# 0x8540-0x8569. The two layouts differ by 15 cells, so bopomofo come back
# shifted; the tables are kept so because text already written depends on it.
BOPOMOFO_B5 = list(range(0xA374, 0xA37F)) + list(range(0xA3A1, 0xA3C0))
BOPOMOFO_SJIS_READ = list(range(0x84EE, 0x84FD)) + list(range(0x8540, 0x855B))
BOPOMOFO_SJIS_WRITE = list(range(0x8540, 0x856A))

# JIS row 84. The cells 0xEAA5-0xEAF6 hold no character, so the fill.
JIS_ROW_84 = [
    (0xEA9F, 0xB3F3),  # 堯
    (0xEAA0, 0xE25C),  # 槇 to 槙
    (0xEAA1, 0xBBBB),  # 遙
    (0xEAA2, 0xBABD),  # 瑤
    (0xEAA3, 0xBBFE),  # 凜
    (0xEAA4, 0xBAB3),  # 熙
]

# ---------------------------------------------------------------------------
# SJIS_B5's same character: characters that Big5 holds but that keep the fill.
SJIS_B5_CYRILLIC = list(range(0x8440, 0x8461)) + list(range(0x8470, 0x8492))  # JIS row 7
SJIS_B5_SAME_KEEP_FILL = (
    list(range(0x8740, 0x874A))  # ①-⑩ of row 13 (the unassigned cells carry ①-⑨ instead)
    + [0x814B, 0x814E, 0x8150, 0x818C, 0x8782, 0x8784]  # ゜ ¨ ￣ ′ № ℡
    + [0x90F1, 0x9158, 0x96E1, 0xE256]  # 栴 噌 貰 齋
)
# Radical kanji whose only Big5 codes are ETEN radicals: Big5 text keeps those
# cells for the radicals themselves.
SJIS_B5_RADICALS_KEEP_FILL = "丶丿亅亠冂冖冫勹匸卩厶夊宀巛广廴彡攴无癶"

# SJIS_B5's traditional forms and variants, named. The first nine are
# the examples of the rule; the last three are kanji that Big5 holds itself
# but that the table sends to the character Japanese text means by them.
SJIS_B5_TRADITIONAL = {
    0x889F: 0xA8C8,  # 亜 to 亞
    0x8977: 0xC5E6,  # 駅 to 驛
    0x897E: 0xB6EA,  # 円 to 圓
    0x8D91: 0xB0EA,  # 国 to 國
    0x8A77: 0xBEC7,  # 学 to 學
    0x8B43: 0xAEF0,  # 気 to 氣
    0x8D4C: 0xBC73,  # 広 to 廣
    0x91F2: 0xBF41,  # 沢 to 澤
    0x907D: 0xB9CF,  # 図 to 圖
    0x8A83: 0xC26D,  # 潟 to 瀉
    0x8ACA: 0xC5F8,  # 缶 to 罐
    0x9360: 0xB6C7,  # 伝 to 傳
}
# SJIS_B5's fill: Chinese simplified forms in JIS level 2 that keep the fill
# although Big5 holds their traditional forms.
SJIS_B5_TRADITIONAL_KEEP_FILL = [0x98A2, 0x98B8, 0x9972]  # 个 从 决

# ---------------------------------------------------------------------------
# B5_SJIS's inverse: signs that Shift-JIS holds twice go back to their row-13
# codes, where Japanese text from Windows usually has them.
B5_SJIS_ROW13_SIGNS = {
    0xA1D4: 0x8795,  # √
    0xA1DC: 0x8790,  # ≒
    0xA1DD: 0x8791,  # ≡
    0xA1E4: 0x879B,  # ∩
    0xA1E5: 0x879C,  # ∪
    0xA1E6: 0x8796,  # ⊥
    0xA1E7: 0x8797,  # ∠
    0xA1EC: 0x8792,  # ∫
    0xA1EE: 0x879A,  # ∵
}
# B5_SJIS's same-meaning pairs: Big5 hanzi sent to a Japanese character of the
# same meaning. SJIS_B5 reaches 咒 and 體 as the same character too; these win.
B5_SJIS_SAME_MEANING = {
    0xA741: 0x93F0,  # 你 to 汝
    0xA947: 0x8EF4,  # 咒 to 呪
    0xC5E9: 0x91CC,  # 體 to 体
    0xBA51: 0x92CD,  # 摑 to 掴
}
# B5_SJIS's fill: the ETEN radicals keep it (SJIS_B5 sends 隶 0xE8AE to
# 0xC6D7, but that cell stands for the radical).
B5_SJIS_RADICALS_KEEP_FILL = list(charsets.big5_cells(0xC6BF, 0xC6D7))


# ---------------------------------------------------------------------------
def is_kanji(code):
    """JIS X 0208 levels 1 and 2 (rows 16-84)."""
    return code >= 0x889F


def counterpart(s, ch):
    """The Big5 code of the kanji's traditional form or variant, or None."""
    steps = [
        s.jp_traditional.get(ch, []),
        s.field(ch, "kTraditionalVariant"),
        _eacc_traditional(s, ch),
        s.fields(ch, charsets.VARIANT_FIELDS),
    ]
    for candidates in steps:
        codes = [s.b5_code[v] for v in candidates if v != ch and charsets.is_ideograph(v) and v in s.b5_code]
        if codes:
            return min(codes, key=lambda c: charsets.b5_preference(c, s.b5[c]))
    return None


def jis_level(code):
    """0 for the non-kanji rows, 1 for JIS level 1 (0x889F-0x9872), 2 for level 2."""
    return 0 if code < 0x889F else 1 if code <= 0x9872 else 2


def inverse_preference(s, b5, sj):
    """Sort key among the Shift-JIS codes that SJIS_B5 sends to one Big5 code:
    the lower JIS level, then the same character, then the Japanese form that
    OpenCC's JPVariants gives, then the lower code."""
    ch, own = s.b5.get(b5), s.sjis.get(sj)
    return (jis_level(sj), own != ch, own not in s.jp.get(ch, []), sj)


def japanese_form(s, ch):
    """The Japanese form that OpenCC's JPVariants gives a hanzi, where Shift-JIS
    holds it (菸 to 煙), else None."""
    return next((v for v in s.jp.get(ch, []) if v != ch and v in s.sjis_code), None)


def variant_form(s, ch):
    """The Japanese form of a semantic variant of a hanzi that two of Unihan's
    sources attest and that OpenCC simplifies as it does the hanzi (勛 to 勲,
    through 勳), where Shift-JIS holds it; else None."""
    if ch not in s.ts:
        return None  # not a traditional character to OpenCC: 圣 腊 蜡 mean other things in Big5
    for v in s.field(ch, "kSemanticVariant"):
        if len(set(s.sources(ch, "kSemanticVariant", v))) < 2 or s.simplified(v) != s.ts[ch][0]:
            continue
        form = japanese_form(s, v) or (v if v in s.sjis_code else None)
        if form:
            return form
    return None


def _eacc_traditional(s, ch):
    code = s.eacc.get(ch)
    if code is None or not 0x27 <= int(code[:2], 16) <= 0x5E:
        return []  # a standard form itself, or a plane outside the layers (kana, kokuji)
    plane = (int(code[:2], 16) - 0x21) % 6
    base = s.eacc_char.get(f"{0x21 + plane:02X}" + code[2:])
    return [base] if base else []


# ---------------------------------------------------------------------------
def sjis_b5_cells():
    """Shift-JIS code -> (Big5 entry, rule tag) for every cell of SJIS_B5."""
    s = charsets.sets()
    cells = builder.Cells()

    # The fixed pairs.
    cells.put_pairs([(sj, b5) for b5, sources, _ in SYMBOL_PAIRS for sj in sources], "symbol-pair")
    cells.put_pairs([(sj, LEAD81_OWN_CODES[sj]) for _, sj in LEAD81_AREA if sj in LEAD81_OWN_CODES], "lead81-own-code")
    cells.put_pairs([(sj, b5) for b5, sj in LEAD81_AREA], "lead81-area")
    cells.put_pairs(UNASSIGNED_CELLS_CIRCLED, "unassigned-cell")
    cells.put_pairs(zip(BOPOMOFO_SJIS_READ, BOPOMOFO_B5), "unassigned-cell")
    cells.put_pairs(JIS_ROW_84, "jis-row-84")

    # Named cells of the general rules come before them.
    cells.put_all(SJIS_B5_CYRILLIC + SJIS_B5_SAME_KEEP_FILL, B5_FILL, "same-kept-fill")
    cells.put_all([s.sjis_code[ch] for ch in SJIS_B5_RADICALS_KEEP_FILL], B5_FILL, "same-kept-fill")
    cells.put_pairs(SJIS_B5_TRADITIONAL, "traditional")
    cells.put_all(SJIS_B5_TRADITIONAL_KEEP_FILL, B5_FILL, "traditional-kept-fill")

    def general(sj):
        ch = s.sjis.get(sj)
        if ch is None:
            return B5_FILL, "no-char"
        if ch in s.b5_code:
            return s.b5_code[ch], "same"
        if is_kanji(sj):
            b5 = counterpart(s, ch)
            if b5 is not None:
                return b5, "traditional"
        return B5_FILL, "fill"

    return cells.sweep(charsets.sjis_b5_codes(), general)


def b5_sjis_cells(sjis_b5=None):
    """Big5 code -> (Shift-JIS entry, rule tag) for every cell of B5_SJIS."""
    s = charsets.sets()
    if sjis_b5 is None:
        sjis_b5 = sjis_b5_cells()
    cells = builder.Cells()

    # The fixed pairs; the bopomofo of the unassigned cells come before the
    # inverse.
    cells.put_pairs([(b5, sj) for b5, _, sj in SYMBOL_PAIRS if sj is not None], "symbol-pair")
    cells.put_pairs(LEAD81_AREA, "lead81-area")
    cells.put_pairs([(b5, sj) for sj, b5 in UNASSIGNED_CELLS_CIRCLED], "unassigned-cell")
    cells.put_pairs(zip(BOPOMOFO_B5, BOPOMOFO_SJIS_WRITE), "unassigned-cell")

    # Named cells: the row-13 signs of the inverse, the same-meaning pairs and
    # the radicals that keep the fill win over the inverse.
    cells.put_pairs(B5_SJIS_ROW13_SIGNS, "inverse-row13")
    cells.put_pairs(B5_SJIS_SAME_MEANING, "same-meaning")
    cells.put_all(B5_SJIS_RADICALS_KEEP_FILL, SJIS_FILL, "kept-fill")
    # The ideographic space is the one character whose entry is the fill
    # although it has an equivalent: SJIS_B5 sends 0x8140 to it.
    cells.put(0xA140, SJIS_FILL, "inverse")

    # The inverse: of the Shift-JIS codes that reach each Big5 code, the one
    # inverse_preference puts first.
    inverse = {b5: min(sjs, key=lambda sj: inverse_preference(s, b5, sj))
               for b5, sjs in sjis_b5.producers(B5_FILL).items()}

    def general(b5):
        if b5 in inverse:
            return inverse[b5], "inverse"
        if b5 not in s.b5:
            return SJIS_FILL, "no-char"
        form = japanese_form(s, s.b5[b5])
        if form:
            return s.sjis_code[form], "japanese-form"
        form = variant_form(s, s.b5[b5])
        if form:
            return s.sjis_code[form], "variant-form"
        return SJIS_FILL, "fill"

    return cells.sweep(charsets.b5_sjis_codes(), general)


@functools.cache
def _cells():
    sjis_b5 = sjis_b5_cells()
    return sjis_b5, b5_sjis_cells(sjis_b5)


def build_sjis_b5():
    return _cells()[0].in_order(charsets.sjis_b5_codes())


def build_b5_sjis():
    return _cells()[1].in_order(charsets.b5_sjis_codes())


# ---------------------------------------------------------------------------
# Composition, for generate.py --report (hooks named after the tables).
FIXED_PAIR_TAGS = {"symbol-pair", "lead81-area", "lead81-own-code", "unassigned-cell", "jis-row-84"}

def report_sjis_b5(tables):
    s = charsets.sets()
    b5_sjis = report.by_code(tables, "B5_SJIS")
    chars, empty_fill, empty_listed = report.split_cells(tables, "SJIS_B5", s.sjis, B5_FILL)
    kinds = {"same": 0, "traditional": 0, "listed": 0, "fill": 0}
    same_kanji = 0
    back = lead81_back = 0
    for code, ch, entry, tag in chars:
        if entry == B5_FILL and code != 0x8140:
            kinds["fill"] += 1
        elif tag in FIXED_PAIR_TAGS:
            kinds["listed"] += 1
        elif s.b5.get(entry) == ch:
            kinds["same"] += 1
            same_kanji += is_kanji(code)
        else:
            kinds["traditional"] += 1
        if entry != B5_FILL and b5_sjis[entry][0] == code:
            back += 1
            lead81_back += entry >> 8 == 0x81
    return [
        ("characters: the same character", kinds["same"], 5650, False),
        ("  of them kanji", same_kanji, 5243, False),
        ("characters: a traditional form or variant", kinds["traditional"], 570, False),
        ("characters: a listed symbol or lead-0x81 code", kinds["listed"], 100, False),
        ("characters: the fill", kinds["fill"], 640, False),
        ("cells without a character: the fill", empty_fill, 877, True),
        ("cells without a character: unassigned cells used", empty_listed, 51, True),
        ("Shift-JIS characters back via SJIS_B5, B5_SJIS", back, 5890, False),
        ("  of them through the lead-0x81 area", lead81_back, 74, True),
    ]


def report_b5_sjis(tables):
    s = charsets.sets()
    b5_sjis = report.by_code(tables, "B5_SJIS")
    inverse = sum(1 for _, tag in b5_sjis.values() if tag in ("inverse", "inverse-row13"))
    chars, _, _ = report.split_cells(tables, "B5_SJIS", s.b5, SJIS_FILL)
    kinds = {"same": 0, "japanese": 0, "listed": 0, "fill": 0}
    for code, ch, entry, tag in chars:
        if entry == SJIS_FILL and code != 0xA140:
            kinds["fill"] += 1
        elif tag in FIXED_PAIR_TAGS or tag == "inverse-row13":
            kinds["listed"] += 1
        elif s.sjis.get(entry) == ch:
            kinds["same"] += 1
        else:
            kinds["japanese"] += 1
    sjis_b5 = {code: entry for code, (entry, _) in report.by_code(tables, "SJIS_B5").items()}
    lead81 = sum(1 for code in charsets.b5_sjis_codes()[-77:] if sjis_b5.get(b5_sjis[code][0]) == code)
    return [
        ("characters: the same character", kinds["same"], 5340, False),
        ("characters: a Japanese form or same meaning", kinds["japanese"], 480, False),
        ("characters: a listed symbol", kinds["listed"], 90, False),
        ("characters: the fill", kinds["fill"], 7900, False),
        ("entries from the inverse of SJIS_B5", inverse, 5890, False),
        ("lead-0x81 codes there and back", lead81, 74, True),
    ]
