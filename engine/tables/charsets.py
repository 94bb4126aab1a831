"""The published character data that every code table is built from.

Inputs, named once:
  * GB 2312: Python's codec "gb2312" (the Unicode Consortium's GB 2312 mapping).
  * Big5: codec "big5" for the standard set (the Unicode Consortium's BIG5.TXT),
    codec "big5hkscs" for the ETEN cells 0xC6A1-0xC875 (plus six cells it lacks,
    named below) and for 0xC87D and 0xC8D2, codec "cp950" for 0xF9D6-0xF9FE.
  * Shift-JIS: codec "cp932" (Windows code page 932), JIS rows 1-84 and row 13.
  * Unihan: Unihan_Variants.txt from Debian's unicode-data package, and the
    kEACC field of Unihan_OtherMappings.txt from the same release.
Python's codec tables have not changed across 3.x releases; the Unihan files
are checked against the checksums below so that a different release is noticed.
"""

import bz2
import hashlib
import os

UNIHAN_VARIANTS = "/usr/share/unicode/Unihan_Variants.txt.bz2"
UNIHAN_VERSION = "Unicode 15.0.0 (Debian unicode-data 15.0.0-1)"
UNIHAN_SHA256 = "42f42d18fe0368ca8dfb76d91bb2612b4bb34fe7960a4aa770687c0bf48a0cce"
UNIHAN_OTHER = "/usr/share/unicode/Unihan_OtherMappings.txt.bz2"
UNIHAN_OTHER_SHA256 = "bdeef44d75d914e793b7f27ddc3bee01b2d11dd34f4e52de1a9fba74a1612dc2"

BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))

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


def gb2312():
    """GB 2312 code -> character, rows 1-87 in the 8-bit form (7,445)."""
    table = {}
    for lead in range(0xA1, 0xF8):
        for trail in range(0xA1, 0xFF):
            ch = decode("gb2312", lead << 8 | trail)
            if ch is not None:
                table[lead << 8 | trail] = ch
    return table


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


def sjis_codes():
    """Every Shift-JIS code that SJIS_B5 covers, in table order (7,890)."""
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB)):
        for trail in SJIS_TRAILS:
            code = lead << 8 | trail
            if code <= 0xEAF6:
                yield code


def sjis():
    """Shift-JIS code -> character inside SJIS_B5's range, as cp932 has it (6,962)."""
    table = {}
    for code in sjis_codes():
        ch = decode("cp932", code)
        if ch is not None:
            table[code] = ch
    return table


def unihan_variants(path=UNIHAN_VARIANTS):
    """character -> {field: [characters]} for the variant fields of Unihan."""
    with open(path, "rb") as f:
        raw = f.read()
    digest = hashlib.sha256(raw).hexdigest()
    if UNIHAN_SHA256 and digest != UNIHAN_SHA256:
        raise SystemExit(f"{path}: sha256 {digest}, expected {UNIHAN_SHA256} ({UNIHAN_VERSION})")
    variants = {}
    for line in bz2.decompress(raw).decode("utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        point, field, value = line.split("\t", 2)
        ch = chr(int(point[2:], 16))
        targets = [chr(int(v.split("<")[0][2:], 16)) for v in value.split()]
        variants.setdefault(ch, {})[field] = targets
    return variants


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


if __name__ == "__main__":
    print("GB 2312", len(gb2312()))
    print("Big5", len(big5()))
    print("Shift-JIS", len(sjis()))
    with open(UNIHAN_VARIANTS, "rb") as f:
        print("Unihan sha256", hashlib.sha256(f.read()).hexdigest())
    print("Unihan characters with variants", len(unihan_variants()))
