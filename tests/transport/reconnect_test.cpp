// A sender held up across a whole reconnect: what it took for the old connection never goes
// out on the new one, and a send that failed on the old one never stops or flags the new.
// And text that is not UTF-8 ends the connection, after which a new one carries on.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/transport_internal.h"
#include "net/winhttp_transport.h"
#include "support/test_service.h"
#include "support/under_wine.h"

namespace {

using test_support::TestService;

constexpr int WAIT_MS = 10000;

struct TransportDeleter {
    void operator()(Transport* t) const { winhttp_transport_destroy(t); }
};
using TransportPtr = std::unique_ptr<Transport, TransportDeleter>;

bool eventually(const std::function<bool()>& condition, int timeout_ms = WAIT_MS) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool opens(Transport* t, TestService& service, int count) {
    // CLOSED comes just before the connection thread has exited, and a start waits for that.
    return eventually([t] { return winhttp_transport_start(t); }) &&
           eventually([t] { return winhttp_transport_is_connected(t); }) &&
           service.wait_for_open(count);
}

bool reaches_closed(Transport* t) {
    return eventually([t] { return transport_test_state(t) == TRANSPORT_CLOSED; });
}

class Reconnect : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.start());
        t.reset(winhttp_transport_create_for("localhost", service.port(), TestService::trust_anchor_pem().c_str()));
        ASSERT_TRUE(t);
        ASSERT_TRUE(opens(t.get(), service, 1));
    }
    TestService service;
    TransportPtr t;
};

TEST_F(Reconnect, AMessageTakenForTheOldConnectionNeverGoesOutOnTheNew) {
    transport_test_hold_sender_at(t.get(), SenderHold::after_take);
    ASSERT_TRUE(winhttp_transport_send(t.get(), "OLD\n", 4));
    service.drop();
    ASSERT_TRUE(reaches_closed(t.get()));
    ASSERT_TRUE(opens(t.get(), service, 2));
    transport_test_hold_sender_at(t.get(), SenderHold::none);
    ASSERT_TRUE(winhttp_transport_send(t.get(), "NEW\n", 4));
    ASSERT_TRUE(service.wait_for_messages(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(service.messages(), std::vector<std::string>{"NEW\n"});
    EXPECT_TRUE(winhttp_transport_is_connected(t.get()));
}

TEST_F(Reconnect, ASendThatFailedOnTheOldConnectionLeavesTheNewAlone) {
    transport_test_hold_sender_at(t.get(), SenderHold::after_send);
    transport_test_fail_next_send(t.get());
    ASSERT_TRUE(winhttp_transport_send(t.get(), "doomed\n", 7));
    // Written (and then counted as failed): the sender is holding inside that call.
    ASSERT_TRUE(service.wait_for_messages(1));
    service.drop();
    // While the failed send is still in hand, its connection cannot finish ending, so no
    // newer connection can start for the failure to land on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(transport_test_state(t.get()), TRANSPORT_CLOSED);
    EXPECT_FALSE(winhttp_transport_start(t.get()));
    transport_test_hold_sender_at(t.get(), SenderHold::none);
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));

    ASSERT_TRUE(opens(t.get(), service, 2));
    ASSERT_TRUE(winhttp_transport_send(t.get(), "fine\n", 5));
    ASSERT_TRUE(service.wait_for_messages(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(winhttp_transport_is_connected(t.get()));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
}

TEST_F(Reconnect, InvalidUtf8EndsTheConnectionAndTheNextOneCarriesOn) {
    if (test_support::running_under_wine())
        GTEST_SKIP() << "Wine's WinHTTP does not check that text frames are UTF-8";
    ASSERT_TRUE(service.send_text("good\n"));
    ASSERT_TRUE(service.send_text(std::string("bad \xC3\x28\n")));
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
    char buffer[64];
    int32_t n = winhttp_transport_receive(t.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "good\n");  // nothing of the bad message

    ASSERT_TRUE(opens(t.get(), service, 2));
    ASSERT_TRUE(service.send_text("again\n"));
    ASSERT_TRUE(eventually([&] {
        n = winhttp_transport_receive(t.get(), buffer, sizeof buffer);
        return n > 0;
    }));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), "again\n");
    ASSERT_TRUE(winhttp_transport_send(t.get(), "PING\n", 5));
    ASSERT_TRUE(service.wait_for_messages(1));
}

}  // namespace
