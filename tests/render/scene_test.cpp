// The 3D pass and the effects' drawing: users by distance and flags, supporter trails, ping
// rings, the axes, the dust's envelope, the own trail, grain, vignette, flash and fade.
#include <cmath>

#include <gmock/gmock.h>

#include "render_fixture.h"

namespace {

using fake::Call;
using fake::Fn;
using ::testing::IsEmpty;

class Scene : public RenderTest {
protected:
    // The spheres of the 3D pass that are not the origin marker.
    static std::vector<const Call*> spheres() {
        std::vector<const Call*> out;
        for (const Call* c : all_of(Fn::DrawSphere)) {
            // Any sphere exactly at (0, 0, 0) with radius 0.5 counts as the marker and is dropped,
            // whatever drew it.
            if (!(c->v[0].x == 0 && c->v[0].y == 0 && c->v[0].z == 0 && c->radius == 0.5f)) out.push_back(c);
        }
        return out;
    }
};

// With the eye moved off the origin, each axis line runs 5000 either side of the eye's draw
// position, e.g. x from 7 - 5000 to 7 + 5000. The lines are logged in x, y, z order.
TEST_F(Scene, AxesAndOriginMarkerFollowTheEye) {
    gs.local.draw_x = 7;
    gs.local.draw_y = -3;
    gs.local.draw_z = 100;
    frame();
    auto lines = all_of(Fn::DrawLine3D);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]->v[0].x, 7 - 5000.0f);
    EXPECT_EQ(lines[0]->v[1].x, 7 + 5000.0f);
    EXPECT_EQ(lines[0]->color, (Color{70, 45, 50, 255}));
    EXPECT_EQ(lines[1]->v[0].y, -3 - 5000.0f);
    EXPECT_EQ(lines[1]->color, (Color{45, 65, 50, 255}));
    EXPECT_EQ(lines[2]->v[1].z, 100 + 5000.0f);
    EXPECT_EQ(lines[2]->color, (Color{50, 55, 75, 255}));
    // With no users, dust or laid trail points, the earliest sphere in the log is the origin
    // marker, drawn with radius 0.5.
    const Call* marker = fake::first(Fn::DrawSphere);
    EXPECT_EQ(marker->radius, 0.5f);
    EXPECT_EQ(marker->color, (Color{120, 115, 110, 255}));
}

// Each case puts one user straight ahead at z = -distance. The table shows full white up to 40, a
// linear fade to black at 80 (60 gives 255 * 0.5 = 127), and a supporter halo whose alpha halves
// the same way, from 40 to 20.
TEST_F(Scene, UsersByDistanceAndFlags) {
    struct Sphere {
        float radius;
        Color color;
    };
    struct Case {
        const char* what;
        float distance;
        uint8_t flags;
        std::vector<Sphere> expected;
    };
    // g_audio_time 0 and x 0: an asleep user's pulse is 0.6.
    const Case cases[] = {
        {"near", 10, 0, {{0.5f, {255, 255, 255, 255}}}},
        {"exactly 40", 40, 0, {{0.5f, {255, 255, 255, 255}}}},
        {"60: half faded", 60, 0, {{0.5f, {127, 127, 127, 255}}}},
        {"exactly 80", 80, 0, {{0.5f, {0, 0, 0, 255}}}},
        {"far beyond", 500, 0, {{0.5f, {0, 0, 0, 255}}}},
        {"supporter near", 10, FLAG_SUPPORTER, {{1.0f, {255, 180, 30, 40}}, {0.5f, {255, 215, 100, 255}}}},
        {"supporter at 60", 60, FLAG_SUPPORTER, {{1.0f, {255, 180, 30, 20}}, {0.5f, {127, 107, 50, 255}}}},
        {"asleep near", 10, FLAG_ASLEEP, {{0.75f, {60, 60, 100, 12}}, {0.4f, {22, 22, 38, 255}}}},
        {"asleep at 60", 60, FLAG_ASLEEP, {{0.75f, {60, 60, 100, 6}}, {0.4f, {11, 11, 19, 255}}}},
        {"asleep supporter", 10, FLAG_ASLEEP | FLAG_SUPPORTER,
         {{0.75f, {60, 60, 100, 12}}, {0.4f, {22, 22, 38, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // TEST_F runs SetUp once before the body, so each case resets the globals and the call log
        // itself.
        SetUp();
        Player& p = add_user(0, 0, -c.distance, c.flags);
        // Nonzero trail x values keep the points from being taken as unwritten (0, 0, 0) slots, so
        // a trail drawn in the wrong case would be counted.
        for (int k = 0; k < TRAIL_POINTS; k++) p.trail_x[k] = 1.0f + k;  // would show if drawn
        p.trail_strength = 1.0f;
        frame();
        auto got = spheres();
        // An awake supporter's eight trail points come first; nobody else has any.
        bool trail = c.flags == FLAG_SUPPORTER;
        // An awake supporter at full trail strength adds eight trail spheres. Asleep supporters
        // draw none, as the last case checks.
        ASSERT_EQ(got.size(), c.expected.size() + (trail ? 8 : 0));
        for (size_t i = 0; i < c.expected.size(); i++) {
            // The user's own spheres are the last ones logged, halo before core, each at the
            // user's z.
            const Call* sphere = got[got.size() - c.expected.size() + i];
            EXPECT_EQ(sphere->radius, c.expected[i].radius) << i;
            EXPECT_EQ(sphere->color, c.expected[i].color) << i;
            EXPECT_EQ(sphere->v[0].z, -c.distance);
        }
    }
}

// With trail_head 2, slot 1 is the newest, then 0, then 7 after wrapping. The zero slots 2 to 6
// are skipped.
TEST_F(Scene, SupporterTrailNewestFirstSkippingUnwrittenPoints) {
    Player& p = add_user(0, 0, -10, FLAG_SUPPORTER);
    p.trail_head = 2;
    p.trail_strength = 0.5f;
    p.trail_x[1] = 1;  // newest
    p.trail_x[0] = 2;
    p.trail_x[7] = 3;
    // Slots 2..6 were never written: (0, 0, 0).
    frame();
    auto got = spheres();
    ASSERT_EQ(got.size(), 5u);  // three trail points, halo, core
    const float xs[3] = {1, 2, 3};
    for (int k = 0; k < 3; k++) {
        // For the newest point (k 0), f = 1 - 1/9 ≈ 0.889, which gives radius (0.4 * 0.889 + 0.3)
        // * 0.5 ≈ 0.328 and alpha 0.889 * 40 * 0.5 ≈ 17.8, truncated to 17.
        float f = 1.0f - (k + 1) / 9.0f;
        EXPECT_EQ(got[k]->v[0].x, xs[k]);
        EXPECT_FLOAT_EQ(got[k]->radius, (0.4f * f + 0.3f) * 0.5f);
        EXPECT_EQ(got[k]->color, (Color{255, 200, 50, static_cast<unsigned char>(f * 40 * 0.5f)}));
    }
    // After the three trail points comes the supporter halo, radius 1.0, and then the core.
    EXPECT_EQ(got[3]->radius, 1.0f);

    struct Case {
        float strength;
        size_t trail_points;
    };
    // 0.01 or less shows nothing; a strength too weak for alpha 1 skips each point.
    const Case cases[] = {{0.01f, 0}, {0.011f, 0}, {0.03f, 1}, {1.0f, 3}};
    for (const Case& c : cases) {
        p.trail_strength = c.strength;
        fake::clear_calls();
        frame();
        // The trail points are counted on top of the halo and core, which are always there.
        EXPECT_EQ(spheres().size(), c.trail_points + 2) << c.strength;
    }
}

// Across the table, age 0 to 0.3 grows the sphere from 0.5 to 0.625, the post's half-length from 3
// to 5.5 and the ring radius from 0 to 4.
TEST_F(Scene, PingRingGrowsAndFades) {
    struct Case {
        const char* what;
        float age;
        uint8_t flags;
        float sphere_radius, half_line, ring_radius;
        Color sphere, line, ring;
    };
    const Case cases[] = {
        {"first frame, grey", 0.0f, 0, 0.5f, 3, 0, {255, 255, 255, 255}, {180, 180, 216, 255}, {120, 120, 156, 255}},
        {"first frame, gold", 0.0f, FLAG_SUPPORTER, 0.5f, 3, 0, {255, 215, 100, 255}, {255, 200, 80, 255},
         {255, 180, 60, 255}},
        {"half way, grey", 0.3f, FLAG_ASLEEP, 0.625f, 5.5f, 4, {63, 63, 63, 255}, {22, 22, 26, 255},
         {60, 60, 78, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Both pulses sit at (5, 2, -30) with the same age. Only the one whose first field is true
        // is drawn, as the single sphere checks.
        gs.pings[3] = PingPulse{true, 5, 2, -30, c.age, c.flags};
        gs.pings[4] = PingPulse{false, 5, 2, -30, c.age, c.flags};
        frame();
        auto s = spheres();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_FLOAT_EQ(s[0]->radius, c.sphere_radius);
        EXPECT_EQ(s[0]->color, c.sphere);
        auto lines = all_of(Fn::DrawLine3D);
        // The lines are the three axes, one vertical post through the ping, and three rings of 32
        // segments each.
        ASSERT_EQ(lines.size(), 3u + 1u + 96u);
        const Call* post = lines[3];
        EXPECT_NEAR(post->v[0].y, 2 - c.half_line, 1e-5f);
        EXPECT_NEAR(post->v[1].y, 2 + c.half_line, 1e-5f);
        EXPECT_EQ(post->color, c.line);
        // v is the age as a fraction of 0.6, so age 0.3 gives v = 0.5. The side rings then sit at
        // ±0.3 * (2 * 0.5 + 1) = ±0.6 from the centre height.
        float v = c.age / 0.6f;
        const float offsets[3] = {0.0f, -0.3f, 0.3f};
        for (int ring = 0; ring < 3; ring++) {
            // Each ring starts and ends at angle 0, so its first and last segments meet at x = 5 +
            // radius, z = -30.
            const Call* first = lines[4 + ring * 32];
            const Call* last = lines[4 + ring * 32 + 31];
            EXPECT_NEAR(first->v[0].x, 5 + c.ring_radius, 1e-4f);
            EXPECT_NEAR(first->v[0].y, 2 + offsets[ring] * (2 * v + 1), 1e-5f);
            EXPECT_NEAR(last->v[1].x, 5 + c.ring_radius, 1e-4f);
            EXPECT_NEAR(last->v[1].z, -30, 1e-4f);
            EXPECT_EQ(first->color, c.ring);
        }
    }
}

// The table's t fits brightness * envelope * 70, truncated: mid-life gives 0.7 * 1 * 70 = 49. The
// envelope ramps over the first and last fifth of life; at f 0.875 it is (1 - 0.875) * 5 = 0.625,
// giving 30.
TEST_F(Scene, DustShowsOnlyPastItsFadeIn) {
    struct Case {
        float life, max_life, brightness;
        int t;  // 0: not drawn
    };
    const Case cases[] = {
        {8, 8, 0.7f, 0},        // just spawned: envelope 0
        {4, 8, 0.7f, 49},       // mid-life: full envelope
        {7, 8, 0.7f, 30},       // fading in: f 0.875, e 0.625
        {0.32f, 8, 0.7f, 9},    // fading out: f 0.04, e 0.2
        {0.2f, 8, 0.7f, 0},     // nearly gone: t 6
        {4, 8, 0.1f, 0},        // t exactly 7 is not drawn
        {4, 8, 0.115f, 8},
        {0, 8, 0.7f, 0},        // free slot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.life);
        SetUp();
        // The dust sits at (1, 2, -3) with zero velocity, the case's life and max life, radius
        // 0.05 and the case's brightness.
        g_particles[0] = Particle{1, 2, -3, 0, 0, 0, c.life, c.max_life, 0.05f, c.brightness};
        frame();
        auto s = spheres();
        if (c.t == 0) {
            EXPECT_TRUE(s.empty());
            continue;
        }
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0]->radius, 0.05f);
        // The colour is t raised by 15, 12 and 20 on its three channels.
        EXPECT_EQ(s[0]->color, (Color{static_cast<unsigned char>(c.t + 15), static_cast<unsigned char>(c.t + 12),
                                      static_cast<unsigned char>(c.t + 20), 255}));
    }
}

TEST_F(Scene, OwnTrailSkipsUnlaidOldAndTooClosePoints) {
    g_self_trail_x[0] = 0;  // never laid: (0, 0, 0)
    g_self_trail_x[1] = 2;
    g_self_trail_age[1] = 0.3f;
    g_self_trail_x[2] = 3;
    g_self_trail_age[2] = 0.6f;  // too old
    // At x 0.5 the point is 0.25 from the eye in squared distance, inside the cutoff, so it is
    // skipped.
    g_self_trail_x[3] = 0.5f;    // 0.25 from the eye squared: too close
    frame();
    auto s = spheres();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]->v[0].x, 2);
    // Only the point at x 2 with age 0.3 passes all three filters.
    EXPECT_FLOAT_EQ(s[0]->radius, (0.2f * 0.5f + 0.15f) * 0.5f);
    EXPECT_EQ(s[0]->color, (Color{150, 150, 170, 7}));
    // The trail comes first in the pass, before the dust and the axes.
    EXPECT_EQ(fake::index_of(Fn::DrawSphere), fake::index_of(Fn::BeginMode3D) + 1);
}

// One grain pixel per 800 pixels of area: 40 * 20 gives 1, 799 * 1 gives 0, 1280 * 800 gives 1280,
// and a zero width gives none.
TEST_F(Scene, GrainNeedsEightHundredPixels) {
    struct Case {
        int w, h, pixels;
    };
    const Case cases[] = {{40, 20, 1}, {799, 1, 0}, {1280, 800, 1280}, {0, 800, 0}};
    for (const Case& c : cases) {
        SetUp();
        fake::resize_window(c.w, c.h);
        frame();
        int grain = 0;
        for (const Call* p : all_of(Fn::DrawPixel)) {
            // Grain pixels are picked out by alpha 15. Each must fall inside the window and have a
            // red channel below 20.
            if (p->color.a != 15) continue;
            grain++;
            EXPECT_LT(p->pos[0].x, c.w);
            EXPECT_LT(p->pos[0].y, c.h);
            EXPECT_LT(p->color.r, 20);
        }
        EXPECT_EQ(grain, c.pixels) << c.w << " x " << c.h;
    }
}

TEST_F(Scene, ScanLinesAndVignetteBands) {
    frame();
    int scan = 0;
    for (const Call* l : all_of(Fn::DrawLine)) {
        if (l->color == Color{0, 0, 0, 8}) {
            EXPECT_EQ(l->pos[0].y, 3 * scan);
            EXPECT_EQ(l->pos[1].x, 1280);
            scan++;
        }
    }
    // The default window is 1280 x 800, so every third row from 0 to 798 makes 798 / 3 + 1 = 267
    // lines.
    EXPECT_EQ(scan, 267);  // rows 0, 3, ..., 798

    std::vector<const Call*> bands;
    for (const Call* r : all_of(Fn::DrawRectangle)) {
        if (r->color.r == 5 && r->color.g == 5 && r->color.b == 15) bands.push_back(r);
    }
    // The 24 bands come in groups of four per depth: top, bottom, left, right. Index 20 therefore
    // starts the sixth group, and indices 21 to 23 are its bottom, left and right edges.
    ASSERT_EQ(bands.size(), 24u);
    // Band 0 is 100 wide and clear; band 5 is 16 wide with alpha 24.
    EXPECT_EQ(bands[0]->rect.height, 100);
    EXPECT_EQ(bands[0]->color.a, 0);
    EXPECT_EQ(bands[20]->rect.height, 16);
    EXPECT_EQ(bands[20]->color.a, 24);
    EXPECT_EQ(bands[21]->rect.y, 800 - 16);
    EXPECT_EQ(bands[22]->rect.width, 16);
    EXPECT_EQ(bands[23]->rect.x, 1280 - 16);
}

TEST_F(Scene, FlashThenFadeOverTheWholeScreen) {
    g_screen_flash = 0.3f;
    g_flash_color = Color{120, 200, 140, 20};
    g_spawn_fade = 0.999f;
    frame();
    auto calls = fake::calls();
    // The flash and then the fade are the last two rectangles; one more call follows them in the
    // log.
    const Call& fade = calls[calls.size() - 2];
    const Call& flash = calls[calls.size() - 3];
    // The flash alpha is 20 * 0.3 = 6. The fade gives 0.999 * 255 ≈ 254.7, truncated to 254.
    EXPECT_EQ(flash.color, (Color{120, 200, 140, 6}));
    EXPECT_EQ(flash.rect.width, 1280);
    EXPECT_EQ(fade.color, (Color{0, 0, 0, 254}));
    EXPECT_EQ(fade.rect.height, 800);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

// Frame time 0 keeps the stars still. Each star logs pixels at alpha 255 while the grain uses 15,
// which keeps the two apart.
TEST_F(Scene, StarsOnTheScreenEdgeAreDrawnAndWideOnesTakeTwoPixels) {
    fake::set_frame_time(0.0f);
    gs.local.pitch = 0.0f;
    g_stars[0] = Star{0, 0, -1, 0.7f, 1.5707964f, 0};   // ahead, wide, twinkle 1: v = 98
    g_stars[1] = Star{0, 0, -1, 0.3f, 1.5707964f, 0};   // ahead, narrow: v = 42
    g_stars[2] = Star{0, 0, 1, 0.7f, 1.5707964f, 0};    // behind: mirrored onto the centre
    frame();
    auto px = all_of(Fn::DrawPixel);
    std::vector<const Call*> stars;
    for (const Call* p : px) {
        if (p->color.a == 255) stars.push_back(p);
    }
    // The wide star ahead gives two pixels and the narrow one gives one. The star behind is not
    // culled and also gives two, for five in all.
    ASSERT_EQ(stars.size(), 5u);  // the sky keeps the projection as returned
    EXPECT_EQ(stars[0]->color, (Color{98 + 35 + 15, 98 + 35, 98 + 50 + 20, 255}));
    EXPECT_EQ(stars[1]->pos[0].x, stars[0]->pos[0].x + 1);
    // The wide star's second pixel, one to the right, uses half its value: 98 / 2 = 49.
    EXPECT_EQ(stars[1]->color, (Color{49 + 15, 49 + 15, 49 + 20, 255}));
    EXPECT_EQ(stars[2]->color, (Color{42 + 20, 42 + 20, 42 + 30 + 10, 255}));
}

}  // namespace
