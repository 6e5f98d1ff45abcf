/*
 * Drives Tk's image commands: the pixels stay in the interpreter under a name Tk picks, and the
 * object keeps that name and its interpreter. An empty name means nothing is owned, so a
 * moved-from object passes through the destructor without deleting the image its new owner holds.
 */
#include "ui/tk/photo.h"

#include <utility>

namespace portolan::tk {

Photo::Photo(Interp& tk, int width, int height)
    : tk_(&tk), name_(tk.call({"image", "create", "photo", "-width", width, "-height", height})) {}

Photo Photo::from_file(Interp& tk, const std::string& path) {
    return Photo(tk, tk.call({"image", "create", "photo", "-file", path}));
}

Photo::Photo(Photo&& other) noexcept : tk_(other.tk_), name_(std::move(other.name_)) {
    other.name_.clear();
}

Photo& Photo::operator=(Photo&& other) noexcept {
    if (this != &other) {
        // The image held so far moves into a local, which deletes it through its own interpreter
        // at the end of this block.
        Photo old(std::move(*this));
        tk_ = other.tk_;
        name_ = std::move(other.name_);
        other.name_.clear();
    }
    return *this;
}

Photo::~Photo() {
    if (name_.empty() || tk_->raw() == nullptr) {
        return;
    }
    try {
        tk_->call({"image", "delete", name_});
    } catch (...) {
        // Already gone with its interpreter's window tree: nothing left to free.
    }
}

int Photo::width() const {
    return tk_->call_int({"image", "width", name_});
}

int Photo::height() const {
    return tk_->call_int({"image", "height", name_});
}

void Photo::put(std::string_view color, int left, int top, int right, int bottom) {
    tk_->call({name_, "put", color, "-to", left, top, right, bottom});
}

Photo Photo::subsample(int n) const {
    Photo out(*tk_, tk_->call({"image", "create", "photo"}));
    // With n = 3, a row of 7 pixels keeps 0, 3 and 6, so the empty target grows to 3 wide.
    tk_->call({out.name_, "copy", name_, "-subsample", n, n});
    return out;
}

}  // namespace portolan::tk
