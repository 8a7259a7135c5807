// Test clients for the world service, and the service run in-process.
#include "service_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "support/test_pki.h"

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace service_test {

// Any failure leaves service_ null, so ok() is false. Port 0 lets the system pick a free port,
// which service_port reads back before the thread starts.
LocalService::LocalService(int visitors, int idle_seconds, double sleep_seconds)
{
    // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array. The folder
    // holds the account database, and the destructor removes it.
    char pattern[] = "/tmp/quillmere-service-test-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder_ = pattern;
    database_ = folder_ + "/accounts.db";
    const auto& pki = test_support::TestPki::instance();
    ServiceOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.database = database_;
    // The service presents the test authority's valid certificate, which the clients below are set
    // to trust.
    options.certificate_pem = pki.credentials(test_support::ServiceCertificate::valid).certificate_pem;
    options.key_pem = pki.credentials(test_support::ServiceCertificate::valid).private_key_pem;
    options.visitors = visitors;
    // The lowest hashing cost keeps registrations and logins quick.
    options.hash_cost = HashCost::minimum;
    options.idle_seconds = idle_seconds;
    options.sleep_seconds = sleep_seconds;
    std::string error;
    // The error text is dropped; a failed start shows only through ok().
    service_ = service_create(io_, options, &error);
    if (!service_) return;
    port_ = service_port(service_);
    // io_.run() keeps this thread serving the service until stop() posts service_stop and the run
    // returns.
    thread_ = std::thread([this] { io_.run(); });
}

void LocalService::stop()
{
    // Does nothing when called a second time or after a failed start, because no joinable thread
    // is left.
    if (!thread_.joinable()) return;
    // service_stop is posted so that it runs on the service's own thread, never alongside its
    // handlers. join then waits for io_.run() to return.
    net::post(io_, [this] { service_stop(service_); });
    thread_.join();
}

LocalService::~LocalService()
{
    // Joining first means no handler runs while service_destroy takes the service apart.
    stop();
    service_destroy(service_);
    if (!folder_.empty()) std::system(("rm -rf '" + folder_ + "'").c_str());
}

// Holds one client's state: a single-threaded io_context that runs only inside the calls below,
// the stream that connect makes, the lines split out of messages, and flags for the one read kept
// pending.
struct WsTestClient::Impl {
    net::io_context io{1};
    ssl::context tls{ssl::context::tls_client};
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws;
    beast::flat_buffer buffer;
    std::deque<std::string> lines;
    std::string partial;
    // Only one async_read may be pending on the stream, and read() checks this flag before
    // starting another.
    bool reading = false;
    bool ended = false;
    int close_code = -1;

    // Runs the io_context until done is set or the time is up; on a time-out the socket is
    // closed and the handler still runs, so nothing refers to a dead stack frame.
    bool run_until(const bool& done, int timeout_ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        // restart is needed because an earlier run left the io_context stopped once it ran out of
        // work.
        io.restart();
        while (!done && Clock::now() < deadline)
            io.run_one_for(deadline - Clock::now());
        return done;
    }

    // start receives a handler that records the error code and sets done. Returns true only when
    // the operation finished without error in time. On a time-out the socket is closed, so the
    // operation completes with an error and its handler, which refers to done and result on this
    // stack, runs before the return.
    bool complete(int timeout_ms, const std::function<void(std::function<void(error_code)>)>& start)
    {
        bool done = false;
        error_code result;
        start([&](error_code ec) {
            result = ec;
            done = true;
        });
        if (!run_until(done, timeout_ms)) {
            error_code ignored;
            beast::get_lowest_layer(*ws).socket().close(ignored);
            run_until(done, 2000);
            return false;
        }
        return !result;
    }

    // Keeps one read pending and re-arms itself from its own handler, so lines are collected
    // whenever any call runs the io_context. A message may hold several lines or part of one:
    // "A\nB" followed by "C\n" gives the lines A and BC.
    void read()
    {
        if (reading || ended || !ws) return;
        reading = true;
        ws->async_read(buffer, [this](error_code ec, size_t) {
            reading = false;
            if (ec) {
                ended = true;
                // Records a nonzero close reason, or 0 when the stream reports a close without a
                // code. A connection that simply breaks leaves -1.
                if (ws->reason().code != 0 || ec == websocket::error::closed) close_code = ws->reason().code;
                return;
            }
            // flat_buffer keeps its data contiguous, so one append takes the whole message, and
            // consume empties the buffer for the next read.
            partial.append(static_cast<const char*>(buffer.cdata().data()), buffer.size());
            buffer.consume(buffer.size());
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                lines.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
            read();
        });
    }
};

WsTestClient::WsTestClient() : impl_(std::make_unique<Impl>()) {}

// Closing the socket makes the pending read end with an error. Its handler refers to impl_, so the
// io_context runs briefly to let it finish while impl_ still exists.
WsTestClient::~WsTestClient()
{
    if (impl_->ws) {
        error_code ignored;
        beast::get_lowest_layer(*impl_->ws).socket().close(ignored);
        // The cancelled operations end; run_for returns as soon as none is left.
        impl_->io.restart();
        impl_->io.run_for(std::chrono::milliseconds(50));
    }
}

// Runs three stages, each bounded by WAIT_MS: the TCP connect, a TLS handshake checked against the
// test authority and the name localhost, then the WebSocket upgrade on target. Reading starts only
// after all three, so the service's first lines are queued from then on.
bool WsTestClient::connect(uint16_t port, std::string_view target)
{
    Impl& im = *impl_;
    const std::string& ca = test_support::TestPki::instance().ca_pem();
    im.tls.add_certificate_authority(net::buffer(ca));
    im.tls.set_verify_mode(ssl::verify_peer);
    im.ws.emplace(im.io, im.tls);
    SSL_set_tlsext_host_name(im.ws->next_layer().native_handle(), "localhost");
    im.ws->next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
    tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    std::string path(target);
    // Accepts messages of up to 1 << 20 = 1,048,576 bytes from the service.
    im.ws->read_message_max(1 << 20);
    if (!im.complete(WAIT_MS, [&](auto done) { beast::get_lowest_layer(*im.ws).async_connect(endpoint, done); }))
        return false;
    if (!im.complete(WAIT_MS, [&](auto done) { im.ws->next_layer().async_handshake(ssl::stream_base::client, done); }))
        return false;
    if (!im.complete(WAIT_MS, [&](auto done) { im.ws->async_handshake("localhost", path, done); })) return false;
    im.read();
    return true;
}

bool WsTestClient::send(std::string_view text)
{
    Impl& im = *impl_;
    // Returns false without writing when connect never succeeded or the connection has ended.
    if (!im.ws || im.ended) return false;
    // Set on every call. The whole text goes out as one message, even when it holds several lines.
    im.ws->text(true);
    return im.complete(WAIT_MS, [&](auto done) {
        im.ws->async_write(net::buffer(text.data(), text.size()), [done](error_code ec, size_t) { done(ec); });
    });
}

bool WsTestClient::send_binary(std::string_view data)
{
    Impl& im = *impl_;
    if (!im.ws || im.ended) return false;
    im.ws->binary(true);
    bool ok = im.complete(WAIT_MS, [&](auto done) {
        im.ws->async_write(net::buffer(data.data(), data.size()), [done](error_code ec, size_t) { done(ec); });
    });
    // Restored whether or not the write succeeded.
    im.ws->text(true);
    return ok;
}

// Queued lines are served first. Otherwise the io_context runs one handler at a time, calling
// read() each round to keep a read pending. Lines still queued after the connection has ended are
// still returned.
std::string WsTestClient::next_line(int timeout_ms)
{
    Impl& im = *impl_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    im.io.restart();
    while (im.lines.empty() && !im.ended && Clock::now() < deadline) {
        im.read();
        im.io.run_one_for(deadline - Clock::now());
    }
    if (im.lines.empty()) return "";
    std::string line = std::move(im.lines.front());
    im.lines.pop_front();
    return line;
}

// Lines before the match are discarded. The time left is recomputed each round, so the whole wait
// stays within timeout_ms. compare never matches a line shorter than prefix.
std::string WsTestClient::line_starting(std::string_view prefix, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) return "";
        std::string line = next_line(left);
        if (line.empty()) return "";
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
    }
}

// Stops at the deadline or when next_line gives "" on a time-out or an ended connection, so a call
// usually lasts about ms.
std::vector<std::string> WsTestClient::lines_for(int ms)
{
    std::vector<std::string> out;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0) break;
        std::string line = next_line(left);
        if (line.empty()) break;
        out.push_back(line);
    }
    return out;
}

// Lines received while waiting are discarded each round so they do not pile up. close_code_ is
// copied so that close_code() reports the last wait.
bool WsTestClient::wait_closed(int timeout_ms)
{
    Impl& im = *impl_;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    im.io.restart();
    while (!im.ended && Clock::now() < deadline) {
        im.lines.clear();
        im.read();
        im.io.run_one_for(deadline - Clock::now());
    }
    close_code_ = im.close_code;
    return im.ended;
}

// Returns the first AUTHOK or AUTHERR line, skipping others, or "" when a step fails or times out.
// id_ is parsed from the text after the three characters "ID ".
std::string WsTestClient::login(uint16_t port, std::string_view user, std::string_view password)
{
    if (!connect(port)) return "";
    std::string id = line_starting("ID ");
    if (id.empty()) return "";
    id_ = std::atoi(id.c_str() + 3);
    if (!send("AUTH LOGIN " + std::string(user) + " " + std::string(password) + "\n")) return "";
    for (;;) {
        std::string line = next_line();
        if (line.empty() || line.rfind("AUTHOK ", 0) == 0 || line.rfind("AUTHERR ", 0) == 0) return line;
    }
}

namespace {

// Sends one HTTP/1.1 request on a connected stream, starting the read inside the write's handler.
// run_for returns as soon as both operations are done, and otherwise after WAIT_MS. status stays 0
// when no response was read.
template <class Stream>
HttpAnswer exchange(net::io_context& io, Stream& stream, std::string_view method, std::string_view target,
                    std::string_view body, std::string_view content_type)
{
    HttpAnswer answer;
    http::request<http::string_body> req{http::string_to_verb(std::string(method)), std::string(target), 11};
    req.set(http::field::host, "localhost");
    // A POST always gets a content type and prepare_payload, so even an empty body is sent with
    // Content-Length: 0.
    if (!body.empty() || method == "POST") {
        req.set(http::field::content_type, std::string(content_type));
        req.body() = std::string(body);
        req.prepare_payload();
    }
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::async_write(stream, req, [&](error_code ec, size_t) {
        if (ec) return;
        http::async_read(stream, buffer, res, [&](error_code e, size_t) {
            if (!e) answer.status = static_cast<int>(res.result_int());
            answer.body = res.body();
        });
    });
    io.run_for(std::chrono::milliseconds(WAIT_MS));
    return answer;
}

}  // namespace

// Returns an empty answer, with status 0, when the connection or the TLS handshake fails. The peer
// check is the same as in connect.
HttpAnswer https_request(uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                         std::string_view content_type)
{
    net::io_context io;
    ssl::context tls{ssl::context::tls_client};
    tls.add_certificate_authority(net::buffer(test_support::TestPki::instance().ca_pem()));
    tls.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    beast::get_lowest_layer(stream).expires_after(std::chrono::milliseconds(WAIT_MS));
    error_code ec;
    beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return {};
    bool shaken = false;
    stream.async_handshake(ssl::stream_base::client, [&](error_code e) { shaken = !e; });
    io.run_for(std::chrono::milliseconds(WAIT_MS));
    if (!shaken) return {};
    // run_for left the io_context stopped, and restart lets exchange run it again.
    io.restart();
    return exchange(io, stream, method, target, body, content_type);
}

// Sends the same kind of request over plain TCP, to see how the service answers HTTP without TLS.
HttpAnswer plain_http_request(uint16_t port, std::string_view method, std::string_view target, std::string_view body)
{
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::milliseconds(WAIT_MS));
    error_code ec;
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port), ec);
    if (ec) return {};
    return exchange(io, stream, method, target, body, "application/x-www-form-urlencoded");
}

// Fields are joined without URL-encoding, so user and password must be plain letters and digits.
// The password is also sent as its own confirmation.
bool register_account(uint16_t port, std::string_view user, std::string_view password)
{
    std::string form = "username=" + std::string(user) + "&password=" + std::string(password) +
                       "&confirm=" + std::string(password);
    HttpAnswer a = https_request(port, "POST", "/account", form);
    return a.status == 200 && a.body.find("Account created") != std::string::npos;
}

}  // namespace service_test
