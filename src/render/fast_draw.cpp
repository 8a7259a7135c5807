// The frame's drawing primitives, the plain way or the fast way. The fast way keeps every
// pixel of the plain way: the cached layers are drawn once by the very calls the plain way
// makes each frame, into a texture of the window's size that is then copied one texel per
// pixel; a sphere is skipped only when it lies wholly outside the view, where it would
// cover no pixel.
#include "render/fast_draw.h"

#ifdef __linux__
#include <malloc.h>  // mallopt, M_TRIM_THRESHOLD
#endif

#include <cmath>  // tanf, sqrtf

#include "render/draw_math.h"
#include "render/scene.h"
#include "render/sphere_batch.h"

bool g_fast_drawing;

namespace {

constexpr double NEAR_PLANE = 0.05;   // raylib's clipping planes for every 3D camera
constexpr double FAR_PLANE = 1000.0;

// A layer that depends only on the window size, drawn once into a texture.
struct CachedLayer {
    RenderTexture2D target;
    int w, h;
};

CachedLayer g_background_layer;
CachedLayer g_scan_line_layer;

// The view of the frame's camera, for telling spheres that cannot touch the screen.
struct ViewVolume {
    Vector3 eye, forward, right, up;
    float tan_half_x, tan_half_y;
    float cos_x, cos_y;  // 1 / sqrt(1 + tan^2): scale of the side planes' distances
    bool ready;
};
ViewVolume g_view;

Vector3 normalized(Vector3 v) {
    float len = std::sqrt(v3_length_sq(v));
    return len > 0.0f ? Vector3{v.x / len, v.y / len, v.z / len} : Vector3{0, 0, 0};
}

Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// True only when the sphere lies wholly outside one of the view volume's planes, with a
// margin for rounding; anything doubtful is drawn.
bool outside_view(Vector3 centre, float radius) {
    if (!g_view.ready) return false;
    Vector3 rel = v3_sub(centre, g_view.eye);
    float z = v3_dot(rel, g_view.forward);
    float x = v3_dot(rel, g_view.right);
    float y = v3_dot(rel, g_view.up);
    float margin = radius * 1.01f + 0.01f;
    if (!(z == z && x == x && y == y)) return false;
    if (z < static_cast<float>(NEAR_PLANE) - margin) return true;
    if (z > static_cast<float>(FAR_PLANE) + margin) return true;
    if ((x - z * g_view.tan_half_x) * g_view.cos_x > margin) return true;
    if ((-x - z * g_view.tan_half_x) * g_view.cos_x > margin) return true;
    if ((y - z * g_view.tan_half_y) * g_view.cos_y > margin) return true;
    if ((-y - z * g_view.tan_half_y) * g_view.cos_y > margin) return true;
    return false;
}

void release(CachedLayer& layer) {
    if (layer.target.id != 0) UnloadRenderTexture(layer.target);
    layer = CachedLayer{};
}

// Makes the layer's texture for a w x h window when the size changed; false when there is
// none to draw (no size, or the texture could not be made).
bool refresh(CachedLayer& layer, int w, int h, void (*paint)(int, int)) {
    if (w <= 0 || h <= 0) return false;
    if (layer.target.id != 0 && layer.w == w && layer.h == h) return true;
    release(layer);
    layer.target = LoadRenderTexture(w, h);
    if (!IsRenderTextureValid(layer.target)) {
        layer = CachedLayer{};
        return false;
    }
    layer.w = w;
    layer.h = h;
    BeginTextureMode(layer.target);
    paint(w, h);
    EndTextureMode();
    return true;
}

// One texel per pixel; the texture is stored bottom row first.
void copy_to_screen(const CachedLayer& layer) {
    DrawTextureRec(layer.target.texture,
                   Rectangle{0, 0, static_cast<float>(layer.w), -static_cast<float>(layer.h)},
                   Vector2{0, 0}, WHITE);
}

void paint_background(int w, int h) {
    ClearBackground(Color{12, 12, 14, 255});
    for (int j = 0; j < h; j++) DrawLine(0, j, w, j, gradient_color(j, h));
}

// The rows are stored as they are drawn, (0, 0, 0, 8), over a clear texture; copying them
// with the usual blending then darkens the screen exactly as the rows themselves do.
void paint_scan_lines(int w, int h) {
    ClearBackground(Color{0, 0, 0, 0});
    BeginBlendMode(BLEND_ALPHA_PREMULTIPLY);  // colour 0 and alpha 8 land unchanged
    for (int y = 0; y < h; y += 3) DrawLine(0, y, w, y, Color{0, 0, 0, 8});
    EndBlendMode();
}

}  // namespace

bool fast_draw_start() {
#ifdef __linux__
    // Mesa allocates and frees large blocks for every draw; without this glibc hands them
    // back to the kernel each frame and takes page faults to get them again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    RenderTexture2D probe = LoadRenderTexture(4, 4);
    g_fast_drawing = IsRenderTextureValid(probe);
    if (probe.id != 0) UnloadRenderTexture(probe);
    if (g_fast_drawing) sphere_batch_start();  // without it spheres are drawn one by one
    return g_fast_drawing;
}

void fast_draw_stop() {
    release(g_background_layer);
    release(g_scan_line_layer);
    sphere_batch_stop();
    g_fast_drawing = false;
}

void scene_begin(const Camera3D& camera) {
    g_view.ready = false;
    if (!g_fast_drawing) return;
    int w = GetScreenWidth(), h = GetScreenHeight();
    if (w <= 0 || h <= 0) return;
    g_view.eye = camera.position;
    g_view.forward = normalized(v3_sub(camera.target, camera.position));
    g_view.right = normalized(cross(g_view.forward, camera.up));
    g_view.up = cross(g_view.right, g_view.forward);
    double tan_y = std::tan(static_cast<double>(camera.fovy) * DEG2RAD * 0.5);
    double tan_x = tan_y * static_cast<double>(w) / static_cast<double>(h);
    g_view.tan_half_x = static_cast<float>(tan_x);
    g_view.tan_half_y = static_cast<float>(tan_y);
    g_view.cos_x = static_cast<float>(1.0 / std::sqrt(1.0 + tan_x * tan_x));
    g_view.cos_y = static_cast<float>(1.0 / std::sqrt(1.0 + tan_y * tan_y));
    g_view.ready = v3_length_sq(g_view.right) > 0.5f;
}

void scene_sphere(Vector3 centre, float radius, Color color) {
    if (outside_view(centre, radius)) return;
    if (g_fast_drawing && sphere_batch_ready()) {
        sphere_batch_add(centre, radius, color);
    } else {
        DrawSphere(centre, radius, color);
    }
}

void scene_line(Vector3 from, Vector3 to, Color color) {
    if (g_fast_drawing) sphere_batch_flush();  // the spheres given before the line go under it
    DrawLine3D(from, to, color);
}

void scene_end() {
    if (g_fast_drawing) sphere_batch_flush();
    g_view.ready = false;
}

bool background_from_cache(int w, int h) {
    if (!g_fast_drawing || !refresh(g_background_layer, w, h, paint_background)) return false;
    copy_to_screen(g_background_layer);
    return true;
}

bool scan_lines_from_cache(int w, int h) {
    if (!g_fast_drawing || !refresh(g_scan_line_layer, w, h, paint_scan_lines)) return false;
    copy_to_screen(g_scan_line_layer);
    return true;
}
