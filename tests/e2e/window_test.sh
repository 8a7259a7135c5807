#!/usr/bin/env bash
# The real program under Xvfb: the window titled "Quillmere" opens at 1280 x 800 and asks for
# a minimum of 800 x 600; ESC on the login screen ends the program with status 0; nothing is
# written to standard output or standard error.
set -uo pipefail
program=$1
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb

"$program" > "$WORKDIR/stdout" 2> "$WORKDIR/stderr" &
APP_PID=$!

wid=$(find_window Quillmere) || fail "no window titled Quillmere"
geometry=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
[ "$geometry" = "1280x800" ] || fail "window is $geometry, expected 1280x800"
# The minimum is set right after the window appears: give it a moment.
hints=""
for _ in $(seq 50); do
    hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
    grep -q "program specified minimum size: 800 by 600" <<<"$hints" && break
    sleep 0.1
done
grep -q "program specified minimum size: 800 by 600" <<<"$hints" \
    || fail "size hints lack the 800 x 600 minimum: $hints"

sleep 0.5  # a few frames of the login screen
xdotool windowfocus --sync "$wid"
press_key Escape
status=$(wait_exit "$APP_PID" 15) || fail "ESC on the login screen did not end the program"
APP_PID=""
[ "$status" = "0" ] || fail "exit status $status"
[ ! -s "$WORKDIR/stdout" ] || fail "wrote to standard output: $(head -c 400 "$WORKDIR/stdout")"
[ ! -s "$WORKDIR/stderr" ] || fail "wrote to standard error: $(head -c 400 "$WORKDIR/stderr")"
echo "PASS"
