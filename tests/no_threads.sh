#!/bin/bash
# With no thread to be had, tolvane-cli converts, validates and counts a large
# source in its own thread: the same target, report and verdict as with
# threads, and no wait without end.
# Usage: no_threads.sh TOLVANE-CLI NO-THREADS-LIBRARY
set -u
cli=$1 lib=$2
work=$(mktemp -d /tmp/tolvane-nothreads.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 2.4 MB of GB text: 酶 has no Big5 form; the odd file has a pair outside GB 2312.
for ((k = 0; k < 200000; k++)); do printf '\xb0\xa1 \xc3\xb8\n'; done >"$work/good.txt"
{ cat "$work/good.txt"; printf '\xb0\x41\n'; cat "$work/good.txt"; } >"$work/odd.txt"

# An address sanitizer must come first among the preloaded libraries.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
for src in good odd; do
    for opts in "--strict --report" "--strict" "--report"; do
        what="$src.txt with $opts"
        # shellcheck disable=SC2086 # $opts is a list of options
        "$cli" -y -f GB -t BIG5 $opts "$work/$src.txt" "$work/with.out" >"$work/with.msg" 2>&1
        want=$?
        # shellcheck disable=SC2086
        LD_PRELOAD="$lib" timeout 120 "$cli" -y -f GB -t BIG5 $opts "$work/$src.txt" "$work/without.out" \
            >"$work/without.msg" 2>&1
        got=$?
        [ $got -ne 124 ] || fail "$what: no end without threads"
        [ $got -eq $want ] || fail "$what: exit $got without threads, $want with them"
        sed -i "s|$work/without.out|OUT|; s|$work/with.out|OUT|" "$work/with.msg" "$work/without.msg"
        cmp -s "$work/with.msg" "$work/without.msg" || fail "$what: other messages without threads"
        if [ $want -eq 0 ]; then
            cmp -s "$work/with.out" "$work/without.out" || fail "$what: another target without threads"
        else
            [ ! -e "$work/without.out" ] || fail "$what: a target written without threads"
        fi
        rm -f "$work/with.out" "$work/without.out"
    done
done
echo PASS
