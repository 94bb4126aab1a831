#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (committed; run again after a
change here). Each seed is one input in the target's format."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
# The six encodings of the matrix, as the engine numbers them; UTF-8 after them.
BIG5, GB, HZ, SJIS, JIS, EUC, UTF8 = range(7)
CHINESE, HUBS = (BIG5, GB, HZ), (BIG5, SJIS)


def method_of(source, target):
    return 100 if source == target == BIG5 else source * 6 + target


# The fuzz target's list of single-stage methods, in its order: every pair of
# the six, source by source, neither equal nor across the sides from a code
# that is no hub.
SINGLE = [method_of(s, t) for s in range(6) for t in range(6)
          if s != t and ((s in CHINESE) == (t in CHINESE) or s in HUBS)]
ESC = b"\x1b"
JIS_IN, JIS_OUT = ESC + b"$B", ESC + b"(B"


def method_byte(m):
    return bytes([SINGLE.index(m)])


def transfer_seeds():
    s = {}
    hz = b"ab~{0!0\"~}cd~{1!~}~x~~y~\r\n~{2#~}~{3$~}~"
    for m in (method_of(HZ, BIG5), method_of(HZ, GB)):
        s[f"hz-shifts-{m}"] = method_byte(m) + hz
        s[f"hz-unterminated-{m}"] = method_byte(m) + b"x~{0!0"
        s[f"hz-trail-tilde-{m}"] = method_byte(m) + b"~{0~1!~}z"
    jis = (b"a" + JIS_IN + b"0!0\"" + JIS_OUT + b"b" + ESC + b"$@1!" + ESC + b"(J" +
           b"c" + ESC + b"Kd" + JIS_IN + b"0" + ESC + b"1!" + JIS_OUT + b"e" + ESC + b"$")
    for m in (method_of(JIS, SJIS), method_of(JIS, EUC)):
        s[f"jis-shifts-{m}"] = method_byte(m) + jis
        s[f"jis-lone-esc-{m}"] = method_byte(m) + b"ab" + ESC
        s[f"jis-unterminated-{m}"] = method_byte(m) + JIS_IN + b"0!0"
    # Every family with a tricky sequence just before, on and after the
    # 1024-byte block edge.
    snippets = {
        method_of(SJIS, EUC): b"\x88\x9f\x88\xea", method_of(EUC, SJIS): b"\xb0\xa1\xb0\xa2",
        method_of(BIG5, GB): b"\xa4\x40\xa4\x41", method_of(GB, BIG5): b"\xb0\xa1",
        method_of(SJIS, JIS): b"\x88\x9f \x88\xeaA", method_of(GB, HZ): b"\xb0\xa1 \xb0\xa2~",
        method_of(BIG5, JIS): b"\xa4\x40 A", method_of(HZ, GB): b"~{0!~}~x", method_of(HZ, BIG5): b"~{0~1!~}",
        method_of(JIS, SJIS): JIS_IN + b"0!" + JIS_OUT, method_of(JIS, EUC): ESC + b"$@0" + ESC + b"1!",
    }
    for m, snip in snippets.items():
        for pad in (1021, 1022, 1023, 1024, 1025):
            s[f"edge-{m}-{pad}"] = method_byte(m) + b"p" * pad + snip + b"q" * 1030
    # Lone lead bytes: at the end of the source and at the end of a block.
    for m in (method_of(BIG5, GB), method_of(BIG5, SJIS), method_of(SJIS, BIG5), method_of(SJIS, HZ),
              method_of(SJIS, EUC), method_of(EUC, SJIS), method_of(EUC, JIS)):
        s[f"lone-lead-{m}"] = method_byte(m) + b"ab\x88"
        s[f"lone-lead-1023-{m}"] = method_byte(m) + b"p" * 1023 + b"\x81"
    s["lone-lead-hz-13"] = method_byte(method_of(HZ, GB)) + b"~{0!0"
    # Valid Japanese text for the arithmetic pairs, rows 1, 16, 47, 48, 84 and 94.
    rows = [(1, 1), (16, 1), (47, 63), (48, 64), (84, 6), (94, 94)]
    for m in (method_of(SJIS, JIS), method_of(SJIS, EUC), method_of(JIS, SJIS), method_of(JIS, EUC),
              method_of(EUC, SJIS), method_of(EUC, JIS)):
        src = m // 6  # the source of a method of the matrix
        out = b"Ab\r\n"
        for r, c in rows:
            if src == JIS:
                out += JIS_IN + bytes([r + 0x20, c + 0x20]) + JIS_OUT
            elif src == EUC:
                out += bytes([r + 0xA0, c + 0xA0])
            else:
                lead = (r + 1) // 2 + (0x80 if r <= 62 else 0xC0)
                trail = c + (0x3F if c <= 63 else 0x40) if r % 2 else c + 0x9E
                out += bytes([lead, trail])
            out += b"x"
        s[f"japanese-{m}"] = method_byte(m) + out
    return s


def job_seeds():
    s = {}
    small = {BIG5: b"\xa4\x40A", GB: b"\xb0\xa1 A", HZ: b"a~{0!~}b", SJIS: b"\x88\x9f A", JIS: JIS_IN + b"0!" + JIS_OUT,
             EUC: b"\xb0\xa1"}
    for src in range(6):
        for dst in range(6):
            pair = src * 6 + dst
            s[f"pair-{src}-{dst}"] = bytes([pair, 0]) + small[src]
    s["exists-ok"] = bytes([SJIS * 6 + EUC, 1]) + small[SJIS]
    s["exists-cancel"] = bytes([SJIS * 6 + EUC, 3]) + small[SJIS]
    s["copy-exists-ok"] = bytes([SJIS * 6 + SJIS, 1]) + small[SJIS] * 400
    s["same-file-convert"] = bytes([SJIS * 6 + EUC, 4]) + small[SJIS]
    s["same-file-copy"] = bytes([SJIS * 6 + SJIS, 5]) + small[SJIS]
    s["same-file-symlink"] = bytes([GB * 6 + SJIS, 8]) + small[GB]
    s["same-file-hardlink"] = bytes([JIS * 6 + JIS, 13]) + small[JIS]
    s["empty-two-stage"] = bytes([GB * 6 + SJIS, 0])
    s["edge-two-stage"] = bytes([GB * 6 + SJIS, 0]) + b"p" * 1023 + b"\xb0\xa1" + b"q" * 1100
    s["edge-hz-jis"] = bytes([HZ * 6 + JIS, 0]) + b"p" * 1022 + b"~{0!~}" + b"q" * 1100
    return s


def unicode_seeds():
    """Every source and target of the Unicode conversions, with the flags."""
    s = {}
    text = {BIG5: b"\xa4\x40\xc6\xa1\x81\x40A\xff", GB: b"\xb0\xa1\xa8\xea a~b\x80", HZ: b"a~~b~\n~{0!~}~x",
            SJIS: b"\x88\x9f\xb6\xde\xfa\x40 A", JIS: JIS_IN + b"0!$3\n" + JIS_OUT + ESC + b"(Jx",
            EUC: b"\xb0\xa1\x8e\xb1\x8f\xb0\xa1",
            UTF8: "\ufeff中文 后 ｶﾞ 한😀".encode() + b"\xe4\xb8 \xc0\xaf \xed\xa0\x80"}
    for src in range(7):
        for dst in range(7):
            if src != UTF8 and dst != UTF8 and src != dst and not ({src, dst} & {HZ, JIS}):
                continue  # six to six: only the --standard filters
            for flags in (0, 1, 2, 7, 11):
                s[f"pair-{src}-{dst}-{flags}"] = bytes([src + 7 * dst, flags]) + text[src]
    # A cut sequence across the 1024-byte block and the window edges.
    s["utf8-cut-at-1024"] = bytes([UTF8 + 7 * GB, 0]) + b"a" * 1023 + "中".encode()[:2] + b"b"
    s["gb-pair-at-1024"] = bytes([GB + 7 * UTF8, 0]) + b"a" * 1023 + b"\xb0\xa1"
    return s


def write(name, seeds):
    d = os.path.join(HERE, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    for k, v in sorted(seeds.items()):
        with open(os.path.join(d, k), "wb") as f:
            f.write(v)


write("transfer_corpus", transfer_seeds())
write("job_corpus", job_seeds())
write("unicode_corpus", unicode_seeds())
