// What each row of the main window's table is doing at run time, one record per row, apart from
// its stored settings: its session, its last health, the check and the start under way, and its
// last automatic start. The table owns the window's lock: each method takes it once and calls
// nothing outside (no session, no callback, no log), so any thread may call them. The seven
// per-row maps the orchestration speaks of are views of these records (see RowMaps).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/records.h"
#include "control/queue_message.h"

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

// What the table shows of a row's run time: its session and its last health.
struct RowShown {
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

class RowTable {
  public:
    // The lock also guards the configuration's rows; it is re-entrant and a leaf.
    std::recursive_mutex& mutex() const { return mutex_; }

    // ---- Sessions ----
    BridgeSessionPtr session(const std::string& id) const;
    // Gives a row without a session this one; false (nothing changed) when it has one.
    bool add_session(const std::string& id, BridgeSessionPtr session);

    // ---- Health ----
    std::optional<HealthRecord> health(const std::string& id) const;
    void set_health(const std::string& id, HealthRecord record);

    // ---- Starts ----
    // A new start request for the row (its health forgotten), or none while one is under way,
    // cancelled or not.
    CancelSignal begin_start(const std::string& id);
    // Ends the row's start request while it is still `request`; a newer request stays.
    void end_start(const std::string& id, const CancelSignal& request);
    bool start_busy(const std::string& id) const;
    // Takes the row's automatic start slot: true (and `now` kept) when no start is under way
    // and its last automatic start is `interval` seconds or more ago.
    bool take_auto_start_slot(const std::string& id, double now, double interval);

    // ---- Checks ----
    // A new check token for the row, or none while a check is under way and `force` is false.
    // A forced check replaces the one under way, whose result will then be dropped.
    HealthTokenPtr begin_check(const std::string& id, bool force);
    // Whether `token` is the row's check under way.
    bool check_current(const std::string& id, const HealthTokenPtr& token) const;
    // Ends the row's check when `token` is the one under way; false (nothing changed) otherwise.
    bool finish_check(const std::string& id, const HealthTokenPtr& token);

    // ---- Whole rows ----
    // Sets the row's start signal (its worker then ends the request) and drops its check.
    void cancel_requests(const std::string& id);
    // Cancels the row's requests and forgets its record; gives its session for the caller to
    // stop outside the lock.
    BridgeSessionPtr forget(const std::string& id);
    // forget() for every row, at once.
    std::vector<std::pair<std::string, BridgeSessionPtr>> forget_all();
    // forget_all(), but a row whose id is in `kept` keeps its start request (cancelled, for its
    // worker to end) and its last automatic start, for the row that takes the id over.
    std::vector<std::pair<std::string, BridgeSessionPtr>> forget_all_but_starts_of(
        const std::set<std::string>& kept);
    // The ids that have a record but are not in `keep`.
    std::vector<std::string> ids_not_in(const std::set<std::string>& keep) const;
    // Whether the records are exactly those of `sorted_ids` (ascending), each with a session.
    bool holds_sessions_of(const std::vector<const std::string*>& sorted_ids) const;

    // ---- Copies ----
    std::map<std::string, RowRuntime> copy() const;
    // RowShown of each of `ids`, in their order, read at once; empty for an id without a record.
    std::vector<RowShown> shown(const std::vector<const std::string*>& ids) const;
    RowMaps maps() const;

  private:
    static void cancel(RowRuntime& row);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, RowRuntime> rows_;
};

}  // namespace portolan
