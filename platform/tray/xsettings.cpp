/*
 * Walks the raw XSETTINGS property from its 12-byte header through its records until it meets an
 * integer with the wanted name. Records vary in length, so each unwanted value must be stepped
 * over exactly, or the next record would be read from the wrong place. A Reader holds the position
 * and checks reads against the bytes left; data that ends too early gives nothing.
 */
#include "platform/tray/xsettings.h"

namespace portolan::platform {
namespace {

constexpr unsigned char kInteger = 0;
constexpr unsigned char kString = 1;
constexpr unsigned char kColour = 2;

// Rounds up to a multiple of four: 5 becomes 8, while 8 stays 8.
std::size_t padded(std::size_t n) {
    return (n + 3) & ~std::size_t(3);
}

// Reads the property's numbers in the byte order it declares, never past its end.
class Reader {
  public:
    Reader(const std::vector<unsigned char>& data, bool big_endian)
        : data_(data), big_endian_(big_endian) {}

    bool skip(std::size_t n) {
        // pos_ never exceeds the size, so this subtraction cannot wrap.
        if (n > data_.size() - pos_) {
            return false;
        }
        pos_ += n;
        return true;
    }
    std::optional<std::uint32_t> number(int bytes) {
        if (static_cast<std::size_t>(bytes) > data_.size() - pos_) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            // The first byte taken ends up most significant: bytes 01 02 give 0x0102 when
            // big-endian and 0x0201 otherwise.
            const std::uint32_t byte = data_[pos_ + (big_endian_ ? i : bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        pos_ += bytes;
        return value;
    }
    std::optional<std::string_view> text(std::size_t n) {
        if (n > data_.size() - pos_) {
            return std::nullopt;
        }
        // A view into the caller's bytes, valid only while they live.
        const std::string_view out(reinterpret_cast<const char*>(data_.data()) + pos_, n);
        pos_ += n;
        return out;
    }
    bool at_end() const { return pos_ >= data_.size(); }

  private:
    const std::vector<unsigned char>& data_;
    bool big_endian_;
    std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::int32_t> xsettings_integer(const std::vector<unsigned char>& data,
                                              std::string_view name) {
    if (data.size() < 12) {
        return std::nullopt;
    }
    Reader in(data, data[0] != 0);
    in.skip(4 + 4);  // byte order, padding, serial
    const auto count = in.number(4);
    if (!count) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < *count && !in.at_end(); ++i) {
        const auto type = in.number(1);
        in.skip(1);
        const auto name_length = in.number(2);
        if (!type || !name_length) {
            return std::nullopt;
        }
        const auto this_name = in.text(*name_length);
        // A five-byte name has three padding bytes after it, then a serial read only to step over
        // it.
        if (!this_name || !in.skip(padded(*name_length) - *name_length) || !in.number(4)) {
            return std::nullopt;
        }
        if (*type == kInteger) {
            const auto value = in.number(4);
            if (!value) {
                return std::nullopt;
            }
            if (*this_name == name) {
                return static_cast<std::int32_t>(*value);
            }
        } else if (*type == kString) {
            const auto length = in.number(4);
            if (!length || !in.skip(padded(*length))) {
                return std::nullopt;
            }
        } else if (*type == kColour) {
            if (!in.skip(8)) {
                return std::nullopt;
            }
        } else {
            // The length of an unknown type's value is unknown, so the next record cannot be
            // found.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace portolan::platform
