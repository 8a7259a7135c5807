// The WebSocket layer on Windows: WinHTTP in synchronous mode. Each handle of the layer wraps
// one WinHTTP handle; TLS and the checking of the service's certificate are WinHTTP's own,
// against the Windows trust store.
#include "net/ws_client.h"

#include "core/windows_headers.h"
#include <winhttp.h>

#include <atomic>
#include <cstring>  // strcmp
#include <mutex>    // std::lock_guard
#include <new>      // std::nothrow

#include "net/transport_sync.h"  // Lock

// The receive time-out also bounds the wait for the upgrade answer as a whole: WinHTTP keeps
// that wait under an option of the request's own, which would otherwise stay at its default
// of 90 seconds.
struct WsSession {
    HINTERNET handle;
    DWORD receive_ms;
};

struct WsConnection {
    HINTERNET handle;
    DWORD receive_ms;
};

// A stop cancels a blocking step of the opening by closing the request handle from its own
// thread, which is how a synchronous WinHTTP call is ended early. The handle is taken out of
// the record first, so it is closed exactly once, by whichever side takes it.
struct WsRequest {
    std::atomic<HINTERNET> handle;
    std::atomic<bool> cancelled;
};

// shut is claimed by the first closing frame this side sends: the answer to the peer's close
// or the handshake the transport begins, whichever comes first. Frames go out one at a time
// under send_lock: the answer to a close is sent from the receiving thread, and WinHTTP
// allows one send on a WebSocket at a time (Wine's deadlocks on two).
struct WsSocket {
    HINTERNET handle;
    std::atomic<bool> shut;
    std::atomic<bool> peer_closed;  // the peer's close frame has arrived
    Lock send_lock;
};

namespace {

// A close frame with the status and no reason text, one frame at a time.
void send_close(WsSocket* websocket, USHORT status) {
    std::lock_guard<Lock> one_sender(websocket->send_lock);
    WinHttpWebSocketShutdown(websocket->handle, status, nullptr, 0);
}

// The status of the peer's close frame; false while none has arrived.
bool peer_close_status(WsSocket* websocket, USHORT* status) {
    BYTE reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH];
    DWORD reason_length = 0;
    return WinHttpWebSocketQueryCloseStatus(websocket->handle, status, reason, sizeof reason, &reason_length) ==
           NO_ERROR;
}

// UTF-8 to UTF-16 into a fixed buffer; false when it does not convert or fit.
template <int N>
bool widen(const char* text, wchar_t (&out)[N]) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, N);
    return n > 0;
}

// The request handle for a call, or null once the request was cancelled.
HINTERNET live_handle(WsRequest* request) {
    if (request == nullptr || request->cancelled.load()) return nullptr;
    return request->handle.load();
}

}  // namespace

WsSession* ws_session_open(const char* user_agent, const WsTrust& trust) {
    // Windows decides trust from its own store; a further anchor cannot be added to a
    // WinHTTP session, and nothing here loosens the check.
    (void)trust;
    wchar_t agent[128];
    if (user_agent == nullptr || !widen(user_agent, agent)) return nullptr;
    HINTERNET handle = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (handle == nullptr) return nullptr;
    WsSession* session = new (std::nothrow) WsSession{handle, 0};
    if (session == nullptr) WinHttpCloseHandle(handle);
    return session;
}

bool ws_session_set_timeouts(WsSession* session, int32_t resolve_ms, int32_t connect_ms,
                             int32_t send_ms, int32_t receive_ms) {
    if (session == nullptr ||
        WinHttpSetTimeouts(session->handle, resolve_ms, connect_ms, send_ms, receive_ms) == FALSE) {
        return false;
    }
    session->receive_ms = static_cast<DWORD>(receive_ms);
    return true;
}

WsConnection* ws_connect(WsSession* session, const char* host, uint16_t port) {
    wchar_t wide_host[256];
    if (session == nullptr || host == nullptr || !widen(host, wide_host)) return nullptr;
    HINTERNET handle = WinHttpConnect(session->handle, wide_host, port, 0);
    if (handle == nullptr) return nullptr;
    WsConnection* connection = new (std::nothrow) WsConnection{handle, session->receive_ms};
    if (connection == nullptr) WinHttpCloseHandle(handle);
    return connection;
}

WsRequest* ws_open_request(WsConnection* connection, const char* verb, const char* path) {
    wchar_t wide_path[256];
    if (connection == nullptr || verb == nullptr || std::strcmp(verb, "GET") != 0 ||
        path == nullptr || path[0] != '/' || !widen(path, wide_path)) {
        return nullptr;
    }
    HINTERNET handle = WinHttpOpenRequest(connection->handle, L"GET", wide_path, nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_SECURE);
    if (handle == nullptr) return nullptr;
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    bool configured =
        WinHttpSetOption(handle, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) != FALSE &&
        WinHttpSetOption(handle, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) != FALSE;
    DWORD answer_ms = connection->receive_ms;
    if (configured && answer_ms > 0) {
        configured = WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer_ms,
                                      sizeof answer_ms) != FALSE;
    }
    WsRequest* request = configured ? new (std::nothrow) WsRequest{} : nullptr;
    if (request == nullptr) {
        WinHttpCloseHandle(handle);
        return nullptr;
    }
    request->handle.store(handle);
    return request;
}

bool ws_send_request(WsRequest* request) {
    HINTERNET handle = live_handle(request);
    return handle != nullptr &&
           WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                              0, 0, 0) != FALSE &&
           !request->cancelled.load();
}

bool ws_receive_response(WsRequest* request) {
    HINTERNET handle = live_handle(request);
    return handle != nullptr && WinHttpReceiveResponse(handle, nullptr) != FALSE &&
           !request->cancelled.load();
}

void ws_cancel(WsRequest* request) {
    if (request == nullptr) return;
    request->cancelled.store(true);
    HINTERNET handle = request->handle.exchange(nullptr);
    if (handle != nullptr) WinHttpCloseHandle(handle);
}

int32_t ws_query_status(WsRequest* request) {
    HINTERNET handle = live_handle(request);
    if (handle == nullptr) return 0;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                            WINHTTP_NO_HEADER_INDEX) == FALSE) {
        return 0;
    }
    return static_cast<int32_t>(status);
}

WsSocket* ws_complete_upgrade(WsRequest* request) {
    // Some WinHTTP versions complete an "upgrade" on any answer: only a 101 is one.
    if (ws_query_status(request) != 101) return nullptr;
    HINTERNET handle = live_handle(request);
    if (handle == nullptr) return nullptr;
    HINTERNET websocket = WinHttpWebSocketCompleteUpgrade(handle, 0);
    if (websocket == nullptr) return nullptr;
    WsSocket* socket = new (std::nothrow) WsSocket{};
    if (socket != nullptr) socket->handle = websocket;
    if (socket == nullptr) WinHttpCloseHandle(websocket);
    return socket;
}

bool ws_receive(WsSocket* websocket, char* buffer, uint32_t capacity, uint32_t* bytes_read,
                WsBufferType* type) {
    if (websocket == nullptr || buffer == nullptr || bytes_read == nullptr || type == nullptr) {
        return false;
    }
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE buffer_type = WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE;
    if (WinHttpWebSocketReceive(websocket->handle, buffer, capacity, &read, &buffer_type) !=
        NO_ERROR) {
        return false;
    }
    *bytes_read = read;
    switch (buffer_type) {
    case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE: *type = WsBufferType::binary_message; break;
    case WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE: *type = WsBufferType::binary_fragment; break;
    case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE: *type = WsBufferType::utf8_message; break;
    case WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE: *type = WsBufferType::utf8_fragment; break;
    case WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE: *type = WsBufferType::close; break;
    default: return false;
    }
    // WinHTTP leaves the answer to the peer's close frame to its caller; without it the peer
    // would see the connection cut instead of a finished closing handshake.
    if (*type == WsBufferType::close) websocket->peer_closed.store(true);
    if (*type == WsBufferType::close && !websocket->shut.exchange(true)) {
        USHORT status = WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS;
        peer_close_status(websocket, &status);
        send_close(websocket, status);
    }
    return true;
}

bool ws_send_text(WsSocket* websocket, const char* data, uint32_t length) {
    if (websocket == nullptr || data == nullptr) return false;
    // After the peer's close a message is dropped, not failed, and the sender stays off the
    // send lock, which the answer to that close is waiting for.
    if (websocket->peer_closed.load()) return true;
    DWORD result = 0;
    {
        std::lock_guard<Lock> one_sender(websocket->send_lock);
        result = WinHttpWebSocketSend(websocket->handle, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                      const_cast<char*>(data), length);
    }
    if (result == NO_ERROR) return true;
    // A message overtaken by the peer's close frame is dropped, not failed: the receive
    // reports that ending, which is not a failure.
    USHORT status = 0;
    return peer_close_status(websocket, &status);
}

void ws_shutdown(WsSocket* websocket, uint16_t status) {
    if (websocket == nullptr || websocket->shut.exchange(true)) return;
    // Starts the closing handshake; the peer's answer ends the receive on the other thread.
    send_close(websocket, status);
}

void ws_close(WsSession* session) {
    if (session == nullptr) return;
    WinHttpCloseHandle(session->handle);
    delete session;
}

void ws_close(WsConnection* connection) {
    if (connection == nullptr) return;
    WinHttpCloseHandle(connection->handle);
    delete connection;
}

void ws_close(WsRequest* request) {
    if (request == nullptr) return;
    HINTERNET handle = request->handle.exchange(nullptr);
    if (handle != nullptr) WinHttpCloseHandle(handle);
    delete request;
}

void ws_close(WsSocket* websocket) {
    if (websocket == nullptr) return;
    WinHttpCloseHandle(websocket->handle);
    delete websocket;
}
