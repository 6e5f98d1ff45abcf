#include "core/json_input.h"

#include <string>

namespace portolan {

Json parse_json_input(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        throw Json::parse_error::create(101, max_bytes + 1,
                                        "text longer than " + std::to_string(max_bytes) + " bytes",
                                        nullptr);
    }
    return Json::parse(text.begin(), text.end(), [](int depth, Json::parse_event_t, Json&) {
        if (depth > JSON_INPUT_MAX_DEPTH) {
            throw Json::parse_error::create(
                101, 0, "nested deeper than " + std::to_string(JSON_INPUT_MAX_DEPTH) + " levels",
                nullptr);
        }
        return true;
    });
}

}  // namespace portolan
