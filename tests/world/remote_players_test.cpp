// The other users between lines: smoothing toward the reported position, the two time-outs
// and the order of removal, and the supporters' trails.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/fake_raylib.h"
#include "support/stub_transport.h"
#include "world/remote_players.h"

namespace {

enum Step { FULL, SMOOTH_ONLY };

void step(Step which, float dt) {
    if (which == FULL) {
        remote_players_full_step(dt);
    } else {
        remote_players_smooth_step(dt);
    }
}

// A user at (x, 0, 0) heading for (target_x, 0, 0), last heard of idle seconds ago.
Player user(int32_t id, float x, float target_x, float idle = 0.0f, uint8_t flags = 0) {
    Player p{};
    p.id = id;
    p.x = x;
    p.target_x = target_x;
    p.idle_time = idle;
    p.flags = flags;
    return p;
}

void set_users(std::initializer_list<Player> users) {
    gs.player_count = 0;
    for (const Player& p : users) gs.players[gs.player_count++] = p;
}

std::vector<int> ids() {
    std::vector<int> out;
    for (int i = 0; i < gs.player_count; ++i) out.push_back(gs.players[i].id);
    return out;
}

class RemotePlayers : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        stub_transport::reset();
        gs = GameState{};
        g_recv_len = 0;
    }
};

// ---- Smoothing ----------------------------------------------------------------------------

// Both steps close 10 * dt of the gap; a frame of 0.1 s or longer lands on the target
// instead of overshooting, and a run of long frames stays there.
TEST_F(RemotePlayers, SmoothingClosesTenTimesDtOfTheGapAndNeverOvershoots) {
    const struct {
        float dt;
        int frames;
        float x;  // from 0 toward 60
    } cases[] = {
        {1.0f / 60.0f, 1, 10.0f},  // one sixth
        {0.05f, 1, 30.0f},
        {0.1f, 1, 60.0f},
        {0.25f, 1, 60.0f},
        {1.0f, 1, 60.0f},
        {0.5f, 6, 60.0f},
    };
    for (Step which : {FULL, SMOOTH_ONLY}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (which == FULL ? "full" : "smooth only") << ", "
                                            << c.frames << " frames of " << c.dt);
            set_users({user(1, 0.0f, 60.0f)});
            gs.players[0].target_y = -6.0f;
            gs.players[0].target_z = 6.0f;
            for (int i = 0; i < c.frames; ++i) step(which, c.dt);
            EXPECT_NEAR(gs.players[0].x, c.x, 1e-4f);
            EXPECT_NEAR(gs.players[0].y, -c.x / 10.0f, 1e-5f);
            EXPECT_NEAR(gs.players[0].z, c.x / 10.0f, 1e-5f);
        }
    }
}

// Far-apart positions at the ends of the float range still glide to a finite place.
TEST_F(RemotePlayers, SmoothingBetweenTheEndsOfTheFloatRangeStaysFinite) {
    set_users({user(1, -3e38f, 3e38f)});
    for (int i = 0; i < 3; ++i) {
        remote_players_smooth_step(1.0f / 60.0f);
        ASSERT_TRUE(std::isfinite(gs.players[0].x)) << "frame " << i;
    }
    EXPECT_LT(gs.players[0].x, 0.0f);
    remote_players_full_step(0.5f);
    EXPECT_EQ(gs.players[0].x, 3e38f);
}

// ---- Time-outs and removal ----------------------------------------------------------------

// Dropped in the first full step after idle_time passes 5 s, or 120 s when asleep.
TEST_F(RemotePlayers, SilentUsersAreDroppedAfterTheirTimeOut) {
    const struct {
        uint8_t flags;
        int steps_kept;  // full steps of 0.5 s that leave the user in place
    } cases[] = {
        {0, 10},                                // idle 5.0 is not past 5
        {FLAG_SUPPORTER, 10},
        {FLAG_ASLEEP, 240},
        {FLAG_ASLEEP | FLAG_SUPPORTER, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        set_users({user(1, 0, 0, 0.0f, c.flags)});
        for (int i = 0; i < c.steps_kept; ++i) remote_players_full_step(0.5f);
        ASSERT_EQ(gs.player_count, 1);
        // Frames without lines do not age the user.
        for (int i = 0; i < 1000; ++i) remote_players_smooth_step(0.5f);
        ASSERT_EQ(gs.player_count, 1);
        remote_players_full_step(0.5f);
        EXPECT_EQ(gs.player_count, 0);
    }
}

// A removed user's slot takes the last user, who is then aged and smoothed in the same step;
// removing the last slot only shortens the table.
TEST_F(RemotePlayers, RemovalMovesTheLastUserIntoTheGap) {
    const float OLD = 4.97f;  // past 5 s after one more step
    const struct {
        const char* name;
        std::vector<Player> users;
        std::vector<int> after;
    } cases[] = {
        {"first of four", {user(1, 0, 8, OLD), user(2, 0, 8), user(3, 0, 8), user(4, 0, 8)},
         {4, 2, 3}},
        {"last", {user(1, 0, 8), user(2, 0, 8), user(3, 0, 8, OLD)}, {1, 2}},
        {"first and third of four",
         {user(1, 0, 8, OLD), user(2, 0, 8), user(3, 0, 8, OLD), user(4, 0, 8)}, {4, 2}},
        {"the user moved in is also due",
         {user(1, 0, 8, OLD), user(2, 0, 8), user(3, 0, 8, OLD)}, {2}},
        {"all", {user(1, 0, 8, OLD), user(2, 0, 8, OLD)}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gs.player_count = 0;
        for (const Player& p : c.users) gs.players[gs.player_count++] = p;
        remote_players_full_step(0.0625f);
        EXPECT_EQ(ids(), c.after);
        for (int i = 0; i < gs.player_count; ++i) {
            SCOPED_TRACE(gs.players[i].id);
            EXPECT_EQ(gs.players[i].idle_time, 0.0625f);  // aged once, not twice or never
            EXPECT_EQ(gs.players[i].x, 5.0f);              // smoothed once: 0.625 of 8
        }
    }
}

// net_receive ages the users only in frames that brought lines; otherwise they only glide.
TEST_F(RemotePlayers, OnlyFramesWithLinesAgeTheUsers) {
    gs.transport = winhttp_transport_create();
    gs.connected = true;
    set_users({user(1, 0, 8), user(2, 0, 8)});
    stub_transport::script().incoming = "MOVE 2 16 0 0\n";
    net_receive(0.0625f);
    EXPECT_EQ(gs.players[0].idle_time, 0.0625f);
    EXPECT_EQ(gs.players[1].idle_time, 0.0625f);  // reset by its line, then aged
    EXPECT_EQ(gs.players[1].x, 10.0f);

    stub_transport::script().incoming = "MOVE 2 1";  // no line feed yet
    net_receive(0.0625f);
    EXPECT_EQ(gs.players[0].idle_time, 0.0625f);
    EXPECT_EQ(gs.players[0].x, 5.0f + 3.0f * 0.625f);
}

// ---- Supporters' trails -------------------------------------------------------------------

// A supporter running ahead (the target keeps moving) leaves one sample per tick; the ring
// wraps after eight and the head always points at the oldest.
TEST_F(RemotePlayers, AMovingSupporterLeavesASamplePerTick) {
    set_users({user(1, 0, 0, 0, FLAG_SUPPORTER)});
    Player& p = gs.players[0];
    std::vector<float> laid;
    for (int i = 0; i < 20; ++i) {
        p.target_x = p.x + 16.0f;
        remote_players_full_step(0.03125f);  // a tick every other frame
        if (i % 2 == 1) laid.push_back(p.x);
        EXPECT_EQ(p.trail_strength, i == 0 ? 0.0f : 1.0f) << "frame " << i;
        p.idle_time = 0.0f;
    }
    ASSERT_EQ(laid.size(), 10u);
    EXPECT_EQ(p.trail_head, 10 % TRAIL_POINTS);
    for (int k = 0; k < TRAIL_POINTS; ++k) {
        // Samples 2..9 remain; sample s sits in ring entry s % 8.
        int s = 2 + k;
        EXPECT_EQ(p.trail_x[s % TRAIL_POINTS], laid[s]) << "sample " << s;
    }
    EXPECT_EQ(p.last_sample_x, laid.back());
}

// Standing still, the trail fades by 2 a second and lays nothing; a user without the
// supporter bit never touches the trail.
TEST_F(RemotePlayers, AStillSupporterFadesAndOthersKeepNoTrail) {
    const struct {
        uint8_t flags;
        int frames;
        float strength;
    } cases[] = {
        {FLAG_SUPPORTER, 1, 0.875f},
        {FLAG_SUPPORTER, 7, 0.125f},
        {FLAG_SUPPORTER, 8, 0.0f},  // half a second
        {FLAG_SUPPORTER, 12, 0.0f},
        {FLAG_ASLEEP, 8, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.flags) << ", " << c.frames << " frames");
        set_users({user(1, 3, 3, 0, c.flags)});
        Player& p = gs.players[0];
        p.trail_strength = 1.0f;
        p.last_sample_x = 3.0f;
        p.trail_head = 5;
        for (int i = 0; i < c.frames; ++i) remote_players_full_step(0.0625f);
        EXPECT_EQ(p.trail_strength, c.strength);
        EXPECT_EQ(p.trail_head, 5);
        EXPECT_EQ(p.trail_timer, 0.0f);
    }
}

// Between ticks a moving supporter keeps its strength; a tick that finds it still takes the
// position as the new reference and fades; frames without lines tick nothing.
TEST_F(RemotePlayers, TrailTicksComeOnlyWithTheFullStep) {
    set_users({user(1, 0, 0, 0, FLAG_SUPPORTER)});
    Player& p = gs.players[0];
    p.trail_strength = 0.5f;
    p.target_x = 10.0f;
    remote_players_full_step(1.0f / 64.0f);  // moved 1.5625 units, no tick yet
    EXPECT_EQ(p.trail_strength, 0.5f);
    EXPECT_EQ(p.trail_head, 0);
    EXPECT_EQ(p.trail_timer, 1.0f / 64.0f);

    for (int i = 0; i < 10; ++i) remote_players_smooth_step(1.0f / 64.0f);
    EXPECT_EQ(p.trail_timer, 1.0f / 64.0f);
    EXPECT_EQ(p.trail_head, 0);

    p.target_x = p.x;  // stands still from here
    remote_players_full_step(3.0f / 64.0f);  // the tick: moved since the sample at 0
    EXPECT_EQ(p.trail_head, 1);
    EXPECT_EQ(p.trail_x[0], p.x);
    EXPECT_EQ(p.trail_strength, 1.0f);
    EXPECT_EQ(p.trail_timer, 0.0f);
    remote_players_full_step(0.0625f);  // the next tick finds it still
    EXPECT_EQ(p.trail_head, 1);
    EXPECT_EQ(p.trail_strength, 0.875f);
}

}  // namespace
