#!/usr/bin/env python3
"""Compares the code tables with OpenCC on real Chinese and Japanese text.

    tools/realtext_check.py [--cli build/release/cli/tolvane-cli] [--top 15]

Not part of `make test`: it needs packages the tests do not. The texts are the
translation catalogues of installed packages (/usr/share/locale/{zh_CN,zh_TW,
ja}/LC_MESSAGES/*.mo) and, where installed, Debian's documentation in those
languages:

    apt-get install opencc debian-reference-zh-cn debian-reference-zh-tw \\
        debian-reference-ja maint-guide-zh-cn maint-guide-ja \\
        debian-faq-zh-cn debian-faq-ja

Each text is brought into the source set as the tables define it (GB 2312,
Big5 with its ETEN cells, the JIS X 0208 rows of Shift-JIS; what the set lacks
is dropped, half-width katakana are made full-width first), converted by
tolvane-cli, and compared ideograph by ideograph with OpenCC's conversion of
the same text. A position counts only where OpenCC's character is one the
target set holds. Per pair it prints the ideographs compared, the agreement,
the ideographs that became the fill although the target set holds OpenCC's
form, and the most frequent differences, each with a word on its kind:

    named     a cell the table rules name decides it (a pair list, a named
              example, a character that keeps the fill)
    context   the choice depends on the word, which a character table cannot
              see: OpenCC gives our character for the source character alone
              (its phrase dictionary chose the other, 関数 to 函數), or its
              character dictionary offers both (于/於, 里/裏)
    hub       both characters reach one Big5 code, and the inverse table's
              rule picks ours (後 and 后 both to 後; 窓 and 窗 both to 窗,
              and the level-1 Japanese form wins, as 亞 goes to 亜)
    check     none of these: a candidate fault, to look at
"""

import argparse
import collections
import glob
import gettext
import gzip
import html.parser
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "engine", "tables"))

import charsets  # noqa: E402  the sets exactly as the tables define them
import chinese  # noqa: E402
import japanese  # noqa: E402

FILL = "\u3000"

# Texts per language: catalogues, then documentation (HTML or gzip'd text).
TEXTS = {
    "simplified": ["/usr/share/locale/zh_CN/LC_MESSAGES/*.mo",
                   "/usr/share/debian-reference/*.zh-cn.html",
                   "/usr/share/doc/maint-guide-zh-cn/html/*.html",
                   "/usr/share/doc/debian/FAQ/debian-faq.zh-cn.txt.gz"],
    "traditional": ["/usr/share/locale/zh_TW/LC_MESSAGES/*.mo",
                    "/usr/share/debian-reference/*.zh-tw.html"],
    "japanese": ["/usr/share/locale/ja/LC_MESSAGES/*.mo",
                 "/usr/share/debian-reference/*.ja.html",
                 "/usr/share/doc/maint-guide-ja/html/*.html",
                 "/usr/share/doc/debian/FAQ/debian-faq.ja.txt.gz"],
}

# source text, source encoding, target encoding, OpenCC configurations, the
# tables the conversion goes through
PAIRS = [
    ("simplified", "GB", "BIG5", ["s2t"], ["GB_B5"]),
    ("traditional", "BIG5", "GB", ["t2s"], ["B5_GB"]),
    ("japanese", "SJIS", "BIG5", ["jp2t"], ["SJIS_B5"]),
    ("traditional", "BIG5", "SJIS", ["t2jp"], ["B5_SJIS"]),
    ("simplified", "GB", "SJIS", ["s2t", "t2jp"], ["GB_B5", "B5_SJIS"]),
    ("japanese", "SJIS", "GB", ["jp2t", "t2s"], ["SJIS_B5", "B5_GB"]),
]

# ---------------------------------------------------------------------------
class _TextOf(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts, self.skip = [], 0

    def handle_starttag(self, tag, attrs):
        self.skip += tag in ("script", "style")
        if tag in ("p", "br", "li", "tr", "div", "h1", "h2", "h3", "h4", "pre", "dt", "dd", "title"):
            self.parts.append("\n")

    def handle_endtag(self, tag):
        self.skip -= tag in ("script", "style") and self.skip > 0

    def handle_data(self, data):
        if not self.skip:
            self.parts.append(data)


def read_text(path):
    if path.endswith(".mo"):
        with open(path, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog  # every msgstr, plural forms too
        return "\n".join(v for k, v in catalog.items() if k and isinstance(v, str))
    if path.endswith(".gz"):
        with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
            return f.read()
    parser = _TextOf()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    return "".join(parser.parts)


def lines_of(language):
    """The text of one language, line by line, each distinct line once."""
    seen, lines, files = set(), [], 0
    for pattern in TEXTS[language]:
        for path in sorted(glob.glob(pattern)):
            files += 1
            for line in read_text(path).splitlines():
                line = line.strip()
                if line and line not in seen and any(is_ideograph(c) for c in line):
                    seen.add(line)
                    lines.append(line)
    return lines, files


def is_ideograph(ch):
    return charsets.is_ideograph(ch)


# ---------------------------------------------------------------------------
# The three sets as the tables define them, both ways.
def code_maps():
    s = charsets.sets()
    return {"GB": (s.gb, s.gb_code), "BIG5": (s.b5, s.b5_code), "SJIS": (s.sjis, s.sjis_code)}


HALF_KATAKANA = re.compile("[\uFF61-\uFF9F]+")


def into_set(line, encoding, maps):
    """The line with what the set lacks dropped, and its bytes in that set."""
    if encoding == "SJIS":  # the six-encoding methods read these bytes as lead bytes
        line = HALF_KATAKANA.sub(lambda m: unicodedata.normalize("NFKC", m.group()), line)
    codes = maps[encoding][1]
    kept, data = [], bytearray()
    for ch in line:
        if " " <= ch < "\x7f":
            kept.append(ch)
            data.append(ord(ch))
        elif ch in codes:
            kept.append(ch)
            data += codes[ch].to_bytes(2, "big")
    return "".join(kept), bytes(data)


def decode(data, encoding, maps):
    """The characters of converted text, one per code; a code outside the set
    (the lead-0x81 area, a rejected pair) as U+FFFD."""
    chars = maps[encoding][0]
    out, k = [], 0
    while k < len(data):
        if data[k] < 0x80:
            out.append(chr(data[k]))
            k += 1
        else:
            out.append(chars.get(data[k] << 8 | data[k + 1], "\uFFFD"))
            k += 2
    return "".join(out)


def run_cli(cli, source, target, data, workdir):
    src, dst = os.path.join(workdir, "in.txt"), os.path.join(workdir, "out.txt")
    with open(src, "wb") as f:
        f.write(data)
    subprocess.run([cli, "-f", source, "-t", target, "-y", src, dst], check=True, cwd=workdir,
                   stdout=subprocess.DEVNULL)
    with open(dst, "rb") as f:
        return f.read()


def run_opencc(configs, text):
    for config in configs:
        text = subprocess.run(["opencc", "-c", config + ".json"], input=text, capture_output=True,
                              text=True, check=True).stdout
    return text


def opencc_candidates():
    """OpenCC configuration -> {character: candidates} of the character
    dictionary behind it, as the generator reads them."""
    s = charsets.sets()
    return {"s2t": s.st, "t2s": s.ts, "jp2t": s.jp_traditional, "t2jp": s.jp}


# ---------------------------------------------------------------------------
def listings():
    """table name -> {source code: (entry, rule tag)} from the committed listings."""
    out = {}
    for name in ("GB_B5", "B5_GB", "SJIS_B5", "B5_SJIS"):
        table = {}
        with open(os.path.join(ROOT, "engine", "tables", name.lower() + ".txt"), encoding="utf-8") as f:
            for line in f:
                if not line.startswith("#"):
                    code, entry, tag = line.split()
                    table[int(code, 16)] = (int(entry, 16), tag)
        out[name] = table
    return out


def named_codes():
    """table name -> source codes that a named cell of the rules decides."""
    s = charsets.sets()
    gb = set()
    gb.update(c for _, srcs, _ in chinese.SYMBOL_PAIRS for c in srcs)
    gb.update(chinese.COMPONENT_FORMS_GB_B5, chinese.TONE_MARKS_GB_B5, chinese.OWN_CHARACTER_KEPT, chinese.GB_B5_SAME_KEEP_FILL,
              chinese.GB_B5_TRADITIONAL, chinese.GB_B5_TRADITIONAL_KEEP_FILL, chinese.GB_B5_VARIANT)
    gb.update(s.gb_code[p[0]] for p in chinese.TRADITIONAL_OVERRIDES)
    b5gb = set(chinese.B5_GB_INVERSE_CHOICE) | set(chinese.B5_GB_SAME) | set(chinese.B5_GB_SIMPLIFIED)
    b5gb |= set(chinese.B5_GB_VARIANT) | set(chinese.B5_GB_KEEP_FILL) | set(chinese.COMPONENT_FORMS_B5_GB)
    sj = {c for _, srcs, _ in japanese.SYMBOL_PAIRS for c in srcs} | {c for _, c in japanese.LEAD81_AREA}
    sj |= set(japanese.SJIS_B5_TRADITIONAL) | set(japanese.SJIS_B5_TRADITIONAL_KEEP_FILL)
    sj |= set(japanese.SJIS_B5_SAME_KEEP_FILL) | {s.sjis_code[c] for c in japanese.SJIS_B5_RADICALS_KEEP_FILL}
    b5sj = set(japanese.B5_SJIS_SAME_MEANING) | set(japanese.B5_SJIS_RADICALS_KEEP_FILL)
    # B5_SJIS rule 2 names the Japanese form of these (亞 to 亜 ... 藝 kept).
    b5sj |= {0xA8C8, 0xA8E0, 0xB3F2, 0xB77C, 0xB0EA, 0xC5E6, 0xB56F, 0xBBA1, 0xAAE5, 0xC3C0}
    return {"GB_B5": gb, "B5_GB": b5gb, "SJIS_B5": sj, "B5_SJIS": b5sj}


def step_codes(ch, source, tables, maps, lists):
    """The source code of ch at each table the conversion goes through."""
    code = maps[source][1].get(ch)
    out = []
    for name in tables:
        out.append((name, code))
        code = lists[name].get(code, (None, ""))[0]
    return out


PRIMARY = {"B5_GB": "GB_B5", "B5_SJIS": "SJIS_B5"}


def kind(src, ours, theirs, alone, target, steps, configs, maps, lists, named, candidates):
    if any(code in named[name] for name, code in steps):
        return "named"
    if alone == ours:
        return "context"
    # Several candidates for the source character in OpenCC's dictionaries
    # (through both steps where there are two), ours among them.
    forms = {src}
    for config in configs:
        forms = {w for f in forms for w in candidates[config].get(f, [f]) + [f]}
    if ours in forms and theirs in forms:
        return "context"
    last, big5 = steps[-1]
    if last in PRIMARY:
        code = maps[target][1].get(theirs)
        if code in named[PRIMARY[last]]:
            return "named"  # a named cell sends OpenCC's character elsewhere (潟 to 瀉)
        if code is not None and lists[PRIMARY[last]].get(code, (None,))[0] == big5:
            return "hub"
    return "check"


def check_pair(pair, texts, cli, maps, lists, named, candidates, top):
    language, source, target, configs, tables = pair
    target_chars = set(maps[target][0].values())
    kept = []
    data = bytearray()
    for line in texts[language]:
        text, raw = into_set(line, source, maps)
        kept.append(text)
        data += raw + b"\n"
    with tempfile.TemporaryDirectory() as work:
        ours = decode(run_cli(cli, source, target, bytes(data), work), target, maps).split("\n")
    theirs = run_opencc(configs, "\n".join(kept) + "\n").split("\n")
    singles = sorted({c for line in kept for c in line if is_ideograph(c)})
    alone = dict(zip(singles, run_opencc(configs, "\n".join(singles) + "\n").split("\n")))

    ideographs = compared = agree = skipped = 0
    fills, diffs = collections.Counter(), collections.Counter()
    for src, o, t in zip(kept, ours, theirs):
        if not len(src) == len(o) == len(t):
            skipped += 1  # OpenCC changed the length (a phrase); not comparable by position
            continue
        for a, b, c in zip(src, o, t):
            if not is_ideograph(a):
                continue
            ideographs += 1
            if c not in target_chars:
                continue
            compared += 1
            if b == c:
                agree += 1
                continue
            if b == FILL:
                fills[a] += 1
            diffs[(a, b, c)] += 1

    print(f"{source} -> {target} ({'+'.join(configs)}; {len(kept)} lines, {skipped} skipped)")
    print(f"  ideographs {ideographs}, compared {compared}, agree {agree} "
          f"({100.0 * agree / max(compared, 1):.2f}%)")
    def line(a, b, c, n):
        steps = step_codes(a, source, tables, maps, lists)
        where = " ".join(f"{name}[{code:04X}]={lists[name][code][1]}" for name, code in steps if code in lists[name])
        word = kind(a, b, c, alone.get(a), target, steps, configs, maps, lists, named, candidates)
        print(f"    {a} {b} {c} {n:6}  {word:7}  {where}")

    print(f"  fill although the target holds a form: {sum(fills.values())} ({len(fills)} characters)")
    for (a, b, c), n in diffs.most_common():
        if b == FILL:
            line(a, b, c, n)
    print("  most frequent differences (source, ours, OpenCC, count, kind, codes):")
    for (a, b, c), n in diffs.most_common(top):
        line(a, b, c, n)
    print()
    return ideographs, compared, agree, sum(fills.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "cli", "tolvane-cli"))
    parser.add_argument("--top", type=int, default=15, help="differences shown per pair")
    args = parser.parse_args()

    texts = {}
    for language in TEXTS:
        texts[language], files = lines_of(language)
        print(f"{language}: {files} files, {len(texts[language])} distinct lines")
    print()
    maps, lists, named, candidates = code_maps(), listings(), named_codes(), opencc_candidates()
    summary = []
    for pair in PAIRS:
        summary.append((pair[1], pair[2], check_pair(pair, texts, args.cli, maps, lists, named, candidates, args.top)))
    print("pair          compared   agreement   fills")
    for source, target, (_, compared, agree, fills) in summary:
        print(f"{source + '->' + target:12} {compared:9}   {100.0 * agree / max(compared, 1):8.2f}%  {fills:6}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
