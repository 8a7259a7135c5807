#!/usr/bin/env bash
# The world end to end: the real program under Xvfb against the scripted service on
# localhost:8443. A login answered by the service puts the user in the world; W held for one
# second moves the reported position about 8 units forward (along -z at the start heading);
# the service then shows three users in front of the view (one plain, one supporter with a
# trail, one asleep), and their name plates and glows appear in the frame. Screenshots go to
# $QUILLMERE_E2E_SHOTS when it names a directory.
#
#     world_flight_test.sh PROGRAM SCRIPT_SERVICE CERT.pem KEY.pem
set -uo pipefail
program=$1
SCRIPT_SERVICE=$2
cert=$3
key=$4
. "$(dirname "$0")/xvfb_lib.sh"
. "$(dirname "$0")/script_lib.sh"

[ -s "$cert" ] && [ -s "$key" ] || fail "no local certificate: run tools/make-local-certs.sh"

# The z of the last "POS" line the client sent.
last_z() { grep "^POS " "$WORKDIR/sent.log" | tail -n 1 | awk '{print $4}'; }

start_xvfb
start_script_service "$cert" "$key"
start_program "$program"
WID=$(find_window Quillmere) || fail "no window titled Quillmere"
wait_client_open
sleep 0.5
x xdotool windowfocus --sync "$WID"

answer "ID 1"
type_text ann
key Tab
type_text secret1
key Return
wait_sent "AUTH LOGIN ann secret1" || fail "no AUTH LOGIN: $(sent)"
answer "AUTHOK ann 0 0 0"
wait_sent "POS 0 0 0" || fail "no POS line in the world: $(sent)"
sleep 1.5  # the fade-in ends
shot 1-world

# W for one second: 8 units a second along the heading, in whole grid steps.
z0=$(last_z)
x xdotool keydown w
sleep 1
x xdotool keyup w
sleep 0.5
z1=$(last_z)
moved=$((z0 - z1))
[ "$moved" -ge 6 ] && [ "$moved" -le 11 ] || fail "W for one second moved $moved units (z $z0 -> $z1)"
grep "^POS " "$WORKDIR/sent.log" | awk '$2 != 0 || $3 != 0 {bad=1} END {exit bad}' \
    || fail "flying forward changed x or y"

# Three users ahead: plain, supporter (flag 1) laying a trail, asleep (flag 4).
ahead=$((z1 - 12))
answer "PLAYERS 2,-4,0,$ahead,0;3,0,1,$ahead,0;4,4,0,$ahead,0"
answer "NAME 2|plain|0"
answer "NAME 3|supporter|1"
answer "NAME 4|sleeper|4"
for step in 1 2 3 4 5 6; do
    answer "MOVE 3 $((step - 6)) 1 $ahead 0"
done
sleep 1
shot 2-three-users

# The frame shows something bright around each of the three places (their glowing spheres).
bright=$(convert "$WORKDIR/2-three-users.png" -crop 900x300+190+250 +repage -colorspace Gray \
    -threshold 40% -format '%[fx:int(mean*w*h)]' info:)
[ "${bright:-0}" -gt 30 ] || fail "the three users are not visible ($bright bright pixels)"

kill -0 "$APP_PID" 2>/dev/null || fail "the program ended"
stderr_size=$(wc -c < "$WORKDIR/stderr")
[ "$stderr_size" = "0" ] || fail "wrote to standard error: $(head -c 400 "$WORKDIR/stderr")"
echo "PASS"
