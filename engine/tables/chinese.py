"""The two Chinese code tables: GB_B5 (GB 2312 to Big5) and B5_GB (Big5 to GB 2312).

Each cell starts as its table's fill (the target's ideographic space) and takes
the first rule that applies; a cell named in the data below wins over every
general rule.

GB_B5, in order:
  1. the fixed pairs: SYMBOL_PAIRS (its GB_B5 column), BOX_DRAWING,
     COMPONENT_FORMS_GB_B5 and the RADICAL_BLOCK, TONE_MARKS_GB_B5 and the
     SMALL_FORMS, TRADITIONAL_OVERRIDES (with OWN_CHARACTER_KEPT);
  2. the same character, where Big5 holds it;
  3. a hanzi that Big5 lacks: its traditional form;
  4. a hanzi that has no traditional form in Big5: a variant;
  5. otherwise the fill.
B5_GB, in order:
  1. the fixed pairs: SYMBOL_PAIRS (its B5_GB column), the RADICAL_BLOCK,
     COMPONENT_FORMS_B5_GB, TONE_MARKS_B5_GB and the SMALL_FORMS;
  2. the inverse of GB_B5: the GB code that produces this Big5 code;
  3. a Big5 character that GB_B5 never produces: the same character, else its
     simplified form, else a variant or a character of the same meaning;
  4. otherwise the fill (cells without a character too, except the radical block).

Open per-character choices, decided once here (variant data from Unihan and
OpenCC's character dictionaries, charsets.py):
  * A character that Big5 holds twice goes to its standard-set code, and a
    hanzi to its hanzi-area code rather than a symbol of the same code point
    (十 to 0xA451, not the numeral 0xA2CC); otherwise the lower code. The
    Japanese tables make the same choice (charsets.b5_preference).
  * GB_B5's traditional form (rule 3), refined: where Unihan's
    kTraditionalVariant names a traditional form that Big5 holds, OpenCC's
    STCharacters candidates come first, the common one first, then Unihan's
    (the character itself left out, a level-1 hanzi before a level-2 one,
    else in code point order). Unihan alone listed 噹 before 當, so 当 became
    噹 where ordinary text writes 當; now 当 → 當, 净 → 淨, 鉴 → 鑑, 闲 → 閒.
    A hanzi for which Unihan names none keeps the variant or the fill as
    before, so the fill hanzi and the 993 fills stand. The named choices stay by override:
    发 → 發, 历 → 歷, 钟 → 鐘 (OpenCC: 鍾), 冲 → 沖 (OpenCC: 衝); 蓥, 咤, 戆 keep
    the fill.
  * GB_B5's variant (rule 4) takes the first character of kSemanticVariant,
    then kZVariant, then kSpecializedSemanticVariant that Big5 holds; failing that, the first
    traditional form of those variants that Big5 holds, then the first variant
    of a traditional form that Big5 holds; where Unihan offers nothing, the
    same-meaning pairs of GB_B5_SAME_MEANING.
  * B5_GB's inverse (rule 2), where several GB codes produce one Big5 code:
    the same character, else its simplified form (by Unihan or OpenCC), OpenCC's
    TSCharacters order first, then the lower GB code (參 → 参); else the
    lowest GB code. 麼 → 麽 stays by override (OpenCC: 么).
  * B5_GB's simplified form (rule 3.2), refined: OpenCC's TSCharacters
    candidates first, then Unihan's kSimplifiedVariant, the first that GB
    holds. OpenCC also knows forms Unihan does not link: 殭 → 僵, 甦 → 苏
    (was 稣), 塚 → 冢 (was 中), 崑 → 昆, 痠 → 酸, where they kept the fill.
  * B5_GB's variant or character of the same meaning (rule 3.3): the
    traditional form that OpenCC's JPVariants pairs a Japanese form with (豊
    → 豐), then kSemanticVariant, kZVariant, kSpecializedSemanticVariant and
    kTraditionalVariant, the first that GB holds; failing that, the first
    simplified form of those (in the simplified form's order) that GB
    holds, so 豊 → 丰; and, where neither source offers anything, the pairs
    of B5_GB_SAME_MEANING.
The named examples below are kept as overrides, so they hold whatever the
Unihan and OpenCC data say: 髮 → 发, 幹 → 干, 臺 颱 檯 → 台, 複 → 复, 鬆 → 松,
曆 → 历, 係 繫 → 系, 鬥 → 斗, 遊 → 游, 衝 → 冲, and the variants 伝 → 传 ...
粧 → 妆 of the variants.
"""

import functools

import builder
import charsets
import report

GB_FILL = 0xA1A1  # GB 2312 ideographic space, the fill of B5_GB
B5_FILL = 0xA140  # Big5 ideographic space, the fill of GB_B5


# ---------------------------------------------------------------------------
# Symbol pairs whose mapping differs between conventions.
# Big5 code, GB codes that GB_B5 sends to it, GB code that B5_GB sends it to.
SYMBOL_PAIRS = [
    (0xA145, (0xA1A4,), 0xA1A4),          # • from ・
    (0xA147, (0xA1C3,), 0xA1C3),          # ： from ∶
    (0xA14A, (0xA3BA,), 0xA3BA),          # ︰ from ：
    (0xA14B, (0xA9A8, 0xA9A9), 0xA9A9),   # … from ┄ ┅
    (0xA14C, (0xA1A7,), 0xA1A7),          # ‥ from ¨
    (0xA14D, (), 0xA3AC),                 # ﹐ to ，
    (0xA14E, (), 0xA1A2),                 # ､ to 、
    (0xA14F, (), 0xA3AE),                 # ﹒ to ．
    (0xA150, (), 0xA1A4),                 # · to ・
    (0xA151, (), 0xA3BB),                 # ﹔ to ；
    (0xA152, (), 0xA3BA),                 # ﹕ to ：
    (0xA153, (), 0xA3BF),                 # ﹖ to ？
    (0xA154, (), 0xA3A1),                 # ﹗ to ！
    (0xA155, (0xA9A7,), 0xD8AD),          # ｜ from ┃, to 丨
    (0xA156, (0xA1A5, 0xA9A5), 0xA1A5),   # – from ˉ ━
    (0xA157, (0xA9A6,), 0xA9A6),          # ︱ from │
    (0xA158, (0xA1AA,), 0xA1AA),          # — from ―
    (0xA15A, (0xA3DF,), 0xA3DF),          # ╴ from ＿
    (0xA15F, (0xA1D0,), 0xA1D0),          # ︵ from ⌒
    (0xA165, (0xA3DB,), 0xA3DB),          # 〔 from ［
    (0xA166, (0xA3DD,), 0xA3DD),          # 〕 from ］
    (0xA169, (0xA1BC,), None),            # 【 from 〖
    (0xA16A, (0xA1BD,), None),            # 】 from 〗
    (0xA173, (0xA1C4,), 0xA1C4),          # ︿ from ∧
    (0xA174, (0xA1A6, 0xA1C5), 0xA1C5),   # ﹀ from ˇ ∨
    (0xA17D, (), 0xA3A8),                 # ﹙ to （
    (0xA17E, (), 0xA3A9),                 # ﹚ to ）
    (0xA1A1, (), 0xA3FB),                 # ﹛ to ｛
    (0xA1A2, (), 0xA3FD),                 # ﹜ to ｝
    (0xA1A3, (0xA1B2,), 0xA1B2),          # ﹝ from 〔
    (0xA1A4, (0xA1B3,), 0xA1B3),          # ﹞ from 〕
    (0xA1A6, (0xA3A7,), None),            # ’ from ＇
    (0xA1AA, (0xA1E5, 0xA3A2), 0xA3A2),   # 〞 from ″ ＂
    (0xA1AB, (), 0xA3E0),                 # ‵ to ｀
    (0xA1C2, (), 0xA1A5),                 # ‾ to ˉ
    (0xA1CC, (), 0xA3A3),                 # ﹟ to ＃
    (0xA1CD, (), 0xA3A6),                 # ﹠ to ＆
    (0xA1CE, (), 0xA3AA),                 # ﹡ to ＊
    (0xA1D8, (0xA1DC,), 0xA1DC),          # ≦ from ≤
    (0xA1D9, (0xA1DD,), 0xA1DD),          # ≧ from ≥
    (0xA1E3, (0xA1AB,), 0xA1AB),          # ∼ from ～
    (0xA1F3, (0xA1D1,), 0xA1D1),          # ☉ from ⊙
    (0xA1FC, (0xA1AC,), 0xA1AC),          # ∥ from ‖
    (0xA1FD, (0xA3FC,), 0xA3FC),          # ∣ from ｜
    (0xA244, (0xA3A4,), 0xA3A4),          # ¥ from ￥
    (0xA246, (0xA1E9,), 0xA1E9),          # ¢ from ￠
    (0xA247, (0xA1EA,), 0xA1EA),          # £ from ￡
    (0xA276, (0xA3FE,), 0xA3FE),          # ▔ from ￣
    (0xA2CB, (), 0xCEC4),                 # 〩 to 文
    (0xA353, (0xA1C7,), None),            # Π from ∏
    (0xA355, (0xA1C6,), None),            # Σ from ∑
]

# ---------------------------------------------------------------------------
# Box drawing, row 9 of GB 2312, GB_B5 only. Light pieces go to the
# same Big5 piece, heavy and mixed pieces to the light piece of their shape.
# (first GB code, last GB code, Big5 code)
BOX_DRAWING = [
    (0xA9A4, 0xA9A4, 0xA277),  # ─
    (0xA9B0, 0xA9B3, 0xA27A),  # ┌ ┍ ┎ ┏
    (0xA9B4, 0xA9B7, 0xA27B),  # ┐ ┑ ┒ ┓
    (0xA9B8, 0xA9BB, 0xA27C),  # └ ┕ ┖ ┗
    (0xA9BC, 0xA9BF, 0xA27D),  # ┘ ┙ ┚ ┛
    (0xA9C0, 0xA9C7, 0xA275),  # ├ ┝ .. ┣
    (0xA9C8, 0xA9CF, 0xA274),  # ┤ ┥ .. ┫
    (0xA9D0, 0xA9D7, 0xA273),  # ┬ ┭ .. ┳
    (0xA9D8, 0xA9DF, 0xA272),  # ┴ ┵ .. ┻
    (0xA9E0, 0xA9EF, 0xA271),  # ┼ ┽ .. ╋
]
# The dashed pieces ┆ ┇ ┈ ┉ ┊ ┋ have no Big5 counterpart and keep the fill.
BOX_DRAWING_DASHED = range(0xA9AA, 0xA9B0)

# ---------------------------------------------------------------------------
# Component forms and the radical block.
COMPONENT_FORMS_GB_B5 = {
    0xDAA5: 0xA8A5,  # 讠 → 言
    0xE2BB: 0xADB9,  # 饣 → 食
    0xE6F9: 0xA6CD,  # 纟 → 糸
    0xEEC4: 0xAAF7,  # 钅 → 金
    0xD8AD: 0xA155,  # 丨 → ｜
    0xDBCC: 0xA45C,  # 厶 → 么
    0xE7DB: 0xC6CD,  # 幺 → ⼳
    0xE2BA: 0xC6CA,  # 夂 → 夊
}
# Big5 extension cells 0xC8E0-0xC8F1 carry GB 2312 component forms, both ways.
RADICAL_BLOCK = [
    (0xD8E9, 0xC8E0),  # 亻
    (0xD9E8, 0xC8E1),  # 勹
    (0xDAE2, 0xC8E2),  # 阝
    (0xDCB3, 0xC8E3),  # 艹
    (0xDED0, 0xC8E4),  # 扌
    (0xE1EB, 0xC8E5),  # 犭
    (0xEBB6, 0xC8E6),  # 攵
    (0xE2E0, 0xC8E7),  # 忄
    (0xE3DC, 0xC8E8),  # 丬
    (0xE3DF, 0xC8E9),  # 氵
    (0xE5C1, 0xC8EA),  # 辶
    (0xEAB7, 0xC8EB),  # 攴
    (0xECE1, 0xC8EC),  # 灬
    (0xECEA, 0xC8ED),  # 礻
    (0xEDB1, 0xC8EE),  # 肀
    (0xF4E9, 0xC8F0),  # 糸
    (0xF1C2, 0xC8F1),  # 衤
]
# B5_GB only: GB_B5 sends 虍 to its own Big5 code.
RADICAL_BLOCK_B5_GB = {0xC8EF: 0xF2AE}  # 虍
COMPONENT_FORMS_B5_GB = {
    0xC6CD: 0xE7DB,  # ⼳ → 幺
    0xC6CA: 0xE2BA,  # 夊 → 夂
    0xA45C: 0xDBCC,  # 么 → 厶
    0xA6CD: 0xE6F9,  # 糸 → 纟
}

# ---------------------------------------------------------------------------
# Tone marks after the bopomofo of row 8, and the small forms of row 10
# (trail byte = ASCII code + 0x80).
TONE_MARKS_GB_B5 = {
    0xA8EA: 0xA3BB,  # ˙
    0xA8EB: 0xA3BC,  # ˉ
    0xA8EC: 0xA3BD,  # ˊ
    0xA8ED: 0xA3BE,  # ˇ
    0xA8EE: 0xA3BF,  # ˋ
    0xA1CC: 0xA3BE,  # √ → ˇ
    0xA3E0: 0xA3BF,  # ｀ → ˋ
}
TONE_MARKS_B5_GB = {
    0xA3BB: 0xAAAE,  # ˙
    0xA3BC: 0xA8EB,  # ˉ
    0xA3BD: 0xAAA7,  # ˊ
    0xA3BE: 0xA1CC,  # ˇ → √
    0xA3BF: 0xA3E0,  # ˋ → ｀
}
SMALL_FORMS = [  # GB row-10 cell, Big5 code; both directions
    (0xAAA5, 0xA24D),  # % ﹪
    (0xAAA7, 0xA3BD),  # ' ˊ
    (0xAAAB, 0xA1DE),  # + ﹢
    (0xAAAD, 0xA1DF),  # - ﹣
    (0xAAAE, 0xA3BB),  # . ˙
    (0xAABC, 0xA1E0),  # < ﹤
    (0xAABD, 0xA1E2),  # = ﹦
    (0xAABE, 0xA1E1),  # > ﹥
    (0xAAC0, 0xA24E),  # @ ﹫
]

# ---------------------------------------------------------------------------
# Traditional-form overrides: GB characters that Big5 holds itself, yet GB_B5
# sends to the traditional character (simplified, traditional).
TRADITIONAL_OVERRIDES = (
    "肮骯 辟闢 并並 蚕蠶 厂廠 虫蟲 触觸 党黨 淀澱 吨噸 儿兒 范範 丰豐 复復 杆桿 赶趕 "
    "冈岡 构構 挂掛 广廣 柜櫃 恒恆 后後 划劃 怀懷 坏壞 机機 极極 几幾 价價 茧繭 荐薦 "
    "洁潔 惊驚 据據 蜡蠟 腊臘 琅瑯 棱稜 篱籬 离離 漓灕 隶隸 怜憐 帘簾 岭嶺 么麼 宁寧 "
    "泞濘 扑撲 仆僕 朴樸 栖棲 凄淒 气氣 确確 扰擾 洒灑 晒曬 胜勝 圣聖 适適 体體 洼窪 "
    "万萬 网網 瓮甕 无無 羡羨 蝎蠍 熏燻 痒癢 异異 踊踴 优優 与與 愿願 云雲 占佔 症癥 "
    "种種 筑築 庄莊 准準 睾睪 忏懺 膻羶 虮蟣 蚝蠔"
).split()
# Named beside the overrides: these keep their own character, however many traditional
# characters they stand for.
OWN_CHARACTER_KEPT = {
    0xB8C9: 0xA47A,  # 干
    0xC3E6: 0xADB1,  # 面
    0xC0EF: 0xA8BD,  # 里
    0xCCA8: 0xA578,  # 台
    0xD6BB: 0xA575,  # 只
    0xCBC9: 0xAA51,  # 松
    0xCFB5: 0xA874,  # 系
    0xB6B7: 0xA4E6,  # 斗
    0xB9C8: 0xA8A6,  # 谷
}

# ---------------------------------------------------------------------------
# GB_B5's same character, traditional form and variant: named cells.
GB_B5_SAME_KEEP_FILL = {  # Big5 holds them, yet they keep the fill
    0xA1CE,  # ∥ (its Big5 code goes to ‖)
    0xA7C1,  # Я
    0xA7D1,  # а
    0xB9E8,  # 硅
    0xF4EE,  # 纛
}
GB_B5_TRADITIONAL = {  # the traditional form chosen
    0xCEAA: 0xACB0,  # 为 → 為
    0xCDC5: 0xB9CE,  # 团 → 團
    0xB7A2: 0xB56F,  # 发 → 發 (not 髮)
    0xC0FA: 0xBEFA,  # 历 → 歷
    0xD6D3: 0xC4C1,  # 钟 → 鐘
    0xB3E5: 0xA852,  # 冲 → 沖
}
GB_B5_TRADITIONAL_KEEP_FILL = {0xDDF6, 0xDFE5, 0xEDB0}  # 蓥 咤 戆
GB_B5_VARIANT = {  # a variant
    0xC8FE: 0xB0D1,  # 叁 → 參
    0xBCEE: 0xD8AC,  # 碱 → 堿
    0xBCEF: 0xC650,  # 硷 → 鹼
    0xE7E5: 0xAAB2,  # 珏 → 玨
    0xEAF3: 0xBCF9,  # 牦 → 犛
    0xDBE2: 0xC362,  # 垅 → 壟
    0xF7FE: 0xEA74,  # 齄 → 皻
}
# Our own choices where Unihan links a hanzi to nothing that Big5 holds: a
# variant or a character of the same meaning in common use.
GB_B5_SAME_MEANING = "亘亙 礴礡 藁稿 榘矩 畲畬 滟灩 憷怵 倮裸 煳糊 犟強 唿呼 凇淞".split()

# ---------------------------------------------------------------------------
# B5_GB's inverse, and the characters GB_B5 never produces: named cells.
B5_GB_INVERSE_CHOICE = {0xBBF2: 0xF7E1}  # 麼 → 麽 (not 么)
B5_GB_SAME = {  # not produced by GB_B5: the same character
    0xA4AA: 0xD4C6,  # 云
    0xA65A: 0xBAF3,  # 后
    0xA44C: 0xBCB8,  # 几
    0xAD53: 0xB7B6,  # 范
    0xADE3: 0xD7BC,  # 准
}
B5_GB_SIMPLIFIED = {  # not produced by GB_B5: the simplified form
    0xBE76: 0xB7A2,  # 髮 → 发
    0xB746: 0xB8C9,  # 幹 → 干
    0xBB4F: 0xCCA8,  # 臺 → 台
    0xBBE4: 0xCCA8,  # 颱 → 台
    0xC269: 0xCCA8,  # 檯 → 台
    0xBDC6: 0xB8B4,  # 複 → 复
    0xC350: 0xCBC9,  # 鬆 → 松
    0xBEE4: 0xC0FA,  # 曆 → 历
    0xAB59: 0xCFB5,  # 係 → 系
    0xC3B4: 0xCFB5,  # 繫 → 系
    0xB0AB: 0xB6B7,  # 鬥 → 斗
    0xB943: 0xD3CE,  # 遊 → 游
    0xBDC4: 0xB3E5,  # 衝 → 冲
}
B5_GB_VARIANT = {  # not produced by GB_B5: a variant or same meaning
    0xC9B4: 0xB4AB,  # 伝 → 传
    0xB16E: 0xB5F1,  # 彫 → 雕
    0xB0E8: 0xE0A2,  # 啗 → 啖
    0xCA4A: 0xB2DD,  # 艸 → 草
    0xCBFA: 0xC7F0,  # 坵 → 丘
    0xACE9: 0xD6BB,  # 祇 → 只
    0xA654: 0xB4E7,  # 吋 → 寸
    0xA865: 0xCBFC,  # 牠 → 它
    0xF9DB: 0xD7B1,  # 粧 → 妆
}
# Our own choices for B5_GB's variants where Unihan links the Big5 character to nothing
# in GB 2312: the character of the same meaning that mainland text writes.
B5_GB_SAME_MEANING = (
    "朮术 氾泛 伕夫 佈布 彿佛 昇升 侷局 姪侄 枴拐 衹只 託托 陞升 唸念 啣衔 悽凄 梱捆 "
    "毬球 脩修 釦扣 傚效 揹背 剷铲 勦剿 搾榨 搆构 痲麻 蓆席 蒐搜 滷卤 綵彩 慇殷 彆别 "
    "瞇眯 踫碰 銲焊 燉炖 嚐尝 嶽岳 燬毁 糢模 縴纤 鍊炼 嚮向 癒愈 鎗枪 颺扬 瀰弥 糰团 "
    "籤签 讚赞 豔艳 鑪炉 簑蓑 霑沾 鬨哄 兇凶 牴抵 珮佩 訢欣 煆煅 遝沓 嬝袅 燐磷 繙翻 "
    "谿溪 慼戚 撚捻 蘗蘖 襬摆 齧啮 囌苏"
).split()
B5_GB_KEEP_FILL = {  # GB 2312 holds the same character, yet the fill
    0xA1C3, 0xA1C4, 0xA1D4, 0xA241, 0xA242, 0xC6D8, 0xC6DE, 0xC6E4, 0xC6E5,  # ￣ ＿ √ ／ ＼ ¨ 〃 ［ ］
    0xC6C6, 0xC6CE, 0xC6D2, 0xC6D3, 0xC6D7, 0xC6DF,  # ETEN radicals 勹 广 攴 无 隶, and 仝
    0xAD48, 0xBB62, 0xC96F, 0xCEFA, 0xCFD8, 0xD060, 0xD06E, 0xD3B5, 0xD3C9, 0xD3CC,  # 胄 蓑 圣 朐 瓮 胜 茇 茧 蚕 蚝
    0xD3E3, 0xD3EC, 0xD4B8, 0xD561, 0xD67D, 0xD6BA, 0xD6C3, 0xD745, 0xD9B1, 0xEAC1,  # 赶 适 堋 惊 痒 硅 离 脘 棱 篪
    0xF9D6,  # 碁
}


# ---------------------------------------------------------------------------
def _level1_first(s, chars):
    """Big5 level-1 hanzi (the frequent ones, 0xA440-0xC67E) before the rest."""
    return sorted(chars, key=lambda ch: not 0xA440 <= s.b5_code.get(ch, 0) <= 0xC67E)


def is_hanzi_gb(code):
    return code >= 0xB0A1


def _first_in(candidates, table):
    for ch in candidates:
        if ch in table:
            return ch
    return None


def gb_b5_cells():
    """GB code -> (Big5 entry, rule tag) for every cell of GB_B5."""
    s = charsets.sets()
    cells = builder.Cells()

    # The fixed pairs.
    cells.put_pairs([(gb, b5) for b5, sources, _ in SYMBOL_PAIRS for gb in sources], "symbol-pair")
    cells.put_pairs([(gb, b5) for first, last, b5 in BOX_DRAWING for gb in range(first, last + 1)], "box-drawing")
    cells.put_all(BOX_DRAWING_DASHED, B5_FILL, "box-drawing-fill")
    cells.put_pairs(COMPONENT_FORMS_GB_B5, "component-form")
    cells.put_pairs(RADICAL_BLOCK, "radical-block")
    cells.put_pairs(TONE_MARKS_GB_B5, "tone-mark")
    cells.put_pairs(SMALL_FORMS, "small-form")
    cells.put_pairs([(s.gb_code[p[0]], s.b5_code[p[1]]) for p in TRADITIONAL_OVERRIDES], "traditional-override")
    cells.put_pairs(OWN_CHARACTER_KEPT, "own-character")

    # Named cells of the general rules come before them.
    cells.put_all(GB_B5_SAME_KEEP_FILL, B5_FILL, "same-kept-fill")
    cells.put_pairs(GB_B5_TRADITIONAL, "traditional")
    cells.put_all(GB_B5_TRADITIONAL_KEEP_FILL, B5_FILL, "traditional-kept-fill")
    cells.put_pairs(GB_B5_VARIANT, "variant")
    cells.put_pairs([(s.gb_code[p[0]], s.b5_code[p[1]]) for p in GB_B5_SAME_MEANING], "variant")

    def general(gb):
        ch = s.gb.get(gb)
        if ch is None:
            return B5_FILL, "no-char"
        if ch in s.b5_code:
            return s.b5_code[ch], "same"
        if is_hanzi_gb(gb):
            trad = _traditional(s, ch)
            if trad:
                return s.b5_code[trad], "traditional"
            var = _variant(s, ch, s.b5_code, "kTraditionalVariant")
            if var is None:
                var = _first_in([w for t in s.field(ch, "kTraditionalVariant") for w in _variants_of(s, t)], s.b5_code)
            if var:
                return s.b5_code[var], "variant"
        return B5_FILL, "fill"

    return cells.sweep(charsets.gb_b5_codes(), general)


def _traditional(s, ch):
    """GB_B5's traditional form: OpenCC's common traditional form first, then Unihan's, where
    Unihan names one that Big5 holds."""
    unihan = _level1_first(s, s.field(ch, "kTraditionalVariant"))
    if _first_in(unihan, s.b5_code) is None:
        return None
    return _first_in(charsets.common_first(s.st.get(ch, []), unihan), s.b5_code)


def _simplified(s, ch):
    """B5_GB's simplified form: OpenCC's common simplified form first, then Unihan's."""
    return _first_in(charsets.common_first(s.ts.get(ch, []), s.field(ch, "kSimplifiedVariant")), s.gb_code)


def _variants_of(s, ch):
    return s.fields(ch, charsets.VARIANT_FIELDS + ("kTraditionalVariant",))


def _variant(s, ch, table, counterpart):
    """First variant of ch held by table, else first counterpart of a variant."""
    direct = s.fields(ch, charsets.VARIANT_FIELDS)
    found = _first_in(direct, table)
    if found:
        return found
    return _first_in([w for v in direct for w in s.field(v, counterpart)], table)


def b5_gb_cells(gb_b5=None):
    """Big5 code -> (GB entry, rule tag) for every cell of B5_GB."""
    s = charsets.sets()
    if gb_b5 is None:
        gb_b5 = gb_b5_cells()
    cells = builder.Cells()

    # The fixed pairs.
    cells.put_pairs([(b5, gb) for b5, _, gb in SYMBOL_PAIRS if gb is not None], "symbol-pair")
    cells.put_pairs([(b5, gb) for gb, b5 in RADICAL_BLOCK], "radical-block")
    cells.put_pairs(RADICAL_BLOCK_B5_GB, "radical-block")
    cells.put_pairs(COMPONENT_FORMS_B5_GB, "component-form")
    cells.put_pairs(TONE_MARKS_B5_GB, "tone-mark")
    cells.put_pairs([(b5, gb) for gb, b5 in SMALL_FORMS], "small-form")

    # Named cells win over the inverse: the keep-fill characters first.
    cells.put_all(B5_GB_KEEP_FILL, GB_FILL, "kept-fill")

    # The inverse of GB_B5.
    cells.put_pairs([(b5, B5_GB_INVERSE_CHOICE.get(b5) or _inverse_choice(s, b5, gbs))
                     for b5, gbs in gb_b5.producers(B5_FILL).items()], "inverse")

    # A Big5 character GB_B5 never produces: named cells, then the general order.
    cells.put_pairs(B5_GB_SAME, "same")
    cells.put_pairs(B5_GB_SIMPLIFIED, "simplified")
    cells.put_pairs(B5_GB_VARIANT, "variant")
    cells.put_pairs([(s.b5_code[p[0]], s.gb_code[p[1]]) for p in B5_GB_SAME_MEANING], "variant")

    def general(b5):
        ch = s.b5.get(b5)
        if ch is None:
            return GB_FILL, "no-char"
        if ch in s.gb_code:
            return s.gb_code[ch], "same"
        simp = _simplified(s, ch)
        if simp:
            return s.gb_code[simp], "simplified"
        var = _b5_gb_variant(s, ch)
        if var:
            return s.gb_code[var], "variant"
        return GB_FILL, "fill"

    return cells.sweep(charsets.b5_gb_codes(), general)


def _b5_gb_variant(s, ch):
    # A Japanese form in Big5 (豊) is a variant of the traditional character
    # that OpenCC's JPVariants pairs it with (豐).
    direct = charsets.common_first(s.jp_traditional.get(ch, []), _variants_of(s, ch))
    found = _first_in(direct, s.gb_code)
    if found:
        return found
    return _first_in([_simplified(s, v) for v in direct], s.gb_code)


def _inverse_choice(s, b5, gbs):
    if len(gbs) == 1:
        return gbs[0]
    ch = s.b5.get(b5)
    for gb in gbs:
        if s.gb.get(gb) == ch:
            return gb
    simplified = [s.gb[gb] for gb in gbs if gb in s.gb and _is_simplified_of(s, s.gb[gb], ch)]
    if simplified:
        return s.gb_code[charsets.common_first([c for c in s.ts.get(ch, []) if c in simplified], simplified)[0]]
    return gbs[0]


@functools.cache
def _cells():
    gb_b5 = gb_b5_cells()
    return gb_b5, b5_gb_cells(gb_b5)


def build_gb_b5():
    return _cells()[0].in_order(charsets.gb_b5_codes())


def build_b5_gb():
    return _cells()[1].in_order(charsets.b5_gb_codes())


# ---------------------------------------------------------------------------
# Composition, for report.py: (what is counted, our count, the documented
# figure, exact?) per table. Counts are over the characters of the source set
# unless they say cells or entries.
def _is_simplified_of(s, simp, trad):
    """Whether Unihan or OpenCC's dictionaries give simp as a simplified form of trad."""
    return (simp in s.field(trad, "kSimplifiedVariant") or trad in s.field(simp, "kTraditionalVariant")
            or simp in s.ts.get(trad, []) or trad in s.st.get(simp, []))


def report_gb_b5(tables):
    s = charsets.sets()
    chars, empty_fill, empty_listed = report.split_cells(tables, "GB_B5", s.gb, B5_FILL)
    kinds = {"same": 0, "traditional": 0, "listed": 0, "fill": 0}
    for code, ch, entry, tag in chars:
        target = s.b5.get(entry)
        if target == ch:
            kinds["same"] += 1
        elif entry == B5_FILL:
            kinds["fill"] += 1
        elif tag in ("traditional", "traditional-override") or _is_simplified_of(s, ch, target):
            kinds["traditional"] += 1
        else:
            kinds["listed"] += 1
    same_hanzi = sum(1 for code, ch, entry, _ in chars if is_hanzi_gb(code) and s.b5.get(entry) == ch)
    fill_hanzi = sum(1 for code, _, entry, _ in chars if is_hanzi_gb(code) and entry == B5_FILL)
    return [
        ("characters: the same character", kinds["same"], 4800, False),
        ("  of them hanzi", same_hanzi, 4298, False),
        ("characters: a traditional form", kinds["traditional"], 2200, False),
        ("characters: a listed form or a variant", kinds["listed"], 180, False),
        ("characters: the fill", kinds["fill"], 270, False),
        ("  of them hanzi", fill_hanzi, 184, False),
        ("cells without a character: the fill", empty_fill, 719, True),
        ("cells without a character: tone marks, small forms", empty_listed, 14, True),
        ("entries holding the fill 0xA140", sum(1 for e, _ in tables["GB_B5"] if e == B5_FILL), 993, True),
    ]


def report_b5_gb(tables):
    s = charsets.sets()
    gb_b5 = report.by_code(tables, "GB_B5")
    b5_gb = report.by_code(tables, "B5_GB")
    chars, empty_fill, empty_block = report.split_cells(tables, "B5_GB", s.b5, GB_FILL)
    kinds = {"same": 0, "simplified": 0, "listed": 0, "fill": 0}
    for code, ch, entry, tag in chars:
        target = s.gb.get(entry)
        if target == ch:
            kinds["same"] += 1
        elif entry == GB_FILL:
            kinds["fill"] += 1
        elif tag == "simplified" or (target and _is_simplified_of(s, target, ch)) \
                or (tag == "inverse" and gb_b5[entry][1] in ("traditional", "traditional-override")):
            kinds["simplified"] += 1
        else:
            kinds["listed"] += 1
    rule3 = sum(1 for _, tag in b5_gb.values() if tag in ("same", "simplified", "variant"))
    inverse = sum(1 for _, tag in b5_gb.values() if tag == "inverse")
    back = sum(1 for code in s.gb if b5_gb[gb_b5[code][0]][0] == code)
    return [
        ("characters: the same character", kinds["same"], 4860, False),
        ("characters: a simplified form", kinds["simplified"], 2390, False),
        ("characters: a listed form, variant or same meaning", kinds["listed"], 680, False),
        ("characters: the fill", kinds["fill"], 5870, False),
        ("cells without a character: the fill", empty_fill, 146, True),
        ("cells without a character: the radical block", empty_block, 18, True),
        ("entries from the inverse of GB_B5", inverse, 7090, False),
        ("entries for characters GB_B5 never produces", rule3, 860, False),
        ("GB 2312 characters back unchanged via GB_B5, B5_GB", back, 7090, False),
    ]
