// The stand-in's window: size, full screen, monitor, cursor, the exit key and the other
// process-wide switches raylib keeps for the window.
#include <algorithm>  // std::max

#include "support/fake_raylib.h"

namespace fake {
namespace {

WindowState& state() {
    static WindowState instance;
    return instance;
}

}  // namespace

const WindowState& window() { return state(); }

void request_close() { state().should_close = true; }

void window_fails_to_open() { state().open_fails = true; }

// The window manager keeps a user's resize within the minimum size.
void resize_window(int width, int height) {
    WindowState& w = state();
    w.width = std::max(width, w.min_width);
    w.height = std::max(height, w.min_height);
    w.resized = true;
}

void set_monitor_size(int width, int height) {
    state().monitor_width = width;
    state().monitor_height = height;
}

void set_cursor_on_screen(bool on_screen) { state().cursor_on_screen = on_screen; }

namespace detail {

WindowState& window_state() { return state(); }

void clear_window_state() {
    WindowState& w = state();
    w = WindowState{};
    w.width = DEFAULT_WIDTH;
    w.height = DEFAULT_HEIGHT;
    w.monitor_width = DEFAULT_MONITOR_WIDTH;
    w.monitor_height = DEFAULT_MONITOR_HEIGHT;
    w.exit_key = KEY_ESCAPE;
    w.trace_log_level = LOG_INFO;
    w.cursor_on_screen = true;
}

}  // namespace detail
}  // namespace fake

using fake::Fn;
using fake::detail::record;

// ---- raylib: window -----------------------------------------------------------------------

void InitWindow(int width, int height, const char* title) {
    fake::Call& c = record(Fn::InitWindow);
    c.width = width;
    c.height = height;
    fake::detail::copy_text(c, title);
    fake::WindowState& w = fake::state();
    if (w.ready) fake::detail::note_misuse("InitWindow while the window is open");
    if (w.open_fails) return;  // raylib returns without a window and without a graphics context
    w.ready = true;
    w.width = width;
    w.height = height;
    w.title = title != nullptr ? title : "";
}

void CloseWindow(void) {
    record(Fn::CloseWindow);
    fake::WindowState& w = fake::state();
    if (!w.ready) fake::detail::note_misuse("CloseWindow without an open window");
    w.ready = false;
}

bool WindowShouldClose(void) {
    fake::WindowState& w = fake::state();
    // raylib answers true while no window is open, so a loop never runs without one.
    if (!w.ready) return true;
    // The exit key closes the window from the frame it is pressed in, as in raylib.
    if (w.exit_key != KEY_NULL && IsKeyPressed(w.exit_key)) w.should_close = true;
    return w.should_close;
}

bool IsWindowReady(void) { return fake::state().ready; }

void SetConfigFlags(unsigned int flags) {
    record(Fn::SetConfigFlags).value = static_cast<int>(flags);
    if (fake::state().ready) {
        fake::detail::note_misuse("SetConfigFlags after InitWindow: the flags have no effect");
    }
    fake::state().config_flags |= flags;
}

void SetWindowMinSize(int width, int height) {
    fake::Call& c = record(Fn::SetWindowMinSize);
    c.width = width;
    c.height = height;
    // GLFW asserts on a window that does not exist.
    if (!fake::state().ready) fake::detail::note_misuse("SetWindowMinSize without an open window");
    fake::state().min_width = width;
    fake::state().min_height = height;
}

void SetWindowSize(int width, int height) {
    fake::Call& c = record(Fn::SetWindowSize);
    c.width = width;
    c.height = height;
    fake::state().width = width;
    fake::state().height = height;
}

void SetWindowTitle(const char* title) {
    fake::detail::copy_text(record(Fn::SetWindowTitle), title);
    fake::state().title = title != nullptr ? title : "";
}

void SetTargetFPS(int fps) {
    record(Fn::SetTargetFPS).value = fps;
    fake::state().target_fps = fps;
}

void SetExitKey(int key) {
    record(Fn::SetExitKey).value = key;
    fake::state().exit_key = key;
}

int GetScreenWidth(void) { return fake::state().width; }

int GetScreenHeight(void) { return fake::state().height; }

int GetRenderWidth(void) { return fake::state().width; }

int GetRenderHeight(void) { return fake::state().height; }

bool IsWindowFullscreen(void) { return fake::state().fullscreen; }

// Like raylib's, the toggle keeps the window's size; the caller sizes it.
void ToggleFullscreen(void) {
    record(Fn::ToggleFullscreen);
    fake::state().fullscreen = !fake::state().fullscreen;
}

bool IsWindowResized(void) { return fake::state().resized; }

bool IsWindowFocused(void) { return true; }

bool IsWindowMinimized(void) { return false; }

int GetCurrentMonitor(void) { return 0; }

int GetMonitorCount(void) { return 1; }

int GetMonitorWidth(int monitor) { return monitor == 0 ? fake::state().monitor_width : 0; }

int GetMonitorHeight(int monitor) { return monitor == 0 ? fake::state().monitor_height : 0; }

void SetTraceLogLevel(int logLevel) {
    record(Fn::SetTraceLogLevel).value = logLevel;
    fake::state().trace_log_level = logLevel;
}

void SetTraceLogCallback(TraceLogCallback callback) {
    record(Fn::SetTraceLogCallback).value = callback != nullptr;
}

void OpenURL(const char* url) { fake::detail::copy_text(record(Fn::OpenURL), url); }

// ---- raylib: cursor -----------------------------------------------------------------------

// raylib 6.0 puts the mouse at the window's centre when it frees or captures the cursor
// (SetMousePosition, which also makes the previous position the new one): the position
// changes at once, the delta of the rest of the frame is 0, and the next frame starts there.
void EnableCursor(void) {
    record(Fn::EnableCursor);
    fake::state().cursor_hidden = false;
    fake::detail::warp_mouse(fake::state().width / 2, fake::state().height / 2);
}

void DisableCursor(void) {
    record(Fn::DisableCursor);
    fake::state().cursor_hidden = true;
    fake::detail::warp_mouse(fake::state().width / 2, fake::state().height / 2);
}

void ShowCursor(void) {
    record(Fn::ShowCursor);
    fake::state().cursor_hidden = false;
}

void HideCursor(void) {
    record(Fn::HideCursor);
    fake::state().cursor_hidden = true;
}

bool IsCursorHidden(void) { return fake::state().cursor_hidden; }

bool IsCursorOnScreen(void) { return fake::state().cursor_on_screen; }
