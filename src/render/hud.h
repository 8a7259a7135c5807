// The heads-up display over the world: each element is drawn at its own place in the frame
// order, from gs and the frame camera, and keeps no state.
#pragma once

#include <raylib.h>  // Camera3D

// The beacon, name plates, crosshair, own-name panel, compass panel and event notices.
void draw_hud_world(const Camera3D& camera, int w, int h);
// The frame rate, the key help and the version label.
void draw_hud_bottom_line(int w, int h);
// The dimming and panel shown while the connection is down.
void draw_connection_overlay(int w, int h);
// Arrows at the screen edge toward users within 50 units who are not well inside the screen.
void draw_edge_arrows(const Camera3D& camera, int w, int h);

// The smallest distance from the own drawn position to a user who is not asleep; false
// when there is no such user.
bool nearest_awake_distance(float* out);
