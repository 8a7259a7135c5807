// The interface font: the system's monospace face, or raylib's built-in one.
#include "ui/fonts.h"

#include "core/system_fonts.h"

Font g_font;

namespace {

constexpr int FONT_RASTER_SIZE = 32;  // pixels; the screens scale it
constexpr int FONT_GLYPHS = 256;      // code points 32..287, raylib's set without a list

bool g_font_from_file;  // g_font was loaded from a file, not raylib's built-in one

}  // namespace

void load_interface_font() {
    char paths[MAX_FONT_CANDIDATES][FONT_PATH_SIZE];
    int n = find_monospace_fonts(paths, MAX_FONT_CANDIDATES);
    g_font = Font{};
    for (int i = 0; i < n && g_font.texture.id == 0; i++) {
        g_font = LoadFontEx(paths[i], FONT_RASTER_SIZE, nullptr, FONT_GLYPHS);
    }
    g_font_from_file = g_font.texture.id != 0;
    if (!g_font_from_file) g_font = GetFontDefault();
    SetTextureFilter(g_font.texture, TEXTURE_FILTER_BILINEAR);
}

void unload_interface_font() {
    if (g_font_from_file) UnloadFont(g_font);
    g_font_from_file = false;
}
