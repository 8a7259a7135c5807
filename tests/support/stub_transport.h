// A transport whose answers the test sets and whose calls it can see, for the logic above the
// transport: senders, the connection's life, the frame update, start-up and shutdown.
// stub_transport.cpp defines every winhttp_transport_ function, so a test that compiles it in
// keeps the real transport (its sockets and threads) out of the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace stub_transport {

struct Script {
    bool create_fails = false;  // winhttp_transport_create gives null
    bool connected = false;     // winhttp_transport_is_connected
    bool connecting = false;    // winhttp_transport_is_connecting
    int failures = 0;           // winhttp_transport_take_failure is true this many times
    bool start_result = true;   // winhttp_transport_start's answer
    bool send_result = true;    // winhttp_transport_send's answer
    std::string incoming;       // text winhttp_transport_receive hands out, then forgets

    int creates = 0, starts = 0, stops = 0, destroys = 0;
    int send_calls = 0;
    std::vector<std::string> sent;   // every accepted message, byte for byte
    int32_t recv_len_at_start = -1;  // g_recv_len when winhttp_transport_start was last called
    // How many raylib calls the stand-in had recorded when the transport was started,
    // stopped and destroyed: places the transport's life among the window and audio calls.
    size_t raylib_calls_at_start = 0, raylib_calls_at_stop = 0, raylib_calls_at_destroy = 0;
};

// The one transport, back to the defaults above.
Script& reset();
Script& script();

// The sent lines that begin with prefix ("POS ", "AUTH LOGIN ").
int sent_starting_with(const char* prefix);

}  // namespace stub_transport
