// The world frame's own layers: the background gradient, the frame camera and the 3D pass
// (axes, origin marker, other users, ping rings).
#pragma once

#include <raylib.h>  // Camera3D, Color

// Colour of background row j of a screen h pixels high.
Color gradient_color(int j, int h);
void draw_background(int w, int h);

// The frame camera at the smoothed own position, looking along yaw and pitch, with the
// target swayed by the breathing clock t.
Camera3D frame_camera(float t);

void draw_axes_and_origin(const Camera3D& camera);
void draw_users(const Camera3D& camera);
void draw_pings();
