// The system's monospace fonts, found through fontconfig, best match first.
#pragma once

constexpr int FONT_PATH_SIZE = 512;
constexpr int MAX_FONT_CANDIDATES = 4;

// Fills paths with up to max TrueType/OpenType files of the system's monospace family, in
// fontconfig's order of preference. Returns how many were found (0 when fontconfig has none).
int find_monospace_fonts(char paths[][FONT_PATH_SIZE], int max);
