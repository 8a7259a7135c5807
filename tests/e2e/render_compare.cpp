// The fast way of drawing keeps the plain way's pixels: each world scene is drawn both ways
// with the real raylib, from the same clocks and generator, and the shown frames are compared
// pixel by pixel (colour channels; the window's alpha is not shown). Exits 0 when every frame
// matches. With a directory as its one argument it saves both frames of each scene there.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/fast_draw.h"
#include "support/front_buffer.h"
#include "support/world_scenes.h"

namespace {

struct Size {
    int w, h;
};
// The usual window, and one whose height is odd and not a multiple of 3, so the background's
// halves and the scan lines' rows fall differently.
constexpr Size SIZES[] = {{1280, 800}, {1017, 643}};
// The frame rate label shows how fast the frames came, which differs between the two ways.
constexpr int FPS_LABEL_WIDTH = 120;
constexpr int FPS_LABEL_HEIGHT = 20;

std::vector<unsigned char> frame_of(world_scenes::Kind kind, bool fast, Size size) {
    g_fast_drawing = fast;
    world_scenes::load(kind);
    // Twice: the first fast frame also fills the caches, the second only uses them.
    world_scenes::rewind_clocks();
    draw();
    world_scenes::rewind_clocks();
    draw();
    return front_buffer::read(size.w, size.h);
}

// Draws every scene both ways at one window size; true when every frame matches.
bool compare_at(Size size, const char* shots) {
    const int W = size.w, H = size.h;
    const world_scenes::Kind kinds[] = {world_scenes::Kind::Empty, world_scenes::Kind::Typical,
                                        world_scenes::Kind::FullLoad};
    bool all_same = true;
    for (world_scenes::Kind kind : kinds) {
        std::vector<unsigned char> plain = frame_of(kind, false, size);
        std::vector<unsigned char> fast = frame_of(kind, true, size);
        long differing = 0;
        long first = -1;
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        for (size_t i = 0; i < plain.size(); i += 4) {
            int x = static_cast<int>(i / 4) % W, y = H - 1 - static_cast<int>(i / 4) / W;
            if (x < FPS_LABEL_WIDTH && y >= H - FPS_LABEL_HEIGHT) continue;  // timing, not drawing
            if (plain[i] != fast[i] || plain[i + 1] != fast[i + 1] || plain[i + 2] != fast[i + 2]) {
                if (first < 0) first = static_cast<long>(i / 4);
                differing++;
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
        long lit = 0;
        for (size_t i = 0; i < plain.size(); i += 4) lit += plain[i] > 20 || plain[i + 1] > 20 || plain[i + 2] > 20;
        std::printf("%d x %d %-10s %ld of %d pixels differ", W, H, world_scenes::name(kind), differing, W * H);
        if (first >= 0) std::printf(" (within x %d..%d, y %d..%d from the top)", x0, x1, y0, y1);
        std::printf("; %ld bright pixels\n", lit);
        all_same = all_same && differing == 0 && lit > 0;
        if (shots != nullptr) {
            std::string base = std::string(shots) + "/" + std::to_string(W) + "_" + std::to_string(static_cast<int>(kind));
            front_buffer::save_png(plain, W, H, (base + "_plain.png").c_str());
            front_buffer::save_png(fast, W, H, (base + "_fast.png").c_str());
        }
    }
    return all_same;
}

}  // namespace

int main(int argc, char** argv) {
    const char* shots = argc > 1 ? argv[1] : nullptr;
    world_scenes::open_window(SIZES[0].w, SIZES[0].h);
    if (!fast_draw_start()) {
        std::printf("FAIL: the fast way is not available\n");
        return 1;
    }

    bool all_same = true;
    for (Size size : SIZES) {
        SetWindowSize(size.w, size.h);
        for (int i = 0; i < 50 && (GetScreenWidth() != size.w || GetScreenHeight() != size.h); i++) {
            WaitTime(0.02);
            PollInputEvents();
        }
        if (GetScreenWidth() != size.w || GetScreenHeight() != size.h) {
            std::printf("FAIL: the window did not take the size %d x %d\n", size.w, size.h);
            return 1;
        }
        all_same = compare_at(size, shots) && all_same;
    }
    fast_draw_stop();
    CloseWindow();
    std::printf(all_same ? "PASS\n" : "FAIL\n");
    return all_same ? 0 : 1;
}
