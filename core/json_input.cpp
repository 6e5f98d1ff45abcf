#include "core/json_input.h"

#include <string>

namespace portolan {

Json parse_json_input(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        throw Json::parse_error::create(101, max_bytes + 1,
                                        "text longer than " + std::to_string(max_bytes) + " bytes",
                                        nullptr);
    }
    // The reader would skip a byte-order mark of its own accord; a caller that allows one has
    // already skipped it, so one that is still there is a second and makes the text no JSON.
    if (text.starts_with("\xEF\xBB\xBF")) {
        throw Json::parse_error::create(101, 1, "unexpected byte-order mark", nullptr);
    }
    try {
        return Json::parse(
            text.begin(), text.end(), [](int depth, Json::parse_event_t event, Json&) {
                // `depth` counts the containers around the event; an opening one is a level of its
                // own, so an empty innermost container counts as deep as one that holds a value.
                const bool opens = event == Json::parse_event_t::object_start ||
                                   event == Json::parse_event_t::array_start;
                if (depth + (opens ? 1 : 0) > JSON_INPUT_MAX_DEPTH) {
                    throw Json::parse_error::create(
                        101, 0,
                        "nested deeper than " + std::to_string(JSON_INPUT_MAX_DEPTH) + " levels",
                        nullptr);
                }
                return true;
            });
    } catch (const Json::out_of_range& e) {
        // A number no value can hold (1e999): the text is as unusable as one that is not JSON,
        // and every caller already knows what to do with that.
        throw Json::parse_error::create(101, 0, std::string("number out of range: ") + e.what(),
                                        nullptr);
    }
}

}  // namespace portolan
