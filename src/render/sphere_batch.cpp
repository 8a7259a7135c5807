// Instanced spheres with DrawSphere's pixels. DrawSphere transforms its 1,632 vertices on the
// CPU as radius * v + centre and raylib's shader multiplies them by the model-view-projection
// matrix; the vertex shader here does the same two steps in the same order on the same unit
// vertices, and the fragment shader gives the colour as raylib's does (its white texel and
// diffuse colour multiply by exactly 1). The unit sphere is drawn indexed: its bit-identical
// vertices are shaded once, and its triangles of no area are left out. A sphere's colour is
// the same at every corner, so it is passed flat rather than interpolated.
#include "render/sphere_batch.h"

#include <raymath.h>  // MatrixMultiply
#include <rlgl.h>     // vertex arrays, buffers, shaders, the batch

#include <cmath>    // cosf, sinf
#include <cstring>  // memcmp, memcpy

namespace {

constexpr int RINGS = 16;   // DrawSphere's tessellation
constexpr int SLICES = 16;
constexpr int SPHERE_VERTICES = (RINGS + 1) * SLICES * 6;
constexpr int MAX_HELD = 1024;  // spheres held before a flush is forced
constexpr int SHORT_RUN = 4;    // fewer than this are cheaper through DrawSphere itself

struct Instance {
    float x, y, z, radius;
    unsigned char r, g, b, a;
};
static_assert(sizeof(Instance) == 20, "the instance layout the shader reads");

const char* VERTEX_SHADER = R"(#version 330
layout(location = 0) in vec3 vertexPosition;
layout(location = 1) in vec4 instanceSphere;
layout(location = 2) in vec4 instanceColor;
uniform mat4 mvp;
flat out vec4 fragColor;
void main() {
    vec3 p = instanceSphere.xyz + instanceSphere.w*vertexPosition;
    fragColor = instanceColor;
    gl_Position = mvp*vec4(p, 1.0);
}
)";

const char* FRAGMENT_SHADER = R"(#version 330
flat in vec4 fragColor;
out vec4 finalColor;
void main() {
    finalColor = fragColor;
}
)";

struct Batch {
    unsigned int program;
    int mvp_location;
    unsigned int vao, mesh_vbo, index_vbo, instance_vbo;
    Instance held[MAX_HELD];
    int count;
};
Batch g_batch;
float g_unit_sphere[SPHERE_VERTICES * 3];  // x, y, z of each vertex, as DrawSphere gives them
float g_unit_positions[SPHERE_VERTICES * 3];  // the distinct ones among them
unsigned short g_unit_indices[SPHERE_VERTICES];  // DrawSphere's triangles without those of no area
int g_unit_index_count;

// Shares bit-identical vertices (the same numbers, so the same pixels) and leaves out the
// triangles with two corners in one place, which cover no pixel. Returns how many distinct
// vertices there are.
int index_unit_sphere() {
    int distinct = 0;
    unsigned short slot[SPHERE_VERTICES];
    for (int v = 0; v < SPHERE_VERTICES; v++) {
        int found = -1;
        for (int u = 0; u < distinct && found < 0; u++) {
            if (std::memcmp(&g_unit_positions[3 * u], &g_unit_sphere[3 * v], 3 * sizeof(float)) == 0) found = u;
        }
        if (found < 0) {
            std::memcpy(&g_unit_positions[3 * distinct], &g_unit_sphere[3 * v], 3 * sizeof(float));
            found = distinct++;
        }
        slot[v] = static_cast<unsigned short>(found);
    }
    g_unit_index_count = 0;
    for (int t = 0; t < SPHERE_VERTICES; t += 3) {
        unsigned short a = slot[t], b = slot[t + 1], c = slot[t + 2];
        if (a == b || b == c || a == c) continue;
        g_unit_indices[g_unit_index_count++] = a;
        g_unit_indices[g_unit_index_count++] = b;
        g_unit_indices[g_unit_index_count++] = c;
    }
    return distinct;
}

// The unit sphere exactly as DrawSphereEx(..., 16, 16, ...) walks it.
void make_unit_sphere(float* out) {
    float ringangle = DEG2RAD * (180.0f / (RINGS + 1));
    float sliceangle = DEG2RAD * (360.0f / SLICES);
    float cosring = cosf(ringangle);
    float sinring = sinf(ringangle);
    float cosslice = cosf(sliceangle);
    float sinslice = sinf(sliceangle);
    Vector3 v[4] = {};
    v[2] = Vector3{0, 1, 0};
    v[3] = Vector3{sinring, cosring, 0};
    int n = 0;
    auto put = [&](Vector3 p) {
        out[n++] = p.x;
        out[n++] = p.y;
        out[n++] = p.z;
    };
    for (int i = 0; i < RINGS + 1; i++) {
        for (int j = 0; j < SLICES; j++) {
            v[0] = v[2];
            v[1] = v[3];
            v[2] = Vector3{cosslice * v[2].x - sinslice * v[2].z, v[2].y, sinslice * v[2].x + cosslice * v[2].z};
            v[3] = Vector3{cosslice * v[3].x - sinslice * v[3].z, v[3].y, sinslice * v[3].x + cosslice * v[3].z};
            put(v[0]);
            put(v[3]);
            put(v[1]);
            put(v[0]);
            put(v[2]);
            put(v[3]);
        }
        v[2] = v[3];
        v[3] = Vector3{cosring * v[3].x + sinring * v[3].y, -sinring * v[3].x + cosring * v[3].y, v[3].z};
    }
}

}  // namespace

bool sphere_batch_start() {
    sphere_batch_stop();
    g_batch.program = rlLoadShaderProgram(VERTEX_SHADER, FRAGMENT_SHADER);
    if (g_batch.program == 0) return false;
    g_batch.mvp_location = rlGetLocationUniform(g_batch.program, "mvp");

    make_unit_sphere(g_unit_sphere);
    int positions = index_unit_sphere();
    g_batch.vao = rlLoadVertexArray();
    rlEnableVertexArray(g_batch.vao);
    g_batch.mesh_vbo = rlLoadVertexBuffer(g_unit_positions, static_cast<int>(3 * sizeof(float)) * positions, false);
    g_batch.index_vbo = rlLoadVertexBufferElement(g_unit_indices, static_cast<int>(sizeof(unsigned short)) * g_unit_index_count, false);
    rlSetVertexAttribute(0, 3, RL_FLOAT, false, 0, 0);
    rlEnableVertexAttribute(0);
    g_batch.instance_vbo = rlLoadVertexBuffer(nullptr, static_cast<int>(sizeof(Instance) * MAX_HELD), true);
    rlSetVertexAttribute(1, 4, RL_FLOAT, false, sizeof(Instance), 0);
    rlEnableVertexAttribute(1);
    rlSetVertexAttributeDivisor(1, 1);
    rlSetVertexAttribute(2, 4, RL_UNSIGNED_BYTE, true, sizeof(Instance), 16);
    rlEnableVertexAttribute(2);
    rlSetVertexAttributeDivisor(2, 1);
    rlDisableVertexArray();
    if (g_batch.vao == 0 || g_batch.mesh_vbo == 0 || g_batch.index_vbo == 0 || g_batch.instance_vbo == 0) {
        sphere_batch_stop();
        return false;
    }
    return true;
}

void sphere_batch_stop() {
    if (g_batch.instance_vbo != 0) rlUnloadVertexBuffer(g_batch.instance_vbo);
    if (g_batch.mesh_vbo != 0) rlUnloadVertexBuffer(g_batch.mesh_vbo);
    if (g_batch.index_vbo != 0) rlUnloadVertexBuffer(g_batch.index_vbo);
    if (g_batch.vao != 0) rlUnloadVertexArray(g_batch.vao);
    if (g_batch.program != 0) rlUnloadShaderProgram(g_batch.program);
    g_batch.program = 0;
    g_batch.vao = g_batch.mesh_vbo = g_batch.index_vbo = g_batch.instance_vbo = 0;
    g_batch.count = 0;
}

void sphere_batch_add(Vector3 centre, float radius, Color color) {
    if (g_batch.count == MAX_HELD) sphere_batch_flush();
    g_batch.held[g_batch.count++] = Instance{centre.x, centre.y, centre.z, radius, color.r, color.g, color.b, color.a};
}

void sphere_batch_flush() {
    int n = g_batch.count;
    g_batch.count = 0;
    if (n == 0) return;
    if (n < SHORT_RUN) {
        for (int i = 0; i < n; i++) {
            const Instance& s = g_batch.held[i];
            DrawSphere(Vector3{s.x, s.y, s.z}, s.radius, Color{s.r, s.g, s.b, s.a});
        }
        return;
    }
    // What raylib's batch holds was given earlier and is drawn first.
    rlDrawRenderBatchActive();
    Matrix mvp = MatrixMultiply(rlGetMatrixModelview(), rlGetMatrixProjection());
    rlEnableShader(g_batch.program);
    rlSetUniformMatrix(g_batch.mvp_location, mvp);
    rlEnableVertexArray(g_batch.vao);
    rlUpdateVertexBuffer(g_batch.instance_vbo, g_batch.held, static_cast<int>(sizeof(Instance)) * n, 0);
    rlDrawVertexArrayElementsInstanced(0, g_unit_index_count, nullptr, n);
    rlDisableVertexArray();
    rlDisableShader();
}
