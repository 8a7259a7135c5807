// Any bytes from the service, cut into any pieces, through the receive ring, the line framing
// and every line's handling: nothing may crash, and the client's state keeps its shape.
//
// Input layout:
//   byte 0      bits 0-2: how many piece-size bytes follow (0: the stream arrives whole);
//               bit 7: the stream is preceded by a run of 65528..65543 bytes without a line
//               feed, so that short inputs reach the full-buffer edge
//   [byte 1]    with bit 7: the run's length beyond 65528 (low 4 bits)
//   sizes       one byte each: a piece of 1..256 bytes; the sizes repeat in turn
//   the rest    the stream itself
#include <cstdint>
#include <cstdlib>  // abort
#include <cstring>  // memchr, strlen
#include <string>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "support/fake_raylib.h"

namespace {

constexpr float FRAME = 1.0f / 60.0f;
constexpr int32_t RUN_MIN = 65528;

Transport* g_transport;  // created once, never connected; its ring is filled directly

void require(bool holds) {
    if (!holds) abort();
}

template <size_t N>
bool terminated(const char (&text)[N]) {
    return std::memchr(text, '\0', N) != nullptr;
}

template <size_t N>
bool terminated_with_length(const char (&text)[N], int32_t length) {
    return terminated(text) && std::strlen(text) == static_cast<size_t>(length);
}

void check_state() {
    require(g_recv_len >= 0 && g_recv_len < RECV_BUF_SIZE);
    require(g_recv_buf[g_recv_len] == '\0');

    require(gs.player_count >= 0 && gs.player_count <= MAX_PLAYERS);
    for (int i = 0; i < gs.player_count; ++i) {
        require(terminated(gs.players[i].name));
        require(gs.players[i].trail_head >= 0 && gs.players[i].trail_head < TRAIL_POINTS);
    }
    require(gs.chat_count >= 0 && gs.chat_count <= MAX_CHAT_LINES);
    for (int i = 0; i < gs.chat_count; ++i) {
        const ChatMessage& m = gs.chat_log[i];
        require(terminated(m.name) && terminated(m.text) && terminated(m.time));
    }
    for (const EventNotice& e : gs.events) {
        require(terminated(e.name));
        require(!e.active || (e.kind >= EVENT_JOINED && e.kind <= EVENT_ONLINE));
    }
    require(gs.local.in_world == 0 || gs.local.in_world == 1);
    require(terminated(gs.local.name));
    require(terminated(gs.login_status) && terminated(gs.chpass_status));
    require(terminated_with_length(gs.login_user, gs.login_user_len));
    require(terminated_with_length(gs.login_pass, gs.login_pass_len));
    require(terminated_with_length(gs.chpass_old, gs.chpass_old_len));
    require(terminated_with_length(gs.chpass_new, gs.chpass_new_len));
    require(terminated_with_length(gs.chpass_confirm, gs.chpass_confirm_len));
    require(terminated_with_length(gs.chat_input, gs.chat_input_len));
    require(terminated_with_length(gs.menu_name, gs.menu_name_len));
}

void arrive_and_handle(const uint8_t* bytes, size_t n) {
    transport_test_push_received(g_transport, reinterpret_cast<const char*>(bytes),
                                 static_cast<int32_t>(n));
    net_receive(FRAME);
    check_state();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fake::reset();
    fake::set_recording(false);  // the cursor calls would otherwise pile up across runs
    g_transport = winhttp_transport_create_for("localhost", 1, "");
    if (g_transport == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    gs = GameState{};
    gs.transport = g_transport;
    gs.connected = true;
    g_recv_len = 0;
    g_recv_buf[0] = '\0';
    // Whatever the previous input left in the ring.
    char scratch[4096];
    while (winhttp_transport_receive(g_transport, scratch, sizeof scratch) > 0) {
    }

    size_t at = 0;
    uint8_t head = data[at++];
    size_t size_count = head & 7u;
    if ((head & 0x80u) != 0 && at < size) {
        static const std::string run(RUN_MIN + 15, 'x');
        size_t length = static_cast<size_t>(RUN_MIN) + (data[at++] & 15u);
        transport_test_push_received(g_transport, run.data(), static_cast<int32_t>(length));
    }
    const uint8_t* sizes = data + at;
    if (size_count > size - at) size_count = size - at;
    at += size_count;

    if (size_count == 0) {
        if (at < size) arrive_and_handle(data + at, size - at);
    } else {
        for (size_t piece = 0; at < size; ++piece) {
            size_t n = static_cast<size_t>(sizes[piece % size_count]) + 1;
            if (n > size - at) n = size - at;
            arrive_and_handle(data + at, n);
            at += n;
        }
    }
    // Frames with nothing new: the rest of a long run, then the state settles.
    for (int i = 0; i < 3; ++i) {
        net_receive(FRAME);
        check_state();
    }
    return 0;
}
