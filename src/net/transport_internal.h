// What the transport shows only to its tests: another endpoint and trust anchor, hooks that
// make races deterministic, and the parsing of the service host setting. The program itself
// never calls any of this.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/winhttp_transport.h"

// The service host setting split into host and port. An IPv6 literal is written in brackets
// ("[::1]:8443") and comes back without them. ok is false for an empty host, an empty or
// out-of-range port, or stray characters.
struct ServiceEndpoint {
    bool ok;
    std::string_view host;
    uint16_t port;
};

constexpr ServiceEndpoint parse_service_host(std::string_view text) {
    ServiceEndpoint fail{false, {}, 0};
    std::string_view host = text;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) return fail;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return fail;
    } else {
        size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            if (text.find(':', colon + 1) != std::string_view::npos) return fail;  // bare IPv6
            host = text.substr(0, colon);
            rest = text.substr(colon);
        }
    }
    if (host.empty()) return fail;
    uint32_t port = 443;
    if (!rest.empty()) {
        std::string_view digits = rest.substr(1);
        if (digits.empty() || digits.size() > 5) return fail;
        port = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return fail;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535) return fail;
    }
    return ServiceEndpoint{true, host, static_cast<uint16_t>(port)};
}

// A transport for another endpoint that trusts only the given authority (PEM, copied), not
// the system's store, so that tests depend on nothing outside themselves. Null on failure.
Transport* winhttp_transport_create_for(const char* host, uint16_t port,
                                        const char* trust_anchor_pem);

// While held, the sender thread leaves its queue and any closing handshake untouched (it
// still ends on destroy); releasing wakes it. This makes a full queue and the CLOSING state
// observable without racing the sender.
void transport_test_hold_sender(Transport* t, bool hold);

// Points in the sender's pass where a test can stop it with a message in hand: just after it
// took the message from the queue, and just after its send returned (still inside the call,
// before acting on the result). The sender waits there until the point is changed; use it
// without transport_test_hold_sender.
enum class SenderHold : int32_t { none = 0, after_take = 1, after_send = 2 };
void transport_test_hold_sender_at(Transport* t, SenderHold point);

// The next send counts as failed, whatever the socket says.
void transport_test_fail_next_send(Transport* t);

// Appends bytes to the receive ring exactly as the receive loop does, including ending the
// connection with failure when they do not fit.
void transport_test_push_received(Transport* t, const char* data, int32_t n);

// Shortens the wait for the upgrade answer of later connection attempts (0 restores it).
void transport_test_set_upgrade_timeout(Transport* t, int32_t ms);

// The raw state value, one of TRANSPORT_IDLE .. TRANSPORT_CLOSED.
int32_t transport_test_state(Transport* t);
