#!/usr/bin/env python3
"""A GBK corpus from a GB corpus: every third line is replaced by as many
characters drawn in turn from GBK's own code table outside GB 2312's rows, so
that a third of the lines hold characters that GB 2312 lacks. Deterministic.

    gbk_corpus.py GB_CORPUS > GBK_CORPUS
"""
import sys

TRAILS = list(range(0x40, 0x7F)) + list(range(0x80, 0xFF))


def beyond_gb2312():
    """The pairs codec gbk reads outside GB 2312's rows (0xA1-0xF7, 0xA1-0xFE)."""
    pool = []
    for lead in range(0x81, 0xFF):
        for trail in TRAILS:
            if 0xA1 <= lead <= 0xF7 and trail >= 0xA1:
                continue
            pair = bytes([lead, trail])
            try:
                pair.decode("gbk")
            except UnicodeDecodeError:
                continue
            pool.append(pair)
    return pool


def main():
    pool = beyond_gb2312()
    with open(sys.argv[1], "rb") as f:
        lines = f.read().split(b"\n")
    k = 0
    for n in range(1, len(lines), 3):
        m = len(lines[n]) // 2
        lines[n] = b"".join(pool[(k + j * 7919) % len(pool)] for j in range(m))
        k += m
    sys.stdout.buffer.write(b"\n".join(lines))


if __name__ == "__main__":
    main()
