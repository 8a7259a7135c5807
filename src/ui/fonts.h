// The one interface font, loaded at start-up and used for every text.
#pragma once

#include <raylib.h>  // Font

extern Font g_font;
