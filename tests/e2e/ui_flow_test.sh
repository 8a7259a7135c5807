#!/usr/bin/env bash
# The interface end to end: the real program under Xvfb against the scripted service on
# localhost:8443. Types a username and password and logs in ("AUTH LOGIN" arrives), is
# refused (the red message shows), logs in, sends a chat line ("CHAT" arrives), renames from
# the menu ("NAME" arrives), opens and cancels the change-password dialog, logs out and lands
# on the login screen with the form still filled in (ENTER sends the same login again).
# The options panel opens and ESC closes it. Screenshots of every screen go to $QUILLMERE_E2E_SHOTS when it names a directory.
#
#     ui_flow_test.sh PROGRAM SCRIPT_SERVICE CERT.pem KEY.pem
set -uo pipefail
program=$1
SCRIPT_SERVICE=$2
cert=$3
key=$4
. "$(dirname "$0")/xvfb_lib.sh"
. "$(dirname "$0")/script_lib.sh"

[ -s "$cert" ] && [ -s "$key" ] || fail "no local certificate: run tools/make-local-certs.sh"

# Pixels of the message red (200, 80, 80) in the band $1..$2 of rows across the login panel.
red_pixels() {
    # txt: lines read "x,y: (r,g,b)  #hex  srgb(...)": the channels are fields 3 to 5.
    convert "$WORKDIR/$3.png" -crop "414x$(($2 - $1))+433+$1" +repage -depth 8 txt:- |
        awk -F'[(),]' 'NR > 1 && $3 + 0 > 150 && $4 + 0 < 120 && $5 + 0 < 120 {n++} END {print n + 0}'
}

start_xvfb
start_script_service "$cert" "$key"
start_program "$program"
WID=$(find_window Quillmere) || fail "no window titled Quillmere"
wait_client_open
sleep 0.5
x xdotool windowfocus --sync "$WID"
shot 1-login

# The options panel over the form; ESC closes it and does not quit.
click 547 559
shot 1-options
key Escape
kill -0 "$APP_PID" 2>/dev/null || fail "ESC in the options panel ended the program"

# Username, TAB, password, ENTER: the login line arrives and the button turns into "...".
type_text ann
key Tab
type_text secret1
key Return
wait_sent "AUTH LOGIN ann secret1" || fail "no AUTH LOGIN: $(sent)"
shot 2-pending

answer "AUTHERR Wrong username or password"
shot 3-refused
[ "$(red_pixels 505 530 3-refused)" -gt 20 ] || fail "the refusal's message is not shown"

key Return
wait_sent "AUTH LOGIN ann secret1" 2 || fail "no second AUTH LOGIN after the refusal"
answer "AUTHOK ann 0 0 0"
shot 4-world

# Chat: ENTER, a line, ENTER.
key Return
type_text "hello world"
shot 5-chat-typing
key Return
wait_sent "CHAT hello world" || fail "no CHAT line: $(sent)"
answer "CHAT 1|ann|hello world|0"
shot 6-chat

# The menu, with the program's logo: the panel is (456, 207, 368, 385) and everything in
# it 19 pixels lower than without the logo. Rename with the field and Update.
key Escape
shot 7-menu
click 600 433
type_text x
click 770 433
wait_sent "NAME annx" || fail "no NAME line: $(sent)"
answer "NAMEOK annx"
answer "NAME 1|annx|0"
shot 8-menu-renamed

# The dialog, opened and cancelled; then Logout.
click 640 483
shot 9-dialog
click 717 532  # Cancel where Logout (y 530 to 557) lies beneath
shot 10-dialog-cancelled
grep -q "^AUTH LOGOUT" "$WORKDIR/sent.log" && fail "Cancel over Logout logged out"
click 640 543
wait_sent "AUTH LOGOUT" || fail "no AUTH LOGOUT"
answer "AUTHLOGOUT"
shot 11-logged-out

# The form is still filled in: ENTER sends the same login again.
key Return
wait_sent "AUTH LOGIN ann secret1" 3 || fail "the form was not kept after the logout"
answer "AUTHERR Wrong username or password"
key Escape
status=$(wait_exit "$APP_PID" 15) || fail "ESC on the login screen did not end the program"
APP_PID=""
[ "$status" = "0" ] || fail "exit status $status"
[ ! -s "$WORKDIR/stdout" ] || fail "wrote to standard output: $(head -c 400 "$WORKDIR/stdout")"
[ ! -s "$WORKDIR/stderr" ] || fail "wrote to standard error: $(head -c 400 "$WORKDIR/stderr")"
echo "PASS"
