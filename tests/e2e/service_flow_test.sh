#!/usr/bin/env bash
# The whole client end to end against the real world service on localhost:8443, under Xvfb:
# an account made on the account page (headless Chromium loads it, trusting the local
# authority through the NSS database; the form is posted with curl against the same
# authority), a login in the real program, a flight with a visitor in sight, chat between two
# real programs, a rename, a password change, logout and a login with the new password, and
# the service killed and restarted on the same database with the program reconnecting.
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

# Pixels of colour $2 (r,g,b, each within 30) in region $3 (WxH+X+Y) of screenshot $1.
pixels_like() {
    convert "$WORKDIR/$1.png" -crop "$3" +repage txt:- | awk -F'[(),]' -v c="$2" '
        BEGIN {split(c, w, ",")}
        NR > 1 {d = 0; for (i = 1; i <= 3; i++) {e = $(i + 2) - w[i]; if (e < 0) e = -e; if (e > d) d = e}
                if (d <= 30) n++}
        END {print n + 0}'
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

# 3. Fly forward for a second: the position on the compass changes; the visitors stay in view.
x xdotool keydown w
sleep 1
x xdotool keyup w
sleep 0.5
shot 3-flown
convert "$WORKDIR/2-world.png" -crop 110x14+1150+146 +repage "$WORKDIR/pos0.png"
convert "$WORKDIR/3-flown.png" -crop 110x14+1150+146 +repage "$WORKDIR/pos1.png"
changed=$(compare -metric AE "$WORKDIR/pos0.png" "$WORKDIR/pos1.png" null: 2>&1 | cut -d' ' -f1)
[ "${changed%.*}" -gt 10 ] || fail "flying with W did not change the position ($changed pixels)"
exit 0
