// Built-in visitors: a few members with no connection that fly slow loops around the
// origin, ping now and then and greet each newcomer in the chat, so that a lone user sees
// life in the world. The first one is a supporter, so its trail shows.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <random>

struct World;

constexpr int VISITORS_MAX = 4;

struct Visitors {
    World* world = nullptr;
    std::unique_ptr<boost::asio::steady_timer> timer;
    int count = 0;
    int slots[VISITORS_MAX] = {};
    double next_ping[VISITORS_MAX] = {};
    double started = 0;
    int next_greeter = 0;
    std::mt19937 random{std::random_device{}()};
    bool running = false;
};

void visitors_start(Visitors& v, World& w, boost::asio::io_context& io, int count);
void visitors_stop(Visitors& v);
