// Throughput of the line protocol on the receiving side: bytes pushed into the transport's
// receive ring as its receive loop would, then net_receive cuts them into lines and applies
// each to the client's state. Reported as bytes per second of service text.
//
// The mix is one busy frame of a full world: a MOVE for each of 256 users, a PLAYERS list of
// the same 256, a few NAME and CHAT lines. The single-kind runs show what each line costs.
#include <cstdio>
#include <string>

#include <benchmark/benchmark.h>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "support/fake_raylib.h"

namespace {

enum Kind { MIX, MOVES, PLAYERS, CHAT_AND_NAMES };

// Positions and headings with the digits a live world has, not round numbers.
float coordinate(int id, int axis) {
    return static_cast<float>((id * 7919 + axis * 104729) % 200000) / 100.0f - 1000.0f;
}
float heading(int id) { return static_cast<float>(id % 628) / 100.0f - 3.14f; }

std::string moves() {
    std::string text;
    char line[128];
    for (int id = 1; id <= MAX_PLAYERS; ++id) {
        std::snprintf(line, sizeof line, "MOVE %d %.2f %.2f %.2f %.2f\n", id, coordinate(id, 0),
                      coordinate(id, 1), coordinate(id, 2), heading(id));
        text += line;
    }
    return text;
}

std::string players() {
    std::string text = "PLAYERS ";
    char entry[128];
    for (int id = 1; id <= MAX_PLAYERS; ++id) {
        std::snprintf(entry, sizeof entry, "%s%d,%.2f,%.2f,%.2f,%.2f", id == 1 ? "" : ";", id,
                      coordinate(id, 0), coordinate(id, 1), coordinate(id, 2), heading(id));
        text += entry;
    }
    return text + "\n";
}

std::string chat_and_names() {
    std::string text;
    char line[160];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(line, sizeof line, "NAME %d|wanderer_%d|%d\n", 10 + i * 31, i, i % 2);
        text += line;
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line, sizeof line,
                      "CHAT %d|wanderer_%d|anyone near the northern lights? meet at the old beacon|1\n",
                      10 + i * 31, i);
        text += line;
    }
    return text;
}

std::string frame_text(Kind kind) {
    switch (kind) {
        case MOVES: return moves();
        case PLAYERS: return players();
        case CHAT_AND_NAMES: return chat_and_names();
        case MIX: break;
    }
    return players() + moves() + chat_and_names();
}

void BM_ReceiveLines(benchmark::State& state) {
    fake::reset();
    fake::set_recording(false);
    gs = GameState{};
    gs.local.id = 100000;  // never among the users
    gs.connected = true;
    gs.transport = winhttp_transport_create_for("localhost", 1, "");
    g_recv_len = 0;
    if (gs.transport == nullptr) {
        state.SkipWithError("no transport");
        return;
    }
    const std::string text = frame_text(static_cast<Kind>(state.range(0)));
    const int32_t size = static_cast<int32_t>(text.size());
    // A full table first, as in a world with 256 users: every MOVE finds its user.
    const std::string table = players();
    transport_test_push_received(gs.transport, table.data(), static_cast<int32_t>(table.size()));
    net_receive(1.0f / 60.0f);

    for (auto _ : state) {
        transport_test_push_received(gs.transport, text.data(), size);
        net_receive(1.0f / 60.0f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["users"] = gs.player_count;
    state.counters["bytes_per_frame"] = size;
    winhttp_transport_destroy(gs.transport);
    gs = GameState{};
}

BENCHMARK(BM_ReceiveLines)
    ->ArgName("kind")
    ->Arg(MIX)
    ->Arg(MOVES)
    ->Arg(PLAYERS)
    ->Arg(CHAT_AND_NAMES);

}  // namespace

BENCHMARK_MAIN();
