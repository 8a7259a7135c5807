// The stand-in's fonts, text, images and textures: loading by the rules at the top of
// fake_raylib.h, a text measure tests can compute by hand, and the drawing calls recorded.
#include <algorithm>  // std::find, std::max
#include <cstdarg>    // va_list
#include <cstdio>     // vsnprintf
#include <cstring>    // memcmp, strcmp

#include "support/fake_raylib.h"

namespace fake {
namespace {

constexpr unsigned int FIRST_TEXTURE_ID = 100;  // far from the default font's, to tell apart
constexpr int DEFAULT_FONT_SIZE = 10;           // raylib's built-in font
constexpr int DEFAULT_FONT_GLYPHS = 224;
// Used by LoadFontEx when codepointCount is 0 or negative, and always by LoadFont.
constexpr int DEFAULT_GLYPHS = 95;              // raylib's set when no count is given
constexpr int TTF_GLYPH_PADDING = 4;

struct Assets {
    std::vector<std::string> font_paths;     // files LoadFontEx can open
    // Ids handed out and not yet unloaded; the default font's id never enters it.
    std::vector<unsigned int> live_textures;
    unsigned int next_texture_id = FIRST_TEXTURE_ID;
    // A plain count, not a list of ids: every loaded image shares the same data pointer, so images
    // cannot be told apart.
    int live_images = 0;
};

Assets& assets() {
    static Assets instance;
    return instance;
}

// Stands in for decoded pixels: an image "has data" when its pointer is this.
unsigned char g_pixels_token;

// Exact string match against the paths given to font_files_present; a null path is never present.
bool font_file_present(const char* path) {
    if (path == nullptr) return false;
    const std::vector<std::string>& paths = assets().font_paths;
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Its texture id is never registered as loaded, which is why UnloadFont skips it and
// live_textures() does not count it.
Font default_font() {
    Font font{};
    font.baseSize = DEFAULT_FONT_SIZE;
    font.glyphCount = DEFAULT_FONT_GLYPHS;
    font.texture = {DEFAULT_FONT_TEXTURE_ID, 128, 128, 1, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA};
    return font;
}

// An unknown path gives an all-zero Font that IsFontValid rejects, and no texture id is used up.
Font load_font(const char* path, int size, int glyphs) {
    Font font{};
    if (!font_file_present(path)) return font;
    font.baseSize = size;
    font.glyphCount = glyphs;
    font.glyphPadding = TTF_GLYPH_PADDING;
    unsigned int id = detail::new_texture_id();
    detail::texture_loaded(id);
    font.texture = {id, 512, 512, 1, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA};
    return font;
}

// Each glyph size / 2 wide, size high: see the header.
Vector2 measure(Font font, const char* text, float size, float spacing) {
    // An empty or null text, or a font without a texture, measures (0, 0).
    if (font.texture.id == 0 || text == nullptr || text[0] == '\0') return {0.0f, 0.0f};
    int n = detail::utf8_length(text);
    // The default font's glyphs are 3/5 of the size wide, others half: a loaded font at 20 with
    // spacing 2 and n = 3 gives 3 * 10 + 2 * 2 = 34 by 20.
    float glyph = font.texture.id == DEFAULT_FONT_TEXTURE_ID ? size * 3.0f / 5.0f : size * 0.5f;
    return {static_cast<float>(n) * glyph + static_cast<float>(n - 1) * spacing, size};
}

int big_endian(const unsigned char* p) {
    // Shifting as uint32_t keeps p[0] << 24 from overflowing int; a value with the top bit set
    // turns negative in the cast, which the image size check then rejects.
    return static_cast<int>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                            (uint32_t{p[2]} << 8) | uint32_t{p[3]});
}

}  // namespace

// Replaces the earlier list rather than adding to it.
void font_files_present(std::initializer_list<std::string_view> paths) {
    assets().font_paths.assign(paths.begin(), paths.end());
}

void font_files_present(const std::vector<std::string>& paths) { assets().font_paths = paths; }

int live_textures() { return static_cast<int>(assets().live_textures.size()); }

int live_images() { return assets().live_images; }

namespace detail {

// Also restarts texture ids at FIRST_TEXTURE_ID, so ids repeat across tests.
void clear_assets() { assets() = Assets{}; }

unsigned int new_texture_id() { return assets().next_texture_id++; }

void texture_loaded(unsigned int id) { assets().live_textures.push_back(id); }

// Removes one match; an id not in the list, such as one unloaded twice, gives false, which callers
// report as misuse.
bool texture_unloaded(unsigned int id) {
    std::vector<unsigned int>& live = assets().live_textures;
    auto it = std::find(live.begin(), live.end(), id);
    if (it == live.end()) return false;
    live.erase(it);
    return true;
}

}  // namespace detail
}  // namespace fake

using fake::Call;
using fake::Fn;
using fake::detail::check_2d;
using fake::detail::note_misuse;
using fake::detail::record;

// ---- raylib: fonts ------------------------------------------------------------------------

Font LoadFontEx(const char* fileName, int fontSize, const int* codepoints, int codepointCount) {
    // The codepoint array's contents are never read; only whether one was given is recorded.
    Font font = fake::load_font(fileName, fontSize, codepointCount > 0 ? codepointCount
                                                                       : fake::DEFAULT_GLYPHS);
    Call& c = record(Fn::LoadFontEx);
    fake::detail::copy_text(c, fileName);
    c.font_size = static_cast<float>(fontSize);
    c.value = codepointCount;
    c.codepoint_list = codepoints != nullptr;
    // Stays 0 when the file is not registered, so a test can see the load failed.
    c.texture = font.texture.id;
    return font;
}

// raylib loads at 32 pixels and falls back to the built-in font when the file fails.
Font LoadFont(const char* fileName) {
    // A failed load falls back to the default font, so LoadFont's result always has a texture.
    Font font = fake::load_font(fileName, 32, fake::DEFAULT_GLYPHS);
    if (font.texture.id == 0) font = fake::default_font();
    Call& c = record(Fn::LoadFont);
    fake::detail::copy_text(c, fileName);
    c.texture = font.texture.id;
    return font;
}

Font GetFontDefault(void) {
    Font font = fake::default_font();
    record(Fn::GetFontDefault).texture = font.texture.id;
    return font;
}

void UnloadFont(Font font) {
    // Recorded before any check, so calls on empty or built-in fonts still show in the log.
    record(Fn::UnloadFont).texture = font.texture.id;
    // The built-in font is raylib's own and survives; an empty font is ignored.
    if (font.texture.id == 0 || font.texture.id == fake::DEFAULT_FONT_TEXTURE_ID) return;
    if (!fake::detail::texture_unloaded(font.texture.id)) {
        note_misuse("UnloadFont of a font that is not loaded (texture %u)", font.texture.id);
    }
}

// The stand-in's fonts have no glyph tables, so only the size, count and texture count.
bool IsFontValid(Font font) {
    return font.baseSize > 0 && font.glyphCount > 0 && font.texture.id != 0;
}

// ---- raylib: text -------------------------------------------------------------------------

Vector2 MeasureTextEx(Font font, const char* text, float fontSize, float spacing) {
    return fake::measure(font, text, fontSize, spacing);
}

int MeasureText(const char* text, int fontSize) {
    // Sizes below 10 are raised to 10, and spacing is size / 10 in integer division: at 12 with n
    // = 3 the width is 3 * 7.2 + 2 * 1 = 23.6, truncated to 23.
    int size = std::max(fontSize, 10);
    Vector2 m = fake::measure(fake::default_font(), text, static_cast<float>(size),
                              static_cast<float>(size / 10));
    return static_cast<int>(m.x);
}

void DrawTextEx(Font font, const char* text, Vector2 position, float fontSize, float spacing,
                Color tint) {
    check_2d(Fn::DrawTextEx);
    Call& c = record(Fn::DrawTextEx);
    c.texture = font.texture.id;
    fake::detail::copy_text(c, text);
    c.pos[0] = position;
    c.font_size = fontSize;
    c.spacing = spacing;
    c.color = tint;
}

void DrawText(const char* text, int posX, int posY, int fontSize, Color color) {
    check_2d(Fn::DrawText);
    Call& c = record(Fn::DrawText);
    c.texture = fake::DEFAULT_FONT_TEXTURE_ID;
    fake::detail::copy_text(c, text);
    c.pos[0] = {static_cast<float>(posX), static_cast<float>(posY)};
    // Same size floor and spacing rule as MeasureText, so the recorded values match what it
    // measured with.
    int size = std::max(fontSize, 10);
    c.font_size = static_cast<float>(size);
    c.spacing = static_cast<float>(size / 10);
    c.color = color;
}

// Like raylib's: a few rotating static buffers, so a result lives for a few more calls.
const char* TextFormat(const char* text, ...) {
    // The fifth call writes over the first call's buffer; output longer than LENGTH - 1 characters
    // is cut short by vsnprintf.
    constexpr int BUFFERS = 4;
    constexpr int LENGTH = 1024;
    static char buffers[BUFFERS][LENGTH];
    static int index = 0;
    char* out = buffers[index];
    index = (index + 1) % BUFFERS;
    va_list args;
    va_start(args, text);
    std::vsnprintf(out, LENGTH, text, args);
    va_end(args);
    return out;
}

// ---- raylib: images -----------------------------------------------------------------------

// Reads the size from the IHDR chunk that follows the PNG signature; no pixel is decoded.
Image LoadImageFromMemory(const char* fileType, const unsigned char* fileData, int dataSize) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Image image{};
    bool png_type = fileType != nullptr &&
                    (std::strcmp(fileType, ".png") == 0 || std::strcmp(fileType, ".PNG") == 0);
    // 24 bytes are the 8-byte signature, the chunk length, the IHDR type at offset 12, and the
    // width and height at offsets 16 and 20; only the extensions ".png" and ".PNG" are tried.
    if (png_type && fileData != nullptr && dataSize >= 24 &&
        std::memcmp(fileData, signature, sizeof signature) == 0 &&
        std::memcmp(fileData + 12, "IHDR", 4) == 0) {
        image.width = fake::big_endian(fileData + 16);
        image.height = fake::big_endian(fileData + 20);
        // A zero or negative size gives an empty image that is not counted as live.
        if (image.width > 0 && image.height > 0) {
            image.data = &fake::g_pixels_token;
            image.mipmaps = 1;
            image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
            fake::assets().live_images++;
        } else {
            image = Image{};
        }
    }
    // Recorded whether the load worked or not, with width and height 0 on failure.
    Call& c = record(Fn::LoadImageFromMemory);
    fake::detail::copy_text(c, fileType);
    c.value = dataSize;
    c.width = image.width;
    c.height = image.height;
    return image;
}

void UnloadImage(Image image) {
    Call& c = record(Fn::UnloadImage);
    c.width = image.width;
    c.height = image.height;
    // An image without data, as a failed load returns, is ignored without a misuse note.
    if (image.data == nullptr) return;
    if (image.data != &fake::g_pixels_token || fake::assets().live_images == 0) {
        note_misuse("UnloadImage of an image that is not loaded");
        return;
    }
    fake::assets().live_images--;
}

// An image of one colour: the size only, like the others the stand-in holds.
Image GenImageColor(int width, int height, Color) {
    Image image{};
    if (width <= 0 || height <= 0) return image;
    // The colour is not stored; the image is counted live like a loaded one and needs UnloadImage.
    image = Image{&fake::g_pixels_token, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    fake::assets().live_images++;
    return image;
}

void ImageDrawPixel(Image*, int, int, Color) {}

bool IsImageValid(Image image) {
    return image.data != nullptr && image.width > 0 && image.height > 0 && image.format > 0 &&
           image.mipmaps > 0;
}

// ---- raylib: textures ---------------------------------------------------------------------

Texture2D LoadTextureFromImage(Image image) {
    // Each call makes a new id, even for the same image, and the image stays live until it is
    // unloaded itself.
    Texture2D texture{};
    if (image.data != nullptr && image.width > 0 && image.height > 0) {
        texture = {fake::detail::new_texture_id(), image.width, image.height, 1, image.format};
        fake::detail::texture_loaded(texture.id);
    }
    Call& c = record(Fn::LoadTextureFromImage);
    c.texture = texture.id;
    c.width = texture.width;
    c.height = texture.height;
    return texture;
}

void UnloadTexture(Texture2D texture) {
    record(Fn::UnloadTexture).texture = texture.id;
    // An id of 0 is ignored; unloading a texture twice is noted as misuse, because the first call
    // removed it from the live list.
    if (texture.id != 0 && !fake::detail::texture_unloaded(texture.id)) {
        note_misuse("UnloadTexture of texture %u, which is not loaded", texture.id);
    }
}

bool IsTextureValid(Texture2D texture) {
    return texture.id > 0 && texture.width > 0 && texture.height > 0 && texture.format > 0 &&
           texture.mipmaps > 0;
}

void SetTextureFilter(Texture2D texture, int filter) {
    Call& c = record(Fn::SetTextureFilter);
    c.texture = texture.id;
    c.value = filter;
}

void SetTextureWrap(Texture2D, int) {}

void DrawTexture(Texture2D texture, int posX, int posY, Color tint) {
    check_2d(Fn::DrawTexture);
    Call& c = record(Fn::DrawTexture);
    c.texture = texture.id;
    c.pos[0] = {static_cast<float>(posX), static_cast<float>(posY)};
    c.color = tint;
}

void DrawTextureEx(Texture2D texture, Vector2 position, float rotation, float scale, Color tint) {
    check_2d(Fn::DrawTextureEx);
    Call& c = record(Fn::DrawTextureEx);
    c.texture = texture.id;
    c.pos[0] = position;
    c.rotation = rotation;
    c.scale = scale;
    c.color = tint;
}

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    check_2d(Fn::DrawTextureRec);
    Call& c = record(Fn::DrawTextureRec);
    c.texture = texture.id;
    c.source = source;
    c.pos[0] = position;
    c.color = tint;
}

void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin,
                    float rotation, Color tint) {
    check_2d(Fn::DrawTexturePro);
    Call& c = record(Fn::DrawTexturePro);
    c.texture = texture.id;
    c.source = source;
    c.rect = dest;
    // The origin goes in pos[0] and the destination in rect, which tests read back from the Call.
    c.pos[0] = origin;
    c.rotation = rotation;
    c.color = tint;
}
