// Drawing of the ambient effects, each at its place in the world frame. W and H are the
// frame's screen size; the camera is the frame camera.
#pragma once

#include <raylib.h>  // Camera3D

void draw_self_trail(const Camera3D& camera);  // inside the 3D pass
void draw_particles();                         // inside the 3D pass
void draw_stars(const Camera3D& camera, int w, int h);  // screen pixels, after the 3D pass
void draw_screen_treatment(int w, int h);      // scan lines, film grain, vignette
void draw_flash_and_fade(int w, int h);        // the screen flash, then the spawn fade-in
