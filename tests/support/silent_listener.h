// A loopback TCP listener that never speaks: the kernel accepts a client from its backlog,
// and the client's TLS handshake then waits for an answer that never comes.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace test_support {

#if defined(_WIN32)
using ListenerSocket = SOCKET;
using AddressSize = int;
constexpr ListenerSocket NO_SOCKET = INVALID_SOCKET;
inline void close_socket(ListenerSocket s) { closesocket(s); }
// Lets wait_for_client_hello call poll unchanged on both platforms.
inline int poll(WSAPOLLFD* fds, ULONG n, int timeout_ms) { return WSAPoll(fds, n, timeout_ms); }
#else
using ListenerSocket = int;
using AddressSize = socklen_t;
constexpr ListenerSocket NO_SOCKET = -1;
inline void close_socket(ListenerSocket s) { close(s); }
#endif

class SilentListener {
public:
    SilentListener() {
#if defined(_WIN32)
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
#endif
        // The address leaves the port 0, so bind lets the system choose a free loopback port, read
        // back by getsockname.
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        AddressSize size = sizeof address;
        if (listener_ == NO_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 4) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            // A non-fatal test failure; port_ stays 0 and the object is still usable.
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~SilentListener() {
        if (client_ != NO_SOCKET) close_socket(client_);
        if (listener_ != NO_SOCKET) close_socket(listener_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    uint16_t port() const { return port_; }

    // True once a client has connected and its first TLS bytes have arrived.
    bool wait_for_client_hello(int timeout_ms = 10000) {
        // Waits for a pending connection, accepts it, then waits for its first bytes; each wait
        // may take the full timeout. The bytes are never read or answered, so the handshake
        // stalls.
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, timeout_ms) != 1) return false;
        client_ = accept(listener_, nullptr, nullptr);
        if (client_ == NO_SOCKET) return false;
        pollfd hello{client_, POLLIN, 0};
        return poll(&hello, 1, timeout_ms) == 1;
    }

private:
    ListenerSocket listener_ = NO_SOCKET;
    ListenerSocket client_ = NO_SOCKET;
    // Stays 0 unless the socket was bound and listening.
    uint16_t port_ = 0;
};

}  // namespace test_support
