// The local user's flight, driven frame by frame through update in free flight: movement on
// the grid and its "POS" reports, mouse look, the ping click and the view's glide.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/drone.h"
#include "core/game_state.h"
#include "core/update.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/fake_raylib.h"
#include "support/stub_transport.h"

namespace {

constexpr float HALF_TURN = 3.14159265f;  // radians

struct Report {
    int x, y, z;
    double yaw;
};

// Every "POS" line sent so far, read back.
std::vector<Report> reports() {
    std::vector<Report> out;
    for (const std::string& line : stub_transport::script().sent) {
        Report r{};
        if (std::sscanf(line.c_str(), "POS %d %d %d %lf", &r.x, &r.y, &r.z, &r.yaw) == 4) {
            out.push_back(r);
        }
    }
    return out;
}

class Flight : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        stub_transport::reset();
        gs = GameState{};
        g_recv_len = 0;
        g_ambient_stream = AudioStream{};
        gs.transport = winhttp_transport_create();
        stub_transport::script().connected = true;
        gs.connected = true;
        gs.local.in_world = 1;
        DisableCursor();  // as the login's acceptance does
    }

    // One frame of free flight with the keys held as they are; the next frame begins after it.
    static void frame(float dt) {
        fake::set_frame_time(dt);
        update(GetFrameTime());
        fake::next_frame();
    }

    static void hold(std::initializer_list<int> keys) {
        for (int key : keys) fake::hold(key);
    }
};

// ---- Movement and the grid ----------------------------------------------------------------

// At 60 frames per second W moves the user one unit every 7 or 8 frames; every frame reports,
// each step in the frame it is taken.
TEST_F(Flight, WAt60FramesPerSecondStepsEverySeventhOrEighthFrame) {
    hold({KEY_W});
    std::vector<int> step_frames;
    for (int i = 0; i < 120; ++i) {
        int before = gs.local.z;
        frame(1.0f / 60.0f);
        ASSERT_EQ(reports().size(), static_cast<size_t>(i + 1));
        EXPECT_EQ(reports().back().z, gs.local.z);
        if (gs.local.z != before) {
            EXPECT_EQ(gs.local.z, before - 1);
            step_frames.push_back(i);
        }
    }
    ASSERT_GE(step_frames.size(), 15u);
    EXPECT_LE(step_frames.size(), 16u);
    for (size_t i = 1; i < step_frames.size(); ++i) {
        int gap = step_frames[i] - step_frames[i - 1];
        EXPECT_TRUE(gap == 7 || gap == 8) << "gap " << gap << " before step " << i;
    }
    EXPECT_EQ(gs.local.x, 0);
    EXPECT_EQ(gs.local.y, 0);
}

// One second of keys, as distance covered (grid plus remainder) per axis. The speed is 8 in
// every direction, diagonals and climbs included; opposite keys cancel; pitch does not tilt
// the movement.
TEST_F(Flight, KeysMoveAtOneSpeedRelativeToTheHeading) {
    const float d2 = 8.0f / std::sqrt(2.0f);
    const float d3 = 8.0f / std::sqrt(3.0f);
    const struct {
        const char* name;
        std::vector<int> keys;
        float yaw, pitch;
        float x, y, z;  // distance covered in one second
    } cases[] = {
        {"W", {KEY_W}, 0, 0, 0, 0, -8},
        {"S", {KEY_S}, 0, 0, 0, 0, 8},
        {"A", {KEY_A}, 0, 0, -8, 0, 0},
        {"D", {KEY_D}, 0, 0, 8, 0, 0},
        {"SPACE", {KEY_SPACE}, 0, 0, 0, 8, 0},
        {"LEFT SHIFT", {KEY_LEFT_SHIFT}, 0, 0, 0, -8, 0},
        {"W facing -x", {KEY_W}, HALF_TURN / 2, 0, -8, 0, 0},
        {"D facing -x", {KEY_D}, HALF_TURN / 2, 0, 0, 0, -8},
        {"W looking up", {KEY_W}, 0, 1.2f, 0, 0, -8},
        {"W and D", {KEY_W, KEY_D}, 0, 0, d2, 0, -d2},
        {"W and SPACE", {KEY_W, KEY_SPACE}, 0, 0, 0, d2, -d2},
        {"S, A and LEFT SHIFT", {KEY_S, KEY_A, KEY_LEFT_SHIFT}, 0, 0, -d3, -d3, d3},
        {"W and S", {KEY_W, KEY_S}, 0, 0, 0, 0, 0},
        {"A and D", {KEY_A, KEY_D}, 0, 0, 0, 0, 0},
        {"SPACE and LEFT SHIFT", {KEY_SPACE, KEY_LEFT_SHIFT}, 0, 0, 0, 0, 0},
        {"all six", {KEY_W, KEY_A, KEY_S, KEY_D, KEY_SPACE, KEY_LEFT_SHIFT}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        gs.local.yaw = c.yaw;
        gs.local.pitch = c.pitch;
        gs.local.frac_x = gs.local.frac_y = gs.local.frac_z = 0.25f;
        for (int key : c.keys) fake::hold(key);
        for (int i = 0; i < 8; ++i) frame(0.125f);
        EXPECT_NEAR(static_cast<float>(gs.local.x) + gs.local.frac_x - 0.25f, c.x, 1e-4f);
        EXPECT_NEAR(static_cast<float>(gs.local.y) + gs.local.frac_y - 0.25f, c.y, 1e-4f);
        EXPECT_NEAR(static_cast<float>(gs.local.z) + gs.local.frac_z - 0.25f, c.z, 1e-4f);
        if (c.x == 0 && c.y == 0 && c.z == 0) {
            // No wish at all leaves the remainders exactly as they were.
            EXPECT_EQ(gs.local.frac_x, 0.25f);
            EXPECT_EQ(gs.local.frac_y, 0.25f);
            EXPECT_EQ(gs.local.frac_z, 0.25f);
        }
        for (float f : {gs.local.frac_x, gs.local.frac_y, gs.local.frac_z}) {
            EXPECT_GT(f, -1.0f);
            EXPECT_LT(f, 1.0f);
        }
    }
}

// A long frame takes every step it covers at once, and still reports once.
TEST_F(Flight, ALongFrameTakesSeveralStepsAndReportsOnce) {
    const struct {
        int key;
        float dt;
        const char* line;
    } cases[] = {
        {KEY_W, 1.0f, "POS 0 0 -8 0.00\n"},
        {KEY_D, 3.0f, "POS 24 0 0 0.00\n"},
        {KEY_LEFT_SHIFT, 0.5f, "POS 0 -4 0 0.00\n"},
        // Months in one frame: more units than a float can count one by one.
        {KEY_S, 1e7f, "POS 0 0 80000000 0.00\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        fake::hold(c.key);
        frame(c.dt);
        ASSERT_EQ(stub_transport::script().sent.size(), 1u);
        EXPECT_EQ(stub_transport::script().sent[0], c.line);
    }
}

// Placed at the edge of the integer range, the user goes no farther instead of wrapping.
TEST_F(Flight, TheGridStopsAtTheEdgeOfTheIntegerRange) {
    gs.local.x = INT32_MAX;
    gs.local.z = INT32_MIN;
    hold({KEY_W, KEY_D});
    for (int i = 0; i < 4; ++i) frame(0.5f);
    EXPECT_EQ(gs.local.x, INT32_MAX);
    EXPECT_EQ(gs.local.z, INT32_MIN);
    EXPECT_LT(gs.local.frac_x, 1.0f);
    EXPECT_GT(gs.local.frac_z, -1.0f);
}

// ---- Mouse look ---------------------------------------------------------------------------

// Three full turns to the right: the heading is never wrapped, and the report carries it.
TEST_F(Flight, TheReportedHeadingIsUnwrapped) {
    const float pixels_per_turn = 2.0f * HALF_TURN / 0.002f;
    for (int i = 0; i < 30; ++i) {
        fake::move_mouse_by(pixels_per_turn / 10.0f, 0.0f);
        frame(1.0f / 60.0f);
    }
    EXPECT_NEAR(gs.local.yaw, -6.0f * HALF_TURN, 1e-3f);
    ASSERT_EQ(reports().size(), 30u);
    EXPECT_LT(reports().back().yaw, -18.0);
    EXPECT_NEAR(reports().back().yaw, -6.0 * HALF_TURN, 0.006);
    char expected[32];
    std::snprintf(expected, sizeof expected, " %.2f\n", static_cast<double>(gs.local.yaw));
    const std::string& last = stub_transport::script().sent.back();
    EXPECT_EQ(last.substr(last.size() - std::strlen(expected)), expected);
}

// Mouse right turns right, mouse down looks down, and the view stops 1.4 radians above or
// below the horizon.
TEST_F(Flight, MouseLookAndThePitchLimit) {
    const struct {
        float dx, dy;
        int frames;
        float yaw, pitch;
    } cases[] = {
        {100, 0, 1, -0.2f, 0},
        {0, 100, 1, 0, -0.2f},
        {0, -100, 1, 0, 0.2f},
        {0, -10000, 1, 0, 1.4f},
        {0, 10000, 1, 0, -1.4f},
        {0, -300, 5, 0, 1.4f},   // creeping up to the limit frame by frame
        {0, 300, 5, 0, -1.4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy << " x" << c.frames);
        SetUp();
        for (int i = 0; i < c.frames; ++i) {
            fake::move_mouse_by(c.dx, c.dy);
            frame(1.0f / 60.0f);
        }
        EXPECT_NEAR(gs.local.yaw, c.yaw, 1e-6f);
        EXPECT_NEAR(gs.local.pitch, c.pitch, 1e-6f);
        EXPECT_LE(std::fabs(gs.local.pitch), 1.4f);
    }
}

// ---- Pings --------------------------------------------------------------------------------

// At most one ping a second, counted from the click that sent; a click in between is dropped.
TEST_F(Flight, APingThenOneSecondOfCooldown) {
    const int click_frames[] = {0, 4, 7, 8, 12, 16};  // at 0.125 s a frame
    const bool sends[] = {true, false, false, true, false, true};
    int pings = 0;
    for (int i = 0, c = 0; i <= 16; ++i) {
        bool click = c < 6 && click_frames[c] == i;
        if (click) fake::click();
        frame(0.125f);
        int now = stub_transport::sent_starting_with("PING");
        if (click) {
            EXPECT_EQ(now - pings, sends[c] ? 1 : 0) << "click at frame " << i;
            c += 1;
        } else {
            EXPECT_EQ(now, pings) << "no click at frame " << i;
        }
        pings = now;
    }
    EXPECT_EQ(pings, 3);
    EXPECT_EQ(stub_transport::script().sent[0], "PING\n");  // before the frame's report
    EXPECT_EQ(stub_transport::script().sent[1].rfind("POS ", 0), 0u);
}

// A refused ping still starts the cooldown and silences the rest of the frame.
TEST_F(Flight, ARefusedPingEndsTheFrame) {
    stub_transport::script().send_result = false;
    fake::click();
    frame(0.125f);
    EXPECT_FALSE(gs.connected);
    EXPECT_EQ(gs.ping_cooldown, 1.0f);
    EXPECT_EQ(stub_transport::script().send_calls, 1);  // no "POS" after it
}

// ---- The view's glide ---------------------------------------------------------------------

// The drawn position closes 90 % of the gap in a quarter second and 99 % in half a second,
// at any frame rate; it follows the grid, not grid plus remainder.
TEST_F(Flight, TheViewGlidesAfterTheGridAtAnyFrameRate) {
    const struct {
        float dt;
        int frames;
        float share;
    } cases[] = {
        {0.25f, 1, 0.9f},
        {1.0f / 60.0f, 15, 0.9f},
        {0.125f, 2, 0.9f},
        {1.0f / 144.0f, 72, 0.99f},
        {0.5f, 1, 0.99f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.dt);
        SetUp();
        gs.local.x = 100;
        gs.local.y = -50;
        gs.local.z = 10;
        gs.local.draw_z = 20.0f;
        gs.local.frac_x = 0.75f;
        for (int i = 0; i < c.frames; ++i) frame(c.dt);
        EXPECT_NEAR(gs.local.draw_x, 100.0f * c.share, 1e-3f);
        EXPECT_NEAR(gs.local.draw_y, -50.0f * c.share, 1e-3f);
        EXPECT_NEAR(gs.local.draw_z, 20.0f - 10.0f * c.share, 1e-3f);
    }
}

// While a chat line is typed the user stays put, but the view keeps gliding to a corrected
// position, and nothing is reported.
TEST_F(Flight, WhileTypingTheViewStillGlides) {
    gs.chat_input_active = true;
    EnableCursor();
    gs.local.x = 40;
    hold({KEY_W});
    frame(0.25f);
    EXPECT_NEAR(gs.local.draw_x, 36.0f, 1e-3f);
    EXPECT_EQ(gs.local.z, 0);
    EXPECT_EQ(gs.local.frac_z, 0.0f);
    EXPECT_TRUE(reports().empty());
}

}  // namespace
