// The loopback TLS WebSocket service: Beast on one I/O thread; the test thread posts work to
// it and waits for the result.

#include "support/test_service.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace test_support {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;
using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

namespace {

// One queued write to a client. text and binary send pieces[0]; fragments sends every piece as one
// frame of a single text message; ping and close use no pieces.
struct Outgoing {
    enum Kind { text, binary, fragments, ping, close };
    Outgoing(Kind k, std::vector<std::string> p) : kind(k), pieces(std::move(p)) {}

    Kind kind;
    std::vector<std::string> pieces;
    // Read only for fragments: a ping frame goes out after the first piece.
    bool ping_between = false;
    // The code sent in the close frame of a close item.
    uint16_t code = 1000;
    // Shared so the copy moved to the I/O thread and the test thread's future use one promise; set
    // by finish_item, or by enqueue when no WebSocket is open.
    std::shared_ptr<std::promise<bool>> done;  // null when nobody waits
};

// What the test thread may read about one opened WebSocket; guarded by Impl::lock.
struct Record {
    // Whole messages in arrival order; a fragmented message arrives here already joined, since
    // each read takes a full message.
    std::vector<std::string> messages;
    int pongs = 0;
    bool ended = false;
    // Stays -1 until the read error shows that a close code was received.
    int close_code = -1;
};

// True only if the future is ready within the time-out and holds true; get() runs only once it is
// ready, so it cannot block.
bool wait_future(std::future<bool>& result, int timeout_ms) {
    return result.wait_for(std::chrono::milliseconds(timeout_ms)) == std::future_status::ready &&
           result.get();
}

}  // namespace

// One accepted connection, kept alive by Impl::sessions and by the shared pointers its pending
// handlers capture.
struct Session : std::enable_shared_from_this<Session> {
    Stream ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::response<http::string_body> answer;
    std::deque<Outgoing> queue;  // the rest is I/O thread only
    // Index of the next fragment to write; write_piece advances it before each write.
    size_t piece = 0;            // next fragment of queue.front()
    // Set while pump's write is outstanding, so a later item waits until finish_item clears it.
    bool writing = false;
    // Cleared by stop_reading; read_next then starts no further read.
    bool reading = true;
    // Set under the lock when the WebSocket opens; the pong callback ignores pongs until then.
    int record = -1;             // index into Impl::records once open

    Session(tcp::socket socket, ssl::context& tls) : ws(std::move(socket), tls) {}
};

// State shared between the I/O thread, which runs every handler, and the test thread, which reads
// the counters under lock and waits on changed.
struct TestService::Impl {
    TestServiceOptions options;
    ssl::context tls{ssl::context::tls_server};
    // A concurrency hint of 1, matching the single thread that runs it.
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    // The port actually bound, read back after bind so that a request for port 0 reports the
    // ephemeral one.
    uint16_t port = 0;
    std::thread thread;

    // Grows with every accepted connection and is emptied only when Impl is destroyed, so drop()
    // and the destructor can still reach every socket.
    std::vector<std::shared_ptr<Session>> sessions;  // I/O thread only
    std::shared_ptr<Session> latest_open;           // I/O thread only

    // Guards the counters, last_request and records; mutable so const readers can take it.
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    int connections = 0;
    int tls_failures = 0;
    int requests = 0;
    SeenRequest last_request;
    std::vector<Record> records;

    // Every change the test thread can observe goes through here, so it is made under the lock and
    // wakes every waiter.
    template <class F>
    void update(F&& change) {
        std::lock_guard<std::mutex> hold(lock);
        change();
        changed.notify_all();
    }

    // Returns ready()'s value when the time-out ends or when it turns true; the predicate is
    // checked again after each wake-up.
    template <class Ready>
    bool wait(int timeout_ms, Ready ready) const {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
    }

    // Each accepted socket gets a session and its own TLS handshake, and the accept is re-armed at
    // once, so later connections are taken while earlier handshakes still run.
    void accept_next() {
        acceptor.async_accept([this](error_code ec, tcp::socket socket) {
            // Any accept error ends the chain of accepts; the destructor closes the acceptor to
            // cause one.
            if (ec) return;  // the acceptor was closed
            update([&] { ++connections; });
            auto session = std::make_shared<Session>(std::move(socket), tls);
            sessions.push_back(session);
            session->ws.next_layer().async_handshake(
                ssl::stream_base::server, [this, session](error_code tls_ec) {
                    // A failed handshake is counted and the session gets no further reads.
                    if (tls_ec) {
                        update([&] { ++tls_failures; });
                        return;
                    }
                    read_request(session);
                });
            accept_next();
        });
    }

    void read_request(const std::shared_ptr<Session>& session) {
        // Reads the HTTP upgrade request over TLS before any WebSocket layer is involved, so it
        // can be recorded and then answered in any of the UpgradeAnswer ways.
        http::async_read(session->ws.next_layer(), session->buffer, session->request,
                         [this, session](error_code ec, size_t) {
                             if (ec) return;
                             const auto& r = session->request;
                             update([&] {
                                 ++requests;
                                 last_request = {std::string(r.method_string()),
                                                 std::string(r.target()),
                                                 std::string(r[http::field::host]),
                                                 std::string(r[http::field::user_agent])};
                             });
                             answer(session);
                         });
    }

    // Picks the reply from options.upgrade.
    void answer(const std::shared_ptr<Session>& session) {
        switch (options.upgrade) {
        case UpgradeAnswer::accept:
            accept_websocket(session);
            return;
        case UpgradeAnswer::status_200:
            answer_plainly(session, http::status::ok, "");
            return;
        case UpgradeAnswer::redirect_302:
            answer_plainly(session, http::status::found,
                           "https://localhost:" + std::to_string(port) + "/elsewhere");
            return;
        case UpgradeAnswer::never:
            return;  // the session stays in `sessions` until dropped or stopped
        }
    }

    // Writes a complete response marked Connection: close, then shuts TLS down and closes TCP
    // whatever the shutdown's result.
    void answer_plainly(const std::shared_ptr<Session>& session, http::status status,
                        const std::string& location) {
        auto& a = session->answer;
        a = {status, session->request.version()};
        a.set(http::field::server, "test service");
        a.set(http::field::content_type, "text/plain");
        if (!location.empty()) a.set(http::field::location, location);
        a.body() = "not a WebSocket\n";
        a.keep_alive(false);
        // prepare_payload sets Content-Length from the body.
        a.prepare_payload();
        http::async_write(session->ws.next_layer(), a, [session](error_code ec, size_t) {
            if (ec) return;
            session->ws.next_layer().async_shutdown([session](error_code) {
                beast::get_lowest_layer(session->ws).close();
            });
        });
    }

    void accept_websocket(const std::shared_ptr<Session>& session) {
        // A raw pointer: the stream owns the callback, and a shared one would keep it alive.
        Session* raw = session.get();
        session->ws.control_callback([this, raw](websocket::frame_type kind, beast::string_view) {
            // Only pong frames are counted, and only once this session has a record.
            if (kind == websocket::frame_type::pong && raw->record >= 0) {
                update([&] { ++records[static_cast<size_t>(raw->record)].pongs; });
            }
        });
        // Accepts with the request already read, so the upgrade request is not read a second time.
        session->ws.async_accept(session->request, [this, session](error_code ec) {
            if (ec) return;
            update([&] {
                // The index is records.size() before the append: the third WebSocket opened gets
                // index 2.
                session->record = static_cast<int>(records.size());
                records.emplace_back();
            });
            // From here on, sends and reads from the test thread target this session.
            latest_open = session;
            read_next(session);
            // The read and write chains start together and proceed independently on the same
            // stream.
            pump(session);
        });
    }

    // Reads one whole message per call and re-arms itself after each success until a read fails.
    void read_next(const std::shared_ptr<Session>& session) {
        if (!session->reading) return;
        session->ws.async_read(session->buffer, [this, session](error_code ec, size_t) {
            update([&] {
                Record& record = records[static_cast<size_t>(session->record)];
                // Any read error ends the record; close_code is filled in only when a close code
                // was received.
                if (ec) {
                    record.ended = true;
                    // A peer may end the connection without TLS's close_notify once the
                    // closing handshake is done (WinHTTP does): its close code still came.
                    if (ec == websocket::error::closed || session->ws.reason().code != 0) {
                        record.close_code = session->ws.reason().code;
                    }
                } else {
                    record.messages.push_back(beast::buffers_to_string(session->buffer.data()));
                    // Empties the buffer so the next message does not start with this one.
                    session->buffer.consume(session->buffer.size());
                }
            });
            // After stop_reading the next read_next returns at once, so only a read already
            // outstanding can still add a message.
            if (!ec) read_next(session);
        });
    }

    // Sends queue.front(), one write at a time: Beast allows a single outstanding write.
    void pump(const std::shared_ptr<Session>& session) {
        // Returns when a write is in flight, since its finish_item calls pump again, or when
        // nothing is queued.
        if (session->writing || session->queue.empty()) return;
        session->writing = true;
        Outgoing& item = session->queue.front();
        // The byte count is defaulted so the same handler also serves completions that report only
        // an error code.
        auto done = [this, session](error_code ec, size_t = 0) { finish_item(session, ec); };
        switch (item.kind) {
        case Outgoing::text:
            // text(true) and binary(true) set the opcode for the next message, so each item sets
            // it before writing.
            session->ws.text(true);
            session->ws.async_write(net::buffer(item.pieces[0]), done);
            return;
        case Outgoing::binary:
            session->ws.binary(true);
            session->ws.async_write(net::buffer(item.pieces[0]), done);
            return;
        case Outgoing::fragments:
            session->ws.text(true);
            session->piece = 0;
            write_piece(session);
            return;
        case Outgoing::ping:
            // Completion means the ping was written, not that a pong came; ping() waits for the
            // pong separately.
            session->ws.async_ping({}, [done](error_code ec) { done(ec); });
            return;
        case Outgoing::close:
            // The handshake is done once the peer's close frame came back, however the peer
            // then ends TCP (WinHTTP sends no TLS close_notify, and may reset).
            session->ws.async_close(websocket::close_reason(item.code),
                                    [done, session](error_code ec) {
                                        // A nonzero reason code means the client's close frame was
                                        // read, so the item succeeds even when the end of TCP then
                                        // reports an error.
                                        bool answered = session->ws.reason().code != 0;
                                        done(answered ? error_code{} : ec);
                                    });
            return;
        }
    }

    // Writes the next piece as one frame; last is true only for the final piece, which ends the
    // message. With pieces {"ab","cd","ef"}, indices 0 and 1 are not last and index 2 is.
    void write_piece(const std::shared_ptr<Session>& session) {
        Outgoing& item = session->queue.front();
        // piece advances before the write, so the handler knows all pieces went out once piece
        // equals the piece count.
        size_t index = session->piece++;
        bool last = index + 1 == item.pieces.size();
        session->ws.async_write_some(
            last, net::buffer(item.pieces[index]), [this, session, index](error_code ec, size_t) {
                Outgoing& current = session->queue.front();
                if (ec || session->piece == current.pieces.size()) {
                    finish_item(session, ec);
                } else if (index == 0 && current.ping_between) {
                    session->ws.async_ping({}, [this, session](error_code ping_ec) {
                        if (ping_ec) {
                            finish_item(session, ping_ec);
                        } else {
                            write_piece(session);
                        }
                    });
                } else {
                    write_piece(session);
                }
            });
    }

    // Pops the finished item, reports to any waiter, then starts the next queued item.
    void finish_item(const std::shared_ptr<Session>& session, error_code ec) {
        // Moved out before pop_front so the promise is still alive when it is set.
        Outgoing item = std::move(session->queue.front());
        session->queue.pop_front();
        session->writing = false;
        // The waiter gets true exactly when ec holds no error.
        if (item.done) item.done->set_value(!ec);
        pump(session);
    }

    // Hands item to the latest open WebSocket on the I/O thread; false when none is open.
    bool enqueue(Outgoing item, bool wait, int timeout_ms = 10000) {
        std::future<bool> result;
        if (wait) {
            item.done = std::make_shared<std::promise<bool>>();
            result = item.done->get_future();
        }
        // latest_open is read only on the I/O thread, so the target session is chosen there, not
        // when the test thread calls.
        net::post(io, [this, item = std::move(item)]() mutable {
            if (!latest_open) {
                if (item.done) item.done->set_value(false);
                return;
            }
            latest_open->queue.push_back(std::move(item));
            pump(latest_open);
        });
        // Without wait this is true even when it turns out that no WebSocket was open.
        return !wait || wait_future(result, timeout_ms);
    }

    // Runs call on the I/O thread and waits for it.
    template <class F>
    void run_here(F&& call) {
        // The lambda captures call and finished by reference; both stay in scope because
        // done.wait() does not return until the lambda has run. Needs the I/O thread running and
        // must not be called from it, since it would wait on itself.
        std::promise<void> finished;
        std::future<void> done = finished.get_future();
        net::post(io, [&] {
            call();
            finished.set_value();
        });
        done.wait();
    }
};

TestService::TestService(TestServiceOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
}

// Closes the acceptor and every socket on the I/O thread, so pending handlers end with errors
// there, before the loop is stopped.
TestService::~TestService() {
    Impl& s = *impl_;
    if (s.thread.joinable()) {
        s.run_here([&s] {
            error_code ignored;
            s.acceptor.close(ignored);
            for (auto& session : s.sessions) beast::get_lowest_layer(session->ws).close();
        });
        // stop() makes run() return even with handlers still pending; the thread is then joined
        // before Impl is destroyed.
        s.io.stop();
        s.thread.join();
    }
}

const std::string& TestService::trust_anchor_pem() { return TestPki::instance().ca_pem(); }

bool TestService::start() {
    Impl& s = *impl_;
    // A started service cannot be started again.
    if (s.thread.joinable()) return false;
    error_code ec;
    // Clients must negotiate TLS 1.2 or newer.
    SSL_CTX_set_min_proto_version(s.tls.native_handle(), TLS1_2_VERSION);
    // Files from the options take precedence over TestPki; the key is loaded only when the chain
    // loaded.
    if (!s.options.certificate_file.empty()) {
        s.tls.use_certificate_chain_file(s.options.certificate_file, ec);
        if (!ec) s.tls.use_private_key_file(s.options.private_key_file, ssl::context::pem, ec);
    } else {
        const TestPki& pki = TestPki::instance();
        if (!pki.ok()) return false;
        const Credentials& credentials = pki.credentials(s.options.certificate);
        s.tls.use_certificate_chain(net::buffer(credentials.certificate_pem), ec);
        if (!ec) s.tls.use_private_key(net::buffer(credentials.private_key_pem), ssl::context::pem, ec);
    }
    if (ec) return false;

    // Listens on the IPv4 loopback address only.
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), s.options.port);
    s.acceptor.open(endpoint.protocol(), ec);
    // A fixed port is taken again at once after an earlier run's connections.
    if (!ec && s.options.port != 0) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec && s.options.receive_buffer_bytes > 0) {
        // Set before listening so that accepted sockets inherit it with a matching window.
        s.acceptor.set_option(net::socket_base::receive_buffer_size(s.options.receive_buffer_bytes),
                              ec);
    }
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return false;
    // With port 0 the system chooses; reading it back gives the port clients need.
    s.port = s.acceptor.local_endpoint().port();
    // The accept is armed before the thread starts, so io.run() has work and does not return at
    // once.
    s.accept_next();
    // Captures s by reference; the destructor joins this thread before Impl goes away.
    s.thread = std::thread([&s] { s.io.run(); });
    return true;
}

uint16_t TestService::port() const { return impl_->port; }

int TestService::connections() const {
    // Each counter reader takes the lock because the I/O thread changes them under it.
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->connections;
}

int TestService::tls_failures() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->tls_failures;
}

int TestService::requests() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->requests;
}

int TestService::websockets() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return static_cast<int>(impl_->records.size());
}

bool TestService::wait_for_connections(int count, int timeout_ms) const {
    return impl_->wait(timeout_ms, [&] { return impl_->connections >= count; });
}

bool TestService::wait_for_tls_failures(int count, int timeout_ms) const {
    return impl_->wait(timeout_ms, [&] { return impl_->tls_failures >= count; });
}

bool TestService::wait_for_requests(int count, int timeout_ms) const {
    return impl_->wait(timeout_ms, [&] { return impl_->requests >= count; });
}

bool TestService::wait_for_open(int count, int timeout_ms) const {
    // One record is appended per opened WebSocket, so the record count is the number opened.
    return impl_->wait(timeout_ms,
                       [&] { return impl_->records.size() >= static_cast<size_t>(count); });
}

SeenRequest TestService::last_request() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // A copy, so later requests do not change what the caller holds.
    return impl_->last_request;
}

bool TestService::send_text(std::string_view text, bool wait) {
    return impl_->enqueue(Outgoing(Outgoing::text, {std::string(text)}), wait);
}

bool TestService::send_fragments(const std::vector<std::string>& pieces, bool ping_between) {
    // An empty list would give no frame, so it is refused before anything is queued.
    if (pieces.empty()) return false;
    Outgoing item(Outgoing::fragments, pieces);
    item.ping_between = ping_between;
    return impl_->enqueue(std::move(item), true);
}

bool TestService::send_binary(std::string_view data) {
    return impl_->enqueue(Outgoing(Outgoing::binary, {std::string(data)}), true);
}

bool TestService::ping(int timeout_ms) {
    // Takes the latest record's pong count first and then waits for it to rise, so a pong from an
    // earlier ping cannot satisfy this one.
    int before = 0;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        if (impl_->records.empty()) return false;
        before = impl_->records.back().pongs;
    }
    if (!impl_->enqueue(Outgoing(Outgoing::ping, {}), true, timeout_ms)) return false;
    // The write and the wait for the pong each get up to timeout_ms.
    return impl_->wait(timeout_ms, [&] { return impl_->records.back().pongs > before; });
}

bool TestService::send_close(uint16_t code) {
    Outgoing item(Outgoing::close, {});
    item.code = code;
    return impl_->enqueue(std::move(item), true);
}

void TestService::drop() {
    Impl& s = *impl_;
    s.run_here([&s] {
        // Closes the most recently accepted socket, even one still in its TLS handshake or HTTP
        // stage; its pending handlers then fail.
        if (!s.sessions.empty()) beast::get_lowest_layer(s.sessions.back()->ws).close();
    });
}

void TestService::stop_reading() {
    Impl& s = *impl_;
    s.run_here([&s] {
        // Applies to the latest opened WebSocket only; a read already in progress still completes.
        if (s.latest_open) s.latest_open->reading = false;
    });
}

std::vector<std::string> TestService::messages() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // Records are appended in order, so back() is the latest opened WebSocket; the same holds for
    // the readers below.
    if (impl_->records.empty()) return {};
    return impl_->records.back().messages;
}

std::string TestService::received_text() const {
    std::string joined;
    // Messages are joined with no separator.
    for (const std::string& message : messages()) joined += message;
    return joined;
}

bool TestService::wait_for_messages(size_t count, int timeout_ms) const {
    return impl_->wait(timeout_ms, [&] {
        return !impl_->records.empty() && impl_->records.back().messages.size() >= count;
    });
}

bool TestService::wait_for_end(int timeout_ms) const {
    return impl_->wait(timeout_ms,
                       [&] { return !impl_->records.empty() && impl_->records.back().ended; });
}

int TestService::close_code() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    // -1 both when no WebSocket has opened and when the latest one has no close code.
    return impl_->records.empty() ? -1 : impl_->records.back().close_code;
}

}  // namespace test_support
