// Shared set-up for the interface tests: a fresh state at the start values, a loaded font
// (so a text measured with the built-in font shows), a connected stub transport, and helpers
// that run one drawn frame and look up what it drew.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_state.h"
#include "support/fake_raylib.h"
#include "support/stub_transport.h"

namespace ui_test {

// Every address the Register button asked the browser to open.
std::vector<std::string>& opened_addresses();

class Ui : public ::testing::Test {
protected:
    void SetUp() override;

    // Runs fn between BeginDrawing and EndDrawing with the current frame's input; the next
    // frame begins afterwards, as in the program.
    template <class Fn>
    static void drawn(Fn fn) {
        BeginDrawing();
        fn();
        EndDrawing();
    }

    static void connect();        // the transport open and gs.connected set
    static void in_world();       // connected, logged in as "ann", in free flight
    static void load_logo();      // a 548 x 263 logo, as the program carries
};

// A DrawRectangle (or other rect-recording call) with exactly this rectangle, or null.
const fake::Call* rect_call(fake::Fn fn, int x, int y, int w, int h);
// The last DrawTextEx of this text, or null.
const fake::Call* text_call(const char* text);

}  // namespace ui_test
