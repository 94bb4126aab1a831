#!/bin/sh
# Many files per run against a shell loop of single runs: a folder of 10,000
# files of 4 KiB converted GB to Big5 with -j $(nproc), with -j 1, and one
# tolvane-cli run per file. Usage: bench/batch_speed.sh [build/release] [work dir]
# FILES, SIZE (bytes) and ROUNDS change the folder and the rounds (median).
set -eu
build=$(realpath "${1:-build/release}")
cli=$build/cli/tolvane-cli
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tolvane-batch-XXXXXX")}
files=${FILES:-10000}
size=${SIZE:-4096}
rounds=${ROUNDS:-3}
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
