// What each line from the service does to the client's state, once its fields are read.
#include <cstdio>   // snprintf
#include <cstring>  // memcpy, memset

#include <raylib.h>  // DisableCursor, EnableCursor

#include "core/game_state.h"
#include "net/protocol.h"
#include "ui/chat.h"
#include "world/effects.h"

namespace {

// The list before the last PLAYERS line, from which users it lists again keep their smoothed
// position, heading, name, flags and trail.
Player g_prev_players[MAX_PLAYERS];
int32_t g_prev_count;

template <size_t N>
void copy_text(char (&to)[N], const char* text) {
    std::snprintf(to, N, "%s", text);
}

template <size_t N>
void name_after_id(char (&to)[N], int32_t id) {
    std::snprintf(to, N, "Player %d", id);
}

Player* find_player(int32_t id) {
    for (int32_t i = 0; i < gs.player_count; ++i) {
        if (gs.players[i].id == id) return &gs.players[i];
    }
    return nullptr;
}

const Player* find_previous(int32_t id) {
    for (int32_t i = 0; i < g_prev_count; ++i) {
        if (g_prev_players[i].id == id) return &g_prev_players[i];
    }
    return nullptr;
}

// A user the client did not know: whole slot reset, so nobody inherits the look (flags,
// trail) of whoever held the slot before.
void place_new_player(Player& slot, int32_t id, float x, float y, float z, float yaw) {
    slot = Player{};
    slot.id = id;
    name_after_id(slot.name, id);
    slot.x = x;
    slot.y = y;
    slot.z = z;
    slot.yaw = yaw;
}

void set_target(Player& slot, float x, float y, float z, float yaw) {
    slot.target_x = x;
    slot.target_y = y;
    slot.target_z = z;
    slot.target_yaw = yaw;
    slot.idle_time = 0.0f;
}

struct Flash {
    float strength;
    Color color;
};

// Indexed by EventNotice kind.
constexpr Flash NOTICE_FLASH[] = {
    {0.3f, {100, 200, 100, 20}},  // joined
    {0.2f, {200, 100, 100, 15}},  // left
    {0.2f, {100, 100, 180, 12}},  // went offline
    {0.3f, {100, 200, 100, 20}},  // came online
};
static_assert(sizeof NOTICE_FLASH / sizeof NOTICE_FLASH[0] == EVENT_ONLINE + 1);

}  // namespace

void apply_id(int32_t id) {
    gs.local.id = id;
    if (gs.local.name[0] == '\0') name_after_id(gs.local.name, id);
}

void apply_spawn(int32_t x, int32_t y, int32_t z) {
    gs.local.x = x;
    gs.local.y = y;
    gs.local.z = z;
    // The view jumps with the user instead of gliding across the world.
    gs.local.draw_x = static_cast<float>(x);
    gs.local.draw_y = static_cast<float>(y);
    gs.local.draw_z = static_cast<float>(z);
}

void apply_players_begin() {
    // Only the used slots: the rest are never looked at, and a service that sends many short
    // lists in one frame would otherwise have the whole table copied for every one of them.
    std::memcpy(g_prev_players, gs.players, sizeof(Player) * static_cast<size_t>(gs.player_count));
    g_prev_count = gs.player_count;
    gs.player_count = 0;
}

void apply_players_entry(int32_t id, float x, float y, float z, float yaw) {
    if (gs.player_count >= MAX_PLAYERS || id == gs.local.id) return;
    Player& slot = gs.players[gs.player_count];
    // The list reorders slots, so a known user's record comes from the copy, never from
    // whatever the slot held.
    if (const Player* known = find_previous(id)) {
        slot = *known;
    } else {
        place_new_player(slot, id, x, y, z, yaw);
    }
    set_target(slot, x, y, z, yaw);
    gs.player_count += 1;
}

void apply_chat(int32_t id, const char* name, const char* text, uint8_t flags) {
    add_chat_message(id, name, text, flags);
}

void apply_name_ok(const char* name) {
    // The own name changes only when the service echoes it in a NAME line.
    char text[64];
    std::snprintf(text, sizeof text, "Name changed to %s", name);
    add_chat_message(0, "[System]", text, 0);
}

void apply_name_err(const char* message) { add_chat_message(0, "[Error]", message, 0); }

void apply_name(int32_t id, const char* name, uint8_t flags) {
    if (Player* p = find_player(id)) {
        copy_text(p->name, name);
        p->flags = flags;
    }
    if (id == gs.local.id) {
        copy_text(gs.local.name, name);
        gs.local.flags = flags;
    }
}

void apply_pos(int32_t x, int32_t y, int32_t z) {
    gs.local.x = x;
    gs.local.y = y;
    gs.local.z = z;
    // Movement not yet stepped was made from the old position; the view glides to the new one.
    gs.local.frac_x = 0.0f;
    gs.local.frac_y = 0.0f;
    gs.local.frac_z = 0.0f;
}

void apply_move(int32_t id, float x, float y, float z, float yaw) {
    if (id == gs.local.id) return;
    if (Player* p = find_player(id)) {
        set_target(*p, x, y, z, yaw);
        return;
    }
    if (gs.player_count >= MAX_PLAYERS) return;
    Player& slot = gs.players[gs.player_count];
    place_new_player(slot, id, x, y, z, yaw);
    set_target(slot, x, y, z, yaw);
    gs.player_count += 1;
}

void apply_ping(int32_t id) {
    float x, y, z;
    uint8_t flags;
    if (id == gs.local.id) {
        // The grid position: the ring marks where the service has the user, not where the
        // view is still gliding.
        x = static_cast<float>(gs.local.x);
        y = static_cast<float>(gs.local.y);
        z = static_cast<float>(gs.local.z);
        flags = gs.local.flags;
    } else if (const Player* p = find_player(id)) {
        x = p->x;
        y = p->y;
        z = p->z;
        flags = p->flags;
    } else {
        return;
    }
    int slot = 0;  // with every ring running, the first is replaced
    for (int i = 0; i < MAX_PINGS; ++i) {
        if (!gs.pings[i].active) {
            slot = i;
            break;
        }
    }
    gs.pings[slot] = PingPulse{true, x, y, z, 0.0f, flags};
}

void apply_notice(int32_t kind, const char* name) {
    for (EventNotice& e : gs.events) {
        if (e.active) continue;
        e.active = true;
        copy_text(e.name, name);
        e.kind = kind;
        e.age = 0.0f;
        g_screen_flash = NOTICE_FLASH[kind].strength;
        g_flash_color = NOTICE_FLASH[kind].color;
        return;
    }
    // All notices are showing: this one is dropped, flash included.
}

void apply_auth_ok(const char* name, int32_t x, int32_t y, int32_t z) {
    copy_text(gs.local.name, name);
    gs.login_pending = false;
    gs.login_status[0] = '\0';
    apply_spawn(x, y, z);
    gs.local.in_world = 1;
    DisableCursor();  // the mouse steers the view from now on
    g_spawn_fade_active = true;
    g_spawn_fade = 1.0f;
}

void apply_auth_err(const char* message) {
    copy_text(gs.login_status, message);
    gs.login_status_age = 0.0f;
    gs.login_pending = false;
}

void apply_chpass_ok() {
    gs.chpass_open = false;
    // Emptied whole, so no byte of an old password stays behind in the buffers.
    std::memset(gs.chpass_old, 0, sizeof gs.chpass_old);
    std::memset(gs.chpass_new, 0, sizeof gs.chpass_new);
    std::memset(gs.chpass_confirm, 0, sizeof gs.chpass_confirm);
    gs.chpass_old_len = gs.chpass_new_len = gs.chpass_confirm_len = 0;
    add_chat_message(0, "[System]", "Password changed successfully", 0);
}

void apply_chpass_err(const char* message) { copy_text(gs.chpass_status, message); }

void apply_logout() {
    gs.local.in_world = 0;
    gs.local.id = 0;
    gs.local.name[0] = '\0';
    gs.player_count = 0;
    gs.chat_count = 0;
    gs.menu_open = false;
    // Pings and notices are left to run out.
    EnableCursor();
}
