// The stand-in's frame and 2D drawing: each call is checked against the frame's Begin/End
// pairs and recorded with its arguments. Nothing is rasterised.
#include "support/fake_raylib.h"

using fake::Call;
using fake::Fn;
using fake::detail::check_2d;
using fake::detail::record;

namespace {

// Widens the int position and size to the float Rectangle the Rec variants take, so a call from
// DrawRectangle is recorded with the same kind of value as one from DrawRectangleRec.
Rectangle rect_of(int x, int y, int width, int height) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height)};
}

// Same widening for a single int point, stored in the Call's float pos slots.
Vector2 point_of(int x, int y) { return {static_cast<float>(x), static_cast<float>(y)}; }

// Checks the call against the 2D drawing rules first, then records it with its colour; each caller
// fills the rest of its arguments into the returned Call.
Call& shape(Fn fn, Color color) {
    check_2d(fn);
    Call& c = record(fn);
    c.color = color;
    return c;
}

}  // namespace

// ---- raylib: frame and modes --------------------------------------------------------------

void BeginDrawing(void) {
    // The call is recorded before the check, so a nested BeginDrawing still appears in the call
    // list beside the misuse note; drawing is set either way.
    record(Fn::BeginDrawing);
    fake::WindowState& w = fake::detail::window_state();
    if (w.drawing) fake::detail::note_misuse("BeginDrawing inside BeginDrawing");
    w.drawing = true;
}

// Ends the frame as raylib's does, which polls the next frame's input here.
void EndDrawing(void) {
    // Recorded first, like BeginDrawing, so the call shows up even when it is misplaced.
    record(Fn::EndDrawing);
    fake::WindowState& w = fake::detail::window_state();
    if (!w.drawing) fake::detail::note_misuse("EndDrawing without BeginDrawing");
    if (w.in_mode_3d) fake::detail::note_misuse("EndDrawing inside BeginMode3D");
    // Both flags are cleared even after a misuse, so a missing EndMode3D or EndDrawing does not
    // leak into the next frame's checks; end_of_frame runs only after the flags are reset.
    w.drawing = false;
    w.in_mode_3d = false;
    fake::detail::end_of_frame();
}

// Goes through shape, so clearing outside a frame or inside 3D mode is checked like any 2D call.
void ClearBackground(Color color) { shape(Fn::ClearBackground, color); }

void BeginBlendMode(int mode) {
    // Checked like a shape before being recorded, with the mode kept in the Call's value field.
    check_2d(Fn::BeginBlendMode);
    record(Fn::BeginBlendMode).value = mode;
}

// Recorded with no check, and nothing tracks whether a blend mode is open, so an unpaired
// EndBlendMode raises no misuse.
void EndBlendMode(void) { record(Fn::EndBlendMode); }

void BeginScissorMode(int x, int y, int width, int height) {
    check_2d(Fn::BeginScissorMode);
    // The scissor area is stored in rect, the same field the rectangle calls use.
    record(Fn::BeginScissorMode).rect = rect_of(x, y, width, height);
}

// As with EndBlendMode, recorded without any check or pairing.
void EndScissorMode(void) { record(Fn::EndScissorMode); }

// ---- raylib: pixels, lines, rectangles ----------------------------------------------------

void DrawPixel(int posX, int posY, Color color) {
    shape(Fn::DrawPixel, color).pos[0] = point_of(posX, posY);
}

void DrawPixelV(Vector2 position, Color color) { shape(Fn::DrawPixelV, color).pos[0] = position; }

void DrawLine(int startPosX, int startPosY, int endPosX, int endPosY, Color color) {
    Call& c = shape(Fn::DrawLine, color);
    c.pos[0] = point_of(startPosX, startPosY);
    c.pos[1] = point_of(endPosX, endPosY);
}

void DrawLineV(Vector2 startPos, Vector2 endPos, Color color) {
    Call& c = shape(Fn::DrawLineV, color);
    c.pos[0] = startPos;
    c.pos[1] = endPos;
}

void DrawLineEx(Vector2 startPos, Vector2 endPos, float thick, Color color) {
    Call& c = shape(Fn::DrawLineEx, color);
    c.pos[0] = startPos;
    c.pos[1] = endPos;
    c.thick = thick;
}

void DrawRectangle(int posX, int posY, int width, int height, Color color) {
    shape(Fn::DrawRectangle, color).rect = rect_of(posX, posY, width, height);
}

void DrawRectangleV(Vector2 position, Vector2 size, Color color) {
    shape(Fn::DrawRectangleV, color).rect = {position.x, position.y, size.x, size.y};
}

void DrawRectangleRec(Rectangle rec, Color color) { shape(Fn::DrawRectangleRec, color).rect = rec; }

void DrawRectangleLines(int posX, int posY, int width, int height, Color color) {
    shape(Fn::DrawRectangleLines, color).rect = rect_of(posX, posY, width, height);
}

void DrawRectangleLinesEx(Rectangle rec, float lineThick, Color color) {
    Call& c = shape(Fn::DrawRectangleLinesEx, color);
    c.rect = rec;
    c.thick = lineThick;
}

void DrawRectangleRounded(Rectangle rec, float roundness, int segments, Color color) {
    Call& c = shape(Fn::DrawRectangleRounded, color);
    c.rect = rec;
    c.roundness = roundness;
    c.segments = segments;
}

void DrawRectangleGradientV(int posX, int posY, int width, int height, Color top, Color bottom) {
    // The first colour goes in color, as for every shape, and the second in color2.
    Call& c = shape(Fn::DrawRectangleGradientV, top);
    c.rect = rect_of(posX, posY, width, height);
    c.color2 = bottom;
}

void DrawRectangleGradientH(int posX, int posY, int width, int height, Color left, Color right) {
    Call& c = shape(Fn::DrawRectangleGradientH, left);
    c.rect = rect_of(posX, posY, width, height);
    c.color2 = right;
}

// ---- raylib: circles and triangles --------------------------------------------------------

void DrawCircle(int centerX, int centerY, float radius, Color color) {
    Call& c = shape(Fn::DrawCircle, color);
    c.pos[0] = point_of(centerX, centerY);
    c.radius = radius;
}

void DrawCircleV(Vector2 center, float radius, Color color) {
    Call& c = shape(Fn::DrawCircleV, color);
    c.pos[0] = center;
    c.radius = radius;
}

void DrawCircleLines(int centerX, int centerY, float radius, Color color) {
    Call& c = shape(Fn::DrawCircleLines, color);
    c.pos[0] = point_of(centerX, centerY);
    c.radius = radius;
}

void DrawRing(Vector2 center, float innerRadius, float outerRadius, float startAngle,
              float endAngle, int segments, Color color) {
    Call& c = shape(Fn::DrawRing, color);
    c.pos[0] = center;
    c.inner_radius = innerRadius;
    // The outer radius shares the radius field with the circle calls; only the inner one has its
    // own field.
    c.radius = outerRadius;
    c.start_angle = startAngle;
    c.end_angle = endAngle;
    c.segments = segments;
}

void DrawTriangle(Vector2 v1, Vector2 v2, Vector2 v3, Color color) {
    Call& c = shape(Fn::DrawTriangle, color);
    c.pos[0] = v1;
    c.pos[1] = v2;
    c.pos[2] = v3;
}

// ---- raylib: pure helpers the drawing code may use ----------------------------------------

Color ColorAlpha(Color color, float alpha) {
    // Alpha is clamped to 0..1 and then truncated, not rounded: 0.5 gives 127.5 and so 127, while
    // 1.5 is clamped to 1 and gives 255.
    if (alpha < 0.0f) alpha = 0.0f;
    if (alpha > 1.0f) alpha = 1.0f;
    color.a = static_cast<unsigned char>(alpha * 255.0f);
    return color;
}

// Identical to ColorAlpha here, with the same clamping and truncation.
Color Fade(Color color, float alpha) { return ColorAlpha(color, alpha); }

bool CheckCollisionPointRec(Vector2 point, Rectangle rec) {
    // Left and top edges are inside, right and bottom edges outside: for rec {10, 10, 20, 20}, x =
    // 10 hits but x = 30 misses.
    return point.x >= rec.x && point.x < rec.x + rec.width && point.y >= rec.y &&
           point.y < rec.y + rec.height;
}
