#!/usr/bin/env python3
"""How often -f auto guesses right: tolvane-cli --detect on the corpus
generator's text, the test fixtures, and real text of each encoding.

Usage: bench/detect_accuracy.py [build/release] [work dir]

Real text is the Chinese and Japanese translation catalogues installed in
/usr/share/locale, read with Python's gettext and written in each encoding of
their language with Python's codecs: short texts (one message of 10-80 bytes)
and long ones (messages of one catalogue up to 4 KiB). A guess is right when
--detect names the encoding the text was written in and says it is valid,
refused when it names none, wrong when it names another.
"""

import gettext
import glob
import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "release"))
CLI = os.path.join(BUILD, "cli", "tolvane-cli")
CORPUS = os.path.join(BUILD, "bench", "tolvane-corpus")
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures")

CODECS = {"GB": "gb2312", "BIG5": "big5", "HZ": "hz", "SJIS": "shift_jis", "JIS": "iso2022_jp",
          "EUC": "euc_jp", "UTF-8": "utf-8"}
LANGUAGES = {"zh_CN": ["GB", "HZ", "UTF-8"], "zh_TW": ["BIG5", "UTF-8"], "ja": ["SJIS", "EUC", "JIS", "UTF-8"]}


def detect(paths):
    """--detect's answer for each path: (encoding, valid)."""
    answers = {}
    for start in range(0, len(paths), 500):
        chunk = paths[start:start + 500]
        run = subprocess.run([CLI, "--detect", "--"] + chunk, capture_output=True, text=True)
        for line in run.stdout.splitlines():
            name, rest = line.rsplit(": ", 1) if ": " not in line.split(": ", 1)[1] else line.split(": ", 1)
            words = rest.split()
            answers[name] = (words[0], words[1] == "valid")
    return answers


def score(label, cases):
    """cases: (path, expected encoding). Prints right / refused / wrong."""
    answers = detect([p for p, _ in cases])
    right = refused = 0
    wrong = {}
    for path, expected in cases:
        enc, valid = answers.get(path, ("?", False))
        if valid and enc == expected:
            right += 1
        elif not valid:
            refused += 1
        else:
            wrong[f"{expected} as {enc}"] = wrong.get(f"{expected} as {enc}", 0) + 1
    n = len(cases)
    detail = ", ".join(f"{k} {v}" for k, v in sorted(wrong.items()))
    print(f"{label:28} {n:6} texts: right {100 * right / n:5.1f}%, refused {100 * refused / n:4.1f}%, "
          f"wrong {100 * (n - right - refused) / n:4.1f}%" + (f" ({detail})" if detail else ""))
    return right, n


def messages(language):
    """Every translated message of the language's catalogues, by catalogue."""
    for mo in sorted(glob.glob(f"/usr/share/locale/{language}/LC_MESSAGES/*.mo")):
        try:
            with open(mo, "rb") as f:
                catalog = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        texts = [v for k, v in catalog.items() if k and isinstance(v, str) and any(ord(c) > 0x7F for c in v)]
        if texts:
            yield texts


def main():
    if len(sys.argv) > 2:
        os.makedirs(sys.argv[2], exist_ok=True)
        return measure(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="tolvane-detect-") as work:
        return measure(work)


def measure(work):
    rng = random.Random(1)
    total_right = total = 0

    # The corpus generator's text in each of the six, at three sizes.
    for size in ["256", "4K", "64K"]:
        cases = []
        for enc in ["BIG5", "GB", "HZ", "SJIS", "JIS", "EUC"]:
            for seed in range(1, 11):
                path = os.path.join(work, f"corpus-{enc}-{size}-{seed}.txt")
                with open(path, "wb") as f:
                    subprocess.run([CORPUS, enc, size, str(seed)], stdout=f, check=True)
                cases.append((path, enc))
        r, n = score(f"corpus, {size} bytes", cases)
        total_right, total = total_right + r, total + n

    # The fixtures whose names say their encoding (the lists of pairs are ASCII).
    cases = []
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.txt"))):
        last = os.path.basename(path)[:-4].split("_")[-1].upper()
        enc = {"UTF8": "UTF-8", "MIXED": "UTF-8", "PAIRS": "ASCII"}.get(last, last)
        if enc in CODECS or enc == "ASCII":
            cases.append((path, enc))
    r, n = score("fixtures", cases)
    total_right, total = total_right + r, total + n

    # Real text: short and long, in each encoding of its language.
    for language, encodings in LANGUAGES.items():
        catalogues = list(messages(language))
        for enc in encodings:
            for length in ["short", "long"]:
                cases = []
                for i, texts in enumerate(catalogues):
                    if length == "short":
                        picks = rng.sample(texts, min(3, len(texts)))
                    else:
                        picks = ["\n".join(texts)]
                    for j, text in enumerate(picks):
                        try:
                            data = text.encode(CODECS[enc])
                        except UnicodeEncodeError:
                            # Keep the lines that the encoding holds.
                            data = "\n".join(l for l in text.split("\n") if _holds(l, enc)).encode(CODECS[enc])
                        if length == "short" and not 10 <= len(data) <= 80:
                            continue
                        data = data[:4096]
                        if length == "long":
                            data = data[:data.rfind(b"\n") + 1] or data
                        if enc != "UTF-8" and all(b < 0x80 for b in data) and enc not in ("HZ", "JIS"):
                            continue
                        if not data or (enc in ("HZ", "JIS") and b"~{" not in data and b"\x1b" not in data):
                            continue
                        path = os.path.join(work, f"{language}-{enc}-{length}-{i}-{j}.txt")
                        with open(path, "wb") as f:
                            f.write(data)
                        cases.append((path, enc))
                if cases:
                    r, n = score(f"{language} {enc}, {length}", cases)
                    total_right, total = total_right + r, total + n
    print(f"{'all':28} {total:6} texts: right {100 * total_right / total:5.1f}%")


def _holds(line, enc):
    try:
        line.encode(CODECS[enc])
        return True
    except UnicodeEncodeError:
        return False


if __name__ == "__main__":
    main()
