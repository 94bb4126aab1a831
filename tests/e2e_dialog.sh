#!/bin/bash
# The real program under a virtual X server and a window manager: the
# decorations of the dialog and of a message box, which is the dialog's (over
# it, the dialog insensitive meanwhile), one copy per user (a second one
# brings the first one's window to the front), a GB to SJIS conversion
# through the dialog with the keyboard only (the target encoding typed into
# its box, which keeps the keys in order), Escape to end it, and the window's
# close button to end another run. The toolkit says nothing on the terminal.
# Usage: e2e_dialog.sh TOLVANE TOLVANE_CLI SEND_CLOSE
set -u

TOLVANE=$(realpath "$1")
CLI=$(realpath "$2")
SEND_CLOSE=$(realpath "$3")
work=$(mktemp -d /tmp/tolvane-e2e.XXXXXX)
. "$(dirname "$0")/../tools/xvfb-session.sh"

fail() {
    echo "FAIL: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        echo "windows on screen:" >&2
        xdotool search --onlyvisible --name . getwindowname %@ >&2 2>/dev/null
    fi
    [ -s "$work/stderr" ] && { echo "tolvane said:" >&2; cat "$work/stderr" >&2; }
    exit 1
}

visible() { xdotool search --onlyvisible --name "$1"; }

# Presses Return in the window WINDOW, titled TITLE, until it goes away. A
# dialog may take a moment before Return counts (the file dialog completes a
# typed name in the background and ignores Return meanwhile), so it is pressed
# again while the window stays; each press goes to that window only.
return_until_gone() {
    local title=$1 window=$2 deadline=$((SECONDS + WAIT)) pressed
    xdotool key Return
    while visible "$title" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        pressed=$SECONDS
        while [ $((SECONDS - pressed)) -lt 2 ] && visible "$title" >/dev/null 2>&1; do sleep 0.05; done
        visible "$title" >/dev/null 2>&1 && xdotool key --window "$window" Return 2>/dev/null
    done
    return 0
}
gone() { ! xdotool search --onlyvisible --name "$1"; }
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
ms() { echo $(($(date +%s%N) / 1000000)); }

MAIN='^Tolvane  V1\.01$'
DONE='^Tolvane$'   # the caption of "Converted OK !!" and of no other box

xvfb_start "$work" 1024x768x24 || fail "Xvfb did not start"
wm_start || fail "the window manager did not start"

# What the window manager lets the user do with window $1 (its actions, as
# xprop lists them), and the height of the title bar it drew.
actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | sed 's/.*= //; s/_NET_WM_ACTION_//g; s/,//g'; }
title_bar() { xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p'; }
# Window $1, titled $2: moved and closed, maybe minimized (if $3 is "minimize"),
# never maximized or resized, under a title bar at least as wide as its title.
check_frame() {
    local win=$1 title=$2 can=" $(actions "$1") " bar width need
    [[ $can == *" CLOSE "* && $can == *" MOVE "* ]] || fail "\"$title\" cannot be closed and moved: $can"
    for no in MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE; do
        [[ $can == *" $no "* ]] && fail "\"$title\" allows $no: $can"
    done
    if [ "${3:-}" = minimize ]; then
        [[ $can == *" MINIMIZE "* ]] || fail "\"$title\" cannot be minimized: $can"
    else
        [[ $can == *" MINIMIZE "* ]] && fail "\"$title\" can be minimized: $can"
    fi
    bar=$(title_bar "$win")
    [ "${bar:-0}" -gt 0 ] || fail "\"$title\" has no title bar"
    # The title in the manager's font, with room for the menu and close buttons.
    need=$(($(convert -font Liberation-Sans-Bold -density 96 -pointsize 9 label:"$title" -format %w info:) + 2 * bar))
    width=$(xwininfo -id "$win" | sed -n 's/^ *Width: //p')
    [ "$width" -ge "$need" ] || fail "\"$title\" is $width pixels wide, its title needs $need"
    echo "\"$title\": $width pixels wide (title $need), can $can"
}

# The program starts in a folder of its own, away from HOME, so that the file
# dialog shows where it starts.
mkdir "$work/cwd" && cd "$work/cwd" || exit 1
# Under the sanitizers: the toolkit's own allocations outlive main, and are
# not ours to free.
export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# ASCII around two GB 2312 characters, U+65E5 U+672C; in Shift-JIS they are
# 93 FA 96 7B. The command-line tool must agree with the dialog.
printf 'abc \xc8\xd5\xb1\xbe xyz\n' >source.txt
printf 'abc \x93\xfa\x96\x7b xyz\n' >expected.txt
"$CLI" -f GB -t SJIS source.txt cli.txt || fail "tolvane-cli could not convert the source"

start=$(ms)
"$TOLVANE" 2>"$work/stderr" &
app_pid=$!
deadline=$((SECONDS + WAIT))
until main=$(visible "$MAIN" | head -n1) && [ -n "$main" ]; do
    ended && fail "tolvane ended before showing its dialog"
    [ $SECONDS -ge $deadline ] && fail "no dialog within $WAIT s"
    sleep 0.02
done
echo "tolvane: first window mapped $(($(ms) - start)) ms after start"

# A second copy while the first runs: it ends at once with 0 and shows no
# window, but brings the first one's to the front: the window manager makes
# it the active window, above the one that was, and shows it again when it
# was minimized.
second_copy() {
    local start rc
    start=$(ms)
    timeout "$WAIT" "$TOLVANE"
    rc=$?
    [ $rc -eq 0 ] || fail "second copy ended with $rc"
    echo "tolvane: second copy ended $(($(ms) - start)) ms after start"
    [ "$(visible "$MAIN" | wc -l)" -eq 1 ] || fail "a second dialog appeared"
}
active_is() { [ $(($(xprop -root _NET_ACTIVE_WINDOW | sed 's/.*# //; s/,.*//'))) -eq $(($1)) ]; }
# The window manager's frame around client window $1: its ancestor that is a
# child of the root.
frame_of() {
    local w=$1 parent root
    root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    while parent=$(xwininfo -children -id "$w" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p') &&
        [ -n "$parent" ] && [ $((parent)) -ne $((root)) ]; do
        w=$parent
    done
    echo "$w"
}
# Window $1 is stacked above window $2: the root lists its children topmost first.
above() {
    local upper lower
    upper=$(($(frame_of "$1"))) lower=$(($(frame_of "$2")))
    xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | while read -r w; do
        [ $((w)) -eq "$upper" ] && exit 0
        [ $((w)) -eq "$lower" ] && exit 1
    done
}
raised() { active_is "$main" && above "$main" "$cover"; }

xmessage -name tolvane-cover -geometry 640x320+0+0 "a window over the dialog" &
cover_pid=$!
wait_for xdotool search --onlyvisible --classname '^tolvane-cover$' || fail "no window to cover the dialog"
cover=$(xdotool search --onlyvisible --classname '^tolvane-cover$' | head -n1)
timeout "$WAIT" xdotool windowactivate --sync "$cover" 2>/dev/null
wait_for active_is "$cover" || fail "the covering window did not become active"
above "$cover" "$main" || fail "the covering window is not over the dialog"
second_copy
wait_for raised || fail "the second copy left the dialog under another window (active: $(xprop -root _NET_ACTIVE_WINDOW))"
echo "second copy: the dialog raised over the window that had the focus"
timeout "$WAIT" xdotool windowminimize --sync "$main" || fail "cannot minimize the dialog"
second_copy
wait_for sh -c "xwininfo -id $main | grep -q 'Map State: IsViewable'" || fail "the second copy left the dialog minimized"
wait_for raised || fail "the second copy did not make the minimized dialog active"
echo "second copy: the minimized dialog shown again and active"
kill "$cover_pid"
wait "$cover_pid" 2>/dev/null

check_frame "$main" "Tolvane  V1.01" minimize

# Window $1's centre on the screen, and its width and height.
centre() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
        /Width:/ {w = $NF} /Height:/ {h = $NF} END {print int(x + w / 2), int(y + h / 2), w, h}'
}
# How many pixels of the dialog's left edge, where the Source box's labels
# are, are dark: the theme draws the text of a sensitive control dark, of an
# insensitive one grey. A message box over the middle leaves that edge free.
dark_pixels() {
    import -window "$main" png:- | convert - -crop 120x+0+0 -colorspace gray -threshold 45% \
        -format '%[fx:round((1 - mean) * w * h)]' info:
}
dark_at_most() { [ "$(dark_pixels)" -le "$1" ]; }
dark_at_least() { [ "$(dark_pixels)" -ge "$1" ]; }
sensitive_dark=$(dark_pixels)
[ "${sensitive_dark:-0}" -ge 50 ] || fail "the dialog shows $sensitive_dark dark pixels: no text to tell its state by"

# Tab order: source list, File, source path, target list, File, target path.
# A missing source, copied (both lists hold BIG5): "FILE COPY ERROR", as long
# as any caption, in a message box.
xdotool windowfocus --sync "$main" || fail "cannot focus the dialog"
xdotool key --delay 20 Tab Tab
xdotool type --delay 10 "$PWD/missing.txt"
xdotool key Return
wait_for visible '^FILE COPY ERROR$' || fail "no \"FILE COPY ERROR\" for a missing source"
box=$(visible '^FILE COPY ERROR$' | head -n1)
check_frame "$box" "FILE COPY ERROR"
# The box is the dialog's: transient for it, centred on it (within a quarter
# of the dialog's size), and the dialog insensitive while it shows.
owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p')
[ -n "$owner" ] && [ $((owner)) -eq "$main" ] || fail "the box's WM_TRANSIENT_FOR is \"$owner\", not the dialog ($main)"
read -r mx my mw mh < <(centre "$main")
read -r bx by _ < <(centre "$box")
[ $(((bx - mx) * (bx - mx) * 16)) -le $((mw * mw)) ] && [ $(((by - my) * (by - my) * 16)) -le $((mh * mh)) ] ||
    fail "the box's centre is at $bx,$by, the dialog's at $mx,$my"
wait_for dark_at_most $((sensitive_dark / 10)) ||
    fail "the dialog shows $(dark_pixels) dark pixels under the box, $sensitive_dark before: not insensitive"
echo "message box: transient for $owner, centred at $bx,$by over the dialog's $mx,$my, dialog insensitive"
xdotool windowfocus --sync "$box" || fail "cannot focus the message box"
return_until_gone '^FILE COPY ERROR$' "$box" || fail "the message box stayed up"
# The dialog takes input again, the focus in the field that had it.
wait_for dark_at_least "$sensitive_dark" || fail "the dialog stays insensitive after the box"
xdotool windowfocus --sync "$main" || fail "cannot focus the dialog"
xdotool key --delay 20 ctrl+a ctrl+c
wait_for sh -c '[ "$(xclip -o -selection clipboard)" = "$0" ]' "$PWD/missing.txt" ||
    fail "after the box the focus is not in the source path, which reads \"$(xclip -o -selection clipboard 2>&1)\""

# Down moves a list's selection one entry on: BIG5 -> GB. The target's
# encoding is typed into its box, in lower case.
xdotool windowfocus --sync "$main" || fail "cannot focus the dialog"
xdotool key --delay 20 shift+Tab shift+Tab Down Tab Tab
xdotool type --delay 10 "$PWD/source.txt"
xdotool key --delay 20 Tab
# Each key lands where the user types, after a name the box knows too; the
# box's text, selected and copied, reads back as typed. Then "sjis" over it.
xdotool type --delay 10 euc-jp
xdotool key --delay 20 ctrl+a ctrl+c
wait_for sh -c '[ "$(xclip -o -selection clipboard)" = euc-jp ]' ||
    fail "the target's code box reads \"$(xclip -o -selection clipboard 2>&1)\", typed \"euc-jp\""
echo "typed \"euc-jp\" into a code box, which reads \"$(xclip -o -selection clipboard)\""
xdotool type --delay 10 sjis
xdotool key --delay 20 Tab Tab
xdotool type --delay 10 "$PWD/target.txt"
xdotool key Return   # the default button, Convert

wait_for visible "$DONE" || fail "no \"Converted OK !!\" within $WAIT s"
box=$(visible "$DONE" | head -n1)
xdotool windowfocus --sync "$box" || fail "cannot focus the message box"
return_until_gone "$DONE" "$box" || fail "the message box stayed up"

[ -f target.txt ] || fail "no target file"
cmp -s target.txt expected.txt || fail "target is $(od -An -tx1 target.txt), not $(od -An -tx1 expected.txt)"
cmp -s target.txt cli.txt || fail "tolvane-cli wrote $(od -An -tx1 cli.txt) for the same source"
# Nothing of the job stays: no intermediate file, no new file under another
# name; the directory holds the four files of this test and nothing else.
stray=$(ls -A | grep -v -x -e source.txt -e expected.txt -e cli.txt -e target.txt)
[ -z "$stray" ] || fail "left behind: $stray"

# The target's file dialog, from the target path's File button: it starts in
# the current directory, and a new name typed in its entry gets ".TXT".
xdotool windowfocus --sync "$main" || fail "cannot focus the dialog again"
xdotool key shift+Tab space
wait_for visible '^Open Target File$' || fail "no \"Open Target File\" dialog"
chooser=$(visible '^Open Target File$' | head -n1)
xdotool windowfocus --sync "$chooser" || fail "cannot focus the file dialog"
xdotool type --delay 10 picked
return_until_gone '^Open Target File$' "$chooser" || fail "the file dialog stayed up"
xdotool windowfocus --sync "$main" || fail "cannot focus the dialog after the file dialog"
xdotool key Tab Return   # from the File button to the target path, then Convert
wait_for visible "$DONE" || fail "no \"Converted OK !!\" for the picked target"
box=$(visible "$DONE" | head -n1)
xdotool windowfocus --sync "$box" || fail "cannot focus the message box"
return_until_gone "$DONE" "$box" || fail "the message box stayed up"
cmp -s picked.TXT expected.txt || fail "picked.TXT is not the conversion: $(ls)"

xdotool windowfocus --sync "$main" || fail "cannot focus the dialog again"
xdotool key Escape
wait_for ended || fail "Escape did not end tolvane"
wait "$app_pid"
rc=$?
app_pid=
[ $rc -eq 0 ] || fail "tolvane ended with $rc after Escape"

# The close button arrives as Close too.
"$TOLVANE" 2>>"$work/stderr" &
app_pid=$!
wait_for visible "$MAIN" || fail "no dialog the second time"
"$SEND_CLOSE" "$(visible "$MAIN" | head -n1)" || fail "cannot send the close request"
wait_for ended || fail "the close button did not end tolvane"
wait "$app_pid"
rc=$?
app_pid=
[ $rc -eq 0 ] || fail "tolvane ended with $rc after the close button"
# Toolkit warnings (settings, accessibility) would have gone to the terminal.
grep -v '^$' "$work/stderr" >&2 && fail "tolvane wrote to the terminal"
echo "PASS"
