// Creating a row's virtual COM pair with the pair tool: the missing-pair question, the toolbar
// command and its install worker, and the pass over the rows of an import. The questions, the
// checks and the listing run here, on the UI thread; only a command's install runs on a worker
// (pair_install.h, launched through the context), while an import waits for each of its installs.
#include "app/com_assignment.h"
#include "app/com_names.h"
#include "app/constants.h"
#include "control/common/pair_command.h"
#include "control/main/com_inventory.h"
#include "control/main/table/table_commands.h"
#include "core/errors.h"

namespace portolan {

namespace {

constexpr char TOOL_NOT_FOUND_TEXT[] =
    "setupc.exe не найден в папке установки. Переустановите Portolan или установите com0com и "
    "добавьте setupc.exe в PATH.";

std::set<std::string> name_set(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

}  // namespace

// The empty test comes first, so the path check is never asked about an empty path.
bool TableCommands::pair_tool_usable(const std::string& tool) const {
    return !tool.empty() && ctx_.com().path_exists(tool);
}

void TableCommands::check_pair_assignment(const PortConfig& port) const {
    const ComInventory& inventory = ctx_.com_inventory();
    // The row's own names are left out of the used set by its id; otherwise a row already in the
    // table would clash with itself. The check reads the cached inventory, so its verdict is only
    // as fresh as the last listing.
    validate_portolan_assignment(port.user_com, port.bridge_com, _configured_com_ports(port.id),
                                 name_set(inventory.available_com_ports),
                                 inventory.com0com_user_ports, inventory.com0com_peer_map);
}

// The search runs only when no stored path comes back. The result is not checked here and may be
// empty or point to nothing, so callers pass it through pair_tool_usable first.
std::string TableCommands::pair_tool_path() {
    const std::string stored = stored_pair_tool(ctx_.devices().pair_tool());
    return stored.empty() ? ctx_.com().find_setupc_nearby() : stored;
}

std::optional<std::string> TableCommands::_offer_missing_pair(const PortRow& port,
                                                              bool start_after) {
    bool listed = false;
    try {
        listed = ctx_.refresh_ports();
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        // The warning box has been shown already; returning no error keeps the caller from showing
        // a second one.
        return std::nullopt;
    }
    // This comes before the test of the listing on purpose: after a failed listing the pairs
    // listed last stay known, so a row whose pair is among them still starts.
    if (ctx_._com_pair_exists(*port)) {
        if (start_after) {
            ctx_.orchestration().start_port(port->id);
        }
        return std::nullopt;
    }
    // The pair command would stop at the same failed listing: offering it would only promise a
    // pair that is not made.
    if (!listed) {
        return ctx_.com_inventory().pair_listing_error;
    }
    // Closing is tested after the answer, since the window may have begun to close while the
    // question was open.
    if (!ctx_.view().ask_yes_no(APP_NAME, "Виртуальная COM-пара " + com_pair_text(*port) +
                                              " не найдена.\n\nСоздать её сейчас?") ||
        ctx_.closing()) {
        return std::nullopt;
    }
    create_pair_for_port(port, start_after);
    return std::nullopt;
}

void TableCommands::_maybe_create_pair(const PortRow& port, bool start_after) {
    if (const std::optional<std::string> error = _offer_missing_pair(port, start_after)) {
        ctx_.view().show_warning(APP_NAME, pair_listing_failure_text(*error));
    }
}

// The row's enabled flag becomes start_after, so a disabled row gets its pair but is not started.
void TableCommands::create_pair_for_selected() {
    const std::vector<PortRow> rows = ctx_._selected_ports();
    if (rows.empty()) {
        ctx_.view().show_info(APP_NAME, "Выберите порт, для которого надо создать COM-пару.");
        return;
    }
    if (rows.size() > 1) {
        ctx_.view().show_info(APP_NAME, "Для создания COM-пары выберите одну строку.");
        return;
    }
    create_pair_for_port(rows.front(), rows.front()->enabled);
}

void TableCommands::warn_pair_failure(const PortConfig& port, const std::exception_ptr& error) {
    // The command cannot go on; the user must learn why instead of seeing nothing happen.
    const std::string text = format_exception(error);
    ctx_.log("[" + port.name + "] Ошибка создания COM-пары: " + text);
    ctx_.view().show_warning(APP_NAME, text);
}

// The steps run from cheapest to most lasting: find the tool, list the pairs, check the names,
// look for an existing pair, and only then store the tool path and launch the install. Each
// refusal shows its own box and returns, so a refused command leaves the settings unsaved.
void TableCommands::create_pair_for_port(const PortRow& port, bool start_after) {
    const std::string tool = pair_tool_path();
    if (!pair_tool_usable(tool)) {
        ctx_.view().show_warning(APP_NAME, TOOL_NOT_FOUND_TEXT);
        return;
    }
    try {
        // A tool that cannot list its pairs cannot be trusted to make one: nothing is saved or
        // run, and the user learns why.
        if (!ctx_.refresh_ports()) {
            ctx_.view().show_warning(
                APP_NAME, pair_listing_failure_text(ctx_.com_inventory().pair_listing_error));
            return;
        }
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        return;
    }
    try {
        // It must follow the refresh above, because it judges the names by the cached inventory.
        // Only ValueError counts as a refusal here; another exception passes on to the caller.
        check_pair_assignment(*port);
    } catch (const ValueError& refusal) {
        ctx_.view().show_warning(APP_NAME, refusal.message());
        return;
    }
    if (ctx_._com_pair_exists(*port)) {
        ctx_.view().show_info(APP_NAME, "COM-пара " + port->user_com + " <-> " + port->bridge_com +
                                            " уже существует.");
        // The info box may have let the window start closing, and then no row should be started.
        if (start_after && !ctx_.closing()) {
            ctx_.orchestration().start_port(port->id);
        }
        return;
    }
    ctx_.devices().set_pair_tool(tool);
    // A failed save ends the command before the tool is run.
    try {
        ctx_.save_config();
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        return;
    }

    PairInstall install{
        port->id,
        port->name,
        tool,
        pair_creation_args(pair_output_file(port->user_com, port->bridge_com).string(),
                           port->user_com, port->bridge_com),
        start_after,
        ctx_.pair_tool_timeout_sec(),
        ctx_.pair_start_delay_ms()};
    // The log line reads the name and the arguments from the install, so it has to come before the
    // install is moved away.
    ctx_.log("[" + install.name + "] Создаю COM-пару " + com_pair_text(*port) + ": " + tool + " " +
             join_args(install.args));
    ctx_.launch_pair_install(std::move(install));
}

// Rows whose pair the cached inventory knows are skipped without running the tool. With three
// rows, one pair known, one created and one refused by the name check, the result is a single
// failure line.
std::vector<std::string> TableCommands::_ensure_imported_com_pairs() {
    std::vector<std::string> failures;
    for (const PortRow& row : ctx_.devices().rows()) {
        if (ctx_.com_inventory().pair_exists(*row)) {
            continue;
        }
        auto [ok, message] = _create_com_pair_sync(row);
        if (!ok) {
            failures.push_back("- " + row->name + ": " + message);
        }
    }
    if (!failures.empty()) {
        // A created pair has already brought its own refresh, but several failures return before
        // one, such as a nonzero exit code. This last reading shows what the machine holds after
        // them.
        ctx_.refresh_ports();
    }
    return failures;
}

// It blocks until the tool ends or its time limit applies, and reports failures as text instead of
// showing boxes, so that the pass over an import can collect them.
std::pair<bool, std::string> TableCommands::_create_com_pair_sync(const PortRow& port) {
    std::string tool = pair_tool_path();
    if (!pair_tool_usable(tool)) {
        // A stored path may name a tool that is no longer there; the search gets a second chance
        // before the row is given up.
        tool = ctx_.com().find_setupc_nearby();
    }
    if (!pair_tool_usable(tool)) {
        return {false, "setupc.exe не найден"};
    }
    ctx_.devices().set_pair_tool(tool);
    try {
        check_pair_assignment(*port);
    } catch (const ValueError& refusal) {
        return {false, refusal.message()};
    }
    if (ctx_.com_inventory().pair_exists(*port)) {
        return {true, "COM-пара уже существует"};
    }
    const std::vector<std::string> args =
        pair_creation_args(pair_output_file(port->user_com, port->bridge_com).string(),
                           port->user_com, port->bridge_com);
    ctx_.log("[" + port->name + "] Импорт: создаю COM-пару " + com_pair_text(*port) + ".");
    SetupcRunResult run;
    try {
        run = ctx_.com().run_setupc(tool, args, ctx_.pair_tool_timeout_sec());
    } catch (...) {
        return {false, "ошибка setupc: " + format_exception(std::current_exception())};
    }
    // The output is logged before the exit code is judged, so a failed run leaves its explanation
    // in the log too.
    for (const std::string& line : tool_output_lines(run)) {
        ctx_.log(line);
    }
    if (run.returncode != 0) {
        return {false, "setupc завершился с кодом " + std::to_string(run.returncode)};
    }
    ctx_.refresh_ports();
    // Exit code 0 alone is not taken as success: the pair must also appear in the inventory read
    // after the run.
    if (ctx_.com_inventory().pair_exists(*port)) {
        return {true, "COM-пара создана"};
    }
    return {false, "setupc завершился без ошибки, но COM-пара не появилась в Windows"};
}

}  // namespace portolan
