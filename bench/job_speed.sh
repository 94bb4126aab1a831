#!/bin/sh
# The plain copy against cp, and the peak memory of a conversion, on a 1 GiB
# file. Usage: bench/job_speed.sh [build/release/cli/tolvane-cli] [work dir]
# Needs /usr/bin/time (Debian package "time").
set -eu
cli=$(realpath "${1:-build/release/cli/tolvane-cli}")
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tolvane-speed-XXXXXX")}
rounds=${ROUNDS:-7}
cd "$work"
[ -f big.bin ] || head -c 1073741824 /dev/urandom > big.bin

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > cp.times
: > copy.times
: > dd.times
for i in $(seq "$rounds"); do
  rm -f out; sync
  /usr/bin/time -f %e -a -o cp.times cp big.bin out
  rm -f out; sync
  /usr/bin/time -f %e -a -o copy.times "$cli" -f SJIS -t SJIS big.bin out
  cmp -s big.bin out || { echo "the copy differs from its source" >&2; exit 1; }
  rm -f out; sync
  /usr/bin/time -f %e -a -o dd.times dd if=big.bin of=out bs=65280 status=none
done
cp_time=$(median < cp.times)
copy_time=$(median < copy.times)
echo "copy of 1 GiB, median of $rounds: cp $cp_time s, tolvane-cli $copy_time s," \
     "ratio $(echo "$copy_time $cp_time" | awk '{ printf "%.2f", $1 / $2 }')"
echo "  (a read/write copy with the same buffer, dd bs=65280: $(median < dd.times) s; cp copies in the kernel)"

for pair in "SJIS EUC" "GB SJIS"; do
  set -- $pair
  rm -f out
  /usr/bin/time -v "$cli" -f "$1" -t "$2" big.bin out 2> rss.txt
  echo "conversion $1 to $2 of 1 GiB: $(grep -E 'Maximum resident' rss.txt | sed 's/^[[:space:]]*//')," \
       "$(grep -E 'Elapsed' rss.txt | sed 's/^.*: //') wall"
done
rm -f out
