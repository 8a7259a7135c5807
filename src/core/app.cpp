// Start-up, the loop condition and shutdown of the program, in their fixed order.
#include "core/app.h"

#include <cstdio>   // fputs
#include <cstdlib>  // srand
#include <ctime>    // time

#include "audio/drone.h"
#include "audio/quiet_backend.h"
#include "core/embedded_files.h"
#include "core/game_state.h"
#include "net/connection.h"
#include "net/winhttp_transport.h"
#include "render/fast_draw.h"
#include "ui/fonts.h"
#include "world/effects.h"

namespace {

void load_logo() {
    Image image = LoadImageFromMemory(".png", g_logo_png, g_logo_png_size);
    if (image.data == nullptr) return;  // the login screen draws without a logo
    gs.logo = LoadTextureFromImage(image);
    SetTextureFilter(gs.logo, TEXTURE_FILTER_BILINEAR);
    UnloadImage(image);
}

void start_drone() {
    silence_audio_backend();
    InitAudioDevice();
    g_ambient_stream = LoadAudioStream(DRONE_SAMPLE_RATE, 16, 2);
    SetAudioStreamCallback(g_ambient_stream, ambient_audio_callback);
    SetAudioStreamVolume(g_ambient_stream, gs.volume);
    PlayAudioStream(g_ambient_stream);
}

}  // namespace

bool startup() {
    // The program prints nothing: raylib's log is off before the window opens.
    SetTraceLogLevel(LOG_NONE);

    gs.volume = 0.8f;
    gs.ui_scale = 1.15f;
    gs.transport = nullptr;
    gs.local.in_world = 0;
    gs.chat_scale = 1.0f;

    SetConfigFlags(FLAG_WINDOW_RESIZABLE);
    InitWindow(1280, 800, "Quillmere");
    if (!IsWindowReady()) {
        // raylib made nothing it would have to release: the window is the first thing opened.
        std::fputs("Quillmere could not open a window: it needs a desktop session "
                   "(an X11 or Wayland display).\n", stderr);
        return false;
    }
    SetWindowMinSize(800, 600);
    SetTargetFPS(60);
    SetExitKey(KEY_NULL);  // ESC belongs to the screens
    fast_draw_start();     // without it every frame is drawn the plain way

    load_interface_font();
    load_logo();
    start_drone();

    srand(static_cast<unsigned>(time(nullptr)));
    if (!g_stars_initialized) make_stars();

    EnableCursor();
    connection_first_attempt();
    return true;
}

bool running() {
    return !WindowShouldClose() && !gs.quit_requested;
}

void shutdown() {
    // The transport's threads end first, then the audio thread, so that nothing else runs
    // when the window and its graphics context close.
    if (gs.transport != nullptr) {
        winhttp_transport_stop(gs.transport);
        winhttp_transport_destroy(gs.transport);
        gs.transport = nullptr;
    }
    gs.connected = false;
    UnloadAudioStream(g_ambient_stream);  // after this the callback no longer runs
    CloseAudioDevice();
    if (gs.logo.id != 0) UnloadTexture(gs.logo);
    unload_interface_font();
    fast_draw_stop();
    CloseWindow();
}
