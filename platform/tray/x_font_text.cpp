#include "platform/tray/x_font_text.h"

#include <cstdint>

#include "core/utf8.h"

namespace portolan::platform {

std::vector<XChar2b> utf8_to_char2b(const std::string& text) {
    std::vector<XChar2b> out;
    const auto push = [&out](std::uint32_t code) {
        if (code > 0xffff) {
            code = '?';
        }
        out.push_back(XChar2b{static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code & 0xff)});
    };
    // A malformed sequence shows as one replacement character per maximal subpart.
    for (std::size_t i = 0; i < text.size();) {
        const auto [code, len] = utf8::next_code_point(text, i);
        push(code == utf8::INVALID ? 0xfffd : code);
        i += len;
    }
    return out;
}

XFontText::XFontText(Display* display) : display_(display) {
    for (const char* name : {"-misc-fixed-medium-r-normal--14-*-*-*-*-*-iso10646-1",
                             "-misc-fixed-medium-r-normal--13-*-*-*-*-*-iso10646-1", "fixed"}) {
        font_ = XLoadQueryFont(display_, name);
        if (font_ != nullptr) {
            break;
        }
    }
}

XFontText::~XFontText() {
    if (font_ != nullptr) {
        XFreeFont(display_, font_);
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
    const auto text = utf8_to_char2b(utf8);
    return XTextWidth16(font_, text.data(), static_cast<int>(text.size()));
}

void XFontText::draw(Drawable drawable, GC gc, int x, int baseline, const std::string& utf8) const {
    if (font_ == nullptr) {
        return;
    }
    const auto text = utf8_to_char2b(utf8);
    XSetFont(display_, gc, font_->fid);
    XDrawString16(display_, drawable, gc, x, baseline, text.data(), static_cast<int>(text.size()));
}

}  // namespace portolan::platform
