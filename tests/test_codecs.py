#!/usr/bin/env python3
"""tolvane-cli's decoding into UTF-8 against Python's codecs, on valid text.

    test_codecs.py TOLVANE_CLI

For each encoding, every double-byte cell that Python's codec reads inside the
rows the tables cover goes through `tolvane-cli -f X -t UTF-8` in one file,
and each character must be Python's, except where the two are known to differ
(listed below with the reason). Exits 1 on the first encoding that differs.

GBK is compared whole, both ways, with Python's gbk (check_gbk): every pair it
defines decodes as gbk reads it, every code point gbk encodes is written as
gbk writes it, every undefined pair followed by a line end gives what gbk's
errors="replace" gives, and every other code point comes out as bytes that
gbk reads (the fill or a form). They differ only where gbk is not asked here:
 * 0x80 (code page 936's euro sign) is invalid, as in gbk;
 * an undefined pair followed by a byte that may lead: gbk reads the trail
   again as a lead, Tolvane takes the pair as two invalid bytes and goes on
   after it (a trail below 0x80 is read again in both, so no ASCII is lost);
 * a code point gbk lacks: gbk refuses it, Tolvane writes its form through
   the tables or the fill.

UTF-16, UTF-16LE and UTF-16BE are compared with Python's utf-16, utf-16-le and
utf-16-be (check_utf16): every code point both ways, a byte-order mark of
either order and none, and lone surrogates and odd lengths as errors="replace"
gives. They differ only in a high surrogate with one byte after it at the
end: Python gives one U+FFFD for the three bytes, Tolvane one for the
surrogate and one for the odd byte.

CP932 is compared whole with Python's cp932 as GBK is (check_cp932), its
single bytes too (half-width katakana, 0x80, 0xA0, 0xFD-0xFF, read and written
as cp932 does). It differs where GBK differs on a code point it lacks, and:
an undefined pair whose trail is 0x80 or above is two invalid bytes (two
U+FFFD), where cp932 reads the trail again (GBK and gbk both take such a pair
whole).
"""

import subprocess
import sys

BIG5_TRAILS = list(range(0x40, 0x7F)) + list(range(0xA1, 0xFF))
SJIS_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFD))

# The six cells where euc_jp and iso2022_jp (JIS X 0208 as Unicode's mapping
# has it) differ from code page 932, whose reading the tables follow:
# 〜/～, ‖/∥, −/－, ¢/￠, £/￡, ¬/￢ (JIS row 1 cells 33, 34, 61, 81, 82, row 2 cell 44).
JIS_SIX = {(0x21, 0x41), (0x21, 0x42), (0x21, 0x5D), (0x21, 0x71), (0x21, 0x72), (0x22, 0x4C)}
# Big5 cells whose reading is not Python's big5: 0xC6A1-0xC8FE, which Python's
# big5 fills with another layout, read by the ETEN extension (big5hkscs has it,
# less six cells it leaves empty); 0xF9D6-0xF9FE, which big5 lacks, as code page 950.
ETEN_NAMED = {0xC6CF: "\u5EF4", 0xC6D3: "\u65E0", 0xC6D5: "\u7676", 0xC6D7: "\u96B6", 0xC6DE: "\u3003",
              0xC6DF: "\u4EDD"}


def decode(codec, data):
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        return None
    return text if len(text) == 1 else None


def big5_expected(code):
    raw = bytes([code >> 8, code & 0xFF])
    if 0xC6A1 <= code <= 0xC8FE:
        if code in ETEN_NAMED:
            return ETEN_NAMED[code]
        if code <= 0xC875 or code in (0xC87D, 0xC8D2):
            return decode("big5hkscs", raw)
        return None  # not in the set (the radical block is compared in test_unicode.cpp)
    if code >= 0xF9D6:
        return decode("cp950", raw)
    return decode("big5", raw)


def cells(encoding):
    """(bytes of the cell, the character Python reads) for every cell compared."""
    if encoding in ("GB", "HZ"):
        for lead in range(0xA1, 0xF8):
            for trail in range(0xA1, 0xFF):
                ch = decode("gb2312", bytes([lead, trail]))
                if ch:
                    yield (bytes([lead, trail]) if encoding == "GB" else bytes([lead - 0x80, trail - 0x80])), ch
    elif encoding == "BIG5":
        for lead in range(0xA1, 0xFA):
            for trail in BIG5_TRAILS:
                ch = big5_expected(lead << 8 | trail)
                if ch:
                    yield bytes([lead, trail]), ch
    elif encoding == "SJIS":
        for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xEB)):
            for trail in SJIS_TRAILS:
                ch = decode("cp932", bytes([lead, trail]))
                if ch and (lead << 8 | trail) <= 0xEAF6:
                    yield bytes([lead, trail]), ch
    else:  # EUC, JIS: JIS X 0208 rows 1-84
        for row in range(0x21, 0x75):
            for cell in range(0x21, 0x7F):
                ch = decode("euc_jp", bytes([row + 0x80, cell + 0x80]))
                if ch and (row, cell) not in JIS_SIX:
                    yield (bytes([row + 0x80, cell + 0x80]) if encoding == "EUC" else bytes([row, cell])), ch


GBK_TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))


def run(cli, args, data):
    got = subprocess.run([cli] + args + ["-", "-"], input=data, capture_output=True, check=False)
    if got.returncode != 0:
        raise SystemExit(f"tolvane-cli {' '.join(args)} failed: {got.stderr.decode(errors='replace')}")
    return got.stdout


def check_gbk(cli):
    """The number of differences from Python's gbk, each printed."""
    return check_whole(cli, "GBK", "gbk", GBK_TRAILS, [b"\x80\n", b"\xff\n", b"\x81\n"])


def check_cp950(cli):
    """The number of differences from Python's cp950, each printed."""
    # Trails outside the set's two ranges, and a lead at the end.
    return check_whole(cli, "CP950", "cp950", BIG5_TRAILS,
                       [b"\x80\n", b"\xff\n", b"\xa4\n", b"\xa4\x80\n", b"\xa4\xa0\n", b"\xa4\xff\n",
                        b"\xa4\x3f\n", b"\xa4\x7f\n"])


def check_cp932(cli):
    """The number of differences from Python's cp932, each printed."""
    return check_whole(cli, "CP932", "cp932", SJIS_TRAILS, [b"\x81\n", b"\xfc\n"],
                       leads=list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)),
                       singles=[0x80, 0xA0, 0xFD, 0xFE, 0xFF] + list(range(0xA1, 0xE0)), retrail=True)


def check_whole(cli, name, codec, trails, extra, leads=range(0x81, 0xFF), singles=(), retrail=False):
    """The number of differences between encoding name and Python's codec,
    both ways, each printed: the given leads (0x81-0xFE) with the given
    trails and the single bytes beyond ASCII it reads, then the extra lines
    as undefined units. retrail: an undefined pair whose trail is 0x80 or
    above is a listed difference, two invalid bytes where the codec reads
    the trail again."""
    failed = 0
    defined, undefined = [(bytes([b]), bytes([b]).decode(codec)) for b in singles], []
    for lead in leads:
        for trail in trails:
            raw = bytes([lead, trail])
            ch = decode(codec, raw)
            (defined if ch else undefined).append((raw, ch))
    text = run(cli, ["-f", name, "-t", "UTF-8", "--strict"], b"".join(raw for raw, _ in defined)).decode("utf-8")
    wrong = [(raw, text[k:k + 1]) for k, (raw, ch) in enumerate(defined) if text[k:k + 1] != ch]
    for raw, got in wrong[:10]:
        print(f"{name}: cell {raw.hex()} gives {got!r}, {codec} {raw.decode(codec)!r}")
    failed += len(wrong) or len(text) != len(defined)

    # Undefined pairs, 0x80 and 0xFF, each on a line of its own.
    lines = [raw + b"\n" for raw, _ in undefined] + extra
    out = run(cli, ["-f", name, "-t", "UTF-8"], b"".join(lines)).decode("utf-8").split("\n")
    listed = [raw for raw in lines if retrail and len(raw) == 3 and raw[1] >= 0x80]
    wrong = [(raw, got) for raw, got in zip(lines, out)
             if got + "\n" != ("\ufffd\ufffd\n" if raw in listed else raw.decode(codec, "replace"))]
    for raw, got in wrong[:10]:
        print(f"{name}: invalid {raw.hex()} gives {got!r}, {codec} {raw.decode(codec, 'replace')!r}")
    failed += len(wrong)

    encodable, other = [], []
    for cp in list(range(0x80, 0xD800)) + list(range(0xE000, 0x110000)):
        try:
            (encodable if chr(cp).encode(codec)[0] >= 0x80 else other).append(chr(cp))
        except UnicodeEncodeError:
            other.append(chr(cp))
    source = "".join(encodable)
    written = run(cli, ["-f", "UTF-8", "-t", name], source.encode("utf-8"))
    if written != source.encode(codec):
        at = 0
        for ch in encodable:
            want = ch.encode(codec)
            if written[at:at + len(want)] != want:
                print(f"{name}: U+{ord(ch):04X} written as {written[at:at + 2].hex()}, {codec} {want.hex()}")
                break
            at += len(want)
        failed += 1
    written = run(cli, ["-f", "UTF-8", "-t", name], "".join(other).encode("utf-8"))
    try:
        back = written.decode(codec)
    except UnicodeDecodeError as e:
        print(f"{name}: a code point {codec} lacks is written as bytes {codec} cannot read: {e}")
        return failed + 1
    forms = sum(1 for ch in back if ch != "\u3000")
    if len(back) != len(other):
        print(f"{name}: {len(other)} code points {codec} lacks came out as {len(back)} characters")
        failed += 1
    if not failed:
        print(f"{name}: {len(defined)} units read and {len(encodable)} code points written as {codec} does, "
              f"{len(lines)} invalid units as its errors='replace'"
              + (f" ({len(listed)} undefined pairs with a trail of 0x80 or above as two invalid bytes, "
                 f"where {codec} reads the trail again)" if retrail else "") + ", "
              f"{len(other)} other code points readable ({forms} as forms, the rest as the fill)")
    return failed


def check_utf16(cli):
    """The number of differences from Python's utf-16 codecs, each printed."""
    failed = 0
    text = "".join(map(chr, list(range(0xD800)) + list(range(0xE000, 0x110000))))
    utf8 = text.encode("utf-8")
    for name, codec in (("UTF-16", "utf-16"), ("UTF-16LE", "utf-16-le"), ("UTF-16BE", "utf-16-be")):
        written = run(cli, ["-f", "UTF-8", "-t", name], utf8)
        if written != text.encode(codec):
            at = next(k for k in range(min(len(written), len(text.encode(codec)))) if written[k] != text.encode(codec)[k])
            print(f"{name}: every code point written differs from {codec} at byte {at}")
            failed += 1
        if run(cli, ["-f", name, "-t", "UTF-8", "--strict"], text.encode(codec)) != utf8:
            print(f"{name}: every code point read differs from {codec}")
            failed += 1
    for mark in ("utf-16-le", "utf-16-be"):
        source = ("\ufeff" + text).encode(mark)
        if run(cli, ["-f", "UTF-16", "-t", "UTF-8", "--strict"], source) != source.decode("utf-16").encode("utf-8"):
            print(f"UTF-16: a {mark} byte-order mark read otherwise than utf-16 reads it")
            failed += 1
    # Lone surrogates, swapped pairs and odd lengths, each case on a line of its own.
    units = [[0xD800], [0xDBFF], [0xDC00], [0xDFFF], [0xDC00, 0xD800], [0xD800, 0xD800, 0xDC00],
             [0x61, 0xDBFF, 0x62], [0xD83D, 0xDE00], [0xDBFF, 0xDFFF]]
    for name, codec, order in (("UTF-16LE", "utf-16-le", "little"), ("UTF-16BE", "utf-16-be", "big")):
        cases = [b"".join(u.to_bytes(2, order) for u in case) for case in units]
        cases += [b"a", "中".encode(codec) + b"x"]
        for raw in cases:
            got = run(cli, ["-f", name, "-t", "UTF-8", "-q"], raw).decode("utf-8")
            if got != raw.decode(codec, "replace"):
                print(f"{name}: {raw.hex()} gives {got!r}, {codec} {raw.decode(codec, 'replace')!r}")
                failed += 1
    if not failed:
        print(f"UTF-16: {len(text)} code points written and read as utf-16, utf-16-le and utf-16-be do, "
              f"both byte-order marks read, {2 * (len(units) + 2)} invalid sources as their errors='replace'")
    return failed


def main():
    cli = sys.argv[1]
    failed = 1 if check_gbk(cli) else 0
    failed += 1 if check_utf16(cli) else 0
    failed += 1 if check_cp950(cli) else 0
    failed += 1 if check_cp932(cli) else 0
    for encoding, frame in (("GB", None), ("HZ", (b"~{", b"~}")), ("BIG5", None), ("SJIS", None),
                            ("EUC", None), ("JIS", (b"\x1b$B", b"\x1b(B"))):
        pairs = list(cells(encoding))
        source = b"".join(raw for raw, _ in pairs)
        if frame:
            source = frame[0] + source + frame[1]
        got = subprocess.run([cli, "-f", encoding, "-t", "UTF-8", "--strict", "-", "-"], input=source,
                             capture_output=True, check=False)
        if got.returncode != 0:
            print(f"{encoding}: tolvane-cli failed: {got.stderr.decode(errors='replace')}")
            failed += 1
            continue
        text = got.stdout.decode("utf-8")
        expected = "".join(ch for _, ch in pairs)
        if text != expected:
            for k, (raw, ch) in enumerate(pairs):
                if k >= len(text) or text[k] != ch:
                    print(f"{encoding}: cell {raw.hex()} gives {text[k:k + 1]!r}, Python {ch!r}")
                    break
            failed += 1
        else:
            print(f"{encoding}: {len(pairs)} characters as Python's codecs read them")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
