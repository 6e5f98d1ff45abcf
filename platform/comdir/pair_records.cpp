/*
 * Reads and writes the ".pair-N" record files of the COM folder and tells which pairs still have a
 * running relay. A record travels as "key=value" lines: format_pair_record produces the text and
 * parse_pair_record takes it back, so a key changed in one must change in the other. Listing
 * filters file names first, then opens, parses and checks each file, and lastly probes its lock.
 * Liveness is a snapshot taken at that moment, not something stored in the record.
 */
#include "platform/comdir/pair_records.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <system_error>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"

namespace portolan::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = ".pair-";

// Accepts a whole non-negative decimal number and nothing else. from_chars stops at the first
// foreign character, so "12x" is caught by ptr != end; it also takes a minus sign, hence the test
// for value < 0. A number too large for long comes back as an error in ec.
std::optional<long> parse_number(std::string_view text) {
    long value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 0) {
        return std::nullopt;
    }
    return value;
}

// The pair number of a record file name, nullopt for any other name.
std::optional<int> number_of(const std::string& file_name) {
    if (file_name.size() <= kPrefix.size() || file_name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return std::nullopt;
    }
    const std::string_view digits = std::string_view(file_name).substr(kPrefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.size() > 6) {
        return std::nullopt;
    }
    // The checks above leave one to six digits, so parse_number cannot fail here and the value, at
    // most 999999, fits an int: ".pair-12" gives 12.
    return static_cast<int>(*parse_number(digits));
}

}  // namespace

fs::path pair_record_path(int number) {
    return com_dir() / (std::string(kPrefix) + std::to_string(number));
}

std::string format_pair_record(const PairRecord& r) {
    std::string out;
    auto line = [&out](std::string_view key, const std::string& value) {
        out.append(key).append("=").append(value).append("\n");
    };
    line("number", std::to_string(r.number));
    line("relay_pid", std::to_string(r.relay_pid));
    // Both sides go through the same code under the prefixes "a" and "b", giving keys such as
    // "a.port" and "b.device".
    for (const auto& [tag, side] : {std::pair{"a", &r.a}, std::pair{"b", &r.b}}) {
        const std::string t(tag);
        line(t + ".port", side->port);
        line(t + ".params", side->params);
        line(t + ".device", side->device);
        line(t + ".description", side->description);
    }
    return out;
}

std::optional<PairRecord> parse_pair_record(std::string_view text) {
    std::map<std::string, std::string, std::less<>> fields;
    while (!text.empty()) {
        const auto eol = text.find('\n');
        const auto line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        // Only the first '=' separates key from value, so "a.params=PortName=COM20,EmuBR=no" keeps
        // "PortName=COM20,EmuBR=no" whole. Lines without '=' are skipped, and emplace keeps the
        // first value of a repeated key.
        const auto eq = line.find('=');
        if (eq != std::string_view::npos) {
            fields.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
        }
    }
    auto get = [&fields](std::string_view key) -> const std::string* {
        const auto it = fields.find(key);
        return it == fields.end() ? nullptr : &it->second;
    };
    PairRecord r;
    const auto* number = get("number");
    const auto* pid = get("relay_pid");
    if (number == nullptr || pid == nullptr) {
        return std::nullopt;
    }
    const auto n = parse_number(*number);
    const auto p = parse_number(*pid);
    // The upper bound matches the six digits number_of allows in a file name and keeps the cast to
    // int below from losing anything.
    if (!n || !p || *n > 999999) {
        return std::nullopt;
    }
    r.number = static_cast<int>(*n);
    r.relay_pid = *p;
    for (const auto& [tag, side] : {std::pair{"a", &r.a}, std::pair{"b", &r.b}}) {
        const std::string t(tag);
        const auto* port = get(t + ".port");
        const auto* params = get(t + ".params");
        const auto* device = get(t + ".device");
        const auto* description = get(t + ".description");
        // The port must have a value; params and device may be empty but their lines must exist.
        // Only the description may be missing altogether, and it then reads as empty.
        if (port == nullptr || port->empty() || params == nullptr || device == nullptr) {
            return std::nullopt;
        }
        side->port = *port;
        side->params = *params;
        side->device = *device;
        side->description = description == nullptr ? std::string() : *description;
    }
    return r;
}

std::vector<PairRecordFile> list_pair_records() {
    std::vector<PairRecordFile> out;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop just ends,
    // with whatever was collected so far.
    for (fs::directory_iterator it(com_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto number = number_of(it->path().filename().string());
        if (!number) {
            continue;
        }
        // O_NOFOLLOW makes the open fail when the name is a symbolic link, so such an entry is
        // skipped.
        UniqueFd file(::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!file) {
            continue;
        }
        std::string text;
        char buf[4096];
        ssize_t got = 0;
        // The size test stops the reading once 65536 bytes are held, so a huge file under a
        // matching name cannot fill memory.
        while ((got = ::read(file.get(), buf, sizeof buf)) > 0 && text.size() < 65536) {
            text.append(buf, static_cast<std::size_t>(got));
        }
        auto record = parse_pair_record(text);
        // A record counts only under its own name: a file ".pair-3" that says number=4 is left
        // out.
        if (!record || record->number != *number) {
            continue;
        }
        // The relay holds an exclusive lock; getting a shared one means nobody does.
        bool live = false;
        if (::flock(file.get(), LOCK_SH | LOCK_NB) == 0) {
            ::flock(file.get(), LOCK_UN);
        } else {
            // Only EWOULDBLOCK means another holder has the lock; a flock that fails for some
            // other reason leaves the record marked stale.
            live = errno == EWOULDBLOCK;
        }
        out.push_back({std::move(*record), it->path(), live});
    }
    std::sort(out.begin(), out.end(), [](const PairRecordFile& x, const PairRecordFile& y) {
        return x.record.number < y.record.number;
    });
    return out;
}

std::vector<PairRecord> list_live_pairs() {
    std::vector<PairRecord> out;
    for (auto& file : list_pair_records()) {
        if (file.live) {
            out.push_back(std::move(file.record));
        }
    }
    return out;
}

}  // namespace portolan::platform
