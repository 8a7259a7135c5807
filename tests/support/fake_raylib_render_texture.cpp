// The stand-in's render textures: there is no GPU, so none can be made. Code that bakes
// layers into a render texture finds it invalid and draws the plain way.
#include "support/fake_raylib.h"

RenderTexture2D LoadRenderTexture(int, int) { return RenderTexture2D{}; }

bool IsRenderTextureValid(RenderTexture2D target) { return target.id != 0; }

void UnloadRenderTexture(RenderTexture2D target) {
    if (target.id != 0) fake::detail::note_misuse("UnloadRenderTexture of a texture the stand-in never made");
}

void BeginTextureMode(RenderTexture2D) {
    fake::detail::note_misuse("BeginTextureMode: the stand-in has no render textures");
}

void EndTextureMode(void) {}
