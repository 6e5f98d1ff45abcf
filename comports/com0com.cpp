#include "comports/com0com.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "comports/setupc.h"
#include "core/values.h"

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

bool is_word(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' ||
           u >= 0x80;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `word` (upper case) stands at `at`, in any letter case.
bool has_word_at(std::string_view line, std::size_t at, std::string_view word) {
    return at + word.size() <= line.size() &&
           upper_ascii(std::string(line.substr(at, word.size()))) == word;
}

bool boundary_before(std::string_view line, std::size_t at) {
    return at == 0 || !is_word(line[at - 1]);
}

// The end of a run of digits starting at `at` that ends a word; npos when there is none.
std::size_t digits_ending_word(std::string_view line, std::size_t at) {
    std::size_t end = at;
    while (end < line.size() && is_digit(line[end])) {
        ++end;
    }
    if (end == at || (end < line.size() && is_word(line[end]))) {
        return std::string_view::npos;
    }
    return end;
}

struct PairLine {
    char side;           // 'A' or 'B'
    std::string number;  // the pair number's digits as written
    std::string port;    // "COM" and digits, upper case
};

// A pair line: a word beginning "CNCA" or "CNCB" and ending in the pair number, then anywhere
// after it the last word "PortName=" followed by "COM" and digits that end a word. Letter case
// does not matter.
std::optional<PairLine> match_pair_line(std::string_view line) {
    for (std::size_t i = 0; i + 4 < line.size(); ++i) {
        if (!boundary_before(line, i) || !has_word_at(line, i, "CNC")) {
            continue;
        }
        const char side = static_cast<char>(line[i + 3] & ~0x20);
        if (side != 'A' && side != 'B') {
            continue;
        }
        const std::size_t number_end = digits_ending_word(line, i + 4);
        if (number_end == std::string_view::npos) {
            continue;
        }
        // A later start would only see fewer fields, so the first start decides.
        for (std::size_t p = line.size(); p-- > number_end;) {
            if (!boundary_before(line, p) || !has_word_at(line, p, "PORTNAME=") ||
                !has_word_at(line, p + 9, "COM")) {
                continue;
            }
            const std::size_t port_end = digits_ending_word(line, p + 12);
            if (port_end != std::string_view::npos) {
                return PairLine{side, std::string(line.substr(i + 4, number_end - i - 4)),
                                upper_ascii(std::string(line.substr(p + 9, port_end - p - 9)))};
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

Com0comPortInfo parse_com0com_list(std::string_view text) {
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
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const auto match = match_pair_line(line);
        if (!match) {
            continue;
        }
        auto it = std::find_if(pairs.begin(), pairs.end(),
                               [&match](const Pair& p) { return p.number == match->number; });
        if (it == pairs.end()) {
            pairs.push_back({match->number, std::nullopt, std::nullopt});
            it = std::prev(pairs.end());
        }
        (match->side == 'A' ? it->a : it->b) = match->port;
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
