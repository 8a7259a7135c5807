#!/usr/bin/env bash
# The real program under Xvfb: the window titled "Quillmere" opens at 1280 x 800 and asks for
# a minimum of 800 x 600; ESC on the login screen ends the program with status 0; nothing is
# written to standard output or standard error. A screenshot of the window can be taken.
set -uo pipefail
program=$1
. "$(dirname "$0")/xvfb_lib.sh"
start_xvfb

start_program "$program"

wid=$(find_window Quillmere) || fail "no window titled Quillmere"
geometry=$(x xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
[ "$geometry" = "1280x800" ] || fail "window is $geometry, expected 1280x800"
# The minimum is set right after the window appears: give it a moment.
hints=""
for _ in $(seq 50); do
    hints=$(x xprop -id "$wid" WM_NORMAL_HINTS)
    grep -q "program specified minimum size: 800 by 600" <<<"$hints" && break
    sleep 0.1
done
grep -q "program specified minimum size: 800 by 600" <<<"$hints" \
    || fail "size hints lack the 800 x 600 minimum: $hints"

sleep 0.5  # a few frames of the login screen
# A screenshot of the window alone, as the other end-to-end tests take them.
x import -window "$wid" "$WORKDIR/login.png" || fail "no screenshot of the window"
shot=$(identify -format '%wx%h' "$WORKDIR/login.png") || fail "the screenshot does not read back"
[ "$shot" = "1280x800" ] || fail "screenshot is $shot, expected 1280x800"
x xdotool windowfocus --sync "$wid"
press_key Escape
status=$(wait_exit "$APP_PID" 15) || fail "ESC on the login screen did not end the program"
APP_PID=""
[ "$status" = "0" ] || fail "exit status $status"
[ ! -s "$WORKDIR/stdout" ] || fail "wrote to standard output: $(head -c 400 "$WORKDIR/stdout")"
[ ! -s "$WORKDIR/stderr" ] || fail "wrote to standard error: $(head -c 400 "$WORKDIR/stderr")"
echo "PASS"
