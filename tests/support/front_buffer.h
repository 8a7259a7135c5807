// Reads the frame last shown in the real window (the front buffer), for tools that compare
// or save whole frames drawn with the real raylib.
#pragma once

#include <GL/gl.h>  // glReadBuffer, glReadPixels

#include <vector>

#include <raylib.h>

namespace front_buffer {

// RGBA bytes, bottom row first, as OpenGL gives them.
inline std::vector<unsigned char> read(int w, int h) {
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glReadBuffer(GL_BACK);
    return pixels;
}

// Saves RGBA bytes read by read() as a PNG, top row first.
inline bool save_png(const std::vector<unsigned char>& pixels, int w, int h, const char* path) {
    std::vector<unsigned char> flipped(pixels.size());
    size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; y++) {
        std::copy(pixels.begin() + static_cast<long>(row * static_cast<size_t>(h - 1 - y)),
                  pixels.begin() + static_cast<long>(row * static_cast<size_t>(h - y)),
                  flipped.begin() + static_cast<long>(row * static_cast<size_t>(y)));
    }
    // The window's alpha channel means nothing on the screen: saved opaque.
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    Image image{flipped.data(), w, h, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    return ExportImage(image, path);
}

}  // namespace front_buffer
