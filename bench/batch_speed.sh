#!/bin/sh
# Many files per run against a shell loop of single runs: a folder of 10,000
# files of 4 KiB converted GB to Big5 with -j $(nproc), with -j 1, and one
# tolvane-cli run per file. Usage: bench/batch_speed.sh [build/release] [work dir]
# FILES, SIZE (bytes) and ROUNDS change the folder and the rounds (median).
#
# bench/batch_speed.sh --against OLD_BUILD [build/release] [work dir]: this
# build's tolvane-cli against an older build's on the same folder, -o DIR with
# -j 1 and with -j $(nproc), the two builds in turn in each round (ROUNDS, 11
# by default); a way more than 5% slower in this build is flagged.
set -eu
against=
case ${1:-} in
--against) against=$(realpath "${2:?--against needs a build directory}"); shift 2 ;;
--against=*) against=$(realpath "${1#--against=}"); shift ;;
esac
build=$(realpath "${1:-build/release}")
cli=$build/cli/tolvane-cli
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tolvane-batch-XXXXXX")}
files=${FILES:-10000}
size=${SIZE:-4096}
if [ -n "$against" ]; then
  rounds=${ROUNDS:-11}
  [ -x "$against/cli/tolvane-cli" ] || { echo "no $against/cli/tolvane-cli" >&2; exit 1; }
else
  rounds=${ROUNDS:-3}
fi
jobs=$(nproc)
mkdir -p "$work" && cd "$work"
if [ ! -d in ] || [ "$(ls in | wc -l)" -ne "$files" ]; then
  rm -rf in && mkdir in
  "$build/bench/tolvane-corpus" GB $((files * size)) > corpus.txt
  # Pieces of one corpus (a cut may split a character: the same in every run).
  (cd in && split -b "$size" -a 5 -d ../corpus.txt text && for f in text*; do mv "$f" "$f.txt"; done)
  rm corpus.txt
fi

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

if [ -n "$against" ]; then
  old=$against/cli/tolvane-cli
  for f in old1 new1 oldj newj; do : > "$f.times"; done
  for i in $(seq "$rounds"); do
    for way in 1 j; do
      n=1; [ "$way" = j ] && n=$jobs
      # Each goes first in every other round.
      order="old new"; [ $((i % 2)) = 0 ] && order="new old"
      for which in $order; do
        c=$cli; [ "$which" = old ] && c=$old
        rm -rf "$which" && mkdir "$which"
        t=$(now)
        "$c" -f GB -t BIG5 -j "$n" -o "$which" in/*.txt 2> "$which.err" || { cat "$which.err" >&2; exit 1; }
        echo "$(now) $t" | awk '{ print $1 - $2 }' >> "$which$way.times"
      done
      diff -r old new > /dev/null || { echo "the two builds wrote other files (-j $n)" >&2; exit 1; }
    done
  done
  echo "$files files of $size bytes, GB to BIG5, this build ($build) against $against," \
       "median of $rounds interleaved rounds, on $jobs processors:"
  slower=0
  for way in 1 j; do
    n=1; [ "$way" = j ] && n=$jobs
    o=$(median < "old$way.times")
    w=$(median < "new$way.times")
    flag=$(echo "$w $o" | awk '{ if ($1 > 1.05 * $2) print " SLOWER" }')
    [ -z "$flag" ] || slower=$((slower + 1))
    echo "  -o DIR -j $n: old $o s, new $w s, new/old $(echo "$w $o" | awk '{ printf "%.3f", $1 / $2 }')$flag"
  done
  echo "Ways more than 5% slower: $slower"
  rm -rf old new old.err new.err
  exit 0
fi

: > loop.times
: > batch.times
: > one.times
for i in $(seq "$rounds"); do
  rm -rf loop batch one && mkdir loop batch one
  t=$(now)
  for f in in/*.txt; do "$cli" -f GB -t BIG5 "$f" "loop/${f#in/}"; done
  echo "$(now) $t" | awk '{ print $1 - $2 }' >> loop.times
  t=$(now)
  "$cli" -f GB -t BIG5 -j "$jobs" -o batch in/*.txt 2> batch.err || { cat batch.err >&2; exit 1; }
  echo "$(now) $t" | awk '{ print $1 - $2 }' >> batch.times
  t=$(now)
  "$cli" -f GB -t BIG5 -o one in/*.txt 2> one.err || { cat one.err >&2; exit 1; }
  echo "$(now) $t" | awk '{ print $1 - $2 }' >> one.times
  diff -r loop batch > /dev/null || { echo "-j $jobs wrote other files than the loop" >&2; exit 1; }
  diff -r loop one > /dev/null || { echo "-j 1 wrote other files than the loop" >&2; exit 1; }
done
loop=$(median < loop.times)
batch=$(median < batch.times)
one=$(median < one.times)
echo "$files files of $size bytes, GB to BIG5, median of $rounds:"
echo "  shell loop of single runs $loop s; -o DIR -j 1 $one s ($(echo "$loop $one" | awk '{ printf "%.1f", $1 / $2 }')x);" \
     "-o DIR -j $jobs $batch s ($(echo "$loop $batch" | awk '{ printf "%.1f", $1 / $2 }')x)"
rm -rf loop batch one
