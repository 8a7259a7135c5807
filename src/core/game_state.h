// The one record of all client state that outlives a frame, and its plain-data parts.
// Only the main thread touches gs; see each field's trailing comment for its unit.
#pragma once

#include <cstdint>
#include <raylib.h>  // Texture2D

struct Transport;  // the WebSocket transport's own record (net/winhttp_transport.h)

constexpr int MAX_PLAYERS = 256;
constexpr int MAX_CHAT_LINES = 20;
constexpr int MAX_PINGS = 32;
constexpr int MAX_EVENTS = 8;
constexpr int NAME_SIZE = 24;           // 23 characters and the terminator
constexpr int PASSWORD_SIZE = 32;       // 31 characters
constexpr int CHAT_TEXT_SIZE = 96;      // 95 characters
constexpr int LOGIN_STATUS_SIZE = 128;  // 127 characters
constexpr int CHPASS_STATUS_SIZE = 64;  // 63 characters
constexpr int CHAT_TIME_SIZE = 8;       // "hh:mm"
constexpr int TRAIL_POINTS = 8;

// Flag bits the service sends for a user.
constexpr uint8_t FLAG_SUPPORTER = 1;
constexpr uint8_t FLAG_ASLEEP = 4;

// Kinds of EventNotice.
constexpr int EVENT_JOINED = 0;
constexpr int EVENT_LEFT = 1;
constexpr int EVENT_OFFLINE = 2;
constexpr int EVENT_ONLINE = 3;

struct LocalPlayer {
    int32_t in_world;             // 1 while the world is shown, 0 on the login screen
    int32_t id;                   // the service's id for this user
    char name[NAME_SIZE];         // display name
    uint8_t flags;                // FLAG_SUPPORTER, FLAG_ASLEEP
    int32_t x, y, z;              // authoritative grid position; y is up
    float draw_x, draw_y, draw_z; // smoothed position the view follows
    float frac_x, frac_z, frac_y; // movement not yet turned into grid steps, within (-1, 1)
    float yaw;                    // heading, radians; forward is (-sin yaw, 0, -cos yaw)
    float pitch;                  // look angle, radians, within [-1.4, 1.4]
};

struct Player {
    int32_t id;                                      // the service's id, key of every lookup
    char name[NAME_SIZE];                            // "Player <id>" until the service names the user
    float target_x, target_y, target_z, target_yaw;  // last reported position and heading
    float x, y, z;                                   // drawn position, gliding toward the target
    float yaw;                                       // heading kept with the slot, radians
    float idle_time;                                 // seconds since the last position report
    uint8_t flags;                                   // FLAG_SUPPORTER, FLAG_ASLEEP
    float trail_x[TRAIL_POINTS], trail_y[TRAIL_POINTS], trail_z[TRAIL_POINTS];  // trail ring
    int32_t trail_head;                              // ring index written next, 0..7
    float trail_timer;                               // seconds since the last trail tick
    float trail_strength;                            // 1 while moving, fades toward 0
    float last_sample_x, last_sample_y, last_sample_z;  // position at the last trail tick
};

struct ChatMessage {
    int32_t sender_id;          // 0 for lines the client makes itself
    char name[NAME_SIZE];       // sender's name, or a tag such as "[System]"
    char text[CHAT_TEXT_SIZE];  // the message
    char time[CHAT_TIME_SIZE];  // local arrival time, "hh:mm"
    float age;                  // seconds since arrival
    uint8_t flags;              // sender's flag bits
};

struct PingPulse {
    bool active;
    float x, y, z;  // the pinging user's position when the ping arrived
    float age;      // seconds since arrival; the ring ends at 0.6
    uint8_t flags;  // the pinging user's flag bits
};

struct EventNotice {
    bool active;
    char name[NAME_SIZE];  // the user concerned
    int32_t kind;          // EVENT_JOINED, EVENT_LEFT, EVENT_OFFLINE, EVENT_ONLINE
    float age;             // seconds since arrival; the notice ends at 4
};

struct GameState {
    LocalPlayer local;
    Player players[MAX_PLAYERS];
    int32_t player_count;  // live, packed slots of players

    // Connection
    Transport* transport;  // null until first created
    bool connected;        // open at the last poll and no send failed since
    float retry_timer;     // seconds until the next attempt; may go below 0
    int32_t retry_attempts;  // consecutive failures, the back-off exponent

    // Login form
    char login_user[NAME_SIZE];
    char login_pass[PASSWORD_SIZE];
    int32_t login_user_len;
    int32_t login_pass_len;
    int32_t login_focus;                  // 0 user name, 1 password
    char login_status[LOGIN_STATUS_SIZE]; // status or error line; empty for none
    float login_status_age;               // seconds since login_status was set
    bool login_pending;                   // a login is on its way; the form takes no keys

    // Change-password dialog
    bool chpass_open;
    char chpass_old[PASSWORD_SIZE];
    char chpass_new[PASSWORD_SIZE];
    char chpass_confirm[PASSWORD_SIZE];
    int32_t chpass_old_len, chpass_new_len, chpass_confirm_len;
    int32_t chpass_focus;                   // 0..2
    char chpass_status[CHPASS_STATUS_SIZE]; // error or status line; empty for none

    // Chat
    bool chat_input_active;
    char chat_input[CHAT_TEXT_SIZE];
    int32_t chat_input_len;
    ChatMessage chat_log[MAX_CHAT_LINES];  // oldest first
    int32_t chat_count;                    // 0..20
    int32_t chat_scroll;                   // lines scrolled back; never negative
    float chat_scale;                      // chat box height factor, 0.5..2.0

    // Ping rings
    PingPulse pings[MAX_PINGS];
    float ping_cooldown;  // seconds until the next ping may be sent; never negative

    // Event notices
    EventNotice events[MAX_EVENTS];

    // In-game menu
    bool menu_open;
    bool menu_name_editing;
    char menu_name[NAME_SIZE];
    int32_t menu_name_len;

    // Settings and screen flags
    float volume;    // drone volume, 0..1
    float ui_scale;  // scale factor of all 2D interface
    bool login_options_open;

    Texture2D logo;  // texture id 0 means no logo

    bool quit_requested;  // leave the main loop before the next frame
};

extern GameState gs;
