// The chat: the input line and its commands, the log's capacity, the box's geometry, wrapping,
// clamped scrolling, fading, colours and the size buttons.
#include <cstring>
#include <string>

#include <gmock/gmock.h>

#include "core/update.h"
#include "ui/chat.h"
#include "ui_fixture.h"

namespace ui_test {
namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Chat : public Ui {
protected:
    void SetUp() override {
        Ui::SetUp();
        in_world();
    }
    // Opens the line with ENTER, types text, and presses ENTER on it.
    static void send_line(const std::string& text) {
        fake::press(KEY_ENTER);
        update(0.1f);
        fake::next_frame();
        fake::type(text);
        fake::press(KEY_ENTER);
        update(0.1f);
        fake::next_frame();
    }
    static std::vector<const fake::Call*> texts_at_x(float x) {
        std::vector<const fake::Call*> out;
        for (const fake::Call& c : fake::calls()) {
            if (c.fn == Fn::DrawTextEx && c.pos[0].x == x) out.push_back(&c);
        }
        return out;
    }
};

// "/" opens the line with "/" typed once: the character of the opening press is not taken
// again in the next frame.
TEST_F(Chat, SlashOpensTheLineOnce) {
    fake::press_typing(KEY_SLASH, '/');
    update(0.1f);
    EXPECT_TRUE(gs.chat_input_active);
    EXPECT_STREQ(gs.chat_input, "/");
    fake::next_frame();
    fake::type("a");
    update(0.1f);
    EXPECT_STREQ(gs.chat_input, "/a");
}

TEST_F(Chat, Commands) {
    struct Case {
        const char* line;
        std::vector<std::string> sent;
        bool quits;
        int logged;  // lines added to the log
    };
    const Case cases[] = {
        {"hello there", {"CHAT hello there\n"}, false, 1},
        {"/name   bob", {"NAME bob\n"}, false, 0},
        {"/name    ", {}, false, 0},
        {"/name", {}, false, 0},  // without the space it is no command
        {"/namebob", {}, false, 0},
        {"/quit", {}, true, 0},
        {"/exit", {}, true, 0},
        {"/QUIT", {}, false, 0},  // commands are case-sensitive
        {"/quit ", {}, false, 0},
        {"/logout", {"AUTH LOGOUT\n"}, false, 0},
        {"/Logout", {}, false, 0},
        {"/dance", {}, false, 0},
        {"", {}, false, 0},  // ENTER on an empty line just closes it
    };
    for (const Case& c : cases) {
        SetUp();
        send_line(c.line);
        EXPECT_EQ(stub_transport::script().sent, c.sent) << c.line;
        EXPECT_EQ(gs.quit_requested, c.quits) << c.line;
        EXPECT_EQ(gs.chat_count, c.logged) << c.line;
        EXPECT_FALSE(gs.chat_input_active);
        EXPECT_EQ(gs.chat_input_len, 0);
        EXPECT_TRUE(IsCursorHidden());
    }
}

// A message whose send is refused is still shown as the user's own.
TEST_F(Chat, OwnMessageIsLoggedEvenWhenTheSendFails) {
    gs.local.flags = FLAG_SUPPORTER;
    stub_transport::script().send_result = false;
    send_line("hi");
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(gs.chat_log[0].sender_id, 5);
    EXPECT_STREQ(gs.chat_log[0].name, "ann");
    EXPECT_EQ(gs.chat_log[0].flags, FLAG_SUPPORTER);
    EXPECT_FALSE(gs.connected);
}

// "NAME " + name + line feed past 63 bytes is cut, and the line feed is kept.
TEST_F(Chat, OverlongNameKeepsItsLineFeed) {
    send_line("/name " + std::string(80, 'n'));
    ASSERT_EQ(stub_transport::script().sent.size(), 1u);
    const std::string& line = stub_transport::script().sent[0];
    EXPECT_EQ(line.size(), 63u);
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(0, 5), "NAME ");
}

TEST_F(Chat, InputTakesPrintableUpTo95AndEscapeCancels) {
    fake::press(KEY_ENTER);
    update(0.1f);
    fake::next_frame();
    fake::type(std::string(100, 'x') + "\xC3\xA9");
    update(0.1f);
    EXPECT_EQ(gs.chat_input_len, 95);
    fake::next_frame();
    fake::press(KEY_BACKSPACE);
    update(0.1f);
    EXPECT_EQ(gs.chat_input_len, 94);
    fake::next_frame();
    fake::press(KEY_ESCAPE);
    update(0.1f);
    EXPECT_FALSE(gs.chat_input_active);
    EXPECT_THAT(stub_transport::script().sent, IsEmpty());
    EXPECT_EQ(gs.chat_count, 0);
}

TEST_F(Chat, TwentyFirstLinePushesOutTheOldest) {
    for (int i = 0; i < 21; i++) add_chat_message(i, "n", std::to_string(i).c_str(), 0);
    EXPECT_EQ(gs.chat_count, 20);
    EXPECT_STREQ(gs.chat_log[0].text, "1");
    EXPECT_STREQ(gs.chat_log[19].text, "20");
    gs.chat_scroll = 4;
    add_chat_message(0, "n", "x", 0);
    EXPECT_EQ(gs.chat_scroll, 0);
}

// At 1.15 and chat_scale 1: margin 17, box 368 x 161, buttons 18 with gap 4, line height 14,
// fonts 11 and 12; newest line at b - 29 - 14, separator at b - 25, input at b - 19.
TEST_F(Chat, Geometry) {
    add_chat_message(1, "bob", "hey", 0);
    drawn([] { draw_chat_box(false); });
    const int b = 800 - 17;
    EXPECT_NE(rect_call(Fn::DrawRectangle, 17, b - 161, 368, 161), nullptr);
    EXPECT_NE(rect_call(Fn::DrawRectangle, 385 - 18 - 4, b - 161 + 3, 18, 18), nullptr);  // grow
    EXPECT_NE(rect_call(Fn::DrawRectangle, 385 - 36 - 8, b - 161 + 3, 18, 18), nullptr);  // shrink
    const fake::Call* text = text_call("hey");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->pos[0].y, b - 29 - 14);
    EXPECT_EQ(text->font_size, 11.0f);
    const fake::Call* input = text_call("> Enter to chat");
    EXPECT_EQ(input->pos[0].y, b - 19);
    EXPECT_EQ(input->font_size, 12.0f);
    EXPECT_EQ(input->pos[0].x, 17 + 9);
    bool separator = false;
    for (const fake::Call& c : fake::calls()) {
        if (c.fn == Fn::DrawLine && c.pos[0].y == b - 25 && c.pos[0].x == 26 && c.pos[1].x == 385 - 9) separator = true;
    }
    EXPECT_TRUE(separator);
}

// 95 characters from a supporter with a 23-character name: the prefix "hh:mm <name>:" is 30
// glyphs (194 px at 11 px), the wrap width 350 - 194 - 4 = 152, so 23 glyphs a line: five
// lines, all at the text x of the first line.
TEST_F(Chat, LongMessageWrapsUnderItsFirstLine) {
    const std::string name(23, 'N');
    std::string text;
    for (int i = 0; i < 95; i++) text += static_cast<char>('a' + i % 26);
    add_chat_message(9, name.c_str(), text.c_str(), FLAG_SUPPORTER);
    drawn([] { draw_chat_box(false); });
    // time 5 glyphs: 31; " <name>: " 26 glyphs: 168; then 2·s.
    const float text_x = 26 + 31 + 168 + 2;
    std::vector<const fake::Call*> pieces = texts_at_x(text_x);
    ASSERT_EQ(pieces.size(), 5u);
    std::string joined;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) joined += (*it)->text;  // drawn bottom-up
    EXPECT_EQ(joined, text);
    EXPECT_EQ(std::strlen(pieces[4]->text), 23u);  // the first, at the top
    EXPECT_EQ(std::strlen(pieces[0]->text), 3u);   // the last, at the bottom
    EXPECT_EQ(pieces[0]->pos[0].y, 800 - 17 - 29 - 14);
    const fake::Call* sender = text_call((" " + name + ": ").c_str());
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->pos[0].y, pieces[4]->pos[0].y);
    EXPECT_EQ(sender->color.r, 255);
    EXPECT_EQ(sender->color.g, 215);
}

// Scrolling stops with the oldest line at the top of the box: 9 lines fit at the start size.
TEST_F(Chat, ScrollIsClamped) {
    for (int i = 0; i < 20; i++) add_chat_message(1, "b", std::to_string(i).c_str(), 0);
    fake::move_mouse_to(100, 700);
    fake::scroll(50.0f);
    drawn([] { draw_chat_box(false); });
    EXPECT_EQ(gs.chat_scroll, 20 - 9);
    EXPECT_NE(text_call("^ scroll up (11)"), nullptr);
    EXPECT_NE(text_call("0"), nullptr);  // the oldest is shown
    fake::scroll(-100.0f);
    drawn([] { draw_chat_box(false); });
    EXPECT_EQ(gs.chat_scroll, 0);

    // Outside the box the wheel does nothing, unless the line is open.
    fake::move_mouse_to(900, 100);
    fake::scroll(2.0f);
    drawn([] { draw_chat_box(false); });
    EXPECT_EQ(gs.chat_scroll, 0);
    gs.chat_input_active = true;
    fake::scroll(2.0f);
    drawn([] { draw_chat_box(false); });
    EXPECT_EQ(gs.chat_scroll, 2);
}

TEST_F(Chat, FadeAndColours) {
    const struct {
        float age;
        int alpha;
    } fades[] = {{0.0f, 200}, {30.0f, 200}, {35.0f, 100}, {37.5f, 50}, {60.0f, 50}};
    for (const auto& f : fades) {
        gs.chat_count = 0;
        add_chat_message(1, "bob", "msg", 0);
        gs.chat_log[0].age = f.age;
        fake::clear_calls();
        drawn([] { draw_chat_box(false); });
        EXPECT_EQ(text_call("msg")->color.a, f.alpha) << f.age;
    }
    const struct {
        const char* name;
        uint8_t flags;
        unsigned char name_r, text_r;
    } colours[] = {{"[System]", 0, 100, 100}, {"[Error]", 0, 200, 200}, {"bob", 0, 210, 170},
                   {"bob", FLAG_SUPPORTER, 255, 170}};
    for (const auto& c : colours) {
        gs.chat_count = 0;
        add_chat_message(0, c.name, "msg", c.flags);
        fake::clear_calls();
        drawn([] { draw_chat_box(false); });
        EXPECT_EQ(text_call("msg")->color.r, c.text_r) << c.name;
        EXPECT_EQ(text_call((std::string(" ") + c.name + ": ").c_str())->color.r, c.name_r) << c.name;
    }
}

TEST_F(Chat, SizeButtonsStopAtTheirEnds) {
    struct Case {
        float start;
        bool grow;
        float after;
    };
    const Case cases[] = {{1.0f, true, 1.25f}, {2.0f, true, 2.0f}, {1.75f, true, 2.0f},
                          {1.0f, false, 0.75f}, {0.5f, false, 0.5f}};
    for (const Case& c : cases) {
        gs.chat_scale = c.start;
        int h = static_cast<int>(static_cast<float>(161) * c.start);
        int y = 800 - 17 - h + 3;
        int x = c.grow ? 385 - 18 - 4 : 385 - 36 - 8;
        fake::move_mouse_to(static_cast<float>(x + 18), static_cast<float>(y + 18));  // far corner
        fake::click();
        drawn([] { draw_chat_box(false); });
        EXPECT_EQ(gs.chat_scale, c.after) << c.start << (c.grow ? " grow" : " shrink");
    }
}

// A line wider than the box drops its leading characters so that its end and the cursor
// stay in view: at 12 px a glyph and its gap take 7 px, so "> " + 47 characters + "_" fit
// in 368 - 18 = 350.
TEST_F(Chat, LongInputLineKeepsItsEndInView) {
    gs.chat_input_active = true;
    std::string typed;
    for (int i = 0; i < 95; i++) typed += static_cast<char>('a' + i % 26);
    std::strcpy(gs.chat_input, typed.c_str());
    gs.chat_input_len = 95;
    drawn([] { draw_chat_box(false); });
    EXPECT_NE(text_call(("> " + typed.substr(95 - 47) + "_").c_str()), nullptr);

    std::strcpy(gs.chat_input, "short");
    gs.chat_input_len = 5;
    fake::clear_calls();
    drawn([] { draw_chat_box(false); });
    const fake::Call* line = text_call("> short_");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->color.r, 255);
    EXPECT_EQ(line->pos[0].y, 800 - 17 - 19);
}

// Under the menu: one line per message, a scroll past the oldest draws the oldest, and with
// the dialog open the controls take no mouse input.
TEST_F(Chat, ReducedForm) {
    add_chat_message(1, "bob", "first", 0);
    add_chat_message(1, "bob", "second", 0);
    gs.chat_scroll = 7;
    drawn([] { draw_chat_box(true); });
    EXPECT_EQ(gs.chat_scroll, 7);  // not changed
    EXPECT_EQ(text_call("first")->pos[0].y, 800 - 17 - 29 - 14);
    EXPECT_EQ(text_call("second"), nullptr);
    EXPECT_EQ(text_call("> Enter to chat")->color.r, 60);
    EXPECT_EQ(text_call("^ scroll up (7)"), nullptr);
    // The text follows the name part with no gap.
    EXPECT_EQ(text_call("first")->pos[0].x, 26 + 31 + static_cast<int>(6.5f * 6 - 1));

    gs.chpass_open = true;
    gs.chat_scroll = 0;
    fake::move_mouse_to(385 - 18 - 4 + 5, 800 - 17 - 161 + 8);
    fake::click();
    fake::scroll(3.0f);
    drawn([] { draw_chat_box(true); });
    EXPECT_EQ(gs.chat_scale, 1.0f);
    EXPECT_EQ(gs.chat_scroll, 0);
}

}  // namespace
}  // namespace ui_test
