// Placeholder for the Windows font lookup: no system font is offered, so the interface uses
// its built-in font. Replaced by the lookup in the Windows fonts folder.
#include "core/system_fonts.h"

int find_monospace_fonts(char[][FONT_PATH_SIZE], int) { return 0; }
