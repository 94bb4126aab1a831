#!/usr/bin/env python3
"""How often -f auto guesses right: tolvane-cli --detect on snippets of real
text in each encoding, on the corpus generator's text and on the fixtures.

Usage: bench/detect_accuracy.py [build/release] [--snippets N] [--seed S] [--work DIR]

Real text: the translated messages of the Chinese and Japanese catalogues in
/usr/share/locale/{zh_CN,zh_TW,ja}/LC_MESSAGES/*.mo (read with Python's
gettext) and, where installed, the manual pages in /usr/share/man/{zh_CN,
zh_TW,ja} (Debian's manpages-zh and manpages-ja, roff requests and font
escapes left out). From the text of each language the script cuts N snippets
per encoding (10,000 by default) of 1 to 200 characters at random places,
with a fixed seed, each holding a character that is not ASCII: GB and HZ from
zh_CN, BIG5 from zh_TW, SJIS, EUC and JIS from ja, UTF-8 from all three. They
are written with iconv (GB2312, BIG5, SHIFT_JIS, EUC-JP, ISO-2022-JP); HZ is
GB2312 written by tolvane-cli -t HZ --standard. A snippet that iconv cannot
write whole, or that tolvane-cli --check finds invalid in its encoding (EUC's
JIS X 0212 characters), is left out and counted.

A guess is right when --detect names the encoding the snippet was written in
and says it is valid, refused when it names none, wrong when it names another
(or calls the snippet ASCII). The figures are per encoding and per band of
the snippet's length in bytes; the goal is at most 1 wrong in 10,000 per
encoding, at least 90% right at 40-79 bytes and 80% at 10-39 bytes. HZ is
measured twice: as --detect reads it, and with --standard (as it was written).
"""

import argparse
import gettext
import glob
import gzip
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")

ICONV = {"GB": "GB2312", "BIG5": "BIG5", "SJIS": "SHIFT_JIS", "EUC": "EUC-JP", "JIS": "ISO-2022-JP",
         "UTF-8": "UTF-8", "HZ": "GB2312"}
LANGUAGE = {"GB": ["zh_CN"], "HZ": ["zh_CN"], "BIG5": ["zh_TW"], "SJIS": ["ja"], "EUC": ["ja"], "JIS": ["ja"],
            "UTF-8": ["zh_CN", "zh_TW", "ja"]}
BANDS = [(1, 9), (10, 39), (40, 79), (80, 199), (200, 10 ** 6)]
SEPARATOR = "\x1f"  # between snippets in one conversion: ASCII, in no text


def catalogue_text(language, sources):
    """The translated messages of the language's catalogues, one text."""
    texts = []
    files = sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo"))
    for mo in files:
        try:
            with open(mo, "rb") as f:
                catalog = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        texts += [v for k, v in sorted(catalog.items(), key=lambda kv: str(kv[0])) if k and isinstance(v, str)]
    sources.append(f"{len(files)} catalogues in /usr/share/locale/{language}/LC_MESSAGES")
    return "\n".join(texts)


ROFF_ESCAPE = re.compile(r"\\f(\[[^]]*\]|\(..|.)|\\\(..|\\[&|^%]|\\s[-+]?\d")


def manual_text(language, sources):
    """The language's manual pages as prose: roff requests and escapes left out."""
    lines = []
    files = sorted(glob.glob(f"/usr/share/man/{language}/man*/*.gz"))
    for page in files:
        try:
            with gzip.open(page, "rt", encoding="utf-8") as f:
                for line in f:
                    if line.startswith((".", "'")):
                        continue
                    line = ROFF_ESCAPE.sub("", line).replace("\\-", "-").replace("\\e", "\\").strip()
                    if line:
                        lines.append(line)
        except (OSError, UnicodeDecodeError):
            continue
    if files:
        sources.append(f"{len(files)} manual pages in /usr/share/man/{language}")
    return "\n".join(lines)


def cut(text, rng, count):
    """count snippets of 1 to 200 characters, each with a character that is not ASCII."""
    out = []
    while len(out) < count:
        length = rng.randint(1, 200)
        start = rng.randrange(0, max(1, len(text) - length))
        s = text[start:start + length]
        if any(ord(c) > 0x7F for c in s) and SEPARATOR not in s and "\0" not in s:
            out.append(s)
    return out


def convert_all(snippets, enc, cli):
    """Each snippet in the encoding, or None where it cannot be written whole."""
    joined = SEPARATOR.join(snippets).encode("utf-8")
    target = ICONV[enc]
    run = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", target], input=joined, capture_output=True)
    data = run.stdout
    back = subprocess.run(["iconv", "-f", target, "-t", "UTF-8"], input=data, capture_output=True).stdout
    pieces = data.split(SEPARATOR.encode())
    returned = back.decode("utf-8", "replace").split(SEPARATOR)
    if len(pieces) != len(snippets) or len(returned) != len(snippets):
        sys.exit(f"{enc}: the snippets did not come back one by one from iconv")
    if enc == "HZ":
        hz = subprocess.run([cli, "-f", "GB", "-t", "HZ", "--standard", "-", "-"], input=data,
                            capture_output=True).stdout
        pieces = hz.split(SEPARATOR.encode())
        if len(pieces) != len(snippets):
            sys.exit("HZ: the snippets did not come back one by one")
    return [p if r == s else None for p, r, s in zip(pieces, returned, snippets)]


def in_chunks(paths, size=400):
    for k in range(0, len(paths), size):
        yield paths[k:k + size]


def invalid_files(cli, enc, paths, standard):
    bad = set()
    for chunk in in_chunks(paths):
        run = subprocess.run([cli, "--check", "-f", enc] + (["--standard"] if standard else []) + ["--"] + chunk,
                             capture_output=True, text=True, errors="replace")
        for line in run.stderr.splitlines():
            for p in chunk:
                if line.endswith(": " + p):
                    bad.add(p)
    return bad


def detect(cli, paths, standard):
    """--detect's line for each path, less the name."""
    answers = {}
    for chunk in in_chunks(paths):
        run = subprocess.run([cli, "--detect"] + (["--standard"] if standard else []) + ["--"] + chunk,
                             capture_output=True, text=True, errors="replace")
        for line in run.stdout.splitlines():
            name, _, rest = line.partition(": ")
            answers[name] = rest
    return answers


def verdict(answer, enc):
    said = answer.split(" (")[0]  # uchardet's guess may follow
    if said == enc + " valid":
        return "right"
    if said.startswith("valid in ") or said.endswith(" not valid") or " not valid; " in said:
        return "refused"
    return "wrong"


def measure_snippets(cli, work, count, seed, sources):
    texts = {}
    for language in ["zh_CN", "zh_TW", "ja"]:
        texts[language] = catalogue_text(language, sources) + "\n" + manual_text(language, sources)
    print(f"{'snippets':12} {'band (bytes)':>13} {'texts':>6} {'right':>7} {'refused':>8} {'wrong':>6}")
    goals_met = True
    runs = [(enc, False) for enc in ["GB", "BIG5", "HZ", "SJIS", "JIS", "EUC", "UTF-8"]] + [("HZ", True)]
    made = {}
    for enc, standard in runs:
        if enc not in made:
            rng = random.Random(f"{seed}-{enc}")
            snippets = []
            for language in LANGUAGE[enc]:
                snippets += cut(texts[language], rng, count // len(LANGUAGE[enc]))
            written = convert_all(snippets, enc, cli)
            paths = []
            for k, data in enumerate(written):
                if data is None:
                    continue
                path = os.path.join(work, f"{enc}-{k:05}.txt")
                with open(path, "wb") as f:
                    f.write(data)
                paths.append(path)
            bad = invalid_files(cli, enc, paths, enc == "HZ")
            kept = [p for p in paths if p not in bad]
            made[enc] = kept
            sources.append(f"{enc}: {len(snippets)} snippets cut, {len(snippets) - len(paths)} not written whole "
                           f"by iconv, {len(bad)} not valid {enc} as tolvane-cli --check reads it")
        kept = made[enc]
        answers = detect(cli, kept, standard)
        label = enc + (" --standard" if standard else "")
        totals = {"right": 0, "refused": 0, "wrong": 0}
        wrongs = {}
        for low, high in BANDS:
            band = [p for p in kept if low <= os.path.getsize(p) <= high]
            if not band:
                continue
            got = {"right": 0, "refused": 0, "wrong": 0}
            for p in band:
                v = verdict(answers.get(p, "?"), enc)
                got[v] += 1
                totals[v] += 1
                if v == "wrong":
                    wrongs.setdefault(answers.get(p, "?").split(" (")[0], []).append(os.path.basename(p))
            n = len(band)
            right = 100 * got["right"] / n
            goal = {10: 80, 40: 90}.get(low)
            met = goal is None or right >= goal
            goals_met &= met
            print(f"{label:12} {f'{low}-{high}' if high < 10 ** 6 else f'{low}+':>13} {n:6} {right:6.1f}% "
                  f"{100 * got['refused'] / n:7.1f}% {got['wrong']:6}" + ("" if met else f"  (goal {goal}%)"))
        n = len(kept)
        per10k = 10000 * totals["wrong"] / n if n else 0
        goals_met &= per10k <= 1
        print(f"{label:12} {'all':>13} {n:6} {100 * totals['right'] / n:6.1f}% {100 * totals['refused'] / n:7.1f}% "
              f"{totals['wrong']:6}  ({per10k:.1f} wrong in 10,000)")
        for answer, files in sorted(wrongs.items()):
            print(f"{'':12}   wrong: '{answer}' for {len(files)}: {' '.join(files[:5])}")
    return goals_met


def score(cli, label, cases):
    answers = detect(cli, [p for p, _ in cases], False)
    got = {"right": 0, "refused": 0, "wrong": 0}
    for path, enc in cases:
        a = answers.get(path, "?")
        got["right" if enc == "ASCII" and a.startswith("ASCII valid") else verdict(a, enc)] += 1
    n = len(cases)
    print(f"{label:26} {n:6} {100 * got['right'] / n:6.1f}% {100 * got['refused'] / n:7.1f}% {got['wrong']:6}")


def measure_generated(cli, corpus, work):
    for size in ["256", "4K", "64K"]:
        cases = []
        for enc in ["BIG5", "GB", "HZ", "SJIS", "JIS", "EUC"]:
            for seed in range(1, 11):
                path = os.path.join(work, f"corpus-{enc}-{size}-{seed}.txt")
                with open(path, "wb") as f:
                    subprocess.run([corpus, enc, size, str(seed)], stdout=f, check=True)
                cases.append((path, enc))
        score(cli, f"corpus, {size} bytes", cases)
    cases = []
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.txt"))):
        last = os.path.basename(path)[:-4].split("_")[-1].upper()
        enc = {"UTF8": "UTF-8", "MIXED": "UTF-8", "PAIRS": "ASCII"}.get(last, last)
        if enc in ICONV or enc == "ASCII":
            cases.append((path, enc))
    score(cli, "fixtures", cases)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build", "release"))
    ap.add_argument("--snippets", type=int, default=10000, help="per encoding (default 10000)")
    ap.add_argument("--seed", default="1")
    ap.add_argument("--work", help="keep the texts in this folder")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    cli = os.path.join(build, "cli", "tolvane-cli")
    corpus = os.path.join(build, "bench", "tolvane-corpus")
    sources = []
    with tempfile.TemporaryDirectory(prefix="tolvane-detect-") as scratch:
        work = args.work or scratch
        os.makedirs(work, exist_ok=True)
        met = measure_snippets(cli, work, args.snippets, args.seed, sources)
        print()
        print(f"{'generated':26} {'texts':>6} {'right':>7} {'refused':>8} {'wrong':>6}")
        measure_generated(cli, corpus, work)
    print("\nSources:")
    for s in sources:
        print("  " + s)
    print("\nGoals " + ("met" if met else "NOT met"))
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
