// A steady run of world frames at full load allocates no heap memory: every malloc, calloc,
// realloc (and so every operator new) of the process is counted while update and draw run,
// with a transport of the test's own that hands out the same burst of lines each frame.
// The raylib stand-in records nothing meanwhile, as its log would grow.
#include <malloc.h>  // __libc_malloc and friends
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/update.h"
#include "net/protocol.h"
#include "net/winhttp_transport.h"
#include "support/fake_raylib.h"
#include "support/world_scenes.h"
#include "ui/fonts.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

// The burst of lines each frame: positions for a few users and a ping.
char g_burst[2048];
size_t g_burst_len;
size_t g_burst_left;

}  // namespace

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {
bool g_counting;
long g_allocations;
}  // namespace

extern "C" void* malloc(size_t size) {
    if (g_counting) g_allocations++;
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    if (g_counting) g_allocations++;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size) {
    if (g_counting) g_allocations++;
    return __libc_realloc(p, size);
}
#define QUILLMERE_COUNTING_ALLOCATOR 1
#endif

// ---- The test's transport: always open, every send accepted, the burst once per frame ----
struct Transport {
    int unused;
};
namespace {
Transport g_transport;
}
Transport* winhttp_transport_create() { return &g_transport; }
bool winhttp_transport_start(Transport*) { return true; }
void winhttp_transport_stop(Transport*) {}
void winhttp_transport_destroy(Transport*) {}
bool winhttp_transport_is_connected(Transport*) { return true; }
bool winhttp_transport_is_connecting(Transport*) { return false; }
bool winhttp_transport_take_failure(Transport*) { return false; }
bool winhttp_transport_send(Transport*, const char*, uint32_t) { return true; }
int32_t winhttp_transport_receive(Transport*, char* buffer, int32_t capacity) {
    size_t n = g_burst_left < static_cast<size_t>(capacity) ? g_burst_left : static_cast<size_t>(capacity);
    std::memcpy(buffer, g_burst + (g_burst_len - g_burst_left), n);
    g_burst_left -= n;
    return static_cast<int32_t>(n);
}

namespace {

TEST(Allocation, SteadyFramesAtFullLoadAllocateNothing) {
#ifndef QUILLMERE_COUNTING_ALLOCATOR
    GTEST_SKIP() << "the sanitizer owns malloc";
#else
    fake::reset();
    fake::set_recording(false);
    g_font = GetFontDefault();
    srand(1);
    make_stars();
    world_scenes::load(world_scenes::Kind::FullLoad);
    gs.transport = winhttp_transport_create();
    DisableCursor();  // free flight with the mouse captured
    g_recv_len = 0;

    g_burst_len = 0;
    for (int i = 0; i < 24; i++) {
        const Player& p = gs.players[i * 10];
        g_burst_len += static_cast<size_t>(std::snprintf(g_burst + g_burst_len, sizeof g_burst - g_burst_len,
                                                         "MOVE %d %.2f %.2f %.2f 0.5\n", p.id, p.x + 0.5, p.y, p.z));
    }
    g_burst_len += static_cast<size_t>(std::snprintf(g_burst + g_burst_len, sizeof g_burst - g_burst_len,
                                                     "PING %d\n", gs.players[3].id));

    // Only update and draw are counted. The stand-in's own frame turnover (in EndDrawing)
    // copies its input vectors; a run of bare frames with the same input measures that, and
    // the client's frames must allocate no more than it.
    auto bare_frame = [](int frame) {
        if (frame % 2 == 0) {
            fake::hold(KEY_W);
        } else {
            fake::release(KEY_W);
        }
        fake::move_mouse_by(3, 1);
        g_counting = true;
        BeginDrawing();
        EndDrawing();
        g_counting = false;
    };
    auto run_frame = [](int frame, bool count) {
        if (frame % 2 == 0) {
            fake::hold(KEY_W);
        } else {
            fake::release(KEY_W);
        }
        fake::move_mouse_by(3, 1);
        g_burst_left = g_burst_len;
        g_counting = count;
        update(GetFrameTime());
        draw();  // its EndDrawing begins the next frame in the stand-in
        g_counting = false;
    };
    for (int f = 0; f < 30; f++) run_frame(f, false);  // first frames may fill lazily made state

    g_allocations = 0;
    for (int f = 0; f < 120; f++) bare_frame(f);
    long stand_in = g_allocations;

    g_allocations = 0;
    for (int f = 0; f < 120; f++) run_frame(f, true);

    EXPECT_EQ(g_allocations - stand_in, 0) << stand_in << " of them are the stand-in's";
    EXPECT_GT(gs.player_count, 200);  // the world stayed full while it ran
    fake::set_recording(true);
#endif
}

}  // namespace
