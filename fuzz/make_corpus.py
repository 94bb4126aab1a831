#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (committed; run again after a
change here). Each seed is one input in the target's format."""
import os
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
SINGLE = [1, 2, 3, 4, 5, 6, 8, 12, 13, 18, 19, 20, 22, 23, 27, 29, 33, 34]
ESC = b"\x1b"
JIS_IN, JIS_OUT = ESC + b"$B", ESC + b"(B"


def method_byte(m):
    return bytes([SINGLE.index(m)])


def transfer_seeds():
    s = {}
    hz = b"ab~{0!0\"~}cd~{1!~}~x~~y~\r\n~{2#~}~{3$~}~"
    for m in (12, 13):
        s[f"hz-shifts-{m}"] = method_byte(m) + hz
        s[f"hz-unterminated-{m}"] = method_byte(m) + b"x~{0!0"
        s[f"hz-trail-tilde-{m}"] = method_byte(m) + b"~{0~1!~}z"
    jis = (b"a" + JIS_IN + b"0!0\"" + JIS_OUT + b"b" + ESC + b"$@1!" + ESC + b"(J" +
           b"c" + ESC + b"Kd" + JIS_IN + b"0" + ESC + b"1!" + JIS_OUT + b"e" + ESC + b"$")
    for m in (27, 29):
        s[f"jis-shifts-{m}"] = method_byte(m) + jis
        s[f"jis-lone-esc-{m}"] = method_byte(m) + b"ab" + ESC
        s[f"jis-unterminated-{m}"] = method_byte(m) + JIS_IN + b"0!0"
    # Every family with a tricky sequence just before, on and after the
    # 1024-byte block edge.
    snippets = {
        23: b"\x88\x9f\x88\xea", 33: b"\xb0\xa1\xb0\xa2", 1: b"\xa4\x40\xa4\x41", 6: b"\xb0\xa1",
        22: b"\x88\x9f \x88\xeaA", 8: b"\xb0\xa1 \xb0\xa2~", 4: b"\xa4\x40 A",
        13: b"~{0!~}~x", 12: b"~{0~1!~}", 27: JIS_IN + b"0!" + JIS_OUT, 29: ESC + b"$@0" + ESC + b"1!",
    }
    for m, snip in snippets.items():
        for pad in (1021, 1022, 1023, 1024, 1025):
            s[f"edge-{m}-{pad}"] = method_byte(m) + b"p" * pad + snip + b"q" * 1030
    # Lone lead bytes: at the end of the source and at the end of a block.
    for m in (1, 3, 18, 20, 23, 33, 34):
        s[f"lone-lead-{m}"] = method_byte(m) + b"ab\x88"
        s[f"lone-lead-1023-{m}"] = method_byte(m) + b"p" * 1023 + b"\x81"
    s["lone-lead-hz-13"] = method_byte(13) + b"~{0!0"
    # Valid Japanese text for the arithmetic pairs, rows 1, 16, 47, 48, 84 and 94.
    rows = [(1, 1), (16, 1), (47, 63), (48, 64), (84, 6), (94, 94)]
    for m in (22, 23, 27, 29, 33, 34):
        src = m // 6
        out = b"Ab\r\n"
        for r, c in rows:
            if src == 4:
                out += JIS_IN + bytes([r + 0x20, c + 0x20]) + JIS_OUT
            elif src == 5:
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
    small = {0: b"\xa4\x40A", 1: b"\xb0\xa1 A", 2: b"a~{0!~}b", 3: b"\x88\x9f A", 4: JIS_IN + b"0!" + JIS_OUT, 5: b"\xb0\xa1"}
    for src in range(6):
        for dst in range(6):
            pair = src * 6 + dst
            s[f"pair-{src}-{dst}"] = bytes([pair, 0]) + small[src]
    s["exists-ok"] = bytes([3 * 6 + 5, 1]) + small[3]
    s["exists-cancel"] = bytes([3 * 6 + 5, 3]) + small[3]
    s["copy-exists-ok"] = bytes([3 * 6 + 3, 1]) + small[3] * 400
    s["same-file-convert"] = bytes([3 * 6 + 5, 4]) + small[3]
    s["same-file-copy"] = bytes([3 * 6 + 3, 5]) + small[3]
    s["same-file-symlink"] = bytes([1 * 6 + 3, 8]) + small[1]
    s["same-file-hardlink"] = bytes([4 * 6 + 4, 13]) + small[4]
    s["empty-two-stage"] = bytes([1 * 6 + 3, 0])
    s["edge-two-stage"] = bytes([1 * 6 + 3, 0]) + b"p" * 1023 + b"\xb0\xa1" + b"q" * 1100
    s["edge-hz-jis"] = bytes([2 * 6 + 4, 0]) + b"p" * 1022 + b"~{0!~}" + b"q" * 1100
    return s


def unicode_seeds():
    """Every source and target of the Unicode conversions, with the flags."""
    s = {}
    text = {0: b"\xa4\x40\xc6\xa1\x81\x40A\xff", 1: b"\xb0\xa1\xa8\xea a~b\x80", 2: b"a~~b~\n~{0!~}~x",
            3: b"\x88\x9f\xb6\xde\xfa\x40 A", 4: JIS_IN + b"0!$3\n" + JIS_OUT + ESC + b"(Jx", 5: b"\xb0\xa1\x8e\xb1\x8f\xb0\xa1",
            6: "\ufeff中文 后 ｶﾞ 한😀".encode() + b"\xe4\xb8 \xc0\xaf \xed\xa0\x80"}
    for src in range(7):
        for dst in range(7):
            if src != 6 and dst != 6 and src != dst and not ({src, dst} & {2, 4}):
                continue  # six to six: only the --standard filters
            for flags in (0, 1, 2, 7, 11):
                s[f"pair-{src}-{dst}-{flags}"] = bytes([src + 7 * dst, flags]) + text[src]
    # A cut sequence across the 1024-byte block and the window edges.
    s["utf8-cut-at-1024"] = bytes([6 + 7 * 1, 0]) + b"a" * 1023 + "中".encode()[:2] + b"b"
    s["gb-pair-at-1024"] = bytes([1 + 7 * 6, 0]) + b"a" * 1023 + b"\xb0\xa1"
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
