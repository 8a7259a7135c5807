// Test clients for the world service, on Boost.Beast: a WebSocket client that collects the
// service's lines, an HTTPS request for the account page, and the in-process service itself.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "server.h"

namespace service_test {

constexpr int WAIT_MS = 5000;  // only a broken build waits this long

// The service on a thread of its own, on a free loopback port, with a fresh database in a
// temporary folder and a certificate from the test authority.
class LocalService {
public:
    explicit LocalService(int visitors = 0, int idle_seconds = 30, double sleep_seconds = 30);
    ~LocalService();
    bool ok() const { return service_ != nullptr; }
    uint16_t port() const { return port_; }
    const std::string& database() const { return database_; }
    const std::string& folder() const { return folder_; }
    void stop();

private:
    boost::asio::io_context io_{1};
    Service* service_ = nullptr;
    std::thread thread_;
    uint16_t port_ = 0;
    std::string folder_, database_;
};

// A WebSocket client. Every call waits at most its time-out; lines are the service's lines
// without their line feeds, in arrival order.
class WsTestClient {
public:
    WsTestClient();
    ~WsTestClient();
    bool connect(uint16_t port, std::string_view target = "/ws");
    bool send(std::string_view text);          // one text message
    bool send_binary(std::string_view data);
    // The next line, or "" after the time-out (the service never sends an empty line).
    std::string next_line(int timeout_ms = WAIT_MS);
    // Skips lines until one starts with prefix; returns it, or "" after the time-out.
    std::string line_starting(std::string_view prefix, int timeout_ms = WAIT_MS);
    // Every line that arrives within the given time.
    std::vector<std::string> lines_for(int ms);
    // True once the connection has ended (the service closed it); close_code() then tells why.
    bool wait_closed(int timeout_ms = WAIT_MS);
    int close_code() const { return close_code_; }
    int32_t id() const { return id_; }
    // connect, read "ID", send the login, and wait for AUTHOK (the AUTHOK line is returned).
    std::string login(uint16_t port, std::string_view user, std::string_view password);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    int close_code_ = -1;
    int32_t id_ = 0;
};

struct HttpAnswer {
    int status = 0;  // 0 when no answer came
    std::string body;
};

// One HTTPS request to the service (trusting the test authority), or a plain HTTP one.
HttpAnswer https_request(uint16_t port, std::string_view method, std::string_view target,
                         std::string_view body = {},
                         std::string_view content_type = "application/x-www-form-urlencoded");
HttpAnswer plain_http_request(uint16_t port, std::string_view method, std::string_view target,
                              std::string_view body = {});
// Makes an account through the account page; true when the page said so.
bool register_account(uint16_t port, std::string_view user, std::string_view password);

}  // namespace service_test
