/*
 * Builds the default record once during static initialization, by walking the port field table for
 * the fields of the single-port layout and adding one key of its own at the end.
 */
#include "app/constants.h"

#include <cstdlib>
#include <string>

#include "app/port_fields.h"

namespace portolan {

namespace {

// The password new rows get: the setting from the environment, else the built-in value.
std::string default_web_password(const char* built_in) {
    // A variable that is set but empty counts as present and gives an empty password.
    if (const char* value = std::getenv(DEFAULT_WEB_PASSWORD_ENV)) {
        return value;
    }
    return built_in;
}

template <class Field>
Json layout_default(const Field& field) {
    // Chosen at compile time, so each kind of field needs only the members its own branch reads.
    if constexpr (is_text_field<Field>) {
        return field.source == TextDefault::environment ? default_web_password(field.text)
                                                        : std::string(field.text);
    } else {
        return field.fallback;
    }
}

Json make_default_config() {
    Json config = Json::object();
    for_each_port_field([&](const auto& field) {
        if (field.groups & SINGLE_LAYOUT) {
            config[field.key] = layout_default(field);
        }
    });
    config["setupc_path"] = "";
    return config;
}

}  // namespace

const Json DEFAULT_CONFIG = make_default_config();

}  // namespace portolan
