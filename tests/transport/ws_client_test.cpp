// The WebSocket layer on its own: what the transport relies on from it, checked where the
// transport cannot tell the difference (status numbers, buffer types, the write time-out, a
// close begun while a receive waits).
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/ws_client.h"
#include "support/silent_listener.h"
#include "support/test_service.h"

namespace {

using test_support::TestService;
using test_support::TestServiceOptions;
using test_support::UpgradeAnswer;

template <class T>
struct Closer {
    void operator()(T* handle) const { ws_close(handle); }
};
template <class T>
using Handle = std::unique_ptr<T, Closer<T>>;

// The handles of one attempt, closed in reverse order of their making.
struct Attempt {
    Handle<WsSession> session;
    Handle<WsConnection> connection;
    Handle<WsRequest> request;
    Handle<WsSocket> websocket;
};

struct Limits {
    int32_t connect_ms = 5000;
    int32_t send_ms = 5000;
    int32_t receive_ms = 5000;
};

Attempt attempt(uint16_t port, Limits limits = {}) {
    Attempt a;
    const std::string& anchor = TestService::trust_anchor_pem();
    a.session.reset(ws_session_open("layer test", {false, anchor.c_str(),
                                                   static_cast<int32_t>(anchor.size())}));
    EXPECT_TRUE(a.session);
    EXPECT_TRUE(ws_session_set_timeouts(a.session.get(), 5000, limits.connect_ms, limits.send_ms,
                                        limits.receive_ms));
    a.connection.reset(ws_connect(a.session.get(), "localhost", port));
    a.request.reset(ws_open_request(a.connection.get(), "GET", "/ws"));
    EXPECT_TRUE(a.request);
    return a;
}

// Upgraded, with the service's side open as well.
Attempt open_socket(TestService& service, Limits limits = {}) {
    Attempt a = attempt(service.port(), limits);
    EXPECT_TRUE(ws_send_request(a.request.get()));
    EXPECT_TRUE(ws_receive_response(a.request.get()));
    a.websocket.reset(ws_complete_upgrade(a.request.get()));
    EXPECT_TRUE(a.websocket);
    a.request.reset();  // the WebSocket lives on without it
    EXPECT_TRUE(service.wait_for_open());
    return a;
}

struct Piece {
    bool ok = false;
    WsBufferType type = WsBufferType::binary_fragment;
    std::string bytes;
};

Piece receive(WsSocket* websocket) {
    Piece piece;
    char buffer[8192];
    uint32_t n = 0;
    piece.ok = ws_receive(websocket, buffer, sizeof buffer, &n, &piece.type);
    if (piece.ok) piece.bytes.assign(buffer, n);
    return piece;
}

TEST(WsClient, ReportsTheAnswerStatusAndUpgradesOnlyOn101) {
    struct Case {
        UpgradeAnswer answer;
        int32_t status;
    };
    for (Case c : {Case{UpgradeAnswer::accept, 101}, Case{UpgradeAnswer::status_200, 200},
                   Case{UpgradeAnswer::redirect_302, 302}}) {
        SCOPED_TRACE(c.status);
        TestService service({.upgrade = c.answer});
        ASSERT_TRUE(service.start());
        Attempt a = attempt(service.port());
        ASSERT_TRUE(ws_send_request(a.request.get()));
        ASSERT_TRUE(ws_receive_response(a.request.get()));
        EXPECT_EQ(ws_query_status(a.request.get()), c.status);
        a.websocket.reset(ws_complete_upgrade(a.request.get()));
        EXPECT_EQ(a.websocket != nullptr, c.status == 101);
    }
}

TEST(WsClient, RefusesWhatCannotBeAnUpgrade) {
    const std::string& anchor = TestService::trust_anchor_pem();
    Handle<WsSession> session(ws_session_open("layer test", {false, anchor.c_str(),
                                                             static_cast<int32_t>(anchor.size())}));
    ASSERT_TRUE(session);
    Handle<WsConnection> connection(ws_connect(session.get(), "localhost", 1));
    ASSERT_TRUE(connection);
    EXPECT_EQ(ws_open_request(connection.get(), "POST", "/ws"), nullptr);
    EXPECT_EQ(ws_open_request(connection.get(), "GET", "ws"), nullptr);
    EXPECT_EQ(ws_session_open("x", {false, "not a certificate", 17}), nullptr);
}

TEST(WsClient, ReceiveTellsTextFragmentsBinaryAndClose) {
    TestService service;
    ASSERT_TRUE(service.start());
    Attempt a = open_socket(service);
    ASSERT_TRUE(a.websocket);

    ASSERT_TRUE(service.send_text("abc"));
    Piece whole = receive(a.websocket.get());
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.type, WsBufferType::utf8_message);
    EXPECT_EQ(whole.bytes, "abc");

    ASSERT_TRUE(service.send_fragments({"de", "f"}));
    Piece first = receive(a.websocket.get());
    EXPECT_EQ(first.type, WsBufferType::utf8_fragment);
    EXPECT_EQ(first.bytes, "de");
    Piece last = receive(a.websocket.get());
    EXPECT_EQ(last.type, WsBufferType::utf8_message);
    EXPECT_EQ(last.bytes, "f");

    ASSERT_TRUE(service.send_binary("\x01\x02"));
    Piece binary = receive(a.websocket.get());
    EXPECT_TRUE(binary.ok);
    EXPECT_EQ(binary.type, WsBufferType::binary_message);

    // The service's closing handshake waits for our answer, which only a receive gives.
    Piece close;
    std::thread receiver([&] { close = receive(a.websocket.get()); });
    EXPECT_TRUE(service.send_close(1001));
    receiver.join();
    EXPECT_TRUE(close.ok);
    EXPECT_EQ(close.type, WsBufferType::close);
    // Overtaken by the peer's close: dropped, not a failed send.
    EXPECT_TRUE(ws_send_text(a.websocket.get(), "late", 4));
}

// The transport's stop: the receive waiting on one thread ends as a close once the closing
// handshake begun on another has run, and the peer sees status 1000.
TEST(WsClient, ShutdownEndsAWaitingReceiveAsClose) {
    TestService service;
    ASSERT_TRUE(service.start());
    Attempt a = open_socket(service);
    ASSERT_TRUE(a.websocket);

    Piece ended;
    std::thread receiver([&] { ended = receive(a.websocket.get()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // usually waiting by now
    ws_shutdown(a.websocket.get(), 1000);
    receiver.join();
    EXPECT_TRUE(ended.ok);
    EXPECT_EQ(ended.type, WsBufferType::close);
    ASSERT_TRUE(service.wait_for_end());
    EXPECT_EQ(service.close_code(), 1000);
    EXPECT_FALSE(ws_send_text(a.websocket.get(), "late", 4));
}

// A write that cannot finish is not left hanging: past the send time-out it fails, and the
// connection is gone.
TEST(WsClient, WriteFailsAfterTheSendTimeoutWhenThePeerStopsReading) {
    TestService service({.receive_buffer_bytes = 4096});
    ASSERT_TRUE(service.start());
    Attempt a = open_socket(service, {.send_ms = 300});
    ASSERT_TRUE(a.websocket);
    service.stop_reading();

    const std::string message(512, 'w');
    bool failed = false;
    for (int i = 0; i < 400000 && !failed; ++i) {
        failed = !ws_send_text(a.websocket.get(), message.data(), 512);
    }
    EXPECT_TRUE(failed);
    EXPECT_FALSE(receive(a.websocket.get()).ok);
}

// The connect time-out covers the TLS handshake: a listener that accepts TCP (the kernel does,
// from its backlog) but never answers the ClientHello must not hold the attempt.
TEST(WsClient, ConnectTimeOutCoversTheTlsHandshake) {
    test_support::SilentListener listener;
    Attempt a = attempt(listener.port(), {.connect_ms = 300});
    EXPECT_FALSE(ws_send_request(a.request.get()));
}

// Every limit is short, yet a receive on an open WebSocket waits past all of them: the receive
// time-out bounds only the upgrade answer.
TEST(WsClient, OpenWebSocketHasNoIdleTimeOut) {
    TestService service;
    ASSERT_TRUE(service.start());
    Attempt a = open_socket(service, {.connect_ms = 200, .send_ms = 200, .receive_ms = 200});
    ASSERT_TRUE(a.websocket);

    Piece late;
    std::thread receiver([&] { late = receive(a.websocket.get()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(service.send_text("still here"));
    receiver.join();
    EXPECT_TRUE(late.ok);
    EXPECT_EQ(late.bytes, "still here");
}

}  // namespace
