/*
 * Keeps the runtime state of the rows, keyed by row id, under one mutex: session, health, start
 * request, running check and last automatic start. Starts and checks work by token: begin_start
 * and begin_check hand one out, and end_start and finish_check change the row only if it still
 * holds that same token, so late results of replaced work are ignored. The functions that forget
 * rows hand the sessions back to the caller instead of stopping them, which keeps stop() outside
 * the lock.
 */
#include "control/row_table.h"

#include "control/lock_discipline.h"
#include "core/event.h"

namespace portolan {

BridgeSessionPtr RowTable::session(const std::string& id) const {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    return it == rows_.end() ? nullptr : it->second.session;
}

// Creates the row if needed but never replaces a session. On false the one passed in was not
// stored, and the row keeps its own.
bool RowTable::add_session(const std::string& id, BridgeSessionPtr session) {
    WindowLockGuard lock(mutex_);
    RowRuntime& row = rows_[id];
    if (row.session) {
        return false;
    }
    row.session = std::move(session);
    return true;
}

std::optional<HealthRecord> RowTable::health(const std::string& id) const {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    return it == rows_.end() ? std::nullopt : it->second.health;
}

void RowTable::set_health(const std::string& id, HealthRecord record) {
    WindowLockGuard lock(mutex_);
    rows_[id].health = std::move(record);
}

// Returns null while an earlier start is unfinished. That includes a cancelled one: the row stays
// busy until end_start is called with its request. The old health record is dropped, as it
// describes the time before this start.
CancelSignal RowTable::begin_start(const std::string& id) {
    WindowLockGuard lock(mutex_);
    RowRuntime& row = rows_[id];
    if (row.start_state != StartState::idle) {
        return nullptr;
    }
    row.start_request = std::make_shared<Event>();
    row.start_state = StartState::starting;
    row.health.reset();
    return row.start_request;
}

void RowTable::end_start(const std::string& id, const CancelSignal& request) {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    // The comparison keeps a late worker from freeing a row that was forgotten and has since begun
    // another start.
    if (it != rows_.end() && it->second.start_request == request) {
        it->second.start_request = nullptr;
        it->second.start_state = StartState::idle;
    }
}

bool RowTable::start_busy(const std::string& id) const {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    return it != rows_.end() && it->second.start_state != StartState::idle;
}

// Tests and records the attempt under one lock, so two callers cannot both get the slot. With an
// interval of 30 and a last attempt at 80, a call at 100 is refused (20 < 30) and one at 110 is
// granted. A refusal leaves the recorded time alone.
bool RowTable::take_auto_start_slot(const std::string& id, double now, double interval) {
    WindowLockGuard lock(mutex_);
    RowRuntime& row = rows_[id];
    if (row.start_state != StartState::idle) {
        return false;
    }
    if (now - row.last_auto_start.value_or(0.0) < interval) {
        return false;
    }
    row.last_auto_start = now;
    return true;
}

// Only one check per row is current. `force` puts a new token over a running check, whose own
// finish_check then returns false.
HealthTokenPtr RowTable::begin_check(const std::string& id, bool force) {
    WindowLockGuard lock(mutex_);
    RowRuntime& row = rows_[id];
    if (row.check && !force) {
        return nullptr;
    }
    row.check = std::make_shared<const HealthToken>();
    return row.check;
}

bool RowTable::check_current(const std::string& id, const HealthTokenPtr& token) const {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    return it != rows_.end() && it->second.check && it->second.check == token;
}

// True goes to one caller per token, since the token is cleared here; a result should be applied
// only on true.
bool RowTable::finish_check(const std::string& id, const HealthTokenPtr& token) {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    if (it == rows_.end() || it->second.check != token) {
        return false;
    }
    it->second.check = nullptr;
    return true;
}

// Must be called with mutex_ held. The start request stays in the row so that end_start can still
// match it, which is why the state becomes cancelled and not idle. Clearing the check makes its
// pending result stale.
void RowTable::cancel(RowRuntime& row) {
    if (row.start_request) {
        // Setting an event takes only the event's own lock and wakes no callback.
        row.start_request->set();
        row.start_state = StartState::cancelled;
    }
    row.check = nullptr;
}

void RowTable::cancel_requests(const std::string& id) {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    if (it != rows_.end()) {
        cancel(it->second);
    }
}

BridgeSessionPtr RowTable::forget(const std::string& id) {
    WindowLockGuard lock(mutex_);
    auto it = rows_.find(id);
    if (it == rows_.end()) {
        return nullptr;
    }
    // Cancelling before the erase matters: the worker shares the event and sees the signal even
    // after the row is gone.
    cancel(it->second);
    BridgeSessionPtr session = std::move(it->second.session);
    rows_.erase(it);
    return session;
}

std::vector<std::pair<std::string, BridgeSessionPtr>> RowTable::forget_all() {
    WindowLockGuard lock(mutex_);
    std::vector<std::pair<std::string, BridgeSessionPtr>> sessions;
    for (auto& [id, row] : rows_) {
        cancel(row);
        if (row.session) {
            sessions.emplace_back(id, std::move(row.session));
        }
    }
    rows_.clear();
    return sessions;
}

// Hands over all sessions and cancels all pending work, but keeps a row in `kept` if it has an
// unfinished start or a recorded automatic start. Such a row stays busy until its worker calls
// end_start, and its automatic start interval goes on counting.
std::vector<std::pair<std::string, BridgeSessionPtr>> RowTable::forget_all_but_starts_of(
    const std::set<std::string>& kept) {
    WindowLockGuard lock(mutex_);
    std::vector<std::pair<std::string, BridgeSessionPtr>> sessions;
    for (auto it = rows_.begin(); it != rows_.end();) {
        RowRuntime& row = it->second;
        cancel(row);
        if (row.session) {
            sessions.emplace_back(it->first, std::move(row.session));
        }
        if (kept.contains(it->first) && (row.start_request || row.last_auto_start)) {
            row.health.reset();
            ++it;
        } else {
            // erase returns the next iterator, so the loop advances here or at ++it, never both.
            it = rows_.erase(it);
        }
    }
    return sessions;
}

std::vector<std::string> RowTable::ids_not_in(const std::set<std::string>& keep) const {
    WindowLockGuard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, row] : rows_) {
        if (!keep.contains(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

// `sorted_ids` must be in the map's own key order, as both are walked in step. Rows a and b
// against ids a and c fail at the second pair. The size test up front also keeps `id` from running
// past the end.
bool RowTable::holds_sessions_of(const std::vector<const std::string*>& sorted_ids) const {
    WindowLockGuard lock(mutex_);
    if (rows_.size() != sorted_ids.size()) {
        return false;
    }
    auto id = sorted_ids.begin();
    for (const auto& [key, row] : rows_) {
        if (key != **id || !row.session) {
            return false;
        }
        ++id;
    }
    return true;
}

std::map<std::string, RowRuntime> RowTable::copy() const {
    WindowLockGuard lock(mutex_);
    return rows_;
}

// Results line up with `ids` by index: an id without a row leaves a default entry in its place.
// The vector is allocated before the lock is taken, to hold it for less time.
std::vector<RowShown> RowTable::shown(const std::vector<const std::string*>& ids) const {
    std::vector<RowShown> out(ids.size());
    WindowLockGuard lock(mutex_);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        auto it = rows_.find(*ids[i]);
        if (it != rows_.end()) {
            out[i] = RowShown{it->second.session, it->second.health};
        }
    }
    return out;
}

// Works on a copy, so the maps are built without the lock yet all describe one moment. Ids are
// entered only where the row has that value.
RowMaps RowTable::maps() const {
    const std::map<std::string, RowRuntime> rows = copy();
    RowMaps maps;
    for (const auto& [id, row] : rows) {
        if (row.session) {
            maps.bridges[id] = row.session;
        }
        if (row.health) {
            maps.health[id] = *row.health;
        }
        if (row.check) {
            maps.health_busy.insert(id);
            maps.health_requests[id] = row.check;
        }
        // A cancelled start still counts as busy here, matching start_busy.
        if (row.start_state != StartState::idle) {
            maps.bridge_start_busy.insert(id);
        }
        if (row.start_request) {
            maps.start_requests[id] = row.start_request;
        }
        if (row.last_auto_start) {
            maps.bridge_start_attempts[id] = *row.last_auto_start;
        }
    }
    return maps;
}

}  // namespace portolan
