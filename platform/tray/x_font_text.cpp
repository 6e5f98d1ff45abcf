/*
 * Measures and draws a line of UTF-8 text with FreeType glyphs, sent to the X server as one
 * finished image. The constructor has fontconfig name a font file for each family in turn, keeps
 * the first face that opens and derives the line's ascent and descent from it. width and draw step
 * through the same code points and advances, so draw can size its image by width. It gathers glyph
 * coverage first, then blends the two colours and overwrites the whole rectangle. Both load glyphs
 * into the face's single slot, so calls on one object must not overlap, although they are const.
 */
#include "platform/tray/x_font_text.h"

#include <X11/Xutil.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>

#include "core/utf8.h"

namespace portolan::platform {

namespace {

// fontconfig answers with its nearest match even when a family is not installed, so the first
// entry may already yield another font. The second is tried when no file is found or the file does
// not open.
constexpr const char* kFacePatterns[] = {"DejaVu Sans", "sans-serif"};
// 9 points at 96 dots per inch, as the windows' default text.
constexpr int kPixelSize = 12;

// XDestroyImage frees the pixel data along with the structure, so the data must come from malloc
// or calloc.
struct ImageFree {
    void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};

// The file and face index fontconfig gives for `family`, or an empty path.
std::pair<std::string, int> find_face(const char* family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
    if (pattern == nullptr) {
        return {};
    }
    // Both substitutions have to run before FcFontMatch, which expects a pattern completed with
    // the configured rules and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::pair<std::string, int> found;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // `file` points into `match`, so the path is copied before the pattern is destroyed.
            // The index stays 0, the file's first face, if the pattern has none.
            found = {reinterpret_cast<const char*>(file), index};
        }
        FcPatternDestroy(match);
    }
    return found;
}

// One channel of a pixel value of a true-colour visual, from 0..255.
unsigned long channel(unsigned long mask, unsigned value) {
    if (mask == 0) {
        return 0;
    }
    // Scales the value to the mask's width, then moves it into place. For mask 0xf800 the shift is
    // 11 and the top value 31, so 128 becomes (128 * 31 + 127) / 255 = 16, stored as 0x8000.
    const int shift = std::countr_zero(mask);
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

}  // namespace

std::vector<std::uint32_t> utf8_to_code_points(const std::string& text) {
    std::vector<std::uint32_t> out;
    // The byte count is an upper bound, as a code point takes at least one byte.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, len] = utf8::next_code_point(text, i);
        // Malformed input shows as the replacement character U+FFFD instead of ending the text.
        // The loop needs a length of at least 1 here too, or it would not advance.
        out.push_back(code == utf8::INVALID ? 0xfffd : static_cast<std::uint32_t>(code));
        i += len;
    }
    return out;
}

XFontText::XFontText(Display* display, int screen) : display_(display), screen_(screen) {
    if (FT_Init_FreeType(&library_) != 0) {
        library_ = nullptr;
        return;
    }
    for (const char* family : kFacePatterns) {
        const auto [file, index] = find_face(family);
        if (!file.empty() && FT_New_Face(library_, file.c_str(), index, &face_) == 0) {
            break;
        }
        // Clears what a failed attempt may have left, so that after the loop a null face means no
        // family could be opened.
        face_ = nullptr;
    }
    if (face_ == nullptr || FT_Set_Pixel_Sizes(face_, 0, kPixelSize) != 0) {
        return;
    }
    // FreeType metrics are in 1/64 pixel; adding 63 before the shift rounds up, so 717 (about 11.2
    // pixels) becomes 12. The descender is negative below the baseline, hence the sign change.
    ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    descent_ = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
}

XFontText::~XFontText() {
    // The face goes first, because FT_Done_FreeType also destroys the faces still open in its
    // library.
    if (face_ != nullptr) {
        FT_Done_Face(face_);
    }
    if (library_ != nullptr) {
        FT_Done_FreeType(library_);
    }
}

int XFontText::ascent() const noexcept {
    return ascent_;
}

int XFontText::descent() const noexcept {
    return descent_;
}

int XFontText::width(const std::string& utf8) const {
    if (face_ == nullptr) {
        return 0;
    }
    // Summed in 1/64 pixel and rounded up once at the end; rounding each glyph would add an error
    // that grows with the text.
    long advance = 0;
    for (const std::uint32_t code : utf8_to_code_points(utf8)) {
        if (FT_Load_Char(face_, code, FT_LOAD_DEFAULT) == 0) {
            advance += face_->glyph->advance.x;
        }
    }
    return static_cast<int>((advance + 63) >> 6);
}

void XFontText::draw(Drawable drawable, std::uint32_t rgb, std::uint32_t background, int x,
                     int baseline, const std::string& utf8) const {
    const int w = width(utf8);
    const int h = ascent_ + descent_;
    if (face_ == nullptr || w <= 0 || h <= 0) {
        return;
    }
    Visual* visual = DefaultVisual(display_, screen_);
    const int depth = DefaultDepth(display_, screen_);
    const bool true_colour = visual->c_class == TrueColor || visual->c_class == DirectColor;
    const unsigned long plain_fg = WhitePixel(display_, screen_);
    const unsigned long plain_bg = BlackPixel(display_, screen_);
    // Four bytes per pixel are enough for any image of up to 32 bits per pixel, including the
    // padding of each line to 32 bits. Five pixels at 16 bits need 12 of the 20 bytes set aside
    // per line.
    auto* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(w) * h, 4));
    if (data == nullptr) {
        return;
    }
    std::unique_ptr<XImage, ImageFree> image(
        XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                     static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0));
    if (!image) {
        // Without an image nothing has taken over the data; from here on, the image owns it.
        std::free(data);
        return;
    }
    // Coverage 0..255 of each pixel by the glyphs.
    std::vector<unsigned char> cover(static_cast<std::size_t>(w) * h, 0);
    long pen = 0;
    for (const std::uint32_t code : utf8_to_code_points(utf8)) {
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0) {
            continue;
        }
        const FT_GlyphSlot glyph = face_->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        // The pen keeps its fraction between glyphs, and only the placement drops it. bitmap_top
        // counts upwards from the baseline, so with an ascent of 12 a glyph whose top is 9 starts
        // in row 3.
        const int left = static_cast<int>(pen >> 6) + glyph->bitmap_left;
        const int top = ascent_ - glyph->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + static_cast<int>(col);
                const int py = top + static_cast<int>(row);
                // Glyphs may reach left of their origin or beyond their advance; those pixels are
                // cut off, as they would fall outside the buffer.
                if (px < 0 || py < 0 || px >= w || py >= h) {
                    continue;
                }
                unsigned char value = 0;
                if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                    value = bitmap.buffer[row * bitmap.pitch + col];
                } else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
                    // Monochrome rows pack eight pixels to a byte, highest bit first: column 10 is
                    // byte 1, shifted right by 5.
                    value = (bitmap.buffer[row * bitmap.pitch + col / 8] >> (7 - col % 8)) & 1 ? 255
                                                                                               : 0;
                }
                unsigned char& cell = cover[static_cast<std::size_t>(py) * w + px];
                // Boxes of neighbouring glyphs can overlap, and taking the larger value keeps an
                // empty corner of one from erasing the other.
                cell = std::max(cell, value);
            }
        }
        pen += glyph->advance.x;
    }
    for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
            const unsigned a = cover[static_cast<std::size_t>(py) * w + px];
            unsigned long value = 0;
            if (true_colour) {
                const auto mix = [a](std::uint32_t fg, std::uint32_t bg, int shift) {
                    const unsigned f = (fg >> shift) & 0xff;
                    const unsigned b = (bg >> shift) & 0xff;
                    // Coverage 0 gives the pure background and 255 the pure text colour; white on
                    // black at 128 gives (255 * 128 + 127) / 255 = 128. Pixels without text are
                    // painted too, so `background` should match what lies beneath.
                    return (f * a + b * (255 - a) + 127) / 255;
                };
                value = channel(visual->red_mask, mix(rgb, background, 16)) |
                        channel(visual->green_mask, mix(rgb, background, 8)) |
                        channel(visual->blue_mask, mix(rgb, background, 0));
            } else {
                // Without true colour there are no shades to blend with.
                value = a >= 128 ? plain_fg : plain_bg;
            }
            XPutPixel(image.get(), px, py, value);
        }
    }
    GC gc = XCreateGC(display_, drawable, 0, nullptr);
    // `baseline` is the y of the text's baseline, so the image's top row lies ascent_ above it.
    // The pixels are copied into the request, so the image may be freed on return.
    XPutImage(display_, drawable, gc, image.get(), 0, 0, x, baseline - ascent_,
              static_cast<unsigned>(w), static_cast<unsigned>(h));
    XFreeGC(display_, gc);
}

}  // namespace portolan::platform
