# Shared by the end-to-end scripts: a private X server and helpers to drive the real window.
# Source it; it defines start_xvfb, x, start_program, find_window, press_key, wait_exit and
# cleanup hooks.
#
# X connections fail now and then on these machines (connect returns EAGAIN): an X tool then
# says it cannot open the display, and the program ends at once with its "could not open a
# window" status. Only those two failures are retried; anything else is the program's own.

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

# Runs an X tool (xdotool, xprop, import, ...), again up to 5 times 50 ms apart when it could
# not open the display. Its output, status and other errors are passed on unchanged.
x() {
    local err="$WORKDIR/x.err" status
    for attempt in 1 2 3 4 5 6; do
        "$@" 2> "$err"
        status=$?
        if [ "$status" -ne 0 ] && grep -qiE "open display|open X server" "$err" && [ "$attempt" -lt 6 ]; then
            sleep 0.05
            continue
        fi
        cat "$err" >&2
        return "$status"
    done
}

EXIT_NO_WINDOW=3  # the program's status when it could not open its window

# Starts the program "$@" in the background with its output in $WORKDIR/stdout and stderr, and
# sets APP_PID. When it ends at once because its window could not be opened, it is started
# again (up to 5 times); a run that ends for any other reason is left for the test to see.
start_program() {
    for _ in 1 2 3 4 5; do
        "$@" > "$WORKDIR/stdout" 2> "$WORKDIR/stderr" &
        APP_PID=$!
        for _ in $(seq 30); do
            kill -0 "$APP_PID" 2>/dev/null || break
            x xdotool search --name '^Quillmere$' >/dev/null 2>&1 && return 0
            sleep 0.1
        done
        kill -0 "$APP_PID" 2>/dev/null && return 0  # still starting: find_window waits
        wait "$APP_PID"
        local status=$?
        [ "$status" -eq "$EXIT_NO_WINDOW" ] || return 0  # the test sees it end
        APP_PID=""
    done
    fail "the program could not open its window in 5 starts: $(cat "$WORKDIR/stderr")"
}

# Prints the id of the window titled exactly $1, waiting up to 20 s for it.
find_window() {
    local wid=""
    for _ in $(seq 200); do
        wid=$(x xdotool search --name "^$1\$" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}

# Holds a key across a few frames so that the program sees a press (XTEST, focused window).
press_key() {
    x xdotool keydown "$1"
    sleep 0.1
    x xdotool keyup "$1"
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
