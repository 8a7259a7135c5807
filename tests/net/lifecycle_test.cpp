// The connection's life against a transport whose answers the test sets: the poll's edges,
// the back-off after failures, the attempt, and the first attempt at start-up.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/game_state.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/stub_transport.h"

namespace {

// One frame at sixty per second; the timer tests advance by this step, so every delay they measure
// is a whole number of frames plus rounding.
constexpr float FRAME = 1.0f / 60.0f;

class Lifecycle : public ::testing::Test {
protected:
    // The connection functions work on the global GameState, the receive buffer and the stub's
    // script, so each test starts with all three reset to blank.
    void SetUp() override {
        gs = GameState{};
        g_recv_len = 0;
        stub_transport::reset();
    }
    void TearDown() override { gs = GameState{}; }
    // Fields set on this script decide what the stub transport answers (connected, connecting,
    // failures, start_result, create_fails), and its counters (starts, creates, recv_len_at_start)
    // record what the code under test asked of it.
    stub_transport::Script& transport() { return stub_transport::script(); }

    // Some text of the old connection, a partial line among it.
    void hold_received_text() {
        // Five bytes with no newline stand for an unfinished line, so a test can see whether the
        // buffer was emptied (length 0, first byte '\0') or kept (length 5).
        g_recv_len = 5;
        std::snprintf(g_recv_buf, RECV_BUF_SIZE, "CHAT ");
    }

    // A frame as the update loop runs it while offline.
    bool frame(float dt) {
        // Polls first and counts down only while still offline, so a poll that sees the connection
        // skips the countdown for that frame; returns what the countdown reports.
        connection_poll();
        return gs.connected ? false : connection_countdown(dt);
    }
};

// gs.transport is null here, so the poll can only clear the connected flag; the attempt count of 3
// shows no back-off is touched.
TEST_F(Lifecycle, WithoutATransportThePollReportsOffline) {
    gs.connected = true;
    gs.retry_attempts = 3;
    connection_poll();
    EXPECT_FALSE(gs.connected);
    EXPECT_EQ(gs.retry_attempts, 3);
}

// The edge is the stub saying connected while gs.connected is false: timer and count go to zero,
// but the pending login and the held text survive.
TEST_F(Lifecycle, TheConnectedEdgeResetsTheBackOff) {
    gs.transport = winhttp_transport_create();
    gs.retry_timer = -4.0f;
    gs.retry_attempts = 5;
    gs.login_pending = true;
    hold_received_text();
    transport().connected = true;

    connection_poll();
    EXPECT_TRUE(gs.connected);
    EXPECT_EQ(gs.retry_timer, 0.0f);
    EXPECT_EQ(gs.retry_attempts, 0);
    EXPECT_TRUE(gs.login_pending);
    EXPECT_EQ(g_recv_len, 5);
}

// The reverse edge: gs.connected is true while the stub reports no connection.
TEST_F(Lifecycle, TheDisconnectedEdgeForgetsThePendingLoginAndThePartialLine) {
    gs.transport = winhttp_transport_create();
    gs.connected = true;
    gs.local.in_world = 1;
    gs.chat_count = 2;
    gs.login_pending = true;
    hold_received_text();

    connection_poll();
    EXPECT_FALSE(gs.connected);
    EXPECT_FALSE(gs.login_pending);
    EXPECT_EQ(g_recv_len, 0);
    EXPECT_EQ(g_recv_buf[0], '\0');
    // What the user sees stays until the connection is back.
    EXPECT_EQ(gs.local.in_world, 1);
    EXPECT_EQ(gs.chat_count, 2);
}

// Each poll here sees the same state before and after, offline and then online, so nothing may be
// reset either time.
TEST_F(Lifecycle, NoEdgeNoReset) {
    gs.transport = winhttp_transport_create();
    gs.retry_timer = 3.0f;
    gs.retry_attempts = 2;
    gs.login_pending = true;
    hold_received_text();

    connection_poll();  // offline before and after
    EXPECT_EQ(gs.retry_timer, 3.0f);
    EXPECT_EQ(gs.retry_attempts, 2);
    EXPECT_TRUE(gs.login_pending);
    EXPECT_EQ(g_recv_len, 5);

    transport().connected = true;
    gs.connected = true;
    connection_poll();  // online before and after
    EXPECT_EQ(gs.retry_attempts, 2);
    EXPECT_EQ(g_recv_len, 5);
}

// The delay is 2 to the power of the count before, capped at 10 seconds: 0→1, 3→8, 4→16 capped to
// 10. The count rises by one only up to 5, and a count already above 5 (9) is left as it is.
TEST_F(Lifecycle, AFailureSetsTheDelayFromTheAttemptsBefore) {
    struct Case {
        int before;
        float delay;
        int after;
    } cases[] = {{0, 1, 1}, {1, 2, 2}, {2, 4, 3}, {3, 8, 4}, {4, 10, 5}, {5, 10, 5}, {9, 10, 9}};
    gs.transport = winhttp_transport_create();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        gs.retry_attempts = c.before;
        gs.retry_timer = -0.5f;
        gs.login_pending = true;
        // Scripted anew in every case, so each poll sees exactly one failure.
        transport().failures = 1;
        connection_poll();
        EXPECT_EQ(gs.retry_timer, c.delay);
        EXPECT_EQ(gs.retry_attempts, c.after);
        EXPECT_FALSE(gs.login_pending);
    }
}

// The edge clears the held text, and the failure, with a count of 0 before it, sets a 1 second
// delay and a count of 1.
TEST_F(Lifecycle, AFailureInTheFrameOfTheDisconnectedEdgeAppliesBoth) {
    gs.transport = winhttp_transport_create();
    gs.connected = true;
    gs.retry_attempts = 0;
    hold_received_text();
    transport().failures = 1;
    connection_poll();
    EXPECT_EQ(g_recv_len, 0);
    EXPECT_EQ(gs.retry_timer, 1.0f);
    EXPECT_EQ(gs.retry_attempts, 1);
}

// Unlike the poll's failure path, the count here always rises by one (12 becomes 13), while the
// delay keeps the same 2^n rule capped at 10.
TEST_F(Lifecycle, AStartThatCannotBeginDelaysWithoutCeilingOnTheCount) {
    struct Case {
        int before;
        float delay;
    } cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 10}, {5, 10}, {12, 10}};
    gs.transport = winhttp_transport_create();
    transport().start_result = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        gs.retry_attempts = c.before;
        gs.retry_timer = 0.0f;
        EXPECT_FALSE(connection_countdown(FRAME));
        EXPECT_EQ(gs.retry_timer, c.delay);
        EXPECT_EQ(gs.retry_attempts, c.before + 1);
    }
}

// Two frames of timer: the first countdown leaves one frame and starts nothing, and the second
// brings it to zero and starts.
TEST_F(Lifecycle, TheTimerCountsDownBeforeAnyAttempt) {
    gs.transport = winhttp_transport_create();
    gs.retry_timer = 2.0f * FRAME;
    EXPECT_FALSE(connection_countdown(FRAME));
    EXPECT_EQ(transport().starts, 0);
    EXPECT_FALSE(connection_countdown(FRAME));  // reaches 0: the attempt is made
    EXPECT_EQ(transport().starts, 1);
}

// recv_len_at_start records the buffer length the stub saw when start was called, so 0 proves the
// buffer was emptied first. A start that succeeds leaves the count at 0.
TEST_F(Lifecycle, AnAttemptEmptiesTheLineBufferBeforeItStarts) {
    gs.transport = winhttp_transport_create();
    hold_received_text();
    EXPECT_FALSE(connection_countdown(FRAME));
    EXPECT_EQ(transport().starts, 1);
    EXPECT_EQ(transport().recv_len_at_start, 0);
    EXPECT_LE(gs.retry_timer, 0.0f);
    EXPECT_EQ(gs.retry_attempts, 0);
}

// While the stub reports connecting, no new start is made and the held text is kept, but the timer
// keeps falling: 30 frames give about -0.5 seconds.
TEST_F(Lifecycle, AnAttemptUnderWayIsLeftToFinish) {
    gs.transport = winhttp_transport_create();
    transport().connecting = true;
    hold_received_text();
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(connection_countdown(FRAME));
    EXPECT_EQ(transport().starts, 0);
    EXPECT_EQ(g_recv_len, 5);
    EXPECT_NEAR(gs.retry_timer, -30.0f * FRAME, 1e-4f);
}

// The stub is connected but gs.connected is still false, so the countdown itself takes the
// connection and returns true without a start.
TEST_F(Lifecycle, AConnectionOpenedSinceThePollIsTakenAtOnce) {
    gs.transport = winhttp_transport_create();
    gs.retry_attempts = 3;
    transport().connected = true;
    EXPECT_TRUE(connection_countdown(FRAME));
    EXPECT_TRUE(gs.connected);
    EXPECT_EQ(transport().starts, 0);
    // The next poll sees no edge, so the count stays until a later connected edge.
    connection_poll();
    EXPECT_EQ(gs.retry_attempts, 3);
}

// The fixture leaves gs.transport null, so the countdown has to create one before it can start it.
TEST_F(Lifecycle, AMissingTransportIsCreatedByTheAttempt) {
    EXPECT_FALSE(connection_countdown(FRAME));
    EXPECT_NE(gs.transport, nullptr);
    EXPECT_EQ(transport().creates, 1);
    EXPECT_EQ(transport().starts, 1);
}

// Offline frames from start-up while no transport can be made: the seconds between creation
// attempts and the attempt number after each.
TEST_F(Lifecycle, WithNoTransportTheDelaysGrowToTheCeiling) {
    // With every creation failing, the first attempt leaves the timer and the count at zero, so
    // the first offline frame tries again.
    transport().create_fails = true;
    connection_first_attempt();
    EXPECT_EQ(gs.transport, nullptr);
    EXPECT_EQ(gs.retry_timer, 0.0f);
    EXPECT_EQ(gs.retry_attempts, 0);

    frame(FRAME);  // the first frame tries again at once
    // The second creation: the one from the first attempt plus the one from this frame.
    EXPECT_EQ(transport().creates, 2);
    EXPECT_EQ(gs.retry_attempts, 1);

    // The doubling 1, 2, 4, 8 reaches the 10 second ceiling and then stays there.
    const float expected_gaps[] = {1, 2, 4, 8, 10, 10, 10};
    float since_last = 0.0f;
    for (float gap : expected_gaps) {
        SCOPED_TRACE(gap);
        int creates = transport().creates;
        int attempts = gs.retry_attempts;
        since_last = 0.0f;
        // Runs frames until a new creation is seen; the 20 second bound ends the loop if none ever
        // comes.
        while (transport().creates == creates && since_last < 20.0f) {
            frame(FRAME);
            since_last += FRAME;
        }
        // Frame steps and float sums can move the firing by about a frame either way, hence the
        // 1.5 frame tolerance.
        EXPECT_NEAR(since_last, gap, 1.5f * FRAME);
        EXPECT_EQ(gs.retry_attempts, attempts + 1);
    }
}

// Seven failures in a row: the count stops at 5 and the delay at 10. The connected edge then
// zeroes the count, so the next failure starts again from a 1 second delay.
TEST_F(Lifecycle, SuccessAfterManyFailuresStartsTheBackOffAfresh) {
    gs.transport = winhttp_transport_create();
    for (int i = 0; i < 7; ++i) {
        transport().failures = 1;
        connection_poll();
    }
    EXPECT_EQ(gs.retry_attempts, 5);
    EXPECT_EQ(gs.retry_timer, 10.0f);

    transport().connected = true;
    connection_poll();
    EXPECT_EQ(gs.retry_attempts, 0);

    transport().connected = false;
    transport().failures = 1;
    connection_poll();
    EXPECT_EQ(gs.retry_timer, 1.0f);
    EXPECT_EQ(gs.retry_attempts, 1);
}

TEST_F(Lifecycle, TheFirstAttempt) {
    struct Case {
        const char* what;
        bool create_fails, connected, connecting, start_result;
        int starts;
        bool now_connected;
    } cases[] = {
        {"starts", false, false, false, true, 1, false},
        {"cannot be created", true, false, false, true, 0, false},
        {"cannot start", false, false, false, false, 1, false},
        {"already connecting", false, false, true, true, 0, false},
        {"already connected", false, true, false, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gs = GameState{};
        gs.retry_timer = 5.0f;  // any failed first attempt leaves it run out
        gs.retry_attempts = 2;
        // reset returns a fresh script for each case, so the counters of one case do not carry
        // into the next.
        stub_transport::Script& s = stub_transport::reset();
        s.create_fails = c.create_fails;
        s.connected = c.connected;
        s.connecting = c.connecting;
        s.start_result = c.start_result;

        connection_first_attempt();
        EXPECT_EQ(s.starts, c.starts);
        EXPECT_EQ(gs.connected, c.now_connected);
        // A first attempt fails when creation fails or start returns false; either way the timer
        // and the count end at zero. The connecting and connected cases make no start, and only
        // the connected case leaves the client online.
        bool failed = c.create_fails || !c.start_result;
        if (failed) {
            EXPECT_EQ(gs.retry_timer, 0.0f);
            EXPECT_EQ(gs.retry_attempts, 0);
        }
    }
}

}  // namespace
