/*
 * Turns a character code into an 8-bit coverage image with FreeType, from a font file that
 * fontconfig picks for a family name. Open resolves the wanted names in turn and keeps the first
 * face that loads and accepts the pixel size; Rasterize draws from that face, so it fails until an
 * Open has succeeded. Library, face and path are held together in Impl, and Close releases them as
 * one, both before a new Open and after a search that found nothing.
 */
#include "platform/GlyphRasterizer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

namespace Platform {

// A null face is what marks the rasterizer as closed. The face belongs to the library, so Close
// must release it first.
struct GlyphRasterizer::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string facePath;
};

namespace {

// Asks fontconfig for the file that serves a family name. A fresh
// configuration per lookup, so the environment (FONTCONFIG_FILE) in force at
// the time of the call decides.
std::string ResolveFaceFile(const std::string& family) {
    std::string path;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return path;
    FcPattern* pattern = FcPatternCreate();
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
        // Both substitutions have to come before the match: they apply the configuration's aliases
        // and fill in the properties left unset here.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        if (match) {
            // The string belongs to the match, so it is copied into path before the match is
            // destroyed.
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                path = reinterpret_cast<const char*>(file);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return path;
}

}  // namespace

GlyphRasterizer::GlyphRasterizer() : impl_(std::make_unique<Impl>()) {}

GlyphRasterizer::~GlyphRasterizer() { Close(); }

void GlyphRasterizer::Close() {
    if (impl_->face) FT_Done_Face(impl_->face);
    impl_->face = nullptr;
    if (impl_->library) FT_Done_FreeType(impl_->library);
    impl_->library = nullptr;
    impl_->facePath.clear();
}

bool GlyphRasterizer::IsOpen() const { return impl_->face != nullptr; }

const std::string& GlyphRasterizer::FacePath() const { return impl_->facePath; }

bool GlyphRasterizer::Open(const std::vector<std::string>& faceNames, int pixelHeight) {
    Close();
    if (pixelHeight <= 0) return false;
    if (FT_Init_FreeType(&impl_->library) != 0) {
        impl_->library = nullptr;
        return false;
    }
    for (const std::string& name : faceNames) {
        const std::string file = ResolveFaceFile(name);
        if (file.empty()) continue;
        FT_Face face = nullptr;
        if (FT_New_Face(impl_->library, file.c_str(), 0, &face) != 0) continue;
        // The requested height is the character (em) height, as a negative
        // height asks of GDI.
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) {
            // A face that refuses the size is released here, and the next name gets its turn.
            FT_Done_Face(face);
            continue;
        }
        impl_->face = face;
        impl_->facePath = file;
        return true;
    }
    Close();
    return false;
}

bool GlyphRasterizer::Rasterize(unsigned int character, GlyphImage& out) const {
    out = GlyphImage{};
    FT_Face face = impl_->face;
    if (!face) return false;
    const FT_UInt index = FT_Get_Char_Index(face, character);
    // Index 0 stands for a missing glyph; refusing it keeps the font's replacement box from
    // passing as the character.
    if (index == 0) return false;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    // The slot is the face's own and the next load overwrites it, so the pixels are copied into
    // out below.
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.rows > 0 && bitmap.width > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;

    out.width = static_cast<int>(bitmap.width);
    out.height = static_cast<int>(bitmap.rows);
    out.pitch = out.width;
    out.originX = slot->bitmap_left;
    out.originY = slot->bitmap_top;
    // The advance comes in 1/64 pixel, and adding 32 before the shift rounds it to the nearest
    // pixel: 600 (9.375) gives 632 >> 6 = 9, while 610 (9.53) gives 642 >> 6 = 10.
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // A blank still succeeds with its advance set, since the pen has to move; the three sizes go
    // to zero together to agree with the empty coverage.
    if (out.width == 0 || out.height == 0) {
        out.width = 0;
        out.height = 0;
        out.pitch = 0;
        return true;
    }
    // Coverage levels scaled to the full byte range whatever the renderer's
    // grey count.
    const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
    out.coverage.resize(static_cast<std::size_t>(out.pitch) * static_cast<std::size_t>(out.height));
    for (int row = 0; row < out.height; ++row) {
        // A negative pitch means the buffer starts with the bottom row.
        const int srcRow = bitmap.pitch >= 0 ? row : out.height - 1 - row;
        // Source rows may be padded, so they are stepped by the size of their own pitch, while the
        // copy is packed at width bytes per row.
        const unsigned char* src =
            bitmap.buffer + static_cast<std::ptrdiff_t>(srcRow) * (bitmap.pitch >= 0 ? bitmap.pitch : -bitmap.pitch);
        unsigned char* dst = out.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(out.pitch);
        if (levels == 255) {
            std::memcpy(dst, src, static_cast<std::size_t>(out.width));
        } else {
            // Adding half of levels rounds to nearest: with 17 greys levels is 16, and a value of
            // 8 becomes (2040 + 8) / 16 = 128.
            for (int col = 0; col < out.width; ++col)
                dst[col] = static_cast<unsigned char>((src[col] * 255 + levels / 2) / levels);
        }
    }
    return true;
}

}  // namespace Platform
