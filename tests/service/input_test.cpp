// Bad input: each gets a bounded reaction (the line ignored, or that one connection closed),
// and the service goes on serving everyone else.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service_client.h"

namespace {

using service_test::LocalService;
using service_test::register_account;
using service_test::WsTestClient;
using testing::StartsWith;

// Every test gets its own service and has alice and bob registered, so a test body can log either
// of them in right away.
class InputTest : public testing::Test {
protected:
    // An ASSERT here ends the test before its body runs, so a service that failed to start or a
    // refused registration is reported as a SetUp failure.
    void SetUp() override {
        ASSERT_TRUE(service.ok());
        ASSERT_TRUE(register_account(service.port(), "alice", "alicepass1"));
        ASSERT_TRUE(register_account(service.port(), "bob", "bobpass123"));
    }
    // True when the connection still works: a rename it cannot have is answered.
    static bool still_served(WsTestClient& c) {
        // A one-character name is refused with an answer to the sender only and nothing relayed;
        // line_starting skips any other lines and gives up after WAIT_MS.
        return c.send("NAME !\n") && !c.line_starting("NAMEERR ").empty();
    }
    // No visitors, so every line comes from the test's own clients. The idle limit is 2 seconds
    // instead of the default 30, so the client that stops reading is dropped while the test runs.
    LocalService service{0, 2};
};

TEST_F(InputTest, MalformedAndUnknownLinesAreIgnored) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    // Drains bob's login lines so that the check below sees only what alice's sends caused.
    b.lines_for(100);
    // The lines have wrong field counts, non-numbers, nan, unknown or lower-case commands, AUTH
    // with wrong arguments, blank chat, and empty or CR-only lines. The 600-byte line is long but
    // stays under the size that closes a connection.
    const std::string lines[] = {
        "POS 1 2\n", "POS a b c 0.5\n", "POS 1 2 3 nan\n", "POS 1 2 3 4 5\n",
        "FOO bar\n", "pos 1 2 3 0\n", "AUTH\n", "AUTH LOGIN onlyuser\n", "AUTH LOGIN a b c\n",
        "AUTH CHPASS one\n", "AUTH LOGOUT now\n", "AUTH WHAT\n", "PING extra\n", "CHAT \n", "CHAT    \n",
        "\n", "\r\n", std::string(600, 'x') + "\n", "NAME\n",
    };
    for (const std::string& line : lines) ASSERT_TRUE(a.send(line)) << line;
    EXPECT_TRUE(still_served(a));
    // Nothing of it reached anyone else: no position, chat or name change.
    for (const std::string& line : b.lines_for(300)) {
        EXPECT_THAT(line, testing::Not(StartsWith("MOVE ")));
        EXPECT_THAT(line, testing::Not(StartsWith("CHAT ")));
        EXPECT_THAT(line, testing::Not(StartsWith("NAME ")));
    }
}

// Each case logs alice in again because the previous case ended her connection. Bob stays
// connected throughout and must still be answered after every close. The expected codes are the
// WebSocket close codes for unsupported data (1003), invalid payload data (1007) and a message too
// big (1009).
TEST_F(InputTest, EachBadFrameClosesOnlyItsConnection) {
    struct Case {
        const char* what;
        std::string data;
        bool binary;
        int close_code;
    } cases[] = {
        {"binary frame", "PING\n", true, 1003},
        {"invalid UTF-8", std::string("CHAT caf\xC3\x28\n"), false, 1007},
        {"message over 4096 bytes", "CHAT " + std::string(5000, 'y') + "\n", false, 1009},
    };
    WsTestClient bystander;
    ASSERT_THAT(bystander.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    for (const auto& c : cases) {
        WsTestClient a;
        ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK")) << c.what;
        // send_binary switches the client back to text frames afterwards.
        ASSERT_TRUE(c.binary ? a.send_binary(c.data) : a.send(c.data)) << c.what;
        EXPECT_TRUE(a.wait_closed()) << c.what;
        EXPECT_EQ(a.close_code(), c.close_code) << c.what;
        EXPECT_TRUE(still_served(bystander)) << c.what;
    }
}

// Sends three messages of 800 PINGs, 2400 lines in all. Each message is 4000 bytes, under the
// 4096-byte limit, so only the rate of lines can close the connection.
TEST_F(InputTest, AFloodClosesTheFlooder) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    std::string burst;
    for (int i = 0; i < 800; ++i) burst += "PING\n";  // 4000 bytes: under the message limit
    // The results are ignored because, once the service has closed the connection, a later burst
    // can fail to write.
    for (int i = 0; i < 3; ++i) a.send(burst);
    EXPECT_TRUE(a.wait_closed());
    EXPECT_NE(a.close_code(), 1009);  // closed for the flood, not for a message's size
    EXPECT_TRUE(still_served(b));
}

// Each line carries its own number as x, so the x of the last MOVE bob receives tells how many
// lines the service accepted. The range 239 to 245 leaves a small margin around the burst size.
TEST_F(InputTest, LinesOverTheRateAreDroppedNotRelayed) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    b.lines_for(100);
    // 300 lines at once: about the first 240 (the burst) are taken, the rest dropped.
    std::string burst;
    for (int i = 1; i <= 300; ++i) burst += "POS " + std::to_string(i) + " 0 0\n";
    ASSERT_TRUE(a.send(burst));
    int last = 0;
    std::string prefix = "MOVE " + std::to_string(a.id()) + " ";
    for (const std::string& line : b.lines_for(400))
        if (line.rfind(prefix, 0) == 0) last = std::atoi(line.c_str() + prefix.size());
    EXPECT_GE(last, 239);
    EXPECT_LE(last, 245);
    // Dropping lines leaves the connection open, unlike the flood above.
    EXPECT_TRUE(still_served(a));
}

// After login, a's io_context is not run until wait_closed, so nothing on its side reads frames or
// answers pings. Meanwhile bob's 50 rounds, about 100 ms each, let the 2-second idle limit pass.
TEST_F(InputTest, AClientThatNeverReadsIsDropped) {
    WsTestClient a, b;
    ASSERT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    ASSERT_THAT(b.login(service.port(), "bob", "bobpass123"), StartsWith("AUTHOK"));
    // Alice's client stops reading (its pongs stop with it) while bob's world goes on.
    for (int i = 0; i < 50; ++i) {
        b.send("POS " + std::to_string(i) + " 0 0 0.00\n");
        b.lines_for(100);
    }
    // wait_closed runs a's io_context again, discarding lines, until the close arrives or 1 s
    // passes.
    EXPECT_TRUE(a.wait_closed(1000));
    EXPECT_TRUE(still_served(b));
}

// Raw TCP connections that never send a byte.
std::vector<int> half_open(uint16_t port, int count) {
    // Connecting stops at the first failure, so fewer than count descriptors may come back; the
    // caller closes them.
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

// Returns true only when the descriptor turns readable in time and recv then reads 0 (an orderly
// close) or fails. A time-out, a poll error or a received byte gives false.
bool closed_by_peer(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

// None of the 1000 raw connections starts a TLS handshake. Alice's login must still succeed, and
// the earliest connection must see the service end it.
TEST_F(InputTest, AThousandHalfOpenConnectionsLockNobodyOut) {
    std::vector<int> idle = half_open(service.port(), 1000);
    EXPECT_EQ(idle.size(), 1000u);
    WsTestClient a;
    EXPECT_THAT(a.login(service.port(), "alice", "alicepass1"), StartsWith("AUTHOK"));
    // The oldest of them were closed to make room.
    EXPECT_TRUE(closed_by_peer(idle.front(), 2000));
    for (int fd : idle) close(fd);
}

// A request without TLS on the service's port is answered with status 400 and an explanatory page.
TEST_F(InputTest, PlainHttpOnTheWebSocketPathGetsAnErrorPage) {
    service_test::HttpAnswer a = service_test::plain_http_request(service.port(), "GET", "/ws");
    EXPECT_EQ(a.status, 400);
    EXPECT_THAT(a.body, testing::HasSubstr("needs a secure connection"));
}

}  // namespace
