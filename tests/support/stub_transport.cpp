// The scripted transport behind stub_transport.h.
#include "support/stub_transport.h"

#include <algorithm>  // min
#include <cstring>    // memcpy

#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/fake_raylib.h"

// The type the transport functions take as a handle; here it only wraps a Script, so every
// function below reads and writes state the test can see through script().
struct Transport {
    stub_transport::Script script;
};

namespace {
// The only instance: create hands out its address and reset() rewrites its script in place, so a
// pointer a test already holds stays valid.
Transport g_transport;
}

namespace stub_transport {

Script& reset() {
    g_transport.script = Script{};
    return g_transport.script;
}

Script& script() { return g_transport.script; }

int sent_starting_with(const char* prefix) {
    int n = 0;
    // rfind with start position 0 can only match at index 0, so this counts lines that begin with
    // prefix: "POS 1 2" counts for "POS ", "XPOS 1" does not.
    for (const std::string& line : g_transport.script.sent) n += line.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace stub_transport

Transport* winhttp_transport_create() {
    g_transport.script.creates += 1;
    // creates rises even when create_fails is set, so a test can see the attempt that gave null.
    return g_transport.script.create_fails ? nullptr : &g_transport;
}

bool winhttp_transport_start(Transport* t) {
    if (t == nullptr) return false;
    t->script.starts += 1;
    // Snapshots of g_recv_len and of the raylib call count at start; with those taken at stop and
    // destroy, a test can place the transport's life among other calls.
    t->script.recv_len_at_start = g_recv_len;
    t->script.raylib_calls_at_start = fake::calls().size();
    return t->script.start_result;
}

void winhttp_transport_stop(Transport* t) {
    if (t == nullptr) return;
    t->script.stops += 1;
    t->script.raylib_calls_at_stop = fake::calls().size();
}

void winhttp_transport_destroy(Transport* t) {
    if (t == nullptr) return;
    t->script.destroys += 1;
    t->script.raylib_calls_at_destroy = fake::calls().size();
}

bool winhttp_transport_is_connected(Transport* t) { return t != nullptr && t->script.connected; }

bool winhttp_transport_is_connecting(Transport* t) { return t != nullptr && t->script.connecting; }

bool winhttp_transport_take_failure(Transport* t) {
    if (t == nullptr || t->script.failures == 0) return false;
    t->script.failures -= 1;
    return true;
}

bool winhttp_transport_send(Transport* t, const char* data, uint32_t length) {
    if (t == nullptr) return false;
    t->script.send_calls += 1;
    // A refused send still counts in send_calls but is not stored in sent.
    if (!t->script.send_result) return false;
    t->script.sent.emplace_back(data, length);
    return true;
}

int32_t winhttp_transport_receive(Transport* t, char* buffer, int32_t capacity) {
    if (t == nullptr || buffer == nullptr || capacity <= 0) return 0;
    std::string& in = t->script.incoming;
    // Hands out at most capacity bytes and erases them from incoming, so longer text comes out
    // over several calls: 10 bytes with capacity 4 give 4, 4, 2, then 0.
    size_t n = std::min(in.size(), static_cast<size_t>(capacity));
    std::memcpy(buffer, in.data(), n);
    in.erase(0, n);
    return static_cast<int32_t>(n);
}
