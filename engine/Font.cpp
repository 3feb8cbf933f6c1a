#include "engine/Font.h"

#include "engine/UIRenderer.h"
#include "platform/GlyphRasterizer.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace Engine {

namespace {

std::array<GlyphInfo, 95> g_glyphs{};
unsigned int g_atlas = 0;
bool g_loaded = false;
int g_pixelHeight = 32;
// Free texels drawn around every glyph box, and the number of mipmap levels
// below the full-size atlas (see Init).
int g_padding = 0;

constexpr int kQuestionMark = 63;
// Texels drawn around each glyph box when the cells leave room for them.
constexpr int kMaxPadding = 2;

// Face names are plain ASCII in practice; anything else is carried as UTF-8.
std::string ToUtf8(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) {
        const auto c = static_cast<unsigned long>(*text);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | ((c >> 18) & 0x07));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Glyph record for a text byte: bytes outside 32 to 126 show as "?".
const GlyphInfo& GlyphFor(unsigned char byte) {
    const int code = (byte >= 32 && byte <= 126) ? byte : kQuestionMark;
    return g_glyphs[static_cast<std::size_t>(code - 32)];
}

}  // namespace

bool Font::Init(const wchar_t* faceName, int pixelHeight) {
    g_pixelHeight = pixelHeight;

    std::vector<std::string> names;
    if (faceName) names.push_back(ToUtf8(faceName));
    for (const char* name : {"Segoe UI", "Arial", "Tahoma", "Verdana"}) names.emplace_back(name);

    Platform::GlyphRasterizer rasterizer;
    if (!rasterizer.Open(names, pixelHeight)) {
        // Whatever an earlier Init built: its records are in pixels of another
        // height, so the bitmap font draws from now on.
        Shutdown();
        return false;
    }

    std::vector<unsigned char> canvas(static_cast<std::size_t>(kAtlasSize) * kAtlasSize, 0);
    Platform::GlyphImage image;
    for (int i = 0; i < 95; ++i) {
        GlyphInfo& glyph = g_glyphs[static_cast<std::size_t>(i)];
        glyph = GlyphInfo{};
        if (!rasterizer.Rasterize(static_cast<unsigned int>(i + 32), image)) continue;

        const int cellX = kCellWidth * (i % 16);
        const int cellY = kCellHeight * (i / 16);
        const int w = image.width;
        const int h = image.height;
        if (w > 0 && h > 0) {
            for (int j = 0; j < h; ++j) {
                const int row = cellY + j;
                if (row < 0 || row >= kAtlasSize) continue;
                for (int l = 0; l < w; ++l) {
                    const std::size_t from = static_cast<std::size_t>(j) * static_cast<std::size_t>(image.pitch) +
                                             static_cast<std::size_t>(l);
                    if (from >= image.coverage.size()) break;
                    const int column = cellX + l;
                    if (column < 0 || column >= kAtlasSize) continue;
                    canvas[static_cast<std::size_t>(row) * kAtlasSize + static_cast<std::size_t>(column)] =
                        image.coverage[from];
                }
            }
        }
        // A glyph without ink (the space) keeps its advance.
        glyph.uMin = static_cast<float>(cellX) / kAtlasSize;
        glyph.vMin = static_cast<float>(cellY) / kAtlasSize;
        glyph.uMax = static_cast<float>(cellX + w) / kAtlasSize;
        glyph.vMax = static_cast<float>(cellY + h) / kAtlasSize;
        glyph.bearingX = static_cast<float>(image.originX);
        glyph.bearingY = static_cast<float>(image.originY);
        glyph.width = static_cast<float>(w);
        glyph.height = static_cast<float>(h);
        glyph.advance = static_cast<float>(image.advance);
    }
    rasterizer.Close();

    // Small text samples reduced copies of the atlas (mipmaps), and every
    // glyph is drawn with a margin of free texels around its box, so that a
    // stroke narrower than a screen pixel still covers a pixel's centre. A
    // margin of p texels with p reduced levels (texels of up to 4 x 4) stays
    // clear of the neighbouring cells' ink when every glyph leaves 2p free
    // columns right of its box and 2p + 3 free rows below it in its cell
    // (cell rows of 170 do not fall on the reduced texels' edges).
    int padding = kMaxPadding;
    for (const GlyphInfo& glyph : g_glyphs) {
        if (glyph.width <= 0.0f || glyph.height <= 0.0f) continue;
        padding = std::min({padding, (kCellWidth - static_cast<int>(glyph.width)) / 2,
                            (kCellHeight - static_cast<int>(glyph.height) - 3) / 2});
    }
    g_padding = std::max(0, padding);

    std::vector<unsigned char> rgba(canvas.size() * 4);
    for (std::size_t p = 0; p < canvas.size(); ++p) {
        rgba[4 * p + 0] = 255;
        rgba[4 * p + 1] = 255;
        rgba[4 * p + 2] = 255;
        rgba[4 * p + 3] = canvas[p];
    }
    // A rebuilt atlas replaces the previous texture rather than leaking it.
    if (g_atlas != 0) glDeleteTextures(1, &g_atlas);
    g_atlas = 0;
    glGenTextures(1, &g_atlas);
    glBindTexture(GL_TEXTURE_2D, g_atlas);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, g_padding);
    if (g_padding > 0) {
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Beyond its edges the atlas is transparent white like its free texels:
    // the padding of the glyphs along the edges must not repeat their ink.
    const float border[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    glBindTexture(GL_TEXTURE_2D, 0);

    g_loaded = true;
    return true;
}

void Font::Shutdown() {
    if (g_atlas != 0) {
        glDeleteTextures(1, &g_atlas);
        g_atlas = 0;
    }
    g_loaded = false;
}

bool Font::IsLoaded() { return g_loaded; }

unsigned int Font::GetAtlasTexture() { return g_atlas; }

GlyphInfo Font::GetGlyph(int character) {
    if (character < 32 || character > 126) return GlyphInfo{};
    return g_glyphs[static_cast<std::size_t>(character - 32)];
}

int Font::GetPixelHeight() { return g_pixelHeight; }

int Font::GetPadding() { return g_padding; }

void Font::MeasureText(const char* text, float size, float& width, float& height) {
    width = 0.0f;
    height = 0.0f;
    if (!text) return;
    if (!g_loaded) {
        std::size_t count = 0;
        while (text[count] != '\0') ++count;
        width = static_cast<float>(count) * ((size / 7.0f) * 6.0f);
        height = (size / 7.0f) * 7.0f;
        return;
    }
    const float k = size / static_cast<float>(g_pixelHeight);
    for (const char* p = text; *p; ++p) width += GlyphFor(static_cast<unsigned char>(*p)).advance * k;
    height = size;
}

void Font::DrawTextBitmap(float x, float y, const char* text, float size, const glm::vec4& color) {
    if (!text) return;
    // The batcher's own 5 x 7 glyphs; bytes it has no glyph for draw as "?".
    const float advance = (size * 6.0f) / 7.0f;
    for (int i = 0; text[i] != '\0'; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const int code = (byte >= 32 && byte <= 126) ? byte : kQuestionMark;
        UIRenderer::DrawGlyph(x + static_cast<float>(i) * advance, y, code, size, color);
    }
}

void Font::RenderText(float x, float baselineY, const char* text, float size, const glm::vec4& color) {
    if (!text || text[0] == '\0') return;
    if (!g_loaded || g_atlas == 0) {
        // The 5 x 7 cells stand on the baseline, as the typeface's letters do.
        DrawTextBitmap(x, baselineY - size, text, size, color);
        return;
    }
    UIRenderer::EnableTexturedMode(g_atlas);
    const float k = size / static_cast<float>(g_pixelHeight);
    const float pad = static_cast<float>(g_padding);
    float pen = x;
    for (const char* p = text; *p; ++p) {
        const GlyphInfo& glyph = GlyphFor(static_cast<unsigned char>(*p));
        if (glyph.width > 0.0f && glyph.height > 0.0f) {
            UIRenderer::DrawTexturedQuad(pen + (glyph.bearingX - pad) * k, baselineY - (glyph.bearingY + pad) * k,
                                         (glyph.width + 2.0f * pad) * k, (glyph.height + 2.0f * pad) * k,
                                         glyph.uMin - pad / kAtlasSize, glyph.vMin - pad / kAtlasSize,
                                         glyph.uMax + pad / kAtlasSize, glyph.vMax + pad / kAtlasSize, color);
        }
        pen += glyph.advance * k;
    }
    UIRenderer::DisableTexturedMode();
}

}  // namespace Engine
