// Placeholder for the WinHTTP WebSocket client: every connection attempt fails at once, so the
// Windows build links and runs without a network. Replaced by the WinHTTP implementation.
#include "net/ws_client.h"

WsSession* ws_session_open(const char*, const WsTrust&) { return nullptr; }
bool ws_session_set_timeouts(WsSession*, int32_t, int32_t, int32_t, int32_t) { return false; }
WsConnection* ws_connect(WsSession*, const char*, uint16_t) { return nullptr; }
WsRequest* ws_open_request(WsConnection*, const char*, const char*) { return nullptr; }
bool ws_send_request(WsRequest*) { return false; }
bool ws_receive_response(WsRequest*) { return false; }
void ws_cancel(WsRequest*) {}
int32_t ws_query_status(WsRequest*) { return 0; }
WsSocket* ws_complete_upgrade(WsRequest*) { return nullptr; }
bool ws_receive(WsSocket*, char*, uint32_t, uint32_t*, WsBufferType*) { return false; }
bool ws_send_text(WsSocket*, const char*, uint32_t) { return false; }
void ws_shutdown(WsSocket*, uint16_t) {}
void ws_close(WsSession*) {}
void ws_close(WsConnection*) {}
void ws_close(WsRequest*) {}
void ws_close(WsSocket*) {}
