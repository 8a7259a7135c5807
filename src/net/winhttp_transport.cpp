// The WebSocket transport: the Transport record, its connection and sender threads, the send
// queue and the receive ring. The socket work itself is done by the ws_client layer.
#include "net/winhttp_transport.h"

#include <algorithm>           // std::min
#include <atomic>
#include <chrono>              // event and thread waits
#include <cstring>             // memcpy, strlen
#include <mutex>              // std::lock_guard, std::unique_lock
#include <new>                 // std::nothrow
#include <string>
#include <thread>

#include "core/embedded_files.h"  // g_extra_trust_anchor_pem
#include "net/transport_internal.h"
#include "net/transport_sync.h"
#include "net/ws_client.h"

namespace {

constexpr ServiceEndpoint SERVICE_ENDPOINT = parse_service_host(QUILLMERE_SERVICE_HOST);
static_assert(SERVICE_ENDPOINT.ok, "QUILLMERE_SERVICE_HOST must be a host with an optional :port");

constexpr const char* USER_AGENT = "Quillmere/0.4.7";
constexpr const char* WS_VERB = "GET";
constexpr const char* WS_PATH = "/ws";
constexpr int32_t HTTP_SWITCHING_PROTOCOLS = 101;
constexpr uint16_t CLOSE_NORMAL = 1000;

constexpr int32_t RESOLVE_TIMEOUT_MS = 5000;
constexpr int32_t CONNECT_TIMEOUT_MS = 5000;  // TCP connect and TLS handshake together
constexpr int32_t SEND_TIMEOUT_MS = 5000;
constexpr int32_t RECEIVE_TIMEOUT_MS = 30000;  // the answer to the upgrade request only
constexpr int32_t CONNECTION_THREAD_WAIT_MS = 12000;
constexpr int32_t SENDER_THREAD_WAIT_MS = 6000;

constexpr size_t HOST_CAPACITY = 256;
static_assert(SERVICE_ENDPOINT.host.size() < HOST_CAPACITY, "service host name too long");
static_assert(RECV_CHUNK_SIZE <= RECV_RING_SIZE, "a received piece must fit an empty ring");

}  // namespace

struct SendSlot {
    uint32_t length;              // 1..SEND_MESSAGE_MAX
    char data[SEND_MESSAGE_MAX];  // one whole message, no terminator
};

struct Transport {
    std::atomic<int32_t> state;            // TRANSPORT_IDLE .. TRANSPORT_CLOSED
    std::atomic<int32_t> failed;           // 1 when the last connection ended by failure
    std::atomic<int32_t> close_sent;       // 1 once the closing handshake was begun or skipped
    std::atomic<int32_t> calls_in_flight;  // sender calls running on the WebSocket
    TransportThread connection_thread;     // connection_thread_main; empty when none
    TransportThread sender_thread;         // sender_thread_main, alive from create to destroy
    EventHub event_hub;
    Event quit_event{event_hub, Reset::manual, false};     // the sender thread is to end
    Event stop_event{event_hub, Reset::manual, false};     // a stop of this connection was asked
    Event wake_event{event_hub, Reset::automatic, false};  // wakes the sender thread
    Event idle_event{event_hub, Reset::manual, true};      // set while calls_in_flight is 0
    Lock handle_lock;                // guards session, connection, websocket, request
    WsSession* session;                    // TLS settings and time-outs
    WsConnection* connection;              // the service host and port
    WsSocket* websocket;                   // the open WebSocket
    WsRequest* request;                    // the upgrade request while it is being opened
    Lock recv_lock;                  // guards the receive ring and its positions
    char recv_ring[RECV_RING_SIZE];        // incoming text as one byte stream
    uint64_t recv_read;                    // next byte to hand out
    uint64_t recv_write;                   // next byte to fill
    uint64_t recv_count;                   // bytes held, 0..RECV_RING_SIZE
    Lock send_lock;                  // guards the send queue and its positions
    SendSlot send_slots[SEND_QUEUE_SLOTS]; // outgoing messages, one per slot
    uint64_t send_read;                    // next slot to send
    uint64_t send_write;                   // next slot to fill
    uint64_t send_count;                   // messages queued, 0..SEND_QUEUE_SLOTS
    // Counts connections; raised by each start together with the emptying of the send queue
    // (under send_lock), so a message taken from the queue belongs to the number read with it.
    std::atomic<uint32_t> connection_number;

    // Fixed at creation: where this transport connects and which authorities it trusts.
    char host[HOST_CAPACITY];
    uint16_t port;
    bool trust_system_store;
    std::string anchor_pem;

    // Test hooks only (transport_internal.h). The sender does each pass of work under
    // test_hold_lock, so a hold that returns has waited out a pass already under way.
    Lock test_hold_lock;
    std::atomic<bool> test_hold_sender;
    std::atomic<int32_t> test_upgrade_timeout_ms;
    std::atomic<int32_t> test_hold_point;   // a SenderHold the sender waits at while it is set
    std::atomic<bool> test_fail_next_send;  // the next send counts as failed
};

namespace {

// To request a stop: CONNECTING or OPEN become CLOSING; any other state stays.
void request_stop(Transport* t) {
    int32_t seen = t->state.load();
    while (seen == TRANSPORT_CONNECTING || seen == TRANSPORT_OPEN) {
        if (t->state.compare_exchange_weak(seen, TRANSPORT_CLOSING)) return;
    }
}

void request_connection_stop(Transport* t) {
    request_stop(t);
    t->failed.store(1);
    t->stop_event.set();
    t->wake_event.set();
}

// An opening step can block for up to half a minute on a silent service; a stop must not wait
// for it. Under handle_lock the request cannot be closed meanwhile: the connection thread
// clears the pointer under the same lock before it closes the request.
void cancel_opening(Transport* t) {
    std::lock_guard<Lock> hold(t->handle_lock);
    if (t->request != nullptr) ws_cancel(t->request);
}

void clear_send_queue(Transport* t) {
    std::lock_guard<Lock> hold(t->send_lock);
    t->send_read = 0;
    t->send_write = 0;
    t->send_count = 0;
}

// Empties the queue only while it still belongs to connection `number`: a newer start has
// emptied it already, and what it holds now is the newer connection's.
void clear_send_queue_of(Transport* t, uint32_t number) {
    std::lock_guard<Lock> hold(t->send_lock);
    if (t->connection_number.load() != number) return;
    t->send_read = 0;
    t->send_write = 0;
    t->send_count = 0;
}

void test_hold_at(Transport* t, SenderHold point) {
    while (t->test_hold_point.load() == static_cast<int32_t>(point))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Entered under handle_lock, so that a call cannot begin between the connection thread
// clearing the handles and waiting for idle_event.
void enter_call(Transport* t) {
    if (t->calls_in_flight.fetch_add(1) == 0) t->idle_event.reset();
}

void leave_call(Transport* t) {
    if (t->calls_in_flight.fetch_sub(1) == 1) t->idle_event.set();
}

// False, with the ring untouched, when the bytes do not fit in its free space.
bool append_received(Transport* t, const char* data, uint64_t n) {
    std::lock_guard<Lock> hold(t->recv_lock);
    if (RECV_RING_SIZE - t->recv_count < n) return false;
    uint64_t before_end = std::min<uint64_t>(n, RECV_RING_SIZE - t->recv_write);
    std::memcpy(t->recv_ring + t->recv_write, data, before_end);
    std::memcpy(t->recv_ring, data + before_end, n - before_end);
    t->recv_count += n;
    t->recv_write = (t->recv_write + n) % RECV_RING_SIZE;
    return true;
}

// The receive loop of an open WebSocket. True when it ended by failure.
bool receive_until_end(Transport* t, WsSocket* websocket) {
    char chunk[RECV_CHUNK_SIZE];
    for (;;) {
        uint32_t n = 0;
        WsBufferType type = WsBufferType::utf8_message;
        if (!ws_receive(websocket, chunk, sizeof chunk, &n, &type)) {
            // An error our own stop caused is how a stop looks from here, not a failure.
            return !t->stop_event.wait(0);
        }
        switch (type) {
        case WsBufferType::close:
            return false;
        case WsBufferType::utf8_message:
        case WsBufferType::utf8_fragment:
            if (n > 0 && !append_received(t, chunk, n)) {
                request_connection_stop(t);
                return true;
            }
            break;
        case WsBufferType::binary_message:
        case WsBufferType::binary_fragment:
            request_connection_stop(t);
            return true;
        }
    }
}

// Ends an open WebSocket. The sender may still be inside a send or the closing handshake on
// it: the handle is closed only once no such call can be running or start.
void tear_down(Transport* t, WsSocket* websocket) {
    request_stop(t);
    t->stop_event.set();
    t->wake_event.set();
    {
        std::lock_guard<Lock> hold(t->handle_lock);
        t->session = nullptr;
        t->connection = nullptr;
        t->websocket = nullptr;
    }
    t->idle_event.wait(WAIT_FOREVER);
    ws_close(websocket);
}

// From the upgrade request to the end of the WebSocket. True when it ended by failure.
bool open_and_receive(Transport* t, WsSession* session, WsConnection* connection) {
    WsRequest* request = ws_open_request(connection, WS_VERB, WS_PATH);
    if (request == nullptr) return true;
    // A stop either came before the request is published, and is seen here, or finds it
    // published and cancels it: stop sets stop_event before it takes handle_lock.
    bool stopped = false;
    {
        std::lock_guard<Lock> hold(t->handle_lock);
        stopped = t->stop_event.wait(0);
        if (!stopped) t->request = request;
    }
    // The layer never follows a redirect and always asks for the upgrade.
    bool upgraded = !stopped && ws_send_request(request) && ws_receive_response(request) &&
                    ws_query_status(request) == HTTP_SWITCHING_PROTOCOLS;
    {
        std::lock_guard<Lock> hold(t->handle_lock);
        t->request = nullptr;
    }
    WsSocket* websocket = upgraded ? ws_complete_upgrade(request) : nullptr;
    ws_close(request);
    // An opening cut short by our own stop is how a stop looks from here, not a failure.
    if (websocket == nullptr) return !t->stop_event.wait(0);

    if (t->stop_event.wait(0)) {
        ws_close(websocket);
        return false;
    }
    {
        std::lock_guard<Lock> hold(t->handle_lock);
        t->session = session;
        t->connection = connection;
        t->websocket = websocket;
    }
    bool failure = false;
    int32_t expected = TRANSPORT_CONNECTING;
    if (t->state.compare_exchange_strong(expected, TRANSPORT_OPEN)) {
        t->wake_event.set();  // the sender acts on its queue only while OPEN
        failure = receive_until_end(t, websocket);
    }
    tear_down(t, websocket);
    return failure;
}

int connection_thread_main(Transport* t) {
    bool failure = false;
    WsTrust trust{t->trust_system_store, t->anchor_pem.c_str(),
                  static_cast<int32_t>(t->anchor_pem.size())};
    WsSession* session = ws_session_open(USER_AGENT, trust);
    if (session == nullptr) {
        failure = true;
    } else {
        int32_t upgrade_ms = t->test_upgrade_timeout_ms.load();
        if (upgrade_ms <= 0) upgrade_ms = RECEIVE_TIMEOUT_MS;
        if (!ws_session_set_timeouts(session, RESOLVE_TIMEOUT_MS, CONNECT_TIMEOUT_MS,
                                     SEND_TIMEOUT_MS, upgrade_ms)) {
            failure = true;
        } else if (!t->stop_event.wait(0)) {
            WsConnection* connection = ws_connect(session, t->host, t->port);
            if (connection == nullptr) {
                failure = true;
            } else {
                if (!t->stop_event.wait(0)) failure = open_and_receive(t, session, connection);
                ws_close(connection);
            }
        }
        ws_close(session);
    }

    clear_send_queue(t);
    t->state.exchange(TRANSPORT_CLOSED);
    if (failure) t->failed.store(1);
    return 0;
}

// The sender's closing handshake, at most once per connection; false when no stop was asked.
// The stop check and the claim of close_sent happen under handle_lock, which start also holds
// while it resets both: otherwise a sender that saw the previous connection's stop could claim
// close_sent of the next one, which would then never be closed from this side and would wait
// in its receive for as long as the service stays silent.
bool close_if_stopping(Transport* t) {
    WsSocket* websocket = nullptr;
    uint32_t number = 0;
    {
        std::lock_guard<Lock> hold(t->handle_lock);
        if (!t->stop_event.wait(0)) return false;
        number = t->connection_number.load();  // the stopped one: start resets stop_event first
        int32_t expected = 0;
        if (t->close_sent.compare_exchange_strong(expected, 1)) {
            int32_t state = t->state.load();
            if ((state == TRANSPORT_OPEN || state == TRANSPORT_CLOSING) &&
                t->websocket != nullptr) {
                websocket = t->websocket;
                enter_call(t);
            }
        }
    }
    if (websocket != nullptr) {
        ws_shutdown(websocket, CLOSE_NORMAL);
        leave_call(t);
    }
    clear_send_queue_of(t, number);
    return true;
}

// Drains the send queue one message at a time; a failed send ends the connection.
// Each message goes out only on the connection it was queued for: the sender may be held up
// across a whole reconnect, and a message taken for an old connection is then dropped.
void send_queued(Transport* t, SendSlot* message) {
    for (;;) {
        uint32_t number = 0;
        {
            std::lock_guard<Lock> hold(t->send_lock);
            if (t->send_count == 0) return;
            const SendSlot& slot = t->send_slots[t->send_read];
            message->length = slot.length;
            std::memcpy(message->data, slot.data, slot.length);
            t->send_read = (t->send_read + 1) % SEND_QUEUE_SLOTS;
            t->send_count -= 1;
            number = t->connection_number.load();
        }
        test_hold_at(t, SenderHold::after_take);
        WsSocket* websocket = nullptr;
        bool stale = false;
        {
            std::lock_guard<Lock> hold(t->handle_lock);
            stale = t->connection_number.load() != number;
            if (!stale && t->state.load() == TRANSPORT_OPEN && t->websocket != nullptr) {
                websocket = t->websocket;
                enter_call(t);
            }
        }
        if (stale) continue;
        if (websocket == nullptr) {
            clear_send_queue_of(t, number);
            return;
        }
        bool forced_failure = t->test_fail_next_send.exchange(false);
        bool sent = ws_send_text(websocket, message->data, message->length) && !forced_failure;
        test_hold_at(t, SenderHold::after_send);
        // A failure is acted on before the call is left: until then the connection it
        // happened on cannot finish tearing down, so no newer connection exists to be hit.
        if (!sent) {
            request_stop(t);
            t->failed.store(1);
            t->stop_event.set();
            t->wake_event.set();
        }
        leave_call(t);
        if (!sent) return;
    }
}

int sender_thread_main(Transport* t) {
    SendSlot message;  // copied out of the queue so that send_lock is not held while sending
    for (;;) {
        if (Event::wait_either(t->quit_event, t->wake_event) == 0) return 0;
        std::lock_guard<Lock> pass(t->test_hold_lock);
        if (t->test_hold_sender.load(std::memory_order_relaxed)) continue;
        if (close_if_stopping(t)) continue;
        send_queued(t, &message);
    }
}

Transport* create_transport(const char* host, uint16_t port, bool trust_system_store,
                            const char* anchor_pem, size_t anchor_pem_size) {
    if (host == nullptr || std::strlen(host) >= HOST_CAPACITY || port == 0) return nullptr;
    Transport* t = new (std::nothrow) Transport();
    if (t == nullptr) return nullptr;
    std::memcpy(t->host, host, std::strlen(host) + 1);
    t->port = port;
    t->trust_system_store = trust_system_store;
    try {
        if (anchor_pem != nullptr) t->anchor_pem.assign(anchor_pem, anchor_pem_size);
    } catch (const std::bad_alloc&) {
        delete t;
        return nullptr;
    }
    t->state.store(TRANSPORT_IDLE);
    bool events_made = t->quit_event.ok() && t->stop_event.ok() && t->wake_event.ok() &&
                       t->idle_event.ok();
    if (!events_made || !t->sender_thread.start(sender_thread_main, t)) {
        winhttp_transport_destroy(t);
        return nullptr;
    }
    return t;
}

}  // namespace

Transport* winhttp_transport_create() {
    char host[HOST_CAPACITY] = {};
    std::memcpy(host, SERVICE_ENDPOINT.host.data(), SERVICE_ENDPOINT.host.size());
    return create_transport(host, SERVICE_ENDPOINT.port, true, g_extra_trust_anchor_pem,
                            static_cast<size_t>(g_extra_trust_anchor_pem_size));
}

Transport* winhttp_transport_create_for(const char* host, uint16_t port,
                                        const char* trust_anchor_pem) {
    size_t size = trust_anchor_pem != nullptr ? std::strlen(trust_anchor_pem) : 0;
    return create_transport(host, port, false, trust_anchor_pem, size);
}

bool winhttp_transport_start(Transport* t) {
    if (t == nullptr) return false;
    int32_t state = t->state.load();
    if (state == TRANSPORT_CONNECTING || state == TRANSPORT_OPEN) return true;
    if (state == TRANSPORT_CLOSING) return false;
    if (t->connection_thread.exists()) {
        if (!t->connection_thread.wait_ended(0)) return false;
        t->connection_thread.release();
    }
    {
        std::lock_guard<Lock> hold(t->handle_lock);  // see close_if_stopping
        t->stop_event.reset();
        t->close_sent.store(0);
    }
    t->failed.store(0);
    {
        std::lock_guard<Lock> hold(t->recv_lock);
        t->recv_read = 0;
        t->recv_write = 0;
        t->recv_count = 0;
    }
    {
        std::lock_guard<Lock> hold(t->send_lock);
        t->send_read = 0;
        t->send_write = 0;
        t->send_count = 0;
        t->connection_number.fetch_add(1);
    }
    t->state.store(TRANSPORT_CONNECTING);
    if (!t->connection_thread.start(connection_thread_main, t)) {
        t->state.store(TRANSPORT_CLOSED);
        t->failed.store(1);
        return false;
    }
    return true;
}

void winhttp_transport_stop(Transport* t) {
    if (t == nullptr) return;
    request_stop(t);
    t->stop_event.set();
    t->wake_event.set();
    cancel_opening(t);
}

// Shutdown order: the connection ends first, while the sender can still run its closing
// handshake; then the sender. The record is freed only once neither thread runs, however
// long a call stuck in the network takes to give up.
void winhttp_transport_destroy(Transport* t) {
    if (t == nullptr) return;
    t->test_hold_sender.store(false);  // a held sender could never close the connection
    t->test_hold_point.store(static_cast<int32_t>(SenderHold::none));
    winhttp_transport_stop(t);
    if (t->connection_thread.exists() &&
        t->connection_thread.wait_ended(CONNECTION_THREAD_WAIT_MS)) {
        t->connection_thread.release();
    }
    t->quit_event.set();
    t->wake_event.set();
    if (t->sender_thread.exists()) {
        t->sender_thread.wait_ended(SENDER_THREAD_WAIT_MS);
        t->sender_thread.release();
    }
    t->connection_thread.release();
    delete t;
}

bool winhttp_transport_is_connected(Transport* t) {
    return t != nullptr && t->state.load() == TRANSPORT_OPEN;
}

bool winhttp_transport_is_connecting(Transport* t) {
    return t != nullptr && t->state.load() == TRANSPORT_CONNECTING;
}

bool winhttp_transport_take_failure(Transport* t) {
    return t != nullptr && t->failed.exchange(0) != 0;
}

bool winhttp_transport_send(Transport* t, const char* data, uint32_t length) {
    if (t == nullptr || data == nullptr || length == 0 || length > SEND_MESSAGE_MAX ||
        t->state.load() != TRANSPORT_OPEN) {
        return false;
    }
    {
        std::unique_lock<Lock> hold(t->send_lock);
        if (t->send_count >= SEND_QUEUE_SLOTS) {
            // A queue the sender cannot keep up with means a connection that no longer works.
            hold.unlock();
            request_stop(t);
            t->failed.store(1);
            t->stop_event.set();
            t->wake_event.set();
            return false;
        }
        SendSlot& slot = t->send_slots[t->send_write];
        slot.length = length;
        std::memcpy(slot.data, data, length);
        t->send_write = (t->send_write + 1) % SEND_QUEUE_SLOTS;
        t->send_count += 1;
    }
    t->wake_event.set();
    return true;
}

int32_t winhttp_transport_receive(Transport* t, char* buffer, int32_t capacity) {
    if (t == nullptr || buffer == nullptr || capacity <= 0) return 0;
    std::lock_guard<Lock> hold(t->recv_lock);
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(capacity), t->recv_count);
    uint64_t before_end = std::min<uint64_t>(n, RECV_RING_SIZE - t->recv_read);
    std::memcpy(buffer, t->recv_ring + t->recv_read, before_end);
    std::memcpy(buffer + before_end, t->recv_ring, n - before_end);
    t->recv_count -= n;
    t->recv_read = (t->recv_read + n) % RECV_RING_SIZE;
    return static_cast<int32_t>(n);
}

void transport_test_hold_sender(Transport* t, bool hold) {
    if (t == nullptr) return;
    {
        std::lock_guard<Lock> wait_for_pass(t->test_hold_lock);
        t->test_hold_sender.store(hold);
    }
    if (!hold) t->wake_event.set();
}

void transport_test_hold_sender_at(Transport* t, SenderHold point) {
    if (t != nullptr) t->test_hold_point.store(static_cast<int32_t>(point));
}

void transport_test_fail_next_send(Transport* t) {
    if (t != nullptr) t->test_fail_next_send.store(true);
}

void transport_test_push_received(Transport* t, const char* data, int32_t n) {
    if (t == nullptr || data == nullptr || n <= 0) return;
    if (!append_received(t, data, static_cast<uint64_t>(n))) request_connection_stop(t);
}

void transport_test_set_upgrade_timeout(Transport* t, int32_t ms) {
    if (t != nullptr) t->test_upgrade_timeout_ms.store(ms > 0 ? ms : 0);
}

int32_t transport_test_state(Transport* t) {
    return t != nullptr ? t->state.load() : TRANSPORT_IDLE;
}
