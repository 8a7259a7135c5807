// The stand-in's 3D mode and 3D drawing, and the world-to-screen projection computed as
// raylib computes it, so that tests can predict where a point lands on the screen.
#include <cmath>  // sqrtf, tan

#include "support/fake_raylib.h"

namespace fake {
namespace {

// raylib 6.0's default clipping planes for every 3D camera. The near plane only shows in the
// last bit of a projected position, which is why it matters here: with 0.01 about half of
// all projections came out one float step away from the real library's.
constexpr double CULL_NEAR = 0.05;
constexpr double CULL_FAR = 1000.0;

Vector3 subtract(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector stays zero rather than becoming NaN.
Vector3 normalize(Vector3 v) {
    float length = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length == 0.0f) length = 1.0f;
    float inverse = 1.0f / length;
    return {v.x * inverse, v.y * inverse, v.z * inverse};
}

// The glFrustum matrix; the extents come in double and the entries are made in float.
Matrix frustum(double left, double right, double bottom, double top, double near, double far) {
    Matrix m{};
    float rl = static_cast<float>(right - left);
    float tb = static_cast<float>(top - bottom);
    float fn = static_cast<float>(far - near);
    m.m0 = (static_cast<float>(near) * 2.0f) / rl;
    m.m5 = (static_cast<float>(near) * 2.0f) / tb;
    m.m8 = (static_cast<float>(right) + static_cast<float>(left)) / rl;
    m.m9 = (static_cast<float>(top) + static_cast<float>(bottom)) / tb;
    m.m10 = -(static_cast<float>(far) + static_cast<float>(near)) / fn;
    m.m11 = -1.0f;
    m.m14 = -(static_cast<float>(far) * static_cast<float>(near) * 2.0f) / fn;
    return m;
}

// The glOrtho matrix, in the same precision.
Matrix ortho(double left, double right, double bottom, double top, double near, double far) {
    Matrix m{};
    float rl = static_cast<float>(right - left);
    float tb = static_cast<float>(top - bottom);
    float fn = static_cast<float>(far - near);
    m.m0 = 2.0f / rl;
    m.m5 = 2.0f / tb;
    m.m10 = -2.0f / fn;
    m.m12 = -(static_cast<float>(left) + static_cast<float>(right)) / rl;
    m.m13 = -(static_cast<float>(top) + static_cast<float>(bottom)) / tb;
    m.m14 = -(static_cast<float>(far) + static_cast<float>(near)) / fn;
    m.m15 = 1.0f;
    return m;
}

// Column vector (x, y, z, w) multiplied by m.
Vector4 transform(Vector4 q, const Matrix& m) {
    return {m.m0 * q.x + m.m4 * q.y + m.m8 * q.z + m.m12 * q.w,
            m.m1 * q.x + m.m5 * q.y + m.m9 * q.z + m.m13 * q.w,
            m.m2 * q.x + m.m6 * q.y + m.m10 * q.z + m.m14 * q.w,
            m.m3 * q.x + m.m7 * q.y + m.m11 * q.z + m.m15 * q.w};
}

}  // namespace

// The view matrix: camera axes in the rows, the eye moved to the origin.
Matrix look_at(Vector3 eye, Vector3 target, Vector3 up) {
    Vector3 vz = normalize(subtract(eye, target));  // backward
    Vector3 vx = normalize(cross(up, vz));          // right
    Vector3 vy = cross(vz, vx);                     // up, already unit length
    Matrix m{};
    m.m0 = vx.x;
    m.m1 = vy.x;
    m.m2 = vz.x;
    m.m4 = vx.y;
    m.m5 = vy.y;
    m.m6 = vz.y;
    m.m8 = vx.z;
    m.m9 = vy.z;
    m.m10 = vz.z;
    m.m12 = -dot(vx, eye);
    m.m13 = -dot(vy, eye);
    m.m14 = -dot(vz, eye);
    m.m15 = 1.0f;
    return m;
}

// fovy is the vertical angle in degrees for a perspective camera and the view's height in
// world units for an orthographic one.
Matrix projection(const Camera3D& camera, int width, int height) {
    double aspect = static_cast<double>(width) / static_cast<double>(height);
    if (camera.projection == CAMERA_ORTHOGRAPHIC) {
        float top = camera.fovy / 2.0f;
        float right = static_cast<float>(top * aspect);
        return ortho(-right, right, -top, top, CULL_NEAR, CULL_FAR);
    }
    double top = CULL_NEAR * tan(static_cast<double>(camera.fovy * DEG2RAD) * 0.5);
    double right = top * aspect;
    return frustum(-right, right, -top, top, CULL_NEAR, CULL_FAR);
}

}  // namespace fake

using fake::Call;
using fake::Fn;
using fake::detail::check_3d;
using fake::detail::record;

// ---- raylib: projection -------------------------------------------------------------------

Matrix GetCameraMatrix(Camera camera) {
    return fake::look_at(camera.position, camera.target, camera.up);
}

// Normalised device coordinates to pixels, y growing downward. A point behind the camera
// lands wherever the division by w puts it; raylib does not test for it either.
Vector2 GetWorldToScreenEx(Vector3 position, Camera camera, int width, int height) {
    Matrix proj = fake::projection(camera, width, height);
    Matrix view = fake::look_at(camera.position, camera.target, camera.up);
    Vector4 p = fake::transform({position.x, position.y, position.z, 1.0f}, view);
    p = fake::transform(p, proj);
    Vector3 ndc = {p.x / p.w, -p.y / p.w, p.z / p.w};
    return {(ndc.x + 1.0f) / 2.0f * static_cast<float>(width),
            (ndc.y + 1.0f) / 2.0f * static_cast<float>(height)};
}

Vector2 GetWorldToScreen(Vector3 position, Camera camera) {
    return GetWorldToScreenEx(position, camera, GetScreenWidth(), GetScreenHeight());
}

// ---- raylib: 3D mode ----------------------------------------------------------------------

void BeginMode3D(Camera3D camera) {
    record(Fn::BeginMode3D).camera = camera;
    fake::WindowState& w = fake::detail::window_state();
    if (!w.drawing) fake::detail::note_misuse("BeginMode3D outside BeginDrawing/EndDrawing");
    if (w.in_mode_3d) fake::detail::note_misuse("BeginMode3D inside BeginMode3D");
    w.in_mode_3d = true;
}

void EndMode3D(void) {
    record(Fn::EndMode3D);
    fake::WindowState& w = fake::detail::window_state();
    if (!w.in_mode_3d) fake::detail::note_misuse("EndMode3D without BeginMode3D");
    w.in_mode_3d = false;
}

// ---- raylib: 3D drawing -------------------------------------------------------------------

namespace {

Call& solid(Fn fn, Vector3 at, Color color) {
    check_3d(fn);
    Call& c = record(fn);
    c.v[0] = at;
    c.color = color;
    return c;
}

}  // namespace

void DrawSphere(Vector3 centerPos, float radius, Color color) {
    solid(Fn::DrawSphere, centerPos, color).radius = radius;
}

void DrawSphereEx(Vector3 centerPos, float radius, int rings, int slices, Color color) {
    Call& c = solid(Fn::DrawSphereEx, centerPos, color);
    c.radius = radius;
    c.rings = rings;
    c.slices = slices;
}

void DrawSphereWires(Vector3 centerPos, float radius, int rings, int slices, Color color) {
    Call& c = solid(Fn::DrawSphereWires, centerPos, color);
    c.radius = radius;
    c.rings = rings;
    c.slices = slices;
}

void DrawLine3D(Vector3 startPos, Vector3 endPos, Color color) {
    solid(Fn::DrawLine3D, startPos, color).v[1] = endPos;
}

void DrawCircle3D(Vector3 center, float radius, Vector3 rotationAxis, float rotationAngle,
                  Color color) {
    Call& c = solid(Fn::DrawCircle3D, center, color);
    c.radius = radius;
    c.v[1] = rotationAxis;
    c.rotation = rotationAngle;
}

void DrawCube(Vector3 position, float width, float height, float length, Color color) {
    solid(Fn::DrawCube, position, color).v[1] = {width, height, length};
}

void DrawPoint3D(Vector3 position, Color color) { solid(Fn::DrawPoint3D, position, color); }
