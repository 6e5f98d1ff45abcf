// The main window's device table: the stored rows in table order (with the pair tool's path, the
// rest of the saved configuration), one run-time record per row (its session, its last health,
// the check and the start under way, its last automatic start) and the one lock that guards them.
// Every change is one method that takes the lock once and calls nothing outside (no session, no
// callback, no log), so any thread may call them; readers get copies. A stored row is never
// changed in place: a change stores a new row, so a row read from here stays as it was read.
// The seven per-row maps the orchestration speaks of are views of the records (see RowMaps).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/records.h"
#include "control/common/lock_discipline.h"
#include "control/common/queue_message.h"
#include "control/common/thread_annotations.h"
#include "control/main/config_migration.h"

namespace portolan {

enum class StartState {
    idle,       // no start under way
    starting,   // a start worker holds the request
    cancelled,  // the request was cancelled; its worker has not ended yet
};

struct RowRuntime {
    BridgeSessionPtr session;
    std::optional<HealthRecord> health;
    HealthTokenPtr check;        // the check under way, or none
    CancelSignal start_request;  // the start under way (also once cancelled), or none
    StartState start_state = StartState::idle;
    std::optional<double> last_auto_start;
};

// What the table shows of a row: the row, its session and its last health, read at once.
struct RowShown {
    PortRow row;
    BridgeSessionPtr session;
    std::optional<HealthRecord> health;
};

// The per-row maps as the orchestration names them, read from one copy of the records.
// `health_busy` and `bridge_start_busy` follow from the requests.
struct RowMaps {
    std::map<std::string, BridgeSessionPtr> bridges;
    std::map<std::string, HealthRecord> health;
    std::set<std::string> health_busy;
    std::map<std::string, HealthTokenPtr> health_requests;
    std::set<std::string> bridge_start_busy;
    std::map<std::string, CancelSignal> start_requests;
    std::map<std::string, double> bridge_start_attempts;
};

// Which arrival in the table a stored row is: a row keeps its entry through every change of its
// fields, and a row that arrives (added, pasted, loaded, imported) gets a new one, also under an
// id the table had before.
using RowEntry = std::uint64_t;

// A stored row with its entry.
struct StoredRow {
    RowEntry entry = 0;
    PortRow row;
};

class DeviceTable {
  public:
    // ---- The stored rows --------------------------------------------------------------------
    // The configuration as loaded: its rows, each a new entry, and the pair tool's path. The
    // records stay.
    void load(MultiPortConfig cfg) EXCLUDES(mutex_);
    // The configuration as saved: exactly `setupc_path` and `ports`, in this order.
    Json document() const EXCLUDES(mutex_);
    Json pair_tool() const EXCLUDES(mutex_);
    void set_pair_tool(Json path) EXCLUDES(mutex_);

    // A copy of the list; const, so a change of the copy is not mistaken for one of the table.
    const std::vector<PortRow> rows() const EXCLUDES(mutex_);
    std::size_t size() const EXCLUDES(mutex_);
    // The row with this id, or none.
    PortRow find(const std::string& id) const EXCLUDES(mutex_);
    std::optional<StoredRow> stored(const std::string& id) const EXCLUDES(mutex_);
    std::optional<std::string> name_of(const std::string& id) const EXCLUDES(mutex_);
    // Every row's address, in table order.
    std::vector<std::string> hosts() const EXCLUDES(mutex_);

    // A new row at the end.
    void add(PortConfig row) EXCLUDES(mutex_);
    // Stores `row` in place of the row with this id, which keeps its entry; false when there is
    // no such row.
    bool replace(const std::string& id, PortConfig row) EXCLUDES(mutex_);
    // Drops the row with this id and forgets its record; gives its session for the caller to
    // stop outside the lock.
    BridgeSessionPtr remove(const std::string& id) EXCLUDES(mutex_);
    // The table becomes `rows` (each a new entry) and the pair tool `pair_tool`. The records
    // stay: an import forgets them first.
    void replace_rows(std::vector<PortConfig> rows, Json pair_tool) EXCLUDES(mutex_);
    // The row's saved running flag; false when there is no such row.
    bool set_running(const std::string& id, bool running) EXCLUDES(mutex_);
    // Several rows' running flags at once; ids without a row are passed over.
    void set_running(const std::vector<std::pair<std::string, bool>>& flags) EXCLUDES(mutex_);
    // Switches a duplicate-address row off (not enabled, not running), cancels its start under
    // way and gives it `record`.
    void mark_duplicate(const std::string& id, HealthRecord record) EXCLUDES(mutex_);

    // ---- Sessions in step with the rows ------------------------------------------------------
    // Whether the records are exactly those of the rows, each with a session.
    bool sessions_in_step() const EXCLUDES(mutex_);
    // The ids that have a record but no row.
    std::vector<std::string> ids_without_row() const EXCLUDES(mutex_);
    // The rows' ids whose record has no session.
    std::set<std::string> ids_without_session() const EXCLUDES(mutex_);
    BridgeSessionPtr session(const std::string& id) const EXCLUDES(mutex_);
    // Gives a row without a session this one; false (nothing changed) when it has one.
    bool add_session(const std::string& id, BridgeSessionPtr session) EXCLUDES(mutex_);
    // Whether a worker's outcome for the row may still apply: the row exists, its session is
    // `bridge` and its bridge settings equal `cfg`'s.
    bool result_is_current(const std::string& id, const PortConfig& cfg,
                           const BridgeSessionPtr& bridge) const EXCLUDES(mutex_);

    // ---- Health ----
    std::optional<HealthRecord> health(const std::string& id) const EXCLUDES(mutex_);
    void set_health(const std::string& id, HealthRecord record) EXCLUDES(mutex_);

    // ---- Starts ----
    // A new start request for the row (its health forgotten), or none while one is under way,
    // cancelled or not.
    CancelSignal begin_start(const std::string& id) EXCLUDES(mutex_);
    // Ends the row's start request while it is still `request`; a newer request stays.
    void end_start(const std::string& id, const CancelSignal& request) EXCLUDES(mutex_);
    bool start_busy(const std::string& id) const EXCLUDES(mutex_);
    // Takes the row's automatic start slot: true (and `now` kept) when no start is under way
    // and its last automatic start is `interval` seconds or more ago.
    bool take_auto_start_slot(const std::string& id, double now, double interval) EXCLUDES(mutex_);

    // ---- Checks ----
    // A new check token for the row, or none while a check is under way and `force` is false.
    // A forced check replaces the one under way, whose result will then be dropped.
    HealthTokenPtr begin_check(const std::string& id, bool force) EXCLUDES(mutex_);
    // Whether `token` is the row's check under way.
    bool check_current(const std::string& id, const HealthTokenPtr& token) const EXCLUDES(mutex_);
    // Ends the row's check when `token` is the one under way; false (nothing changed) otherwise.
    bool finish_check(const std::string& id, const HealthTokenPtr& token) EXCLUDES(mutex_);

    // ---- Whole records ----
    // Sets the row's start signal (its worker then ends the request) and drops its check.
    void cancel_requests(const std::string& id) EXCLUDES(mutex_);
    // Cancels the row's requests and forgets its record; gives its session for the caller to
    // stop outside the lock.
    BridgeSessionPtr forget(const std::string& id) EXCLUDES(mutex_);
    // forget() for every row, at once.
    std::vector<std::pair<std::string, BridgeSessionPtr>> forget_all() EXCLUDES(mutex_);
    // forget_all(), but a record whose id is in `kept` keeps its start request (cancelled, for its
    // worker to end) and its last automatic start, for the row that takes the id over.
    std::vector<std::pair<std::string, BridgeSessionPtr>> forget_all_but_starts_of(
        const std::set<std::string>& kept) EXCLUDES(mutex_);

    // ---- Copies ----
    std::map<std::string, RowRuntime> copy() const EXCLUDES(mutex_);
    // Every row with its session and health, in table order.
    std::vector<RowShown> shown() const EXCLUDES(mutex_);
    RowMaps maps() const EXCLUDES(mutex_);

  private:
    // Sets the record's start signal; its worker then ends the request.
    void cancel_start(RowRuntime& record) REQUIRES(mutex_);
    // cancel_start(), and the record's check dropped.
    void cancel(RowRuntime& record) REQUIRES(mutex_);
    // Cancels the record's requests and drops it; its session goes to the caller.
    BridgeSessionPtr forget_record(const std::string& id) REQUIRES(mutex_);
    std::vector<StoredRow>::iterator find_stored(const std::string& id) REQUIRES(mutex_);
    std::vector<StoredRow>::const_iterator find_stored(const std::string& id) const
        REQUIRES(mutex_);
    StoredRow new_entry(PortConfig row) REQUIRES(mutex_);
    // Stores a changed copy of the row; the entry stays.
    template <class Change>
    void change_row(StoredRow& stored, Change change) REQUIRES(mutex_) {
        auto next = std::make_shared<PortConfig>(*stored.row);
        change(*next);
        stored.row = std::move(next);
    }

    mutable LeafMutex mutex_;
    std::vector<StoredRow> rows_ GUARDED_BY(mutex_);
    Json pair_tool_ GUARDED_BY(mutex_) = "";
    RowEntry last_entry_ GUARDED_BY(mutex_) = 0;
    std::map<std::string, RowRuntime> records_ GUARDED_BY(mutex_);
};

}  // namespace portolan
