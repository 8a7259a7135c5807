// Cost of the interface's drawing per frame, through the raylib stand-in with recording off:
// the chat box rebuilds and wraps its whole log every frame by measuring growing prefixes,
// so its worst case (20 messages of 95 characters from 23-character names) is the figure to
// read against the 16.7 ms a frame lasts. The stand-in's measure is cheaper than a real
// font's, so this counts the client's own work.
#include <benchmark/benchmark.h>

#include <string>

#include "core/game_state.h"
#include "support/fake_raylib.h"
#include "ui/chat.h"
#include "ui/chpass.h"
#include "ui/fonts.h"
#include "ui/login.h"
#include "ui/menu.h"

namespace {

void set_up() {
    fake::reset();
    fake::set_recording(false);
    gs = GameState{};
    gs.ui_scale = 1.15f;
    gs.volume = 0.8f;
    gs.chat_scale = 1.0f;
    InitWindow(1280, 800, "bench");
    fake::font_files_present({"/fonts/mono.ttf"});
    g_font = LoadFontEx("/fonts/mono.ttf", 32, nullptr, 256);
}

void fill_chat_log() {
    const std::string name(23, 'N');
    const std::string text(95, 'w');
    for (int i = 0; i < MAX_CHAT_LINES; i++) add_chat_message(i, name.c_str(), text.c_str(), 1);
}

template <class Draw>
void frames(benchmark::State& state, Draw draw) {
    for (auto _ : state) {
        BeginDrawing();
        draw();
        EndDrawing();
    }
}

void BM_ChatBoxFullLog(benchmark::State& state) {
    set_up();
    fill_chat_log();
    frames(state, [] { draw_chat_box(false); });
}

void BM_LoginScreenWithOptions(benchmark::State& state) {
    set_up();
    gs.login_options_open = true;
    frames(state, draw_login_screen);
}

void BM_MenuAndDialogOverFullLog(benchmark::State& state) {
    set_up();
    fill_chat_log();
    gs.menu_open = true;
    gs.chpass_open = true;
    frames(state, [] {
        draw_menu();
        draw_chpass_dialog();
    });
}

BENCHMARK(BM_ChatBoxFullLog);
BENCHMARK(BM_LoginScreenWithOptions);
BENCHMARK(BM_MenuAndDialogOverFullLog);

}  // namespace

BENCHMARK_MAIN();
