// The main window's table commands: adding, editing, deleting, copying and pasting rows, the
// commands on the selected rows, the virtual COM pairs and the settings file. The controller owns
// one and forwards the window's commands to it; it works on the controller's state, view and
// services and keeps only what is its own (the copied row and the paste button's last answer).
// Everything runs on the UI thread but the install of a pair command, which runs on a worker and
// answers through the queue.
#pragma once

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/port_record.h"
#include "control/common/port_dialog_rules.h"
#include "control/main/table/settings_file.h"
#include "control/main/table/table_context.h"

namespace portolan {

class TableCommands {
  public:
    // The paste button reads the clipboard again at most this often (a refresh runs several
    // times a second, and reading the clipboard cost a fifth of the idle window's time).
    static constexpr double CLIPBOARD_RECHECK_SEC = 1.0;
    static constexpr int IMPORT_AUTO_START_MS = 300;
    // The deferred start after an edit: a running row waits for its stop first.
    static constexpr int EDIT_RESTART_MS = 100;
    static constexpr int EDIT_RESTART_AFTER_STOP_MS = 1500;

    explicit TableCommands(TableContext& ctx) : ctx_(ctx) {}
    TableCommands(const TableCommands&) = delete;
    TableCommands& operator=(const TableCommands&) = delete;

    void add_port();
    void edit_selected_port();
    void delete_selected_port();
    void copy_selected_port();
    void paste_copied_port();
    void create_pair_for_selected();
    void start_selected_ports();
    void stop_selected_ports();
    void check_selected_ports();
    bool export_settings(std::optional<std::string> path);
    bool import_settings(std::optional<std::string> path);

    // The window gained the focus: the user may have copied something elsewhere, so the paste
    // button's kept answer is read again at the next recheck.
    void clipboard_may_have_changed() { paste_checked_at_.reset(); }
    // Whether "paste" has something to add, for the row buttons: the answer kept from the last
    // read; drawing never reads the clipboard.
    bool _paste_available() const;
    // Reads the clipboard for the paste button when it can have changed (the focus came back, a
    // paste, or the last answer is CLIPBOARD_RECHECK_SEC old) and sets the buttons when the answer
    // changed. A step of its own, never inside a drawing: while another program owns the
    // clipboard, the toolkit waits for its answer in a nested event loop, where timers, the
    // queue and an exit may run.
    void recheck_clipboard();

    // The pair tool: the stored path, else the one the search finds.
    std::string pair_tool_path();

  private:
    // Starts a row after making sure its pair exists: asks before creating a missing one. While
    // the pair tool cannot list its pairs nothing is asked and the listing's error is returned:
    // the box that says why is the caller's, so that a command over many rows shows it once.
    [[nodiscard]] std::optional<std::string> _offer_missing_pair(const PortRow& port,
                                                                 bool start_after);
    // The same for a command on one row, that box shown.
    void _maybe_create_pair(const PortRow& port, bool start_after = false);
    // The checks on a freshly read inventory, then the install on a worker.
    void create_pair_for_port(const PortRow& port, bool start_after);
    // Creates the missing pairs of an imported table one by one, waiting for each; a line per
    // failure.
    std::vector<std::string> _ensure_imported_com_pairs();
    std::pair<bool, std::string> _create_com_pair_sync(const PortRow& port);
    // Whether `tool` names a pair tool that is there.
    bool pair_tool_usable(const std::string& tool) const;
    // Raises the ValueError that refuses the row's pair on the cached inventory, if any.
    void check_pair_assignment(const PortConfig& port) const;
    // A pair command that cannot go on: one log line and a warning box with the error's line.
    void warn_pair_failure(const PortConfig& port, const std::exception_ptr& error);
    // Adds a new row unless its address is taken (the duplicate warning then, false): saved,
    // shown in the table and selected.
    bool _append_new_row(const PortConfig& row);
    std::optional<Json> _clipboard_port_payload();
    // What the port dialog, a pasted row and an imported row are judged against.
    PortDialogComState table_com_state(const PortConfig& port, const std::string& exclude_id);
    Json _settings_payload() const;
    ImportedSettings _normalize_imported_settings(const Json& raw) const;
    // Whether an import may replace the pair tool with the one its file names.
    bool imported_tool_accepted(const std::string& tool);
    // The COM names of the rows (all, or all but one), each with the row that uses it.
    std::set<std::string> _configured_com_ports(
        const std::optional<std::string>& exclude_port_id = std::nullopt) const;
    std::map<std::string, std::string> _configured_com_labels(
        const std::optional<std::string>& exclude_port_id = std::nullopt) const;
    // The names a new row's proposal passes over: the rows' and the machine's.
    std::set<std::string> _suggestion_used_com_ports() const;
    // False, after telling the user, when another row already has the address.
    bool _validate_unique_host_for_ui(
        const std::string& candidate_host,
        const std::optional<std::string>& exclude_port_id = std::nullopt);

    TableContext& ctx_;
    // The row "copy" took, password included; the clipboard gets it without the password.
    std::optional<PortConfig> copied_port;
    // The last answer of the paste rule and when it was read (none: read it again).
    bool paste_available_ = false;
    std::optional<double> paste_checked_at_;
};

}  // namespace portolan
