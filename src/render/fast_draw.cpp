// The frame's drawing primitives, the plain way or the fast way. The fast way keeps every
// pixel of the plain way: the background's rows and the scan lines come from textures of
// the very colours the rows are drawn in, one texel per pixel, in one quad each instead of a
// line per row; a sphere is skipped only when it lies wholly outside the view, where it
// would cover no pixel.
#include "render/fast_draw.h"

#ifdef __linux__
#include <malloc.h>  // mallopt, M_TRIM_THRESHOLD
#endif

#include <rlgl.h>  // the batch, colour blending

#include <cmath>  // tanf, sqrtf

#include "render/draw_math.h"
#include "render/scene.h"
#include "render/sphere_batch.h"

bool g_fast_drawing;

namespace {

constexpr double NEAR_PLANE = 0.05;   // raylib's clipping planes for every 3D camera
constexpr double FAR_PLANE = 1000.0;

// The background's rows as a texture one texel wide, made again when the height changes,
// and the scan lines' pattern of three rows, repeated down the screen.
struct Layers {
    Texture2D gradient;
    Texture2D scan_rows;
};
Layers g_layers;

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

void unload(Texture2D& texture) {
    if (texture.id != 0) UnloadTexture(texture);
    texture = Texture2D{};
}

// A texture from a column of colours, drawn texel for pixel (nearest texel, no filtering).
Texture2D column_texture(int h, Color (*color_of_row)(int row, int h), TextureWrap wrap) {
    Image column = GenImageColor(1, h, BLANK);
    for (int j = 0; j < h; j++) ImageDrawPixel(&column, 0, j, color_of_row(j, h));
    Texture2D texture = LoadTextureFromImage(column);
    UnloadImage(column);
    if (!IsTextureValid(texture)) return Texture2D{};
    SetTextureFilter(texture, TEXTURE_FILTER_POINT);
    SetTextureWrap(texture, wrap);
    return texture;
}

Color scan_row_color(int row, int) { return row == 0 ? Color{0, 0, 0, 8} : Color{0, 0, 0, 0}; }

// The texture's rows stretched over the screen, or repeated down it with repeat wrapping.
void draw_column(const Texture2D& texture, int w, int h) {
    DrawTexturePro(texture, Rectangle{0, 0, 1, static_cast<float>(h)},
                   Rectangle{0, 0, static_cast<float>(w), static_cast<float>(h)}, Vector2{0, 0}, 0.0f, WHITE);
}

}  // namespace

bool fast_draw_start() {
#ifdef __linux__
    // Mesa allocates and frees large blocks for every draw; without this glibc hands them
    // back to the kernel each frame and takes page faults to get them again.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // Without shaders (no GPU) there is no fast way: every primitive is the plain call.
    g_fast_drawing = sphere_batch_start();
    if (!g_fast_drawing) return false;
    g_layers.scan_rows = column_texture(3, scan_row_color, TEXTURE_WRAP_REPEAT);
    if (g_layers.scan_rows.id == 0) fast_draw_stop();
    return g_fast_drawing;
}

void fast_draw_stop() {
    unload(g_layers.gradient);
    unload(g_layers.scan_rows);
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
    if (g_fast_drawing) {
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

bool background_from_texture(int w, int h) {
    if (!g_fast_drawing || w <= 0 || h <= 0) return false;
    if (g_layers.gradient.id == 0 || g_layers.gradient.height != h) {
        unload(g_layers.gradient);
        g_layers.gradient = column_texture(h, gradient_color, TEXTURE_WRAP_CLAMP);
        if (g_layers.gradient.id == 0) return false;
    }
    // Every texel is opaque, so blending would give the texel itself: it is left off.
    rlDrawRenderBatchActive();
    rlDisableColorBlend();
    draw_column(g_layers.gradient, w, h);
    rlDrawRenderBatchActive();
    rlEnableColorBlend();
    return true;
}

// The rows are (0, 0, 0, 8) and clear between: premultiplied blending treats colour 0 as
// the usual blending does, and a clear texel leaves the pixel as it was.
bool scan_lines_from_texture(int w, int h) {
    if (!g_fast_drawing || w <= 0 || h <= 0) return false;
    BeginBlendMode(BLEND_ALPHA_PREMULTIPLY);
    draw_column(g_layers.scan_rows, w, h);
    EndBlendMode();
    return true;
}
