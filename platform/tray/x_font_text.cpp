#include "platform/tray/x_font_text.h"

#include <X11/Xft/Xft.h>

#include "core/utf8.h"

namespace portolan::platform {

namespace {

// Points, as the windows' default text.
constexpr char kFacePattern[] = "DejaVu Sans:size=9:antialias=true:hinting=true";
constexpr char kFallbackPattern[] = "sans-serif:size=9:antialias=true";

}  // namespace

std::vector<std::uint32_t> utf8_to_code_points(const std::string& text) {
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, len] = utf8::next_code_point(text, i);
        out.push_back(code == utf8::INVALID ? 0xfffd : static_cast<std::uint32_t>(code));
        i += len;
    }
    return out;
}

XFontText::XFontText(Display* display, int screen) : display_(display), screen_(screen) {
    for (const char* pattern : {kFacePattern, kFallbackPattern}) {
        font_ = XftFontOpenName(display_, screen_, pattern);
        if (font_ != nullptr) {
            break;
        }
    }
}

XFontText::~XFontText() {
    if (font_ != nullptr) {
        XftFontClose(display_, font_);
    }
}

int XFontText::ascent() const noexcept {
    return font_ != nullptr ? font_->ascent : 11;
}

int XFontText::descent() const noexcept {
    return font_ != nullptr ? font_->descent : 3;
}

int XFontText::width(const std::string& utf8) const {
    if (font_ == nullptr) {
        return 0;
    }
    const std::vector<std::uint32_t> text = utf8_to_code_points(utf8);
    XGlyphInfo extents{};
    XftTextExtents32(display_, font_, reinterpret_cast<const FcChar32*>(text.data()),
                     static_cast<int>(text.size()), &extents);
    return extents.xOff;
}

void XFontText::draw(Drawable drawable, std::uint32_t rgb, int x, int baseline,
                     const std::string& utf8) const {
    if (font_ == nullptr) {
        return;
    }
    Visual* visual = DefaultVisual(display_, screen_);
    const Colormap colormap = DefaultColormap(display_, screen_);
    XftDraw* draw = XftDrawCreate(display_, drawable, visual, colormap);
    if (draw == nullptr) {
        return;
    }
    XRenderColor value{};
    value.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
    value.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
    value.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
    value.alpha = 0xffff;
    XftColor colour{};
    if (XftColorAllocValue(display_, visual, colormap, &value, &colour)) {
        const std::vector<std::uint32_t> text = utf8_to_code_points(utf8);
        XftDrawString32(draw, &colour, font_, x, baseline,
                        reinterpret_cast<const FcChar32*>(text.data()),
                        static_cast<int>(text.size()));
        XftColorFree(display_, visual, colormap, &colour);
    }
    XftDrawDestroy(draw);
}

}  // namespace portolan::platform
