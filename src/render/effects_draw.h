// Drawing of the ambient effects, each at its place in the world frame.
#pragma once

#include <raylib.h>  // Camera3D

void draw_self_trail();                   // inside the 3D pass
void draw_particles();                    // inside the 3D pass
void draw_stars(const Camera3D& camera);  // screen pixels, after the 3D pass
void draw_screen_treatment();             // scan lines, film grain, vignette
void draw_flash_and_fade();               // the screen flash, then the spawn fade-in
