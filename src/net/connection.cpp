// The connection's life on the main thread: the per-frame poll with its edges, the growing
// delay between attempts, and the attempts themselves. The client never gives up.
#include "net/connection.h"

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"

namespace {

// The delay doubles from 1 s up to a ceiling of 10 s. The failure count shown to the user
// stops at 5, where the delay has reached the ceiling.
constexpr float RETRY_DELAY_MAX = 10.0f;
constexpr int32_t FAILURE_COUNT_MAX = 5;

float retry_delay(int32_t attempts_before) {
    if (attempts_before <= 0) return 1.0f;
    if (attempts_before >= 4) return RETRY_DELAY_MAX;
    return static_cast<float>(1 << attempts_before);
}

// A new connection must never see the tail of the old one's text.
void discard_received_text() {
    g_recv_len = 0;
    g_recv_buf[0] = '\0';
}

void failure_backoff() {
    int32_t n = gs.retry_attempts;
    gs.retry_timer = retry_delay(n);
    if (n < FAILURE_COUNT_MAX) gs.retry_attempts = n + 1;
    gs.login_pending = false;
}

// A start that could not even begin. The count is not capped here; a start that failed for
// want of a thread also reports a failure, and the next poll's back-off replaces this delay.
void start_failure_delay() {
    int32_t n = gs.retry_attempts;
    gs.retry_timer = retry_delay(n);
    gs.retry_attempts = n + 1;
}

}  // namespace

void connection_poll() {
    if (gs.transport == nullptr) {
        gs.connected = false;
        return;
    }
    bool was_connected = gs.connected;
    gs.connected = winhttp_transport_is_connected(gs.transport);
    if (!was_connected && gs.connected) {
        gs.retry_timer = 0.0f;
        gs.retry_attempts = 0;
    }
    if (was_connected && !gs.connected) {
        // A login on its way is forgotten so the form takes keys again. Everything the user
        // sees (world, chat, forms) stays as it was until the connection is back.
        gs.login_pending = false;
        discard_received_text();
    }
    if (winhttp_transport_take_failure(gs.transport)) failure_backoff();
}

bool connection_countdown(float dt) {
    gs.retry_timer -= dt;
    if (gs.retry_timer > 0.0f) return false;

    if (gs.transport == nullptr) {
        gs.transport = winhttp_transport_create();
        if (gs.transport == nullptr) {
            start_failure_delay();
            return false;
        }
    }
    // Opened since this frame's poll: the poll will see no edge, so this connection keeps the
    // failure count it had.
    if (winhttp_transport_is_connected(gs.transport)) {
        gs.connected = true;
        return true;
    }
    // An attempt under way is left to finish; the timer stays run out, so this is asked again
    // next frame.
    if (winhttp_transport_is_connecting(gs.transport)) return false;

    discard_received_text();
    if (!winhttp_transport_start(gs.transport)) start_failure_delay();
    return false;
}

void connection_first_attempt() {
    if (gs.transport == nullptr) gs.transport = winhttp_transport_create();
    // Any failure here leaves the timer run out, so the first frame tries again at once.
    if (gs.transport == nullptr) {
        gs.retry_timer = 0.0f;
        gs.retry_attempts = 0;
        return;
    }
    if (winhttp_transport_is_connected(gs.transport)) {
        gs.connected = true;
        return;
    }
    if (winhttp_transport_is_connecting(gs.transport)) return;
    discard_received_text();
    if (!winhttp_transport_start(gs.transport)) {
        gs.retry_timer = 0.0f;
        gs.retry_attempts = 0;
    }
}
