// The client's one link to the service: a secure WebSocket run by two threads of its own.
// The main thread never blocks here: sends copy into a locked queue, receives copy out of a
// locked byte ring, and the queries are single atomic loads.
#pragma once

#include <cstdint>

struct Transport;

constexpr int TRANSPORT_IDLE = 0;        // created, never started
constexpr int TRANSPORT_CONNECTING = 1;  // the connection thread is opening the WebSocket
constexpr int TRANSPORT_OPEN = 2;        // open; sends are accepted
constexpr int TRANSPORT_CLOSING = 3;     // being torn down
constexpr int TRANSPORT_CLOSED = 4;      // the connection thread has finished

constexpr int RECV_RING_SIZE = 131072;
constexpr int RECV_CHUNK_SIZE = 8192;
constexpr int SEND_QUEUE_SLOTS = 256;
constexpr int SEND_MESSAGE_MAX = 512;

Transport* winhttp_transport_create();
bool winhttp_transport_start(Transport* t);
void winhttp_transport_stop(Transport* t);
void winhttp_transport_destroy(Transport* t);
bool winhttp_transport_is_connected(Transport* t);
bool winhttp_transport_is_connecting(Transport* t);
bool winhttp_transport_take_failure(Transport* t);
bool winhttp_transport_send(Transport* t, const char* data, uint32_t length);
int32_t winhttp_transport_receive(Transport* t, char* buffer, int32_t capacity);
