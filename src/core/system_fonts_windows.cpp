// The monospace faces every Windows installation carries: Consolas, then Lucida Console.
#include "core/system_fonts.h"

#include <cstdio>  // snprintf

int find_monospace_fonts(char paths[][FONT_PATH_SIZE], int max) {
    static const char* const WINDOWS_FONTS[] = {
        "C:/Windows/Fonts/consola.ttf",
        "C:/Windows/Fonts/lucon.ttf",
    };
    int found = 0;
    for (const char* path : WINDOWS_FONTS) {
        if (found >= max) break;
        std::snprintf(paths[found], FONT_PATH_SIZE, "%s", path);
        found++;
    }
    return found;
}
