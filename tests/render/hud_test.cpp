// The heads-up display: places and colours at 1280 x 800 at two interface scales, the facing
// tests of name plates, beacon and arrows, the nearest read-out with asleep users, the
// arrows' range, the connection overlay's texts and its count-down.
#include <cmath>
#include <string>

#include <gmock/gmock.h>

#include "render/hud.h"
#include "render_fixture.h"

namespace {

// Pi in single precision. A yaw of HALF_TURN faces +z, the reverse of the default view along -z,
// and half of it faces -x.
constexpr float HALF_TURN = 3.14159265f;

using fake::Call;
using fake::Fn;
using ::testing::IsEmpty;


class Hud : public RenderTest {
protected:
    // Records a non-fatal failure naming the missing text, then returns the pointer anyway, which
    // is null in that case.
    static const Call* text(const char* t) {
        const Call* c = fake::find_text(t);
        EXPECT_NE(c, nullptr) << "no text \"" << t << "\"";
        return c;
    }
    // Picks the DrawTriangle calls whose red channel equals r, in draw order. The tests tell arrow
    // kinds apart by red: 180 for plain, 80 for asleep and 255 for supporter.
    static std::vector<const Call*> triangles_with_alpha_from(unsigned char r) {
        std::vector<const Call*> out;
        for (const Call* c : all_of(Fn::DrawTriangle)) {
            if (c->color.r == r) out.push_back(c);
        }
        return out;
    }
    // Counts circles of exactly this radius. Radius 6 is the compass dot shown when there is no
    // direction to point, and 35 is the beacon's glow.
    static int circles_of_radius(float radius) {
        int n = 0;
        for (const Call* c : all_of(Fn::DrawCircle)) n += c->radius == radius;
        return n;
    }
};

// ---- Places and colours at two scales -------------------------------------------------------

TEST_F(Hud, PanelsAndTextsSitWhereTheScaleRulePutsThem) {
    // Expected screen pixels at 1280 x 800 for one interface scale. readout_y holds the three
    // read-out rows, and second_notice_y the top of the second notice box.
    struct Expect {
        float scale;
        Rectangle own_panel;
        Vector2 own_text;
        float own_size;
        Rectangle compass;
        Vector2 dial_centre;
        float dial_radius;
        Vector2 origin_text;
        float readout_size;
        float readout_y[3];
        Rectangle notice;
        Vector2 notice_text;
        float second_notice_y;
        float bottom_y;
        float fps_x, version_x;
    };
    // Worked out by hand from the layout with single-precision scaling (1.15f * 100 is 115).
    const Expect cases[] = {
        {1.0f, {13, 13, 32, 20}, {19, 17}, 12, {1165, 15, 100, 128}, {1215, 63}, 38, {1191, 107}, 9,
         {107, 120, 133}, {1185, 158, 80, 22}, {1193, 163}, 185, 788, 15, 1240},
        {1.15f, {14, 14, 34, 23}, {20, 18}, 13, {1148, 17, 115, 147}, {1205, 71}, 43, {1179, 120}, 10,
         {120, 134, 148}, {1176, 181, 87, 25}, {1185, 187}, 211, 787, 17, 1236},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.scale);
        // SetUp per case clears the recording and the state left by the previous scale.
        SetUp();
        gs.ui_scale = e.scale;
        gs.events[0] = EventNotice{true, "bob", EVENT_JOINED, 0.0f};
        // Empty slots between notices leave no gap, so the second box sits one box height plus 5
        // pixels below the first. That gives 158 + 22 + 5 = 185 at scale 1 and 181 + 25 + 5 = 211
        // at 1.15.
        gs.events[5] = EventNotice{true, "cy", EVENT_LEFT, 3.5f};  // slots 1..4 empty: no gap
        fake::set_fps(60);
        frame();

        // The own-name panel is the first of its colour; the chat box comes later.
        const Call* own = nullptr;
        // Only the first match is kept because the chat box is drawn later in the same colour.
        for (const Call* c : all_of(Fn::DrawRectangle)) {
            if (own == nullptr && c->color == Color{15, 15, 18, 180}) own = c;
        }
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->rect.x, e.own_panel.x);
        EXPECT_EQ(own->rect.y, e.own_panel.y);
        EXPECT_EQ(own->rect.width, e.own_panel.width);
        EXPECT_EQ(own->rect.height, e.own_panel.height);
        const Call* name = text("ann");
        EXPECT_EQ(name->pos[0].x, e.own_text.x);
        EXPECT_EQ(name->pos[0].y, e.own_text.y);
        EXPECT_EQ(name->font_size, e.own_size);
        EXPECT_EQ(name->color, (Color{195, 195, 205, 255}));
        EXPECT_EQ(name->spacing, 1.0f);

        const Call* compass = nullptr;
        // The last rectangle in this colour is taken as the compass panel.
        for (const Call* c : all_of(Fn::DrawRectangle)) {
            if (c->color == Color{15, 15, 18, 200}) compass = c;
        }
        ASSERT_NE(compass, nullptr);
        EXPECT_EQ(compass->rect.x, e.compass.x);
        EXPECT_EQ(compass->rect.y, e.compass.y);
        EXPECT_EQ(compass->rect.width, e.compass.width);
        EXPECT_EQ(compass->rect.height, e.compass.height);
        const Call* ring = fake::first(Fn::DrawCircleLines);
        EXPECT_EQ(ring->pos[0].x, e.dial_centre.x);
        EXPECT_EQ(ring->pos[0].y, e.dial_centre.y);
        EXPECT_EQ(ring->radius, e.dial_radius);
        EXPECT_EQ(ring->color, (Color{45, 45, 50, 255}));
        // A second ring sits one pixel inside the first.
        EXPECT_EQ(fake::nth(Fn::DrawCircleLines, 1)->radius, e.dial_radius - 1);

        const Call* origin = text("origin 0m");
        EXPECT_EQ(origin->pos[0].x, e.origin_text.x);
        EXPECT_EQ(origin->pos[0].y, e.origin_text.y);
        EXPECT_EQ(origin->font_size, e.readout_size);
        EXPECT_EQ(origin->color, (Color{215, 215, 225, 255}));
        EXPECT_EQ(text("nearest \xE2\x80\x94")->pos[0].y, e.readout_y[1]);
        EXPECT_EQ(text("nearest \xE2\x80\x94")->color, (Color{110, 110, 120, 255}));
        EXPECT_EQ(text("0,0,0")->pos[0].y, e.readout_y[2]);

        const Call* notice_box = nullptr;
        for (const Call* c : all_of(Fn::DrawRectangle)) {
            if (c->color.r == 20 && c->color.g == 40 && c->color.b == 30) notice_box = c;
        }
        ASSERT_NE(notice_box, nullptr);
        EXPECT_EQ(notice_box->rect.x, e.notice.x);
        EXPECT_EQ(notice_box->rect.y, e.notice.y);
        EXPECT_EQ(notice_box->rect.width, e.notice.width);
        EXPECT_EQ(notice_box->rect.height, e.notice.height);
        EXPECT_EQ(notice_box->color.a, 180);
        const Call* joined = text("bob joined");
        EXPECT_EQ(joined->pos[0].x, e.notice_text.x);
        EXPECT_EQ(joined->pos[0].y, e.notice_text.y);
        EXPECT_EQ(joined->color, (Color{120, 200, 140, 255}));
        const Call* left = text("cy left");
        // The second box's top is inferred from its text, using the first notice's text-to-box
        // offset: 5 pixels at scale 1 and 6 at 1.15.
        EXPECT_EQ(left->pos[0].y - e.notice_text.y + e.notice.y, e.second_notice_y);
        EXPECT_EQ(left->color, (Color{200, 130, 130, 127}));  // age 3.5: half faded

        EXPECT_EQ(text("60 fps")->pos[0].x, e.fps_x);
        EXPECT_EQ(text("60 fps")->pos[0].y, e.bottom_y);
        EXPECT_EQ(text("60 fps")->color, (Color{80, 80, 88, 255}));
        EXPECT_EQ(text("v0.4.7")->pos[0].x, e.version_x);
        EXPECT_EQ(text("v0.4.7")->color, (Color{30, 30, 35, 255}));
        // The help line is found by substring and shares the bottom row with the frame rate.
        const Call* help = fake::texts_containing("WASD move").at(0);
        EXPECT_EQ(help->pos[0].y, e.bottom_y);
        EXPECT_EQ(help->color, (Color{50, 50, 58, 255}));
        EXPECT_THAT(fake::misuse(), IsEmpty());
    }
}

TEST_F(Hud, CrosshairLeavesTheCentreFree) {
    frame();
    std::vector<const Call*> lines;
    for (const Call* c : all_of(Fn::DrawLine)) {
        if (c->color == Color{180, 180, 180, 255}) lines.push_back(c);
    }
    ASSERT_EQ(lines.size(), 4u);
    // Four arms of 4 pixels around (640, 400), in the order left, right, top, bottom. Each arm
    // ends 2 pixels from the centre.
    const float expected[4][4] = {{634, 400, 638, 400}, {642, 400, 646, 400}, {640, 394, 640, 398}, {640, 402, 640, 406}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lines[i]->pos[0].x, expected[i][0]);
        EXPECT_EQ(lines[i]->pos[0].y, expected[i][1]);
        EXPECT_EQ(lines[i]->pos[1].x, expected[i][2]);
        EXPECT_EQ(lines[i]->pos[1].y, expected[i][3]);
    }
}

TEST_F(Hud, FrameRateColourChangesAtFiftyFiveAndThirty) {
    struct Case {
        int fps;
        Color color;
    };
    // Grey from 55 up, amber from 30 to 54, red below 30. The 0 row is run at 1 fps, so it looks
    // for the label "1 fps".
    const Case cases[] = {{55, {80, 80, 88, 255}}, {54, {180, 150, 50, 255}}, {30, {180, 150, 50, 255}},
                          {29, {180, 60, 60, 255}}, {0, {180, 60, 60, 255}}};
    for (const Case& c : cases) {
        SetUp();
        fake::set_fps(c.fps == 0 ? 1 : c.fps);
        frame();
        std::string label = std::to_string(c.fps == 0 ? 1 : c.fps) + " fps";
        EXPECT_EQ(text(label.c_str())->color, c.color) << c.fps;
    }
}

TEST_F(Hud, SupporterPanelIsGoldAndTheAsleepBitPlaysNoPart) {
    // Asleep must not dim the own panel: a supporter's name stays gold, with the gold border.
    gs.local.flags = FLAG_SUPPORTER | FLAG_ASLEEP;
    frame();
    EXPECT_EQ(text("ann")->color, (Color{255, 215, 100, 255}));
    EXPECT_EQ(fake::first(Fn::DrawRectangleLines)->color, (Color{100, 80, 40, 255}));
}

// ---- Compass ---------------------------------------------------------------------------------

TEST_F(Hud, CompassPointsTheWayBackToTheOrigin) {
    // Each case places the player, sets the yaw and gives where the pointer's tip must land
    // relative to the dial centre (1215, 63), with screen y growing downward. From z 50, looking
    // along -z, the origin is ahead and the tip goes up. From x -50 the origin lies at +x, to the
    // right.
    struct Case {
        const char* what;
        int x, y, z;
        float yaw;
        float tip_dx, tip_dy;  // from the dial centre; 0, 0 means the white dot
    };
    // Dial radius 38 at scale 1: the pointer is 30 long.
    const Case cases[] = {
        {"origin ahead", 0, 0, 50, 0.0f, 0, -30},
        {"origin behind", 0, 0, -50, 0.0f, 0, 30},
        {"origin to the right", -50, 0, 0, 0.0f, 30, 0},
        {"turned to face it", 50, 0, 0, HALF_TURN / 2, 0, -30},
        {"at the origin", 0, 0, 0, 0.3f, 0, 0},
        {"straight above it", 0, 900, 0, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        gs.local.x = c.x;
        gs.local.y = c.y;
        gs.local.z = c.z;
        gs.local.yaw = c.yaw;
        frame();
        const Call* pointer = nullptr;
        for (const Call* l : all_of(Fn::DrawLine)) {
            if (l->color == Color{225, 225, 235, 255}) pointer = l;
        }
        // At the origin, or straight above it, there is no horizontal direction. So no pointer is
        // drawn and only the dot appears.
        if (c.tip_dx == 0 && c.tip_dy == 0) {
            EXPECT_EQ(pointer, nullptr);
            EXPECT_EQ(circles_of_radius(6), 1);
            continue;
        }
        ASSERT_NE(pointer, nullptr);
        EXPECT_EQ(pointer->pos[0].x, 1215);
        EXPECT_EQ(pointer->pos[0].y, 63);
        EXPECT_NEAR(pointer->pos[1].x - 1215, c.tip_dx, 1.0f);
        EXPECT_NEAR(pointer->pos[1].y - 63, c.tip_dy, 1.0f);
        // The arrow head's first vertex sits on the pointer's tip.
        const Call* head = fake::first(Fn::DrawTriangle);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->pos[0].x, pointer->pos[1].x);
        EXPECT_EQ(head->pos[0].y, pointer->pos[1].y);
        // Counter-clockwise on the screen (y down): the signed area is negative.
        Vector2 a = head->pos[0], b = head->pos[1], d = head->pos[2];
        EXPECT_LT((b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x), 0.0f);
    }
}

// Asleep users are passed over whatever their distance. Distances are rounded to whole metres
// (12.4 to 12, 7.6 to 8). With no awake user, the read-out shows the dash form.
TEST_F(Hud, NearestCountsOnlyUsersWhoAreAwake) {
    struct Case {
        const char* what;
        std::vector<std::pair<float, uint8_t>> users;  // distance ahead, flags
        const char* expected;
    };
    const Case cases[] = {
        {"nobody", {}, "nearest \xE2\x80\x94"},
        {"only asleep", {{3, FLAG_ASLEEP}, {9, FLAG_ASLEEP | FLAG_SUPPORTER}}, "nearest \xE2\x80\x94"},
        {"asleep nearer than awake", {{2, FLAG_ASLEEP}, {12.4f, 0}, {30, FLAG_SUPPORTER}}, "nearest 12m"},
        {"supporter nearest", {{40, 0}, {7.6f, FLAG_SUPPORTER}}, "nearest 8m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Each user stands straight ahead along -z at the listed distance.
        for (auto [d, flags] : c.users) add_user(0, 0, -d, flags);
        frame();
        EXPECT_NE(fake::find_text(c.expected), nullptr);
    }
}

// ---- Name plates and the beacon: what lies behind the eye -------------------------------------

TEST_F(Hud, NamePlatesOnlyForUsersInFront) {
    struct Case {
        const char* what;
        Vector3 at;
        bool plate;
    };
    const Case cases[] = {
        {"ahead", {0, 0, -10}, true},
        {"straight behind, projected onto the screen", {0, 0, 10}, false},
        {"level with the side", {10, 0, 0}, false},
        {"ahead but off screen", {100, 0, -10}, false},
    };
    // A user directly behind projects back onto the screen, so the plate must depend on a facing
    // test and not only on the projected point. Users level with the side, or far off to the side,
    // get no plate either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_user(c.at.x, c.at.y, c.at.z);
        frame();
        EXPECT_EQ(fake::find_text("bob") != nullptr, c.plate);
    }
}

TEST_F(Hud, NamePlateLooksFollowTheFlags) {
    struct Case {
        uint8_t flags;
        const char* text;
        Color fill, border, ink;
    };
    const Case cases[] = {
        {0, "bob", {0, 0, 0, 200}, {60, 60, 65, 255}, {220, 220, 225, 255}},
        {FLAG_SUPPORTER, "bob", {0, 0, 0, 200}, {100, 80, 40, 255}, {255, 215, 100, 255}},
        {FLAG_ASLEEP, "bob  zzz", {5, 5, 10, 120}, {40, 40, 60, 140}, {100, 100, 140, 160}},
        {FLAG_ASLEEP | FLAG_SUPPORTER, "bob  zzz", {5, 5, 10, 120}, {40, 40, 60, 140}, {100, 100, 140, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        add_user(0, -0.6f, -10, c.flags);  // the plate's anchor projects to the screen centre
        fake::set_frame_time(0.0f);         // no sideways sway
        frame();
        const Call* t = text(c.text);
        ASSERT_NE(t, nullptr);
        // The text is centred on x 640 using half its measured width at size 11, spacing 1. The
        // box reaches 4 pixels past each side, starts 2 above the text and is 15 tall.
        int tw = static_cast<int>(MeasureTextEx(g_font, c.text, 11, 1).x);
        EXPECT_EQ(t->pos[0].x, 640 - tw / 2);
        EXPECT_EQ(t->pos[0].y, 400);
        EXPECT_EQ(t->font_size, 11);
        EXPECT_EQ(t->color, c.ink);
        // The plate's box is expected to be the frame's first rectangle, drawn before any HUD
        // panel.
        const Call* box = fake::first(Fn::DrawRectangle);
        EXPECT_EQ(box->rect.x, 640 - tw / 2 - 4);
        EXPECT_EQ(box->rect.y, 398);
        EXPECT_EQ(box->rect.width, tw + 8);
        EXPECT_EQ(box->rect.height, 15);
        EXPECT_EQ(box->color, c.fill);
        const Call* border = fake::first(Fn::DrawRectangleLinesEx);
        EXPECT_EQ(border->thick, 1.0f);
        EXPECT_EQ(border->color, c.border);
    }
}

// The glow needs the origin in front and at least 2 units away: 1.999 gives no glow, exactly 2
// gives one.
TEST_F(Hud, BeaconGlowsOnlyWhenTheOriginIsInFront) {
    struct Case {
        const char* what;
        float z, yaw;
        bool glow;
    };
    const Case cases[] = {
        {"origin ahead", 10, 0.0f, true},
        {"origin straight behind", 10, HALF_TURN, false},  // projects onto the screen centre mirrored
        {"just under 2 units", 1.999f, 0.0f, false},
        {"exactly 2 units", 2.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        gs.local.draw_z = c.z;
        gs.local.yaw = c.yaw;
        frame();
        EXPECT_EQ(circles_of_radius(35), c.glow ? 1 : 0);
    }
}

TEST_F(Hud, BeaconBrightnessFollowsTheDistance) {
    gs.local.draw_z = 2.0f;
    fake::set_frame_time(0.0f);  // no sideways sway; the pulse at its middle
    frame();
    // Base brightness at distance 2: 0.7 / 1.02 is about 0.686, plus 0.3 is about 0.986, times 50
    // is about 49.3, cut to 49.
    int base = static_cast<int>((0.7f / (2.0f * 0.01f + 1.0f) + 0.3f) * 50.0f);
    EXPECT_EQ(base, 49);
    std::vector<const Call*> circles = all_of(Fn::DrawCircle);
    ASSERT_GE(circles.size(), 5u);
    const Call* glow = circles[0];
    EXPECT_EQ(glow->pos[0].x, 640);
    EXPECT_EQ(glow->pos[0].y, 400);
    // The fourth circle's alpha is taken as the pulsed value, which lies between 34 and the base
    // of 49. The glow uses a quarter of it, the third circle half, and the radius-4 core 1.5 times
    // it.
    int a = circles[3]->color.a;
    EXPECT_GE(a, 34);
    EXPECT_LE(a, 49);
    EXPECT_EQ(circles[0]->color, (Color{200, 220, 255, static_cast<unsigned char>(a / 4)}));
    EXPECT_EQ(circles[2]->color, (Color{240, 245, 255, static_cast<unsigned char>(a / 2)}));
    EXPECT_EQ(circles[4]->radius, 4);
    EXPECT_EQ(circles[4]->color.a, static_cast<int>(1.5f * a));
}

// ---- Screen-edge arrows ------------------------------------------------------------------------

TEST_F(Hud, ArrowsReachFiftyUnitsAndFadeToNothingThere) {
    // Alpha falls as (1 - d / 50) * 80, where d is the distance. (40, -30) is exactly 50 away: it
    // still gets an arrow, with alpha 0. At z -30.1 the user is just over 50 and the arrow goes.
    // (20, -15) is 25 away, giving 0.5 * 80 = 40.
    struct Case {
        const char* what;
        Vector3 at;
        int arrows;
        int alpha;
    };
    // Off screen to the right (53 degrees from the view at a 48-degree half width).
    const Case cases[] = {
        {"exactly 50 units", {40, 0, -30}, 1, 0},
        {"just past 50 units", {40, 0, -30.1f}, 0, 0},
        {"25 units", {20, 0, -15}, 1, 40},
        {"in view", {0, 0, -20}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_user(c.at.x, c.at.y, c.at.z);
        frame();
        auto arrows = triangles_with_alpha_from(180);
        ASSERT_EQ(static_cast<int>(arrows.size()), c.arrows);
        if (c.arrows == 0) continue;
        EXPECT_EQ(arrows[0]->color.a, c.alpha);
        EXPECT_EQ(arrows[0]->color.g, 180);
        EXPECT_EQ(arrows[0]->color.b, 200);
        // Anchored at the right edge, pointing right.
        EXPECT_NEAR(arrows[0]->pos[0].x, 1260 + 6, 0.5f);
    }
}

TEST_F(Hud, ArrowsPointTowardUsersBehindTheEye) {
    struct Case {
        const char* what;
        Vector3 at;
        float dir_x, dir_y;  // the sign of where the arrow must point; 0 = do not care
        float anchor_x, anchor_y;  // -1 = do not care
    };
    // Looking along -z: +x is to the right, +y up. With the projection as returned, each of
    // these lands mirrored (or at the centre) and the arrow would point away or be missing.
    const Case cases[] = {
        {"behind, to the left", {-10, 0, 5}, -1, 0, 20, -1},
        {"behind, to the right", {10, 0, 5}, 1, 0, 1260, -1},
        {"behind, above", {0, 8, 5}, 0, -1, -1, 20},
        {"behind, a little below", {0, -1, 10}, 0, 1, -1, 780},
        {"level with the left side", {-10, 0, 0}, -1, 0, 20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        add_user(c.at.x, c.at.y, c.at.z);
        frame();
        auto arrows = triangles_with_alpha_from(180);
        ASSERT_EQ(arrows.size(), 1u);
        const Call* a = arrows[0];
        // The tip lies 6 pixels from the anchor, the base corners 3.6: the anchor is where
        // the tip's direction starts.
        Vector2 mid = {(a->pos[1].x + a->pos[2].x) / 2, (a->pos[1].y + a->pos[2].y) / 2};
        // The direction runs from the base midpoint to the tip. Stepping 6 pixels back from the
        // tip along it recovers the anchor, which must lie 20 pixels in from the matching edge: 20
        // or 1260 across, 20 or 780 down.
        float dx = a->pos[0].x - mid.x, dy = a->pos[0].y - mid.y;
        if (c.dir_x != 0) { EXPECT_GT(dx * c.dir_x, 0.0f) << "points " << dx << ", " << dy; }
        if (c.dir_y != 0) { EXPECT_GT(dy * c.dir_y, 0.0f) << "points " << dx << ", " << dy; }
        Vector2 anchor = {a->pos[0].x - 6 * dx / std::hypot(dx, dy), a->pos[0].y - 6 * dy / std::hypot(dx, dy)};
        if (c.anchor_x >= 0) { EXPECT_NEAR(anchor.x, c.anchor_x, 0.01f); }
        if (c.anchor_y >= 0) { EXPECT_NEAR(anchor.y, c.anchor_y, 0.01f); }
        // Counter-clockwise on the screen.
        Vector2 p = a->pos[0], q = a->pos[1], r = a->pos[2];
        EXPECT_LT((q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x), 0.0f);
    }
}

TEST_F(Hud, ArrowColoursFollowTheFlags) {
    add_user(-20, 0, 5, FLAG_ASLEEP | FLAG_SUPPORTER);
    add_user(20, 0, 5, FLAG_SUPPORTER);
    frame();
    // Both users are sqrt(400 + 25), about 20.6, away, so b = (1 - 0.412) * 80, cut to 47. The
    // asleep arrow, although it is also a supporter, takes the asleep colour at a third of that,
    // 15. The plain supporter takes gold at 47.
    float d = std::sqrt(20.0f * 20.0f + 25.0f);
    int b = static_cast<int>((1.0f - d / 50.0f) * 80.0f);
    auto asleep = triangles_with_alpha_from(80);
    auto gold = triangles_with_alpha_from(255);
    ASSERT_EQ(asleep.size(), 1u);
    ASSERT_EQ(gold.size(), 1u);
    EXPECT_EQ(asleep[0]->color, (Color{80, 80, 120, static_cast<unsigned char>(b / 3)}));
    EXPECT_EQ(gold[0]->color, (Color{255, 200, 80, static_cast<unsigned char>(b)}));
}

// ---- Connection overlay ------------------------------------------------------------------------

TEST_F(Hud, OverlayShowsTheCountDownNeverBelowZero) {
    struct Case {
        float retry_timer;
        int attempts;
        const char* expected;
    };
    const Case cases[] = {
        {5.4f, 3, "Retrying in 5s (attempt 3)"},
        {0.4f, 1, "Retrying in 0s (attempt 1)"},
        {0.0001f, 2, "Retrying in 0s (attempt 2)"},
        {0.0f, 2, "Attempting connection..."},
        {-0.0001f, 2, "Attempting connection..."},
        {-3.0f, 4, "Attempting connection..."},
    };
    // A timer above 0 shows whole seconds cut toward zero (5.4 to 5, 0.0001 to 0) plus the attempt
    // number. A timer at 0 or below shows the attempting text, so no minus sign ever appears.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        SetUp();
        gs.connected = false;
        gs.retry_timer = c.retry_timer;
        gs.retry_attempts = c.attempts;
        frame();
        const Call* title = text("Connecting to server...");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->font_size, 14);
        EXPECT_EQ(title->pos[0].x, (1280 - 183) / 2);  // 23 glyphs of 7 pixels, 22 gaps
        // The title sits 18 pixels and the status 48 pixels below the panel's top at y 360.
        EXPECT_EQ(title->pos[0].y, 360 + 18);
        EXPECT_EQ(title->color, (Color{225, 225, 235, 255}));
        const Call* status = text(c.expected);
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->font_size, 11);
        EXPECT_EQ(status->pos[0].y, 360 + 48);
        EXPECT_EQ(status->color, (Color{135, 135, 145, 255}));
        EXPECT_TRUE(fake::texts_containing("-").empty());
        const Call* panel = nullptr;
        for (const Call* r : all_of(Fn::DrawRectangle)) {
            if (r->color == Color{20, 20, 24, 255}) panel = r;
        }
        ASSERT_NE(panel, nullptr);
        // The panel is fixed at x 500 with width 280, which centres it on 640.
        EXPECT_EQ(panel->rect.x, 500);
        EXPECT_EQ(panel->rect.y, 360);
        EXPECT_EQ(panel->rect.width, 280);
    }
}

TEST_F(Hud, OverlayDoesNotFollowTheScale) {
    // Unlike the HUD panels, the overlay keeps sizes 14 and 11 at scale 1.15.
    gs.connected = false;
    gs.ui_scale = 1.15f;
    frame();
    EXPECT_EQ(text("Connecting to server...")->font_size, 14);
    EXPECT_EQ(text("Attempting connection...")->font_size, 11);
}

// ---- Numbers the service can send --------------------------------------------------------------

TEST_F(Hud, HugeAndBrokenPositionsDrawNothingStrange) {
    // Each value goes into a user's x, y or z, a ping's position and the local drawn x, with the
    // integer position at its limits. The frame must draw without misusing raylib, and every
    // triangle vertex must stay finite.
    const float values[] = {1e30f, -1e30f, 3e9f, INFINITY, -INFINITY, NAN};
    for (float v : values) {
        SCOPED_TRACE(v);
        SetUp();
        add_user(v, 0, -10);
        add_user(0, v, -10, FLAG_SUPPORTER).trail_strength = 1.0f;
        add_user(0, 0, v, FLAG_ASLEEP);
        gs.pings[0] = PingPulse{true, v, v, v, 0.2f, 1};
        gs.local.draw_x = v;
        gs.local.x = 2147483647;
        gs.local.z = -2147483647 - 1;
        frame();
        EXPECT_THAT(fake::misuse(), IsEmpty());
        for (const Call* t : all_of(Fn::DrawTriangle)) {
            for (const Vector2& p : t->pos) {
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            }
        }
    }
}

}  // namespace
