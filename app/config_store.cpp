#include "app/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "app/config_text.h"
#include "app/constants.h"
#include "app/file_io.h"
#include "app/paths.h"
#include "core/errors.h"
#include "core/json_input.h"
#include "core/unique_fd.h"
#include "platform/protect/protect.h"

namespace portolan {

namespace fs = std::filesystem;

namespace {

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Keeps the unusable file beside itself under a new name: a copy when it can be read, else the
// file itself moved aside (an unreadable file cannot be copied, but a later save would replace
// it). Returns the kept path.
fs::path keep_bad_file(const fs::path& path) {
    const std::string base = path.string() + ".bad-" + timestamp();
    fs::path target = base;
    for (int n = 2; fs::exists(fs::symlink_status(target)); ++n) {
        target = base + "-" + std::to_string(n);
    }
    std::error_code ec;
    if (fs::copy_file(path, target, fs::copy_options::none, ec)) {
        return target;
    }
    fs::rename(path, target);  // throws when this fails too
    return target;
}

// The `web_password` member of a record when it is a non-empty text.
std::string* password_of(Json& record) {
    if (!record.is_object()) {
        return nullptr;
    }
    auto it = record.find("web_password");
    if (it == record.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return nullptr;
    }
    return &it->get_ref<std::string&>();
}

// Unprotects one `web_password` member in place. A value in protected form that does not open
// stays as it is and is noted in `unopened`.
void restore_password(Json& record, std::set<std::string>& unopened) {
    std::string* stored = password_of(record);
    if (stored == nullptr) {
        return;
    }
    if (auto plain = platform::unprotect_text(*stored)) {
        try {
            (void)Json(*plain).dump();  // must be UTF-8 text
            *stored = std::move(*plain);
            return;
        } catch (const Json::exception&) {
        }
    }
    if (platform::is_protected_form(*stored)) {
        unopened.insert(*stored);
    }
}

// Seals one `web_password` member in place, unless it is a value read in protected form that did
// not open: that one is written back as it was, not sealed a second time, so it opens again once
// its key returns.
void protect_password(Json& record, const std::set<std::string>& unopened) {
    std::string* value = password_of(record);
    if (value != nullptr && !unopened.contains(*value)) {
        *value = platform::protect_text(*value);
    }
}

template <class Fn>
void for_each_password_holder(Json& document, Fn fn) {
    fn(document);
    if (auto ports = document.find("ports"); ports != document.end() && ports->is_array()) {
        for (auto& port : *ports) {
            fn(port);
        }
    }
}

}  // namespace

ConfigStore::ConfigStore() : path_(CONFIG_PATH) {}

ConfigStore::ConfigStore(fs::path path) : path_(std::move(path)) {}

LoadedConfig ConfigStore::load() {
    const fs::path& path = path_;
    LoadedConfig loaded{DEFAULT_CONFIG, std::nullopt};
    Json& record = loaded.config;
    {
        std::lock_guard lock(mutex_);
        unopened_.clear();
    }
    Json parsed;
    try {
        std::error_code ec;
        const auto status = fs::status(path, ec);
        if (!fs::exists(status)) {
            return loaded;
        }
        if (fs::is_directory(status)) {
            return loaded;  // no file to read and nothing to keep
        }
        std::string text = read_file(path, SETTINGS_JSON_MAX_BYTES);
        if (text.empty()) {
            return loaded;  // nothing to keep
        }
        std::string_view body = text;
        if (body.starts_with("\xEF\xBB\xBF")) {
            body.remove_prefix(3);
        }
        parsed = parse_json_input(body, SETTINGS_JSON_MAX_BYTES);
        if (!parsed.is_object()) {
            throw ValueError("в файле не JSON-объект");
        }
    } catch (const std::exception& failure) {
        std::string notice = "Файл настроек " + path.string() +
                             " не прочитан, взяты настройки по умолчанию (" +
                             format_exception(failure) + ")";
        try {
            notice += "; копия сохранена: " + keep_bad_file(path).string();
        } catch (const std::exception& copy_failure) {
            notice += "; копию сохранить не удалось: " + format_exception(copy_failure);
        }
        loaded.notice = std::move(notice);
        return loaded;
    }
    std::set<std::string> unopened;
    for_each_password_holder(parsed, [&unopened](Json& r) { restore_password(r, unopened); });
    {
        std::lock_guard lock(mutex_);
        unopened_ = std::move(unopened);
    }
    // A known key keeps its place, others follow in file order (a repeated key: its last value).
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        record[it.key()] = std::move(it.value());
    }
    return loaded;
}

void ConfigStore::save(const Json& cfg) {
    // The data folder as CONFIG_PATH fixed it, not as the environment may say by now.
    if (path_.has_parent_path()) {
        fs::create_directories(path_.parent_path());
    }
    Json document = cfg;
    {
        std::lock_guard lock(mutex_);
        for_each_password_holder(document, [this](Json& r) { protect_password(r, unopened_); });
    }
    write_file_atomically(path_, config_text(document));
}

}  // namespace portolan
