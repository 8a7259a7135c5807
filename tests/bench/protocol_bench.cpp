// Throughput of the line protocol on the receiving side: bytes pushed into the transport's
// receive ring as its receive loop would, then net_receive cuts them into lines and applies
// each to the client's state. Reported as bytes per second of service text.
//
// The mix is one busy frame of a full world: a MOVE for each of 256 users, a PLAYERS list of
// the same 256, a few NAME and CHAT lines. The single-kind runs show what each line costs.
//
// The hostile runs give net_receive a whole frame's worth of text (just under 64 KB, all it
// takes in one call) of the lines that cost the most per byte: user lists with one entry or
// none, each of which sets the known users aside. Every run starts from a full table of 256.
#include <cstdio>
#include <cstring>  // strlen
#include <string>

#include <benchmark/benchmark.h>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "support/fake_raylib.h"

namespace {

enum Kind {
    MIX, MOVES, PLAYERS, CHAT_AND_NAMES,
    ONE_ENTRY_LISTS, EMPTY_LISTS, NEW_FULL_LISTS, UNKNOWN_PINGS, UNKNOWN_NAMES
};

// Whole lines, as many as fit in what one net_receive call takes.
constexpr size_t FRAME_TEXT_MAX = 65535;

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

// Lists of one user each (a different one every line) or of nobody, up to FRAME_TEXT_MAX.
std::string short_lists(bool with_entry) {
    std::string text;
    char line[128];
    for (int i = 0;; ++i) {
        int id = 1 + i % MAX_PLAYERS;
        if (with_entry) {
            std::snprintf(line, sizeof line, "PLAYERS %d,%.2f,%.2f,%.2f,%.2f\n", id,
                          coordinate(id, 0), coordinate(id, 1), coordinate(id, 2), heading(id));
        } else {
            std::snprintf(line, sizeof line, "PLAYERS \n");
        }
        if (text.size() + std::strlen(line) > FRAME_TEXT_MAX) return text;
        text += line;
    }
}

// Full lists of users none of whom the list before named: every entry searches the whole
// set-aside table in vain.
std::string new_full_lists() {
    std::string text;
    for (int round = 0;; ++round) {
        std::string line = "PLAYERS ";
        char entry[32];
        for (int i = 0; i < MAX_PLAYERS; ++i) {
            std::snprintf(entry, sizeof entry, "%s%d,0,0,0", i == 0 ? "" : ";",
                          (round % 2) * 1000 + 1000 + i);
            line += entry;
        }
        line += "\n";
        if (text.size() + line.size() > FRAME_TEXT_MAX) return text;
        text += line;
    }
}

// Short lines about ids no user has: each searches the whole table of 256 in vain.
std::string unknown_id_lines(const char* format) {
    std::string text;
    char line[64];
    for (int i = 0;; ++i) {
        std::snprintf(line, sizeof line, format, 300 + i % 9);  // the table holds 1..256
        if (text.size() + std::strlen(line) > FRAME_TEXT_MAX) return text;
        text += line;
    }
}

std::string frame_text(Kind kind) {
    switch (kind) {
        case MOVES: return moves();
        case PLAYERS: return players();
        case CHAT_AND_NAMES: return chat_and_names();
        case ONE_ENTRY_LISTS: return short_lists(true);
        case EMPTY_LISTS: return short_lists(false);
        case NEW_FULL_LISTS: return new_full_lists();
        case UNKNOWN_PINGS: return unknown_id_lines("PING %d\n");
        case UNKNOWN_NAMES: return unknown_id_lines("NAME %d|x\n");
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

    const bool hostile = state.range(0) >= ONE_ENTRY_LISTS;
    static Player full_table[MAX_PLAYERS];
    std::memcpy(full_table, gs.players, sizeof full_table);
    const int32_t full_count = gs.player_count;

    for (auto _ : state) {
        if (hostile) {
            state.PauseTiming();
            std::memcpy(gs.players, full_table, sizeof full_table);
            gs.player_count = full_count;
            state.ResumeTiming();
        }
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
    ->Arg(CHAT_AND_NAMES)
    ->Arg(ONE_ENTRY_LISTS)
    ->Arg(EMPTY_LISTS)
    ->Arg(NEW_FULL_LISTS)
    ->Arg(UNKNOWN_PINGS)
    ->Arg(UNKNOWN_NAMES)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
