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
. "$root/tools/xvfb-session.sh"
xvfb_start "$work" 800x600x24 || { echo "$0: Xvfb did not start" >&2; exit 1; }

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
