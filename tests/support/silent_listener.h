// A loopback TCP listener that never speaks: the kernel accepts a client from its backlog,
// and the client's TLS handshake then waits for an answer that never comes.
#pragma once

#include <cstdint>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace test_support {

class SilentListener {
public:
    SilentListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (client_ >= 0) close(client_);
        if (listener_ >= 0) close(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const { return port_; }

    // True once a client has connected and its first TLS bytes have arrived.
    bool wait_for_client_hello(int timeout_ms = 10000) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, timeout_ms) != 1) return false;
        client_ = accept(listener_, nullptr, nullptr);
        if (client_ < 0) return false;
        pollfd hello{client_, POLLIN, 0};
        return poll(&hello, 1, timeout_ms) == 1;
    }

private:
    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
};

}  // namespace test_support
