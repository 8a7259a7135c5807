// The raylib stand-in the unit tests link instead of raylib: scripted input, a recording of
// every call with an effect, and just enough window, font, texture and audio state for the
// client to run without a display or a sound card.
//
// Usage:
//
//     #include "support/fake_raylib.h"
//
//     TEST(Menu, EscapeOpensTheMenu) {
//         fake::reset();                    // 1280 x 800, dt 1/60, no input, nothing recorded
//         fake::press(KEY_ESCAPE);          // a press edge in the current frame
//         fake::hold(KEY_W);                // down from now until fake::release(KEY_W)
//         fake::type("hi");                 // GetCharPressed gives 'h', 'i', then 0
//         update(GetFrameTime());
//         EXPECT_EQ(fake::count(fake::Fn::EnableCursor), 1);
//
//         fake::next_frame();               // edges cleared; held keys, mouse and dt stay
//         fake::set_frame_time(0.5f);
//         update(GetFrameTime());
//
//         fake::Input in;                   // or describe a whole frame at once
//         in.pressed = {KEY_ENTER};
//         in.mouse = {100, 40};
//         fake::begin_frame(in);
//         draw();
//         const fake::Call* label = fake::find_text("Login");
//         ASSERT_NE(label, nullptr);
//         EXPECT_EQ(label->pos[0].x, 120);
//     }
//
// Frames. The current frame is one Input: the keys and mouse buttons with a press or release
// edge, those held down, the typed code points, the mouse, the wheel and the frame time. The
// helpers below edit the current frame. next_frame() begins the next one as a device would:
// edges, typed characters, the wheel and the mouse delta are gone, a key that was pressed
// but not held gets its release edge, and held keys and buttons, the mouse position and the
// frame time carry over. begin_frame(in) makes a whole Input current instead. EndDrawing
// ends the frame like raylib's: it begins the next Input queued with queue_frame(), or calls
// next_frame() when none is queued. So a main loop of update() and draw() walks through a
// queued script one frame per iteration.
//
// Input read. Every keyboard and mouse query notes what it asked in input_read(), emptied when
// a frame begins, so that a test can assert which input a branch of the client looked at.
//
// Time. GetFrameTime() is the current frame's frame_time. GetTime() starts at 0 and each
// frame begun adds its frame_time; set_time() moves the clock, which goes on from there.
//
// Text measure. Every glyph of a loaded font is size / 2 wide and size high: MeasureTextEx of
// n code points (UTF-8 decoded) is (n * size / 2 + (n - 1) * spacing, size), and (0, 0) for
// an empty text or a font whose texture id is 0, as raylib gives. The built-in font (texture
// DEFAULT_FONT_TEXTURE_ID) is wider, size * 3 / 5 per glyph, so code that measures with it
// instead of the loaded font gets other numbers. MeasureText uses the built-in font the way
// raylib does: size at least 10, spacing size / 10 (integer), result truncated. There is no
// line breaking: '\n' counts as one glyph.
//
// Cursor. EnableCursor and DisableCursor move the mouse to the window's centre, as raylib
// 6.0 does: the position changes at once, the delta is 0 for the rest of the frame, and the
// next frame begins there.
//
// Fonts. LoadFontEx(path, ...) succeeds only for the paths given to font_files_present();
// every other path gives a Font with texture id 0. GetFontDefault() gives a font whose
// texture id is DEFAULT_FONT_TEXTURE_ID.
//
// Images and textures. LoadImageFromMemory reads only the width and height of a PNG's IHDR
// chunk (bytes 16 to 23, big-endian) after the PNG signature; anything else gives an empty
// image. The image's data pointer is non-null but no pixel is decoded. LoadTextureFromImage
// gives a fresh texture id (never 0, never the default font's) of the image's size.
//
// Audio. LoadAudioStream gives a stream with the asked format and a buffer pointer of the
// stand-in's own. pull_audio() calls the stream's callback on the caller's thread, as the
// audio device's thread would. IsAudioStreamPlaying follows Play/Stop/Pause/Resume, and
// set_streams_playing() changes it behind the client's back (a device that stopped).
//
// 3D. GetWorldToScreen and GetWorldToScreenEx compute what raylib computes: the look-at view
// matrix, the projection (perspective with fovy in degrees, or orthographic) with raylib
// 6.0's clipping planes (near 0.05, far 1000), then the normalised device coordinates to
// pixels with y downward; the results match the real library's to the last bit.
//
// Recording. Every call with an effect (drawing, modes, window, cursor, font, texture and
// audio calls; not the queries) is appended to a log as a Call; see Call for which fields
// each function fills. Queries: calls(), count(), first(), nth(), last(), find_text(),
// texts_equal(), texts_containing(), sequence(), sequence_of(), index_of().
//
// Window. WindowShouldClose() is true while no window is open (raylib's answer), and with a
// window once request_close() or an Input's close_window asked
// for it, or, as in raylib, once the exit key (ESC until SetExitKey) is pressed.
// ToggleFullscreen keeps the window's size, as raylib's does; SetWindowSize sets it at once.
//
// Misuse. Calls that raylib would take badly are collected as messages in misuse(): drawing
// outside BeginDrawing/EndDrawing, 3D drawing outside BeginMode3D, unbalanced Begin/End
// pairs, SetConfigFlags after InitWindow, a second InitWindow, unloading a texture, font,
// image or stream that is not loaded, using a stream after unloading it, loading a stream
// before InitAudioDevice. A test can expect misuse() to be empty.
//
// Everything is process-wide and, apart from pull_audio(), main-thread only, like raylib.
#pragma once

#include <raylib.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

constexpr int DEFAULT_WIDTH = 1280;    // window size after reset(), pixels
constexpr int DEFAULT_HEIGHT = 800;
constexpr int DEFAULT_MONITOR_WIDTH = 1920;  // the one monitor's size after reset()
constexpr int DEFAULT_MONITOR_HEIGHT = 1080;
constexpr float DEFAULT_FRAME_TIME = 1.0f / 60.0f;
constexpr unsigned int DEFAULT_FONT_TEXTURE_ID = 2;  // texture of GetFontDefault()
constexpr int MAX_STREAMS = 8;        // audio streams loaded at once
constexpr int TEXT_CAPACITY = 512;    // bytes of text kept per Call, terminator included

// One frame of input. Keys are raylib KeyboardKey values, buttons MouseButton values.
struct Input {
    std::vector<int> pressed;           // press edge this frame; also down this frame
    std::vector<int> held;              // down this frame and, after next_frame(), the next
    std::vector<int> released;          // release edge this frame
    std::vector<int> repeated;          // auto-repeat edge (IsKeyPressedRepeat)
    std::vector<int> chars;             // code points for GetCharPressed, first out first
    Vector2 mouse{0.0f, 0.0f};          // cursor position, pixels
    Vector2 mouse_delta{0.0f, 0.0f};    // GetMouseDelta
    std::vector<int> buttons_pressed;   // press edge this frame; also down this frame
    std::vector<int> buttons_held;      // down this frame and the next
    std::vector<int> buttons_released;  // release edge this frame
    float wheel = 0.0f;                 // GetMouseWheelMove
    float frame_time = DEFAULT_FRAME_TIME;  // GetFrameTime, seconds
    bool close_window = false;          // WindowShouldClose is true from this frame on
};

// Every raylib function the stand-in records, named as in raylib.
enum class Fn : uint8_t {
    // window and timing
    InitWindow, CloseWindow, SetConfigFlags, SetWindowMinSize, SetWindowSize, SetWindowTitle,
    SetTargetFPS, SetExitKey, ToggleFullscreen, SetTraceLogLevel, SetTraceLogCallback, OpenURL,
    // cursor
    EnableCursor, DisableCursor, ShowCursor, HideCursor,
    // frame and modes
    BeginDrawing, EndDrawing, ClearBackground, BeginBlendMode, EndBlendMode, BeginScissorMode,
    EndScissorMode, BeginMode3D, EndMode3D,
    // 2D drawing
    DrawPixel, DrawPixelV, DrawLine, DrawLineV, DrawLineEx, DrawRectangle, DrawRectangleV,
    DrawRectangleRec, DrawRectangleLines, DrawRectangleLinesEx, DrawRectangleRounded,
    DrawRectangleGradientV, DrawRectangleGradientH, DrawCircle, DrawCircleV, DrawCircleLines,
    DrawRing, DrawTriangle, DrawTexture, DrawTextureEx, DrawTextureRec, DrawTexturePro,
    DrawTextEx, DrawText,
    // 3D drawing
    DrawSphere, DrawSphereEx, DrawSphereWires, DrawLine3D, DrawCircle3D, DrawCube, DrawPoint3D,
    // fonts, images, textures
    LoadFontEx, LoadFont, GetFontDefault, UnloadFont, LoadImageFromMemory, UnloadImage,
    LoadTextureFromImage, UnloadTexture, SetTextureFilter,
    // audio
    InitAudioDevice, CloseAudioDevice, SetMasterVolume, LoadAudioStream, UnloadAudioStream,
    SetAudioStreamCallback, SetAudioStreamVolume, PlayAudioStream, StopAudioStream,
    PauseAudioStream, ResumeAudioStream,
};

const char* name(Fn fn);
std::ostream& operator<<(std::ostream& out, Fn fn);

// One recorded call. Fields a function does not use stay zero. Integer coordinates are
// stored as floats (exact for any screen size).
//
//   window   InitWindow: width, height, text (title). SetWindowSize, SetWindowMinSize: width,
//            height. SetWindowTitle, OpenURL: text. SetConfigFlags, SetTargetFPS,
//            SetExitKey, SetTraceLogLevel, BeginBlendMode: value. SetTraceLogCallback:
//            value (1 when a callback was given).
//   frame    ClearBackground: color. BeginScissorMode: rect. BeginMode3D: camera.
//   2D       DrawPixel(V): pos[0], color. DrawLine(V): pos[0] start, pos[1] end, color.
//            DrawLineEx: also thick. DrawRectangle, DrawRectangleV, DrawRectangleRec,
//            DrawRectangleLines: rect, color. DrawRectangleLinesEx: rect, thick, color.
//            DrawRectangleRounded: rect, roundness, segments, color.
//            DrawRectangleGradientV/H: rect, color (top/left), color2 (bottom/right).
//            DrawCircle(V), DrawCircleLines: pos[0] centre, radius, color. DrawRing: pos[0],
//            inner_radius, radius (outer), start_angle, end_angle, segments, color.
//            DrawTriangle: pos[0..2] in argument order, color.
//   texture  DrawTexture: texture, pos[0], color (tint). DrawTextureEx: texture, pos[0],
//            rotation, scale, color. DrawTextureRec: texture, source, pos[0], color.
//            DrawTexturePro: texture, source, rect (dest), pos[0] (origin), rotation, color.
//   text     DrawTextEx: texture (the font's), text, pos[0], font_size, spacing, color.
//            DrawText: the same with the built-in font and raylib's spacing size / 10.
//   3D       DrawSphere: v[0] centre, radius, color. DrawSphereEx/Wires: also rings, slices.
//            DrawLine3D: v[0] start, v[1] end, color. DrawCircle3D: v[0] centre, radius,
//            v[1] rotation axis, rotation (degrees), color. DrawCube: v[0] position,
//            v[1] (width, height, length), color. DrawPoint3D: v[0], color.
//   assets   LoadFontEx: text (path), font_size, value (codepoint count), codepoint_list
//            (a list was given), texture (the result's). LoadFont: text, texture.
//            GetFontDefault, UnloadFont, UnloadTexture: texture. LoadImageFromMemory:
//            text (file type), value (byte count), width, height (the result's).
//            UnloadImage: width, height. LoadTextureFromImage: texture, width, height (the
//            result's). SetTextureFilter: texture, value (filter).
//   audio    LoadAudioStream: stream (the result's), sample_rate, sample_size, channels.
//            UnloadAudioStream, Play/Stop/Pause/ResumeAudioStream: stream.
//            SetAudioStreamCallback: stream, callback. SetAudioStreamVolume: stream, volume.
//            SetMasterVolume: volume.
//
// stream is the stand-in's number of the stream (1 for the first loaded since reset(), ...)
// and 0 for a stream it did not make.
struct Call {
    Fn fn;
    uint32_t frame;        // frames begun since reset() when the call was made
    Rectangle rect;
    Rectangle source;
    Vector2 pos[3];
    Vector3 v[2];
    Color color;
    Color color2;
    float radius, inner_radius, thick, roundness, rotation, scale;
    float start_angle, end_angle;
    float font_size, spacing;
    float volume;
    int width, height;
    int value;
    int segments, rings, slices;
    bool codepoint_list;
    unsigned int texture;  // texture id
    Camera3D camera;
    int stream;
    unsigned int sample_rate, sample_size, channels;
    AudioCallback callback;
    char text[TEXT_CAPACITY];  // cut to TEXT_CAPACITY - 1 bytes
};

std::ostream& operator<<(std::ostream& out, const Call& call);

// ---- Set-up -------------------------------------------------------------------------------

// Everything back to the start: no InitWindow yet, but a 1280 x 800 screen size all the same
// so that drawing code runs without one; not full screen, on a 1920 x 1080 monitor; exit key
// ESC as in raylib; frame time 1/60 s, clock 0, frame 0, no input, mouse at (0, 0),
// cursor visible and on screen; no font file present, no texture or stream loaded, the audio
// device closed; an empty log, no misuse; recording on.
void reset();

// Only these paths load with LoadFontEx/LoadFont; replaces the earlier set.
void font_files_present(std::initializer_list<std::string_view> paths);
void font_files_present(const std::vector<std::string>& paths);

// ---- Frames -------------------------------------------------------------------------------

Input& input();                 // the current frame, to edit in place
void begin_frame(const Input& in);  // makes in the current frame
Input& next_frame();            // begins the next frame from the current one (see the top)
void queue_frame(const Input& in);  // EndDrawing begins queued frames in order
// Queues a frame that begins like next_frame() from whatever frame precedes it (held keys,
// held buttons and the mouse position carry over) and then runs edits, which change it with
// the helpers below (press, move_mouse_to, release_button, ...). A drag is a run of these.
void queue_carried_frame(std::function<void()> edits);
uint32_t frame_number();        // frames begun since reset()

// Keyboard, in the current frame.
void press(int key);            // press edge; down this frame only, unless also held
void hold(int key);             // down from now on, without a press edge
void release(int key);          // no longer down, with a release edge
void repeat(int key);           // auto-repeat edge
void type(std::string_view utf8);   // appends the text's code points to the character queue
void type_codepoint(int codepoint);
// A key as a keyboard gives it: the press edge and its character in the same frame.
void press_typing(int key, int codepoint);

// Mouse, in the current frame.
void move_mouse_to(float x, float y);  // sets the position; the delta grows by the move
void move_mouse_by(float dx, float dy);  // moves the position and grows the delta
void click(int button = MOUSE_BUTTON_LEFT);  // press edge; down this frame only
void hold_button(int button = MOUSE_BUTTON_LEFT);
void release_button(int button = MOUSE_BUTTON_LEFT);
void scroll(float wheel);

// Frame time from the current frame on; the clock.
void set_frame_time(float seconds);
void set_time(double seconds);
void set_fps(int fps);  // GetFPS; 0 (the default) derives it from the frame time

// Window and monitor, as the user or the system would change them.
void request_close();                  // WindowShouldClose is true until reset()
// InitWindow leaves no window, as raylib does when the display cannot be opened.
void window_fails_to_open();
void resize_window(int width, int height);  // a user resize: IsWindowResized this frame
void set_monitor_size(int width, int height);
void set_cursor_on_screen(bool on_screen);

// Audio device behaviour.
void set_streams_playing(bool playing);  // every loaded stream starts or stops playing
// Calls the newest loaded stream's callback for frames frames into out, as the device's
// thread does. Returns false (and writes nothing) when no stream has a callback. Safe to call
// from another thread while the main thread runs the client.
bool pull_audio(unsigned int frames, int16_t* out);

// Turns recording off (for benchmarks: the calls then cost almost nothing) or back on.
void set_recording(bool on);

// ---- Input the client read ----------------------------------------------------------------

// What the client asked the keyboard and mouse in the current frame, so that a test can tell
// which branch read which input (a menu frame reads no movement keys). Emptied whenever a
// frame begins and by reset().
struct InputRead {
    std::vector<int> keys;        // keys asked about by any IsKey* query, each once, in order
    std::vector<int> buttons;     // mouse buttons asked about by any IsMouseButton* query
    bool mouse_delta = false;     // GetMouseDelta
    bool mouse_position = false;  // GetMousePosition, GetMouseX, GetMouseY
    bool wheel = false;           // GetMouseWheelMove
    bool typed = false;           // GetCharPressed, GetKeyPressed
};
const InputRead& input_read();
bool key_was_read(int key);

// ---- State the client set -----------------------------------------------------------------

struct WindowState {
    bool ready;               // between InitWindow and CloseWindow
    bool open_fails;          // InitWindow makes no window (window_fails_to_open)
    int width, height;        // GetScreenWidth/Height; 1280 x 800 even before InitWindow
    int min_width, min_height;  // SetWindowMinSize
    bool fullscreen;
    bool resized;             // IsWindowResized this frame
    int monitor_width, monitor_height;
    unsigned int config_flags;
    int target_fps;
    int exit_key;             // KEY_ESCAPE until SetExitKey
    int trace_log_level;
    bool cursor_hidden;
    bool cursor_on_screen;
    bool should_close;        // set by request_close(), close_window or the exit key
    bool drawing;             // between BeginDrawing and EndDrawing
    bool in_mode_3d;
    std::string title;
};
const WindowState& window();

struct StreamState {
    bool loaded;
    unsigned int sample_rate, sample_size, channels;
    AudioCallback callback;
    float volume;             // 1 until SetAudioStreamVolume
    bool playing;
    bool paused;
};
bool audio_device_ready();
const StreamState* stream(int number);  // by the stand-in's number; null when never loaded
int live_textures();   // textures loaded and not yet unloaded, fonts' included
int live_images();

// ---- The log ------------------------------------------------------------------------------

std::span<const Call> calls();
void clear_calls();
int count(Fn fn);
const Call* nth(Fn fn, int n);   // the n-th call (from 0) of fn, or null
const Call* first(Fn fn);
const Call* last(Fn fn);
int index_of(Fn fn, int n = 0);  // position in calls() of the n-th call of fn, or -1
// DrawTextEx and DrawText calls by their text.
const Call* find_text(std::string_view text);  // the first whose text equals text, or null
std::vector<const Call*> texts_equal(std::string_view text);
std::vector<const Call*> texts_containing(std::string_view part);
// The functions called, in order; sequence_of keeps only the functions listed.
std::vector<Fn> sequence();
std::vector<Fn> sequence_of(std::initializer_list<Fn> kept);

// Messages about calls raylib would take badly, in order; cleared by reset().
const std::vector<std::string>& misuse();

// ---- Pure helpers the stand-in's own 3D functions use ---------------------------------------

Matrix look_at(Vector3 eye, Vector3 target, Vector3 up);
Matrix projection(const Camera3D& camera, int width, int height);

}  // namespace fake

// ---- Shared by the stand-in's own files; tests do not use it --------------------------------
namespace fake::detail {

// Appends a zero-filled Call for fn and returns it, or returns a scratch Call when recording
// is off, so that callers fill it either way.
Call& record(Fn fn);
void copy_text(Call& call, const char* text);
void note_misuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Misuse checks shared by every drawing function.
void check_2d(Fn fn);
void check_3d(Fn fn);

// Texture ids: fresh ones and the set that is loaded.
unsigned int new_texture_id();
void texture_loaded(unsigned int id);
bool texture_unloaded(unsigned int id);  // false when id was not loaded

// Frames: EndDrawing's end of the frame.
void end_of_frame();
// The mouse put somewhere by the program (raylib's SetMousePosition): no delta.
void warp_mouse(int x, int y);

WindowState& window_state();
void clear_input();
void clear_window_state();
void clear_assets();
void clear_audio();
int utf8_length(const char* text);

}  // namespace fake::detail
