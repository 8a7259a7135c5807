// The change-password dialog: layout, the Update checks in order, the keys, ESC read while
// drawing, and no mouse input for the menu beneath it.
#include <cstring>

#include <gmock/gmock.h>

#include "core/update.h"
#include "ui/chpass.h"
#include "ui/menu.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Chpass : public Ui {
protected:
    void SetUp() override {
        Ui::SetUp();
        in_world();
        gs.menu_open = true;
        gs.chpass_open = true;
        EnableCursor();
        fake::clear_calls();
    }
    // The frame's order: the menu, then the dialog over it.
    static void draw_both() {
        drawn([] {
            draw_menu();
            if (gs.chpass_open) draw_chpass_dialog();
        });
    }
    static void click_at(float x, float y) {
        fake::move_mouse_to(x, y);
        fake::click();
        draw_both();
    }
    static void set(char* buf, int32_t* len, const char* text) {
        std::strcpy(buf, text);
        *len = static_cast<int32_t>(std::strlen(text));
    }
};

TEST_F(Chpass, Layout) {
    std::strcpy(gs.chpass_status, "Passwords don't match");
    drawn(draw_chpass_dialog);
    const struct {
        int x, y, w, h;
    } rects[] = {
        {467, 250, 345, 299}, {490, 314, 299, 32}, {490, 375, 299, 32},
        {490, 436, 299, 32},  {490, 506, 144, 29}, {645, 506, 144, 29},
    };
    for (const auto& r : rects) {
        EXPECT_NE(rect_call(Fn::DrawRectangle, r.x, r.y, r.w, r.h), nullptr) << r.x << "," << r.y;
    }
    const struct {
        const char* text;
        int y;
    } texts[] = {{"Change Password", 263}, {"Current Password", 296}, {"New Password", 357},
                 {"Confirm New Password", 418}, {"Passwords don't match", 486}};
    for (const auto& t : texts) {
        const fake::Call* c = text_call(t.text);
        ASSERT_NE(c, nullptr) << t.text;
        EXPECT_EQ(c->pos[0].y, t.y) << t.text;
    }
    EXPECT_EQ(text_call("Current Password")->pos[0].x, 490);
    EXPECT_EQ(text_call("Passwords don't match")->color.a, 255);
    EXPECT_EQ(fake::first(Fn::DrawRectangle)->color.a, 100);  // the dim
}

TEST_F(Chpass, UpdateChecksInOrder) {
    struct Case {
        const char* old_pw;
        const char* new_pw;
        const char* confirm;
        bool connected;
        const char* status;  // "" when none
        const char* sent;    // null when nothing
    };
    const Case cases[] = {
        {"old1", "abcdefg", "zzz", true, "New password too short (min 8)", nullptr},
        {"old1", "abcdefgh", "abcdefgX", true, "Passwords don't match", nullptr},
        {"old1", "abcdefgh", "abcdefgh", false, "", nullptr},
        {"old1", "abcdefgh", "abcdefgh", true, "", "AUTH CHPASS old1 abcdefgh\n"},
        {"", "abcdefgh", "abcdefgh", true, "", "AUTH CHPASS  abcdefgh\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        set(gs.chpass_old, &gs.chpass_old_len, c.old_pw);
        set(gs.chpass_new, &gs.chpass_new_len, c.new_pw);
        set(gs.chpass_confirm, &gs.chpass_confirm_len, c.confirm);
        gs.connected = c.connected;
        click_at(500, 520);
        EXPECT_STREQ(gs.chpass_status, c.status) << c.new_pw;
        if (c.sent != nullptr) {
            EXPECT_THAT(stub_transport::script().sent, ElementsAre(c.sent));
        } else {
            EXPECT_THAT(stub_transport::script().sent, IsEmpty());
        }
        EXPECT_TRUE(gs.chpass_open);
    }
}

TEST_F(Chpass, KeysTabAndFilter) {
    fake::type("ab-c \xC3\xA9" "9");
    update(0.1f);
    fake::next_frame();
    EXPECT_STREQ(gs.chpass_old, "abc9");
    for (int expected : {1, 2, 0}) {
        fake::press(KEY_TAB);
        update(0.1f);
        fake::next_frame();
        EXPECT_EQ(gs.chpass_focus, expected);
    }
    fake::press(KEY_ENTER);  // ENTER does nothing here
    update(0.1f);
    EXPECT_THAT(stub_transport::script().sent, IsEmpty());
    EXPECT_TRUE(gs.chpass_open);
}

// ESC is read while drawing: the dialog closes and the menu stays; a second ESC in update
// closes the menu.
TEST_F(Chpass, EscapeClosesOnlyTheDialog) {
    gs.menu_name_editing = true;
    fake::press(KEY_ESCAPE);
    update(0.1f);
    draw_both();
    EXPECT_FALSE(gs.chpass_open);
    EXPECT_TRUE(gs.menu_open);
    EXPECT_TRUE(gs.menu_name_editing);
    fake::press(KEY_ESCAPE);
    update(0.1f);
    EXPECT_FALSE(gs.menu_name_editing);
    EXPECT_TRUE(gs.menu_open);
}

// Cancel lies over the menu's Logout (y 511 to 535): the press only closes the dialog.
TEST_F(Chpass, CancelOverLogoutOnlyCloses) {
    click_at(700, 520);
    EXPECT_FALSE(gs.chpass_open);
    EXPECT_TRUE(gs.menu_open);
    EXPECT_THAT(stub_transport::script().sent, IsEmpty());
    // No hover for the menu beneath while the dialog was open: Logout kept its normal fill.
    EXPECT_EQ(rect_call(Fn::DrawRectangle, 479, 511, 322, 27)->color.r, 80);
}

TEST_F(Chpass, FieldPressTakesTheFocus) {
    click_at(600, 440);
    EXPECT_EQ(gs.chpass_focus, 2);
    click_at(789, 346);  // field 0's bottom-right corner
    EXPECT_EQ(gs.chpass_focus, 0);
}

}  // namespace
}  // namespace ui_test
