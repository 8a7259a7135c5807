// The system's monospace fonts, best match first: fontconfig's choice on Linux, the
// standard Windows faces on Windows.
#pragma once

constexpr int FONT_PATH_SIZE = 512;
constexpr int MAX_FONT_CANDIDATES = 4;

// Fills paths with up to max TrueType/OpenType files of the system's monospace family, in
// order of preference. Returns how many were found (0 when there are none). A path need not
// exist: the caller tries each in turn.
int find_monospace_fonts(char paths[][FONT_PATH_SIZE], int max);
