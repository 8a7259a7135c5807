// The interface tests' shared set-up and look-ups.
#include "ui_fixture.h"

#include <cstring>

#include "audio/drone.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "ui/fonts.h"

namespace ui_test {

// Resets every fake and the whole game state before setting the start values, so nothing carries
// over between tests, even when a test calls SetUp again itself.
void Ui::SetUp() {
    fake::reset();
    stub_transport::reset();
    opened_addresses().clear();
    gs = GameState{};
    gs.volume = 0.8f;
    gs.ui_scale = 1.15f;
    gs.chat_scale = 1.0f;
    g_recv_len = 0;
    InitWindow(1280, 800, "Quillmere");
    fake::font_files_present({"/fonts/mono.ttf"});
    g_font = LoadFontEx("/fonts/mono.ttf", 32, nullptr, 256);
    InitAudioDevice();
    g_ambient_stream = LoadAudioStream(44100, 16, 2);
    gs.transport = winhttp_transport_create();
    // Clearing last keeps the window, font and audio set-up calls out of every test's look-ups.
    fake::clear_calls();
}

void Ui::connect() {
    stub_transport::script().connected = true;
    gs.connected = true;
}

void Ui::in_world() {
    connect();
    gs.local.in_world = 1;
    gs.local.id = 5;
    std::strcpy(gs.local.name, "ann");
    DisableCursor();
    fake::next_frame();
    fake::clear_calls();
}

void Ui::load_logo() {
    // Id 900, 548 wide, 263 high, one mipmap: a texture record only, with no image loaded.
    gs.logo = Texture2D{900, 548, 263, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
}

const fake::Call* rect_call(fake::Fn fn, int x, int y, int w, int h) {
    const fake::Call* found = nullptr;
    for (const fake::Call& c : fake::calls()) {
        if (c.fn == fn && c.rect.x == static_cast<float>(x) && c.rect.y == static_cast<float>(y) &&
            c.rect.width == static_cast<float>(w) && c.rect.height == static_cast<float>(h)) {
            // Keeps overwriting, so the last matching call wins, not the first.
            found = &c;
        }
    }
    return found;
}

const fake::Call* text_call(const char* text) {
    std::vector<const fake::Call*> all = fake::texts_equal(text);
    // Takes the newest match too, matching rect_call.
    return all.empty() ? nullptr : all.back();
}

}  // namespace ui_test
