// Quillmere: the desktop client of a small shared online world.
#include <raylib.h>  // GetFrameTime

#include "core/app.h"
#include "core/update.h"
#include "render/frame.h"

int main() {
    startup();
    while (running()) {
        update(GetFrameTime());
        draw();
    }
    shutdown();
    return 0;
}
