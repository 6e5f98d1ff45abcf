#include "comports/com0com.h"

#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>
#include <utility>
#include <vector>

#include "app/values.h"
#include "comports/setupc.h"

namespace portolan {

namespace {

constexpr int kListTimeoutSec = 5;

bool is_line_break(char c) {
    return c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\x1c' || c == '\x1d' ||
           c == '\x1e';
}

std::string upper_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return text;
}

}  // namespace

Com0comPortInfo parse_com0com_list(std::string_view text) {
    static const std::regex pair_line(R"(\bCNC([AB])(\d+)\b.*\bPortName=(COM\d+)\b)",
                                      std::regex::ECMAScript | std::regex::icase);
    struct Pair {
        std::string number;
        std::optional<std::string> a;
        std::optional<std::string> b;
    };
    std::vector<Pair> pairs;  // in the order of first appearance
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = start;
        while (end < text.size() && !is_line_break(text[end])) {
            ++end;
        }
        const std::string line(text.substr(start, end - start));
        start = end + 1;
        std::smatch match;
        if (!std::regex_search(line, match, pair_line)) {
            continue;
        }
        const std::string number = match[2].str();
        auto it = std::find_if(pairs.begin(), pairs.end(),
                               [&number](const Pair& p) { return p.number == number; });
        if (it == pairs.end()) {
            pairs.push_back({number, std::nullopt, std::nullopt});
            it = std::prev(pairs.end());
        }
        auto& side = upper_ascii(match[1].str()) == "A" ? it->a : it->b;
        side = upper_ascii(match[3].str());
    }
    Com0comPortInfo info;
    for (const auto& pair : pairs) {
        if (!pair.a || !pair.b) {
            continue;
        }
        info.all.insert(*pair.a);
        info.all.insert(*pair.b);
        info.user.insert(*pair.a);
        info.bridge.insert(*pair.b);
        info.peer[*pair.a] = *pair.b;
        info.peer[*pair.b] = *pair.a;
    }
    return info;
}

Com0comPortInfo query_com0com_port_info(const std::string& setupc_path) {
    const std::string tool = strip(setupc_path);
    std::error_code ec;
    if (tool.empty() || !std::filesystem::exists(tool, ec)) {
        return {};
    }
    const auto run = run_setupc(tool, {"list"}, kListTimeoutSec);
    if (run.returncode != 0) {
        return {};
    }
    return parse_com0com_list(run.stdout_text);
}

}  // namespace portolan
