// A transport whose answers the test sets, for the send and connection-lifecycle logic.
// Linking it replaces the real transport: this file defines every winhttp_transport_ function,
// so the linker never takes the real transport's object from the client library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scripted {

struct Script {
    bool create_fails = false;   // winhttp_transport_create gives null
    bool connected = false;      // winhttp_transport_is_connected
    bool connecting = false;     // winhttp_transport_is_connecting
    int failures = 0;            // winhttp_transport_take_failure is true this many times
    bool start_result = true;    // winhttp_transport_start's answer
    bool send_result = true;     // winhttp_transport_send's answer

    int creates = 0;             // calls of winhttp_transport_create
    int starts = 0;              // calls of winhttp_transport_start
    int32_t recv_len_at_start = -1;  // g_recv_len when winhttp_transport_start was last called
    int send_calls = 0;
    std::vector<std::string> sent;   // messages accepted, byte for byte
};

// The one transport and its script, back to the defaults above.
Script& reset();
Script& script();

}  // namespace scripted
