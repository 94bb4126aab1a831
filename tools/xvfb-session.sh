# Sourced by tests/e2e_dialog.sh and tools/screenshot.sh: a virtual X server
# of our own for one script, and what it needs around it.
#   xvfb_start WORK SIZE   start Xvfb on a display number nobody uses, export
#                          DISPLAY and a private runtime dir and home in WORK
#   wm_start               start a window manager (IceWM, which draws only the
#                          buttons a window's hints allow) with a plain setup
#   wait_for CMD...        poll CMD until it succeeds, for up to WAIT seconds
# The EXIT trap kills the program in $app_pid, the window manager and the
# server, and removes WORK.

WAIT=${WAIT:-60}   # seconds for anything to happen; a loaded machine is slow, not broken
xvfb_pid=
wm_pid=
app_pid=
xvfb_work=${work:-}  # the caller's work folder, removed at exit

xvfb_cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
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
    export XDG_RUNTIME_DIR="$xvfb_work/run" HOME="$xvfb_work" NO_AT_BRIDGE=1
    unset DBUS_SESSION_BUS_ADDRESS GSETTINGS_BACKEND
}

# No task bar; the system menu on the left of the title bar, minimize,
# maximize and close on the right, each only where the window allows it.
wm_start() {
    mkdir -p "$xvfb_work/icewm"
    # prefoverride: these win over the theme's own settings.
    cat >"$xvfb_work/icewm/prefoverride" <<'PREFS'
ShowTaskBar=0
TitleButtonsLeft="s"
TitleButtonsRight="xmi"
TitleButtonsSupported="xmis"
TitleFontNameXft="Liberation Sans:size=9:bold"
PREFS
    ICEWM_PRIVCFG="$xvfb_work/icewm" icewm >"$xvfb_work/wm.log" 2>&1 &
    wm_pid=$!
    # The manager is up once it names itself on the root window.
    wait_for sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'
}
