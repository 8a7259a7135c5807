// Frame times of the world drawn with the real raylib (run under Xvfb, frame cap off): the
// empty world, a typical one and the full load, each drawn the plain way and the fast way in
// one run. Prints the median of each. With a directory as its one argument it also saves the
// last fast frame of each scene there as a PNG, to look at.
#include <malloc.h>  // mallopt

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>  // clock_gettime
#include <string>
#include <vector>

#include "render/fast_draw.h"
#include "support/front_buffer.h"
#include "support/world_scenes.h"

namespace {

constexpr int W = 1280;
constexpr int H = 800;
constexpr int WARM_UP_FRAMES = 10;

int frames_for(world_scenes::Kind kind) { return kind == world_scenes::Kind::FullLoad ? 60 : 200; }

// CPU time of the whole process (the renderer's own threads included), milliseconds: on a
// machine shared with other work it says what a frame costs when wall time cannot.
double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Timing {
    double wall_ms, cpu_ms;  // medians per frame
};

Timing median_frame(world_scenes::Kind kind) {
    world_scenes::load(kind);
    std::vector<double> wall, cpu;
    int n = frames_for(kind);
    for (int i = 0; i < WARM_UP_FRAMES + n; i++) {
        double cpu_start = process_cpu_ms();
        auto start = std::chrono::steady_clock::now();
        draw();
        auto end = std::chrono::steady_clock::now();
        double cpu_end = process_cpu_ms();
        if (i < WARM_UP_FRAMES) continue;
        wall.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        cpu.push_back(cpu_end - cpu_start);
    }
    return Timing{median(wall), median(cpu)};
}

}  // namespace

int main(int argc, char** argv) {
    const char* shots = argc > 1 ? argv[1] : nullptr;
    world_scenes::open_window(W, H);

    const world_scenes::Kind kinds[] = {world_scenes::Kind::Empty, world_scenes::Kind::Typical,
                                        world_scenes::Kind::FullLoad};
    Timing plain[3], fast[3];
    g_fast_drawing = false;
    for (int i = 0; i < 3; i++) plain[i] = median_frame(kinds[i]);
    if (!fast_draw_start()) {
        std::fprintf(stderr, "the fast way is not available here\n");
        return 1;
    }
    for (int i = 0; i < 3; i++) {
        fast[i] = median_frame(kinds[i]);
        if (shots != nullptr) {
            std::string path = std::string(shots) + "/render_" + std::to_string(i) + ".png";
            front_buffer::save_png(front_buffer::read(W, H), W, H, path.c_str());
        }
    }

    std::printf("median per frame at %d x %d, frame cap off: wall time, and process CPU time\n", W, H);
    std::printf("%-10s %10s %10s %8s   %10s %10s %8s\n", "scene", "plain ms", "fast ms", "speed-up",
                "plain cpu", "fast cpu", "speed-up");
    for (int i = 0; i < 3; i++) {
        std::printf("%-10s %10.2f %10.2f %7.2fx   %10.2f %10.2f %7.2fx\n", world_scenes::name(kinds[i]),
                    plain[i].wall_ms, fast[i].wall_ms, plain[i].wall_ms / fast[i].wall_ms, plain[i].cpu_ms,
                    fast[i].cpu_ms, plain[i].cpu_ms / fast[i].cpu_ms);
    }
    fast_draw_stop();
    CloseWindow();
    return 0;
}
