// The line protocol: incoming bytes are cut into lines and applied to gs by net_receive;
// every client line is formatted and sent by one function here.
#pragma once

#include <cstdint>

constexpr int RECV_BUF_SIZE = 65536;

extern char g_recv_buf[RECV_BUF_SIZE];  // incoming text gathered into lines
extern int32_t g_recv_len;              // bytes held in g_recv_buf, 0..65535

// Drains the transport, applies every complete server line to gs in arrival order, then
// advances the other users by one frame. Called once per frame while gs.connected.
void net_receive(float dt);

// Applies one server line (without its line feed, NUL-terminated) to gs.
void handle_server_line(char* line);

// Client lines. Each is sent only while gs.connected is set; a refused send clears it.
// Returns true when the line was queued.
bool send_login(const char* user, const char* password);
bool send_logout();
bool send_change_password(const char* current, const char* next);
bool send_rename(const char* name);
bool send_chat(const char* text);
bool send_ping();
bool send_position(int32_t x, int32_t y, int32_t z, float yaw);

// What each server line does to gs, once handle_server_line has read its fields and found
// them acceptable (server_lines.cpp). Texts are cut to the field that stores them.
void apply_id(int32_t id);
void apply_spawn(int32_t x, int32_t y, int32_t z);
void apply_players_begin();  // a user list starts: the known users are set aside
void apply_players_entry(int32_t id, float x, float y, float z, float yaw);
void apply_chat(int32_t id, const char* name, const char* text, uint8_t flags);
void apply_name_ok(const char* name);
void apply_name_err(const char* message);
void apply_name(int32_t id, const char* name, uint8_t flags);
void apply_pos(int32_t x, int32_t y, int32_t z);
void apply_move(int32_t id, float x, float y, float z, float yaw);
void apply_ping(int32_t id);
void apply_notice(int32_t kind, const char* name);  // JOIN, LEAVE, SLEEP, WAKE
void apply_auth_ok(const char* name, int32_t x, int32_t y, int32_t z);
void apply_auth_err(const char* message);
void apply_chpass_ok();
void apply_chpass_err(const char* message);
void apply_logout();
