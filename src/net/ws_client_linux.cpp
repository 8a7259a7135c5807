// The blocking WebSocket client: Beast over Asio and OpenSSL, one I/O thread per connection.

#include "net/ws_client.h"

#include <atomic>              // PostSlot::busy
#include <chrono>              // time-outs
#include <condition_variable>  // Completion, Lookup
#include <cstddef>             // std::max_align_t
#include <cstdio>              // snprintf of the port for getaddrinfo
#include <cstring>             // memcpy of looked-up addresses
#include <memory>              // unique_ptr, shared_ptr
#include <mutex>
#include <new>                 // std::nothrow
#include <string>
#include <system_error>        // std::system_error from std::thread
#include <thread>
#include <vector>

#include <netdb.h>  // getaddrinfo

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>  // TLS teardown for the closing handshake
#include <openssl/ssl.h>
#include <openssl/x509v3.h>  // host and IP checks on the peer certificate

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;
using Milliseconds = std::chrono::milliseconds;

namespace {

using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

struct Timeouts {
    int32_t resolve_ms = 5000;
    int32_t connect_ms = 5000;
    int32_t send_ms = 5000;
    int32_t receive_ms = 30000;
};

// Where a calling thread waits for the I/O thread to finish one operation for it.
struct Completion {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    error_code result;
    size_t bytes = 0;

    void arm() {
        std::lock_guard<std::mutex> hold(lock);
        done = false;
        result = {};
        bytes = 0;
    }
    void finish(error_code ec, size_t n) {
        std::lock_guard<std::mutex> hold(lock);
        result = ec;
        bytes = n;
        done = true;
        changed.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return done; });
    }
};

// Posting from a thread that does not run the io_context would otherwise take its memory from
// the heap every time: each kind of call has one block of its own, free again before its caller
// wakes, so steady traffic does not allocate. A call that does not fit falls back to the heap.
struct PostSlot {
    alignas(std::max_align_t) unsigned char bytes[256];
    std::atomic<bool> busy{false};
};

template <class T>
struct SlotAllocator {
    using value_type = T;
    PostSlot* slot;

    explicit SlotAllocator(PostSlot* s) noexcept : slot(s) {}
    template <class U>
    SlotAllocator(const SlotAllocator<U>& other) noexcept : slot(other.slot) {}

    T* allocate(size_t n) {
        size_t size = n * sizeof(T);
        if (size <= sizeof slot->bytes && alignof(T) <= alignof(std::max_align_t) &&
            !slot->busy.exchange(true)) {
            return reinterpret_cast<T*>(slot->bytes);
        }
        return static_cast<T*>(::operator new(size));
    }
    void deallocate(T* p, size_t) noexcept {
        if (static_cast<void*>(p) == static_cast<void*>(slot->bytes)) {
            slot->busy.store(false);
        } else {
            ::operator delete(p);
        }
    }
    template <class U>
    bool operator==(const SlotAllocator<U>& other) const noexcept { return slot == other.slot; }
    template <class U>
    bool operator!=(const SlotAllocator<U>& other) const noexcept { return slot != other.slot; }
};

template <class F>
struct SlotHandler {
    F call;
    PostSlot* slot;
    using allocator_type = SlotAllocator<void>;
    allocator_type get_allocator() const noexcept { return allocator_type(slot); }
    void operator()() { call(); }
};

// Name look-ups run on a thread of their own: getaddrinfo cannot be cancelled, and a look-up
// that outlives its time-out must not hold up the end of the connection attempt. Whichever
// side lets go last frees the record.
struct Lookup {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;  // a cancel let go of it before it finished
    int status = 0;
    addrinfo* result = nullptr;
    std::string host;
    char service[8] = {};

    ~Lookup() {
        if (result != nullptr) freeaddrinfo(result);
    }
};

// A cancel has to reach whichever opening step is under way: the calling thread while it
// waits for a look-up, or the I/O thread while it connects or waits for the upgrade answer.
struct Cancel {
    std::mutex lock;
    bool requested = false;
    std::shared_ptr<Lookup> lookup;  // the look-up a caller is waiting for, if any

    bool is_requested() {
        std::lock_guard<std::mutex> hold(lock);
        return requested;
    }
};

bool look_up(const std::string& host, uint16_t port, int32_t timeout_ms, Cancel& cancel,
             std::vector<tcp::endpoint>& endpoints) {
    error_code not_literal;
    net::ip::address literal = net::ip::make_address(host, not_literal);
    if (!not_literal) {
        endpoints.emplace_back(literal, port);
        return true;
    }

    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    std::snprintf(lookup->service, sizeof lookup->service, "%u", static_cast<unsigned>(port));
    {
        std::lock_guard<std::mutex> hold(cancel.lock);
        if (cancel.requested) return false;
        cancel.lookup = lookup;
    }
    try {
        std::thread([lookup] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            int status = getaddrinfo(lookup->host.c_str(), lookup->service, &hints, &result);
            std::lock_guard<std::mutex> hold(lookup->lock);
            lookup->status = status;
            lookup->result = result;
            lookup->done = true;
            lookup->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard<std::mutex> hold(cancel.lock);
        cancel.lookup.reset();
        return false;
    }

    bool finished = false;
    {
        std::unique_lock<std::mutex> hold(lookup->lock);
        lookup->changed.wait_for(hold, Milliseconds(timeout_ms),
                                 [&] { return lookup->done || lookup->abandoned; });
        finished = lookup->done && !lookup->abandoned;
    }
    {
        std::lock_guard<std::mutex> hold(cancel.lock);
        cancel.lookup.reset();
    }
    // Once done, the look-up thread writes nothing more: its result can be read unlocked.
    if (!finished || lookup->status != 0) return false;
    for (addrinfo* a = lookup->result; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        tcp::endpoint endpoint;
        if (a->ai_addrlen > endpoint.capacity()) continue;
        std::memcpy(endpoint.data(), a->ai_addr, a->ai_addrlen);
        endpoint.resize(a->ai_addrlen);
        endpoints.push_back(endpoint);
    }
    return !endpoints.empty();
}

bool is_ipv6_literal(const std::string& host) {
    error_code not_literal;
    net::ip::address address = net::ip::make_address(host, not_literal);
    return !not_literal && address.is_v6();
}

}  // namespace

struct WsSession {
    ssl::context tls;
    std::string user_agent;
    Timeouts timeouts;

    WsSession() : tls(ssl::context::tls_client) {}
};

struct WsConnection {
    WsSession* session;
    std::string host;
    uint16_t port;
};

// Everything one connection needs, from the first lookup to the end of the WebSocket. The
// stream is touched only on the I/O thread; the calling threads hand it work through post and
// sleep on their Completion until it is done.
struct WsLink {
    Timeouts timeouts;
    std::string host;        // for SNI and the certificate check
    std::string host_field;  // the Host header: with the port unless it is 443
    std::string path;
    uint16_t port = 0;

    // Before the context: a call it destroys without running gives its memory back here.
    PostSlot open_slot, read_slot, write_slot, close_slot, cancel_slot;

    net::io_context io{1};
    net::executor_work_guard<net::io_context::executor_type> keep_running{io.get_executor()};
    Stream ws;
    net::steady_timer write_timer{io};
    websocket::response_type response;

    // One of each kind may be outstanding at once: an opening step, a receive, a send and a
    // closing handshake. Beast allows exactly one read, one write and one close at a time.
    Completion opening, reading, writing, closing;

    // Written on the I/O thread; read by a caller only after its Completion says done.
    bool answered = false;  // the upgrade answer's head was read, whatever its status
    WsBufferType read_type = WsBufferType::utf8_message;

    // I/O thread only.
    bool write_pending = false;
    bool close_started = false;
    bool close_ended = false;
    bool read_parked = false;  // a receive that ended because our own close took over
    bool peer_closed = false;  // a close frame from the peer was seen
    error_code close_result;

    Cancel cancel;

    std::thread thread;

    explicit WsLink(ssl::context& tls) : ws(io, tls) {}

    // Stopping the context leaves any unfinished handlers to be destroyed, not run: no caller
    // waits on them by the time a handle is closed.
    ~WsLink() {
        io.stop();
        if (thread.joinable()) thread.join();
    }

    template <class F>
    void post(PostSlot& slot, F&& call) {
        net::post(io, SlotHandler<std::decay_t<F>>{std::forward<F>(call), &slot});
    }

    // A cancel closes the socket on this thread, which ends a step in progress; a step that
    // starts after it finds the request cancelled and does not begin.
    bool opening_cancelled() {
        if (!cancel.is_requested()) return false;
        opening.finish(net::error::operation_aborted, 0);
        return true;
    }

    void start_connect(const std::vector<tcp::endpoint>& endpoints) {
        if (opening_cancelled()) return;
        beast::tcp_stream& tcp_layer = beast::get_lowest_layer(ws);
        tcp_layer.expires_after(Milliseconds(timeouts.connect_ms));
        tcp_layer.async_connect(endpoints, [this](error_code ec, const tcp::endpoint&) {
            if (ec) {
                opening.finish(ec, 0);
                return;
            }
            ws.next_layer().async_handshake(ssl::stream_base::client, [this](error_code tls_ec) {
                // An expiry left in place would fail the first WebSocket read at once.
                beast::get_lowest_layer(ws).expires_never();
                opening.finish(tls_ec, 0);
            });
        });
    }

    // The asynchronous handshake fills in the answer even when it is not an upgrade, which the
    // status check needs; the blocking one does not.
    void start_upgrade() {
        if (opening_cancelled()) return;
        ws.async_handshake(response, host_field, path, [this](error_code ec) {
            answered = !ec || ec == websocket::condition::handshake_failed;
            if (!ec) {
                // From now on the handshake time-out bounds only the closing handshake, and an
                // idle connection is never timed out.
                websocket::stream_base::timeout limits{};
                limits.handshake_timeout = Milliseconds(timeouts.send_ms);
                limits.idle_timeout = websocket::stream_base::none();
                limits.keep_alive_pings = false;
                ws.set_option(limits);
            }
            opening.finish(ec, 0);
        });
    }

    void start_read(char* buffer, uint32_t capacity) {
        ws.async_read_some(net::buffer(buffer, capacity),
                           [this](error_code ec, size_t n) { on_read(ec, n); });
    }

    void on_read(error_code ec, size_t n) {
        if (!ec) {
            bool done = ws.is_message_done();
            if (ws.got_text()) {
                read_type = done ? WsBufferType::utf8_message : WsBufferType::utf8_fragment;
            } else {
                read_type = done ? WsBufferType::binary_message : WsBufferType::binary_fragment;
            }
            reading.finish({}, n);
            return;
        }
        // A peer that drops TCP right after its close frame fails the read with a reset or a
        // truncated stream; it still closed.
        if (ec == websocket::error::closed || peer_closed) {
            read_type = WsBufferType::close;
            reading.finish({}, 0);
            return;
        }
        // Our own close suspends the pending read and ends it as aborted: the receive ends
        // when the closing handshake does, as a close when that went well.
        if (close_started) {
            if (close_ended) {
                finish_read_after_close();
            } else {
                read_parked = true;
            }
            return;
        }
        reading.finish(ec, 0);
    }

    void finish_read_after_close() {
        if (close_result) {
            reading.finish(close_result, 0);
        } else {
            read_type = WsBufferType::close;
            reading.finish({}, 0);
        }
    }

    // A frame half-written cannot be resumed, so a write that overstays its time-out closes
    // the socket: the write and the pending read then both fail.
    void start_write(const char* data, uint32_t length) {
        if (close_started) {
            writing.finish(net::error::operation_aborted, 0);
            return;
        }
        write_pending = true;
        write_timer.expires_after(Milliseconds(timeouts.send_ms));
        write_timer.async_wait([this](error_code ec) {
            if (ec || !write_pending) return;
            beast::get_lowest_layer(ws).close();
        });
        ws.async_write(net::buffer(data, length), [this](error_code ec, size_t sent) {
            write_pending = false;
            write_timer.cancel();
            // A message overtaken by the peer's close is lost like any message still queued
            // when a connection ends normally; the receive side reports that ending.
            if (ec && peer_closed) ec = {};
            writing.finish(ec, sent);
        });
    }

    void start_close(uint16_t status) {
        if (close_started) {
            closing.finish({}, 0);
            return;
        }
        close_started = true;
        ws.async_close(websocket::close_reason(status), [this](error_code ec) {
            close_ended = true;
            close_result = ec;
            if (read_parked) {
                read_parked = false;
                finish_read_after_close();
            }
            closing.finish(ec, 0);
        });
    }
};

struct WsRequest {
    std::unique_ptr<WsLink> link;  // handed to the WebSocket by a successful upgrade
};

struct WsSocket {
    std::unique_ptr<WsLink> link;
};

WsSession* ws_session_open(const char* user_agent, const WsTrust& trust) {
    if (user_agent == nullptr) return nullptr;
    std::unique_ptr<WsSession> session;
    try {
        session.reset(new WsSession());
        session->user_agent = user_agent;
    } catch (...) {  // the TLS context could not be made
        return nullptr;
    }
    SSL_CTX* native = session->tls.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return nullptr;

    // The verify mode is copied into each stream when it is made: it has to be complete here,
    // before any request exists.
    error_code ec;
    session->tls.set_verify_mode(ssl::verify_peer, ec);
    if (ec) return nullptr;
    if (trust.system_store) {
        session->tls.set_default_verify_paths(ec);
        if (ec) return nullptr;
    }
    if (trust.anchor_pem != nullptr && trust.anchor_pem_size > 0) {
        session->tls.add_certificate_authority(
            net::buffer(trust.anchor_pem, static_cast<size_t>(trust.anchor_pem_size)), ec);
        if (ec) return nullptr;
    }
    return session.release();
}

bool ws_session_set_timeouts(WsSession* session, int32_t resolve_ms, int32_t connect_ms,
                             int32_t send_ms, int32_t receive_ms) {
    if (session == nullptr || resolve_ms <= 0 || connect_ms <= 0 || send_ms <= 0 ||
        receive_ms <= 0) {
        return false;
    }
    session->timeouts = {resolve_ms, connect_ms, send_ms, receive_ms};
    return true;
}

WsConnection* ws_connect(WsSession* session, const char* host, uint16_t port) {
    if (session == nullptr || host == nullptr || host[0] == '\0' || port == 0) return nullptr;
    try {
        return new WsConnection{session, host, port};
    } catch (...) {
        return nullptr;
    }
}

WsRequest* ws_open_request(WsConnection* connection, const char* verb, const char* path) {
    if (connection == nullptr || verb == nullptr || path == nullptr || path[0] != '/') {
        return nullptr;
    }
    if (std::string(verb) != "GET") return nullptr;

    WsSession& session = *connection->session;
    std::unique_ptr<WsLink> link;
    try {
        link = std::make_unique<WsLink>(session.tls);
        link->timeouts = session.timeouts;
        link->host = connection->host;
        link->port = connection->port;
        link->path = path;
        link->host_field = is_ipv6_literal(link->host) ? "[" + link->host + "]" : link->host;
        if (link->port != 443) link->host_field += ":" + std::to_string(link->port);
    } catch (...) {
        return nullptr;
    }

    // The peer must prove it is this host: by name (sent as SNI too) or by IP address.
    SSL* native = link->ws.next_layer().native_handle();
    error_code ec;
    link->ws.next_layer().set_verify_mode(ssl::verify_peer, ec);
    if (ec) return nullptr;
    SSL_set_hostflags(native, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    error_code not_literal;
    net::ip::make_address(link->host, not_literal);
    if (not_literal) {
        if (SSL_set_tlsext_host_name(native, link->host.c_str()) != 1) return nullptr;
        if (SSL_set1_host(native, link->host.c_str()) != 1) return nullptr;
    } else {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), link->host.c_str()) != 1) {
            return nullptr;
        }
    }

    // One queued message is one text frame, never split.
    link->ws.auto_fragment(false);
    link->ws.text(true);
    link->ws.set_option(websocket::stream_base::decorator(
        [agent = session.user_agent](websocket::request_type& request) {
            request.set(http::field::user_agent, agent);
        }));
    WsLink* raw = link.get();
    link->ws.control_callback([raw](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) raw->peer_closed = true;
    });
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = Milliseconds(link->timeouts.receive_ms);
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    link->ws.set_option(limits);

    try {
        link->thread = std::thread([raw] { raw->io.run(); });
        return new WsRequest{std::move(link)};
    } catch (...) {
        return nullptr;
    }
}

bool ws_send_request(WsRequest* request) {
    if (request == nullptr || !request->link) return false;
    WsLink& link = *request->link;
    std::vector<tcp::endpoint> endpoints;
    if (!look_up(link.host, link.port, link.timeouts.resolve_ms, link.cancel, endpoints)) {
        return false;
    }
    link.opening.arm();
    link.post(link.open_slot, [&link, &endpoints] { link.start_connect(endpoints); });
    link.opening.wait();
    return !link.opening.result;
}

bool ws_receive_response(WsRequest* request) {
    if (request == nullptr || !request->link) return false;
    WsLink& link = *request->link;
    link.opening.arm();
    link.post(link.open_slot, [&link] { link.start_upgrade(); });
    link.opening.wait();
    return link.answered;
}

void ws_cancel(WsRequest* request) {
    if (request == nullptr || !request->link) return;
    WsLink& link = *request->link;
    std::shared_ptr<Lookup> lookup;
    {
        std::lock_guard<std::mutex> hold(link.cancel.lock);
        if (link.cancel.requested) return;
        link.cancel.requested = true;
        lookup = link.cancel.lookup;
    }
    // The look-up thread cannot be interrupted; its waiter can, and the thread then frees the
    // record on its own whenever getaddrinfo returns.
    if (lookup) {
        std::lock_guard<std::mutex> hold(lookup->lock);
        lookup->abandoned = true;
        lookup->changed.notify_all();
    }
    link.post(link.cancel_slot, [&link] { beast::get_lowest_layer(link.ws).close(); });
}

int32_t ws_query_status(WsRequest* request) {
    if (request == nullptr || !request->link || !request->link->answered) return 0;
    return static_cast<int32_t>(request->link->response.result_int());
}

WsSocket* ws_complete_upgrade(WsRequest* request) {
    if (request == nullptr || !request->link) return nullptr;
    WsLink& link = *request->link;
    if (!link.answered || link.opening.result || link.response.result_int() != 101 ||
        link.cancel.is_requested()) {
        return nullptr;
    }
    try {
        return new WsSocket{std::move(request->link)};
    } catch (...) {
        return nullptr;
    }
}

bool ws_receive(WsSocket* websocket, char* buffer, uint32_t capacity, uint32_t* bytes_read,
                WsBufferType* type) {
    if (websocket == nullptr || buffer == nullptr || capacity == 0 || bytes_read == nullptr ||
        type == nullptr) {
        return false;
    }
    WsLink& link = *websocket->link;
    link.reading.arm();
    link.post(link.read_slot, [&link, buffer, capacity] { link.start_read(buffer, capacity); });
    link.reading.wait();
    if (link.reading.result) return false;
    *bytes_read = static_cast<uint32_t>(link.reading.bytes);
    *type = link.read_type;
    return true;
}

bool ws_send_text(WsSocket* websocket, const char* data, uint32_t length) {
    if (websocket == nullptr || data == nullptr) return false;
    WsLink& link = *websocket->link;
    link.writing.arm();
    link.post(link.write_slot, [&link, data, length] { link.start_write(data, length); });
    link.writing.wait();
    return !link.writing.result;
}

void ws_shutdown(WsSocket* websocket, uint16_t status) {
    if (websocket == nullptr) return;
    WsLink& link = *websocket->link;
    link.closing.arm();
    link.post(link.close_slot, [&link, status] { link.start_close(status); });
    link.closing.wait();
}

void ws_close(WsSession* session) { delete session; }
void ws_close(WsConnection* connection) { delete connection; }
void ws_close(WsRequest* request) { delete request; }
void ws_close(WsSocket* websocket) { delete websocket; }
