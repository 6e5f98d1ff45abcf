// Creating a row's virtual COM pair with the pair tool: the missing-pair question, the toolbar
// command and the pass over the rows of an import. The questions and the checks run here; every
// run of the tool goes to the pair worker, and a command's checks wait, through the queue, for the
// listing it asked for.
#include "app/com_assignment.h"
#include "app/com_names.h"
#include "app/constants.h"
#include "control/common/pair_command.h"
#include "control/main/table/table_commands.h"
#include "core/errors.h"

namespace portolan {

namespace {

// The pair worker's name, for diagnostics and the line of a worker that cannot start.
constexpr char PAIR_WORKER_NAME[] = "setupc";

constexpr char TOOL_NOT_FOUND_TEXT[] =
    "setupc.exe не найден в папке установки. Переустановите Portolan или установите com0com и "
    "добавьте setupc.exe в PATH.";

std::string replace_line_breaks(const std::string& text, const std::string& with) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += with;
        } else {
            out += c;
        }
    }
    return out;
}

std::set<std::string> name_set(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

}  // namespace

TableCommands::TableCommands(TableContext& ctx)
    : ctx_(ctx), pair_queue_([this](PairToolQueue::Job drain) {
          ctx_.services().launcher->launch(PAIR_WORKER_NAME, std::move(drain));
      }) {}

PairToolContext TableCommands::pair_tool_context() const {
    return {ctx_.shared_state(), ctx_.services().com, ctx_.services().pair_tool_timeout_sec,
            ctx_.services().pair_start_delay_ms};
}

std::optional<std::string> TableCommands::queue_pair_job(PairToolQueue::Job job) {
    try {
        pair_queue_.post(std::move(job));
        return std::nullopt;
    } catch (...) {
        const std::string error = format_exception(std::current_exception());
        ctx_.log("Не удалось запустить фоновую задачу " + std::string(PAIR_WORKER_NAME) + ": " +
                 error);
        return error;
    }
}

void TableCommands::read_pair_listing() {
    if (!listing_request_->ask(pair_tool_path())) {
        return;  // the listing waiting will read with this tool
    }
    const std::shared_ptr<PairListingRequest> request = listing_request_;
    const std::optional<std::string> refused =
        queue_pair_job([pair_ctx = pair_tool_context(), request] {
            if (std::optional<std::string> tool = request->take()) {
                run_pair_listing(pair_ctx, *tool);
            }
        });
    if (refused) {
        request->take();  // no job will take it: the next refresh queues one again
    }
}

bool TableCommands::pair_tool_usable(const std::string& tool) const {
    return !tool.empty() && ctx_.services().com->path_exists(tool);
}

void TableCommands::check_pair_assignment(const PortConfig& port) const {
    const ComInventory& inventory = ctx_.com_inventory();
    validate_portolan_assignment(port.user_com, port.bridge_com, _configured_com_ports(port.id),
                                 name_set(inventory.available_com_ports),
                                 inventory.com0com_user_ports, inventory.com0com_peer_map);
}

std::string TableCommands::pair_tool_path() {
    const std::string stored = stored_pair_tool(ctx_.devices().pair_tool());
    return stored.empty() ? ctx_.services().com->find_setupc_nearby() : stored;
}

bool TableCommands::_maybe_create_pair(const PortRow& port, bool start_after) {
    try {
        ctx_.refresh_ports();
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        return false;
    }
    if (ctx_._com_pair_exists(*port)) {
        if (start_after) {
            ctx_.orchestration().start_port(port->id);
        }
        return true;
    }
    if (!ctx_.view().ask_yes_no(APP_NAME, "Виртуальная COM-пара " + com_pair_text(*port) +
                                              " не найдена.\n\nСоздать её сейчас?") ||
        ctx_.closing()) {
        return false;
    }
    create_pair_for_port(port, start_after);
    return true;
}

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

void TableCommands::create_pair_for_port(const PortRow& port, bool start_after) {
    const std::string tool = pair_tool_path();
    if (!pair_tool_usable(tool)) {
        ctx_.view().show_warning(APP_NAME, TOOL_NOT_FOUND_TEXT);
        return;
    }
    try {
        ctx_.refresh_ports();
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        return;
    }
    // The checks go on once the listing just asked for has been applied: it runs before this
    // job, and its result comes before this one in the queue.
    queue_pair_job([state = ctx_.shared_state(), ready = PairCommandReady{port->id, start_after}] {
        try {
            if (!state->_closing.load()) {
                state->msg_queue.post(ready);
            }
        } catch (...) {
            // Nothing could be posted: the command ends without a word, as a closing window's.
        }
    });
}

void TableCommands::create_pair_after_listing(const PairCommandReady& ready) {
    // The row as it is now: it may have been edited or deleted while the listing ran.
    const PortRow port = ctx_.devices().find(ready.port_id);
    if (!port) {
        return;
    }
    const bool start_after = ready.start_after;
    const std::string tool = pair_tool_path();
    if (!pair_tool_usable(tool)) {
        ctx_.view().show_warning(APP_NAME, TOOL_NOT_FOUND_TEXT);
        return;
    }
    try {
        check_pair_assignment(*port);
    } catch (const ValueError& refusal) {
        ctx_.view().show_warning(APP_NAME, refusal.message());
        return;
    }
    if (ctx_._com_pair_exists(*port)) {
        ctx_.view().show_info(APP_NAME, "COM-пара " + port->user_com + " <-> " + port->bridge_com +
                                            " уже существует.");
        if (start_after && !ctx_.closing()) {
            ctx_.orchestration().start_port(port->id);
        }
        return;
    }
    ctx_.devices().set_pair_tool(tool);
    try {
        ctx_.save_config();
    } catch (...) {
        warn_pair_failure(*port, std::current_exception());
        return;
    }

    const std::vector<std::string> args =
        pair_creation_args(pair_output_file(port->user_com, port->bridge_com).string(),
                           port->user_com, port->bridge_com);
    const std::string name = port->name;
    const std::string id = port->id;
    ctx_.log("[" + name + "] Создаю COM-пару " + com_pair_text(*port) + ": " + tool + " " +
             join_args(args));

    // The install reads the listing again after it: a listing still waiting would only come
    // before it.
    listing_request_->take();
    queue_pair_job([pair_ctx = pair_tool_context(),
                    install = PairInstall{port->id, port->name, tool, args, start_after}] {
        run_pair_install(pair_ctx, install);
    });
}

ImportPairsPass TableCommands::_plan_imported_com_pairs() {
    ImportPairsPass pass;
    // The tool is looked for once, and stored only when a row needs it.
    std::optional<std::string> tool;
    for (const PortRow& row : ctx_.devices().rows()) {
        if (ctx_.com_inventory().pair_exists(*row)) {
            continue;
        }
        if (!tool) {
            tool = pair_tool_path();
            if (!pair_tool_usable(*tool)) {
                tool = ctx_.services().com->find_setupc_nearby();
            }
        }
        ImportPairOutcome outcome;
        outcome.port = *row;
        if (!pair_tool_usable(*tool)) {
            outcome.failure = "setupc.exe не найден";
        } else {
            ctx_.devices().set_pair_tool(*tool);
            pass.tool = *tool;
            try {
                check_pair_assignment(*row);
                pass.installs.push_back(
                    {pass.result.rows.size(),
                     pair_creation_args(pair_output_file(row->user_com, row->bridge_com).string(),
                                        row->user_com, row->bridge_com)});
            } catch (const ValueError& refusal) {
                outcome.failure = refusal.message();
            }
        }
        pass.result.rows.push_back(std::move(outcome));
    }
    return pass;
}

void TableCommands::queue_import_pairs(ImportPairsPass pass) {
    if (!pass.installs.empty()) {
        listing_request_->take();  // the pass reads the listing after its runs
    }
    const std::optional<std::string> error = queue_pair_job(
        [pair_ctx = pair_tool_context(), pass] { run_import_pairs(pair_ctx, pass); });
    if (!error) {
        return;
    }
    for (const ImportPairsPass::Install& install : pass.installs) {
        pass.result.rows.at(install.row).failure = "ошибка setupc: " + *error;
    }
    finish_import_pairs(pass.result);
}

void TableCommands::finish_import_pairs(const ImportPairsResult& result) {
    std::vector<std::string> failures;
    for (const ImportPairOutcome& row : result.rows) {
        if (row.failure) {
            failures.push_back("- " + row.port.name + ": " + *row.failure);
        } else if (row.installed && !ctx_.com_inventory().pair_exists(row.port)) {
            failures.push_back(
                "- " + row.port.name +
                ": setupc завершился без ошибки, но COM-пара не появилась в Windows");
        }
    }
    if (!failures.empty()) {
        std::string message = "Не удалось автоматически создать COM-пары:";
        for (const std::string& failure : failures) {
            message += "\n" + failure;
        }
        ctx_.log(replace_line_breaks(message, " | "));
        ctx_.view().show_warning(APP_NAME, message);
    }
    if (result.shared_addresses && !ctx_.closing()) {
        ctx_.view().show_warning(
            APP_NAME,
            "В импортированных настройках найдены одинаковые IP. Такие устройства "
            "отключены; смените IP, чтобы ввести их в работу.");
    }
    // Only now: a pass before the pairs are made would pass their rows over.
    if (!ctx_.closing()) {
        ctx_._schedule(IMPORT_AUTO_START_MS,
                       [this] { ctx_.orchestration()._auto_start_ports(false); });
    }
}

}  // namespace portolan
