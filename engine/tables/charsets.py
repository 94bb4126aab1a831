"""The published character data that every code table is built from.

Inputs, named once:
  * GB 2312: Python's codec "gb2312" (the Unicode Consortium's GB 2312 mapping).
  * Big5: codec "big5" for the standard set (the Unicode Consortium's BIG5.TXT),
    codec "big5hkscs" for the ETEN cells 0xC6A1-0xC875 (plus six cells it lacks,
    named below) and for 0xC87D and 0xC8D2, codec "cp950" for 0xF9D6-0xF9FE.
  * Shift-JIS: codec "cp932" (Windows code page 932), JIS rows 1-84 and row 13.
  * GBK: codec "gbk" (code page 936 less its single byte 0x80, the euro sign),
    leads 0x81-0xFE, trails 0x40-0x7E and 0x80-0xFE.
  * CP950: codec "cp950" (code page 950 less its user-defined area), leads
    0xA1-0xF9, trails 0x40-0x7E and 0xA1-0xFE.
  * CP932: codec "cp932" whole, leads 0x81-0x9F and 0xE0-0xFC (its NEC and IBM
    rows and the user-defined area 0xF040-0xF9FC included), and its single
    bytes 0x80, 0xA0 and 0xFD-0xFF.
  * Unihan: Unihan_Variants.txt from Debian's unicode-data package, and the
    kEACC field of Unihan_OtherMappings.txt from the same release.
  * OpenCC's character dictionaries (Apache-2.0) from Debian's libopencc1.1
    package: STCharacters (simplified -> traditional candidates, the common one
    first), TSCharacters (traditional -> simplified, likewise) and JPVariants
    (traditional -> Japanese form). They are turned into text by opencc_dict
    from Debian's opencc package; only the dictionaries are read, no code.
Python's codec tables have not changed across 3.x releases; the Unihan and
OpenCC files are checked against the checksums below so that a different
release is noticed.

Beside the inputs, shared by all four tables: the source codes of each table
in table order (table_codes), and sets(), the inputs read once with their
reverse lookups, where a character that Big5 holds twice goes to the code
b5_preference puts first.
"""

import bz2
import functools
import hashlib
import os
import subprocess
import tempfile
import unicodedata

UNIHAN_VARIANTS = "/usr/share/unicode/Unihan_Variants.txt.bz2"
UNIHAN_VERSION = "Unicode 15.0.0 (Debian unicode-data 15.0.0-1)"
UNIHAN_SHA256 = "42f42d18fe0368ca8dfb76d91bb2612b4bb34fe7960a4aa770687c0bf48a0cce"
UNIHAN_OTHER = "/usr/share/unicode/Unihan_OtherMappings.txt.bz2"
UNIHAN_OTHER_SHA256 = "bdeef44d75d914e793b7f27ddc3bee01b2d11dd34f4e52de1a9fba74a1612dc2"

OPENCC_DIR = "/usr/share/opencc"
OPENCC_VERSION = "OpenCC 1.1.6 (Debian libopencc1.1 1.1.6+ds1-1)"
OPENCC_SHA256 = {
    "STCharacters": "4c7398b4ceedf9b58b5ea77cdd911bc7807c50c7491111dc9b4073c68ad5a2bb",
    "TSCharacters": "85291e0173e972bbca58c848fb90b3bb41c79674cb61a75645e01bd884ad5927",
    "JPVariants": "e7f9daaa4bee07cbc70a3e186bdb42f2f4fb300df895a1cfd472c4fde0d52831",
}

BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))
GBK_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))

# ETEN cells that codec big5hkscs leaves empty; their characters as the
# ETEN extension defines them.
ETEN_NAMED = {
    0xC6CF: "\u5EF4",  # 廴
    0xC6D3: "\u65E0",  # 无
    0xC6D5: "\u7676",  # 癶
    0xC6D7: "\u96B6",  # 隶
    0xC6DE: "\u3003",  # 〃
    0xC6DF: "\u4EDD",  # 仝
}


def decode(codec, code):
    """The one character that a double-byte code stands for, or None."""
    try:
        text = bytes([code >> 8, code & 0xFF]).decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def big5_cells(first, last):
    """Big5 codes from first to last, in table order (157 cells a row)."""
    for lead in range(first >> 8, (last >> 8) + 1):
        for trail in BIG5_TRAILS:
            code = lead << 8 | trail
            if first <= code <= last:
                yield code


# ---------------------------------------------------------------------------
# The source code of every entry of each table, in table order.
def gb_b5_codes():
    """GB 2312 rows 1-87 in the 8-bit form, 94 cells a row (8,178)."""
    return [lead << 8 | trail for lead in range(0xA1, 0xF8) for trail in range(0xA1, 0xFF)]


def b5_gb_codes():
    """Big5 lead bytes 0xA1-0xF9, 157 cells a row (13,973)."""
    return [lead << 8 | trail for lead in range(0xA1, 0xFA) for trail in BIG5_TRAILS]


def sjis_b5_codes():
    """Every Shift-JIS code that SJIS_B5 covers, 188 cells a row (7,890)."""
    return [lead << 8 | trail for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB))
            for trail in SJIS_TRAILS if lead << 8 | trail <= 0xEAF6]


def b5_sjis_codes():
    """Big5 lead bytes 0xA1-0xFE, then the 77 cells of the lead-0x81 area (14,835)."""
    main = [lead << 8 | trail for lead in range(0xA1, 0xFF) for trail in BIG5_TRAILS]
    return main + [0x8100 | trail for trail in BIG5_TRAILS][:77]


TABLE_CODES = {"GB_B5": gb_b5_codes, "B5_GB": b5_gb_codes, "SJIS_B5": sjis_b5_codes, "B5_SJIS": b5_sjis_codes}


def table_codes(name):
    """The source code of every entry of the table called name, in table order."""
    return TABLE_CODES[name]()


# ---------------------------------------------------------------------------
def cells_of(codec, codes):
    """code -> character for each of the codes that the codec reads as one."""
    return {code: ch for code in codes if (ch := decode(codec, code)) is not None}


def gb2312():
    """GB 2312 code -> character, rows 1-87 in the 8-bit form (7,445)."""
    return cells_of("gb2312", gb_b5_codes())


def big5():
    """Big5 code -> character: the standard set and the ETEN extensions (13,809)."""
    table = {}
    for first, last in ((0xA140, 0xA3BF), (0xA440, 0xC67E), (0xC940, 0xF9D5)):
        for code in big5_cells(first, last):
            ch = decode("big5", code)
            if ch is not None:
                table[code] = ch
    for code in big5_cells(0xC6A1, 0xC875):
        ch = ETEN_NAMED.get(code) or decode("big5hkscs", code)
        if ch is not None:
            table[code] = ch
    for code in (0xC87D, 0xC8D2):
        table[code] = decode("big5hkscs", code)
    for code in big5_cells(0xF9D6, 0xF9FE):
        ch = decode("cp950", code)
        if ch is not None:
            table[code] = ch
    return table


def sjis_index(code):
    """Index of a Shift-JIS code in SJIS_B5 (188 cells a row)."""
    lead, trail = code >> 8, code & 0xFF
    row = lead - 0x81 if lead <= 0x9F else lead - 0xC1
    cell = trail - 0x40 if trail <= 0x7E else trail - 0x41
    return row * 188 + cell


def sjis():
    """Shift-JIS code -> character inside SJIS_B5's range, as cp932 has it (6,962)."""
    return cells_of("cp932", sjis_b5_codes())


def gbk_codes():
    """GBK leads 0x81-0xFE, 190 cells a row (23,940)."""
    return [lead << 8 | trail for lead in range(0x81, 0xFF) for trail in GBK_TRAILS]


def gbk():
    """GBK code -> character, as codec gbk reads it (21,791)."""
    return cells_of("gbk", gbk_codes())


def cp950_codes():
    """CP950 leads 0xA1-0xF9, 157 cells a row (13,973)."""
    return [lead << 8 | trail for lead in range(0xA1, 0xFA) for trail in BIG5_TRAILS]


def cp950():
    """CP950 code -> character, as codec cp950 reads it (13,752)."""
    return cells_of("cp950", cp950_codes())


def cp932_codes():
    """Code page 932 leads 0x81-0x9F and 0xE0-0xFC, 188 cells a row (11,280)."""
    leads = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
    return [lead << 8 | trail for lead in leads for trail in SJIS_TRAILS]


def cp932():
    """Code page 932 code -> character, as codec cp932 reads it (9,604)."""
    return cells_of("cp932", cp932_codes())


def cp932_singles():
    """The single bytes beyond ASCII and the katakana that codec cp932 reads: byte -> character."""
    return {b: bytes([b]).decode("cp932") for b in (0x80, 0xA0, 0xFD, 0xFE, 0xFF)}


def unihan_variants(path=UNIHAN_VARIANTS):
    """character -> {field: [characters]} for the variant fields of Unihan, and
    (character, field, variant) -> the sources that attest the pair (the
    dictionaries named after "<" in the field, kMatthews, kLau, ...)."""
    with open(path, "rb") as f:
        raw = f.read()
    digest = hashlib.sha256(raw).hexdigest()
    if UNIHAN_SHA256 and digest != UNIHAN_SHA256:
        raise SystemExit(f"{path}: sha256 {digest}, expected {UNIHAN_SHA256} ({UNIHAN_VERSION})")
    variants, sources = {}, {}
    for line in bz2.decompress(raw).decode("utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        point, field, value = line.split("\t", 2)
        ch = chr(int(point[2:], 16))
        targets = []
        for item in value.split():
            target, _, attested = item.partition("<")
            targets.append(chr(int(target[2:], 16)))
            sources[ch, field, targets[-1]] = tuple(a.split(":")[0] for a in attested.split(",") if a)
        variants.setdefault(ch, {})[field] = targets
    return variants, sources


def unihan_eacc(path=UNIHAN_OTHER):
    """character -> kEACC code (six hex digits), and kEACC code -> character."""
    with open(path, "rb") as f:
        raw = f.read()
    digest = hashlib.sha256(raw).hexdigest()
    if UNIHAN_OTHER_SHA256 and digest != UNIHAN_OTHER_SHA256:
        raise SystemExit(f"{path}: sha256 {digest}, expected {UNIHAN_OTHER_SHA256} ({UNIHAN_VERSION})")
    eacc, eacc_char = {}, {}
    for line in bz2.decompress(raw).decode("utf-8").splitlines():
        if "\tkEACC\t" not in line:
            continue
        point, _, value = line.split("\t")
        ch = chr(int(point[2:], 16))
        eacc[ch] = value
        eacc_char.setdefault(value, ch)
    return eacc, eacc_char


def opencc_dictionary(name, directory=OPENCC_DIR):
    """character -> [candidates, the common one first] of one OpenCC dictionary."""
    path = os.path.join(directory, name + ".ocd2")
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    if digest != OPENCC_SHA256[name]:
        raise SystemExit(f"{path}: sha256 {digest}, expected {OPENCC_SHA256[name]} ({OPENCC_VERSION})")
    with tempfile.TemporaryDirectory() as tmp:
        text = os.path.join(tmp, name + ".txt")
        try:
            subprocess.run(["opencc_dict", "-i", path, "-o", text, "-f", "ocd2", "-t", "text"],
                           check=True, stdout=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError) as e:
            raise SystemExit(f"opencc_dict (Debian package opencc) could not read {path}: {e}")
        with open(text, encoding="utf-8") as f:
            lines = f.read().splitlines()
    table = {}
    for line in lines:
        key, values = line.split("\t")
        table[key] = values.split()
    return table


def invert(table):
    """candidate -> [keys that list it], in code point order."""
    out = {}
    for key, values in table.items():
        for v in values:
            out.setdefault(v, []).append(key)
    return {v: sorted(keys) for v, keys in out.items()}


# ---------------------------------------------------------------------------
# The sets as the table rules use them, read once for all four tables.
def is_eten(code):
    """The ETEN extension cells of Big5 (0xC6A1-0xC8FE and from 0xF9D6 on)."""
    return 0xC6A1 <= code <= 0xC8FE or code >= 0xF9D6


def is_ideograph(ch):
    return unicodedata.name(ch, "").startswith("CJK UNIFIED")


def b5_preference(code, ch):
    """Sort key among the Big5 codes of one character: the standard set before
    the ETEN cells, an ideograph's hanzi-area code before a symbol of the same
    code point (十 to 0xA451, not the numeral 0xA2CC), then the lower code."""
    return (is_eten(code), is_ideograph(ch) and code < 0xA440, code)


def common_first(common, candidates):
    """The candidates with OpenCC's, in its order (the common one first), put
    ahead of the rest: `common` first, then the others of `candidates`."""
    return list(dict.fromkeys(list(common) + list(candidates)))


VARIANT_FIELDS = ("kSemanticVariant", "kZVariant", "kSpecializedSemanticVariant")


class Sets:
    """The character sets, the Unihan data and OpenCC's dictionaries, with the
    reverse lookups."""

    def __init__(self):
        self.gb = gb2312()
        self.b5 = big5()
        self.sjis = sjis()
        self.variants, self.variant_sources = unihan_variants()
        self.eacc, self.eacc_char = unihan_eacc()
        self.st = opencc_dictionary("STCharacters")  # simplified -> traditional, common first
        self.ts = opencc_dictionary("TSCharacters")  # traditional -> simplified, common first
        self.jp = opencc_dictionary("JPVariants")    # traditional -> Japanese form
        self.jp_traditional = invert(self.jp)        # Japanese form -> traditional
        self.gb_code = {ch: code for code, ch in sorted(self.gb.items())}  # GB 2312 holds each once
        self.b5_code = {}
        for code, ch in sorted(self.b5.items(), key=lambda item: b5_preference(*item)):
            self.b5_code.setdefault(ch, code)
        self.sjis_code = {}  # the lower code where cp932 holds a character twice
        for code, ch in sorted(self.sjis.items()):
            self.sjis_code.setdefault(ch, code)

    def field(self, ch, name):
        """The characters of one Unihan variant field of ch, ch itself left out."""
        return [v for v in self.variants.get(ch, {}).get(name, []) if v != ch]

    def sources(self, ch, name, v):
        """The Unihan sources that attest v in field `name` of ch."""
        return self.variant_sources.get((ch, name, v), ())

    def simplified(self, ch):
        """OpenCC's common simplified form of ch, a Japanese form read as its
        traditional one first (汚 as 污); ch itself where TSCharacters has none."""
        traditional = self.jp_traditional.get(ch, [ch])[0]
        return self.ts.get(traditional, [traditional])[0]

    def fields(self, ch, names):
        """The characters of several variant fields of ch, field by field."""
        return [v for name in names for v in self.field(ch, name)]


@functools.cache
def sets():
    """The one Sets of this run, read when first asked for."""
    return Sets()


if __name__ == "__main__":
    print("GB 2312", len(gb2312()))
    print("Big5", len(big5()))
    print("Shift-JIS", len(sjis()))
    print("GBK", len(gbk()))
    print("CP950", len(cp950()))
    print("CP932", len(cp932()))
    with open(UNIHAN_VARIANTS, "rb") as f:
        print("Unihan sha256", hashlib.sha256(f.read()).hexdigest())
    print("Unihan characters with variants", len(unihan_variants()[0]))
    for name in OPENCC_SHA256:
        print(f"OpenCC {name}", len(opencc_dictionary(name)))
