// The widget family on its own: the scale rule, the inclusive hit test, press-not-release,
// sliders without capture, and the field filters.
#include <cstring>

#include <gmock/gmock.h>

#include "audio/drone.h"
#include "ui/fonts.h"
#include "ui/widgets.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using fake::Fn;

TEST(Scale, EachBaseValueIsScaledAndTruncatedOnItsOwn) {
    struct Case {
        int base;
        float s;
        int px;
    };
    const Case cases[] = {
        {360, 1.15f, 414}, {440, 1.15f, 506}, {25, 1.15f, 28}, {24, 1.15f, 27}, {18, 1.15f, 20},
        {12, 1.15f, 13},   {11, 1.15f, 12},   {16, 1.15f, 18}, {140, 0.75f, 105}, {7, 2.0f, 14},
    };
    for (const Case& c : cases) EXPECT_EQ(sc(c.base, c.s), c.px) << c.base << " at " << c.s;
    EXPECT_EQ(font_at(12, 1.15f), 13.0f);  // not 13.8
    // Sums of separately truncated terms differ from the truncated sum.
    EXPECT_EQ(sc(20, 1.15f) + sc(16, 1.15f), 41);
    EXPECT_EQ(sc(36, 1.15f), 41);
    EXPECT_EQ(sc(18, 1.15f) + sc(12, 1.15f), 33);
    EXPECT_EQ(sc(30, 1.15f), 34);
    EXPECT_EQ(sc2(1.15f), 2);
    EXPECT_EQ(sc2(1.75f), 3);
}

TEST(HitTest, AllFourEdgesAreInside) {
    const UiRect r{10, 20, 30, 40};
    struct Case {
        float x, y;
        bool inside;
    };
    const Case cases[] = {
        {10, 20, true},     {40, 60, true},      {40, 20, true},   {10, 60, true},
        {9.99f, 30, false}, {40.01f, 30, false}, {20, 19.9f, false}, {20, 60.01f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ui_inside({c.x, c.y}, r), c.inside) << c.x << "," << c.y;
}

class Widgets : public Ui {};

// A button acts on the press edge only, and reacts on its right and bottom edges too.
TEST_F(Widgets, ButtonClicksOnThePressAtItsEdges) {
    const ButtonStyle style = {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, WHITE};
    const UiRect r{100, 100, 50, 20};
    struct Case {
        float x, y;
        bool press, held, released;
        bool hovered, clicked;
    };
    const Case cases[] = {
        {150, 120, true, false, false, true, true},  // bottom-right corner
        {100, 100, true, false, false, true, true},
        {151, 110, true, false, false, false, false},
        {120, 110, false, true, false, true, false},  // held, no new press
        {120, 110, false, false, true, true, false},  // the release does nothing
    };
    for (const Case& c : cases) {
        fake::Input in;
        in.mouse = {c.x, c.y};
        if (c.press) in.buttons_pressed = {MOUSE_BUTTON_LEFT};
        if (c.held) in.buttons_held = {MOUSE_BUTTON_LEFT};
        if (c.released) in.buttons_released = {MOUSE_BUTTON_LEFT};
        fake::begin_frame(in);
        fake::clear_calls();
        ButtonResult b{};
        drawn([&] { b = ui_button(ui_frame(true), r, "Go", 12, style); });
        EXPECT_EQ(b.hovered, c.hovered) << c.x << "," << c.y;
        EXPECT_EQ(b.clicked, c.clicked) << c.x << "," << c.y;
        EXPECT_EQ(fake::first(Fn::DrawRectangle)->color.r, c.hovered ? 2 : 1);
    }
    // Beneath an overlay: no hover colour, no click.
    fake::Input in;
    in.mouse = {120, 110};
    in.buttons_pressed = {MOUSE_BUTTON_LEFT};
    fake::begin_frame(in);
    fake::clear_calls();
    ButtonResult b{};
    drawn([&] { b = ui_button(ui_frame(false), r, "Go", 12, style); });
    EXPECT_FALSE(b.hovered);
    EXPECT_FALSE(b.clicked);
    EXPECT_EQ(fake::first(Fn::DrawRectangle)->color.r, 1);
}

// The label is centred with the loaded font's measure and the integer font size.
TEST_F(Widgets, ButtonLabelIsCentredWithTheInterfaceFont) {
    drawn([] { ui_button(ui_frame(true), UiRect{461, 453, 173, 41}, "Login", 12, ButtonStyle{}); });
    const fake::Call* label = text_call("Login");
    ASSERT_NE(label, nullptr);
    // "Login" at 13 px: 5 * 6.5 + 4 = 36.5, truncated 36; (173 - 36) / 2 = 68.
    EXPECT_EQ(label->pos[0].x, 461 + 68);
    EXPECT_EQ(label->pos[0].y, 453 + (41 - 13) / 2);
    EXPECT_EQ(label->font_size, 13.0f);
    EXPECT_EQ(label->spacing, 1.0f);
    EXPECT_EQ(label->texture, g_font.texture.id);
}

// The value follows the mouse only over the track; there is no capture.
TEST_F(Widgets, SliderFollowsOnlyOverTheTrack) {
    const UiRect track{100, 50, 200, 20};
    float v = 0.5f;
    struct Step {
        float x, y;
        bool press, hold;
        float expected;
    };
    const Step steps[] = {
        {100, 60, true, true, 0.0f},    // a press on the left edge: the low end
        {300, 70, false, true, 1.0f},   // dragged to the right edge: the high end
        {350, 60, false, true, 1.0f},   // off the track: the last value stays
        {150, 60, false, true, 0.25f},  // back over the track: follows without a new press
        {200, 60, false, false, 0.25f}, // button up: nothing
    };
    for (const Step& s : steps) {
        fake::Input in;
        in.mouse = {s.x, s.y};
        if (s.press) in.buttons_pressed = {MOUSE_BUTTON_LEFT};
        if (s.hold) in.buttons_held = {MOUSE_BUTTON_LEFT};
        fake::begin_frame(in);
        drawn([&] { ui_slider(ui_frame(true), track, &v, 0.0f, 1.0f, WHITE); });
        EXPECT_EQ(v, s.expected) << s.x;
    }
}

TEST_F(Widgets, SliderShowsItsFillAndTruncatedPercentage) {
    struct Case {
        float value, lo, hi;
        const char* percent;
        int fill_width;
    };
    const Case cases[] = {
        {0.8f, 0.0f, 1.0f, "80%", 220},      {1.15f, 0.75f, 2.0f, "115%", 88},
        {2.0f, 0.75f, 2.0f, "200%", 276},    {0.75f, 0.75f, 2.0f, "75%", 0},
    };
    for (const Case& c : cases) {
        fake::clear_calls();
        float v = c.value;
        drawn([&] { ui_slider(ui_frame(true), UiRect{479, 366, 276, 20}, &v, c.lo, c.hi, WHITE); });
        const fake::Call* text = text_call(c.percent);
        ASSERT_NE(text, nullptr) << c.percent;
        EXPECT_EQ(text->pos[0].x, 479 + 276 + 9);
        EXPECT_EQ(text->pos[0].y, 366 + 2);
        EXPECT_EQ(text->font_size, 12.0f);
        const fake::Call* fill = fake::nth(Fn::DrawRectangle, 1);
        EXPECT_EQ(static_cast<int>(fill->rect.width), c.fill_width) << c.percent;
    }
}

// Typed characters go through the filter and the limit; BACKSPACE takes one per press.
TEST_F(Widgets, FieldEditingFiltersAndLimits) {
    struct Case {
        const char* start;
        int max;
        bool letters_digits;
        const char* typed;
        bool backspace;
        const char* result;
    };
    const Case cases[] = {
        {"", 23, false, "a b-~", false, "a b-~"},
        {"", 31, true, "a b-9Z", false, "ab9Z"},
        {"", 23, false, "\xC3\xA9\xF0\x9F\x98\x80x", false, "x"},  // é and emoji dropped
        {"abc", 4, false, "def", false, "abcd"},                  // a full field drops the rest
        {"abc", 4, false, "", true, "ab"},
        {"", 4, false, "", true, ""},  // BACKSPACE on an empty field does nothing
        {"ab", 4, false, "c", true, "ab"},  // typed first, then one removed
    };
    for (const Case& c : cases) {
        char text[32] = {};
        std::strcpy(text, c.start);
        int32_t len = static_cast<int32_t>(std::strlen(text));
        fake::next_frame();
        fake::type(c.typed);
        if (c.backspace) fake::press(KEY_BACKSPACE);
        ui_edit_field(text, &len, c.max, c.letters_digits);
        EXPECT_STREQ(text, c.result) << c.typed;
        EXPECT_EQ(len, static_cast<int32_t>(std::strlen(c.result)));
    }
}

TEST_F(Widgets, CloseButtonSitsInTheCornerAndCrossesWhiteWhenHovered) {
    const UiRect panel{456, 285, 368, 230};
    fake::move_mouse_to(815, 321);  // the bottom-right edge of the button
    fake::click();
    bool clicked = false;
    drawn([&] { clicked = ui_close_button(ui_frame(true), panel); });
    EXPECT_TRUE(clicked);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 788, 294, 27, 27), nullptr);
    const fake::Call* line = fake::first(Fn::DrawLine);
    EXPECT_EQ(line->pos[0].x, 788 + 6);
    EXPECT_EQ(line->pos[1].x, 788 + 27 - 6);
    EXPECT_EQ(line->color.r, 255);
}

}  // namespace
}  // namespace ui_test
