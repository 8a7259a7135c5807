// Loopback delay of one incoming line, from the test service handing it to its writer to
//  - winhttp_transport_receive returning its last byte (BM_ReceiveLatency), and
//  - net_receive having applied it to gs (BM_LineAppliedLatency),
// polled in a tight loop as a busy main thread would; a real frame adds the wait for the next
// frame on top. The median and tail are reported as counters (microseconds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/game_state.h"
#include "net/protocol.h"
#include "net/transport_internal.h"
#include "net/winhttp_transport.h"
#include "support/test_service.h"

namespace {

using Clock = std::chrono::steady_clock;

bool wait_until_open(Transport* t) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!winhttp_transport_is_connected(t)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

double percentile(std::vector<double>& sorted, double p) {
    size_t index = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}

void report_percentiles(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    if (micros.empty()) return;
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p90_us"] = percentile(micros, 0.90);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

// An open transport to a fresh test service, or null (the state is then marked skipped).
Transport* open_transport(benchmark::State& state, test_support::TestService& service) {
    if (!service.start()) {
        state.SkipWithError("the test service did not start");
        return nullptr;
    }
    Transport* t = winhttp_transport_create_for(
        "localhost", service.port(), test_support::TestService::trust_anchor_pem().c_str());
    if (t == nullptr || !winhttp_transport_start(t) || !wait_until_open(t) ||
        !service.wait_for_open()) {
        state.SkipWithError("the transport did not open");
        winhttp_transport_destroy(t);
        return nullptr;
    }
    return t;
}

void BM_ReceiveLatency(benchmark::State& state) {
    test_support::TestService service;
    Transport* t = open_transport(state, service);
    if (t == nullptr) return;

    const char line[] = "POS 1024 -512 77 1.57 PLAYER-0042\n";
    const int32_t length = static_cast<int32_t>(std::strlen(line));
    char buffer[256];
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));

    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        service.send_text(line, false);
        int32_t got = 0;
        while (got < length) {
            got += winhttp_transport_receive(t, buffer + got, static_cast<int32_t>(sizeof buffer) - got);
        }
        std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
        benchmark::DoNotOptimize(buffer);
    }

    report_percentiles(state, micros);
    winhttp_transport_destroy(t);
}

void BM_LineAppliedLatency(benchmark::State& state) {
    test_support::TestService service;
    Transport* t = open_transport(state, service);
    if (t == nullptr) return;
    gs = GameState{};
    g_recv_len = 0;
    gs.transport = t;
    gs.connected = true;

    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(state.max_iterations));
    int32_t id = 0;
    char line[32];
    for (auto _ : state) {
        id++;
        std::snprintf(line, sizeof line, "ID %d\n", id);
        Clock::time_point start = Clock::now();
        service.send_text(line, false);
        while (gs.local.id != id) net_receive(0.0f);
        std::chrono::duration<double> elapsed = Clock::now() - start;
        state.SetIterationTime(elapsed.count());
        micros.push_back(elapsed.count() * 1e6);
    }

    report_percentiles(state, micros);
    gs = GameState{};
    winhttp_transport_destroy(t);
}

BENCHMARK(BM_ReceiveLatency)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LineAppliedLatency)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
