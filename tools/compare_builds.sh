#!/bin/bash
# compare_builds.sh OLD NEW [CORPUS]: runs two builds of tolvane-cli on the
# same sources and compares what each gives, byte for byte: the target, the
# standard output and error, and the exit status. OLD and NEW are
# tolvane-cli binaries; CORPUS is the corpus generator (bench/tolvane-corpus)
# of either build, found beside NEW when not given.
#
# The sources: the zh_CN, zh_TW and ja message catalogues under
# /usr/share/locale as text (msgunfmt), in each of the seven encodings (iconv
# -c drops what an encoding lacks); generated text of 3 MiB in each of the
# six (large enough for the threaded paths); and raw catalogues, whose bytes
# are valid in few encodings. Every source is converted into every encoding
# plain and with --strict, --report, --standard, --strict --report and (into
# UTF-8) --forms of each set, checked with --check, guessed with --detect
# and converted from a guess (-f auto). Prints each
# difference and a summary; exits 1 when there is any.
set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 OLD NEW [CORPUS]" >&2
    exit 2
fi
OLD=$(realpath "$1")
NEW=$(realpath "$2")
CORPUS=${3:-$(dirname "$NEW")/../bench/tolvane-corpus}
for b in "$OLD" "$NEW"; do
    [ -x "$b" ] || { echo "$0: $b is not executable" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/old" "$work/new"

iconv_name() {
    case $1 in
    BIG5) echo BIG5 ;; GB) echo GB2312 ;; HZ) echo HZ-GB-2312 ;; SJIS) echo SHIFT_JIS ;;
    JIS) echo ISO-2022-JP ;; EUC) echo EUC-JP ;; UTF-8) echo UTF-8 ;;
    esac
}
CODES="BIG5 GB HZ SJIS JIS EUC UTF-8"

# Sources named ENC.what, ENC the encoding they are read as.
for lang in zh_CN zh_TW ja; do
    for mo in /usr/share/locale/$lang/LC_MESSAGES/*.mo; do
        [ -e "$mo" ] || continue
        msgunfmt "$mo" 2>/dev/null | sed -n 's/^msgstr "\(.*\)"$/\1/p'
    done > "$work/$lang.txt"
    [ -s "$work/$lang.txt" ] || continue
    for enc in $CODES; do
        iconv -c -f UTF-8 -t "$(iconv_name $enc)" "$work/$lang.txt" > "$work/src/$enc.$lang" 2>/dev/null
    done
done
if [ -x "$CORPUS" ]; then
    for enc in BIG5 GB HZ SJIS JIS EUC; do
        "$CORPUS" $enc 3M 7 > "$work/src/$enc.corpus"
    done
fi
# A few raw catalogues, read as every encoding.
cat $(ls /usr/share/locale/{zh_CN,ja}/LC_MESSAGES/*.mo 2>/dev/null | head -6) > "$work/raw" 2>/dev/null
if [ -s "$work/raw" ]; then
    for enc in $CODES; do
        cp "$work/raw" "$work/src/$enc.raw"
    done
fi

runs=0
diffs=0
# One run in each build, from inside its directory, on the same names.
compare() {
    local name=$1
    shift
    local side
    for side in old new; do
        local bin=$OLD
        [ $side = new ] && bin=$NEW
        (
            cd "$work/$side" || exit 9
            rm -f out
            "$bin" "$@" > stdout 2> err < /dev/null
            echo $? > rc
        )
    done
    runs=$((runs + 1))
    local what
    for what in rc err stdout out; do
        if [ -e "$work/old/$what" ] || [ -e "$work/new/$what" ]; then
            if ! cmp -s "$work/old/$what" "$work/new/$what"; then
                diffs=$((diffs + 1))
                echo "DIFFERENT $what: $name: tolvane-cli $*"
                if [ $what != out ]; then
                    diff <(head -c 2000 "$work/old/$what") <(head -c 2000 "$work/new/$what") | head -6
                fi
                break
            fi
        fi
    done
}

for path in "$work"/src/*; do
    file=$(basename "$path")
    from=${file%%.*}
    ln -sf "$path" "$work/old/$file"
    ln -sf "$path" "$work/new/$file"
    compare "$file" --check -f $from "$file"
    compare "$file" --detect "$file"
    compare "$file" -y -f auto -t UTF-8 "$file" out
    for to in $CODES; do
        opts=("" "--strict" "--report" "--standard" "--strict --report")
        if [ $to = UTF-8 ]; then
            opts+=("--forms GB" "--forms BIG5" "--forms SJIS --strict")
        fi
        for o in "${opts[@]}"; do
            # shellcheck disable=SC2086
            compare "$file" -y -f $from -t $to $o "$file" out
        done
    done
    rm -f "$work/old/$file" "$work/new/$file"
done

echo "$runs runs, $diffs different"
[ $diffs -eq 0 ]
