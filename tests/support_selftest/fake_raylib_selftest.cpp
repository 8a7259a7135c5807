// The raylib stand-in checked on its own: scripted frames, state calls, the recording, the
// asset and audio rules, and a projection that must agree with the real library's.
#include <array>
#include <cstdint>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_raylib.h"

namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class FakeRaylib : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
};

// ---- Frames -------------------------------------------------------------------------------

TEST_F(FakeRaylib, PressLastsOneFrameAndHoldLastsUntilRelease) {
    fake::press(KEY_ESCAPE);
    fake::hold(KEY_W);
    EXPECT_TRUE(IsKeyPressed(KEY_ESCAPE));
    EXPECT_TRUE(IsKeyDown(KEY_ESCAPE));
    EXPECT_TRUE(IsKeyDown(KEY_W));
    EXPECT_FALSE(IsKeyPressed(KEY_W));
    EXPECT_EQ(GetKeyPressed(), KEY_ESCAPE);
    EXPECT_EQ(GetKeyPressed(), 0);

    fake::next_frame();
    EXPECT_FALSE(IsKeyPressed(KEY_ESCAPE));
    EXPECT_FALSE(IsKeyDown(KEY_ESCAPE));
    EXPECT_TRUE(IsKeyReleased(KEY_ESCAPE));  // the tap lets go
    EXPECT_TRUE(IsKeyDown(KEY_W));
    EXPECT_FALSE(IsKeyReleased(KEY_W));

    fake::next_frame();
    EXPECT_FALSE(IsKeyReleased(KEY_ESCAPE));
    fake::release(KEY_W);
    EXPECT_TRUE(IsKeyUp(KEY_W));
    EXPECT_TRUE(IsKeyReleased(KEY_W));
    fake::next_frame();
    EXPECT_FALSE(IsKeyDown(KEY_W));
}

// The character queue hands out code points one by one, then 0, and is gone next frame.
// Malformed UTF-8 gives '?' per bad byte, as raylib's decoder does.
TEST_F(FakeRaylib, TypedTextComesOutAsCodePoints) {
    fake::type("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xC3");  // a é € 😀, then a cut sequence
    std::vector<int> got;
    for (int c = GetCharPressed(); c != 0; c = GetCharPressed()) got.push_back(c);
    EXPECT_THAT(got, ElementsAre('a', 0xE9, 0x20AC, 0x1F600, '?'));
    EXPECT_EQ(GetCharPressed(), 0);

    fake::type("b");
    fake::next_frame();
    EXPECT_EQ(GetCharPressed(), 0);
}

TEST_F(FakeRaylib, MouseDeltaGathersMovesAndButtonsFollowKeysRules) {
    fake::move_mouse_to(100, 50);
    fake::move_mouse_by(-10, 5);
    fake::click();
    fake::hold_button(MOUSE_BUTTON_RIGHT);
    fake::scroll(-1.5f);
    EXPECT_EQ(GetMousePosition().x, 90.0f);
    EXPECT_EQ(GetMouseY(), 55);
    EXPECT_EQ(GetMouseDelta().x, 90.0f);
    EXPECT_EQ(GetMouseDelta().y, 55.0f);
    EXPECT_TRUE(IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_RIGHT));
    EXPECT_EQ(GetMouseWheelMove(), -1.5f);

    fake::next_frame();
    EXPECT_EQ(GetMousePosition().x, 90.0f);  // the cursor stays where it was
    EXPECT_EQ(GetMouseDelta().x, 0.0f);
    EXPECT_EQ(GetMouseWheelMove(), 0.0f);
    EXPECT_FALSE(IsMouseButtonDown(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonReleased(MOUSE_BUTTON_LEFT));
    EXPECT_TRUE(IsMouseButtonDown(MOUSE_BUTTON_RIGHT));
}

// A loop of update and draw walks a queued script: EndDrawing begins each queued frame, then
// plain next frames once the script is spent. The clock sums the frame times.
// The record of what was read holds every query of the frame, whatever it answered, and is
// emptied when the next frame begins.
TEST_F(FakeRaylib, EachFrameRecordsTheInputItRead) {
    fake::hold(KEY_W);
    IsKeyDown(KEY_W);
    IsKeyPressed(KEY_ESCAPE);
    IsKeyUp(KEY_SPACE);
    IsKeyDown(KEY_W);
    IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
    GetMouseDelta();
    const fake::InputRead& read = fake::input_read();
    EXPECT_EQ(read.keys, (std::vector<int>{KEY_W, KEY_ESCAPE, KEY_SPACE}));
    EXPECT_EQ(read.buttons, std::vector<int>{MOUSE_BUTTON_LEFT});
    EXPECT_TRUE(read.mouse_delta);
    EXPECT_FALSE(read.mouse_position);
    EXPECT_FALSE(read.wheel);
    EXPECT_FALSE(read.typed);
    EXPECT_TRUE(fake::key_was_read(KEY_SPACE));
    EXPECT_FALSE(fake::key_was_read(KEY_A));

    fake::next_frame();
    EXPECT_TRUE(fake::input_read().keys.empty());
    EXPECT_FALSE(fake::input_read().mouse_delta);
    GetCharPressed();
    GetMouseWheelMove();
    GetMouseX();
    EXPECT_TRUE(fake::input_read().typed);
    EXPECT_TRUE(fake::input_read().wheel);
    EXPECT_TRUE(fake::input_read().mouse_position);
}

TEST_F(FakeRaylib, EndDrawingWalksTheQueuedFrames) {
    fake::Input slow;
    slow.frame_time = 0.25f;
    slow.pressed = {KEY_ENTER};
    fake::Input closing;
    closing.frame_time = 0.5f;
    closing.held = {KEY_A};
    closing.close_window = true;
    fake::queue_frame(slow);
    fake::queue_frame(closing);
    InitWindow(1280, 800, "t");

    EXPECT_EQ(GetTime(), 0.0);
    BeginDrawing();
    EndDrawing();
    EXPECT_EQ(fake::frame_number(), 1u);
    EXPECT_TRUE(IsKeyPressed(KEY_ENTER));
    EXPECT_EQ(GetFrameTime(), 0.25f);
    EXPECT_EQ(GetFPS(), 4);
    EXPECT_FALSE(WindowShouldClose());

    BeginDrawing();
    EndDrawing();
    EXPECT_FALSE(IsKeyPressed(KEY_ENTER));
    EXPECT_TRUE(WindowShouldClose());
    EXPECT_DOUBLE_EQ(GetTime(), 0.75);

    BeginDrawing();
    EndDrawing();  // nothing queued: a plain next frame
    EXPECT_TRUE(IsKeyDown(KEY_A));
    EXPECT_EQ(GetFrameTime(), 0.5f);
    EXPECT_TRUE(WindowShouldClose());  // a close request is not taken back
    EXPECT_DOUBLE_EQ(GetTime(), 1.25);
    CloseWindow();
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// Carried frames keep what the frame before them left held and where it left the mouse, so
// a drag is a press, some moves and a release.
TEST_F(FakeRaylib, CarriedFramesKeepHeldInputAndTheMouse) {
    fake::move_mouse_to(10, 20);
    fake::queue_carried_frame([] {
        fake::hold_button();
        fake::click();
        fake::hold(KEY_LEFT_SHIFT);
    });
    fake::queue_carried_frame([] { fake::move_mouse_by(30, 0); });
    fake::queue_carried_frame([] { fake::release_button(); });
    fake::queue_carried_frame([] {});

    struct Step {
        float x, dx;
        bool pressed, down, released, shift;
    };
    const Step steps[] = {
        {10, 0, true, true, false, true},
        {40, 30, false, true, false, true},   // the drag: still down, moved
        {40, 0, false, false, true, true},
        {40, 0, false, false, false, true},   // nothing changed: everything kept
    };
    for (const Step& s : steps) {
        BeginDrawing();
        EndDrawing();
        EXPECT_EQ(GetMousePosition().x, s.x) << fake::frame_number();
        EXPECT_EQ(GetMouseDelta().x, s.dx) << fake::frame_number();
        EXPECT_EQ(IsMouseButtonPressed(MOUSE_BUTTON_LEFT), s.pressed) << fake::frame_number();
        EXPECT_EQ(IsMouseButtonDown(MOUSE_BUTTON_LEFT), s.down) << fake::frame_number();
        EXPECT_EQ(IsMouseButtonReleased(MOUSE_BUTTON_LEFT), s.released) << fake::frame_number();
        EXPECT_EQ(IsKeyDown(KEY_LEFT_SHIFT), s.shift) << fake::frame_number();
    }
}

// A keyboard's key gives its press and its character in one frame; the character is gone
// the next frame if nobody took it.
TEST_F(FakeRaylib, PressTypingGivesTheKeyAndItsCharacterTogether) {
    fake::press_typing(KEY_SLASH, '/');
    EXPECT_TRUE(IsKeyPressed(KEY_SLASH));
    fake::next_frame();
    EXPECT_EQ(GetCharPressed(), 0);

    fake::press_typing(KEY_SLASH, '/');
    EXPECT_EQ(GetCharPressed(), '/');
    EXPECT_EQ(GetCharPressed(), 0);
}

// ---- Window and cursor state --------------------------------------------------------------

// Freeing or capturing the cursor puts the mouse at the window's centre at once, without a
// delta, and the next frame begins there.
TEST_F(FakeRaylib, CursorCallsMoveTheMouseToTheCentre) {
    using CursorCall = void (*)();
    const CursorCall calls[] = {EnableCursor, DisableCursor};
    for (CursorCall call : calls) {
        fake::reset();
        SetWindowSize(1001, 601);
        fake::move_mouse_to(3, 4);
        call();
        EXPECT_EQ(GetMousePosition().x, 500.0f);
        EXPECT_EQ(GetMousePosition().y, 300.0f);
        EXPECT_EQ(GetMouseDelta().x, 0.0f);
        fake::next_frame();
        EXPECT_EQ(GetMousePosition().x, 500.0f);
        EXPECT_EQ(GetMouseDelta().y, 0.0f);
    }
}

// raylib answers true when no window is open, so no loop runs before InitWindow or after
// CloseWindow.
TEST_F(FakeRaylib, WindowShouldCloseWithoutAWindow) {
    EXPECT_TRUE(WindowShouldClose());
    InitWindow(1280, 800, "t");
    EXPECT_FALSE(WindowShouldClose());
    CloseWindow();
    EXPECT_TRUE(WindowShouldClose());
}

TEST_F(FakeRaylib, StateCallsChangeWhatTheQueriesAnswer) {
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_FALSE(IsCursorHidden());
    DisableCursor();
    EXPECT_TRUE(IsCursorHidden());
    EnableCursor();
    EXPECT_FALSE(IsCursorHidden());

    SetWindowSize(GetMonitorWidth(GetCurrentMonitor()), GetMonitorHeight(GetCurrentMonitor()));
    ToggleFullscreen();
    EXPECT_TRUE(IsWindowFullscreen());
    EXPECT_EQ(GetScreenWidth(), 1920);
    ToggleFullscreen();  // the toggle alone keeps the size, as raylib's does
    EXPECT_FALSE(IsWindowFullscreen());
    EXPECT_EQ(GetScreenHeight(), 1080);

    SetWindowMinSize(800, 600);
    fake::resize_window(640, 700);  // the window manager holds the minimum
    EXPECT_EQ(GetScreenWidth(), 800);
    EXPECT_EQ(GetScreenHeight(), 700);
    EXPECT_TRUE(IsWindowResized());
    fake::next_frame();
    EXPECT_FALSE(IsWindowResized());

    EXPECT_THAT(fake::sequence(),
                ElementsAre(Fn::DisableCursor, Fn::EnableCursor, Fn::SetWindowSize,
                            Fn::ToggleFullscreen, Fn::ToggleFullscreen, Fn::SetWindowMinSize));
}

// raylib closes the window on its exit key, ESC unless told otherwise.
TEST_F(FakeRaylib, ExitKeyClosesTheWindowUntilItIsTurnedOff) {
    InitWindow(1280, 800, "t");
    EXPECT_FALSE(WindowShouldClose());
    fake::press(KEY_ESCAPE);
    EXPECT_TRUE(WindowShouldClose());

    fake::reset();
    InitWindow(1280, 800, "t");
    SetExitKey(KEY_NULL);
    fake::press(KEY_ESCAPE);
    EXPECT_FALSE(WindowShouldClose());
    EXPECT_EQ(fake::first(Fn::SetExitKey)->value, KEY_NULL);
}

// ---- Text, fonts, images ------------------------------------------------------------------

TEST_F(FakeRaylib, TextMeasureFollowsTheStatedRule) {
    fake::font_files_present({"/fonts/mono.ttf"});
    Font font = LoadFontEx("/fonts/mono.ttf", 32, nullptr, 256);
    struct Case {
        const char* text;
        float size, spacing, width;
    };
    const Case cases[] = {
        {"", 20, 1, 0},               // empty text measures nothing
        {"W", 20, 1, 10},             // one glyph, no spacing
        {"Login", 14, 1, 5 * 7 + 4},  // five glyphs, four gaps
        {"\xC3\xA9t\xC3\xA9", 10, 2, 3 * 5 + 2 * 2},  // "été": code points, not bytes
    };
    for (const Case& c : cases) {
        Vector2 m = MeasureTextEx(font, c.text, c.size, c.spacing);
        EXPECT_EQ(m.x, c.width) << c.text;
        EXPECT_EQ(m.y, c.text[0] != '\0' ? c.size : 0.0f) << c.text;
    }
    EXPECT_EQ(MeasureTextEx(Font{}, "unloaded", 20, 1).x, 0.0f);  // texture id 0: nothing
    // The built-in font is wider, so measuring with the wrong font shows.
    EXPECT_EQ(MeasureTextEx(GetFontDefault(), "Login", 10, 1).x, 5 * 6 + 4);
    EXPECT_EQ(MeasureText("abc", 20), 3 * 12 + 2 * 2);  // built-in font: spacing size / 10
}

TEST_F(FakeRaylib, OnlyPresentFontFilesLoad) {
    fake::font_files_present({"/fonts/mono.ttf"});
    Font missing = LoadFontEx("/fonts/other.ttf", 32, nullptr, 256);
    Font mono = LoadFontEx("/fonts/mono.ttf", 32, nullptr, 256);
    Font builtin = GetFontDefault();
    EXPECT_EQ(missing.texture.id, 0u);
    EXPECT_FALSE(IsFontValid(missing));
    EXPECT_NE(mono.texture.id, 0u);
    EXPECT_NE(mono.texture.id, builtin.texture.id);
    EXPECT_EQ(mono.glyphCount, 256);
    EXPECT_EQ(builtin.texture.id, fake::DEFAULT_FONT_TEXTURE_ID);

    const fake::Call* tried = fake::nth(Fn::LoadFontEx, 1);
    ASSERT_NE(tried, nullptr);
    EXPECT_STREQ(tried->text, "/fonts/mono.ttf");
    EXPECT_EQ(tried->font_size, 32.0f);
    EXPECT_EQ(tried->value, 256);
    EXPECT_FALSE(tried->codepoint_list);
    EXPECT_EQ(tried->texture, mono.texture.id);

    EXPECT_EQ(fake::live_textures(), 1);
    UnloadFont(mono);
    UnloadFont(builtin);  // raylib keeps its own font
    EXPECT_EQ(fake::live_textures(), 0);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// The start of a 548 x 263 PNG: signature, then the IHDR chunk's length, type and size.
constexpr unsigned char PNG_HEAD[] = {
    0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',  // signature
    0, 0, 0, 13, 'I', 'H', 'D', 'R',              // chunk length, type
    0, 0, 0x02, 0x24, 0, 0, 0x01, 0x07,           // width 548, height 263
    8, 6, 0, 0, 0};                               // 8-bit RGBA, ...

TEST_F(FakeRaylib, ImagesTakeTheirSizeFromThePngHeader) {
    struct Case {
        const char* type;
        int bytes;       // how much of PNG_HEAD is given
        bool corrupt;    // signature damaged
        int width, height;
    };
    const Case cases[] = {
        {".png", sizeof PNG_HEAD, false, 548, 263},
        {".PNG", 24, false, 548, 263},  // exactly up to the height
        {".png", 23, false, 0, 0},      // the height cut short
        {".png", sizeof PNG_HEAD, true, 0, 0},
        {".jpg", sizeof PNG_HEAD, false, 0, 0},  // not a file type that decodes as PNG
    };
    for (const Case& c : cases) {
        std::array<unsigned char, sizeof PNG_HEAD> data;
        std::copy(std::begin(PNG_HEAD), std::end(PNG_HEAD), data.begin());
        if (c.corrupt) data[1] = 'Q';
        Image image = LoadImageFromMemory(c.type, data.data(), c.bytes);
        EXPECT_EQ(image.width, c.width) << c.type << ' ' << c.bytes;
        EXPECT_EQ(image.height, c.height) << c.type << ' ' << c.bytes;
        EXPECT_EQ(image.data != nullptr, c.width != 0) << c.type << ' ' << c.bytes;
        UnloadImage(image);
    }
    EXPECT_EQ(fake::live_images(), 0);
}

TEST_F(FakeRaylib, TexturesGetFreshIdsAndASecondUnloadIsMisuse) {
    Image image = LoadImageFromMemory(".png", PNG_HEAD, sizeof PNG_HEAD);
    Texture2D a = LoadTextureFromImage(image);
    Texture2D b = LoadTextureFromImage(image);
    Texture2D none = LoadTextureFromImage(Image{});
    EXPECT_NE(a.id, 0u);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.id, fake::DEFAULT_FONT_TEXTURE_ID);
    EXPECT_EQ(a.width, 548);
    EXPECT_EQ(none.id, 0u);
    EXPECT_TRUE(IsTextureValid(a));
    EXPECT_FALSE(IsTextureValid(none));

    UnloadTexture(a);
    EXPECT_THAT(fake::misuse(), IsEmpty());
    UnloadTexture(a);
    EXPECT_THAT(fake::misuse(), SizeIs(1));
}

// ---- The log ------------------------------------------------------------------------------

TEST_F(FakeRaylib, RecordsDrawCallsWithTheirArgumentsAndFindsThemAgain) {
    Font font = GetFontDefault();
    fake::clear_calls();
    BeginDrawing();
    ClearBackground({12, 12, 14, 255});
    DrawRectangle(10, 20, 300, 40, {15, 15, 18, 180});
    DrawTextEx(font, "Login", {24, 30}, 14, 1, WHITE);
    DrawTextEx(font, "Logout", {24, 80}, 14, 1, WHITE);
    DrawTriangle({5, 0}, {0, 9}, {10, 9}, RED);
    EndDrawing();

    EXPECT_THAT(fake::sequence_of({Fn::DrawRectangle, Fn::DrawTextEx, Fn::EndDrawing}),
                ElementsAre(Fn::DrawRectangle, Fn::DrawTextEx, Fn::DrawTextEx, Fn::EndDrawing));
    EXPECT_EQ(fake::count(Fn::DrawTextEx), 2);
    EXPECT_EQ(fake::index_of(Fn::DrawTextEx, 1), 4);

    const fake::Call* box = fake::first(Fn::DrawRectangle);
    EXPECT_EQ(box->rect.x, 10.0f);
    EXPECT_EQ(box->rect.height, 40.0f);
    EXPECT_EQ(box->color.a, 180);
    EXPECT_EQ(box->frame, 0u);

    const fake::Call* login = fake::find_text("Login");
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->pos[0].y, 30.0f);
    EXPECT_EQ(login->font_size, 14.0f);
    EXPECT_EQ(login->spacing, 1.0f);
    EXPECT_EQ(login->texture, fake::DEFAULT_FONT_TEXTURE_ID);
    EXPECT_THAT(fake::texts_containing("Log"), SizeIs(2));
    EXPECT_THAT(fake::texts_equal("Log"), IsEmpty());
    EXPECT_EQ(fake::last(Fn::DrawTriangle)->pos[2].x, 10.0f);

    fake::clear_calls();
    fake::set_recording(false);
    BeginDrawing();
    DrawRectangle(0, 0, 1, 1, RED);
    EndDrawing();
    EXPECT_THAT(fake::calls(), IsEmpty());
}

// Text longer than the record keeps is cut, never overrun.
TEST_F(FakeRaylib, LongTextIsCutToTheRecord) {
    std::string long_text(fake::TEXT_CAPACITY + 40, 'x');
    BeginDrawing();
    DrawTextEx(GetFontDefault(), long_text.c_str(), {0, 0}, 10, 1, WHITE);
    EndDrawing();
    EXPECT_EQ(std::string(fake::first(Fn::DrawTextEx)->text).size(),
              static_cast<size_t>(fake::TEXT_CAPACITY - 1));
}

TEST_F(FakeRaylib, MisuseIsReportedForEachBrokenPair) {
    struct Case {
        const char* what;
        void (*calls)();
    };
    const Case cases[] = {
        {"draw outside a frame", [] { DrawPixel(1, 1, RED); }},
        {"3D outside BeginMode3D", [] { BeginDrawing(); DrawSphere({0, 0, 0}, 1, RED); EndDrawing(); }},
        {"2D inside BeginMode3D",
         [] { BeginDrawing(); BeginMode3D(Camera3D{}); DrawPixel(1, 1, RED); EndMode3D(); EndDrawing(); }},
        {"frame ends inside 3D", [] { BeginDrawing(); BeginMode3D(Camera3D{}); EndDrawing(); }},
        {"EndMode3D alone", [] { BeginDrawing(); EndMode3D(); EndDrawing(); }},
        {"EndDrawing alone", [] { EndDrawing(); }},
        {"flags after the window", [] { InitWindow(800, 600, "t"); SetConfigFlags(FLAG_VSYNC_HINT); }},
        {"close without a device", [] { CloseAudioDevice(); }},
    };
    for (const Case& c : cases) {
        fake::reset();
        c.calls();
        EXPECT_THAT(fake::misuse(), SizeIs(1)) << c.what;
    }
}

// ---- Audio --------------------------------------------------------------------------------

void ramp(void* buffer, unsigned int frames) {
    auto* samples = static_cast<int16_t*>(buffer);
    for (unsigned int i = 0; i < frames * 2; i++) samples[i] = static_cast<int16_t>(i);
}

TEST_F(FakeRaylib, StreamsPlayAndFeedTheirCallbackUntilUnloaded) {
    InitAudioDevice();
    AudioStream s = LoadAudioStream(44100, 16, 2);
    EXPECT_TRUE(IsAudioStreamValid(s));
    EXPECT_FALSE(IsAudioStreamPlaying(s));
    SetAudioStreamCallback(s, ramp);
    SetAudioStreamVolume(s, 0.8f);
    PlayAudioStream(s);
    EXPECT_TRUE(IsAudioStreamPlaying(s));
    EXPECT_EQ(fake::stream(1)->volume, 0.8f);

    std::array<int16_t, 8> out{};
    EXPECT_TRUE(fake::pull_audio(4, out.data()));
    EXPECT_THAT(out, ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));

    fake::set_streams_playing(false);  // the device dropped it
    EXPECT_FALSE(IsAudioStreamPlaying(s));
    PauseAudioStream(s);
    PlayAudioStream(s);
    EXPECT_TRUE(IsAudioStreamPlaying(s));

    UnloadAudioStream(s);
    EXPECT_FALSE(fake::pull_audio(4, out.data()));
    EXPECT_THAT(fake::misuse(), IsEmpty());
    PlayAudioStream(s);
    EXPECT_THAT(fake::misuse(), SizeIs(1));

    const fake::Call* load = fake::first(Fn::LoadAudioStream);
    EXPECT_EQ(load->stream, 1);
    EXPECT_EQ(load->sample_rate, 44100u);
    EXPECT_EQ(fake::first(Fn::SetAudioStreamCallback)->callback, &ramp);
    EXPECT_EQ(fake::first(Fn::SetAudioStreamVolume)->volume, 0.8f);
}

// A stream raylib never made is ignored, as raylib ignores a stream without a buffer.
TEST_F(FakeRaylib, AZeroStreamIsIgnored) {
    AudioStream none{};
    PlayAudioStream(none);
    EXPECT_FALSE(IsAudioStreamPlaying(none));
    EXPECT_EQ(fake::first(Fn::PlayAudioStream)->stream, 0);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// ---- Projection ---------------------------------------------------------------------------

// Screen positions that raylib 6.0's own GetWorldToScreenEx gives for these cameras and
// points, read from the real library once. Equality is exact: client tests truncate
// projected positions to pixels, so one float step can move a star or a name plate.
TEST_F(FakeRaylib, WorldToScreenMatchesRaylibToTheLastBit) {
    struct Case {
        Camera3D camera;
        Vector3 point;
        int width, height;
        Vector2 expected;
    };
    constexpr Vector3 UP{0, 1, 0};
    const Camera3D ahead{{0, 0, 0}, {0, 0, -1}, UP, 70, CAMERA_PERSPECTIVE};
    const Camera3D flying{{12.5f, 3.25f, -7.75f}, {11.8856554f, 2.95517969f, -8.48068142f}, UP,
                          70, CAMERA_PERSPECTIVE};
    const Camera3D steep{{-40, 12, 90}, {-39.7541428f, 12.9327393f, 90.2671967f}, UP, 70,
                         CAMERA_PERSPECTIVE};
    const Camera3D ortho{{5, 5, 5}, {0, 0, 0}, UP, 20, CAMERA_ORTHOGRAPHIC};
    const Case cases[] = {
        {ahead, {0, 0, -10}, 1280, 800, {640, 400}},  // straight ahead: the centre
        {ahead, {3, 2, -10}, 1280, 800, {811.377808f, 285.748138f}},  // up is up
        {ahead, {-5, -1, -20}, 1280, 800, {497.185211f, 428.562988f}},
        {ahead, {1, 1, 5}, 1280, 800, {525.748169f, 514.251831f}},  // behind: mirrored
        {ahead, {3, 2, -10}, 1920, 1080, {1191.35999f, 385.76001f}},
        {flying, {0, 0, 0}, 1280, 800, {-2152.68457f, 876.214783f}},
        {flying, {10, 3.85f, -12}, 1280, 800, {745.030518f, 143.29364f}},
        {flying, {412.5f, -80, -300}, 800, 600, {-27247.1465f, -4706.24756f}},
        {steep, {-41, 12.6f, 88}, 1280, 800, {2242.64624f, 6154.31689f}},
        {steep, {0, 0, 0}, 1366, 768, {2635.59595f, 1078.07935f}},
        {ortho, {1, 2, 3}, 1280, 800, {583.431458f, 400}},
        {ortho, {-4, 0, 2}, 1280, 800, {470.294373f, 367.340149f}},
    };
    for (const Case& c : cases) {
        Vector2 got = GetWorldToScreenEx(c.point, c.camera, c.width, c.height);
        EXPECT_EQ(got.x, c.expected.x) << c.point.x << ", " << c.point.y << ", " << c.point.z;
        EXPECT_EQ(got.y, c.expected.y) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

TEST_F(FakeRaylib, WorldToScreenUsesTheCurrentScreenSize) {
    const Camera3D ahead{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 70, CAMERA_PERSPECTIVE};
    SetWindowSize(1920, 1080);
    Vector2 got = GetWorldToScreen({3, 2, -10}, ahead);
    EXPECT_EQ(got.x, 1191.35999f);
    EXPECT_EQ(got.y, 385.76001f);
}

}  // namespace
