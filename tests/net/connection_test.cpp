// The connection's life with the real transport on loopback: the back-off against a port
// nobody answers, and reconnection after the service ends a connection. The client's clock is
// the frame time fed to each frame; real time passes only while the transport's threads work.
#include <gtest/gtest.h>

#include <arpa/inet.h>   // htonl, ntohs
#include <netinet/in.h>  // sockaddr_in
#include <sys/socket.h>  // socket, bind, getsockname
#include <unistd.h>      // close

#include <chrono>
#include <functional>
#include <thread>

#include "core/game_state.h"
#include "net/connection.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "support/fake_raylib.h"
#include "support/test_service.h"

namespace {

using test_support::TestService;

constexpr float FRAME = 1.0f / 60.0f;

// A loopback port that is bound but never listens, so every connection to it is refused, and
// nobody else can take it while the test runs.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class Connection : public ::testing::Test {
protected:
    void SetUp() override {
        gs = GameState{};
        g_recv_len = 0;
        g_recv_buf[0] = '\0';
        fake::reset();
    }
    void TearDown() override {
        winhttp_transport_destroy(gs.transport);
        gs = GameState{};
        g_recv_len = 0;
    }

    // The connection's part of one frame of update: the poll, then the lines while connected,
    // else the count-down and its attempt.
    static void frame(float dt) {
        connection_poll();
        if (gs.connected || connection_countdown(dt)) net_receive(dt);
    }

    // Frames that take no client time, while the transport's threads do their work.
    static bool frames_until(const std::function<bool()>& done, int timeout_ms = 5000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame(0.0f);
        }
        return true;
    }

    // Waits, running no frame, until the ended connection's thread has returned: it sets the
    // state just before it does, and a start while it is still returning would be refused,
    // which is another path than the ones tested here.
    static bool connection_thread_ended() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (transport_test_state(gs.transport) != TRANSPORT_CLOSED) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
    }

    static void connect_to(const TestService& service) {
        gs.transport = winhttp_transport_create_for("localhost", service.port(),
                                                    TestService::trust_anchor_pem().c_str());
        ASSERT_NE(gs.transport, nullptr);
        connection_first_attempt();
        ASSERT_TRUE(frames_until([] { return gs.connected; }));
        ASSERT_TRUE(service.wait_for_open());
    }
};

TEST_F(Connection, AnUnansweredServiceIsRetriedWithGrowingDelays) {
    RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    gs.transport = winhttp_transport_create_for("127.0.0.1", refusing.port(),
                                                TestService::trust_anchor_pem().c_str());
    ASSERT_NE(gs.transport, nullptr);
    connection_first_attempt();

    const struct {
        float delay;
        int attempt;
    } expected[] = {{1, 1}, {2, 2}, {4, 3}, {8, 4}, {10, 5}, {10, 5}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.attempt);
        // The attempt under way fails in real time; the poll then sets the delay.
        ASSERT_TRUE(frames_until([] { return gs.retry_timer > 0.0f; }));
        EXPECT_EQ(gs.retry_timer, e.delay);
        EXPECT_EQ(gs.retry_attempts, e.attempt);
        ASSERT_TRUE(connection_thread_ended());

        // The delay in frames of client time, up to the frame that starts the next attempt.
        float waited = 0.0f;
        do {
            frame(FRAME);
            waited += FRAME;
        } while (gs.retry_timer > 0.0f && gs.retry_attempts == e.attempt && waited < 20.0f);
        EXPECT_NEAR(waited, e.delay, 1.5f * FRAME);
        EXPECT_LE(gs.retry_timer, 0.0f);  // the start was accepted: no start-failure delay
        EXPECT_EQ(gs.retry_attempts, e.attempt);
    }
    EXPECT_FALSE(gs.connected);
}

TEST_F(Connection, AConnectionEndedByTheServiceIsReopenedOnTheNextFrame) {
    TestService service;
    ASSERT_TRUE(service.start());
    connect_to(service);
    gs.login_pending = true;

    ASSERT_TRUE(service.send_close());
    ASSERT_TRUE(connection_thread_ended());
    frame(FRAME);
    EXPECT_FALSE(gs.connected);
    EXPECT_FALSE(gs.login_pending);
    EXPECT_EQ(gs.retry_attempts, 0);
    EXPECT_LE(gs.retry_timer, 0.0f);
    EXPECT_TRUE(winhttp_transport_is_connecting(gs.transport) ||
                winhttp_transport_is_connected(gs.transport));

    ASSERT_TRUE(frames_until([] { return gs.connected; }));
    EXPECT_TRUE(service.wait_for_open(2));
    EXPECT_EQ(gs.retry_attempts, 0);
}

TEST_F(Connection, APartialLineNeverJoinsTheNextConnectionsText) {
    TestService service;
    ASSERT_TRUE(service.start());
    connect_to(service);

    ASSERT_TRUE(service.send_text("CHAT 1|old|unfinished"));
    ASSERT_TRUE(frames_until([] { return g_recv_len > 0; }));

    ASSERT_TRUE(service.send_close());
    ASSERT_TRUE(connection_thread_ended());
    frame(FRAME);  // sees the end and starts the next attempt
    ASSERT_FALSE(gs.connected);
    ASSERT_TRUE(frames_until([] { return gs.connected; }));
    ASSERT_TRUE(service.wait_for_open(2));

    ASSERT_TRUE(service.send_text("CHAT 2|new|hello\n"));
    ASSERT_TRUE(frames_until([] { return gs.chat_count > 0; }));
    ASSERT_EQ(gs.chat_count, 1);
    EXPECT_EQ(gs.chat_log[0].sender_id, 2);
    EXPECT_STREQ(gs.chat_log[0].text, "hello");
}

TEST_F(Connection, LinesSentWhileConnectedReachTheService) {
    TestService service;
    ASSERT_TRUE(service.start());
    connect_to(service);
    EXPECT_TRUE(send_rename(std::string(80, 'n').c_str()));
    EXPECT_TRUE(send_ping());
    ASSERT_TRUE(service.wait_for_messages(2));
    EXPECT_EQ(service.received_text(), "NAME " + std::string(57, 'n') + "\nPING\n");
}

}  // namespace
