#!/usr/bin/env bash
# Tolvane against the fastest general converter for each conversion class, on
# generated corpora, whole processes, in one run. See bench/README.md.
#
#   bench/compare.sh [BUILD_DIR]        (default: build/release)
#   bench/compare.sh --against OLD_BUILD [BUILD_DIR]
#                                       (this build's tolvane-cli against an
#                                       older build's, class by class)
#
# Environment: TOLVANE_COMPARE_MIB (corpus size, 64), TOLVANE_COMPARE_RUNS
# (timed rounds per class, 5; 3 for the slow pipelines), TOLVANE_COMPARE_GIB
# (size of the source for the memory check, 1; 0 leaves it out), TMPDIR.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
AGAINST=
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --against) AGAINST=${2:?--against needs a build directory}; shift 2 ;;
    --against=*) AGAINST=${1#--against=}; shift ;;
    *) args+=("$1"); shift ;;
    esac
done
BUILD=$(realpath -m "${args[0]:-$ROOT/build/release}")
if [ -n "$AGAINST" ]; then
    AGAINST=$(cd "$AGAINST" && pwd)
    [ -x "$AGAINST/cli/tolvane-cli" ] || { echo "no $AGAINST/cli/tolvane-cli" >&2; exit 1; }
fi
MIB=${TOLVANE_COMPARE_MIB:-64}
RUNS=${TOLVANE_COMPARE_RUNS:-5}
SLOW_RUNS=$(( RUNS < 3 ? RUNS : 3 ))
GIB=${TOLVANE_COMPARE_GIB:-1}

# The peers, all from Debian (old against new needs iconv alone).
PEER_PKGS=(libc-bin nkf opencc icu-devtools zh-autoconvert hyperfine time python3)
[ -z "$AGAINST" ] || PEER_PKGS=(libc-bin)
missing=()
for p in "${PEER_PKGS[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=$([ "$(id -u)" -eq 0 ] || echo sudo)
    echo "Installing: ${missing[*]}" >&2
    $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >&2
fi

if [ ! -x "$BUILD/cli/tolvane-cli" ] || [ ! -x "$BUILD/bench/tolvane-corpus" ]; then
    (cd "$ROOT" && cmake --preset release >&2 && cmake --build --preset release -j 4 --target tolvane-cli tolvane-corpus >&2)
fi
CLI=$BUILD/cli/tolvane-cli
CORPUS=$BUILD/bench/tolvane-corpus

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-compare-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" # tolvane-cli makes its intermediate file here

echo "Corpora: ${MIB} MiB in each encoding, in $WORK" >&2
for e in BIG5 GB HZ SJIS JIS EUC; do
    "$CORPUS" "$e" "${MIB}M" > "$e.txt"
    "$CORPUS" "$e" 4M 2 > "$e.small"
done
# GBK: the GB corpus with a third of its lines from GBK's own code table.
python3 "$ROOT/bench/gbk_corpus.py" GB.txt > GBK.txt
python3 "$ROOT/bench/gbk_corpus.py" GB.small > GBK.small
# UTF-8 text of the four sets, as iconv reads the corpora.
for e in GB BIG5 SJIS GBK; do
    codec=$e; [ "$e" = GB ] && codec=GB2312; [ "$e" = SJIS ] && codec=CP932
    iconv -f "$codec" -t UTF-8 "$e.txt" > "$e-utf8.txt"
    iconv -f "$codec" -t UTF-8 "$e.small" > "$e-utf8.small"
done
# On disk before the timing starts, so that no run competes with their writeback.
sync -- "$WORK"/*.txt "$WORK"/*.small

# Runs one command line (IN and OUT stand for the files) once, on a fresh
# target, and prints its wall time in nanoseconds as hyperfine measures it
# (no process of ours around it; a shell only for a pipeline or a
# redirection, and hyperfine takes the shell's own start-up off).
run() {
    local cmd=$1 in=$2 out=$3
    cmd=${cmd//IN/$in}
    cmd=${cmd//OUT/$out}
    local -a how=(-N)
    [[ $cmd == *[\|\<\>]* ]] && how=(--shell=bash)
    hyperfine "${how[@]}" --runs 1 --prepare "rm -f $out" --export-json "$WORK/h.json" "$cmd" \
        > /dev/null 2> "$WORK/err" || { cat "$WORK/err" >&2; return 1; }
    python3 -c 'import json, sys; print(round(json.load(open(sys.argv[1]))["results"][0]["mean"] * 1e9))' "$WORK/h.json"
}

# The peak resident size in KiB of the largest process of a command line,
# from one more run; a line without | < > runs without a shell, so that the
# size is the converter's own.
rss() {
    local cmd=$1 in=$2 out=$3
    cmd=${cmd//IN/$in}
    cmd=${cmd//OUT/$out}
    rm -f "$out"
    if [[ $cmd == *[\|\<\>]* ]]; then
        /usr/bin/time -f %M -o "$WORK/rss" bash -c "$cmd" > /dev/null 2>&1
    else
        local -a argv
        read -ra argv <<< "$cmd"
        /usr/bin/time -f %M -o "$WORK/rss" "${argv[@]}" > /dev/null 2>&1
    fi
    tail -n 1 "$WORK/rss"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mbs() { awk -v b="$1" -v ns="$2" 'BEGIN { printf "%.0f", b / (ns / 1e9) / 1e6 }'; }

# Class | source file | Tolvane's encodings | note | candidate peers (the
# fastest on a 4 MiB prefix is timed).
CLASSES=(
"SJIS->EUC|SJIS|SJIS EUC||uconv -f cp932 -t EUC-JP -o OUT IN;nkf -S -e -x IN > OUT;iconv -f CP932 -t EUC-JP -o OUT IN"
"EUC->SJIS|EUC|EUC SJIS||iconv -f EUC-JP -t CP932 -o OUT IN;nkf -E -s -x IN > OUT;uconv -f EUC-JP -t cp932 -o OUT IN"
"SJIS->JIS|SJIS|SJIS JIS||uconv -f cp932 -t ISO-2022-JP -o OUT IN;nkf -S -j -x IN > OUT;iconv -f CP932 -t ISO-2022-JP -o OUT IN"
"JIS->SJIS|JIS|JIS SJIS||iconv -f ISO-2022-JP -t CP932 -o OUT IN;nkf -J -s -x IN > OUT;uconv -f ISO-2022-JP -t cp932 -o OUT IN"
"EUC->JIS|EUC|EUC JIS||uconv -f EUC-JP -t ISO-2022-JP -o OUT IN;nkf -E -j -x IN > OUT;iconv -f EUC-JP -t ISO-2022-JP -o OUT IN"
"JIS->EUC|JIS|JIS EUC||iconv -f ISO-2022-JP -t EUC-JP -o OUT IN;nkf -J -e -x IN > OUT;uconv -f ISO-2022-JP -t EUC-JP -o OUT IN"
"GB->HZ|GB|GB HZ||uconv -f GB2312 -t HZ -o OUT IN"
"HZ->GB|HZ|HZ GB||uconv -f HZ -t GB2312 -o OUT IN;autogb -i hz -o gb < IN > OUT"
"GB->BIG5|GB|GB BIG5|peers: iconv maps code to code, autob5 by its own table|iconv -c -f GB2312 -t BIG5 -o OUT IN;autob5 -i gb -o big5 < IN > OUT"
"BIG5->GB|BIG5|BIG5 GB|peers: iconv maps code to code, autogb by its own table|iconv -c -f BIG5 -t GB2312 -o OUT IN;autogb -i big5 -o gb < IN > OUT"
"BIG5->SJIS|BIG5|BIG5 SJIS|peer converts no forms, drops what CP932 lacks|iconv -c -f BIG5 -t CP932 -o OUT IN;uconv -c -f cp950 -t cp932 -o OUT IN"
"SJIS->BIG5|SJIS|SJIS BIG5|peer converts no forms, drops what CP950 lacks|uconv -c -f cp932 -t cp950 -o OUT IN;iconv -c -f CP932 -t BIG5 -o OUT IN"
"SJIS->GB|SJIS|SJIS GB|nearest result: Japanese to traditional to simplified forms, opencc in a pipeline|iconv -f CP932 -t UTF-8 IN | opencc -c jp2t.json | opencc -c t2s.json | iconv -c -f UTF-8 -t GB2312 > OUT"
"GB->SJIS|GB|GB SJIS|two-stage; nearest result: simplified to traditional to Japanese forms, opencc in a pipeline|iconv -f GB2312 -t UTF-8 IN | opencc -c s2t.json | opencc -c t2jp.json | iconv -c -f UTF-8 -t CP932 > OUT"
"GB->UTF-8|GB|GB UTF-8||iconv -f GB2312 -t UTF-8 -o OUT IN;uconv -f GB2312 -t UTF-8 -o OUT IN"
"UTF-8->GB|GB-utf8|UTF-8 GB||iconv -f UTF-8 -t GB2312 -o OUT IN;uconv -f UTF-8 -t GB2312 -o OUT IN"
"BIG5->UTF-8|BIG5|BIG5 UTF-8||iconv -f BIG5 -t UTF-8 -o OUT IN;uconv -f Big5 -t UTF-8 -o OUT IN"
"UTF-8->BIG5|BIG5-utf8|UTF-8 BIG5||iconv -f UTF-8 -t BIG5 -o OUT IN;uconv -f UTF-8 -t Big5 -o OUT IN"
"SJIS->UTF-8|SJIS|SJIS UTF-8||iconv -f CP932 -t UTF-8 -o OUT IN;uconv -f cp932 -t UTF-8 -o OUT IN"
"UTF-8->SJIS|SJIS-utf8|UTF-8 SJIS||iconv -f UTF-8 -t CP932 -o OUT IN;uconv -f UTF-8 -t cp932 -o OUT IN"
"GBK->UTF-8|GBK|GBK UTF-8||iconv -f GBK -t UTF-8 -o OUT IN;uconv -f GBK -t UTF-8 -o OUT IN"
"UTF-8->GBK|GBK-utf8|UTF-8 GBK||iconv -f UTF-8 -t GBK -o OUT IN;uconv -f UTF-8 -t GBK -o OUT IN"
"forms BIG5|GB-utf8|UTF-8 UTF-8 --forms BIG5|simplified to traditional inside UTF-8 (goal 100x)|opencc -c s2t.json -i IN -o OUT"
"forms GB|BIG5-utf8|UTF-8 UTF-8 --forms GB|traditional to simplified inside UTF-8 (goal 100x)|opencc -c t2s.json -i IN -o OUT"
"copy|SJIS|SJIS SJIS|raw copy against cp|cp IN OUT"
)

# Runs a command once with a fresh target and prints its wall time in
# nanoseconds, timed from the shell.
wall() {
    rm -f "$WORK/tol.out"
    local a b
    a=$(date +%s%N)
    "$@" > /dev/null 2>&1
    b=$(date +%s%N)
    echo $((b - a))
}

# Old against new: for each class (and the classes of the --strict and
# --report check with those options), the two builds run in turn, back to
# back, in each of 30 rounds (6 * TOLVANE_COMPARE_RUNS), as that check runs
# its three, each first in every other round; the medians are compared, and
# a class more than 5% slower in this build is flagged. The two targets must
# be the same bytes.
if [ -n "$AGAINST" ]; then
    OLD=$AGAINST/cli/tolvane-cli
    rounds=$((6 * RUNS))
    echo "This build ($BUILD) against $AGAINST, median of $rounds interleaved rounds, on $(nproc) processors:"
    printf '%-24s %9s %9s %9s %9s %7s\n' class "old MB/s" "new MB/s" "old ms" "new ms" new/old
    slower=0
    differ=0
    runs=()
    for entry in "${CLASSES[@]}"; do
        IFS='|' read -r class src codes _ <<< "$entry"
        runs+=("$class|$src|$codes")
    done
    for entry in "GB UTF-8 GB" "UTF-8 GB GB-utf8" "SJIS UTF-8 SJIS" "GB BIG5 GB" "SJIS GB SJIS" "HZ GB HZ" "JIS SJIS JIS"; do
        read -r from to src <<< "$entry"
        for opt in --strict --report; do
            runs+=("$from->$to $opt|$src|$from $to $opt")
        done
    done
    for entry in "${runs[@]}"; do
        IFS='|' read -r class src codes <<< "$entry"
        read -r from to extra <<< "$codes"
        in=$WORK/$src.txt
        : > "$WORK/t.old"; : > "$WORK/t.new"
        for ((r = 0; r < rounds; r++)); do
            # Each goes first in every other round, so that neither gains
            # from the order (a warm cache, a clock that rises under load).
            order="old new"; ((r % 2)) && order="new old"
            for which in $order; do
                cli=$CLI; [ "$which" = old ] && cli=$OLD
                # shellcheck disable=SC2086 # $extra is options or none
                wall "$cli" -y -f "$from" -t "$to" $extra "$in" "$WORK/tol.out" >> "$WORK/t.$which"
            done
        done
        # The same bytes and exit status from both.
        rm -f "$WORK/old.out" "$WORK/new.out"
        # shellcheck disable=SC2086
        "$OLD" -y -f "$from" -t "$to" $extra "$in" "$WORK/old.out" > /dev/null 2>&1 && so=0 || so=$?
        # shellcheck disable=SC2086
        "$CLI" -y -f "$from" -t "$to" $extra "$in" "$WORK/new.out" > /dev/null 2>&1 && sn=0 || sn=$?
        flag=
        if [ "$so" != "$sn" ] || ! cmp -s "$WORK/old.out" "$WORK/new.out"; then
            flag=" DIFFERS"
            differ=$((differ + 1))
        fi
        told=$(median < "$WORK/t.old")
        tn=$(median < "$WORK/t.new")
        bytes=$(stat -c %s "$in")
        ratio=$(awk -v a="$tn" -v b="$told" 'BEGIN { printf "%.3f", a / b }')
        if awk -v a="$tn" -v b="$told" 'BEGIN { exit !(a > 1.05 * b) }'; then
            flag="$flag SLOWER"
            slower=$((slower + 1))
        fi
        printf '%-24s %9s %9s %9.1f %9.1f %7s%s\n' "$class" "$(mbs "$bytes" "$told")" "$(mbs "$bytes" "$tn")" \
            "$(awk -v t="$told" 'BEGIN { print t / 1e6 }')" "$(awk -v t="$tn" 'BEGIN { print t / 1e6 }')" "$ratio" "$flag"
    done
    echo "Classes more than 5% slower: $slower; with other output: $differ"
    exit 0
fi

BYTES=$(stat -c %s "$WORK/SJIS.txt")
printf '%-11s %9s  %-42s %9s %7s %7s %6s %9s %9s  %s\n' \
    class Tolvane "fastest peer" "peer" ratio "cp" "of cp" "RSS Tolv" "RSS peer" note
printf '%-11s %9s  %-42s %9s %7s %7s %6s %9s %9s\n' "" "MB/s" "" "MB/s" "" "MB/s" "" "KiB" "KiB"
misses=0
for entry in "${CLASSES[@]}"; do
    IFS='|' read -r class src codes note peers <<< "$entry"
    read -r from to extra <<< "$codes"
    in=$WORK/$src.txt
    bytes=$(stat -c %s "$in")
    IFS=';' read -ra candidates <<< "$peers"
    peer=${candidates[0]}
    if [ ${#candidates[@]} -gt 1 ]; then
        best=
        for c in "${candidates[@]}"; do
            t=$(run "$c" "$WORK/$src.small" "$WORK/peer.out") || continue
            if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; peer=$c; fi
        done
    fi
    tolvane="$CLI -y -f $from -t $to${extra:+ $extra} IN OUT"
    rounds=$RUNS
    [[ $peer == *opencc* ]] && rounds=$SLOW_RUNS
    : > "$WORK/t.tol"; : > "$WORK/t.peer"; : > "$WORK/t.cp"
    for ((r = 0; r < rounds; r++)); do
        run "$tolvane" "$in" "$WORK/tol.out" >> "$WORK/t.tol"
        run "$peer" "$in" "$WORK/peer.out" >> "$WORK/t.peer"
        run "cp IN OUT" "$in" "$WORK/cp.out" >> "$WORK/t.cp"
    done
    tt=$(median < "$WORK/t.tol")
    tp=$(median < "$WORK/t.peer")
    tc=$(median < "$WORK/t.cp")
    rt=$(rss "$tolvane" "$in" "$WORK/tol.out")
    rp=$(rss "$peer" "$in" "$WORK/peer.out")
    mt=$(mbs "$bytes" "$tt"); mp=$(mbs "$bytes" "$tp"); mc=$(mbs "$bytes" "$tc")
    ratio=$(awk -v a="$tp" -v b="$tt" 'BEGIN { printf "%.2f", a / b }')
    ofcp=$(awk -v a="$tc" -v b="$tt" 'BEGIN { printf "%.0f%%", 100 * a / b }')
    label=${peer//IN/src}; label=${label//OUT/out}; label=${label#"$WORK/"}
    label=$(cut -c1-42 <<< "$label")
    # Targets: 1.25 times the peer (100 times OpenCC for the forms), 50% of
    # cp (30% for a two-stage pair; the six encodings' classes only: UTF-8
    # writes more bytes than it reads), copy within 1.5 times cp's time,
    # under 8 MiB resident.
    flag=
    share=0.50
    [[ $note == two-stage* ]] && share=0.30
    if [[ $class == forms* ]]; then
        awk -v a="$tp" -v b="$tt" 'BEGIN { exit !(a >= 100 * b) }' || flag=" MISS(ratio)"
    elif [[ $class == *UTF-8* ]]; then
        awk -v a="$tp" -v b="$tt" 'BEGIN { exit !(a >= 1.25 * b) }' || flag=" MISS(ratio)"
    elif [ "$class" = copy ]; then
        awk -v a="$tt" -v b="$tc" 'BEGIN { exit !(a <= 1.5 * b) }' || flag=" MISS(copy time)"
    else
        awk -v a="$tp" -v b="$tt" 'BEGIN { exit !(a >= 1.25 * b) }' || flag=" MISS(ratio)"
        awk -v a="$tc" -v b="$tt" -v s="$share" 'BEGIN { exit !(a >= s * b) }' || flag="$flag MISS(cp)"
    fi
    [ "$rt" -lt 8192 ] || flag="$flag MISS(RSS)"
    [ -z "$flag" ] || misses=$((misses + 1))
    printf '%-11s %9s  %-42s %9s %7s %7s %6s %9s %9s  %s%s\n' \
        "$class" "$mt" "$label" "$mp" "$ratio" "$mc" "$ofcp" "$rt" "$rp" "$note" "$flag"
done

# What --strict and --report cost over the plain conversion: the three run
# in turn, back to back, in each of 30 rounds (six times the rounds above:
# the differences are small beside the noise of one run, and a change in the
# machine's load falls on all three), each timed from the shell with a fresh
# target, and the medians compared; goal at most 10%.
echo "Overhead of --strict and --report (goal: at most 10%):"
for entry in "GB UTF-8 GB" "UTF-8 GB GB-utf8" "SJIS UTF-8 SJIS" "GB BIG5 GB" "SJIS GB SJIS" "HZ GB HZ" "JIS SJIS JIS"; do
    read -r from to src <<< "$entry"
    : > "$WORK/t.plain"; : > "$WORK/t.--strict"; : > "$WORK/t.--report"
    for ((r = 0; r < 6 * RUNS; r++)); do
        for opt in plain --strict --report; do
            o=$opt; [ "$o" = plain ] && o=
            # shellcheck disable=SC2086 # $o is one option or none
            wall "$CLI" -y -f "$from" -t "$to" $o "$WORK/$src.txt" "$WORK/tol.out" >> "$WORK/t.$opt"
        done
    done
    base=$(median < "$WORK/t.plain")
    line="  $from->$to: plain $(mbs "$(stat -c %s "$WORK/$src.txt")" "$base") MB/s"
    for opt in --strict --report; do
        t=$(median < "$WORK/t.$opt")
        pct=$(awk -v a="$t" -v b="$base" 'BEGIN { printf "%+.0f%%", 100 * (a - b) / b }')
        line="$line, $opt $pct"
        awk -v a="$t" -v b="$base" 'BEGIN { exit !(a <= 1.10 * b) }' || { line="$line MISS"; misses=$((misses + 1)); }
    done
    echo "$line"
done

# Memory does not grow with the file: a large source through a two-stage
# conversion, and into UTF-8.
if [ "$GIB" -gt 0 ]; then
    "$CORPUS" SJIS "${GIB}G" > "$WORK/big.txt"
    rm -f "$WORK"/*.out
    tb=$(run "$CLI -y -f SJIS -t GB IN OUT" "$WORK/big.txt" "$WORK/big.out")
    rb=$(rss "$CLI -y -f SJIS -t GB IN OUT" "$WORK/big.txt" "$WORK/big.out")
    tb2=$(run "$CLI -y -f GB -t SJIS IN OUT" "$WORK/big.out" "$WORK/big2.out")
    rb2=$(rss "$CLI -y -f GB -t SJIS IN OUT" "$WORK/big.out" "$WORK/big2.out")
    echo "${GIB} GiB source: SJIS->GB $(mbs "$(stat -c %s "$WORK/big.txt")" "$tb") MB/s, peak RSS $rb KiB;" \
         "GB->SJIS (two-stage) $(mbs "$(stat -c %s "$WORK/big.out")" "$tb2") MB/s, peak RSS $rb2 KiB"
    [ "$rb" -lt 8192 ] && [ "$rb2" -lt 8192 ] || misses=$((misses + 1))
    rm -f "$WORK"/big2.out
    tu=$(run "$CLI -y -f GB -t UTF-8 IN OUT" "$WORK/big.out" "$WORK/big2.out")
    ru=$(rss "$CLI -y -f GB -t UTF-8 --report IN OUT" "$WORK/big.out" "$WORK/big2.out")
    echo "${GIB} GiB source: GB->UTF-8 $(mbs "$(stat -c %s "$WORK/big.out")" "$tu") MB/s, peak RSS with --report $ru KiB"
    [ "$ru" -lt 8192 ] || misses=$((misses + 1))
fi
echo "Classes or checks below target: $misses"
