#include "app/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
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

// Unprotects one `web_password` member in place, noting the sealed form it opened from. A value
// in protected form that does not open stays as it is and is noted in `unopened`.
void restore_password(Json& record, const PasswordPlace& place, std::set<std::string>& unopened,
                      std::map<PasswordPlace, SealedPassword>& sealed) {
    std::string* stored = password_of(record);
    if (stored == nullptr) {
        return;
    }
    if (auto plain = platform::unprotect_text(*stored)) {
        try {
            (void)Json(*plain).dump();  // must be UTF-8 text
            sealed.emplace(place, SealedPassword{*plain, *stored});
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
// its key returns. A password unchanged in its place keeps the sealed form it already has there: a
// fresh nonce on every save would make an unchanged table a new file each time.
void protect_password(Json& record, const PasswordPlace& place,
                      const std::set<std::string>& unopened,
                      const std::map<PasswordPlace, SealedPassword>& sealed,
                      std::map<PasswordPlace, SealedPassword>& used) {
    std::string* value = password_of(record);
    if (value == nullptr || unopened.contains(*value)) {
        return;
    }
    auto known = sealed.find(place);
    std::string form = known != sealed.end() && known->second.plain == *value
                           ? known->second.form
                           : platform::protect_text(*value);
    used.emplace(place, SealedPassword{*value, form});
    *value = std::move(form);
}

// Removes the temporary files a save killed half-way left beside `path` (`<name>.tmp-XXXXXX`,
// as write_file_atomically names them); nothing else in the folder is touched.
void remove_stale_temporaries(const fs::path& path) {
    const std::string prefix = path.filename().string() + ".tmp-";
    std::error_code ec;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code kind_ec;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
            it->is_regular_file(kind_ec) && !it->is_symlink(kind_ec)) {
            std::error_code remove_ec;
            fs::remove(it->path(), remove_ec);
        }
    }
}

// Whether the file already holds exactly `text` (a save that would change nothing is skipped).
bool file_holds(const fs::path& path, const std::string& text) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != text.size() || ec) {
        return false;
    }
    try {
        return read_file(path, text.size()) == text;
    } catch (const std::exception&) {
        return false;
    }
}

// Calls fn(record, place) for the document and each element of its `ports`. A row is placed by
// its `id` as the table reads it (a false value: no id), so a row keeps its seal when rows are
// added, removed or moved; the n-th row of one id (a hand-edited file may repeat one) has its own.
template <class Fn>
void for_each_password_holder(Json& document, Fn fn) {
    fn(document, PasswordPlace{});
    if (auto ports = document.find("ports"); ports != document.end() && ports->is_array()) {
        std::map<std::string, std::size_t> seen;
        for (auto& port : *ports) {
            PasswordPlace place;
            place.in_row = true;
            if (port.is_object()) {
                if (auto id = port.find("id"); id != port.end() && truth(*id)) {
                    place.row_id = text_form(*id);
                }
            }
            place.repeat = seen[place.row_id]++;
            fn(port, place);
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
        sealed_.clear();
    }
    remove_stale_temporaries(path);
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
    std::map<PasswordPlace, SealedPassword> sealed;
    for_each_password_holder(parsed, [&](Json& r, const PasswordPlace& place) {
        restore_password(r, place, unopened, sealed);
    });
    {
        std::lock_guard lock(mutex_);
        unopened_ = std::move(unopened);
        sealed_ = std::move(sealed);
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
    std::lock_guard lock(mutex_);
    std::map<PasswordPlace, SealedPassword> used;
    for_each_password_holder(document, [&](Json& r, const PasswordPlace& place) {
        protect_password(r, place, unopened_, sealed_, used);
    });
    const std::string text = config_text(document);
    if (!file_holds(path_, text)) {
        write_file_atomically(path_, text);
    }
    // Only the passwords of this table are remembered, so an edited one is not kept forever.
    sealed_ = std::move(used);
}

}  // namespace portolan
