/*
 * Backs every transport call with one global Transport whose Script the test sets and reads. reset
 * restores the defaults and returns the script. create counts itself and hands out the global
 * unless create_fails is set. start and send count their calls and record what they saw, while the
 * query calls only read flags. Stop, destroy and receive do nothing.
 */
#include "scripted_transport.h"

#include "net/protocol.h"
#include "net/winhttp_transport.h"

struct Transport {
    scripted::Script script;
};

namespace {
Transport g_transport;
}

namespace scripted {

Script& reset() {
    g_transport.script = Script{};
    return g_transport.script;
}

Script& script() { return g_transport.script; }

}  // namespace scripted

Transport* winhttp_transport_create() {
    g_transport.script.creates += 1;
    return g_transport.script.create_fails ? nullptr : &g_transport;
}

bool winhttp_transport_start(Transport* t) {
    if (t == nullptr) return false;
    t->script.starts += 1;
    // Taken at start so a test can check the receive buffer's fill at the moment the connection
    // began.
    t->script.recv_len_at_start = g_recv_len;
    return t->script.start_result;
}

void winhttp_transport_stop(Transport*) {}
void winhttp_transport_destroy(Transport*) {}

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
    if (!t->script.send_result) return false;
    t->script.sent.emplace_back(data, length);
    return true;
}

int32_t winhttp_transport_receive(Transport*, char*, int32_t) { return 0; }
