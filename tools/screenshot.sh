#!/bin/bash
# Takes a picture of the dialog as it starts, on a virtual X server.
# Usage: tools/screenshot.sh [TOLVANE [OUTPUT]]
#   defaults: build/release/ui/tolvane and docs/dialog.png
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
TOLVANE=$(realpath "${1:-$root/build/release/ui/tolvane}")
OUTPUT=$(realpath -m "${2:-$root/docs/dialog.png}")
[ -x "$TOLVANE" ] || { echo "$0: no $TOLVANE; build first (make release)" >&2; exit 1; }

work=$(mktemp -d /tmp/tolvane-shot.XXXXXX)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Polls `$@` for up to a minute.
wait_for() {
    local deadline=$((SECONDS + 60))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || { cat "$work/xvfb.log" >&2; echo "$0: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" HOME="$work" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory

"$TOLVANE" &
app_pid=$!
wait_for xdotool search --onlyvisible --name '^Tolvane  V1\.01$' || { echo "$0: no dialog" >&2; exit 1; }
win=$(xdotool search --onlyvisible --name '^Tolvane  V1\.01$' | head -n1)
# Put the focus on the dialog and let it draw its focused state.
xdotool windowfocus --sync "$win"
sleep 0.5
mkdir -p "$(dirname "$OUTPUT")"
import -window "$win" "$OUTPUT"
echo "$OUTPUT"
