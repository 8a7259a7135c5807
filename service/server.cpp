// Sockets of the service: accepting, telling TLS from plain HTTP, the account page's HTTP
// exchange, and each WebSocket's read loop and bounded write queue.
#include "server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>  // std::find
#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "account_page.h"
#include "log.h"
#include "visitors.h"
#include "world.h"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// on_accept compares this limit with the count kept by ConnectionCount; a socket over it is closed
// at once.
constexpr int CONNECTIONS_MAX = 1200;          // open sockets of every kind
// Bounds the entries in Service::opening. When full, opening_add closes the entry with the lowest
// number.
constexpr int OPENING_MAX = 256;               // sockets still in TLS or HTTP; the oldest yields
// The deadline for the first bytes, the TLS handshake and the HTTP request. It is set again for
// writing an answer and shutting TLS down.
constexpr auto OPENING_TIME = std::chrono::seconds(10);
constexpr size_t HEADER_LIMIT = 8192;
constexpr size_t FORM_LIMIT = 4096;
// A larger message fails the read with message_too_big and ends the connection.
constexpr size_t MESSAGE_MAX = 4096;           // one WebSocket message from a client
// With QUEUE_MESSAGES_MAX, this is the bound send checks before queueing; a peer past either limit
// is hard-closed.
constexpr size_t QUEUE_BYTES_MAX = 1 << 20;    // unsent bytes per connection
constexpr size_t QUEUE_MESSAGES_MAX = 4096;

}  // namespace

// Made by service_create, stopped by service_stop and freed by service_destroy. It owns the
// listeners, the tick timer, the accounts worker, the database handle, the world and the visitors.
struct Service {
    net::io_context& io;
    ServiceOptions options;
    ssl::context tls{ssl::context::tls_server};
    // One listening socket per address the service address resolves to ("localhost" is
    // usually both 127.0.0.1 and ::1, and a client may try only one of them), each with the
    // timer that pauses it after a failed accept. Filled before the first accept, never after.
    struct Listener {
        tcp::acceptor acceptor;
        net::steady_timer pause;
    };
    // Held by pointer so each Listener keeps its address; accept handlers and pause timers capture
    // that raw pointer.
    std::vector<std::unique_ptr<Listener>> listeners;
    net::steady_timer tick;
    Worker worker;
    AccountDb* db = nullptr;
    World world;
    Visitors visitors;
    bool stopping = false;
    // Open sockets of every kind, kept up to date by ConnectionCount objects.
    int connections = 0;
    // Numbers every accepted socket, refused ones included. opening_add relies on the numbers
    // rising to find the oldest entry.
    uint64_t next_connection = 1;
    // Sockets still opening, by number, with a way to close them: when OPENING_MAX are
    // open the oldest is closed, so a heap of half-open connections cannot lock users out.
    std::unordered_map<uint64_t, std::function<void()>> opening;

    explicit Service(net::io_context& context) : io(context), tick(context) {}
};

namespace {

// Gives "?" when the peer is already gone. IPv6 addresses are written without brackets, as in
// ::1:50000.
std::string peer_address(const tcp::socket& s)
{
    error_code ec;
    tcp::endpoint e = s.remote_endpoint(ec);
    if (ec) return "?";
    return e.address().to_string() + ":" + std::to_string(e.port());
}

// Counts an open socket for as long as it lives.
struct ConnectionCount {
    Service* svc;
    // Adds one on construction and removes it on destruction. Copying is deleted so that one
    // object never counts twice.
    explicit ConnectionCount(Service* s) : svc(s) { svc->connections += 1; }
    ~ConnectionCount() { svc->connections -= 1; }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;
};

// Example: with 256 entries numbered 5 to 300, adding 301 first closes number 5. The scan is
// linear because the map keeps no order. The closer is moved out and erased before it runs, so the
// map already lacks that entry when its session later calls opening_done.
void opening_add(Service* svc, uint64_t number, std::function<void()> close)
{
    if (svc->opening.size() >= OPENING_MAX) {
        auto oldest = svc->opening.begin();
        for (auto it = svc->opening.begin(); it != svc->opening.end(); ++it)
            if (it->first < oldest->first) oldest = it;
        std::function<void()> c = std::move(oldest->second);
        svc->opening.erase(oldest);
        c();
    }
    svc->opening.emplace(number, std::move(close));
}

// Erasing a number that is already gone, evicted or handed on, does nothing.
void opening_done(Service* svc, uint64_t number) { svc->opening.erase(number); }

// The socket has moved on to another session: the closer now reaches that one.
void opening_moved(Service* svc, uint64_t number, std::function<void()> close)
{
    // Only replaces an entry and never adds one, so a connection already evicted stays out of the
    // map.
    auto it = svc->opening.find(number);
    if (it != svc->opening.end()) it->second = std::move(close);
}

}  // namespace

// One WebSocket connection, from its upgrade to its end.
struct WsPeer : std::enable_shared_from_this<WsPeer> {
    // One queued message: the shared text minus the bytes from skip_begin up to skip_end. A
    // 100-byte text with skip 10..30 sends bytes 0..10 and 30..100, 80 bytes in all.
    struct Out {
        SharedText text;
        size_t skip_begin, skip_end;
    };

    Service* svc;
    ConnectionCount counted;
    websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws;
    beast::flat_buffer in;
    std::string address;
    uint64_t number;
    // Index into world.members; -1 before attach and after end.
    int slot = -1;
    std::deque<Out> out;
    // Unsent bytes of every queued message, including the one being written.
    size_t queued_bytes = 0;
    // True while an async_write is in flight; Beast allows only one write at a time.
    bool writing = false;
    // Set by close_with, hard_close and end. It stops new sends and further reads.
    bool closing = false;
    bool ended = false;
    // What end logs when this side started the close.
    const char* reason = "closed";
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    WsPeer(Service* s, beast::ssl_stream<beast::tcp_stream>&& stream, std::string addr, uint64_t n)
        : svc(s), counted(s), ws(std::move(stream)), address(std::move(addr)), number(n) {}

    // Answers the upgrade request that the HTTPS session already read. The TCP deadline from
    // opening is turned off, because the WebSocket timeouts set below take over.
    void accept(http::request<http::string_body> request)
    {
        beast::get_lowest_layer(ws).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(10);
        // Idle peers are pinged; one that answers nothing within the idle time (a client that
        // never reads, a vanished host) is dropped.
        t.idle_timeout = std::chrono::seconds(svc->options.idle_seconds);
        t.keep_alive_pings = true;
        ws.set_option(t);
        ws.read_message_max(MESSAGE_MAX);
        ws.text(true);
        ws.set_option(websocket::stream_base::decorator([](websocket::response_type& r) {
            r.set(http::field::server, "quillmere-service");
        }));
        auto self = shared_from_this();
        ws.async_accept(request, [self](error_code ec) { self->on_accept(ec); });
    }

    void on_accept(error_code ec)
    {
        if (ec) return end(ec, "upgrade failed");
        if (svc->stopping) return end({}, "service stopping");
        // Attaching gives a slot, or a negative value when the world is full. In that case the
        // client gets a try_again_later close frame and the connection ends.
        slot = world_attach(svc->world, this, address);
        if (slot < 0) {
            reason = "world full";
            auto self = shared_from_this();
            ws.async_close(websocket::close_reason(websocket::close_code::try_again_later),
                           [self](error_code e) { self->end(e, "world full"); });
            return;
        }
        read();
    }

    void read()
    {
        auto self = shared_from_this();
        ws.async_read(in, [self](error_code ec, size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec)
    {
        // Every read error ends the connection; the cause chosen here only names it in the log.
        // operation_aborted while closing comes from this side's own close, so the stored reason
        // is logged instead.
        if (ec) {
            const char* why = "closed";
            if (ec == websocket::error::closed) why = "closed by the client";
            else if (ec == websocket::error::bad_frame_payload) why = "invalid UTF-8";
            else if (ec == websocket::error::message_too_big) why = "message too long";
            else if (ec == beast::error::timeout) why = "timed out";
            else if (ec == net::error::operation_aborted && closing) why = reason;
            // Only these two causes are logged as refused input; end still logs every case.
            if (ec == websocket::error::bad_frame_payload || ec == websocket::error::message_too_big)
                service_log("connection %d (%s): refused: %s, closing", id(), address.c_str(), why);
            return end({}, why);
        }
        // A close that began while the read was pending is finished here instead of reading again.
        if (closing) return end({}, reason);
        if (!ws.got_text()) {
            service_log("connection %d (%s): refused: binary message, closing", id(), address.c_str());
            return close_with(websocket::close_code::unknown_data, "binary message");
        }
        // The view points into the buffer, so the buffer is consumed only after world_message
        // returns.
        std::string_view message(static_cast<const char*>(in.cdata().data()), in.size());
        world_message(svc->world, slot, message);
        in.consume(in.size());
        // world_message can close this peer, for example through peer_close, so closing is checked
        // again before the next read.
        if (closing) return end({}, reason);
        read();
    }

    // Gives 0 until the peer is attached.
    int id() const { return slot >= 0 ? svc->world.members[slot].id : 0; }

    // Sends a close frame with the code and ends once the peer answers it. The timer closes the
    // socket after 5 seconds regardless, keeping the peer alive until then. If end has already
    // run, the second close only yields an error that is ignored.
    void close_with(websocket::close_code code, const char* why)
    {
        if (closing) return;
        closing = true;
        reason = why;
        auto self = shared_from_this();
        // A close frame, and a hard close if the peer does not answer in time.
        ws.async_close(websocket::close_reason(code), [self](error_code) { self->end({}, self->reason); });
        auto timer = std::make_shared<net::steady_timer>(svc->io, std::chrono::seconds(5));
        timer->async_wait([self, timer](error_code) {
            error_code ignored;
            beast::get_lowest_layer(self->ws).socket().close(ignored);
        });
    }

    // Queues the text minus its skipped range; an empty result is dropped. When the queue would
    // pass 1 MiB or already holds 4096 messages, the peer is hard-closed instead. For example,
    // with 1 MiB less 10 bytes queued, a 20-byte message closes it.
    void send(const SharedText& text, size_t skip_begin, size_t skip_end)
    {
        if (closing || ended) return;
        size_t bytes = text->size() - (skip_end - skip_begin);
        if (bytes == 0) return;
        if (queued_bytes + bytes > QUEUE_BYTES_MAX || out.size() >= QUEUE_MESSAGES_MAX) {
            service_log("connection %d (%s): refused: the client is not reading, closing", id(), address.c_str());
            hard_close("not reading");
            return;
        }
        queued_bytes += bytes;
        out.push_back(Out{text, skip_begin, skip_end});
        // Starts the write loop only when no write is in flight; otherwise on_write picks the
        // message up later.
        if (!writing) write();
    }

    // Sends the front message as two buffers around the skipped range. The message stays at the
    // front until on_write, because the buffers point into it. Pushing onto the back of a deque
    // keeps references to its elements valid.
    void write()
    {
        writing = true;
        const Out& o = out.front();
        std::array<net::const_buffer, 2> pieces{
            net::const_buffer(o.text->data(), o.skip_begin),
            net::const_buffer(o.text->data() + o.skip_end, o.text->size() - o.skip_end)};
        auto self = shared_from_this();
        ws.async_write(pieces, [self](error_code ec, size_t) { self->on_write(ec); });
    }

    void on_write(error_code ec)
    {
        writing = false;
        if (ec) return hard_close("write failed");
        const Out& o = out.front();
        queued_bytes -= o.text->size() - (o.skip_end - o.skip_begin);
        out.pop_front();
        // Once closing, nothing more is written and the queue is left as it is.
        if (!out.empty() && !closing) write();
    }

    // Drops the queue and closes the socket without a close frame; the pending read then fails,
    // and on_read calls end. The first reason given is the one kept.
    void hard_close(const char* why)
    {
        if (!closing) reason = why;
        closing = true;
        // A write under way still reads the message at the front, and its completion (maybe
        // already due) takes that message off: it stays, the ones behind it go.
        while (out.size() > (writing ? 1u : 0u)) {
            const Out& o = out.back();
            queued_bytes -= o.text->size() - (o.skip_end - o.skip_begin);
            out.pop_back();
        }
        error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    // Runs once. It detaches from the world, logs the user, the line count and the duration, and
    // closes the socket; any later call does nothing.
    void end(error_code, const char* why)
    {
        if (ended) return;
        ended = true;
        closing = true;
        std::string who;
        if (slot >= 0) {
            const Member& m = svc->world.members[slot];
            if (!m.username.empty()) who = " user " + m.username;
            who += " lines " + std::to_string(m.lines);
            world_detach(svc->world, slot);
            slot = -1;
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        service_log("connection %d (%s): websocket%s, %.1f s: %s", static_cast<int>(number), address.c_str(),
                    who.c_str(), seconds, why);
        error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }
};

// Entry points for the world code, which holds WsPeer pointers and sends through them.
void peer_send(WsPeer* peer, const SharedText& text, size_t skip_begin, size_t skip_end)
{
    peer->send(text, skip_begin, skip_end);
}

// The logged reason is always "flood".
void peer_close(WsPeer* peer) { peer->hard_close("flood"); }

namespace {

using Response = http::response<http::string_body>;

// HTTP/1.1, never kept alive, because each session answers one request and closes. prepare_payload
// sets Content-Length from the body.
Response html_response(http::status status, std::string body)
{
    Response r{status, 11};
    r.set(http::field::server, "quillmere-service");
    r.set(http::field::content_type, "text/html; charset=utf-8");
    r.set(http::field::cache_control, "no-store");
    r.set(http::field::connection, "close");
    r.keep_alive(false);
    r.body() = std::move(body);
    r.prepare_payload();
    return r;
}

// One HTTP exchange over TLS: the account page, or the upgrade to a WebSocket.
struct HttpsSession : std::enable_shared_from_this<HttpsSession> {
    Service* svc;
    // Optional so the count can be dropped when the socket passes to a WsPeer, which counts
    // itself.
    std::optional<ConnectionCount> counted;
    beast::ssl_stream<beast::tcp_stream> stream;
    // Starts with the bytes the Detector read to recognize TLS, which are the start of the
    // handshake.
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    Response response;
    std::string address;
    uint64_t number;
    // Set once this session has logged or handed its socket on, so finish logs at most once.
    bool logged = false;

    HttpsSession(Service* s, beast::tcp_stream&& socket_stream, beast::flat_buffer&& buf, std::string addr, uint64_t n)
        : svc(s), counted(std::in_place, s), stream(std::move(socket_stream), s->tls), buffer(std::move(buf)),
          address(std::move(addr)), number(n) {}

    // Switches the closer in the opening map to this session through a weak pointer, so the map
    // never keeps the session alive. The handshake is fed the buffered bytes and then consumes as
    // many as it used.
    void start()
    {
        std::weak_ptr<HttpsSession> weak = shared_from_this();
        opening_moved(svc, number, [weak] {
            error_code ignored;
            if (auto s = weak.lock()) beast::get_lowest_layer(s->stream).socket().close(ignored);
        });
        auto self = shared_from_this();
        stream.async_handshake(ssl::stream_base::server, buffer.data(), [self](error_code ec, size_t used) {
            self->buffer.consume(used);
            if (ec) return self->finish("TLS handshake failed");
            self->read();
        });
    }

    // A parser serves one message, so a fresh one is made for each read. The read still runs under
    // the deadline the stream brought from the Detector.
    void read()
    {
        parser.emplace();
        parser->header_limit(HEADER_LIMIT);
        parser->body_limit(FORM_LIMIT);
        auto self = shared_from_this();
        http::async_read(stream, buffer, *parser, [self](error_code ec, size_t) { self->on_request(ec); });
    }

    void on_request(error_code ec)
    {
        // An oversized form gets a 413 page instead of being dropped.
        if (ec == http::error::body_limit)
            return reply(html_response(http::status::payload_too_large,
                                       error_page("Form too large", "The form sent was larger than this page takes.")),
                         "form too large");
        // A client that left or timed out gets no answer, only a log line.
        if (ec == beast::error::timeout || ec == net::error::operation_aborted || ec == http::error::end_of_stream ||
            ec == net::error::eof || ec == ssl::error::stream_truncated)
            return finish("ended before a request");
        if (ec)
            return reply(html_response(http::status::bad_request,
                                       error_page("Bad request", "The request could not be read.")),
                         "malformed request");
        http::request<http::string_body> req = parser->release();
        std::string_view target(req.target().data(), req.target().size());
        // The query string is ignored, so "/account?x=1" is the account page.
        std::string_view path = target.substr(0, target.find('?'));
        if (websocket::is_upgrade(req)) {
            if (path != "/ws")
                return reply(html_response(http::status::not_found, error_page("Not found", "No WebSocket here.")),
                             "upgrade to an unknown path");
            // The socket leaves the opening map here; from now on only the WebSocket timeouts
            // limit it.
            opening_done(svc, number);
            logged = true;
            // Dropped before the WsPeer is made, so the socket is counted once.
            counted.reset();  // the WebSocket counts itself from here
            auto peer = std::make_shared<WsPeer>(svc, std::move(stream), address, number);
            peer->accept(std::move(req));
            return;
        }
        if (path != "/account")
            return reply(html_response(http::status::not_found, error_page("Not found", "There is no page here.")),
                         "not found");
        // GET and HEAD both get the blank form.
        if (req.method() == http::verb::get || req.method() == http::verb::head)
            return reply(html_response(http::status::ok, account_form_page("", false, "")), "account page");
        if (req.method() != http::verb::post)
            return reply(html_response(http::status::method_not_allowed,
                                       error_page("Not allowed", "The account page takes GET and POST only.")),
                         "method not allowed");
        register_account(req);
    }

    // The form is parsed and checked here. Only a form that passes every rule goes to the accounts
    // thread, where the slow hashing runs.
    void register_account(const http::request<http::string_body>& req)
    {
        std::string_view type(req[http::field::content_type].data(), req[http::field::content_type].size());
        RegistrationForm form;
        // 33 is the length of that media type, so parameters after it, such as "; charset=utf-8",
        // are accepted.
        if (type.substr(0, 33) != "application/x-www-form-urlencoded" || !parse_registration_form(req.body(), &form))
            return reply(html_response(http::status::bad_request,
                                       error_page("The form could not be read",
                                                  "Please fill in the account page's form and send it again.")),
                         "malformed form");
        std::string problem = registration_problem(form);
        if (!problem.empty())
            return reply(html_response(http::status::bad_request, account_form_page(problem, true, form.username)),
                         "registration refused: rules");
        auto self = shared_from_this();
        AccountDb* db = svc->db;
        HashCost cost = svc->options.hash_cost;
        net::io_context* io = &svc->io;
        // The session goes back to the socket's thread with the answer: the accounts thread
        // must never hold its last reference, or the session would end there.
        bool queued = worker_offer(svc->worker, [self, db, cost, io, form]() mutable {
            AccountResult r = accounts_create(db, form.username, form.password, cost);
            // Moving self into the posted handler leaves the worker's lambda with no reference.
            // The session's last reference is therefore dropped on the io thread.
            net::post(*io, [session = std::move(self), r, username = form.username] {
                session->on_registered(r, username);
            });
        });
        if (!queued)
            reply(html_response(http::status::service_unavailable,
                                account_form_page("The service is busy. Please try again in a moment.", true, form.username)),
                  "registration refused: busy");
    }

    void on_registered(AccountResult r, const std::string& username)
    {
        if (r == AccountResult::ok) {
            return reply(html_response(http::status::ok, account_created_page(username)), "account created");
        }
        // taken maps to 409, invalid to 400 and any other failure to 500; the text comes from
        // registration_result_message.
        http::status status = r == AccountResult::taken ? http::status::conflict
                            : r == AccountResult::invalid ? http::status::bad_request
                                                          : http::status::internal_server_error;
        reply(html_response(status, account_form_page(registration_result_message(r), true, username)),
              "registration refused");
    }

    // The response lives in the session because async_write reads it until the write is done. A
    // new 10-second deadline covers the write and the TLS shutdown, and finish runs whether they
    // succeed or fail.
    void reply(Response r, const char* what)
    {
        response = std::move(r);
        beast::get_lowest_layer(stream).expires_after(OPENING_TIME);
        auto self = shared_from_this();
        const char* w = what;
        http::async_write(stream, response, [self, w](error_code, size_t) {
            // The TLS close_notify, then the socket; a peer that never answers is cut off.
            self->stream.async_shutdown([self, w](error_code) { self->finish(w); });
        });
    }

    // Every HTTPS exchange ends here except the upgrade, which hands its socket to a WsPeer.
    void finish(const char* what)
    {
        opening_done(svc, number);
        if (!logged) {
            logged = true;
            service_log("connection %d (%s): https: %s", static_cast<int>(number), address.c_str(), what);
        }
        error_code ignored;
        beast::get_lowest_layer(stream).socket().close(ignored);
    }
};

// Plain HTTP on the TLS port: whatever it asked, an error page that names the secure address.
struct PlainSession : std::enable_shared_from_this<PlainSession> {
    Service* svc;
    ConnectionCount counted;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::string_body>> parser;
    Response response;
    std::string address;
    uint64_t number;

    PlainSession(Service* s, beast::tcp_stream&& socket_stream, beast::flat_buffer&& buf, std::string addr, uint64_t n)
        : svc(s), counted(s), stream(std::move(socket_stream)), buffer(std::move(buf)), address(std::move(addr)), number(n) {}

    // Reads whatever request comes, with the same limits, and ignores the read's error. Every
    // request gets the same 400 page, followed by a half-close and a close.
    void start()
    {
        std::weak_ptr<PlainSession> weak = shared_from_this();
        opening_moved(svc, number, [weak] {
            if (auto s = weak.lock()) s->stream.close();
        });
        parser.emplace();
        parser->header_limit(HEADER_LIMIT);
        parser->body_limit(FORM_LIMIT);
        auto self = shared_from_this();
        http::async_read(stream, buffer, *parser, [self](error_code, size_t) {
            // Read or not, the answer is the same; the form's contents are never used.
            std::string secure = "https://localhost:" + std::to_string(self->svc->options.port) + "/account";
            self->response = html_response(
                http::status::bad_request,
                error_page("This page needs a secure connection",
                           "The service takes forms only over TLS, so nothing you sent was used. Open " + secure +
                               " instead."));
            http::async_write(self->stream, self->response, [self](error_code, size_t) {
                opening_done(self->svc, self->number);
                service_log("connection %d (%s): plain http refused", static_cast<int>(self->number), self->address.c_str());
                error_code ignored;
                // Shutting down the send side first lets the client see the end of the response
                // before the socket closes.
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                self->stream.close();
            });
        });
    }
};

// Waits for the first bytes and tells a TLS handshake from anything else.
struct Detector : std::enable_shared_from_this<Detector> {
    Service* svc;
    ConnectionCount counted;
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    std::string address;
    uint64_t number;

    // The peer address is taken at construction, before the socket moves on.
    Detector(Service* s, tcp::socket&& socket, uint64_t n)
        : svc(s), counted(s), stream(std::move(socket)), address(peer_address(stream.socket())), number(n) {}

    void start()
    {
        // The deadline moves with the stream into the next session, so it also bounds that
        // session's handshake and request.
        stream.expires_after(OPENING_TIME);
        auto self = shared_from_this();
        // Reads until it can tell whether the bytes start a TLS handshake, keeping them in buffer
        // for the next session.
        beast::async_detect_ssl(stream, buffer, [self](error_code ec, bool tls) {
            if (ec) {
                opening_done(self->svc, self->number);
                service_log("connection %d (%s): ended before any request", static_cast<int>(self->number),
                            self->address.c_str());
                return;
            }
            // The chosen session takes the stream and buffer. The Detector and its count go away
            // once this handler returns.
            if (tls)
                std::make_shared<HttpsSession>(self->svc, std::move(self->stream), std::move(self->buffer),
                                               self->address, self->number)->start();
            else
                std::make_shared<PlainSession>(self->svc, std::move(self->stream), std::move(self->buffer),
                                               self->address, self->number)->start();
        });
    }
};

void accept_next(Service* svc, Service::Listener* listener);

void on_accept(Service* svc, Service::Listener* listener, error_code ec, tcp::socket socket)
{
    // While stopping, accepting ends without re-arming, so no new work is queued.
    if (svc->stopping) return;
    if (ec) {
        // Out of descriptors or memory: wait a little rather than spin, then go on.
        service_log("accept failed: %s", ec.message().c_str());
        // The pause belongs to this listener alone, so the other listeners keep accepting.
        listener->pause.expires_after(std::chrono::milliseconds(100));
        listener->pause.async_wait([svc, listener](error_code e) {
            if (!e) accept_next(svc, listener);
        });
        return;
    }
    // The number is taken before the limit check, so refused sockets use a number too.
    uint64_t number = svc->next_connection++;
    if (svc->connections >= CONNECTIONS_MAX) {
        service_log("connection %d (%s): refused: too many connections", static_cast<int>(number), peer_address(socket).c_str());
        error_code ignored;
        socket.close(ignored);
        return accept_next(svc, listener);
    }
    auto d = std::make_shared<Detector>(svc, std::move(socket), number);
    std::weak_ptr<Detector> weak = d;
    // This first closer cancels the Detector's read, and later sessions swap in their own with
    // opening_moved. The weak pointer lets the Detector die before its entry is removed.
    opening_add(svc, number, [weak, svc, number] {
        service_log("connection %d: closed while still opening: too many opening connections", static_cast<int>(number));
        if (auto s = weak.lock()) s->stream.cancel();
    });
    d->start();
    // Re-armed after every socket, whether accepted or refused.
    accept_next(svc, listener);
}

void accept_next(Service* svc, Service::Listener* listener)
{
    listener->acceptor.async_accept([svc, listener](error_code ec, tcp::socket socket) {
        on_accept(svc, listener, ec, std::move(socket));
    });
}

// Re-arms after each tick, counting from when world_tick finished, so each period is the tick time
// plus the time world_tick took. TICK_SECONDS becomes whole milliseconds, with any fraction cut
// off. A cancel or stopping ends the loop.
void run_tick(Service* svc)
{
    svc->tick.expires_after(std::chrono::milliseconds(static_cast<int>(TICK_SECONDS * 1000)));
    svc->tick.async_wait([svc](error_code ec) {
        if (ec || svc->stopping) return;
        world_tick(svc->world);
        run_tick(svc);
    });
}

}  // namespace

// Sets up TLS, opens the database and binds every resolved address; only then does it start the
// worker, the visitors, the accepts and the tick. Before the release below, a failure frees the
// Service through unique_ptr and closes the database, which the Service does not close on its own.
Service* service_create(net::io_context& io, const ServiceOptions& options, std::string* error)
{
    auto svc = std::make_unique<Service>(io);
    svc->options = options;
    error_code ec;
    // With these exclusions only TLS 1.2 and later remain.
    svc->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    svc->tls.use_certificate_chain(net::buffer(options.certificate_pem), ec);
    if (ec) {
        *error = "the certificate could not be read: " + ec.message();
        return nullptr;
    }
    svc->tls.use_private_key(net::buffer(options.key_pem), ssl::context::pem, ec);
    if (ec) {
        *error = "the private key could not be read: " + ec.message();
        return nullptr;
    }
    svc->db = accounts_open(options.database.c_str(), error);
    if (!svc->db) {
        *error = "the database " + options.database + " could not be opened: " + *error;
        return nullptr;
    }
    tcp::resolver resolver(io);
    auto found = resolver.resolve(options.address, std::to_string(options.port), ec);
    if (ec || found.empty()) {
        *error = "the address " + options.address + " could not be resolved";
        accounts_close(svc->db);
        return nullptr;
    }
    // Every address the name resolves to, on one port: the first one's when the port is 0.
    // An address that cannot be bound (no IPv6 on this machine, say) is left out; none at all
    // is an error.
    uint16_t port = options.port;
    std::vector<tcp::endpoint> bound;
    error_code first_error;
    for (const auto& entry : found) {
        tcp::endpoint endpoint(entry.endpoint().address(), port);
        // An address the resolver lists twice is bound once.
        if (std::find(bound.begin(), bound.end(), endpoint) != bound.end()) continue;
        auto listener = std::make_unique<Service::Listener>(
            Service::Listener{tcp::acceptor(io), net::steady_timer(io)});
        tcp::acceptor& acceptor = listener->acceptor;
        error_code failed;
        acceptor.open(endpoint.protocol(), failed);
        // reuse_address lets a restarted service bind while its old connections linger in
        // TIME_WAIT.
        if (!failed) acceptor.set_option(net::socket_base::reuse_address(true), failed);
        // v6_only keeps an IPv6 listener such as :: from also taking IPv4, which would clash with
        // a separate IPv4 listener on the same port.
        if (!failed && endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(true), failed);
        if (!failed) acceptor.bind(endpoint, failed);
        if (!failed) acceptor.listen(net::socket_base::max_listen_connections, failed);
        if (failed) {
            if (!first_error) first_error = failed;
            continue;
        }
        if (port == 0) port = acceptor.local_endpoint().port();
        bound.push_back(tcp::endpoint(endpoint.address(), port));
        svc->listeners.push_back(std::move(listener));
    }
    if (svc->listeners.empty()) {
        *error = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " +
                 first_error.message();
        accounts_close(svc->db);
        return nullptr;
    }
    // From here on options.port is the real port, which PlainSession and service_port report.
    svc->options.port = port;
    svc->world.io = &io;
    svc->world.worker = &svc->worker;
    svc->world.db = svc->db;
    svc->world.cost = options.hash_cost;
    svc->world.sleep_after = options.sleep_seconds;
    worker_start(svc->worker);
    // No failure path follows, so ownership leaves the unique_ptr; service_destroy frees the
    // Service.
    Service* s = svc.release();
    visitors_start(s->visitors, s->world, io, options.visitors);
    for (auto& listener : s->listeners) accept_next(s, listener.get());
    run_tick(s);
    for (const tcp::endpoint& endpoint : bound)
        service_log("listening on %s port %d", endpoint.address().to_string().c_str(), s->options.port);
    return s;
}

uint16_t service_port(const Service* service) { return service->options.port; }

// Runs once. Closing the acceptors and cancelling the timers makes their handlers return without
// re-arming. Opening sockets are closed through their closers, and every attached WebSocket is
// hard-closed, so io.run can return once their handlers have drained.
void service_stop(Service* svc)
{
    if (svc->stopping) return;
    svc->stopping = true;
    error_code ignored;
    for (auto& listener : svc->listeners) {
        listener->acceptor.close(ignored);
        listener->pause.cancel();
    }
    svc->tick.cancel();
    visitors_stop(svc->visitors);
    // The map is taken out before the closers run, so opening_done calls from their sessions find
    // nothing to erase.
    auto opening = std::move(svc->opening);
    svc->opening.clear();
    for (auto& entry : opening) entry.second();
    for (Member& m : svc->world.members)
        if (m.used && m.peer) m.peer->hard_close("service stopping");
    worker_stop(svc->worker);
}

// Meant for after io.run has returned; a null pointer does nothing.
void service_destroy(Service* svc)
{
    if (!svc) return;
    accounts_close(svc->db);
    delete svc;
}
