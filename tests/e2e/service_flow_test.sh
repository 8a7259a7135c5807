#!/usr/bin/env bash
# The whole client end to end against the real world service on localhost:8443, under Xvfb:
# an account made on the account page (headless Chromium loads it, trusting the local
# authority through HOME's NSS database; the form is posted with curl against the same
# authority), a login in the real program with a visitor's greeting, a flight, chat between
# two real programs, a rename, a password change, logout and a login with the new password,
# and the service killed and restarted on the same database: the world's offline overlay
# comes and goes, the login screen's status line turns red and green, and a login works.
# Screenshots go to $QUILLMERE_E2E_SHOTS when it names a directory.
#
#     service_flow_test.sh PROGRAM SERVICE LOCAL_DEV_DIR
set -uo pipefail
program=$1
service=$2
dev=$3
. "$(dirname "$0")/xvfb_lib.sh"
. "$(dirname "$0")/script_lib.sh"

ca="$dev/ca.pem"
[ -s "$ca" ] && [ -s "$dev/localhost.pem" ] && [ -s "$dev/localhost.key" ] \
    || fail "no local certificate: run tools/make-local-certs.sh"
command -v chromium >/dev/null || fail "no chromium"

SERVICE_PID=""
OTHER_PID=""
trap '[ -n "$OTHER_PID" ] && kill "$OTHER_PID" 2>/dev/null; [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null; on_exit' EXIT

log="$WORKDIR/service.log"
db="$WORKDIR/accounts.db"

# Starts the service on the test's database with two visitors; waits until it listens.
start_service() {
    local before
    before=$(grep -c listening "$log" 2>/dev/null || true)
    "$service" --port 8443 --database "$db" --certificate "$dev/localhost.pem" --key "$dev/localhost.key" \
        --visitors 2 2>> "$log" &
    SERVICE_PID=$!
    for _ in $(seq 100); do
        [ "$(grep -c listening "$log" 2>/dev/null || true)" -gt "${before:-0}" ] && return 0
        kill -0 "$SERVICE_PID" 2>/dev/null || break
        sleep 0.1
    done
    fail "the service did not start: $(tail -n 5 "$log")"
}

# Headless Chromium with a fresh profile; HOME's NSS database is the only trust it is given.
browser() {
    rm -rf "$WORKDIR/profile"
    timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --disable-dev-shm-usage --user-data-dir="$WORKDIR/profile" "$@"
}

# Creates account $1 with password $2 through the page's form; the answer must say so.
register() {
    curl -sS --cacert "$ca" --max-time 30 -o "$WORKDIR/created.html" \
        --data-urlencode "username=$1" --data-urlencode "password=$2" --data-urlencode "confirm=$2" \
        https://localhost:8443/account || fail "posting the account form failed"
    grep -q "Account created" "$WORKDIR/created.html" \
        || fail "account $1 not created: $(head -c 600 "$WORKDIR/created.html")"
}

# Pixels of colour $2 (r,g,b, each within $4, default 30) in region $3 (WxH+X+Y) of
# screenshot $1.
pixels_like() {
    convert "$WORKDIR/$1.png" -crop "$3" +repage txt:- | awk -F'[(),]' -v c="$2" -v t="${4:-30}" '
        BEGIN {split(c, w, ",")}
        NR > 1 {d = 0; for (i = 1; i <= 3; i++) {e = $(i + 2) - w[i]; if (e < 0) e = -e; if (e > d) d = e}
                if (d <= t) n++}
        END {print n + 0}'
}

# The bottom chat line of screenshot $1 (the time left out) to $WORKDIR/$1-line.png.
last_chat_line() {
    convert "$WORKDIR/$1.png" -crop 320x14+60+739 +repage "$WORKDIR/$1-line.png"
}

# Brings window $1 to the front (there is no window manager: the later window covers the
# earlier, and a covered window's screenshot is black) and gives it the keyboard.
use_window() {
    WID=$1
    x xdotool windowraise "$WID"
    x xdotool windowfocus --sync "$WID"
    sleep 0.3
}

start_xvfb
start_service

# 1. The account page in Chromium: the page loads under the local authority (no certificate
#    error) and shows the form; then the form makes two accounts.
browser --dump-dom https://localhost:8443/account > "$WORKDIR/page.html" 2> "$WORKDIR/chromium.err"
grep -q "Page load failed" "$WORKDIR/chromium.err" && fail "chromium: $(grep "Page load failed" "$WORKDIR/chromium.err")"
grep -q 'name="username"' "$WORKDIR/page.html" && grep -q 'name="confirm"' "$WORKDIR/page.html" \
    || fail "chromium did not show the account form: $(head -c 400 "$WORKDIR/page.html")"
browser --screenshot="$WORKDIR/0-account-page.png" --window-size=800,600 https://localhost:8443/account \
    > /dev/null 2> "$WORKDIR/chromium.err"
grep -q "Page load failed" "$WORKDIR/chromium.err" && fail "chromium: $(grep "Page load failed" "$WORKDIR/chromium.err")"
[ -s "$WORKDIR/0-account-page.png" ] || fail "chromium took no screenshot of the account page"
[ -n "${QUILLMERE_E2E_SHOTS:-}" ] && [ -d "$QUILLMERE_E2E_SHOTS" ] && cp "$WORKDIR/0-account-page.png" "$QUILLMERE_E2E_SHOTS/"
register pilot1 firstpass1
register pilot2 otherpass2
[ "$(grep -c "https: account page" "$log")" -ge 2 ] || fail "the service did not serve the page to chromium"

# 2. Log in with the real program.
start_program "$program"
WID=$(find_window Quillmere) || fail "no window titled Quillmere"
sleep 1
x xdotool windowfocus --sync "$WID"
shot 1-login
type_text pilot1
key Tab
type_text firstpass1
key Return
sleep 2
shot 2-world
[ "$(pixels_like 2-world 50,80,120 360x40+461+453)" -lt 100 ] || fail "still on the login screen after logging in"
# A visitor greets the newcomer: its gold supporter name in the chat box.
[ "$(pixels_like 2-world 200,170,80 365x140+18+640)" -gt 5 ] || fail "no visitor's greeting in the chat"

# 3. Fly forward for a second: the position on the compass changes.
x xdotool keydown w
sleep 1
x xdotool keyup w
sleep 0.5
shot 3-flown
convert "$WORKDIR/2-world.png" -crop 110x14+1150+146 +repage "$WORKDIR/pos0.png"
convert "$WORKDIR/3-flown.png" -crop 110x14+1150+146 +repage "$WORKDIR/pos1.png"
changed=$(compare -metric AE "$WORKDIR/pos0.png" "$WORKDIR/pos1.png" null: 2>&1 | cut -d' ' -f1)
[ "${changed%.*}" -gt 10 ] || fail "flying with W did not change the position ($changed pixels)"

# 4. A second program, on the same display, logs in as the second account and chats; the
#    first one shows the line.
FIRST_WID=$WID
FIRST_PID=$APP_PID
start_program "$program"
OTHER_PID=$APP_PID
APP_PID=$FIRST_PID
WID=""
for _ in $(seq 200); do
    WID=$(x xdotool search --name '^Quillmere$' 2>/dev/null | grep -vx "$FIRST_WID" | head -n 1 || true)
    [ -n "$WID" ] && break
    sleep 0.1
done
[ -n "$WID" ] || fail "no window for the second program"
SECOND_WID=$WID
sleep 1
x xdotool windowfocus --sync "$WID"
type_text pilot2
key Tab
type_text otherpass2
key Return
sleep 2
shot 4-second-world
[ "$(pixels_like 4-second-world 50,80,120 360x40+461+453)" -lt 100 ] || fail "the second program did not log in"
use_window "$FIRST_WID"
shot 4-first-before-chat
use_window "$SECOND_WID"
key Return
type_text "hello from pilot2"
key Return
sleep 1
shot 5-second-chatted
use_window "$FIRST_WID"
shot 5-first-got-chat
# The sender shows its own line; the other program's bottom line is the same text.
last_chat_line 5-second-chatted
last_chat_line 5-first-got-chat
ink=$(convert "$WORKDIR/5-second-chatted-line.png" -colorspace Gray -threshold 30% -format '%[fx:int(mean*w*h)]' info:)
[ "$ink" -gt 100 ] || fail "the sender does not show its chat line ($ink pixels of text)"
differ=$(compare -fuzz 10% -metric AE "$WORKDIR/5-first-got-chat-line.png" "$WORKDIR/5-second-chatted-line.png" null: 2>&1 | cut -d' ' -f1)
[ "${differ%.*}" -lt 30 ] || fail "the first program does not show the second one's chat line ($differ pixels differ)"

# 5. In the first program: rename from the menu, change the password in the dialog, log out,
#    log in again with the new password.
key Escape
shot 6-menu
click 600 433
type_text x
click 770 433
sleep 1
shot 6-renamed
click 640 483
shot 7-dialog
type_text firstpass1
key Tab
type_text newpass77
key Tab
type_text newpass77
shot 7-dialog-filled
click 582 532
sleep 2
shot 7-changed
click 640 543
sleep 1
shot 8-logged-out
[ "$(pixels_like 8-logged-out 50,80,120 360x40+461+453)" -gt 1000 ] || fail "Logout did not lead to the login screen"
"$(dirname "$service")/quillmere-account" --database "$db" --list > "$WORKDIR/accounts.txt" 2>&1 \
    || fail "listing the accounts failed: $(cat "$WORKDIR/accounts.txt")"
grep -q "pilot1x" "$WORKDIR/accounts.txt" || fail "the rename was not kept: $(cat "$WORKDIR/accounts.txt")"
# The form keeps the username and focuses the password: replace it with the new one.
for _ in $(seq 12); do key BackSpace; done
type_text newpass77
key Return
sleep 2
shot 9-new-password
[ "$(pixels_like 9-new-password 50,80,120 360x40+461+453)" -lt 100 ] || fail "the new password did not log in"

# 6. The service killed and started again on the same database. The first program waits on
#    the login screen (logged out again), the second stays in the world. The program never
#    logs in again by itself, so the first one logs in once the service is back.
key Escape
click 640 543
sleep 1
shot 9-logged-out-again
[ "$(pixels_like 9-logged-out-again 50,80,120 360x40+461+453)" -gt 1000 ] || fail "the second Logout did not lead to the login screen"
kill -KILL "$SERVICE_PID"
wait "$SERVICE_PID" 2>/dev/null
SERVICE_PID=""
sleep 2
shot 10-login-offline
[ "$(pixels_like 10-login-offline 180,50,50 320x20+480+614)" -gt 10 ] || fail "the login screen does not show the service offline"
use_window "$SECOND_WID"
shot 10-world-offline
# The overlay's panel fill, which no sphere or glow of the world shares over this much area.
[ "$(pixels_like 10-world-offline 20,20,24 220x60+530+365 2)" -gt 6000 ] || fail "no offline overlay in the world while the service was down"
restart_line=$(wc -l < "$log")
start_service
sleep 5
shot 11-world-reconnected
[ "$(pixels_like 11-world-reconnected 20,20,24 220x60+530+365 2)" -lt 3000 ] || fail "the offline overlay stayed after the restart"
use_window "$FIRST_WID"
shot 11-login-online
[ "$(pixels_like 11-login-online 50,150,50 320x20+480+614)" -gt 10 ] || fail "the login screen does not show the service online again"
key Return
sleep 2
shot 12-back-in-world
[ "$(pixels_like 12-back-in-world 50,80,120 360x40+461+453)" -lt 100 ] || fail "no login after the restart"

# Stopped cleanly, the restarted service logs each connection it served.
kill -TERM "$SERVICE_PID"
wait "$SERVICE_PID" 2>/dev/null
SERVICE_PID=""
tail -n +"$((restart_line + 1))" "$log" > "$WORKDIR/after-restart.log"
grep -q "websocket user pilot1 " "$WORKDIR/after-restart.log" \
    || fail "the service saw no login after the restart: $(cat "$WORKDIR/after-restart.log")"
kill -0 "$APP_PID" 2>/dev/null && kill -0 "$OTHER_PID" 2>/dev/null || fail "a program ended"
[ ! -s "$WORKDIR/stdout" ] || fail "wrote to standard output: $(head -c 400 "$WORKDIR/stdout")"
[ ! -s "$WORKDIR/stderr" ] || fail "wrote to standard error: $(head -c 400 "$WORKDIR/stderr")"
grep "firstpass1\|newpass77\|otherpass2" "$log" | grep -q . && fail "the service logged a password"
cp "$log" "${QUILLMERE_E2E_SHOTS:-$WORKDIR}/" 2>/dev/null
echo "PASS"
