// The single-port window's form: loading the configuration into it, reading it back, saving.
#include <cstdio>

#include "app/com_names.h"
#include "app/constants.h"
#include "app/line_settings.h"
#include "app/port_record.h"
#include "control/common/port_dialog_rules.h"
#include "control/single/single_port_app.h"
#include "core/errors.h"

namespace portolan::single {

namespace {

// A prefix (at least `least` characters) of `word`.
bool abbreviates(const std::string& text, std::string_view word, std::size_t least) {
    return text.size() >= least && text.size() <= word.size() && word.starts_with(text);
}

bool default_flag(const std::string& key) {
    const Json& value = DEFAULT_CONFIG.contains(key) ? DEFAULT_CONFIG.at(key) : Json();
    return value.is_boolean() && value.get<bool>();
}

}  // namespace

std::optional<bool> read_flag(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        return value.get<double>() != 0.0;
    }
    if (!value.is_string()) {
        return std::nullopt;
    }
    const std::string text = lower(strip(value.get<std::string>()));
    if (abbreviates(text, "true", 1) || abbreviates(text, "yes", 1) || text == "on") {
        return true;
    }
    if (abbreviates(text, "false", 1) || abbreviates(text, "no", 1) ||
        abbreviates(text, "off", 2)) {
        return false;
    }
    if (const auto number = float_value(Json(text));
        number && text.find_first_not_of("0123456789+-.eE") == std::string::npos) {
        return *number != 0.0;
    }
    return std::nullopt;
}

PortConfig bridge_record(const Json& record) {
    PortConfig port = normalize_port_config(record);
    // A record read from the form holds its own values; keep them as typed where the row rules
    // would replace them (the password is used as it is).
    if (record.contains("web_password")) {
        port.web_password = text_or(record["web_password"], "");
    }
    return port;
}

bool App::cfg_flag(const std::string& key) const {
    const Json value = cfg_.contains(key) ? cfg_.at(key) : Json();
    return read_flag(value).value_or(default_flag(key));
}

void App::toggle_advanced() {
    advanced_visible_ = !advanced_visible_;
    view().show_advanced(advanced_visible_);
}

void App::_load_vars() {
    for (const FormField& field : FORM_FIELDS) {
        if (!cfg_.contains(field.key)) {
            continue;
        }
        const Json& value = cfg_[field.key];
        if (field.kind == FieldKind::flag) {
            // A hand-edited flag the form cannot show must not keep the window from opening.
            std::optional<bool> flag = read_flag(value);
            if (!flag) {
                flag = default_flag(field.key);
                log(std::string("Настройка ") + field.key + " не читается как да/нет (" +
                    text_form(value) + "); используется значение по умолчанию.");
            }
            view().set_flag(field.key, *flag);
        } else if (field.kind == FieldKind::integer && value.is_boolean()) {
            view().set_field(field.key, value.get<bool>() ? "1" : "0");
        } else {
            view().set_field(field.key, text_form(value));
        }
    }
}

Json App::collect_config() {
    Json record = cfg_;
    for (const FormField& field : FORM_FIELDS) {
        switch (field.kind) {
            case FieldKind::text:
                record[field.key] = view().get_text(field.key);
                break;
            case FieldKind::integer:
                // The port dialog's rule: base ten whatever zeros lead.
                record[field.key] = form_integer(Json(view().get_text(field.key)));
                break;
            case FieldKind::flag:
                record[field.key] = view().get_flag(field.key);
                break;
        }
    }
    // Parity as the port dialog takes it: trimmed, upper case, one of three letters. Anything
    // else would run the line without parity.
    const std::string parity = upper(strip(record["parity"].get<std::string>()));
    if (parity != "N" && parity != "E" && parity != "O") {
        throw ValueError("Parity должен быть N, E или O.");
    }
    record["parity"] = parity;
    // The port dialog's ranges: these values go to the device and to the internal COM port.
    if (const auto fault = line_setting_fault(record["baud"].get<std::int64_t>(),
                                              record["data_bits"].get<std::int64_t>(),
                                              record["stop_bits"].get<std::int64_t>(),
                                              record["idle_timeout_sec"].get<std::int64_t>())) {
        throw ValueError(fault->message);
    }
    record["host"] = strip(record["host"].get<std::string>());
    record["user_com"] = normalized_com_text(record["user_com"].get<std::string>());
    record["bridge_com"] = normalized_com_text(record["bridge_com"].get<std::string>());
    record["setupc_path"] = strip(record["setupc_path"].get<std::string>());
    return record;
}

void App::save_from_ui() {
    try {
        Json record = collect_config();
        cfg_ = std::move(record);
        services_.config->save(cfg_);
        log("Настройки сохранены: " + services_.config_path.string());
    } catch (...) {
        view().show_error(APP_NAME, "Не удалось сохранить настройки:\n" +
                                        format_exception(std::current_exception()));
    }
}

std::optional<Json> App::collect_config_or_report() {
    try {
        return collect_config();
    } catch (...) {
        show_bad_settings(std::current_exception());
        return std::nullopt;
    }
}

void App::show_bad_settings(const std::exception_ptr& failure) {
    view().show_error(APP_NAME, "Некорректные настройки:\n" + format_exception(failure));
}

}  // namespace portolan::single
