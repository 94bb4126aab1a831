#!/bin/bash
# Takes a picture of the dialog as it starts, with its window manager's frame,
# on a virtual X server.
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
# The icon as installed, so that the title bar shows it.
mkdir -p "$work/share/icons/hicolor/scalable/apps"
cp "$root/dist/org.tolvane.Tolvane.svg" "$work/share/icons/hicolor/scalable/apps/"
export XDG_DATA_DIRS="$work/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
wm_start || { echo "$0: the window manager did not start" >&2; exit 1; }

"$TOLVANE" &
app_pid=$!
wait_for xdotool search --onlyvisible --name '^Tolvane  V1\.01$' || { echo "$0: no dialog" >&2; exit 1; }
win=$(xdotool search --onlyvisible --name '^Tolvane  V1\.01$' | head -n1)
# Put the focus on the dialog and let it draw its focused state.
xdotool windowfocus --sync "$win"
sleep 0.5
mkdir -p "$(dirname "$OUTPUT")"
import -frame -window "$win" "$OUTPUT"
echo "$OUTPUT"
