// A small blocking WebSocket client over TLS, shaped after the handful of operations the
// transport needs: a session, a connection to a host, an upgrade request, then a WebSocket
// that one thread receives on while another sends and closes.
//
// On Windows these are WinHTTP's own synchronous calls (ws_client_windows.cpp). Elsewhere
// (ws_client_linux.cpp) every socket operation of one connection runs on an I/O thread of its
// own (Boost.Beast over Asio and OpenSSL); the calls below post to it and wait. That is what
// makes a receive on one thread and a send or close on another safe: the stream itself is only
// ever touched by its I/O thread.
//
// Handles are released with ws_close, in the reverse order of their making. A WebSocket may be
// closed only when no ws_receive, ws_send_text or ws_shutdown on it is running.
#pragma once

#include <cstdint>

struct WsSession;     // TLS settings, trust anchors, user agent and time-outs
struct WsConnection;  // a host and port to reach; no network activity of its own
struct WsRequest;     // one upgrade attempt: owns the I/O thread until the upgrade hands it on
struct WsSocket;      // an open WebSocket

// What a receive returned, numbered as the transport's buffer types.
enum class WsBufferType : uint8_t {
    binary_message = 0,
    binary_fragment = 1,
    utf8_message = 2,
    utf8_fragment = 3,
    close = 4,
};

// On Windows only the system's store decides; the anchors below are for the other platforms.
struct WsTrust {
    bool system_store;          // trust the system's default verify paths
    const char* anchor_pem;     // further certificate authorities (PEM), or null
    int32_t anchor_pem_size;    // bytes of anchor_pem; 0 for none
};

// Null when the TLS context cannot be made or a trust anchor does not parse.
WsSession* ws_session_open(const char* user_agent, const WsTrust& trust);

// resolve: name lookup; connect: TCP connect plus TLS handshake; send: one message or close
// frame written; receive: the answer to the upgrade request. An open WebSocket has no receive
// time-out: it waits for the peer as long as the peer stays connected.
bool ws_session_set_timeouts(WsSession* session, int32_t resolve_ms, int32_t connect_ms,
                             int32_t send_ms, int32_t receive_ms);

// Host name or IP literal (IPv6 without brackets), port. Does no I/O.
WsConnection* ws_connect(WsSession* session, const char* host, uint16_t port);

// Only the verb "GET" exists for an upgrade; anything else is refused. Redirects are never
// followed and every request asks for the WebSocket upgrade.
WsRequest* ws_open_request(WsConnection* connection, const char* verb, const char* path);

// Looks the host up, connects and completes the TLS handshake (chain and host name verified).
bool ws_send_request(WsRequest* request);

// Sends the upgrade request and reads the answer's head. True when an answer arrived,
// whatever its status.
bool ws_receive_response(WsRequest* request);

// Ends the opening of a request from another thread: a ws_send_request or
// ws_receive_response running now gives up at once and returns false, as does any later one,
// and ws_complete_upgrade refuses. Returns without waiting. May run alongside those calls but
// not alongside or after ws_close of the request: the caller keeps the handle alive around it.
void ws_cancel(WsRequest* request);

// The HTTP status of the answer, 0 when none arrived.
int32_t ws_query_status(WsRequest* request);

// The WebSocket, when the answer was a valid 101 upgrade; null otherwise. The request handle
// must still be closed afterwards, and the WebSocket lives on without it.
WsSocket* ws_complete_upgrade(WsRequest* request);

// Blocks until data, a close from the peer, or an error. Pieces follow frame boundaries and
// are at most capacity bytes. On true, *type says what the bytes are; a close frame from the
// peer, and the end of a close handshake this side began, come back as WsBufferType::close.
bool ws_receive(WsSocket* websocket, char* buffer, uint32_t capacity, uint32_t* bytes_read,
                WsBufferType* type);

// Writes one whole text message in a single frame. False on error or when the write did not
// finish within the send time-out (the connection is then unusable). After a close frame from
// the peer a message is dropped, not failed: the receive reports that ending.
bool ws_send_text(WsSocket* websocket, const char* data, uint32_t length);

// Runs the closing handshake with the given status and returns when it has ended one way or
// the other (bounded by the send time-out). Only the first call on a WebSocket does anything.
void ws_shutdown(WsSocket* websocket, uint16_t status);

void ws_close(WsSession* session);
void ws_close(WsConnection* connection);
void ws_close(WsRequest* request);
void ws_close(WsSocket* websocket);
