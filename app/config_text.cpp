/*
 * Writes a JSON value as text by recursion: write_value picks the form by type, and arrays and
 * objects go through write_container, which calls back into write_value one level deeper. All of
 * them append to a single string owned by config_text, so when a value throws, the caller gets no
 * partial text. ConfigStore::save compares this text with the file byte for byte, so any change of
 * layout here makes the next save rewrite an unchanged configuration.
 */
#include "app/config_text.h"

#include <cmath>

#include "core/errors.h"

namespace portolan {

namespace {

constexpr const char* NEWLINE = "\r\n";

void write_value(const Json& value, int depth, std::string& out);

void indent(int depth, std::string& out) {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_text(const std::string& text, std::string& out) {
    // The library's error becomes a ValueError, the same type the other values without a JSON form
    // raise.
    try {
        // nlohmann's escaping without ensure_ascii is exactly the file's rule, and it refuses
        // text that is not UTF-8.
        out += Json(text).dump();
    } catch (const Json::type_error& e) {
        throw ValueError(std::string("text is not UTF-8: ") + e.what());
    }
}

// The callback gets the iterator and not the element, since an object member needs its key as
// well. The comma goes before every member but the first, so none trails.
template <class Range, class Member>
void write_container(const Range& range, char open, char close, int depth, std::string& out,
                     Member write_member) {
    if (range.empty()) {
        out += open;
        out += close;
        return;
    }
    out += open;
    bool first = true;
    for (auto it = range.begin(); it != range.end(); ++it) {
        if (!first) {
            out += ',';
        }
        first = false;
        out += NEWLINE;
        indent(depth + 1, out);
        write_member(it);
    }
    out += NEWLINE;
    indent(depth, out);
    out += close;
}

void write_value(const Json& value, int depth, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return;
        // Kept apart from the signed case, because values above the signed 64-bit maximum would
        // come out wrong there.
        case Json::value_t::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // JSON has no spelling for NaN or infinity, so they must be stopped before formatting.
            if (!std::isfinite(number)) {
                throw ValueError("Out of range float values are not JSON compliant");
            }
            out += float_text(number);
            return;
        }
        case Json::value_t::string:
            write_text(value.get_ref<const std::string&>(), out);
            return;
        case Json::value_t::array:
            write_container(value, '[', ']', depth, out,
                            [&](auto it) { write_value(*it, depth + 1, out); });
            return;
        case Json::value_t::object:
            write_container(value, '{', '}', depth, out, [&](auto it) {
                write_text(it.key(), out);
                out += ": ";
                write_value(it.value(), depth + 1, out);
            });
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    throw ValueError("Object of this type is not JSON serializable");
}

}  // namespace

std::string config_text(const Json& document) {
    std::string out;
    write_value(document, 0, out);
    return out;
}

}  // namespace portolan
