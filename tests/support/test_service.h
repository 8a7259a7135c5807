// A loopback TLS WebSocket service for tests and benchmarks, scripted call by call.
//
// It listens on 127.0.0.1 on an ephemeral port and presents a certificate from TestPki; a
// client that trusts TestPki::instance().ca_pem() and connects to "localhost" (or 127.0.0.1)
// gets a verified connection. The service runs on a thread of its own. Its methods are meant
// for one test thread; they may block for at most their time-out.
//
// Typical use:
//     TestService service;                    // or TestService({.upgrade = ...})
//     ASSERT_TRUE(service.start());
//     Transport* t = winhttp_transport_create_for("localhost", service.port(),
//                                                 service.trust_anchor_pem().c_str());
//     winhttp_transport_start(t);
//     ASSERT_TRUE(service.wait_for_open());
//     service.send_text("WELCOME\n");         // the client receives it
//     ASSERT_TRUE(service.wait_for_messages(1));
//     service.messages()[0];                  // what the client sent
//
// "The client" below means the most recent connection: the latest accepted one for drop(),
// the latest whose WebSocket opened for everything that sends or reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_pki.h"

namespace test_support {

// How the service answers an upgrade request.
enum class UpgradeAnswer {
    accept,        // 101: the WebSocket opens
    status_200,    // a plain 200 page, then the connection closes
    redirect_302,  // a redirect to https://localhost:<port>/elsewhere, then closes
    never,         // reads the request and stays silent until dropped
};

struct TestServiceOptions {
    ServiceCertificate certificate = ServiceCertificate::valid;
    UpgradeAnswer upgrade = UpgradeAnswer::accept;
    int receive_buffer_bytes = 0;  // SO_RCVBUF of accepted sockets; 0 keeps the system's
    uint16_t port = 0;             // the port on 127.0.0.1; 0 takes an ephemeral one
    // PEM files of a certificate chain and its key to present instead of TestPki's; both or
    // neither. Then `certificate` is not used.
    std::string certificate_file = {};
    std::string private_key_file = {};
};

// The upgrade request as the service read it.
struct SeenRequest {
    std::string method;
    std::string target;
    std::string host;
    std::string user_agent;
};

class TestService {
public:
    explicit TestService(TestServiceOptions options = {});
    ~TestService();  // drops every connection, then stops its thread
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    bool start();  // false when the PKI or the listening socket could not be made
    uint16_t port() const;
    static const std::string& trust_anchor_pem();  // the authority a client should trust

    // Counts over the service's life, and waits for them to reach a value. Waits return
    // false when the time-out passed first.
    int connections() const;     // TCP connections accepted
    int tls_failures() const;    // TLS handshakes that failed (e.g. the client refused us)
    int requests() const;        // HTTP requests read after a TLS handshake
    int websockets() const;      // WebSockets opened
    bool wait_for_connections(int count, int timeout_ms = 5000) const;
    bool wait_for_tls_failures(int count, int timeout_ms = 5000) const;
    bool wait_for_requests(int count, int timeout_ms = 5000) const;
    bool wait_for_open(int count = 1, int timeout_ms = 5000) const;  // websockets() >= count
    SeenRequest last_request() const;

    // To the client, in call order. Each returns once its frames are written (or, with
    // wait = false, at once); false when no WebSocket is open or the write failed.
    bool send_text(std::string_view text, bool wait = true);
    // One text message cut into frames at the given pieces; ping_between puts a ping frame
    // after the first piece.
    bool send_fragments(const std::vector<std::string>& pieces, bool ping_between = false);
    bool send_binary(std::string_view data);
    bool ping(int timeout_ms = 5000);  // true once the client's pong arrived
    bool send_close(uint16_t code = 1000);  // the closing handshake, begun by the service
    void drop();          // closes TCP at once: no close frame, no TLS close_notify
    void stop_reading();  // reads at most one more message from the client

    // From the client.
    std::vector<std::string> messages() const;  // its text messages, in order
    std::string received_text() const;          // the same, joined
    bool wait_for_messages(size_t count, int timeout_ms = 5000) const;
    bool wait_for_end(int timeout_ms = 5000) const;  // the client's WebSocket has ended
    int close_code() const;  // the code of the client's close frame; -1 when none came

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace test_support
