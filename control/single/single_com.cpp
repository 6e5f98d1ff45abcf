// The single-port window's COM lists, pair tool search and pair creation.
#include "app/com_names.h"
#include "app/constants.h"
#include "control/common/pair_command.h"
#include "control/single/single_port_app.h"
#include "core/errors.h"

namespace portolan::single {

namespace {

// A name the pair tool may take: COM1 to COM255 and nothing else, so no text of the form can add
// driver parameters ("COM5,EmuBR=yes") to the tool's command line.
bool pair_tool_name(const std::string& name) {
    // Comparing with the formatted name rejects text that merely contains a readable number. COM0
    // and COM256 fail on the range, and a name with anything after its number fails on the
    // comparison.
    const auto number = parse_com_number(Json(name));
    return number && *number >= 1 && *number <= 255 && name == format_com_number(*number);
}

}  // namespace

void App::refresh_ports() {
    const std::vector<std::string> ports = services_.com->list_com_ports();
    view().set_com_choices(ports);
    std::string joined;
    for (const std::string& port : ports) {
        // The separator is added once there is text before it: COM3 and COM7 give "COM3, COM7".
        joined += (joined.empty() ? "" : ", ") + port;
    }
    log("COM-порты: " + (ports.empty() ? std::string("не найдены") : joined));
}

void App::find_setupc() {
    const std::string path = services_.com->find_setupc_nearby();
    // An empty path means not found and leaves the field alone. A found path goes into the form;
    // cfg_ takes it when the form is next read and stored.
    if (!path.empty()) {
        view().set_field("setupc_path", path);
        log("setupc.exe найден: " + path);
    } else {
        log("setupc.exe не найден. Положи com0com setupc.exe в drivers\\com0com или добавь в "
            "PATH.");
    }
}

void App::create_pair() {
    std::optional<Json> collected = collect_config_or_report();
    if (!collected) {
        return;
    }
    Json record = std::move(*collected);
    const std::string setupc = stored_pair_tool(record.value("setupc_path", Json()));
    // The empty check comes first, so path_exists is not asked about an empty path.
    if (setupc.empty() || !services_.com->path_exists(setupc)) {
        view().show_warning(APP_NAME,
                            "setupc.exe не найден. Сначала установи/распакуй com0com и укажи "
                            "setupc.exe.");
        return;
    }
    const std::string user = record["user_com"].get<std::string>();
    const std::string bridge = record["bridge_com"].get<std::string>();
    // collect_config has passed both names through normalized_com_text, so the normalized forms
    // are compared here, not the text as typed.
    if (user == bridge) {
        view().show_warning(APP_NAME, "COM для программы и COM для bridge должны быть разными.");
        return;
    }
    // Must come before the names are used below, where they become part of a file name and of the
    // tool's arguments.
    if (!pair_tool_name(user) || !pair_tool_name(bridge)) {
        view().show_warning(APP_NAME,
                            "COM для программы и COM для bridge указываются в виде COM1 ... "
                            "COM255.");
        return;
    }
    // Each pair has its own log file: COM5 and COM6 give setupc_COM5_COM6.log in the data
    // directory.
    const std::vector<std::string> args = pair_creation_args(
        (services_.data_dir / ("setupc_" + user + "_" + bridge + ".log")).string(), user, bridge);
    log("Запуск: " + setupc + " " + join_args(args));
    launch_worker("pair", [state = state_, com = services_.com, setupc, args] {
        try {
            const SetupcRunResult run = com->run_setupc(setupc, args, SETUPC_TIMEOUT_SEC);
            // A non-zero exit code is not treated as a failure: the code and the output are logged
            // and the lists refreshed either way. An exception skips the refresh.
            state->thread_log("setupc exit=" + std::to_string(run.returncode));
            for (const std::string& line : tool_output_lines(run)) {
                state->thread_log(line);
            }
            // The worker does not touch the view; the message lets the window's own queue pump
            // refresh the lists.
            state->msg_queue.post(RefreshPortsMessage{});
        } catch (...) {
            state->thread_log("Ошибка создания пары COM: " +
                              format_exception(std::current_exception()));
        }
    });
}

}  // namespace portolan::single
