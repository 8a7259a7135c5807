// The stand-in's log of calls, its queries, the misuse messages and reset().
#include "support/fake_raylib.h"

#include <algorithm>  // std::min
#include <cstdarg>    // va_list
#include <cstdio>     // vsnprintf
#include <cstring>    // memcpy, strlen
#include <ostream>

namespace fake {
namespace {

// reset() reserves this many entries, so up to 16384 calls append without the vector reallocating
// and moving earlier Calls.
constexpr size_t RESERVED_CALLS = 1 << 14;  // a full world frame's worth without regrowing

// Process-wide state behind every query below: record() appends to calls while recording is true
// and reuses scratch otherwise; misuse collects note_misuse() messages in the order they were
// raised.
struct Log {
    std::vector<Call> calls;
    bool recording = true;
    Call scratch{};  // filled and dropped while recording is off
    std::vector<std::string> misuse;
};

// A function-local static is built on first use, so any translation unit can log calls during
// static initialisation without depending on construction order.
Log& log() {
    static Log instance;
    return instance;
}

// Indexed by Fn's underlying value, so the names must stay in the enum's order.
constexpr const char* FN_NAMES[] = {
    "InitWindow", "CloseWindow", "SetConfigFlags", "SetWindowMinSize", "SetWindowSize",
    "SetWindowTitle", "SetTargetFPS", "SetExitKey", "ToggleFullscreen", "SetTraceLogLevel",
    "SetTraceLogCallback", "OpenURL",
    "EnableCursor", "DisableCursor", "ShowCursor", "HideCursor",
    "BeginDrawing", "EndDrawing", "ClearBackground", "BeginBlendMode", "EndBlendMode",
    "BeginScissorMode", "EndScissorMode", "BeginMode3D", "EndMode3D",
    "DrawPixel", "DrawPixelV", "DrawLine", "DrawLineV", "DrawLineEx", "DrawRectangle",
    "DrawRectangleV", "DrawRectangleRec", "DrawRectangleLines", "DrawRectangleLinesEx",
    "DrawRectangleRounded", "DrawRectangleGradientV", "DrawRectangleGradientH", "DrawCircle",
    "DrawCircleV", "DrawCircleLines", "DrawRing", "DrawTriangle", "DrawTexture",
    "DrawTextureEx", "DrawTextureRec", "DrawTexturePro", "DrawTextEx", "DrawText",
    "DrawSphere", "DrawSphereEx", "DrawSphereWires", "DrawLine3D", "DrawCircle3D", "DrawCube",
    "DrawPoint3D",
    "LoadFontEx", "LoadFont", "GetFontDefault", "UnloadFont", "LoadImageFromMemory",
    "UnloadImage", "LoadTextureFromImage", "UnloadTexture", "SetTextureFilter",
    "InitAudioDevice", "CloseAudioDevice", "SetMasterVolume", "LoadAudioStream",
    "UnloadAudioStream", "SetAudioStreamCallback", "SetAudioStreamVolume", "PlayAudioStream",
    "StopAudioStream", "PauseAudioStream", "ResumeAudioStream",
};
// This counts names against the last enumerator only; two names swapped, or one placed at the
// wrong position, still compile.
static_assert(std::size(FN_NAMES) == static_cast<size_t>(Fn::ResumeAudioStream) + 1,
              "every Fn has a name");

// Text queries look only at these two; other calls that fill text, such as titles, paths or URLs,
// are skipped.
bool is_text_call(const Call& c) { return c.fn == Fn::DrawTextEx || c.fn == Fn::DrawText; }

}  // namespace

const char* name(Fn fn) { return FN_NAMES[static_cast<size_t>(fn)]; }

std::ostream& operator<<(std::ostream& out, Fn fn) { return out << name(fn); }

namespace {

std::ostream& operator<<(std::ostream& out, Vector2 p) {
    return out << '(' << p.x << ", " << p.y << ')';
}
std::ostream& operator<<(std::ostream& out, Vector3 p) {
    return out << '(' << p.x << ", " << p.y << ", " << p.z << ')';
}
std::ostream& operator<<(std::ostream& out, Rectangle r) {
    return out << '[' << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ']';
}
std::ostream& operator<<(std::ostream& out, Color c) {
    return out << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
               << ')';
}

}  // namespace

// A compact line with the fields that are set, enough to read a failed expectation.
std::ostream& operator<<(std::ostream& out, const Call& c) {
    // A field whose bytes are all zero counts as unset; because memcmp compares bytes, a rectangle
    // holding -0.0f is still printed.
    constexpr Rectangle no_rect{};
    out << name(c.fn) << " #" << c.frame;
    if (c.text[0] != '\0') out << " \"" << c.text << '"';
    if (std::memcmp(&c.rect, &no_rect, sizeof no_rect) != 0) out << " rect " << c.rect;
    if (std::memcmp(&c.source, &no_rect, sizeof no_rect) != 0) out << " source " << c.source;
    // Once any position is non-zero, all three are printed: a DrawLine from (0, 0) to (5, 5)
    // prints "pos (0, 0) (5, 5) (0, 0)".
    for (const Vector2& p : c.pos) {
        if (p.x != 0.0f || p.y != 0.0f) {
            out << " pos " << c.pos[0] << ' ' << c.pos[1] << ' ' << c.pos[2];
            break;
        }
    }
    // Only v[0] and v[1] exist, so both are printed together.
    for (const Vector3& v : c.v) {
        if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f) {
            out << " v " << c.v[0] << ' ' << c.v[1];
            break;
        }
    }
    if (c.radius != 0.0f) out << " radius " << c.radius;
    if (c.thick != 0.0f) out << " thick " << c.thick;
    if (c.font_size != 0.0f) out << " size " << c.font_size << " spacing " << c.spacing;
    if (c.rotation != 0.0f || c.scale != 0.0f) out << " rotation " << c.rotation << " scale " << c.scale;
    if (c.width != 0 || c.height != 0) out << ' ' << c.width << " x " << c.height;
    if (c.value != 0) out << " value " << c.value;
    if (c.texture != 0) out << " texture " << c.texture;
    if (c.stream != 0) out << " stream " << c.stream;
    // Volume is printed for these two functions even at 0, because 0 is a real volume; other
    // fields at 0 read as unset.
    if (c.fn == Fn::SetAudioStreamVolume || c.fn == Fn::SetMasterVolume) out << " volume " << c.volume;
    const Color none{};
    // A colour of all zero bytes (transparent black) is left out, like the other unset fields.
    if (std::memcmp(&c.color, &none, sizeof none) != 0) out << ' ' << c.color;
    if (std::memcmp(&c.color2, &none, sizeof none) != 0) out << ' ' << c.color2;
    return out;
}

void reset() {
    Log& l = log();
    l.calls.clear();
    l.calls.reserve(RESERVED_CALLS);
    l.recording = true;
    l.misuse.clear();
    detail::clear_window_state();
    detail::clear_assets();
    detail::clear_audio();
    detail::clear_input();
}

// Switching recording off neither clears the log nor stops misuse messages.
void set_recording(bool on) { log().recording = on; }

// The span views the log's own storage and stops being valid once the vector reallocates.
std::span<const Call> calls() { return log().calls; }

// Unlike reset(), only the log is cleared; misuse messages and all window, asset and input state
// stay.
void clear_calls() { log().calls.clear(); }

int count(Fn fn) {
    int n = 0;
    // The bool comparison adds 0 or 1.
    for (const Call& c : log().calls) n += c.fn == fn;
    return n;
}

const Call* nth(Fn fn, int n) {
    for (const Call& c : log().calls) {
        // n counts down on each match, so n = 1 returns the second call of fn; a negative n never
        // reaches 0 and gives null.
        if (c.fn == fn && n-- == 0) return &c;
    }
    return nullptr;
}

const Call* first(Fn fn) { return nth(fn, 0); }

const Call* last(Fn fn) {
    const std::vector<Call>& all = log().calls;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->fn == fn) return &*it;
    }
    return nullptr;
}

int index_of(Fn fn, int n) {
    const std::vector<Call>& all = log().calls;
    for (size_t i = 0; i < all.size(); i++) {
        if (all[i].fn == fn && n-- == 0) return static_cast<int>(i);
    }
    return -1;
}

const Call* find_text(std::string_view text) {
    for (const Call& c : log().calls) {
        // The whole stored text must match, so a drawn text longer than 511 bytes, which was cut
        // when stored, never matches.
        if (is_text_call(c) && text == c.text) return &c;
    }
    return nullptr;
}

std::vector<const Call*> texts_equal(std::string_view text) {
    std::vector<const Call*> found;
    for (const Call& c : log().calls) {
        if (is_text_call(c) && text == c.text) found.push_back(&c);
    }
    return found;
}

std::vector<const Call*> texts_containing(std::string_view part) {
    std::vector<const Call*> found;
    for (const Call& c : log().calls) {
        // An empty part matches every text call, because find returns 0 for it.
        if (is_text_call(c) && std::string_view(c.text).find(part) != std::string_view::npos) {
            found.push_back(&c);
        }
    }
    return found;
}

std::vector<Fn> sequence() {
    std::vector<Fn> order;
    order.reserve(log().calls.size());
    for (const Call& c : log().calls) order.push_back(c.fn);
    return order;
}

std::vector<Fn> sequence_of(std::initializer_list<Fn> kept) {
    std::vector<Fn> order;
    for (const Call& c : log().calls) {
        if (std::find(kept.begin(), kept.end(), c.fn) != kept.end()) order.push_back(c.fn);
    }
    return order;
}

const std::vector<std::string>& misuse() { return log().misuse; }

namespace detail {

// Both branches are lvalues of Call, so c refers either to the new last element or to scratch
// reset to zero; either way the caller fills the same fields.
Call& record(Fn fn) {
    Log& l = log();
    Call& c = l.recording ? l.calls.emplace_back() : (l.scratch = Call{});
    c.fn = fn;
    c.frame = frame_number();
    return c;
}

// A null text leaves text empty. Longer texts are cut at 511 bytes, which can split a UTF-8
// sequence.
void copy_text(Call& call, const char* text) {
    if (text == nullptr) return;
    size_t n = std::min(std::strlen(text), sizeof call.text - 1);
    std::memcpy(call.text, text, n);
    call.text[n] = '\0';
}

// Messages are cut to 255 bytes by vsnprintf.
void note_misuse(const char* fmt, ...) {
    char message[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    log().misuse.emplace_back(message);
}

void check_2d(Fn fn) {
    // Both messages can be raised for a single call.
    if (!window_state().drawing) note_misuse("%s outside BeginDrawing/EndDrawing", name(fn));
    // Screen-space drawing under the 3D camera lands in world space, not on the screen.
    if (window_state().in_mode_3d) note_misuse("%s inside BeginMode3D/EndMode3D", name(fn));
}

void check_3d(Fn fn) {
    if (!window_state().drawing) note_misuse("%s outside BeginDrawing/EndDrawing", name(fn));
    if (!window_state().in_mode_3d) note_misuse("%s outside BeginMode3D/EndMode3D", name(fn));
}

// "é" is the two bytes C3 A9, of which only C3 is counted, giving 1. A stray continuation byte
// adds nothing.
int utf8_length(const char* text) {
    int n = 0;
    // Every byte that does not continue a sequence starts a code point.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
        // Continuation bytes have the form 10xxxxxx, so masking the top two bits and comparing
        // with 0x80 finds them.
        n += (*p & 0xC0) != 0x80;
    }
    return n;
}

}  // namespace detail
}  // namespace fake
