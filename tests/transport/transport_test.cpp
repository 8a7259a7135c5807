// The transport against the loopback TLS WebSocket service: what reaches the receive ring,
// what the service receives, and which endings count as failures.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/transport_internal.h"
#include "net/winhttp_transport.h"
#include "support/silent_listener.h"
#include "support/test_service.h"
#include "support/under_wine.h"

namespace {

using test_support::ServiceCertificate;
using test_support::SilentListener;
using test_support::TestService;
using test_support::TestServiceOptions;
using test_support::UpgradeAnswer;
using test_support::running_under_wine;

constexpr int WAIT_MS = 10000;  // only a broken build waits this long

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

TransportPtr make_transport(const TestService& service, const char* host = "localhost") {
    return TransportPtr(winhttp_transport_create_for(host, service.port(),
                                                     TestService::trust_anchor_pem().c_str()));
}

bool reaches_closed(Transport* t) {
    return eventually([t] { return transport_test_state(t) == TRANSPORT_CLOSED; });
}

// Started and open on both ends, so that the service can send at once.
TransportPtr open_transport(TestService& service, const char* host = "localhost") {
    TransportPtr t = make_transport(service, host);
    int opened_before = service.websockets();
    if (!t || !winhttp_transport_start(t.get()) ||
        !eventually([&] { return winhttp_transport_is_connected(t.get()); }) ||
        !service.wait_for_open(opened_before + 1)) {
        ADD_FAILURE() << "the transport did not open";
        return nullptr;
    }
    return t;
}

// Takes what arrives until `bytes` have come or the time-out passes.
std::string receive_bytes(Transport* t, size_t bytes) {
    std::string text;
    std::vector<char> buffer(RECV_RING_SIZE);
    eventually([&] {
        int32_t n = winhttp_transport_receive(t, buffer.data(), static_cast<int32_t>(buffer.size()));
        text.append(buffer.data(), static_cast<size_t>(n));
        return text.size() >= bytes;
    });
    return text;
}

std::unique_ptr<TestService> started_service(TestServiceOptions options = {}) {
    auto service = std::make_unique<TestService>(options);
    EXPECT_TRUE(service->start());
    return service;
}

TEST(ServiceHost, SplitsHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"example.org", true, "example.org", 443},
        {"localhost:8443", true, "localhost", 8443},
        {"[::1]:9000", true, "::1", 9000},
        {"[::1]", true, "::1", 443},
        {"host:65535", true, "host", 65535},
        {"", false, "", 0},
        {":443", false, "", 0},
        {"host:", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:44x", false, "", 0},
        {"::1", false, "", 0},
        {"[::1:80", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ServiceEndpoint endpoint = parse_service_host(c.text);
        EXPECT_EQ(endpoint.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(endpoint.host, c.host);
            EXPECT_EQ(endpoint.port, c.port);
        }
    }
}

TEST(Transport, NullTransportDoesNothing) {
    char buffer[4];
    EXPECT_FALSE(winhttp_transport_start(nullptr));
    winhttp_transport_stop(nullptr);
    winhttp_transport_destroy(nullptr);
    EXPECT_FALSE(winhttp_transport_is_connected(nullptr));
    EXPECT_FALSE(winhttp_transport_is_connecting(nullptr));
    EXPECT_FALSE(winhttp_transport_take_failure(nullptr));
    EXPECT_FALSE(winhttp_transport_send(nullptr, "x", 1));
    EXPECT_EQ(winhttp_transport_receive(nullptr, buffer, 4), 0);
}

// The receive ring without sockets: positions wrap, order holds, a partial read leaves the
// rest, and bytes that do not fit end the connection with failure instead of being cut.
TEST(TransportRing, WrapsAroundKeepsOrderAndRefusesOverflow) {
    TransportPtr t(winhttp_transport_create_for("localhost", 1, nullptr));
    ASSERT_TRUE(t);
    std::vector<char> pattern(RECV_RING_SIZE);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
    std::vector<char> out(RECV_RING_SIZE);

    char tiny[1];
    EXPECT_EQ(winhttp_transport_receive(t.get(), nullptr, 10), 0);
    EXPECT_EQ(winhttp_transport_receive(t.get(), tiny, 0), 0);
    EXPECT_EQ(winhttp_transport_receive(t.get(), tiny, -1), 0);
    EXPECT_EQ(winhttp_transport_receive(t.get(), tiny, 1), 0);

    // Fill most of the ring, take it back, then write across its end.
    transport_test_push_received(t.get(), pattern.data(), RECV_RING_SIZE - 100);
    ASSERT_EQ(winhttp_transport_receive(t.get(), out.data(), RECV_RING_SIZE), RECV_RING_SIZE - 100);
    transport_test_push_received(t.get(), pattern.data(), 300);
    ASSERT_EQ(winhttp_transport_receive(t.get(), out.data(), 7), 7);
    EXPECT_EQ(std::string(out.data(), 7), std::string(pattern.data(), 7));
    ASSERT_EQ(winhttp_transport_receive(t.get(), out.data(), RECV_RING_SIZE), 293);
    EXPECT_EQ(std::string(out.data(), 293), std::string(pattern.data() + 7, 293));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));

    // Exactly full is fine; one byte more is a failure and leaves the ring as it was.
    transport_test_push_received(t.get(), pattern.data(), RECV_RING_SIZE);
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
    transport_test_push_received(t.get(), "!", 1);
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
    ASSERT_EQ(winhttp_transport_receive(t.get(), out.data(), RECV_RING_SIZE), RECV_RING_SIZE);
    EXPECT_EQ(out, pattern);
}

// Incoming text reaches the ring as one stream: fragments and messages joined with nothing
// between them, whatever the frame and read sizes.
TEST(Transport, IncomingTextArrivesAsOneStream) {
    const std::string big = std::string(20000, 'x') + "\n";
    struct Case {
        const char* name;
        std::function<bool(TestService&)> script;
        std::string expected;
    };
    const Case cases[] = {
        {"one message", [](TestService& s) { return s.send_text("hello\n"); }, "hello\n"},
        {"fragments",
         [](TestService& s) { return s.send_fragments({"hel", "lo wor", "ld\n"}); },
         "hello world\n"},
        {"ping between fragments",
         [](TestService& s) { return s.send_fragments({"PO", "S 1 2 3\n"}, true); },
         "POS 1 2 3\n"},
        {"messages back to back",
         [](TestService& s) { return s.send_text("a\n") && s.send_text("b\n"); }, "a\nb\n"},
        {"empty message between",
         [](TestService& s) { return s.send_text("a") && s.send_text("") && s.send_text("b\n"); },
         "ab\n"},
        {"message larger than one read", [&](TestService& s) { return s.send_text(big); }, big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = started_service();
        TransportPtr t = open_transport(*service);
        ASSERT_TRUE(t);
        ASSERT_TRUE(c.script(*service));
        EXPECT_EQ(receive_bytes(t.get(), c.expected.size()), c.expected);
        EXPECT_TRUE(winhttp_transport_is_connected(t.get()));
    }
}

TEST(Transport, EachSendIsOneWholeMessageWithTheRightRequest) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);

    test_support::SeenRequest request = service->last_request();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/ws");
    EXPECT_EQ(request.user_agent, "Quillmere/0.4.7");
    EXPECT_EQ(request.host, "localhost:" + std::to_string(service->port()));

    const std::string longest(SEND_MESSAGE_MAX, 'm');
    const std::string too_long(SEND_MESSAGE_MAX + 1, 'n');
    EXPECT_FALSE(winhttp_transport_send(t.get(), "x", 0));
    EXPECT_FALSE(winhttp_transport_send(t.get(), nullptr, 5));
    EXPECT_FALSE(winhttp_transport_send(t.get(), too_long.data(), SEND_MESSAGE_MAX + 1));
    EXPECT_TRUE(winhttp_transport_send(t.get(), "AUTH LOGIN a b\n", 15));
    EXPECT_TRUE(winhttp_transport_send(t.get(), longest.data(), SEND_MESSAGE_MAX));
    EXPECT_TRUE(winhttp_transport_send(t.get(), "!", 1));

    ASSERT_TRUE(service->wait_for_messages(3));
    EXPECT_EQ(service->messages(), (std::vector<std::string>{"AUTH LOGIN a b\n", longest, "!"}));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
}

TEST(Transport, ConnectsByIpAddress) {
    if (running_under_wine())
        GTEST_SKIP() << "Wine's certificate check matches host names only, not IP addresses";
    auto service = started_service();
    TransportPtr t = open_transport(*service, "127.0.0.1");
    ASSERT_TRUE(t);
    EXPECT_TRUE(winhttp_transport_send(t.get(), "hi\n", 3));
    ASSERT_TRUE(service->wait_for_messages(1));
}

// Every way an attempt can fail before the WebSocket opens ends in CLOSED with one failure
// report, and nothing is retried or followed.
TEST(Transport, FailedOpeningsAreReportedOnce) {
    struct Case {
        const char* name;
        TestServiceOptions options;
        bool tls_refused;
        int requests;  // upgrade requests the service reads: no redirect is followed
    };
    const Case cases[] = {
        {"status 200", {.upgrade = UpgradeAnswer::status_200}, false, 1},
        {"redirect 302", {.upgrade = UpgradeAnswer::redirect_302}, false, 1},
        {"upgrade never answered", {.upgrade = UpgradeAnswer::never}, false, 1},
        {"untrusted authority", {.certificate = ServiceCertificate::untrusted}, true, 0},
        {"expired certificate", {.certificate = ServiceCertificate::expired}, true, 0},
        {"certificate for another host", {.certificate = ServiceCertificate::wrong_host}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = started_service(c.options);
        TransportPtr t = make_transport(*service);
        ASSERT_TRUE(t);
        transport_test_set_upgrade_timeout(t.get(), 2000);  // room for a loaded machine
        ASSERT_TRUE(winhttp_transport_start(t.get()));
        if (c.options.upgrade == UpgradeAnswer::never) {
            // The request is out and unanswered: the attempt is still connecting.
            ASSERT_TRUE(service->wait_for_requests(1));
            EXPECT_TRUE(winhttp_transport_is_connecting(t.get()));
            EXPECT_FALSE(winhttp_transport_send(t.get(), "early\n", 6));
        }
        ASSERT_TRUE(reaches_closed(t.get()));
        EXPECT_FALSE(winhttp_transport_is_connected(t.get()));
        EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
        EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
        // Wine refuses a certificate without telling the service why.
        if (c.tls_refused && !running_under_wine()) {
            EXPECT_TRUE(service->wait_for_tls_failures(1));
        }
        EXPECT_EQ(service->requests(), c.requests);
        EXPECT_EQ(service->websockets(), 0);
    }
}

TEST(Transport, NothingListeningIsAFailure) {
    uint16_t closed_port = 0;
    {
        TestService gone;
        ASSERT_TRUE(gone.start());
        closed_port = gone.port();
    }
    TransportPtr t(winhttp_transport_create_for("localhost", closed_port,
                                                TestService::trust_anchor_pem().c_str()));
    ASSERT_TRUE(winhttp_transport_start(t.get()));
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
}

// The service ends an open connection: a close frame is a normal ending, a dropped
// connection or a binary frame a failure. Bytes received before the end stay readable.
TEST(Transport, EndingsCausedByTheService) {
    struct Case {
        const char* name;
        std::function<void(TestService&)> end;
        bool failure;
    };
    const Case cases[] = {
        {"close frame", [](TestService& s) { s.send_close(1000); }, false},
        {"connection dropped", [](TestService& s) { s.drop(); }, true},
        {"binary frame", [](TestService& s) { s.send_binary("\x01\x02"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto service = started_service();
        TransportPtr t = open_transport(*service);
        ASSERT_TRUE(t);
        ASSERT_TRUE(service->send_text("0123456789"));
        c.end(*service);
        ASSERT_TRUE(reaches_closed(t.get()));
        EXPECT_EQ(winhttp_transport_take_failure(t.get()), c.failure);
        EXPECT_FALSE(winhttp_transport_send(t.get(), "late\n", 5));

        // After the end, and in pieces smaller than what is held.
        char piece[4];
        ASSERT_EQ(winhttp_transport_receive(t.get(), piece, 4), 4);
        EXPECT_EQ(std::string(piece, 4), "0123");
        ASSERT_EQ(winhttp_transport_receive(t.get(), piece, 4), 4);
        EXPECT_EQ(std::string(piece, 4), "4567");
        ASSERT_EQ(winhttp_transport_receive(t.get(), piece, 4), 2);
        EXPECT_EQ(std::string(piece, 2), "89");
        EXPECT_EQ(winhttp_transport_receive(t.get(), piece, 4), 0);
    }
}

// The service closes while the client keeps sending: messages caught by the close are lost
// with the queue, and the ending is still a normal one. Several rounds, since the send that
// meets the close is a matter of timing.
TEST(Transport, ServiceCloseWhileSendingIsNotAFailure) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto service = started_service();
        TransportPtr t = open_transport(*service);
        ASSERT_TRUE(t);
        std::thread sender([&] {
            while (transport_test_state(t.get()) == TRANSPORT_OPEN) {
                winhttp_transport_send(t.get(), "POS 1 2 3 0\n", 12);
                // Paced so that even a slow sender (Wine's) keeps its queue short.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        service->send_close(1000);
        bool closed = reaches_closed(t.get());
        sender.join();
        ASSERT_TRUE(closed);
        EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
    }
}

// A stop asked for by the caller: CLOSING until the closing handshake has run, then CLOSED,
// no failure, and the service sees a normal close.
TEST(Transport, StopClosesNormallyThroughClosing) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);

    transport_test_hold_sender(t.get(), true);
    winhttp_transport_stop(t.get());
    EXPECT_EQ(transport_test_state(t.get()), TRANSPORT_CLOSING);
    EXPECT_FALSE(winhttp_transport_is_connected(t.get()));
    EXPECT_FALSE(winhttp_transport_start(t.get()));  // the previous connection still runs
    EXPECT_FALSE(winhttp_transport_send(t.get(), "x\n", 2));

    transport_test_hold_sender(t.get(), false);
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
    ASSERT_TRUE(service->wait_for_end());
    EXPECT_EQ(service->close_code(), 1000);
}

TEST(Transport, FullSendQueueEndsTheConnection) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);

    transport_test_hold_sender(t.get(), true);
    for (int i = 0; i < SEND_QUEUE_SLOTS; ++i) {
        ASSERT_TRUE(winhttp_transport_send(t.get(), "POS 1 2 3 0\n", 12)) << "message " << i;
    }
    EXPECT_FALSE(winhttp_transport_send(t.get(), "POS 1 2 3 0\n", 12));
    EXPECT_EQ(transport_test_state(t.get()), TRANSPORT_CLOSING);

    transport_test_hold_sender(t.get(), false);
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
    ASSERT_TRUE(service->wait_for_end());
    EXPECT_TRUE(service->messages().empty());  // a torn-down connection drops its queue
}

// A new connection starts with both rings empty: nothing left over is read or sent.
TEST(Transport, RestartStartsWithEmptyRings) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);

    ASSERT_TRUE(service->send_text("old\n"));
    transport_test_hold_sender(t.get(), true);
    ASSERT_TRUE(winhttp_transport_send(t.get(), "stale\n", 6));
    ASSERT_TRUE(service->send_close(1000));
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));

    // CLOSED comes just before the connection thread has exited, and a start waits for that.
    ASSERT_TRUE(eventually([&] { return winhttp_transport_start(t.get()); }));
    char buffer[16];
    EXPECT_EQ(winhttp_transport_receive(t.get(), buffer, sizeof buffer), 0);
    ASSERT_TRUE(eventually([&] { return winhttp_transport_is_connected(t.get()); }));
    ASSERT_TRUE(service->wait_for_open(2));
    transport_test_hold_sender(t.get(), false);
    ASSERT_TRUE(winhttp_transport_send(t.get(), "new\n", 4));
    ASSERT_TRUE(service->wait_for_messages(1));
    EXPECT_EQ(service->messages(), std::vector<std::string>{"new\n"});
}

TEST(Transport, MoreThanTheRingHoldsIsAFailure) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);

    const std::string chunk(RECV_CHUNK_SIZE, 'z');
    for (int i = 0; i <= RECV_RING_SIZE / RECV_CHUNK_SIZE; ++i) {
        if (!service->send_text(chunk)) break;  // the client may already have gone
    }
    ASSERT_TRUE(reaches_closed(t.get()));
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
    std::string held = receive_bytes(t.get(), RECV_RING_SIZE);
    EXPECT_GT(held.size(), 0u);
    EXPECT_LE(held.size(), static_cast<size_t>(RECV_RING_SIZE));
    EXPECT_EQ(held.find_first_not_of('z'), std::string::npos);
}

TEST(Transport, IdleConnectionAnswersPingsAndStaysOpen) {
    auto service = started_service();
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(service->ping()) << "ping " << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(winhttp_transport_is_connected(t.get()));
    EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
}

// Sends pile up once the service stops reading; the connection must end with failure
// (a write past its time-out, or a full queue) rather than hang.
TEST(Transport, SendingToAServiceThatStopsReadingFails) {
    if (running_under_wine())
        GTEST_SKIP() << "Wine's WinHTTP puts no time-out on a WebSocket send: it waits forever";
    auto service = started_service({.receive_buffer_bytes = 4096});
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);
    service->stop_reading();

    const std::string message(SEND_MESSAGE_MAX, 's');
    bool ended = eventually(
        [&] {
            for (int i = 0; i < 32; ++i) {
                winhttp_transport_send(t.get(), message.data(), SEND_MESSAGE_MAX);
            }
            return transport_test_state(t.get()) == TRANSPORT_CLOSED;
        },
        30000);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(winhttp_transport_take_failure(t.get()));
}

// Start, send, stop and destroy in every order the main thread can produce; run under
// ThreadSanitizer, this is the test that finds races between the three threads.
TEST(Transport, StartSendStopDestroyStress) {
    auto service = started_service();
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        TransportPtr t = make_transport(*service);
        ASSERT_TRUE(t);
        ASSERT_TRUE(winhttp_transport_start(t.get()));
        switch (round % 4) {
        case 0:  // destroyed while connecting
            break;
        case 1:  // stopped while sending
            ASSERT_TRUE(eventually([&] { return winhttp_transport_is_connected(t.get()); }));
            for (int i = 0; i < 50; ++i) winhttp_transport_send(t.get(), "CHAT hello\n", 11);
            winhttp_transport_stop(t.get());
            break;
        case 2:  // destroyed while sending, without a stop
            ASSERT_TRUE(eventually([&] { return winhttp_transport_is_connected(t.get()); }));
            for (int i = 0; i < 50; ++i) winhttp_transport_send(t.get(), "POS 1 2 3 0\n", 12);
            break;
        case 3:  // stopped at once, then restarted as soon as it allows
            winhttp_transport_stop(t.get());
            ASSERT_TRUE(eventually([&] { return winhttp_transport_start(t.get()); }));
            ASSERT_TRUE(eventually([&] {
                return transport_test_state(t.get()) == TRANSPORT_OPEN ||
                       transport_test_state(t.get()) == TRANSPORT_CLOSED;
            }));
            winhttp_transport_send(t.get(), "PING\n", 5);
            winhttp_transport_stop(t.get());
            break;
        }
        t.reset();
    }
    // The service is still healthy after all that.
    TransportPtr t = open_transport(*service);
    ASSERT_TRUE(t);
    ASSERT_TRUE(winhttp_transport_send(t.get(), "last\n", 5));
    ASSERT_TRUE(service->wait_for_messages(1));
}

// Destroys on a thread of its own so that a destroy stuck in the network fails the test
// instead of hanging it. True when it returned within timeout_ms; either way it has returned
// by the time this does.
bool destroyed_within(TransportPtr t, int timeout_ms) {
    std::future<void> done = std::async(std::launch::async, [raw = t.release()] {
        winhttp_transport_destroy(raw);
    });
    bool in_time =
        done.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready;
    done.get();
    return in_time;
}

// An attempt held up by a silent peer, with the transport's own time-outs (5 s for connect and
// TLS, 30 s for the upgrade answer): a stop or destroy there must end it at once and quietly.
// Without a way to cut the step short, the window would stay frozen until its time-out.
class StopWhileOpening : public ::testing::Test {
protected:
    void SetUp() override {
        if (running_under_wine())
            GTEST_SKIP() << "Wine's WinHTTP does not end a blocking call when its handle is closed";
    }

    static constexpr int PROMPT_MS = 3000;  // far below either time-out, far above a cancel

    enum class Step { tls_handshake, upgrade_answer };

    // A started transport whose attempt is known to be blocked inside the given step.
    TransportPtr stuck_in(Step step) {
        if (step == Step::tls_handshake) {
            TransportPtr t(winhttp_transport_create_for("127.0.0.1", listener_.port(),
                                                        TestService::trust_anchor_pem().c_str()));
            if (!t || !winhttp_transport_start(t.get()) || !listener_.wait_for_client_hello()) {
                ADD_FAILURE() << "the attempt did not reach the TLS handshake";
                return nullptr;
            }
            return t;
        }
        TransportPtr t = make_transport(*silent_service_);
        if (!t || !winhttp_transport_start(t.get()) || !silent_service_->wait_for_requests(1)) {
            ADD_FAILURE() << "the upgrade request did not reach the service";
            return nullptr;
        }
        return t;
    }

    std::unique_ptr<TestService> silent_service_ =
        started_service({.upgrade = UpgradeAnswer::never});
    SilentListener listener_;
};

TEST_F(StopWhileOpening, StopEndsTheAttemptAtOnceWithoutFailure) {
    for (Step step : {Step::tls_handshake, Step::upgrade_answer}) {
        SCOPED_TRACE(step == Step::tls_handshake ? "TLS handshake" : "upgrade answer");
        TransportPtr t = stuck_in(step);
        ASSERT_TRUE(t);
        EXPECT_TRUE(winhttp_transport_is_connecting(t.get()));
        winhttp_transport_stop(t.get());
        ASSERT_TRUE(eventually([&] { return transport_test_state(t.get()) == TRANSPORT_CLOSED; },
                               PROMPT_MS));
        EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
        EXPECT_TRUE(destroyed_within(std::move(t), PROMPT_MS));
    }
}

// What closing the window does: destroy with no stop before it.
TEST_F(StopWhileOpening, DestroyReturnsAtOnce) {
    for (Step step : {Step::tls_handshake, Step::upgrade_answer}) {
        SCOPED_TRACE(step == Step::tls_handshake ? "TLS handshake" : "upgrade answer");
        TransportPtr t = stuck_in(step);
        ASSERT_TRUE(t);
        EXPECT_TRUE(destroyed_within(std::move(t), PROMPT_MS));
    }
}

// A cancel belongs to one attempt: the next attempt of the same transport waits for its
// answer as usual, and can itself be cancelled.
TEST_F(StopWhileOpening, RestartAfterACancelWaitsAndCancelsAgain) {
    TransportPtr t = stuck_in(Step::upgrade_answer);
    ASSERT_TRUE(t);
    for (int attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        winhttp_transport_stop(t.get());
        ASSERT_TRUE(eventually([&] { return transport_test_state(t.get()) == TRANSPORT_CLOSED; },
                               PROMPT_MS));
        EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
        // CLOSED comes just before the connection thread ends; start waits for the end.
        ASSERT_TRUE(eventually([&] { return winhttp_transport_start(t.get()); }, PROMPT_MS));
        ASSERT_TRUE(silent_service_->wait_for_requests(attempt));
        EXPECT_TRUE(winhttp_transport_is_connecting(t.get()));
    }
    EXPECT_TRUE(destroyed_within(std::move(t), PROMPT_MS));
}

// Stops and destroys land at random points of the opening and of the open connection, so
// that under ThreadSanitizer the cancel is seen racing every step and the request's own end.
// A stop asked for by the caller is never a failure, wherever it lands.
TEST(Transport, StopAtRandomPointsStress) {
    if (running_under_wine())
        GTEST_SKIP() << "Wine's WinHTTP does not end a blocking call when its handle is closed";
    auto answering = started_service();
    auto silent = started_service({.upgrade = UpgradeAnswer::never});
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        TransportPtr t = make_transport(round % 2 == 0 ? *answering : *silent);
        ASSERT_TRUE(t);
        ASSERT_TRUE(winhttp_transport_start(t.get()));
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        if (round % 3 != 2) {
            winhttp_transport_stop(t.get());
            ASSERT_TRUE(eventually(
                [&] { return transport_test_state(t.get()) == TRANSPORT_CLOSED; }, 3000));
            EXPECT_FALSE(winhttp_transport_take_failure(t.get()));
            if (round % 3 == 1) {  // once more, destroyed mid-way this time
                ASSERT_TRUE(eventually([&] { return winhttp_transport_start(t.get()); }, 3000));
                std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
            }
        }
        EXPECT_TRUE(destroyed_within(std::move(t), 3000));
    }
}

}  // namespace
