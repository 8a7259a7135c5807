#!/usr/bin/env bash
# The real Windows program under Wine in Xvfb against the real world service on
# localhost:8443: its window opens at 1280 x 800, it logs in (the local authority trusted
# through the user's certificate store, as "certutil -user -addstore Root" does on Windows),
# flies with W held ("MOVE" lines seen by a second client), sends a chat line and shows the
# second client's, logs out from the menu, and ESC on the login screen ends it with status 0.
# Screenshots go to $QUILLMERE_E2E_SHOTS when it names a directory; with the Linux program
# given, its login screen is taken too, for comparing the two by eye.
#
#     client_under_wine_test.sh EXE SERVICE OBSERVER USER_ROOT_EXE LOCAL_DEV_DIR [LINUX_PROGRAM]
set -uo pipefail
exe=$1
service=$2
observer=$3
user_root=$4
dev=$5
linux_program=${6:-}
top="$(cd "$(dirname "$0")/../.." && pwd)"
run="$top/tools/wine-run.sh"
. "$top/tests/e2e/xvfb_lib.sh"
. "$top/tests/e2e/script_lib.sh"

# Wine draws the window's frame itself (there is no window manager): the program's client
# area is a child of the X window, at an offset read below.
FRAME_X=0
FRAME_Y=0

SERVICE_PID=""
OBSERVER_PID=""
trap '[ -n "$OBSERVER_PID" ] && kill "$OBSERVER_PID" 2>/dev/null; [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null; on_exit' EXIT

log="$WORKDIR/service.log"
"$service" --port 8443 --database "$WORKDIR/accounts.db" --certificate "$dev/localhost.pem" \
    --key "$dev/localhost.key" --visitors 0 --hash-cost minimum 2>> "$log" &
SERVICE_PID=$!
for _ in $(seq 100); do
    grep -q listening "$log" 2>/dev/null && break
    sleep 0.1
done
grep -q listening "$log" || fail "the service did not start: $(tail -n 5 "$log")"

register() {
    curl -sS --cacert "$dev/ca.pem" --max-time 30 -o "$WORKDIR/created.html" \
        --data-urlencode "username=$1" --data-urlencode "password=$2" --data-urlencode "confirm=$2" \
        https://localhost:8443/account || fail "posting the account form failed"
    grep -q "Account created" "$WORKDIR/created.html" || fail "account $1 not created"
}
register winepilot winepass11
register watcher watchpass22

# The client area of the window's screenshot $1, as the program drew it.
client_area() {
    convert "$WORKDIR/$1.png" -crop "1280x800+$FRAME_X+$FRAME_Y" +repage "$WORKDIR/$1-client.png"
}

# Wine's desktop takes the display of the Wine server that starts it: a server left running
# without one (by tests that open no window) is ended first, and this test's is ended last.
# The test runs alone, so no other program of the prefix is cut short.
export WINEPREFIX="${QUILLMERE_WINEPREFIX:-${QUILLMERE_DEV_DIR:-$HOME/.local/share/quillmere-dev}/wine}"
export WINEDEBUG=-all
end_wine() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
end_wine
trap '[ -n "$OBSERVER_PID" ] && kill "$OBSERVER_PID" 2>/dev/null; [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null; on_exit; end_wine' EXIT
start_xvfb

# The user's store trusts the local authority, and the prefix is ready before the program.
"$run" "$user_root" add "$dev/ca.pem" || fail "the local authority could not be added to the user's store"

start_program /usr/lib/wine/wine64 "$exe"
WID=$(find_window Quillmere) || fail "no window titled Quillmere"
sleep 2
x xdotool windowfocus --sync "$WID"
client=$(x xwininfo -tree -id "$WID" | grep -m1 -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+')
[ "${client%%+*}" = "1280x800" ] || fail "the window's client area is $client, not 1280 x 800"
FRAME_X=$(echo "$client" | cut -d+ -f2)
FRAME_Y=$(echo "$client" | cut -d+ -f3)
# The login screen's status line turns green once the program is connected (a new prefix's
# first TLS connection takes a while); a login typed before that would go nowhere.
connected=""
for _ in $(seq 60); do
    x import -window "$WID" "$WORKDIR/status.png" 2>/dev/null || true
    green=$(convert "$WORKDIR/status.png" -crop "300x30+$((490 + FRAME_X))+$((609 + FRAME_Y))" +repage \
            txt:- 2>/dev/null | grep -c "#329632")
    [ "${green:-0}" -ge 20 ] && { connected=1; break; }
    sleep 0.5
done
[ -n "$connected" ] || fail "the program did not connect to the service within 30 s"
shot 1-login
client_area 1-login

"$observer" 8443 "$dev/ca.pem" watcher watchpass22 40 "hello from linux" > "$WORKDIR/observer.log" 2>&1 &
OBSERVER_PID=$!

type_text winepilot
key Tab
type_text winepass11
key Return
for _ in $(seq 150); do
    grep -q "|winepilot|" "$WORKDIR/observer.log" && break
    sleep 0.1
done
id=$(grep -m1 -oE "^NAME [0-9]+\|winepilot\|" "$WORKDIR/observer.log" | cut -d' ' -f2 | cut -d'|' -f1)
[ -n "$id" ] || fail "the second client never saw the Windows program log in: $(head -c 600 "$WORKDIR/observer.log")"
sleep 1
shot 2-world

# Fly forward for a second: the second client sees this user's position change.
before=$(grep -c "^MOVE $id " "$WORKDIR/observer.log")
x xdotool keydown w
sleep 1
x xdotool keyup w
sleep 1
positions=$(grep "^MOVE $id " "$WORKDIR/observer.log" | tail -n +"$((before + 1))" | cut -d' ' -f3-5 | sort -u | wc -l)
[ "$positions" -ge 5 ] || fail "flying showed the second client $positions positions of the Windows program"
shot 3-flown

# Chat both ways.
key Return
type_text "hello from wine"
key Return
for _ in $(seq 30); do
    grep -q "^CHAT $id|winepilot|hello from wine|" "$WORKDIR/observer.log" && break
    sleep 0.1
done
grep -q "^CHAT $id|winepilot|hello from wine|" "$WORKDIR/observer.log" \
    || fail "the second client did not get the chat line: $(grep CHAT "$WORKDIR/observer.log")"
sleep 1
shot 4-chat

# Log out from the menu, then ESC on the login screen ends the program with status 0.
key Escape
shot 5-menu
click $((640 + FRAME_X)) $((543 + FRAME_Y))
sleep 1
shot 6-logged-out
grep -q "^LEAVE winepilot$" "$WORKDIR/observer.log" || fail "logging out did not make the user leave"
key Escape
status=$(wait_exit "$APP_PID" 15) || fail "ESC on the login screen did not end the program"
APP_PID=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"

# The Linux program's login screen, for the comparison by eye.
if [ -n "$linux_program" ]; then
    start_program "$linux_program"
    WID=$(find_window Quillmere) || fail "the Linux program opened no window"
    sleep 2
    shot 7-linux-login
    differ=$(compare -metric AE "$WORKDIR/1-login-client.png" "$WORKDIR/7-linux-login.png" null: 2>&1 | cut -d' ' -f1)
    echo "login screen: $differ of 1024000 pixels differ between the Windows and the Linux program"
    [ -n "${QUILLMERE_E2E_SHOTS:-}" ] && [ -d "$QUILLMERE_E2E_SHOTS" ] \
        && cp "$WORKDIR/1-login-client.png" "$QUILLMERE_E2E_SHOTS/"
fi
echo "PASS"
