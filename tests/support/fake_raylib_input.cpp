// The stand-in's frames of scripted input, and raylib's keyboard, mouse and timing queries
// answered from the current frame.
#include <algorithm>  // std::find, std::erase
#include <cmath>      // std::lround
#include <deque>
#include <functional>
#include <utility>  // std::move

#include "support/fake_raylib.h"

namespace fake {
namespace {

// A queued frame: a whole Input, or edits made to the frame that carries over from the one
// before it (queue_carried_frame).
struct Queued {
    // Used as the whole frame only when edits is empty; a queued carried frame leaves it
    // default-constructed and never reads it.
    Input in;
    // When set, end_of_frame first carries the current frame over with next_frame and then runs
    // this on the result, so the edits see the carried held keys, buttons and mouse position.
    std::function<void()> edits;
};

struct Frames {
    Input current;
    // end_of_frame takes one entry from the front per frame; while this is empty each new frame is
    // a plain carry-over of the last.
    std::deque<Queued> queued;
    uint32_t number = 0;    // frames begun since reset()
    double time = 0.0;      // GetTime, seconds
    int fps = 0;            // GetFPS override; 0 derives it from the frame time
    // Reset to 0 by begin_frame, so each frame's GetCharPressed calls walk the frame's characters
    // from the start.
    size_t next_char = 0;   // GetCharPressed's place in current.chars
    size_t next_key = 0;    // GetKeyPressed's place in current.pressed
    // Cleared at every begin_frame, so it only ever tells what was asked since the current frame
    // began.
    InputRead read;         // what the client asked in the current frame
};

// One function-local instance shared by every call in this file; clear_input resets it by
// assigning a fresh Frames.
Frames& frames() {
    static Frames instance;
    return instance;
}

bool contains(const std::vector<int>& keys, int key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void add_once(std::vector<int>& keys, int key) {
    if (!contains(keys, key)) keys.push_back(key);
}

// A tap (pressed, not held) lets go when the next frame begins.
void carry_over(const std::vector<int>& pressed, const std::vector<int>& held,
                std::vector<int>& next_held, std::vector<int>& next_released) {
    // next_held is overwritten, not merged; for example pressed {A, B} and held {B} give next_held
    // {B} and add A to next_released once.
    next_held = held;
    for (int k : pressed) {
        if (!contains(held, k)) add_once(next_released, k);
    }
}

}  // namespace

Input& input() { return frames().current; }

const InputRead& input_read() { return frames().read; }

bool key_was_read(int key) { return contains(frames().read.keys, key); }

uint32_t frame_number() { return frames().number; }

// Replaces the current frame wholesale, so keys held before stay down only if the new Input lists
// them.
void begin_frame(const Input& in) {
    Frames& f = frames();
    f.current = in;
    f.next_char = 0;
    f.next_key = 0;
    // Emptied in place: the lists keep their capacity, so a steady frame allocates nothing.
    f.read.keys.clear();
    f.read.buttons.clear();
    // Flags the client only sets by reading, so each frame's record starts all false.
    f.read.mouse_delta = f.read.mouse_position = f.read.wheel = f.read.typed = false;
    f.number++;
    // The clock accumulates frame times: three frames of 0.5 s after reset() give GetTime 1.5.
    f.time += in.frame_time;
    // A resize therefore reports IsWindowResized only until the next frame begins; should_close,
    // set below, is never cleared here and stays set.
    detail::window_state().resized = false;
    if (in.close_window) detail::window_state().should_close = true;
}

// Keeps held keys and buttons, releases taps, and keeps the mouse position and frame time; every
// other field takes Input's defaults, so per-frame input such as the wheel starts over. The
// returned reference lets a test edit the new frame.
Input& next_frame() {
    const Input& now = frames().current;
    Input next;
    carry_over(now.pressed, now.held, next.held, next.released);
    carry_over(now.buttons_pressed, now.buttons_held, next.buttons_held, next.buttons_released);
    next.mouse = now.mouse;
    next.frame_time = now.frame_time;
    begin_frame(next);
    return frames().current;
}

void queue_frame(const Input& in) { frames().queued.push_back(Queued{in, {}}); }

void queue_carried_frame(std::function<void()> edits) {
    frames().queued.push_back(Queued{Input{}, std::move(edits)});
}

// Unlike hold, duplicates are kept; a pressed key is already down in IsKeyDown, and next_frame
// releases it unless it is also held.
void press(int key) { frames().current.pressed.push_back(key); }

void hold(int key) { add_once(frames().current.held, key); }

// Leaves the key in pressed, so a key both pressed and released in one frame still reads as
// pressed and down.
void release(int key) {
    Input& in = frames().current;
    std::erase(in.held, key);
    add_once(in.released, key);
}

void repeat(int key) { add_once(frames().current.repeated, key); }

void type_codepoint(int codepoint) { frames().current.chars.push_back(codepoint); }

void press_typing(int key, int codepoint) {
    press(key);
    type_codepoint(codepoint);
}

// UTF-8 to code points; a malformed sequence gives '?' for its first byte, as raylib's
// decoder does.
void type(std::string_view utf8) {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        // Lead byte 0xxxxxxx, 110xxxxx, 1110xxxx or 11110xxx gives the sequence length; a stray
        // continuation byte or 0xF8 and above gives 0 and counts as malformed.
        int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3
                   : (*p & 0xF8) == 0xF0 ? 4 : 0;
        // A sequence cut short by the end of the string is malformed too.
        bool ok = length > 0 && end - p >= length;
        for (int i = 1; ok && i < length; i++) ok = (p[i] & 0xC0) == 0x80;
        if (!ok) {
            type_codepoint('?');
            // Advancing one byte, not the whole claimed length, lets the next valid sequence
            // decode normally.
            p++;
            continue;
        }
        // Masks off the lead byte's length bits: 0x7F >> 2 is 0x1F for two bytes; for the bytes C3
        // A9 that keeps 0x03, and the loop gives (0x03 << 6) | 0x29 = 0xE9.
        int cp = length == 1 ? p[0] : p[0] & (0x7F >> length);
        for (int i = 1; i < length; i++) cp = (cp << 6) | (p[i] & 0x3F);
        type_codepoint(cp);
        p += length;
    }
}

void move_mouse_to(float x, float y) {
    Input& in = frames().current;
    // The delta adds up over moves in one frame: from (0, 0) to (10, 0) and then to (15, 5) leaves
    // it at (15, 5).
    in.mouse_delta.x += x - in.mouse.x;
    in.mouse_delta.y += y - in.mouse.y;
    in.mouse = {x, y};
}

void move_mouse_by(float dx, float dy) {
    Input& in = frames().current;
    move_mouse_to(in.mouse.x + dx, in.mouse.y + dy);
}

void click(int button) { frames().current.buttons_pressed.push_back(button); }

void hold_button(int button) { add_once(frames().current.buttons_held, button); }

void release_button(int button) {
    Input& in = frames().current;
    std::erase(in.buttons_held, button);
    add_once(in.buttons_released, button);
}

// Adds to the frame's wheel, so two scrolls of 1 in one frame read as 2.
void scroll(float wheel) { frames().current.wheel += wheel; }

void set_frame_time(float seconds) { frames().current.frame_time = seconds; }

// Replaces the accumulated clock; the next begin_frame adds its frame time to this value.
void set_time(double seconds) { frames().time = seconds; }

void set_fps(int fps) { frames().fps = fps; }

namespace detail {

// Also empties the queue and zeroes the frame number, clock and FPS override.
void clear_input() { frames() = Frames{}; }

void end_of_frame() {
    Frames& f = frames();
    if (f.queued.empty()) {
        next_frame();
        return;
    }
    Queued q = std::move(f.queued.front());
    f.queued.pop_front();
    if (q.edits) {
        next_frame();
        q.edits();
    } else {
        // A whole queued Input replaces the frame without carry-over, so held keys from before are
        // gone unless it lists them.
        begin_frame(q.in);
    }
}

void warp_mouse(int x, int y) {
    Input& in = frames().current;
    in.mouse = {static_cast<float>(x), static_cast<float>(y)};
    // Moves made earlier in the frame no longer count; moves made after the warp add up from zero
    // again.
    in.mouse_delta = {0.0f, 0.0f};
}

}  // namespace detail
}  // namespace fake

// ---- raylib: keyboard ---------------------------------------------------------------------

using fake::frames;

namespace {

// Notes a query in the frame's record of what the client read.
void note_key(int key) { fake::add_once(frames().read.keys, key); }
// add_once keeps each key or button once however often the client asks.
void note_button(int button) { fake::add_once(frames().read.buttons, button); }

}  // namespace

bool IsKeyPressed(int key) {
    note_key(key);
    return fake::contains(frames().current.pressed, key);
}

bool IsKeyPressedRepeat(int key) {
    note_key(key);
    return fake::contains(frames().current.repeated, key);
}

// A key tapped this frame counts as down even though it is not in held.
bool IsKeyDown(int key) {
    note_key(key);
    const fake::Input& in = frames().current;
    return fake::contains(in.pressed, key) || fake::contains(in.held, key);
}

bool IsKeyReleased(int key) {
    note_key(key);
    return fake::contains(frames().current.released, key);
}

// Goes through IsKeyDown, so asking if a key is up also notes it as read.
bool IsKeyUp(int key) { return !IsKeyDown(key); }

// Hands out the frame's pressed keys in order, one per call, then 0; duplicates in pressed come
// out each time. Only the typed flag is noted, not the keys.
int GetKeyPressed(void) {
    fake::Frames& f = frames();
    f.read.typed = true;
    return f.next_key < f.current.pressed.size() ? f.current.pressed[f.next_key++] : 0;
}

int GetCharPressed(void) {
    fake::Frames& f = frames();
    f.read.typed = true;
    return f.next_char < f.current.chars.size() ? f.current.chars[f.next_char++] : 0;
}

// ---- raylib: mouse ------------------------------------------------------------------------

Vector2 GetMousePosition(void) {
    frames().read.mouse_position = true;
    return frames().current.mouse;
}

int GetMouseX(void) {
    frames().read.mouse_position = true;
    // The cast truncates toward zero: 10.9 gives 10 and -0.5 gives 0.
    return static_cast<int>(frames().current.mouse.x);
}

int GetMouseY(void) {
    frames().read.mouse_position = true;
    return static_cast<int>(frames().current.mouse.y);
}

Vector2 GetMouseDelta(void) {
    frames().read.mouse_delta = true;
    return frames().current.mouse_delta;
}

bool IsMouseButtonPressed(int button) {
    note_button(button);
    return fake::contains(frames().current.buttons_pressed, button);
}

bool IsMouseButtonDown(int button) {
    note_button(button);
    const fake::Input& in = frames().current;
    return fake::contains(in.buttons_pressed, button) || fake::contains(in.buttons_held, button);
}

bool IsMouseButtonReleased(int button) {
    note_button(button);
    return fake::contains(frames().current.buttons_released, button);
}

bool IsMouseButtonUp(int button) { return !IsMouseButtonDown(button); }

float GetMouseWheelMove(void) {
    frames().read.wheel = true;
    return frames().current.wheel;
}

// ---- raylib: timing -----------------------------------------------------------------------

float GetFrameTime(void) { return frames().current.frame_time; }

double GetTime(void) { return frames().time; }

int GetFPS(void) {
    const fake::Frames& f = frames();
    // A non-zero override wins; otherwise the frame time decides, so 0.02 s gives lround(50.0) =
    // 50, and a zero or negative frame time gives 0.
    if (f.fps != 0) return f.fps;
    float dt = f.current.frame_time;
    return dt > 0.0f ? static_cast<int>(std::lround(1.0f / dt)) : 0;
}
