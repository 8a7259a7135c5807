// The frame's drawing primitives: the plain way for now.
#include "render/fast_draw.h"

bool g_fast_drawing;

bool fast_draw_start() { return false; }
void fast_draw_stop() {}

void scene_begin(const Camera3D&) {}
void scene_sphere(Vector3 centre, float radius, Color color) { DrawSphere(centre, radius, color); }
void scene_line(Vector3 from, Vector3 to, Color color) { DrawLine3D(from, to, color); }
void scene_end() {}

bool background_from_cache(int, int) { return false; }
bool scan_lines_from_cache(int, int) { return false; }
