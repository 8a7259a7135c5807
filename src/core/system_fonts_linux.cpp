// Asks fontconfig for the fonts a desktop uses for "monospace", as a terminal would.
#include "core/system_fonts.h"

#include <cstdio>   // snprintf
#include <cstring>  // strlen, strcasecmp

#include <fontconfig/fontconfig.h>

namespace {

// raylib rasterises TrueType and OpenType outlines; bitmap formats would fail to load.
bool is_outline_font(const char* path) {
    size_t n = std::strlen(path);
    if (n < 4) return false;
    const char* ext = path + n - 4;
    return strcasecmp(ext, ".ttf") == 0 || strcasecmp(ext, ".otf") == 0;
}

}  // namespace

int find_monospace_fonts(char paths[][FONT_PATH_SIZE], int max) {
    if (max <= 0) return 0;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return 0;

    int found = 0;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:style=Regular"));
    if (pattern != nullptr) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        if (set != nullptr) {
            for (int i = 0; i < set->nfont && found < max; i++) {
                int spacing = 0;
                FcChar8* file = nullptr;
                // Only fixed-width faces: the sorted list continues with proportional fallbacks.
                if (FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing) != FcResultMatch ||
                    spacing < FC_MONO) {
                    continue;
                }
                if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
                const char* path = reinterpret_cast<const char*>(file);
                if (!is_outline_font(path) || std::strlen(path) >= FONT_PATH_SIZE) continue;
                std::snprintf(paths[found], FONT_PATH_SIZE, "%s", path);
                found++;
            }
            FcFontSetDestroy(set);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return found;
}
