// The frame update's routing: which branch and mode runs in each state, what ESC, ENTER, "/"
// and F11 do there, which short-lived records age, and which frames read the service's lines
// or report the position. Input comes from the raylib stand-in, the connection from a stub
// transport.
#include <cstring>  // strcmp
#include <functional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/drone.h"
#include "core/game_state.h"
#include "core/update.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/stub_transport.h"
#include "support/fake_raylib.h"
#include "world/effects.h"

namespace {

using fake::Fn;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr float DT = 0.125f;  // exact in binary, so ages compare exactly

// A chat line from the service; it shows in gs.chat_log only if the frame read the lines.
constexpr const char* PROBE_LINE = "CHAT 7|bob|probe\n";

// The keys free flight moves by; no other branch may read them.
constexpr int MOVEMENT_KEYS[] = {KEY_W, KEY_A, KEY_S, KEY_D, KEY_SPACE, KEY_LEFT_SHIFT};

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        stub_transport::reset();
        gs = GameState{};
        g_recv_len = 0;
        g_ambient_stream = AudioStream{};
        gs.transport = winhttp_transport_create();
        stub_transport::script().creates = 0;
    }

    // Connected and on the login screen.
    static void login_screen() {
        stub_transport::script().connected = true;
        gs.connected = true;
    }

    // Connected, in the world, in free flight with the mouse captured.
    static void free_flight() {
        login_screen();
        gs.local.in_world = 1;
        std::strcpy(gs.local.name, "ann");
        DisableCursor();  // as the login's acceptance does
        fake::clear_calls();
    }

    // In the world, with the connection gone and the next attempt some seconds away.
    static void world_disconnected() {
        free_flight();
        stub_transport::script().connected = false;
        gs.connected = false;
        gs.retry_timer = 5.0f;
    }

    static void run_frame(float dt = DT) { update(dt); }

    static bool probe_was_read() {
        for (int i = 0; i < gs.chat_count; i++) {
            if (std::strcmp(gs.chat_log[i].text, "probe") == 0) return true;
        }
        return false;
    }

    static std::vector<Fn> cursor_calls() {
        return fake::sequence_of({Fn::EnableCursor, Fn::DisableCursor});
    }
};

// ---- ESC, state by state ------------------------------------------------------------------

struct EscCase {
    const char* state;
    std::function<void()> arrange;
    std::function<void()> check;
};

TEST_F(Update, EscapeDoesWhatItsStateSays) {
    const EscCase cases[] = {
        {"login screen, login pending",
         [] { login_screen(); gs.login_pending = true; },
         [] {
             EXPECT_FALSE(gs.quit_requested);
             EXPECT_TRUE(gs.login_pending);
         }},
        {"login screen, options panel open",
         [] { login_screen(); gs.login_options_open = true; },
         [] {
             EXPECT_FALSE(gs.login_options_open);
             EXPECT_FALSE(gs.quit_requested);  // the panel takes the ESC
         }},
        {"login screen", [] { login_screen(); }, [] { EXPECT_TRUE(gs.quit_requested); }},
        {"login screen, disconnected",
         [] { gs.retry_timer = 5.0f; },
         [] { EXPECT_TRUE(gs.quit_requested); }},
        {"world, disconnected",
         [] { world_disconnected(); },
         [] {
             EXPECT_FALSE(gs.menu_open);
             EXPECT_FALSE(gs.quit_requested);
         }},
        {"world, disconnected, dialog open",  // the dialog reads its ESC in draw, not here
         [] { world_disconnected(); gs.menu_open = true; gs.chpass_open = true; },
         [] {
             EXPECT_TRUE(gs.chpass_open);
             EXPECT_TRUE(gs.menu_open);
         }},
        {"world, chat typing",
         [] { free_flight(); gs.chat_input_active = true; gs.menu_open = true; },
         [] {
             EXPECT_FALSE(gs.chat_input_active);
             EXPECT_TRUE(gs.menu_open);  // typing wins: the menu beneath does not close
             EXPECT_THAT(Update::cursor_calls(), ElementsAre(Fn::DisableCursor));
         }},
        {"world, change-password dialog",  // closed by draw; update leaves the menu alone
         [] { free_flight(); gs.menu_open = true; gs.chpass_open = true; },
         [] {
             EXPECT_TRUE(gs.menu_open);
             EXPECT_THAT(Update::cursor_calls(), IsEmpty());
         }},
        {"world, menu, editing the name",
         [] { free_flight(); gs.menu_open = true; gs.menu_name_editing = true; },
         [] {
             EXPECT_FALSE(gs.menu_name_editing);
             EXPECT_TRUE(gs.menu_open);
             EXPECT_THAT(Update::cursor_calls(), IsEmpty());
         }},
        {"world, menu",
         [] { free_flight(); gs.menu_open = true; EnableCursor(); fake::clear_calls(); },
         [] {
             EXPECT_FALSE(gs.menu_open);
             EXPECT_TRUE(IsCursorHidden());
             EXPECT_THAT(Update::cursor_calls(), ElementsAre(Fn::DisableCursor));
         }},
        {"world, free flight",
         [] { free_flight(); },
         [] {
             EXPECT_TRUE(gs.menu_open);
             EXPECT_FALSE(IsCursorHidden());
             EXPECT_THAT(Update::cursor_calls(), ElementsAre(Fn::EnableCursor));
         }},
    };
    for (const EscCase& c : cases) {
        SCOPED_TRACE(c.state);
        SetUp();
        c.arrange();
        fake::press(KEY_ESCAPE);
        run_frame();
        c.check();
        EXPECT_EQ(stub_transport::sent_starting_with("POS "), 0);
    }
}

// ---- Leaving free flight ------------------------------------------------------------------

// ESC, ENTER and "/" each end the frame: nothing moves, ages or plays, no position is
// reported and the service's lines wait for the next frame.
TEST_F(Update, KeysThatLeaveFreeFlightEndTheFrame) {
    struct Case {
        int key;
        bool menu;             // the menu opens
        const char* chat_line; // or chat typing starts with this line
    };
    const Case cases[] = {
        {KEY_ESCAPE, true, nullptr},
        {KEY_ENTER, false, ""},
        {KEY_SLASH, false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetUp();
        free_flight();
        InitAudioDevice();
        g_ambient_stream = LoadAudioStream(44100, 16, 2);  // not playing: would be restarted
        gs.pings[0] = PingPulse{true, 1, 2, 3, 0.25f, 0};
        gs.events[0] = EventNotice{true, "cy", EVENT_JOINED, 1.0f};
        std::strcpy(gs.chat_input, "stale");
        gs.chat_input_len = 5;
        stub_transport::script().incoming = PROBE_LINE;
        fake::clear_calls();
        fake::hold(KEY_W);
        fake::press(c.key);

        run_frame();

        EXPECT_EQ(gs.menu_open, c.menu);
        EXPECT_EQ(gs.chat_input_active, c.chat_line != nullptr);
        if (c.chat_line != nullptr) {
            EXPECT_STREQ(gs.chat_input, c.chat_line);
            EXPECT_EQ(gs.chat_input_len, static_cast<int>(std::strlen(c.chat_line)));
        }
        EXPECT_THAT(cursor_calls(), ElementsAre(Fn::EnableCursor));
        EXPECT_EQ(stub_transport::sent_starting_with("POS "), 0);
        EXPECT_FALSE(probe_was_read());
        EXPECT_EQ(gs.pings[0].age, 0.25f);
        EXPECT_EQ(gs.events[0].age, 1.0f);
        EXPECT_EQ(fake::count(Fn::PlayAudioStream), 0);
        EXPECT_EQ(gs.local.x, 0);
        EXPECT_EQ(gs.local.z, 0);
        for (int key : MOVEMENT_KEYS) EXPECT_FALSE(fake::key_was_read(key)) << key;
        EXPECT_FALSE(fake::input_read().mouse_delta);
    }
}

// Free flight reports the position once every frame, also standing still.
TEST_F(Update, FreeFlightReportsOncePerFrame) {
    free_flight();
    gs.local.x = 3;
    gs.local.y = -4;
    gs.local.z = 5;
    gs.local.yaw = 1.255f;
    for (int i = 1; i <= 4; ++i) {
        run_frame();
        fake::next_frame();
        ASSERT_EQ(stub_transport::script().sent.size(), static_cast<size_t>(i));
        EXPECT_EQ(stub_transport::script().sent.back(), "POS 3 -4 5 1.25\n");
    }
}

// The menu's name field starts from the own name, cut to what the field holds.
TEST_F(Update, EscapeCopiesTheOwnNameIntoTheMenu) {
    struct Case {
        const char* name;
        const char* field;
    };
    const Case cases[] = {
        {"ann", "ann"},
        {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstuvw"},  // 23 characters: all fit
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        free_flight();
        std::strcpy(gs.local.name, c.name);
        std::strcpy(gs.menu_name, "left over");
        gs.menu_name_len = 9;
        gs.menu_name_editing = true;
        fake::press(KEY_ESCAPE);
        run_frame();
        EXPECT_STREQ(gs.menu_name, c.field);
        EXPECT_EQ(gs.menu_name_len, static_cast<int>(std::strlen(c.field)));
        EXPECT_FALSE(gs.menu_name_editing);
    }
}

// ---- Which steps run in which state -------------------------------------------------------

struct BranchCase {
    const char* state;
    std::function<void()> arrange;
    bool reads_lines;     // net_receive ran
    bool chat_ages;       // chat lines aged by dt
    bool notices_age;     // ping rings and event notices aged by dt
    bool status_ages;     // login_status_age grew by dt
    bool flies;           // movement keys and mouse read, the user moved, one "POS" sent
    bool effects_run;     // dust, own trail, flash and fade advanced
};

TEST_F(Update, EachStateRunsItsOwnSteps) {
    const BranchCase cases[] = {
        {"login screen", [] { login_screen(); }, true, false, false, true, false, false},
        {"login screen, pending", [] { login_screen(); gs.login_pending = true; },
         true, false, false, true, false, false},
        {"login screen, disconnected", [] { gs.retry_timer = 5.0f; },
         false, false, false, true, false, false},
        {"login screen, the attempt finds the connection open",
         [] {
             gs.transport = nullptr;  // made again by the attempt, already open
             stub_transport::script().connected = true;
         },
         true, false, false, true, false, false},
        {"world, disconnected", [] { world_disconnected(); },
         false, false, false, false, false, false},
        {"world, the attempt finds the connection open",
         [] {
             world_disconnected();
             gs.transport = nullptr;
             gs.retry_timer = 0.0f;
             stub_transport::script().connected = true;
         },
         false, false, false, false, false, false},
        {"world, chat typing", [] { free_flight(); gs.chat_input_active = true; },
         true, true, false, false, false, true},
        {"world, change-password dialog", [] { free_flight(); gs.chpass_open = true; },
         true, true, false, false, false, false},
        {"world, menu", [] { free_flight(); gs.menu_open = true; },
         true, true, false, false, false, false},
        {"world, menu, editing the name",
         [] { free_flight(); gs.menu_open = true; gs.menu_name_editing = true; },
         true, true, false, false, false, false},
        // The positive control: the one state that moves, reports and reads the mouse.
        {"world, free flight", [] { free_flight(); }, true, true, true, false, true, true},
    };
    for (const BranchCase& c : cases) {
        SCOPED_TRACE(c.state);
        SetUp();
        c.arrange();
        gs.chat_count = 1;
        gs.chat_log[0].age = 1.0f;
        gs.chat_log[3].age = 1.0f;  // beyond chat_count (and the probe's slot): never aged
        gs.pings[3] = PingPulse{true, 0, 0, 0, 0.25f, 0};
        gs.events[5] = EventNotice{true, "cy", EVENT_LEFT, 2.0f};
        gs.login_status_age = 1.0f;
        g_screen_flash = 0.5f;
        stub_transport::script().incoming = PROBE_LINE;
        fake::hold(KEY_W);
        fake::move_mouse_by(0, 50);  // looks down; movement ignores the pitch

        run_frame();

        EXPECT_EQ(probe_was_read(), c.reads_lines);
        EXPECT_EQ(gs.chat_log[0].age, c.chat_ages ? 1.0f + DT : 1.0f);
        EXPECT_EQ(gs.chat_log[3].age, 1.0f);
        EXPECT_EQ(gs.pings[3].age, c.notices_age ? 0.25f + DT : 0.25f);
        EXPECT_EQ(gs.events[5].age, c.notices_age ? 2.0f + DT : 2.0f);
        EXPECT_EQ(gs.login_status_age, c.status_ages ? 1.0f + DT : 1.0f);
        EXPECT_EQ(stub_transport::sent_starting_with("POS "), c.flies ? 1 : 0);
        for (int key : MOVEMENT_KEYS) EXPECT_EQ(fake::key_was_read(key), c.flies) << key;
        EXPECT_EQ(fake::input_read().mouse_delta, c.flies);
        EXPECT_EQ(gs.local.z, c.flies ? -1 : 0);  // W for 0.125 s is one step
        EXPECT_EQ(gs.local.pitch != 0.0f, c.flies);
        EXPECT_EQ(g_screen_flash, c.effects_run ? 0.5f - 3.0f * DT : 0.5f);
    }
}

// Rings end at 0.6 s and notices at 4 s, in the frame their age reaches that; a record that
// is not active does not age.
TEST_F(Update, PingsAndNoticesEndWhenTheirAgeIsReached) {
    struct Case {
        float age, dt;
        bool active_after;
    };
    // 0.6f - 0.5f and 4.0f - 3.5f are exact, so those frames land on the limit itself.
    const Case ping_cases[] = {
        {0.25f, DT, true}, {0.5f, 0.6f - 0.5f, false}, {0.5f, DT, false}};
    const Case notice_cases[] = {
        {2.0f, DT, true}, {3.5f, 4.0f - 3.5f, false}, {3.9375f, DT, false}};
    for (const Case& c : ping_cases) {
        SetUp();
        free_flight();
        gs.pings[0] = PingPulse{true, 0, 0, 0, c.age, 0};
        run_frame(c.dt);
        EXPECT_EQ(gs.pings[0].active, c.active_after) << "ping aged " << c.age << " + " << c.dt;
    }
    for (const Case& c : notice_cases) {
        SetUp();
        free_flight();
        gs.events[7] = EventNotice{true, "cy", EVENT_ONLINE, c.age};
        run_frame(c.dt);
        EXPECT_EQ(gs.events[7].active, c.active_after) << "notice aged " << c.age << " + " << c.dt;
    }
    SetUp();
    free_flight();
    gs.pings[1] = PingPulse{false, 0, 0, 0, 0.25f, 0};
    gs.events[1] = EventNotice{false, "", EVENT_LEFT, 1.0f};
    run_frame();
    EXPECT_EQ(gs.pings[1].age, 0.25f);
    EXPECT_EQ(gs.events[1].age, 1.0f);
}

// While the connection is away the world stands still: keys, F11 and the clocks all wait,
// and only the reconnection count-down runs.
TEST_F(Update, DisconnectedWorldStandsStill) {
    world_disconnected();
    gs.local.x = 4;
    gs.local.draw_x = 4.0f;
    gs.ping_cooldown = 0.5f;
    fake::press(KEY_ESCAPE);
    fake::press(KEY_F11);
    fake::press(KEY_ENTER);
    fake::hold(KEY_W);
    fake::move_mouse_by(40, 10);

    run_frame();

    EXPECT_FALSE(gs.menu_open);
    EXPECT_FALSE(gs.chat_input_active);
    EXPECT_FALSE(IsWindowFullscreen());
    EXPECT_THAT(fake::calls(), IsEmpty());
    EXPECT_EQ(gs.local.x, 4);
    EXPECT_EQ(gs.local.draw_x, 4.0f);
    EXPECT_EQ(gs.local.yaw, 0.0f);
    EXPECT_EQ(gs.ping_cooldown, 0.5f);
    EXPECT_EQ(gs.retry_timer, 5.0f - DT);
    EXPECT_THAT(stub_transport::script().sent, IsEmpty());
}

// ---- F11 ----------------------------------------------------------------------------------

TEST_F(Update, F11TwiceReturnsToTheStartingWindowSize) {
    free_flight();
    fake::set_monitor_size(2560, 1440);
    fake::resize_window(1000, 700);  // the user's own size before going full screen

    fake::press(KEY_F11);
    run_frame();
    EXPECT_TRUE(IsWindowFullscreen());
    EXPECT_EQ(GetScreenWidth(), 2560);
    EXPECT_EQ(GetScreenHeight(), 1440);

    fake::next_frame();
    run_frame();  // no key: nothing changes
    fake::next_frame();
    fake::press(KEY_F11);
    run_frame();
    EXPECT_FALSE(IsWindowFullscreen());
    EXPECT_EQ(GetScreenWidth(), 1280);
    EXPECT_EQ(GetScreenHeight(), 800);

    // Sized to the monitor before going full screen; out of full screen before resizing.
    ASSERT_THAT(fake::sequence_of({Fn::SetWindowSize, Fn::ToggleFullscreen}),
                ElementsAre(Fn::SetWindowSize, Fn::ToggleFullscreen, Fn::ToggleFullscreen,
                            Fn::SetWindowSize));
    EXPECT_EQ(fake::first(Fn::SetWindowSize)->width, 2560);
    EXPECT_EQ(fake::first(Fn::SetWindowSize)->height, 1440);
}

// F11 belongs to the connected world, whichever mode is open there.
TEST_F(Update, F11WorksOnlyInTheConnectedWorld) {
    struct Case {
        const char* state;
        std::function<void()> arrange;
        bool toggles;
    };
    const Case cases[] = {
        {"login screen", [] { login_screen(); }, false},
        {"login screen, disconnected", [] { gs.retry_timer = 5.0f; }, false},
        {"world, disconnected", [] { world_disconnected(); }, false},
        {"world, free flight", [] { free_flight(); }, true},
        {"world, menu", [] { free_flight(); gs.menu_open = true; }, true},
        {"world, chat typing", [] { free_flight(); gs.chat_input_active = true; }, true},
        {"world, dialog", [] { free_flight(); gs.chpass_open = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SetUp();
        c.arrange();
        fake::press(KEY_F11);
        run_frame();
        EXPECT_EQ(IsWindowFullscreen(), c.toggles);
        EXPECT_EQ(fake::count(Fn::ToggleFullscreen), c.toggles ? 1 : 0);
    }
}

// ---- Free flight's own steps --------------------------------------------------------------

// With a visible cursor there is no mouse look; the ping cooldown still runs down to 0.
TEST_F(Update, VisibleCursorOnlyCountsThePingCooldownDown) {
    struct Case {
        float before, after;
    };
    const Case cases[] = {{0.5f, 0.5f - DT}, {0.0625f, 0.0f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SetUp();
        free_flight();
        EnableCursor();
        gs.ping_cooldown = c.before;
        fake::move_mouse_by(120, -30);
        fake::click();
        run_frame();
        EXPECT_EQ(gs.ping_cooldown, c.after) << "from " << c.before;
        EXPECT_EQ(gs.local.yaw, 0.0f);
        EXPECT_EQ(gs.local.pitch, 0.0f);
        EXPECT_EQ(stub_transport::sent_starting_with("PING"), 0);
    }
}

// The drone is started again whenever free flight finds it stopped, and only then.
TEST_F(Update, FreeFlightRestartsAStoppedDrone) {
    free_flight();
    InitAudioDevice();
    g_ambient_stream = LoadAudioStream(44100, 16, 2);
    PlayAudioStream(g_ambient_stream);
    fake::clear_calls();

    run_frame();
    EXPECT_EQ(fake::count(Fn::PlayAudioStream), 0);

    fake::set_streams_playing(false);  // the device dropped the stream
    fake::next_frame();
    run_frame();
    EXPECT_EQ(fake::count(Fn::PlayAudioStream), 1);
    EXPECT_TRUE(IsAudioStreamPlaying(g_ambient_stream));

    fake::set_streams_playing(false);
    gs.menu_open = true;  // the menu does not look after the drone
    fake::next_frame();
    run_frame();
    EXPECT_EQ(fake::count(Fn::PlayAudioStream), 1);
}

// ENTER or ESC ends chat typing and gives the mouse back to the view.
TEST_F(Update, EndingChatTypingCapturesTheMouse) {
    for (int key : {KEY_ENTER, KEY_ESCAPE}) {
        SCOPED_TRACE(key);
        SetUp();
        free_flight();
        gs.chat_input_active = true;
        EnableCursor();
        fake::clear_calls();
        fake::press(key);
        run_frame();
        EXPECT_FALSE(gs.chat_input_active);
        EXPECT_TRUE(IsCursorHidden());
        EXPECT_THAT(cursor_calls(), ElementsAre(Fn::DisableCursor));
    }
}

}  // namespace
