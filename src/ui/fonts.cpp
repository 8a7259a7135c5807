// The interface font: the system's monospace face, or raylib's built-in one.
#include "ui/fonts.h"

Font g_font;
