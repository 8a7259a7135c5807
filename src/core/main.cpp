// Quillmere: the desktop client of a small shared online world.
#include <raylib.h>  // GetFrameTime

#include "core/app.h"
#include "core/update.h"
#include "render/frame.h"

int main() {
    if (!startup()) return EXIT_NO_WINDOW;
    while (running()) {
        update(GetFrameTime());
        draw();
    }
    shutdown();
    return 0;
}
