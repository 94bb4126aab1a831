#!/bin/bash
# Without a graphical session tolvane ends with -1 (255), shows nothing, and
# says in one line on standard error what it needs and how to try it anyway.
# Usage: no_display.sh TOLVANE
set -u
work=$(mktemp -d /tmp/tolvane-nodisplay.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"

env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/run" HOME="$work" "$1" >"$work/out" 2>"$work/err"
rc=$?
fail() { echo "FAIL: $*" >&2; cat "$work/err" >&2; exit 1; }
[ $rc -eq 255 ] || fail "exit status $rc, not 255"
[ -s "$work/out" ] && fail "wrote to standard output"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "not one line on standard error"
grep -q 'graphical session' "$work/err" || fail "does not say that a graphical session is needed"
grep -q 'xvfb-run' "$work/err" || fail "does not say how to try it under xvfb-run"
echo PASS
