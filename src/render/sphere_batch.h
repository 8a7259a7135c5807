// Spheres drawn many at a time: one cached unit sphere holding exactly the vertices raylib's
// DrawSphere makes, drawn instanced with each sphere's centre, radius and colour, in the
// order the spheres were given. Needs the window's GL context.
#pragma once

#include <raylib.h>  // Color, Vector3

bool sphere_batch_start();  // loads the mesh and shader; false when they cannot be made
void sphere_batch_stop();

// Holds a sphere back; the held ones are drawn by sphere_batch_flush, in order, after what
// raylib's own batch holds.
void sphere_batch_add(Vector3 centre, float radius, Color color);
void sphere_batch_flush();
