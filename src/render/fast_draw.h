// The frame's drawing primitives with two ways of drawing the same pixels: the plain way
// (one raylib call per element) and the fast way (the background's rows and the scan lines
// from small textures in one quad each, spheres instanced from one cached mesh, off-screen
// spheres skipped). The fast way is on only after fast_draw_start() found what it needs on
// the GPU; without it every primitive falls back to the plain call.
#pragma once

#include <raylib.h>  // Camera3D, Color, Vector3

extern bool g_fast_drawing;  // the fast way is in use

// Loads the sphere mesh, its shader and the layers' textures; true when the fast way can be
// used. Needs the window.
bool fast_draw_start();
void fast_draw_stop();  // releases what fast_draw_start and the caches loaded

// Inside the 3D pass. Spheres may be held back and drawn together; a line or the end of
// the pass draws the ones held first, so the order of the frame is kept.
void scene_begin(const Camera3D& camera);
void scene_sphere(Vector3 centre, float radius, Color color);
void scene_line(Vector3 from, Vector3 to, Color color);
void scene_end();

// Screen layers that depend only on the window size: true when they were drawn the fast
// way, in place of the rows.
bool background_from_texture(int w, int h);
bool scan_lines_from_texture(int w, int h);
