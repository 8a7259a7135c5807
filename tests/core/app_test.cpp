// The program's start-up, loop condition and shutdown, seen through the raylib calls they
// make and their order: the window before the assets, the audio before the cursor and the
// transport, and on the way out the transport's threads first and the window last.
#include <algorithm>  // std::count
#include <cstdlib>  // srand
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/drone.h"
#include "core/app.h"
#include "core/game_state.h"
#include "core/system_fonts.h"
#include "core/update.h"
#include "net/protocol.h"
#include "render/frame.h"
#include "support/stub_transport.h"
#include "support/fake_raylib.h"
#include "ui/fonts.h"
#include "world/effects.h"

namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr int LOGO_WIDTH = 548;
constexpr int LOGO_HEIGHT = 263;

// The system's monospace font files, in the order the client tries them.
std::vector<std::string> font_candidates() {
    char paths[MAX_FONT_CANDIDATES][FONT_PATH_SIZE];
    int n = find_monospace_fonts(paths, MAX_FONT_CANDIDATES);
    return std::vector<std::string>(paths, paths + n);
}

class App : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        stub_transport::reset();
        gs = GameState{};
        g_font = Font{};
        g_ambient_stream = AudioStream{};
        g_recv_len = 0;
    }

    // main's loop, counting its frames; a script that never ends the loop stops at a cap.
    static int run_loop(int cap = 10) {
        int frames = 0;
        while (running() && frames < cap) {
            update(GetFrameTime());
            draw();
            frames++;
        }
        return frames;
    }
};

// ---- Start-up -----------------------------------------------------------------------------

TEST_F(App, StartupOpensEverythingInItsOrder) {
    std::vector<std::string> fonts = font_candidates();
    fake::font_files_present({});  // no font file loads: every candidate, then the built-in

    startup();

    std::vector<Fn> expected = {Fn::SetConfigFlags, Fn::InitWindow, Fn::SetWindowMinSize,
                                Fn::SetTargetFPS, Fn::SetExitKey};
    expected.insert(expected.end(), fonts.size(), Fn::LoadFontEx);
    expected.insert(expected.end(),
                    {Fn::GetFontDefault, Fn::SetTextureFilter,                       // font
                     Fn::LoadImageFromMemory, Fn::LoadTextureFromImage,              // logo
                     Fn::SetTextureFilter, Fn::UnloadImage,
                     Fn::InitAudioDevice, Fn::LoadAudioStream, Fn::SetAudioStreamCallback,
                     Fn::SetAudioStreamVolume, Fn::PlayAudioStream,                  // drone
                     Fn::EnableCursor});
    // Every lookup below relies on this order.
    ASSERT_THAT(fake::sequence_of({Fn::SetConfigFlags, Fn::InitWindow, Fn::SetWindowMinSize,
                                   Fn::SetTargetFPS, Fn::SetExitKey, Fn::LoadFontEx,
                                   Fn::GetFontDefault, Fn::SetTextureFilter,
                                   Fn::LoadImageFromMemory, Fn::LoadTextureFromImage,
                                   Fn::UnloadImage, Fn::InitAudioDevice, Fn::LoadAudioStream,
                                   Fn::SetAudioStreamCallback, Fn::SetAudioStreamVolume,
                                   Fn::PlayAudioStream, Fn::EnableCursor}),
                ElementsAreArray(expected));

    // The window: resizable and nothing else, 1280 x 800, at least 800 x 600, 60 frames per
    // second, and ESC left to the screens.
    EXPECT_EQ(fake::count(Fn::SetConfigFlags), 1);
    EXPECT_EQ(fake::first(Fn::SetConfigFlags)->value, FLAG_WINDOW_RESIZABLE);
    const fake::Call* init = fake::first(Fn::InitWindow);
    EXPECT_EQ(init->width, 1280);
    EXPECT_EQ(init->height, 800);
    EXPECT_STREQ(init->text, "Quillmere");
    EXPECT_EQ(fake::first(Fn::SetWindowMinSize)->width, 800);
    EXPECT_EQ(fake::first(Fn::SetWindowMinSize)->height, 600);
    EXPECT_EQ(fake::first(Fn::SetTargetFPS)->value, 60);
    EXPECT_EQ(fake::window().exit_key, KEY_NULL);

    // The logo: decoded from the embedded PNG, bilinear, its image released.
    const fake::Call* image = fake::first(Fn::LoadImageFromMemory);
    EXPECT_STREQ(image->text, ".png");
    EXPECT_EQ(image->width, LOGO_WIDTH);
    EXPECT_EQ(image->height, LOGO_HEIGHT);
    EXPECT_NE(gs.logo.id, 0u);
    EXPECT_EQ(gs.logo.width, LOGO_WIDTH);
    EXPECT_EQ(gs.logo.height, LOGO_HEIGHT);
    const fake::Call* logo_filter = fake::nth(Fn::SetTextureFilter, 1);
    EXPECT_EQ(logo_filter->texture, gs.logo.id);
    EXPECT_EQ(logo_filter->value, TEXTURE_FILTER_BILINEAR);
    EXPECT_EQ(fake::live_images(), 0);

    // The drone: 44.1 kHz, 16-bit stereo, fed by the synthesiser, at the start volume.
    const fake::Call* stream = fake::first(Fn::LoadAudioStream);
    EXPECT_EQ(stream->sample_rate, 44100u);
    EXPECT_EQ(stream->sample_size, 16u);
    EXPECT_EQ(stream->channels, 2u);
    EXPECT_EQ(fake::first(Fn::SetAudioStreamCallback)->callback, &ambient_audio_callback);
    EXPECT_EQ(fake::first(Fn::SetAudioStreamVolume)->volume, 0.8f);
    EXPECT_EQ(fake::first(Fn::PlayAudioStream)->stream, stream->stream);
    EXPECT_TRUE(IsAudioStreamPlaying(g_ambient_stream));

    // The start values, the sky, a free cursor, and the first connection attempt last.
    EXPECT_EQ(gs.volume, 0.8f);
    EXPECT_EQ(gs.ui_scale, 1.15f);
    EXPECT_EQ(gs.chat_scale, 1.0f);
    EXPECT_EQ(gs.local.in_world, 0);
    EXPECT_TRUE(g_stars_initialized);
    EXPECT_FALSE(IsCursorHidden());
    EXPECT_EQ(stub_transport::script().creates, 1);
    EXPECT_EQ(stub_transport::script().starts, 1);
    EXPECT_EQ(stub_transport::script().raylib_calls_at_start,
              static_cast<size_t>(fake::index_of(Fn::EnableCursor) + 1));
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// The first font file that loads wins; the built-in font only when none does. Whichever it
// is, its texture is filtered bilinearly.
TEST_F(App, FontIsTheFirstThatLoads) {
    std::vector<std::string> fonts = font_candidates();
    for (size_t present = 0; present <= fonts.size(); present++) {
        SCOPED_TRACE(present < fonts.size() ? fonts[present] : "no font file");
        SetUp();
        if (present < fonts.size()) fake::font_files_present({fonts[present]});

        startup();

        size_t tried = present < fonts.size() ? present + 1 : fonts.size();
        ASSERT_EQ(fake::count(Fn::LoadFontEx), static_cast<int>(tried));
        for (size_t i = 0; i < tried; i++) {
            const fake::Call* load = fake::nth(Fn::LoadFontEx, static_cast<int>(i));
            EXPECT_EQ(load->text, fonts[i]);
            EXPECT_EQ(load->font_size, 32.0f);
            EXPECT_EQ(load->value, 256);
            EXPECT_FALSE(load->codepoint_list);
        }
        bool builtin = present == fonts.size();
        EXPECT_EQ(fake::count(Fn::GetFontDefault), builtin ? 1 : 0);
        EXPECT_NE(g_font.texture.id, 0u);
        EXPECT_EQ(g_font.texture.id == fake::DEFAULT_FONT_TEXTURE_ID, builtin);
        const fake::Call* filter = fake::first(Fn::SetTextureFilter);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->texture, g_font.texture.id);
        EXPECT_EQ(filter->value, TEXTURE_FILTER_BILINEAR);
        unsigned int font_texture = g_font.texture.id;
        fake::clear_calls();
        shutdown();
        // A loaded font is released before the window closes; the built-in one is raylib's.
        if (builtin) {
            EXPECT_EQ(fake::count(Fn::UnloadFont), 0);
        } else {
            ASSERT_EQ(fake::count(Fn::UnloadFont), 1);
            EXPECT_EQ(fake::first(Fn::UnloadFont)->texture, font_texture);
            EXPECT_LT(fake::index_of(Fn::UnloadFont), fake::index_of(Fn::CloseWindow));
        }
        EXPECT_EQ(fake::live_textures(), 0);
        EXPECT_THAT(fake::misuse(), IsEmpty());
    }
}

// However the first attempt goes, the loop starts; one that could not begin leaves the retry
// timer run out so that the first frame tries again.
TEST_F(App, FirstConnectionAttempt) {
    struct Case {
        const char* what;
        bool create_fails, open, connecting, start_result;
        int starts;
        bool connected;
        float retry_timer;
    };
    const Case cases[] = {
        {"started", false, false, false, true, 1, false, 0.0f},
        {"no transport", true, false, false, true, 0, false, 0.0f},
        {"start refused", false, false, false, false, 1, false, 0.0f},
        {"already open", false, true, false, true, 0, true, 0.0f},
        {"already connecting", false, false, true, true, 0, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        stub_transport::Script& s = stub_transport::script();
        s.create_fails = c.create_fails;
        s.connected = c.open;
        s.connecting = c.connecting;
        s.start_result = c.start_result;
        gs.retry_timer = 7.0f;  // whatever was there, a failed start leaves it run out
        gs.retry_attempts = 3;
        g_recv_len = 12;

        startup();

        EXPECT_EQ(s.starts, c.starts);
        EXPECT_EQ(gs.connected, c.connected);
        EXPECT_EQ(gs.transport == nullptr, c.create_fails);
        if (c.create_fails || !c.start_result) {
            EXPECT_EQ(gs.retry_timer, 0.0f);
            EXPECT_EQ(gs.retry_attempts, 0);
        }
        if (c.starts > 0) {
            EXPECT_EQ(g_recv_len, 0);  // a new connection starts with no text
        }
        EXPECT_TRUE(running());
        shutdown();
    }
}

// ---- The loop -----------------------------------------------------------------------------

// A quit asked for during a frame lets that frame draw, then ends the loop before the next
// update. Each EndDrawing begins the next queued frame: the loop's first frame is the one
// current after start-up, so ESC arrives in the third.
TEST_F(App, QuitDuringAFrameEndsTheLoopAfterItsDraw) {
    startup();
    fake::Input quiet;
    fake::Input escape;
    escape.pressed = {KEY_ESCAPE};  // the login screen's quit
    fake::queue_frame(quiet);
    fake::queue_frame(escape);
    fake::queue_frame(quiet);
    fake::clear_calls();

    EXPECT_EQ(run_loop(), 3);
    EXPECT_TRUE(gs.quit_requested);
    EXPECT_EQ(fake::count(Fn::EndDrawing), 3);  // the quitting frame was drawn
    EXPECT_FALSE(WindowShouldClose());  // the quit came from the client, not the window
    shutdown();
}

TEST_F(App, WindowCloseEndsTheLoopBeforeTheNextUpdate) {
    startup();
    fake::Input quiet;
    fake::Input close;
    close.close_window = true;
    fake::queue_frame(quiet);
    fake::queue_frame(close);  // begun by the second frame's EndDrawing: never updated
    fake::queue_frame(quiet);
    fake::clear_calls();

    EXPECT_EQ(run_loop(), 2);
    EXPECT_FALSE(gs.quit_requested);
    shutdown();
}

// A display that cannot be opened leaves raylib without a window: start-up ends there, with
// nothing loaded, opened or started, and one line on standard error saying why.
TEST_F(App, StartupEndsWhenTheWindowCannotBeOpened) {
    fake::window_fails_to_open();

    ::testing::internal::CaptureStderr();
    bool started = startup();
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(started);
    EXPECT_THAT(fake::sequence(), ElementsAre(Fn::SetTraceLogLevel, Fn::SetConfigFlags, Fn::InitWindow));
    EXPECT_EQ(stub_transport::script().creates, 0);
    EXPECT_EQ(gs.transport, nullptr);
    EXPECT_EQ(g_ambient_stream.buffer, nullptr);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_THAT(err, ::testing::HasSubstr("could not open a window"));
    EXPECT_THAT(err, ::testing::HasSubstr("desktop session"));
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// ---- Shutdown -----------------------------------------------------------------------------

// The transport's threads end before the audio thread, and the audio thread before the window
// and its graphics context close.
TEST_F(App, ShutdownReleasesEverythingInItsOrder) {
    stub_transport::script().connecting = true;  // closing during a connection attempt
    startup();
    Texture2D logo = gs.logo;
    int16_t samples[8];
    ASSERT_TRUE(fake::pull_audio(4, samples));
    fake::clear_calls();

    shutdown();

    const stub_transport::Script& s = stub_transport::script();
    EXPECT_EQ(s.stops, 1);
    EXPECT_EQ(s.destroys, 1);
    EXPECT_EQ(s.raylib_calls_at_stop, 0u);  // before any raylib call of the shutdown
    EXPECT_EQ(s.raylib_calls_at_destroy, 0u);
    EXPECT_EQ(gs.transport, nullptr);
    EXPECT_FALSE(gs.connected);
    ASSERT_THAT(fake::sequence(), ElementsAre(Fn::UnloadAudioStream, Fn::CloseAudioDevice,
                                              Fn::UnloadTexture, Fn::CloseWindow));
    EXPECT_EQ(fake::first(Fn::UnloadTexture)->texture, logo.id);
    EXPECT_EQ(fake::first(Fn::UnloadAudioStream)->stream, 1);
    EXPECT_FALSE(fake::pull_audio(4, samples));  // the callback is no longer called
    EXPECT_FALSE(IsWindowReady());
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// A logo that never loaded, or a transport that was never made, is not released.
TEST_F(App, ShutdownSkipsWhatStartupDidNotMake) {
    stub_transport::script().create_fails = true;
    startup();
    UnloadTexture(gs.logo);
    gs.logo = Texture2D{};
    fake::clear_calls();

    shutdown();

    EXPECT_EQ(stub_transport::script().stops, 0);
    EXPECT_EQ(stub_transport::script().destroys, 0);
    EXPECT_THAT(fake::sequence(),
                ElementsAre(Fn::UnloadAudioStream, Fn::CloseAudioDevice, Fn::CloseWindow));
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

}  // namespace
