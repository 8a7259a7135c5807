// The one interface font, loaded at start-up and used for every text.
#pragma once

#include <raylib.h>  // Font

extern Font g_font;

// The first of the system's monospace fonts that loads, or raylib's built-in one.
void load_interface_font();
// Releases a font loaded from a file; the built-in one is raylib's own and goes with the window.
void unload_interface_font();
