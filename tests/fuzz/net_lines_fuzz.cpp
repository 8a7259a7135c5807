// Any bytes from the service, cut into any pieces, through the line framing, every line's
// handling, the other users' steps, a whole frame update and a whole frame drawn against the
// raylib stand-in: nothing may crash, the client's state keeps its shape, no position turns
// into something that is not a number, and drawing makes no call raylib would take badly.
//
// Input layout:
//   byte 0      bits 0-2: how many piece-size bytes follow (0: the stream arrives whole);
//               bits 3-5: the frame time, from FRAME_TIMES;
//               bit 7: the stream is preceded by a run of 65528..65543 bytes without a line
//               feed, so that short inputs reach the full-buffer edge
//   [byte 1]    with bit 7: the run's length beyond 65528 (low 4 bits)
//   sizes       one byte each: a piece of 1..256 bytes; the sizes repeat in turn
//   the rest    the stream itself
#include <cmath>    // isfinite
#include <cstdint>
#include <cstdlib>  // abort, srand
#include <cstring>  // memchr, strlen
#include <string>

#include "audio/drone.h"
#include "core/game_state.h"
#include "core/update.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "render/frame.h"
#include "support/fake_raylib.h"
#include "support/stub_transport.h"
#include "ui/fonts.h"
#include "world/effects.h"
#include "world/remote_players.h"

namespace {

constexpr int32_t RUN_MIN = 65528;

// Frame times a frame may take: the usual, slow ones, and a stalled window's.
constexpr float FRAME_TIMES[8] = {1.0f / 60.0f, 1.0f / 144.0f, 1.0f / 30.0f, 0.1f,
                                  0.25f,        1.0f,          5.0f,         0.0f};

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

bool finite(float a, float b, float c) {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

void check_state() {
    require(fake::misuse().empty());
    require(finite(gs.local.draw_x, gs.local.draw_y, gs.local.draw_z));
    require(g_recv_len >= 0 && g_recv_len < RECV_BUF_SIZE);
    require(g_recv_buf[g_recv_len] == '\0');

    require(gs.player_count >= 0 && gs.player_count <= MAX_PLAYERS);
    for (int i = 0; i < gs.player_count; ++i) {
        const Player& p = gs.players[i];
        require(terminated(p.name));
        require(finite(p.x, p.y, p.z) && finite(p.target_x, p.target_y, p.target_z));
        require(p.trail_head >= 0 && p.trail_head < TRAIL_POINTS);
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

// One frame: the bytes arrive, net_receive takes them, the other users take both of their
// steps once more, and then the client runs a whole frame as the main loop would.
void arrive_and_handle(const uint8_t* bytes, size_t n, float dt) {
    stub_transport::script().incoming.append(reinterpret_cast<const char*>(bytes), n);
    net_receive(dt);
    check_state();
    remote_players_full_step(dt);
    remote_players_smooth_step(dt);
    update(dt);
    draw();
    check_state();
}

// The start values main gives gs before the window opens.
void start_values() {
    gs = GameState{};
    gs.volume = 0.8f;
    gs.ui_scale = 1.15f;
    gs.chat_scale = 1.0f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fake::reset();
    fake::set_recording(false);  // the calls would otherwise pile up across runs
    InitWindow(1280, 800, "Quillmere");
    g_font = GetFontDefault();
    InitAudioDevice();
    g_ambient_stream = LoadAudioStream(DRONE_SAMPLE_RATE, 16, 2);
    srand(1);
    make_stars();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    stub_transport::Script& service = stub_transport::reset();
    service.connected = true;
    start_values();
    gs.transport = winhttp_transport_create();
    gs.connected = true;
    g_recv_len = 0;
    g_recv_buf[0] = '\0';

    size_t at = 0;
    uint8_t head = data[at++];
    size_t size_count = head & 7u;
    float dt = FRAME_TIMES[(head >> 3) & 7u];
    if ((head & 0x80u) != 0 && at < size) {
        size_t length = static_cast<size_t>(RUN_MIN) + (data[at++] & 15u);
        service.incoming.assign(length, 'x');
    }
    const uint8_t* sizes = data + at;
    if (size_count > size - at) size_count = size - at;
    at += size_count;

    if (size_count == 0) {
        if (at < size) arrive_and_handle(data + at, size - at, dt);
    } else {
        for (size_t piece = 0; at < size; ++piece) {
            size_t n = static_cast<size_t>(sizes[piece % size_count]) + 1;
            if (n > size - at) n = size - at;
            arrive_and_handle(data + at, n, dt);
            at += n;
        }
    }
    // Frames with nothing new: the rest of a long run, then the state settles.
    for (int i = 0; i < 3; ++i) arrive_and_handle(data, 0, dt);
    return 0;
}
