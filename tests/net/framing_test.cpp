// Cutting the received byte stream into lines, through the transport's real receive ring
// (filled directly, the transport never connects).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "support/fake_raylib.h"

namespace {

// The frame time handed to each net_receive call, one sixtieth of a second.
constexpr float FRAME = 1.0f / 60.0f;

// Each test starts from a cleared state and an empty line buffer, with a transport that never
// connects; bytes go straight into its receive ring and are cut into lines only when net_receive
// runs.
class Framing : public ::testing::Test {
protected:
    void SetUp() override {
        gs = GameState{};
        g_recv_len = 0;
        g_recv_buf[0] = '\0';
        fake::reset();
        gs.transport = winhttp_transport_create_for("localhost", 1, "");
        ASSERT_NE(gs.transport, nullptr);
        // The client is marked connected here because the transport itself never gets there.
        gs.connected = true;
    }
    void TearDown() override {
        winhttp_transport_destroy(gs.transport);
        gs = GameState{};
        g_recv_len = 0;
    }

    // Only queues the bytes in the ring; nothing is handled until the next net_receive.
    void arrive(const std::string& bytes) {
        transport_test_push_received(gs.transport, bytes.data(),
                                     static_cast<int32_t>(bytes.size()));
    }

    std::string chat_text(int i) const { return gs.chat_log[i].text; }
    // The bytes kept in the line buffer while they wait for their line feed.
    std::string held() const { return std::string(g_recv_buf, static_cast<size_t>(g_recv_len)); }

    // The buffer's rule after every call: its length stays below RECV_BUF_SIZE and a NUL follows
    // the held bytes.
    void expect_terminated() const {
        ASSERT_GE(g_recv_len, 0);
        ASSERT_LT(g_recv_len, RECV_BUF_SIZE);
        EXPECT_EQ(g_recv_buf[g_recv_len], '\0');
    }
};

TEST_F(Framing, TwoLinesInOneChunkAreHandledInOrder) {
    arrive("CHAT 1|a|first\nCHAT 2|b|second\n");
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 2);
    EXPECT_EQ(chat_text(0), "first");
    EXPECT_EQ(chat_text(1), "second");
    EXPECT_EQ(g_recv_len, 0);
    expect_terminated();
}

TEST_F(Framing, ALineSplitAcrossChunksWaitsForItsLineFeed) {
    arrive("CHAT 1|a|hel");
    net_receive(FRAME);
    EXPECT_EQ(gs.chat_count, 0);
    EXPECT_EQ(held(), "CHAT 1|a|hel");
    expect_terminated();

    arrive("lo\nCHAT 2|b|wor");
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(chat_text(0), "hello");
    EXPECT_EQ(held(), "CHAT 2|b|wor");  // the rest moves to the front
    expect_terminated();

    arrive("ld\n");
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 2);
    EXPECT_EQ(chat_text(1), "world");
    EXPECT_EQ(g_recv_len, 0);
}

TEST_F(Framing, ACarriageReturnStaysInTheLine) {
    arrive("CHAT 1|a|hi\r\nAUTHLOGOUT\r\n");
    gs.local.in_world = 1;
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(chat_text(0), "hi\r");
    EXPECT_EQ(gs.local.in_world, 1);  // "AUTHLOGOUT\r" is not the keyword
}

TEST_F(Framing, EmptyLinesAreSkipped) {
    arrive("\n\nCHAT 1|a|x\n\n");
    net_receive(FRAME);
    EXPECT_EQ(gs.chat_count, 1);
    EXPECT_EQ(g_recv_len, 0);
}

// The longest line the buffer can take: 65534 bytes, arriving in two pieces whose first
// leaves the buffer one byte short of full.
TEST_F(Framing, ALineOf65534BytesIsHandled) {
    // "CHAT 1|a|" is 9 bytes, so the whole line is 65534 bytes.
    std::string text(65534 - 9, 'x');
    std::string line = "CHAT 1|a|" + text;
    ASSERT_EQ(line.size(), 65534u);
    arrive(line);
    net_receive(FRAME);
    EXPECT_EQ(gs.chat_count, 0);
    // All of it is held, with no line feed yet.
    EXPECT_EQ(g_recv_len, 65534);

    // Only the line feed fits the one free byte, so the rest of this chunk waits in the ring for
    // the next call.
    arrive("\nCHAT 2|b|next\n");
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 1);
    // The stored chat text keeps just the first 95 bytes.
    EXPECT_EQ(chat_text(0), text.substr(0, 95));
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 2);
    EXPECT_EQ(chat_text(1), "next");
}

TEST_F(Framing, AFullBufferWithoutLineFeedIsDiscarded) {
    // Were the run kept, its tail and the next line would make one chat line from user 9.
    std::string run = "CHAT 9|z|" + std::string(65535 - 9, 'y');
    // 9 + 65526 = 65535 bytes with no line feed fill the buffer to its longest.
    arrive(run + "CHAT 2|b|fresh\n");
    net_receive(FRAME);
    EXPECT_EQ(g_recv_len, 65535);
    EXPECT_EQ(gs.chat_count, 0);

    // The full run is dropped, and this call reads the next line afresh from the ring.
    net_receive(FRAME);
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(gs.chat_log[0].sender_id, 2);
    EXPECT_EQ(chat_text(0), "fresh");
    EXPECT_EQ(g_recv_len, 0);
    expect_terminated();
}

TEST_F(Framing, NothingReceivedKeepsWhatIsHeld) {
    net_receive(FRAME);
    EXPECT_EQ(g_recv_len, 0);
    expect_terminated();
    // Two bytes without a line feed stay held across calls that bring nothing new.
    arrive("PI");
    net_receive(FRAME);
    net_receive(FRAME);
    EXPECT_EQ(held(), "PI");
    expect_terminated();
}

}  // namespace
