// A Tk photo image owned by C++: deleted from the interpreter when the object goes. It must not
// outlive its Interp.
#pragma once

#include <string>
#include <string_view>

#include "ui/tk/interp.h"

namespace portolan::tk {

class Photo {
  public:
    // A new, fully transparent image of the given size.
    Photo(Interp& tk, int width, int height);
    // An image read from a file (PNG, GIF, PPM). Throws TclError when it cannot be read.
    static Photo from_file(Interp& tk, const std::string& path);
    Photo(Photo&& other) noexcept;
    Photo& operator=(Photo&& other) noexcept;
    Photo(const Photo&) = delete;
    Photo& operator=(const Photo&) = delete;
    ~Photo();

    // The image name to give a widget's -image option.
    const std::string& name() const noexcept { return name_; }
    int width() const;
    int height() const;

    // Fills the box left <= x < right, top <= y < bottom with one "#rrggbb" colour.
    void put(std::string_view color, int left, int top, int right, int bottom);
    // A new image made of every n-th pixel of each row and column, starting with the first.
    Photo subsample(int n) const;

  private:
    Photo(Interp& tk, std::string name) : tk_(&tk), name_(std::move(name)) {}
    Interp* tk_;
    std::string name_;
};

}  // namespace portolan::tk
