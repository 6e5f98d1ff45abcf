/*
 * Keeps two collections under one lock: a vector of rows, searched front to back by id, and a map
 * of run-time records keyed by the same ids. Either may hold an id the other lacks, and the step
 * queries report the difference. Starts and checks work by ticket: a begin call stores a fresh
 * shared object in the record and hands it out, and the matching end call takes effect only while
 * the record still holds that same object. Calls that drop records return the sessions they held,
 * since a session is stopped only after the lock is released.
 */
#include "control/main/device_table.h"

#include <algorithm>

#include "core/event.h"

namespace portolan {

// ---- The stored rows -----------------------------------------------------------------------

std::vector<StoredRow>::iterator DeviceTable::find_stored(const std::string& id) {
    // Gives the first match in table order, or end(). The iterator is good only while the caller
    // holds the lock, because an add, a removal or a load may move the vector's elements.
    return std::find_if(rows_.begin(), rows_.end(),
                        [&](const StoredRow& stored) { return stored.row->id == id; });
}

std::vector<StoredRow>::const_iterator DeviceTable::find_stored(const std::string& id) const {
    return std::find_if(rows_.begin(), rows_.end(),
                        [&](const StoredRow& stored) { return stored.row->id == id; });
}

// Needs the lock because it advances the shared counter. The counter is incremented first, so the
// first entry is 1 and 0 stays the value of a default StoredRow.
StoredRow DeviceTable::new_entry(PortConfig row) {
    return StoredRow{++last_entry_, std::make_shared<const PortConfig>(std::move(row))};
}

void DeviceTable::load(MultiPortConfig cfg) {
    LeafLockGuard lock(mutex_);
    // Clearing the rows does not reset last_entry_: if three rows got entries 1 to 3, loading them
    // again gives 4 to 6. An entry remembered from before a load therefore matches no row after
    // it, even under the same id.
    rows_.clear();
    rows_.reserve(cfg.ports.size());
    for (const PortRow& row : cfg.ports) {
        rows_.push_back(new_entry(*row));
    }
    pair_tool_ = std::move(cfg.setupc_path);
}

Json DeviceTable::document() const {
    MultiPortConfig cfg;
    {
        // The lock covers only the copying of pointers and of the pair tool's path; the slower
        // conversion to JSON runs after this block.
        LeafLockGuard lock(mutex_);
        cfg.setupc_path = pair_tool_;
        cfg.ports.reserve(rows_.size());
        for (const StoredRow& stored : rows_) {
            cfg.ports.push_back(stored.row);
        }
    }
    // The rows are never changed in place: they are written out after the lock is gone.
    return cfg.to_json();
}

Json DeviceTable::pair_tool() const {
    LeafLockGuard lock(mutex_);
    return pair_tool_;
}

void DeviceTable::set_pair_tool(Json path) {
    LeafLockGuard lock(mutex_);
    pair_tool_ = std::move(path);
}

const std::vector<PortRow> DeviceTable::rows() const {
    LeafLockGuard lock(mutex_);
    std::vector<PortRow> out;
    out.reserve(rows_.size());
    for (const StoredRow& stored : rows_) {
        out.push_back(stored.row);
    }
    return out;
}

std::size_t DeviceTable::size() const {
    LeafLockGuard lock(mutex_);
    return rows_.size();
}

PortRow DeviceTable::find(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    // The caller receives shared ownership, so the row stays readable after a later change or
    // removal, but it no longer follows the table.
    return it == rows_.end() ? nullptr : it->row;
}

std::optional<StoredRow> DeviceTable::stored(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    if (it == rows_.end()) {
        return std::nullopt;
    }
    // Gives the entry together with the row, so a caller can later tell the same row with changed
    // fields (equal entry) from another row that arrived under the same id (different entry).
    return *it;
}

std::optional<std::string> DeviceTable::name_of(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    if (it == rows_.end()) {
        return std::nullopt;
    }
    return it->row->name;
}

std::vector<std::string> DeviceTable::hosts() const {
    LeafLockGuard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(rows_.size());
    for (const StoredRow& stored : rows_) {
        // Addresses are copied as stored, from disabled rows too. The duplicate rule reads this
        // list, so a disabled row still counts as holding its address.
        out.push_back(stored.row->host);
    }
    return out;
}

void DeviceTable::add(PortConfig row) {
    LeafLockGuard lock(mutex_);
    rows_.push_back(new_entry(std::move(row)));
}

bool DeviceTable::replace(const std::string& id, PortConfig row) {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    if (it == rows_.end()) {
        return false;
    }
    // Only the pointer is exchanged. The entry and the run-time record stay, so a session or a
    // start under way is not touched here; result_is_current() is what notices that the settings
    // have changed.
    it->row = std::make_shared<const PortConfig>(std::move(row));
    return true;
}

BridgeSessionPtr DeviceTable::remove(const std::string& id) {
    LeafLockGuard lock(mutex_);
    // Row and record go under one lock, so no reader sees the row gone with its record still
    // present. Every row with this id is erased, not just the first.
    std::erase_if(rows_, [&](const StoredRow& stored) { return stored.row->id == id; });
    return forget_record(id);
}

void DeviceTable::replace_rows(std::vector<PortConfig> rows, Json pair_tool) {
    LeafLockGuard lock(mutex_);
    // Emptying and refilling happen under one lock, so a reader sees either the old table or the
    // new one, never a half-filled list.
    rows_.clear();
    rows_.reserve(rows.size());
    for (PortConfig& row : rows) {
        rows_.push_back(new_entry(std::move(row)));
    }
    pair_tool_ = std::move(pair_tool);
}

bool DeviceTable::set_running(const std::string& id, bool running) {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    if (it == rows_.end()) {
        return false;
    }
    // An unchanged flag stores no new row, so pointers read earlier still equal the table's. The
    // result is true either way: it tells that the row exists, not that something changed.
    if (it->row->last_running != running) {
        change_row(*it, [&](PortConfig& row) { row.last_running = running; });
    }
    return true;
}

void DeviceTable::set_running(const std::vector<std::pair<std::string, bool>>& flags) {
    LeafLockGuard lock(mutex_);
    // All flags are applied under one lock, so a copy taken meanwhile has none or all of them. If
    // an id occurs twice, the later flag wins.
    for (const auto& flag : flags) {
        auto it = find_stored(flag.first);
        if (it != rows_.end() && it->row->last_running != flag.second) {
            change_row(*it, [&](PortConfig& row) { row.last_running = flag.second; });
        }
    }
}

void DeviceTable::mark_duplicate(const std::string& id, HealthRecord record) {
    LeafLockGuard lock(mutex_);
    auto it = find_stored(id);
    // A row that is already off is not copied again, but its start is still cancelled and its
    // health still replaced below.
    if (it != rows_.end() && (it->row->enabled || it->row->last_running)) {
        change_row(*it, [](PortConfig& row) {
            row.enabled = false;
            row.last_running = false;
        });
    }
    // Creates the record when the id has none yet, so the health has a place to go.
    RowRuntime& runtime = records_[id];
    // The rule stops the row's session at once; a start worker already past its last check
    // would open it again.
    cancel_start(runtime);
    runtime.health = std::move(record);
}

// ---- Sessions in step with the rows ----------------------------------------------------------

bool DeviceTable::sessions_in_step() const {
    // Run on every table refresh: with every row holding its session and no other record, there
    // is nothing to do, and that is found without copying an id.
    LeafLockGuard lock(mutex_);
    // Equal sizes are also what makes the loop below sound: `id` advances once per record and so
    // cannot pass the end of `sorted`.
    if (records_.size() != rows_.size()) {
        return false;
    }
    std::vector<const std::string*> sorted;
    sorted.reserve(rows_.size());
    for (const StoredRow& stored : rows_) {
        sorted.push_back(&stored.row->id);
    }
    // Two rows under one id never match the records' distinct ids one by one.
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    // The map iterates in the same string order as the sort above, so both sides can be walked in
    // pairs. With rows a, a, b and records a, b, c the sizes agree, but the second pair compares b
    // with a and gives false.
    auto id = sorted.begin();
    for (const auto& [key, record] : records_) {
        if (key != **id || !record.session) {
            return false;
        }
        ++id;
    }
    return true;
}

std::vector<std::string> DeviceTable::ids_without_row() const {
    LeafLockGuard lock(mutex_);
    // The ids are gathered into a set first, so each record needs one lookup instead of a pass
    // over all rows.
    std::set<std::string> keep;
    for (const StoredRow& stored : rows_) {
        keep.insert(stored.row->id);
    }
    std::vector<std::string> ids;
    for (const auto& [id, record] : records_) {
        if (!keep.contains(id)) {
            ids.push_back(id);
        }
    }
    return ids;
}

std::set<std::string> DeviceTable::ids_without_session() const {
    LeafLockGuard lock(mutex_);
    std::set<std::string> ids;
    for (const StoredRow& stored : rows_) {
        auto it = records_.find(stored.row->id);
        // A row without any record counts the same as one whose record holds no session. find() is
        // used because operator[] would add records, which a const query must not do.
        if (it == records_.end() || !it->second.session) {
            ids.insert(stored.row->id);
        }
    }
    return ids;
}

BridgeSessionPtr DeviceTable::session(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    return it == records_.end() ? nullptr : it->second.session;
}

bool DeviceTable::add_session(const std::string& id, BridgeSessionPtr session) {
    LeafLockGuard lock(mutex_);
    // operator[] creates the record when it is missing. The test and the store share one lock, so
    // of two threads offering a session for the same row only the first succeeds.
    RowRuntime& record = records_[id];
    if (record.session) {
        return false;
    }
    record.session = std::move(session);
    return true;
}

bool DeviceTable::result_is_current(const std::string& id, const PortConfig& cfg,
                                    const BridgeSessionPtr& bridge) const {
    LeafLockGuard lock(mutex_);
    auto row = find_stored(id);
    if (row == rows_.end()) {
        return false;
    }
    auto record = records_.find(id);
    // No record counts as no session, so a worker that ran with a null `bridge` still matches as
    // long as the row has not been given a session since.
    const BridgeSessionPtr current = record == records_.end() ? nullptr : record->second.session;
    return current == bridge && same_bridge_settings(*row->row, cfg);
}

// ---- Health, starts, checks ------------------------------------------------------------------

std::optional<HealthRecord> DeviceTable::health(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    return it == records_.end() ? std::nullopt : it->second.health;
}

void DeviceTable::set_health(const std::string& id, HealthRecord record) {
    LeafLockGuard lock(mutex_);
    records_[id].health = std::move(record);
}

CancelSignal DeviceTable::begin_start(const std::string& id) {
    LeafLockGuard lock(mutex_);
    RowRuntime& record = records_[id];
    // A cancelled start refuses a new one too: until its worker calls end_start(), the old request
    // occupies the row. This keeps two start workers from running for one record.
    if (record.start_state != StartState::idle) {
        return nullptr;
    }
    record.start_request = std::make_shared<Event>();
    record.start_state = StartState::starting;
    // The health from before this start is dropped, so it is not shown as if it described the new
    // attempt.
    record.health.reset();
    return record.start_request;
}

void DeviceTable::end_start(const std::string& id, const CancelSignal& request) {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    // Compares the shared objects by identity. A worker whose record was forgotten and whose id
    // has since begun another start holds a different request, so it cannot mark the newer one
    // idle.
    if (it != records_.end() && it->second.start_request == request) {
        it->second.start_request = nullptr;
        it->second.start_state = StartState::idle;
    }
}

bool DeviceTable::start_busy(const std::string& id) const {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    return it != records_.end() && it->second.start_state != StartState::idle;
}

bool DeviceTable::take_auto_start_slot(const std::string& id, double now, double interval) {
    LeafLockGuard lock(mutex_);
    RowRuntime& record = records_[id];
    if (record.start_state != StartState::idle) {
        return false;
    }
    // A row with no automatic start yet counts as last started at 0. With a last start at 100 and
    // an interval of 5, a call at 103 is refused and one at 105 passes. `now` must come from the
    // same clock on each call.
    if (now - record.last_auto_start.value_or(0.0) < interval) {
        return false;
    }
    // Written only on success, so refused attempts do not push the next slot further away.
    record.last_auto_start = now;
    return true;
}

HealthTokenPtr DeviceTable::begin_check(const std::string& id, bool force) {
    LeafLockGuard lock(mutex_);
    RowRuntime& record = records_[id];
    if (record.check && !force) {
        return nullptr;
    }
    // The token carries its meaning by identity alone. Overwriting the old one is what makes a
    // replaced check's later finish_check() fail.
    record.check = std::make_shared<const HealthToken>();
    return record.check;
}

bool DeviceTable::check_current(const std::string& id, const HealthTokenPtr& token) const {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    // The middle test keeps a null token from matching a record that has no check under way.
    return it != records_.end() && it->second.check && it->second.check == token;
}

bool DeviceTable::finish_check(const std::string& id, const HealthTokenPtr& token) {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    if (it == records_.end() || it->second.check != token) {
        return false;
    }
    // Clearing the token lets the next unforced begin_check() through, and makes a second finish
    // with the same token return false.
    it->second.check = nullptr;
    return true;
}

// ---- Whole records ---------------------------------------------------------------------------

void DeviceTable::cancel_start(RowRuntime& record) {
    // The request is deliberately left in the record: only end_start() clears it, so start_busy()
    // stays true until the worker has ended. Without a request the state stays as it is.
    if (record.start_request) {
        // Setting an event takes only the event's own lock and wakes no callback.
        record.start_request->set();
        record.start_state = StartState::cancelled;
    }
}

void DeviceTable::cancel(RowRuntime& record) {
    cancel_start(record);
    // Unlike a start, a check is not signalled: its worker runs on and finds its token no longer
    // current.
    record.check = nullptr;
}

void DeviceTable::cancel_requests(const std::string& id) {
    LeafLockGuard lock(mutex_);
    auto it = records_.find(id);
    if (it != records_.end()) {
        cancel(it->second);
    }
}

BridgeSessionPtr DeviceTable::forget(const std::string& id) {
    LeafLockGuard lock(mutex_);
    return forget_record(id);
}

BridgeSessionPtr DeviceTable::forget_record(const std::string& id) {
    auto it = records_.find(id);
    if (it == records_.end()) {
        return nullptr;
    }
    // Must come before the erase: the worker shares the event, so the signal reaches it even
    // though the record is gone, and its later end_start() finds nothing to end.
    cancel(it->second);
    BridgeSessionPtr session = std::move(it->second.session);
    records_.erase(it);
    return session;
}

std::vector<std::pair<std::string, BridgeSessionPtr>> DeviceTable::forget_all() {
    LeafLockGuard lock(mutex_);
    std::vector<std::pair<std::string, BridgeSessionPtr>> sessions;
    for (auto& [id, record] : records_) {
        // Each request is signalled before the map is cleared, since afterwards the events could
        // no longer be reached from here.
        cancel(record);
        if (record.session) {
            sessions.emplace_back(id, std::move(record.session));
        }
    }
    records_.clear();
    return sessions;
}

std::vector<std::pair<std::string, BridgeSessionPtr>> DeviceTable::forget_all_but_starts_of(
    const std::set<std::string>& kept) {
    LeafLockGuard lock(mutex_);
    std::vector<std::pair<std::string, BridgeSessionPtr>> sessions;
    for (auto it = records_.begin(); it != records_.end();) {
        RowRuntime& record = it->second;
        cancel(record);
        if (record.session) {
            sessions.emplace_back(it->first, std::move(record.session));
        }
        // A kept id with neither a start request nor an automatic start time has nothing to pass
        // on and is erased like the rest. A kept cancelled request makes begin_start() refuse the
        // new row until the old worker ends; the kept time goes on spacing its automatic starts.
        if (kept.contains(it->first) && (record.start_request || record.last_auto_start)) {
            record.health.reset();
            ++it;
        } else {
            // erase() returns the next element, so the iterator is advanced by hand only for kept
            // records.
            it = records_.erase(it);
        }
    }
    return sessions;
}

// ---- Copies ----------------------------------------------------------------------------------

std::map<std::string, RowRuntime> DeviceTable::copy() const {
    LeafLockGuard lock(mutex_);
    return records_;
}

std::vector<RowShown> DeviceTable::shown() const {
    LeafLockGuard lock(mutex_);
    std::vector<RowShown> out;
    out.reserve(rows_.size());
    for (const StoredRow& stored : rows_) {
        // Each row gets a line even without a record; its session and health then stay empty.
        RowShown& line = out.emplace_back();
        line.row = stored.row;
        auto it = records_.find(stored.row->id);
        if (it != records_.end()) {
            line.session = it->second.session;
            line.health = it->second.health;
        }
    }
    return out;
}

RowMaps DeviceTable::maps() const {
    // copy() takes the lock itself, so the maps are built without it, and all seven describe the
    // same moment.
    const std::map<std::string, RowRuntime> records = copy();
    RowMaps maps;
    for (const auto& [id, record] : records) {
        if (record.session) {
            maps.bridges[id] = record.session;
        }
        if (record.health) {
            maps.health[id] = *record.health;
        }
        if (record.check) {
            maps.health_busy.insert(id);
            maps.health_requests[id] = record.check;
        }
        // A cancelled start is listed as busy too, in step with start_busy().
        if (record.start_state != StartState::idle) {
            maps.bridge_start_busy.insert(id);
        }
        if (record.start_request) {
            maps.start_requests[id] = record.start_request;
        }
        if (record.last_auto_start) {
            maps.bridge_start_attempts[id] = *record.last_auto_start;
        }
    }
    return maps;
}

}  // namespace portolan
