# Shared by the end-to-end scripts that drive the real program against the scripted service
# (script_service) on localhost:8443. Source it after xvfb_lib.sh; it defines
# start_script_service, answer, wait_sent, sent, key, type_text, click and shot. The window's id
# is in WID once the test has found it.

# Starts the scripted service: script_service CERT.pem KEY.pem. What the client sends goes to
# $WORKDIR/sent.log; lines given to answer are sent to the client.
start_script_service() {
    : > "$WORKDIR/commands"
    "$SCRIPT_SERVICE" 8443 "$1" "$2" "$WORKDIR/sent.log" "$WORKDIR/commands" > "$WORKDIR/service.out" 2>&1 &
    SERVICE_PID=$!
    trap 'kill "$SERVICE_PID" 2>/dev/null; on_exit' EXIT
    for _ in $(seq 100); do grep -q listening "$WORKDIR/service.out" && break; sleep 0.1; done
    grep -q listening "$WORKDIR/service.out" || fail "service: $(cat "$WORKDIR/service.out")"
}

# Waits up to 10 s for the client's WebSocket to open.
wait_client_open() {
    for _ in $(seq 100); do grep -q open "$WORKDIR/service.out" && return 0; sleep 0.1; done
    fail "the client did not connect"
}

# Sends one line to the client and gives it a few frames.
answer() {
    printf '%s\n' "$1" >> "$WORKDIR/commands"
    sleep 0.5
}

# Waits up to 10 s for the client to have sent $2 (default 1) messages starting with $1.
wait_sent() {
    local want=${2:-1} n
    for _ in $(seq 100); do
        n=$(grep -c "^$1" "$WORKDIR/sent.log" 2>/dev/null || true)
        [ "${n:-0}" -ge "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

# What the client sent, without its position reports.
sent() { grep -v "^POS " "$WORKDIR/sent.log" 2>/dev/null; }

# A key held over a few frames, then a few frames to act on it.
key() {
    x xdotool keydown "$1"
    sleep 0.1
    x xdotool keyup "$1"
    sleep 0.1
}

type_text() {
    x xdotool type --delay 30 "$1"
    sleep 0.1
}

# A press held over a few frames at window coordinates.
click() {
    x xdotool mousemove --window "$WID" "$1" "$2"
    sleep 0.1
    x xdotool mousedown 1
    sleep 0.1
    x xdotool mouseup 1
    sleep 0.2
}

# A screenshot of the window to $WORKDIR/$1.png, copied to $QUILLMERE_E2E_SHOTS when that
# names a directory.
shot() {
    sleep 0.3
    x import -window "$WID" "$WORKDIR/$1.png" || fail "screenshot $1"
    if [ -n "${QUILLMERE_E2E_SHOTS:-}" ] && [ -d "$QUILLMERE_E2E_SHOTS" ]; then
        cp "$WORKDIR/$1.png" "$QUILLMERE_E2E_SHOTS/"
    fi
}
