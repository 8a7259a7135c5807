// The in-game menu: its layout with and without the logo, the name working copy and its
// editing rules, the dialog's opening, Logout and ESC.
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

struct RectAt {
    int x, y, w, h;
};

bool separator_at(int y) {
    for (const fake::Call& c : fake::calls()) {
        if (c.fn == Fn::DrawLine && c.pos[0].x == 479 && c.pos[0].y == y && c.pos[1].x == 801) return true;
    }
    return false;
}

class Menu : public Ui {
protected:
    // ESC in free flight, as the user opens it.
    static void open_menu() {
        in_world();
        fake::press(KEY_ESCAPE);
        update(0.1f);
        fake::next_frame();
        fake::clear_calls();
    }
    static void click_at(float x, float y) {
        fake::move_mouse_to(x, y);
        fake::click();
        drawn(draw_menu);
    }
    static void type_in_field(const char* text) {
        fake::type(text);
        update(0.1f);
        fake::next_frame();
    }
};

TEST_F(Menu, LayoutWithoutLogo) {
    open_menu();
    drawn(draw_menu);
    const RectAt rects[] = {
        {456, 239, 368, 322}, {788, 248, 27, 27}, {479, 288, 276, 20}, {479, 339, 276, 20},
        {479, 401, 253, 27},  {744, 401, 57, 27}, {479, 452, 322, 25}, {479, 511, 322, 27},
    };
    for (const RectAt& r : rects) {
        EXPECT_NE(rect_call(Fn::DrawRectangle, r.x, r.y, r.w, r.h), nullptr) << r.x << "," << r.y;
    }
    EXPECT_TRUE(separator_at(259));
    EXPECT_TRUE(separator_at(372));
    EXPECT_TRUE(separator_at(441));
    EXPECT_EQ(text_call("Volume")->pos[0].x, 479);
    EXPECT_EQ(text_call("Volume")->pos[0].y, 270);
    EXPECT_EQ(text_call("UI Scale")->pos[0].y, 321);
    EXPECT_EQ(text_call("Username")->pos[0].y, 383);
    const fake::Call* host = text_call(QUILLMERE_SERVICE_HOST);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->pos[0].x, 495);
    EXPECT_EQ(host->pos[0].y, 488);
    EXPECT_EQ(host->color.r, 175);
    const fake::Call* dot = fake::first(Fn::DrawCircle);
    EXPECT_EQ(dot->pos[0].x, 484);
    EXPECT_EQ(dot->pos[0].y, 494);
    EXPECT_EQ(dot->radius, 4.0f);
    // The dim comes first, then the reduced chat box, then the panel.
    EXPECT_EQ(fake::first(Fn::DrawRectangle)->rect.width, 1280);
    EXPECT_EQ(fake::first(Fn::DrawRectangle)->color.a, 150);
    EXPECT_NE(text_call("> Enter to chat"), nullptr);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

TEST_F(Menu, LayoutWithLogo) {
    open_menu();
    load_logo();
    drawn(draw_menu);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 456, 207, 368, 385), nullptr);
    const fake::Call* logo = fake::first(Fn::DrawTextureEx);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pos[0].x, 592);
    EXPECT_EQ(logo->pos[0].y, 218);
    EXPECT_FLOAT_EQ(logo->scale, 46.0f / 263.0f);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 479, 307, 276, 20), nullptr);  // Volume track
    EXPECT_NE(rect_call(Fn::DrawRectangle, 479, 530, 322, 27), nullptr);  // Logout
}

TEST_F(Menu, SupporterBadgeFollowsTheFlag) {
    open_menu();
    gs.local.flags = FLAG_SUPPORTER;
    drawn(draw_menu);
    const fake::Call* badge = text_call("[SUPPORTER]");
    ASSERT_NE(badge, nullptr);
    // "Username" at 12 px: 8 * 6 + 7 = 55; then 8·s.
    EXPECT_EQ(badge->pos[0].x, 479 + 55 + 9);
    EXPECT_EQ(badge->pos[0].y, 383);
    EXPECT_EQ(badge->color.g, 215);
    gs.local.flags = 0;
    fake::clear_calls();
    drawn(draw_menu);
    EXPECT_EQ(text_call("[SUPPORTER]"), nullptr);
}

// Typing and ENTER send nothing; Update sends the changed name; an unchanged or empty
// field, or no connection, sends nothing.
TEST_F(Menu, OnlyUpdateSendsAChangedName) {
    open_menu();
    click_at(500, 410);  // the field
    EXPECT_TRUE(gs.menu_name_editing);
    type_in_field("ie");
    fake::press(KEY_ENTER);
    update(0.1f);
    fake::next_frame();
    EXPECT_FALSE(gs.menu_name_editing);
    EXPECT_STREQ(gs.menu_name, "annie");
    EXPECT_EQ(stub_transport::script().send_calls, 0);

    click_at(801, 428);  // Update's bottom-right corner
    EXPECT_THAT(stub_transport::script().sent, ElementsAre("NAME annie\n"));
    EXPECT_STREQ(gs.menu_name, "annie");

    struct Case {
        const char* name;
        bool connected;
    };
    const Case refused[] = {{"ann", true}, {"", true}, {"bob", false}};
    for (const Case& c : refused) {
        stub_transport::script().sent.clear();
        std::strcpy(gs.menu_name, c.name);
        gs.menu_name_len = static_cast<int32_t>(std::strlen(c.name));
        gs.connected = c.connected;
        click_at(760, 410);
        EXPECT_THAT(stub_transport::script().sent, IsEmpty()) << c.name;
    }
}

// A press on a slider while editing ends the editing and moves the slider in the same frame;
// a press on Update keeps it.
TEST_F(Menu, PressElsewhereEndsEditing) {
    open_menu();
    gs.menu_name_editing = true;
    click_at(760, 410);  // Update
    EXPECT_TRUE(gs.menu_name_editing);
    click_at(479, 295);  // Volume track, left edge
    EXPECT_FALSE(gs.menu_name_editing);
    EXPECT_EQ(gs.volume, 0.0f);
    EXPECT_EQ(fake::last(Fn::SetAudioStreamVolume)->volume, 0.0f);
    gs.menu_name_editing = true;
    click_at(10, 10);  // outside the panel
    EXPECT_FALSE(gs.menu_name_editing);
}

// ESC while editing only ends the editing; a second ESC closes the menu and captures the
// mouse; reopening shows the current name, not the typed text.
TEST_F(Menu, EscapeAndTheWorkingCopy) {
    open_menu();
    gs.menu_name_editing = true;
    type_in_field("xyz");
    fake::press(KEY_ESCAPE);
    update(0.1f);
    fake::next_frame();
    EXPECT_TRUE(gs.menu_open);
    EXPECT_FALSE(gs.menu_name_editing);
    fake::type("q");  // not editing: keys are ignored
    fake::press(KEY_ESCAPE);
    update(0.1f);
    fake::next_frame();
    EXPECT_FALSE(gs.menu_open);
    EXPECT_TRUE(IsCursorHidden());
    EXPECT_STREQ(gs.menu_name, "annxyz");

    fake::press(KEY_ESCAPE);
    update(0.1f);
    EXPECT_STREQ(gs.menu_name, "ann");
    EXPECT_EQ(gs.menu_name_len, 3);
}

TEST_F(Menu, CloseButtonCapturesTheMouse) {
    open_menu();
    gs.menu_name_editing = true;
    click_at(788, 248);
    EXPECT_FALSE(gs.menu_open);
    EXPECT_FALSE(gs.menu_name_editing);
    EXPECT_TRUE(IsCursorHidden());
}

// Change Password opens the dialog with every buffer wiped whole, not just cut short.
TEST_F(Menu, ChangePasswordOpensAnEmptyDialog) {
    open_menu();
    std::memset(gs.chpass_old, 'a', sizeof gs.chpass_old - 1);
    std::memset(gs.chpass_new, 'b', sizeof gs.chpass_new - 1);
    std::memset(gs.chpass_confirm, 'c', sizeof gs.chpass_confirm - 1);
    std::strcpy(gs.chpass_status, "old");
    gs.chpass_old_len = gs.chpass_new_len = gs.chpass_confirm_len = 31;
    gs.chpass_focus = 2;
    click_at(600, 460);
    EXPECT_TRUE(gs.chpass_open);
    EXPECT_TRUE(gs.menu_open);
    const char zeros[PASSWORD_SIZE] = {};
    EXPECT_EQ(std::memcmp(gs.chpass_old, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(gs.chpass_new, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(gs.chpass_confirm, zeros, sizeof zeros), 0);
    EXPECT_EQ(gs.chpass_status[0], '\0');
    EXPECT_EQ(gs.chpass_old_len + gs.chpass_new_len + gs.chpass_confirm_len + gs.chpass_focus, 0);
}

// Logout sends and closes the menu with the cursor left free; without a connection it only
// closes the menu.
TEST_F(Menu, Logout) {
    for (bool connected : {true, false}) {
        SetUp();
        open_menu();
        gs.connected = connected;
        click_at(600, 520);
        EXPECT_FALSE(gs.menu_open);
        EXPECT_FALSE(IsCursorHidden());
        EXPECT_EQ(stub_transport::sent_starting_with("AUTH LOGOUT\n"), connected ? 1 : 0);
    }
}

}  // namespace
}  // namespace ui_test
