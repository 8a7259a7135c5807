// Cost of the drone on the audio thread: one callback's worth of frames (raylib asks for a few
// thousand at a time). The figure to read is time per frame against the 22.7 us a frame lasts.
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/drone.h"

namespace {

void BM_DroneFill(benchmark::State& state) {
    const unsigned frames = static_cast<unsigned>(state.range(0));
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    DroneClock clock{0};
    for (auto _ : state) {
        drone_fill(clock, out.data(), frames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

BENCHMARK(BM_DroneFill)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
