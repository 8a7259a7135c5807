// The shared world: who is connected, who is logged in and where, and every line of the
// protocol in both directions. Runs on the service's one I/O thread; the accounts thread
// only ever answers through a handler posted back to it.
//
// A member is one WebSocket connection (from its "ID" line on) or one built-in visitor.
// Members reach their connection through WsPeer, which the socket layer owns and which
// detaches itself (world_detach) before it goes away.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts.h"
#include "worker.h"

struct WsPeer;
using SharedText = std::shared_ptr<const std::string>;

// Implemented by the socket layer. peer_send queues one WebSocket text message: the bytes
// of *text except those in [skip_begin, skip_end), which lets one batch serve every member
// with the member's own line left out. A queue over its bound closes that connection.
void peer_send(WsPeer* peer, const SharedText& text, size_t skip_begin = 0, size_t skip_end = 0);
// Ends the connection at once (a flood, a bad frame).
void peer_close(WsPeer* peer);

constexpr int WORLD_SLOTS = 1100;         // connections with a WebSocket, plus visitors
constexpr int CLIENT_SHOWS_MAX = 256;     // other users a client can show
// Logged-in users at once (visitors among them): each of them sees every other one.
constexpr int WORLD_USERS_MAX = CLIENT_SHOWS_MAX + 1;
constexpr size_t CLIENT_LINE_MAX = 512;          // longest client line taken (the client's own limit)
constexpr double TICK_SECONDS = 0.05;     // MOVE batches go out every 50 ms
constexpr double MOVE_REFRESH = 2.0;      // an unmoved user is repeated this often
constexpr int32_t WORLD_EDGE = 100000;    // positions are kept within +-WORLD_EDGE per axis
constexpr double LINE_RATE = 120, LINE_BURST = 240;  // lines per second per connection
constexpr int FLOOD_LINES = 1000;         // lines within one second that end a connection
constexpr double CHAT_RATE = 1, CHAT_BURST = 5;
constexpr double PING_RATE = 2, PING_BURST = 2;

constexpr uint8_t FLAG_SUPPORTER = 1;
constexpr uint8_t FLAG_ASLEEP = 4;

struct Member {
    bool used = false;
    int32_t id = 0;
    WsPeer* peer = nullptr;          // null for a visitor
    std::string address;             // "ip:port", for the log and the failure count
    bool in_world = false;
    bool busy = false;               // a login, rename or password change is under way
    int64_t account = 0;
    std::string username;
    std::string name;                // display name
    uint8_t flags = 0;
    int32_t x = 0, y = 0, z = 0;
    float yaw = 0;
    bool moved = false;              // position changed since the last batch
    double last_move_sent = 0;
    double last_report = 0;          // last POS, for sleep
    double line_tokens = 0, chat_tokens = 0, ping_tokens = 0, tokens_time = 0;
    double flood_window = 0;
    int flood_lines = 0;
    int refusals_logged = 0;
    uint64_t lines = 0;
};

struct Failure {
    int count = 0;
    double last = 0;
};

struct World {
    boost::asio::io_context* io = nullptr;
    Worker* worker = nullptr;
    AccountDb* db = nullptr;
    HashCost cost = HashCost::interactive;
    std::vector<Member> members = std::vector<Member>(WORLD_SLOTS);
    int32_t next_id = 1;
    int users = 0;                   // members in the world
    double sleep_after = 30;         // seconds without a POS before a user is asleep
    std::unordered_map<std::string, Failure> failures;  // "u:name" and "a:address"
    std::function<void(int slot)> on_join;               // visitors greet newcomers
    std::function<double()> clock;                       // seconds; steady unless a test sets it
};

double world_now(const World& w);

// A new connection: its slot, after its "ID" line is queued; -1 when the world is full.
int world_attach(World& w, WsPeer* peer, const std::string& address);
// The connection has ended: the member leaves the world (others see "LEAVE") and its slot is
// free. Answers still coming from the accounts thread find the slot empty and are dropped.
void world_detach(World& w, int slot);
// One WebSocket text message from the member: one or more lines.
void world_message(World& w, int slot, std::string_view message);
// The 50 ms tick: MOVE batches and sleep.
void world_tick(World& w);
// A refused input, logged (a few per connection, then quiet).
void world_refuse(World& w, int slot, const char* reason);

// Visitors: members with no connection.
int world_add_visitor(World& w, const char* name, uint8_t flags, int32_t x, int32_t y, int32_t z);
void world_visitor_move(World& w, int slot, int32_t x, int32_t y, int32_t z, float yaw);
void world_visitor_ping(World& w, int slot);
void world_visitor_chat(World& w, int slot, std::string_view text);
