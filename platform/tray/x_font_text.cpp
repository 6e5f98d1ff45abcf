#include "platform/tray/x_font_text.h"

#include <cstdint>

namespace portolan::platform {

std::vector<XChar2b> utf8_to_char2b(const std::string& utf8) {
    std::vector<XChar2b> out;
    const auto push = [&out](std::uint32_t code) {
        if (code > 0xffff) {
            code = '?';
        }
        out.push_back(XChar2b{static_cast<unsigned char>(code >> 8),
                              static_cast<unsigned char>(code & 0xff)});
    };
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xe0) == 0xc0) {
            extra = 1;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            extra = 2;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            push(0xfffd);
            ++i;
            continue;
        }
        bool ok = i + extra < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            ok = (next & 0xc0) == 0x80;
            code = (code << 6) | (next & 0x3f);
        }
        if (!ok) {
            push(0xfffd);
            ++i;
            continue;
        }
        push(code);
        i += extra + 1;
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
