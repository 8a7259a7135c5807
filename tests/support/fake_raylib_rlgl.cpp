// The stand-in's rlgl: no GPU, so no shader, vertex array or buffer can be made, and code
// that would draw through them keeps to raylib's own drawing calls.
#include "support/fake_raylib.h"

#include <rlgl.h>  // after raylib.h, whose Matrix it shares

unsigned int rlLoadShaderProgram(const char*, const char*) { return 0; }
void rlUnloadShaderProgram(unsigned int) {}
int rlGetLocationUniform(unsigned int, const char*) { return -1; }
void rlSetUniformMatrix(int, Matrix) {}
void rlEnableShader(unsigned int) {}
void rlDisableShader(void) {}
unsigned int rlLoadVertexArray(void) { return 0; }
bool rlEnableVertexArray(unsigned int) { return false; }
void rlDisableVertexArray(void) {}
void rlUnloadVertexArray(unsigned int) {}
unsigned int rlLoadVertexBuffer(const void*, int, bool) { return 0; }
void rlUpdateVertexBuffer(unsigned int, const void*, int, int) {}
void rlUnloadVertexBuffer(unsigned int) {}
void rlSetVertexAttribute(unsigned int, int, int, bool, int, int) {}
void rlEnableVertexAttribute(unsigned int) {}
void rlSetVertexAttributeDivisor(unsigned int, int) {}
void rlDrawVertexArrayElementsInstanced(int, int, const void*, int) {
    fake::detail::note_misuse("rlDrawVertexArrayElementsInstanced: the stand-in has no vertex arrays");
}
unsigned int rlLoadVertexBufferElement(const void*, int, bool) { return 0; }
void rlEnableColorBlend(void) {}
void rlDisableColorBlend(void) {}
void rlDrawRenderBatchActive(void) {}
Matrix rlGetMatrixModelview(void) { return Matrix{}; }
Matrix rlGetMatrixProjection(void) { return Matrix{}; }
