// The login screen: its layout at the start scale with and without the logo, the options
// panel, the mouse actions, the keys with their checks, the pending state and the message.
#include <cstring>

#include <gmock/gmock.h>

#include "core/update.h"
#include "ui/login.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Login : public Ui {
protected:
    static void fill_form(const char* user, const char* pass) {
        std::strcpy(gs.login_user, user);
        gs.login_user_len = static_cast<int32_t>(std::strlen(user));
        std::strcpy(gs.login_pass, pass);
        gs.login_pass_len = static_cast<int32_t>(std::strlen(pass));
    }
    static void click_at(float x, float y) {
        fake::move_mouse_to(x, y);
        fake::click();
        drawn(draw_login_screen);
    }
};

struct TextAt {
    const char* text;
    int x, y;  // x -1: not checked
};

// 1280 x 800 at 1.15, no logo: every place the layout gives in numbers.
TEST_F(Login, LayoutWithoutLogo) {
    gs.login_status[0] = 'x';  // a message, so its line is drawn
    drawn(draw_login_screen);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 433, 147, 414, 506), nullptr);
    const struct {
        int x, y, w, h;
    } rects[] = {
        {461, 321, 358, 36}, {461, 394, 358, 36},                         // fields
        {461, 453, 173, 41}, {645, 453, 173, 41},                         // Login, Register
        {461, 539, 173, 41}, {645, 539, 173, 41},                         // Options, Quit
    };
    for (const auto& r : rects) {
        EXPECT_NE(rect_call(Fn::DrawRectangle, r.x, r.y, r.w, r.h), nullptr) << r.x << "," << r.y;
    }
    const TextAt texts[] = {
        {"QUILLMERE", -1, 175}, {"Enter the void", -1, 249}, {"Username", 461, 301},
        {"Password", 461, 374}, {"x", -1, 511},
        {"Press TAB to switch fields, ENTER to login", -1, 772},
        {"OFFLINE - Reconnecting...", -1, 619},
    };
    for (const TextAt& t : texts) {
        const fake::Call* c = text_call(t.text);
        ASSERT_NE(c, nullptr) << t.text;
        if (t.x >= 0) {
            EXPECT_EQ(c->pos[0].x, t.x) << t.text;
        }
        EXPECT_EQ(c->pos[0].y, t.y) << t.text;
    }
    // Title centred by the loaded font: 9 glyphs at 32 px = 9 * 16 + 8 = 152.
    EXPECT_EQ(text_call("QUILLMERE")->pos[0].x, 433 + (414 - 152) / 2);
    EXPECT_EQ(text_call("QUILLMERE")->font_size, 32.0f);
    // The separator under the subtitle.
    bool separator = false;
    for (const fake::Call& c : fake::calls()) {
        if (c.fn == Fn::DrawLine && c.pos[0].x == 461 && c.pos[0].y == 278 && c.pos[1].x == 819) separator = true;
    }
    EXPECT_TRUE(separator);
    // The status dot 12·s left of the centred text, red while offline.
    const fake::Call* status = text_call("OFFLINE - Reconnecting...");
    const fake::Call* dot = fake::first(Fn::DrawCircle);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->pos[0].x, status->pos[0].x - 13);
    EXPECT_EQ(dot->pos[0].y, 619 + 5);
    EXPECT_EQ(dot->radius, 4.0f);
    EXPECT_EQ(dot->color.r, 180);
    EXPECT_THAT(fake::misuse(), IsEmpty());
}

TEST_F(Login, LogoReplacesTheTitle) {
    load_logo();
    drawn(draw_login_screen);
    const fake::Call* logo = fake::first(Fn::DrawTextureEx);
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->pos[0].x, 568);
    EXPECT_EQ(logo->pos[0].y, 175);
    EXPECT_FLOAT_EQ(logo->scale, 69.0f / 263.0f);
    EXPECT_EQ(text_call("QUILLMERE"), nullptr);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 461, 321, 358, 36), nullptr);  // nothing else moves
}

TEST_F(Login, OptionsPanelLayoutAndNoInputBeneath) {
    gs.login_options_open = true;
    fake::move_mouse_to(500, 470);  // over Login beneath the panel
    fake::click();
    fill_form("ann", "pass");
    connect();
    drawn(draw_login_screen);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 0, 0, 1280, 800), nullptr);  // the dim
    EXPECT_NE(rect_call(Fn::DrawRectangle, 456, 285, 368, 230), nullptr);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 788, 294, 27, 27), nullptr);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 479, 366, 276, 20), nullptr);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 479, 424, 276, 20), nullptr);
    EXPECT_EQ(text_call("Volume")->pos[0].x, 479);
    EXPECT_EQ(text_call("Volume")->pos[0].y, 348);
    EXPECT_EQ(text_call("UI Scale")->pos[0].y, 406);
    EXPECT_EQ(text_call("OPTIONS")->pos[0].y, 285 + 23);
    // The Login button beneath showed no hover and sent nothing.
    EXPECT_EQ(rect_call(Fn::DrawRectangle, 461, 453, 173, 41)->color.r, 50);
    EXPECT_EQ(stub_transport::script().send_calls, 0);
    EXPECT_FALSE(gs.login_pending);
}

// The volume is heard in the frame the slider moves; the scale waits for the next frame.
TEST_F(Login, OptionsSlidersAct) {
    gs.login_options_open = true;
    fake::move_mouse_to(479, 370);  // the volume track's left edge
    fake::click();
    drawn(draw_login_screen);
    EXPECT_EQ(gs.volume, 0.0f);
    ASSERT_EQ(fake::count(Fn::SetAudioStreamVolume), 1);
    EXPECT_EQ(fake::last(Fn::SetAudioStreamVolume)->volume, 0.0f);

    fake::move_mouse_to(479 + 276, 430);  // the scale track's right edge
    fake::click();
    drawn(draw_login_screen);
    EXPECT_EQ(gs.ui_scale, 2.0f);

    fake::clear_calls();
    drawn(draw_login_screen);
    // The new scale is in use from this frame: the panel is 640 x 400, the label 200%.
    EXPECT_NE(rect_call(Fn::DrawRectangle, 320, 200, 640, 400), nullptr);
    EXPECT_NE(text_call("200%"), nullptr);
}

// ENTER checks in order and stops at the first failure; each message replaces the last whole.
TEST_F(Login, EnterChecksInOrder) {
    struct Case {
        const char* user;
        const char* pass;
        bool connected;
        const char* message;  // null: sent
    };
    const Case cases[] = {
        {"an", "", true, "Username must be at least 3 characters"},
        {"an", "pass", false, "Username must be at least 3 characters"},
        {"ann", "abc", false, "Password must be at least 4 characters"},
        {"ann", "pass", false, "Not connected to server"},
        {"ann", "pass", true, nullptr},
        {"a b", "p4ss", true, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        fill_form(c.user, c.pass);
        std::memset(gs.login_status, 'z', sizeof gs.login_status - 1);  // an old, longer message
        gs.login_status_age = 9.0f;
        if (c.connected) connect();
        fake::press(KEY_ENTER);
        login_form_keys();
        if (c.message != nullptr) {
            EXPECT_STREQ(gs.login_status, c.message);
            EXPECT_EQ(gs.login_status[sizeof gs.login_status - 2], '\0') << "rest not zeroed";
            EXPECT_EQ(gs.login_status_age, 0.0f);
            EXPECT_FALSE(gs.login_pending);
            EXPECT_EQ(stub_transport::script().send_calls, 0);
        } else {
            EXPECT_THAT(stub_transport::script().sent,
                        ElementsAre(std::string("AUTH LOGIN ") + c.user + " " + c.pass + "\n"));
            EXPECT_TRUE(gs.login_pending);
            EXPECT_EQ(gs.login_status_age, 9.0f);  // the message line keeps its text and age
        }
    }
}

// The button sends under the same conditions but never shows a message.
TEST_F(Login, LoginButtonSendsOnlyWhenAllowed) {
    struct Case {
        const char* user;
        const char* pass;
        bool connected, pending, sent;
    };
    const Case cases[] = {
        {"ann", "pass", true, false, true},  {"an", "pass", true, false, false},
        {"ann", "pas", true, false, false},  {"ann", "pass", false, false, false},
        {"ann", "pass", true, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        fill_form(c.user, c.pass);
        if (c.connected) connect();
        gs.login_pending = c.pending;
        click_at(634, 494);  // Login's bottom-right corner
        EXPECT_EQ(stub_transport::script().send_calls, c.sent ? 1 : 0) << c.user << c.pass;
        EXPECT_EQ(gs.login_status[0], '\0');
    }
}

TEST_F(Login, PendingShowsDotsAndFreezesTheKeys) {
    fill_form("ann", "pass");
    connect();
    gs.login_pending = true;
    fake::move_mouse_to(500, 470);
    drawn(draw_login_screen);
    EXPECT_NE(text_call("..."), nullptr);
    EXPECT_EQ(text_call("Login"), nullptr);
    const fake::Call* button = rect_call(Fn::DrawRectangle, 461, 453, 173, 41);
    EXPECT_EQ(button->color.r, 40);  // the pending fill, hovered or not
    EXPECT_EQ(button->color.g, 60);

    fake::press(KEY_TAB);
    fake::press(KEY_ENTER);
    fake::press(KEY_ESCAPE);
    fake::type("x");
    update(0.1f);
    EXPECT_STREQ(gs.login_user, "ann");
    EXPECT_EQ(gs.login_focus, 0);
    EXPECT_FALSE(gs.quit_requested);
    EXPECT_EQ(stub_transport::script().send_calls, 0);

    // The fields still take the focus, and Options and Quit still work.
    click_at(500, 410);
    EXPECT_EQ(gs.login_focus, 1);
    click_at(500, 560);
    EXPECT_TRUE(gs.login_options_open);
}

TEST_F(Login, EscapeByState) {
    struct Case {
        bool pending, options;
        bool quits, options_after;
    };
    const Case cases[] = {
        {true, false, false, false},
        {false, true, false, false},
        {true, true, false, true},
        {false, false, true, false},
    };
    for (const Case& c : cases) {
        SetUp();
        connect();
        gs.login_pending = c.pending;
        gs.login_options_open = c.options;
        fake::press(KEY_ESCAPE);
        update(0.1f);
        EXPECT_EQ(gs.quit_requested, c.quits);
        EXPECT_EQ(gs.login_options_open, c.options_after);
    }
}

TEST_F(Login, TabTypingAndBackspaceEditTheFocusedField) {
    fake::type("ab c");
    login_form_keys();
    fake::next_frame();
    fake::press(KEY_TAB);
    fake::type("p-\xC3\xA9 9");
    login_form_keys();
    fake::next_frame();
    fake::press(KEY_BACKSPACE);
    login_form_keys();
    EXPECT_STREQ(gs.login_user, "ab c");
    EXPECT_STREQ(gs.login_pass, "p");
    fake::next_frame();
    fake::press(KEY_TAB);
    login_form_keys();
    EXPECT_EQ(gs.login_focus, 0);
}

TEST_F(Login, ButtonsRegisterOptionsQuit) {
    click_at(700, 470);  // Register
    click_at(700, 470);  // every press opens it again
    EXPECT_THAT(opened_addresses(), ElementsAre("https://" QUILLMERE_SERVICE_HOST "/account",
                                                "https://" QUILLMERE_SERVICE_HOST "/account"));
    click_at(461, 539);  // Options, top-left corner
    EXPECT_TRUE(gs.login_options_open);
    gs.login_options_open = false;
    click_at(818, 580);  // Quit, bottom-right corner
    EXPECT_TRUE(gs.quit_requested);
}

// The message stands 3 s, then fades over 2 s.
TEST_F(Login, MessageFades) {
    const struct {
        float age;
        int alpha;
    } cases[] = {{0.0f, 255}, {3.0f, 255}, {4.0f, 127}, {4.5f, 63}, {5.0f, 0}, {9.0f, 0}};
    std::strcpy(gs.login_status, "Bad password");
    for (const auto& c : cases) {
        gs.login_status_age = c.age;
        fake::clear_calls();
        drawn(draw_login_screen);
        const fake::Call* m = text_call("Bad password");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->color.a, c.alpha) << c.age;
        EXPECT_EQ(m->color.r, 200);
    }
}

// Online: the host name in grey with a green dot.
TEST_F(Login, StatusLineOnline) {
    connect();
    drawn(draw_login_screen);
    const fake::Call* host = text_call(QUILLMERE_SERVICE_HOST);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->color.r, 135);
    EXPECT_EQ(fake::first(Fn::DrawCircle)->color.g, 150);
}

}  // namespace
}  // namespace ui_test
