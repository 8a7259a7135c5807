# Shared by the end-to-end scripts: a private X server and helpers to drive the real window.
# Source it; it defines start_xvfb, find_window, press_key and cleanup hooks.

XVFB_PID=""
WORKDIR=$(mktemp -d)
on_exit() {
    [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORKDIR"
}
trap on_exit EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Starts Xvfb on a free display and exports DISPLAY and a private XDG_RUNTIME_DIR, as a
# desktop session provides them.
start_xvfb() {
    exec 9<> "$WORKDIR/display"
    Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    local n=""
    for _ in $(seq 100); do
        n=$(head -n 1 "$WORKDIR/display" 2>/dev/null || true)
        [ -n "$n" ] && break
        sleep 0.1
    done
    [ -n "$n" ] || fail "Xvfb did not start"
    export DISPLAY=":$n"
    mkdir -m 700 "$WORKDIR/xdg"
    export XDG_RUNTIME_DIR="$WORKDIR/xdg"
}

# Prints the id of the window titled exactly $1, waiting up to 20 s for it.
find_window() {
    local wid=""
    for _ in $(seq 200); do
        wid=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}

# Holds a key across a few frames so that the program sees a press (XTEST, focused window).
press_key() {
    xdotool keydown "$1"
    sleep 0.1
    xdotool keyup "$1"
}

# Waits up to $2 seconds for process $1 to end; prints its exit status.
wait_exit() {
    local pid=$1 limit=$2
    for _ in $(seq $((limit * 10))); do
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo $?; return 0; }
        sleep 0.1
    done
    return 1
}
