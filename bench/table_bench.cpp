// The device table of the main window on a private Xvfb: the time from handing the window a table
// of rows until the table is drawn, and the time of one refresh that changes the state and the
// traffic cells of every row (the controller's refresh after a round of health checks).
//   build/bench/table_bench [--rows N] [--rounds N]
// Every figure is the median of the rounds, each on a fresh interpreter and window. Prints
// "RESULT <figure> rows=<N> ms=<median> min=<min> max=<max>" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/main/main_view.h"
#include "tests/support/xvfb_server.h"
#include "ui/main/main_window.h"
#include "ui/tk/interp.h"

namespace {

using Clock = std::chrono::steady_clock;
using portolan::MainWindow;
using portolan::RowTag;
using portolan::TableRow;

struct Options {
    int rows = 1000;
    int rounds = 5;
};

// Rows as a configuration of many devices gives them: most texts fit their columns, every tenth
// name is long enough to be cut.
std::vector<TableRow> make_rows(int count) {
    std::vector<TableRow> rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032d", i);
        const int user = 20 + 2 * (i % 118);
        std::string name = "Устройство " + std::to_string(i + 1);
        if (i % 10 == 0) {
            name += " — насосная станция, линия учёта и резервный ввод";
        }
        const std::string host =
            "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        rows.push_back({id,
                        {"Да", name, "COM" + std::to_string(user),
                         "COM" + std::to_string(user) + " <-> COM" + std::to_string(user + 1), host,
                         "8899", "9600 8N1", "Отключено", "C 0/0 T 0/0"},
                        RowTag::offline});
    }
    return rows;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Round {
    double fill_ms = 0;
    double refresh_ms = 0;
};

Round one_round(int count) {
    portolan::tk::Interp tk;
    auto window = std::make_shared<MainWindow>(tk);
    window->build_ui();
    tk.update();
    std::vector<TableRow> rows = make_rows(count);

    Round round;
    auto start = Clock::now();
    window->render_table(rows);
    tk.update();
    round.fill_ms = ms_since(start);
    if (tk.call_int({"llength", tk.call_obj({window->tree(), "children", ""})}) != count) {
        std::fprintf(stderr, "the table does not hold %d rows\n", count);
        std::exit(1);
    }

    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].values[7] = i % 2 == 0 ? "Подключено" : "Проверка связи";
        rows[i].values[8] = "C 12/" + std::to_string(i) + " T 7/" + std::to_string(i * 3);
        rows[i].tag = i % 2 == 0 ? RowTag::online : RowTag::unknown;
    }
    start = Clock::now();
    window->render_table(rows);
    tk.update();
    round.refresh_ms = ms_since(start);

    window.reset();
    return round;
}

void report(const char* figure, int count, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("RESULT %s rows=%d ms=%.1f min=%.1f max=%.1f\n", figure, count, ms[ms.size() / 2],
                ms.front(), ms.back());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
            options.rows = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rows N] [--rounds N]\n", argv[0]);
            return 2;
        }
    }
    portolan::test::XvfbServer xvfb;
    std::vector<double> fill;
    std::vector<double> refresh;
    for (int r = 0; r < options.rounds; ++r) {
        const Round round = one_round(options.rows);
        fill.push_back(round.fill_ms);
        refresh.push_back(round.refresh_ms);
    }
    report("table_fill", options.rows, fill);
    report("table_refresh", options.rows, refresh);
    return 0;
}
