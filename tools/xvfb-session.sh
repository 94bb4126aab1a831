# Sourced by tests/e2e_dialog.sh and tools/screenshot.sh: a virtual X server
# of our own for one script, and what it needs around it.
#   xvfb_start WORK SIZE   start Xvfb on a display number nobody uses, export
#                          DISPLAY and a private runtime dir and home in WORK
#   wait_for CMD...        poll CMD until it succeeds, for up to WAIT seconds
# The EXIT trap kills the program in $app_pid and the server, and removes WORK.

WAIT=${WAIT:-60}   # seconds for anything to happen; a loaded machine is slow, not broken
xvfb_pid=
app_pid=
xvfb_work=${work:-}  # the caller's work folder, removed at exit

xvfb_cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_work" ] && rm -rf "$xvfb_work"
}
trap xvfb_cleanup EXIT

wait_for() {
    local deadline=$((SECONDS + WAIT))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.05
    done
}

# The server picks a free display number and writes it to fd 3.
xvfb_start() {
    xvfb_work=$1
    Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$xvfb_work/display" 2>"$xvfb_work/xvfb.log" &
    xvfb_pid=$!
    wait_for test -s "$xvfb_work/display" || { cat "$xvfb_work/xvfb.log" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$xvfb_work/display")"
    mkdir -m 700 "$xvfb_work/run"
    export XDG_RUNTIME_DIR="$xvfb_work/run" HOME="$xvfb_work" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
}
