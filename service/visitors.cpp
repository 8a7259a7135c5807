// The built-in visitors' flight, pings and greetings.
#include "visitors.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

#include "rules.h"
#include "world.h"

namespace {

// The flight timer fires every 50 ms, so each visitor moves 20 times a second.
constexpr double STEP_SECONDS = 0.05;

// Each visitor flies its own slow closed loop (a Lissajous figure) around the origin.
void place(Visitors& v, int i, double t, int32_t* x, int32_t* y, int32_t* z)
{
    // The radius grows by 7 per visitor, so visitor 0 circles at 14 and visitor 3 at 35, each one
    // wider than the one before.
    double r = 14.0 + 7.0 * i;
    double speed = 0.11 + 0.03 * i;
    // Speed rises from 0.11 to 0.20, and the phase offset of 1.7 per index keeps the visitors from
    // starting together.
    double a = t * speed + i * 1.7;
    *x = static_cast<int32_t>(std::lround(r * std::sin(a)));
    *z = static_cast<int32_t>(std::lround(r * std::cos(a * 0.8 + i)));
    *y = static_cast<int32_t>(std::lround(4.0 + 3.0 * std::sin(a * 1.3)));
    (void)v;
}

void step(Visitors& v)
{
    World& w = *v.world;
    double now = world_now(w);
    double t = now - v.started;
    for (int i = 0; i < v.count; ++i) {
        int32_t x, y, z, nx, ny, nz;
        place(v, i, t, &x, &y, &z);
        // The position one second ahead gives the direction of travel.
        place(v, i, t + 1.0, &nx, &ny, &nz);
        // Facing along the path: the client's heading (-sin yaw, -cos yaw) points there.
        float yaw = static_cast<float>(std::atan2(-(nx - x), -(nz - z)));
        // When the point one second ahead rounds to the same x and z, atan2 of two zeros gives no
        // real heading, so the old yaw is kept.
        if (nx == x && nz == z) yaw = w.members[v.slots[i]].yaw;
        world_visitor_move(w, v.slots[i], x, y, z, yaw);
        if (now >= v.next_ping[i]) {
            world_visitor_ping(w, v.slots[i]);
            // The next ping comes at a random time 12 to 40 seconds later.
            v.next_ping[i] = now + std::uniform_real_distribution<double>(12.0, 40.0)(v.random);
        }
    }
}

void schedule(Visitors& v)
{
    v.timer->expires_after(std::chrono::milliseconds(static_cast<int>(STEP_SECONDS * 1000)));
    v.timer->async_wait([&v](const boost::system::error_code& ec) {
        // Cancelling makes ec nonzero and ends the chain. The running check covers a wait that had
        // already completed.
        if (ec || !v.running) return;
        step(v);
        schedule(v);
    });
}

void greet(Visitors& v, int newcomer_slot)
{
    World& w = *v.world;
    const Member& m = w.members[newcomer_slot];
    // Members without a peer, such as the visitors themselves, are not greeted.
    if (!m.peer || v.count == 0) return;
    static const char* const greetings[] = {"Welcome, %s!", "Hello %s, nice to see you here.",
                                            "Hi %s! Click to ping, ESC for the menu.", "Good to have you, %s."};
    char text[96];
    int which = std::uniform_int_distribution<int>(0, 3)(v.random);
    snprintf(text, sizeof text, greetings[which], m.name.c_str());
    // Greeters take turns: with three visitors, newcomers are greeted by visitor 0, 1, 2, 0, and
    // so on.
    int greeter = v.slots[v.next_greeter % v.count];
    v.next_greeter += 1;
    int32_t id = m.id;
    std::string line = text;
    // A short pause, so the greeting arrives after the newcomer's world has faded in.
    auto timer = std::make_shared<boost::asio::steady_timer>(v.timer->get_executor(), std::chrono::milliseconds(1500));
    // The handler holds the shared timer, which keeps it alive until the wait ends.
    timer->async_wait([&v, timer, greeter, newcomer_slot, id, line](const boost::system::error_code& ec) {
        if (ec || !v.running) return;
        const Member& n = v.world->members[newcomer_slot];
        // Within 1.5 seconds the slot may have been freed or reused, so the id and in_world must
        // still match.
        if (n.used && n.id == id && n.in_world) world_visitor_chat(*v.world, greeter, line);
    });
}

}  // namespace

void visitors_start(Visitors& v, World& w, boost::asio::io_context& io, int count)
{
    v.world = &w;
    v.timer = std::make_unique<boost::asio::steady_timer>(io);
    v.started = world_now(w);
    v.running = true;
    // Clamping keeps i inside VISITOR_NAMES and the arrays.
    if (count > VISITORS_MAX) count = VISITORS_MAX;
    for (int i = 0; i < count; ++i) {
        int32_t x, y, z;
        place(v, i, 0, &x, &y, &z);
        int slot = world_add_visitor(w, VISITOR_NAMES[i], i == 0 ? FLAG_SUPPORTER : 0, x, y, z);
        // When the world is full, adding stops, and count holds only the visitors that were
        // placed.
        if (slot < 0) break;
        v.slots[v.count] = slot;
        // First pings are staggered at 5, 12, 19 and 26 seconds.
        v.next_ping[v.count] = v.started + 5.0 + 7.0 * i;
        v.count += 1;
    }
    // The world keeps a reference to v, so v must outlive the world's use of on_join.
    w.on_join = [&v](int slot) { greet(v, slot); };
    schedule(v);
}

void visitors_stop(Visitors& v)
{
    v.running = false;
    if (v.timer) v.timer->cancel();
}
