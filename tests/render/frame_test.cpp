// The frame as a whole: which layers a login frame and a world frame draw, in which order,
// in the menu, the dialog and while offline; the clocks only world frames advance; the
// background gradient's colours; and that no frame misuses raylib's modes.
#include <gmock/gmock.h>

#include "render/scene.h"
#include "render_fixture.h"

namespace {

using fake::Call;
using fake::Fn;
using ::testing::IsEmpty;

constexpr int W = fake::DEFAULT_WIDTH;
constexpr int H = fake::DEFAULT_HEIGHT;

// Matches only a DrawRectangle that covers exactly (0, 0) to (W, H) in exactly this colour. This
// tells the offline dimming, the flash and the fade apart from smaller rectangles.
bool full_screen_rect(const Call& c, Color color) {
    return c.fn == Fn::DrawRectangle && c.rect.x == 0 && c.rect.y == 0 && c.rect.width == W &&
           c.rect.height == H && c.color == color;
}

// One marker per layer of the world frame, in the order the frame draws them.
struct Layer {
    const char* name;
    std::function<bool(const Call&)> match;
};

// Each matcher picks out a layer's calls by function plus a colour, alpha or text unique to that
// layer. The order of the list is the order in which the frame must draw the layers.
std::vector<Layer> world_layers() {
    return {
        {"gradient", [](const Call& c) { return c.fn == Fn::DrawLine && c.color == Color{6, 7, 10, 255}; }},
        {"3D pass", [](const Call& c) { return c.fn == Fn::BeginMode3D || c.fn == Fn::DrawSphere || c.fn == Fn::EndMode3D; }},
        {"stars", [](const Call& c) { return c.fn == Fn::DrawPixel && c.color.a == 255; }},
        {"crosshair", [](const Call& c) { return c.fn == Fn::DrawLine && c.color == Color{180, 180, 180, 255}; }},
        {"notices", [](const Call& c) { return c.fn == Fn::DrawTextEx && std::string(c.text) == "bob joined"; }},
        {"bottom line", [](const Call& c) { return c.fn == Fn::DrawTextEx && std::string(c.text) == "v0.4.7"; }},
        {"overlay", [](const Call& c) { return full_screen_rect(c, Color{0, 0, 0, 180}) || (c.fn == Fn::DrawTextEx && std::string(c.text) == "Attempting connection..."); }},
        {"arrows", [](const Call& c) { return c.fn == Fn::DrawTriangle && c.color.r == 180 && c.color.b == 200; }},
        {"scan lines", [](const Call& c) { return c.fn == Fn::DrawLine && c.color == Color{0, 0, 0, 8}; }},
        {"grain", [](const Call& c) { return c.fn == Fn::DrawPixel && c.color.a == 15; }},
        {"vignette", [](const Call& c) { return c.fn == Fn::DrawRectangle && c.color.r == 5 && c.color.b == 15; }},
        {"flash", [](const Call& c) { return full_screen_rect(c, Color{255, 0, 0, 6}); }},
        {"fade", [](const Call& c) { return full_screen_rect(c, Color{0, 0, 0, 127}); }},
    };
}

class Frame : public RenderTest {
protected:
    // Something in every layer: a bright star in view, a notice, a user off to the side
    // (arrow), a flash and a fade.
    static void fill_every_layer() {
        // A star at z -1 sits straight ahead of the default view, which looks along -z, so it is
        // in view.
        g_stars[0] = Star{0.0f, 0.0f, -1.0f, 0.7f, 1.5707964f, 0.0f};
        gs.events[0] = EventNotice{true, "bob", EVENT_JOINED, 0.0f};
        add_user(30.0f, 0.0f, 0.0f);
        g_screen_flash = 0.5f;
        g_flash_color = Color{255, 0, 0, 12};
        g_spawn_fade = 0.5f;
        g_spawn_fade_active = true;
    }
};

TEST_F(Frame, WorldLayersComeInTheirOrderInEveryMode) {
    struct Case {
        const char* what;
        bool connected, menu, dialog;
    };
    const Case cases[] = {
        {"free flight", true, false, false},
        {"menu", true, true, false},
        {"dialog", true, false, true},
        {"menu and dialog", true, true, true},
        {"offline", false, false, false},
        {"offline with the menu", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reruns SetUp by hand, so the recorded calls and the state start fresh inside
        // this one test.
        SetUp();
        fill_every_layer();
        gs.connected = c.connected;
        gs.menu_open = c.menu;
        gs.chpass_open = c.dialog;
        frame();

        EXPECT_EQ(fake::index_of(Fn::BeginDrawing), 0);
        EXPECT_EQ(fake::first(Fn::ClearBackground)->color, (Color{12, 12, 14, 255}));
        EXPECT_EQ(fake::count(Fn::EndDrawing), 1);
        EXPECT_EQ(fake::calls().back().fn, Fn::EndDrawing);
        // The first layer must start after ClearBackground. After that, each layer must start
        // after the previous layer's last call, so layers may not interleave.
        int previous_last = fake::index_of(Fn::ClearBackground);
        std::string previous = "clear";
        for (const Layer& layer : world_layers()) {
            int first = first_where(layer.match);
            // While connected the overlay must be absent. Skipping it means the arrows are then
            // compared with the bottom line.
            if (std::string(layer.name) == "overlay" && c.connected) {
                EXPECT_EQ(first, -1) << "the overlay shows only while offline";
                continue;
            }
            ASSERT_NE(first, -1) << layer.name << " missing";
            EXPECT_GT(first, previous_last) << layer.name << " begins before " << previous << " ends";
            previous_last = last_where(layer.match);
            previous = layer.name;
        }
        EXPECT_THAT(fake::misuse(), IsEmpty());
    }
}

TEST_F(Frame, TheThreeDPassHoldsOnlyThreeDDrawing) {
    // A supporter with trail_strength 1 and an active ping are set up so that their drawing must
    // also stay inside the 3D pass.
    add_user(0, 0, -10, FLAG_SUPPORTER).trail_strength = 1.0f;
    gs.pings[0] = PingPulse{true, 0, 0, -20, 0.3f, 0};
    frame();
    int begin = fake::index_of(Fn::BeginMode3D), end = fake::index_of(Fn::EndMode3D);
    ASSERT_LT(begin, end);
    auto calls = fake::calls();
    for (int i = begin + 1; i < end; i++) {
        EXPECT_TRUE(calls[i].fn == Fn::DrawSphere || calls[i].fn == Fn::DrawLine3D) << calls[i].fn;
    }
    EXPECT_EQ(fake::count(Fn::BeginMode3D), 1);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

TEST_F(Frame, LoginFrameDrawsNoWorldAndStopsTheClocks) {
    fill_every_layer();
    // in_world 0 makes this a login frame. No world layer may appear even with every layer's
    // content set, and the breath and star clocks stay at 0.
    gs.local.in_world = 0;
    gs.connected = false;
    frame();
    EXPECT_EQ(fake::count(Fn::BeginMode3D), 0);
    for (const Layer& layer : world_layers()) {
        EXPECT_EQ(first_where(layer.match), -1) << layer.name << " drawn on the login screen";
    }
    EXPECT_EQ(g_breath_time, 0.0f);
    EXPECT_EQ(g_star_time, 0.0f);
    EXPECT_EQ(fake::first(Fn::ClearBackground)->color, (Color{12, 12, 14, 255}));
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

TEST_F(Frame, WorldFramesAdvanceBothClocksBeforeTheCamera) {
    // One frame of 0.25 s must add exactly 0.25 to both clocks. The camera sway must already use
    // the advanced time, so the clocks are stepped before the camera is built.
    fake::set_frame_time(0.25f);
    gs.local.yaw = 0.0f;
    frame();
    EXPECT_EQ(g_breath_time, 0.25f);
    EXPECT_EQ(g_star_time, 0.25f);
    // The first world frame sways with t = its frame time.
    Camera3D cam = fake::first(Fn::BeginMode3D)->camera;
    float t = 0.25f;
    EXPECT_FLOAT_EQ(cam.target.x, 0.0015f * sinf(0.3f * t) + 0.0008f * sinf(0.7f * t));
    EXPECT_FLOAT_EQ(cam.target.y, 0.001f * cosf(0.4f * t) + 0.0005f * cosf(0.9f * t));
    EXPECT_FLOAT_EQ(cam.target.z, -1.0f);
    EXPECT_EQ(cam.fovy, 70.0f);
    EXPECT_EQ(cam.up.y, 1.0f);
    EXPECT_EQ(cam.projection, CAMERA_PERSPECTIVE);
}

TEST_F(Frame, CameraLooksAlongYawAndPitchFromTheDrawnPosition) {
    gs.local.draw_x = 3.0f;
    gs.local.draw_y = -2.0f;
    gs.local.draw_z = 7.5f;
    gs.local.yaw = 1.5707964f;  // facing -x
    gs.local.pitch = 0.5f;
    // frame_camera(t) puts the eye at the drawn position and the target one unit along yaw and
    // pitch, plus the sway. Yaw pi/2 with pitch 0.5 gives the direction (-cos 0.5, sin 0.5, 0).
    Camera3D cam = frame_camera(0.0f);
    EXPECT_EQ(cam.position.x, 3.0f);
    EXPECT_EQ(cam.position.z, 7.5f);
    // t = 0 still sways: the cosine terms give (0, 0.0015, 0).
    EXPECT_NEAR(cam.target.x, 3.0f - cosf(0.5f), 1e-5f);
    EXPECT_NEAR(cam.target.y, -2.0f + sinf(0.5f) + 0.0015f, 1e-5f);
    EXPECT_NEAR(cam.target.z, 7.5f, 1e-5f);
}

TEST_F(Frame, GradientRowsRunFromTheEdgesToTheMiddle) {
    struct Row {
        int h, j;
        Color expected;
    };
    // Rows 0 and h-1 get the edge colour and the middle row the brightest. Row 200 of 800 gives
    // {8, 8, 13}, row 100 of 800 gives {7, 7, 11}, and a one-row window is all edge.
    const Row rows[] = {
        {800, 0, {6, 7, 10, 255}},   {800, 799, {6, 7, 10, 255}}, {800, 400, {10, 10, 16, 255}},
        {800, 200, {8, 8, 13, 255}}, {800, 100, {7, 7, 11, 255}}, {600, 300, {10, 10, 16, 255}},
        {1, 0, {6, 7, 10, 255}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(gradient_color(r.j, r.h), r.expected) << "row " << r.j << " of " << r.h;
    }

    frame();
    std::vector<const Call*> gradient;
    // Gradient rows are the opaque lines that start at x 0 with blue from 10 to 16. There must be
    // one per window row, in row order, each spanning the full width.
    for (const Call* c : all_of(Fn::DrawLine)) {
        if (c->color.b >= 10 && c->color.b <= 16 && c->color.a == 255 && c->pos[0].x == 0) gradient.push_back(c);
    }
    ASSERT_EQ(gradient.size(), static_cast<size_t>(H));
    for (int j = 0; j < H; j++) {
        EXPECT_EQ(gradient[j]->pos[0].y, j);
        EXPECT_EQ(gradient[j]->pos[1].x, W);
        EXPECT_EQ(gradient[j]->pos[1].y, j);
    }
}

TEST_F(Frame, AZeroHeightWindowDrawsNoRowsAndNoTreatmentButStillAFrame) {
    // With height 0 the gradient, scan lines and grain have no rows to draw. The frame must still
    // open and close once, without misuse.
    fake::resize_window(640, 0);
    frame();
    EXPECT_EQ(first_where([](const Call& c) { return c.fn == Fn::DrawLine && c.color.b == 10; }), -1);
    EXPECT_EQ(first_where([](const Call& c) { return c.fn == Fn::DrawLine && c.color.a == 8; }), -1);
    EXPECT_EQ(first_where([](const Call& c) { return c.fn == Fn::DrawPixel && c.color.a == 15; }), -1);
    EXPECT_EQ(fake::count(Fn::EndDrawing), 1);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

}  // namespace
