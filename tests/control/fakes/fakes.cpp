/*
 * Scripts the window, timers, workers, sessions and configuration that the controller runs
 * against, so a test decides when things happen. Work handed over is only stored: a timer callback
 * waits for advance(), a worker job for run_next() or run_all(), and both then run on the calling
 * thread. Sessions change state under their own mutex and number each start and stop.
 * Fakes::services() hands these same objects to the application, so a test can drive and inspect
 * them while it runs.
 */
#include "fakes.h"

#include <algorithm>
#include <stdexcept>

#include "control/common/lock_discipline.h"
#include "core/errors.h"

namespace portolan::testing {

void FakeView::log_panel_append(const std::string& text) {
    // The text ends with a line feed; each line of it is one panel line.
    std::size_t start = 0;
    // A final line feed leaves start equal to the size, so it adds no empty entry, while a blank
    // line in the middle does.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        panel.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

void FakeView::log_panel_drop_first_lines(std::size_t count) {
    for (std::size_t i = 0; i < count && !panel.empty(); ++i) {
        panel.pop_front();
    }
}

std::vector<std::string> FakeView::texts() const {
    std::vector<std::string> out;
    for (const std::string& line : panel) {
        // The search begins no later than index 22. In "[2026-01-02 03:04:05] [name] text" the
        // stamp's bracket is at index 20, so only the stamp is cut and "[name] " stays.
        std::size_t cut = line.rfind("] ", 22);
        out.push_back(line.starts_with("[") && cut != std::string::npos ? line.substr(cut + 2)
                                                                        : line);
    }
    return out;
}

TimerId ManualScheduler::after(int delay_ms, std::function<void()> fn) {
    TimerId id = "after#" + std::to_string(++seq_);
    timers_[id] = Timer{now_ + delay_ms, seq_, std::move(fn)};
    return id;
}

void ManualScheduler::cancel(const TimerId& id) {
    if (timers_.erase(id) == 0 && throw_on_unknown_cancel) {
        throw std::runtime_error("no such timer " + id);
    }
}

void ManualScheduler::advance(long long ms) {
    const long long target = now_ + ms;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The map orders ids as text, with "after#10" before "after#2", so ties on the due
            // time need seq to keep arming order.
            if (it->second.due <= target &&
                (next == timers_.end() || it->second.due < next->second.due ||
                 (it->second.due == next->second.due && it->second.seq < next->second.seq))) {
                next = it;
            }
        }
        // Rescanning after each callback picks up timers armed meanwhile: from time 0, a timer
        // re-arming itself every 100 ms fires at 100 and 200 within advance(250), and 300 stays
        // pending.
        if (next == timers_.end()) {
            break;
        }
        now_ = std::max(now_, next->second.due);
        // The timer is taken out before its callback runs, so the callback may arm or cancel
        // timers freely; its own id is already unknown to cancel() by then.
        std::function<void()> fn = std::move(next->second.fn);
        timers_.erase(next);
        fn();
    }
    now_ = target;
}

std::vector<long long> ManualScheduler::pending_delays() const {
    std::vector<std::pair<long long, long long>> order;
    for (const auto& [id, timer] : timers_) {
        order.emplace_back(timer.due, timer.seq);
    }
    std::sort(order.begin(), order.end());
    std::vector<long long> out;
    for (const auto& [due, seq] : order) {
        out.push_back(due - now_);
    }
    return out;
}

void StepLauncher::launch(const std::string& name, std::function<void()> job) {
    // Checked ahead of the failure switch, so a launch set to fail goes through the lock check
    // too.
    require_leaf_lock_free("thread start");
    if (fail_launch) {
        throw OSError(11, "Resource temporarily unavailable");
    }
    std::lock_guard lock(mutex_);
    names.push_back(name);
    jobs_.push_back(std::move(job));
}

bool StepLauncher::run_next() {
    std::function<void()> job;
    {
        // The lock ends before the job runs, because a job may launch another one and this mutex
        // is not recursive. run_all() then runs that new job as well.
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
            return false;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    job();
    return true;
}

void StepLauncher::run_all() {
    while (run_next()) {
    }
}

std::size_t StepLauncher::waiting() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

// Counts instead of throwing, so a test can assert zero at the end. Only start, stop and snapshot
// report here.
void FakeSession::note_call() const {
    if (leaf_lock_depth() > 0) {
        ++under_lock_;
    }
}

bool FakeSession::start(const PortConfig&, const Json&, const Event* cancel_event) {
    note_call();
    std::lock_guard lock(mutex_);
    // Raised before the cancel and failure checks, so an attempt that never runs still outdates
    // the earlier generation. A cancelled attempt leaves the running flag and last error alone.
    ++generation_;
    if (cancel_event != nullptr && cancel_event->is_set()) {
        return false;
    }
    if (fail_next_start) {
        running_ = false;
        last_error_ = *fail_next_start;
        // One-shot: the next start succeeds unless the test sets the failure again.
        fail_next_start.reset();
        throw RuntimeError(last_error_);
    }
    running_ = true;
    stop_event_ = false;
    return true;
}

std::optional<std::int64_t> FakeSession::stop(std::optional<std::int64_t> expected_generation) {
    note_call();
    std::lock_guard lock(mutex_);
    // No expected generation means stop whatever is current. After a first start gives 1, stop(1)
    // returns 2, and a repeated stop(1) returns nullopt and changes nothing.
    if (expected_generation && *expected_generation != generation_) {
        return std::nullopt;
    }
    ++generation_;
    ++stops_;
    running_ = false;
    stop_event_ = false;
    return generation_;
}

BridgeSnapshot FakeSession::snapshot() const {
    note_call();
    std::lock_guard lock(mutex_);
    BridgeSnapshot snap;
    snap.running = running_;
    // After fail_pump() the session is still running but not active, until a successful start or a
    // stop clears the event.
    snap.active = running_ && !stop_event_;
    snap.generation = generation_;
    snap.last_error = last_error_;
    return snap;
}

bool FakeSession::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool FakeSession::stop_event_set() const {
    std::lock_guard lock(mutex_);
    return stop_event_;
}

void FakeSession::set_last_error(const std::string& text) {
    std::lock_guard lock(mutex_);
    last_error_ = text;
}

void FakeSession::fail_pump() {
    std::lock_guard lock(mutex_);
    stop_event_ = true;
}

std::int64_t FakeSession::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

int FakeSession::stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
}

BridgeSessionPtr FakeSessionFactory::create(LogCallback log_cb, StatusCallback status_cb) {
    auto session = std::make_shared<FakeSession>(std::move(log_cb), std::move(status_cb));
    made.push_back(session);
    return session;
}

void MemoryConfigStorage::save(const Json& doc) {
    // Throwing first keeps both the list of saves and the document that load() returns unchanged.
    if (fail_saves) {
        throw PermissionError(13, "Permission denied: 'config.json'");
    }
    saves.push_back(doc);
    document = doc;
}

Fakes::Fakes(const std::filesystem::path& log_dir) : log_path(log_dir / "portolan.log") {}

AppServices Fakes::services() const {
    AppServices s;
    s.view = view;
    s.scheduler = scheduler;
    s.clock = clock;
    s.launcher = launcher;
    s.sessions = sessions;
    s.device_clients = devices;
    s.com = com;
    s.config = config;
    // The path is read at this call, so a test that wants another log file must change log_path
    // beforehand.
    s.log_file = EventLogFile(log_path);
    s.pair_tool_timeout_sec = pair_tool_timeout_sec;
    s.pair_start_delay_ms = pair_start_delay_ms;
    s.local_time_text = [] { return std::string("2026-01-02 03:04:05"); };
    return s;
}

Json stored_row(const std::string& id, const std::string& name, const std::string& host,
                const std::string& user_com, const std::string& bridge_com, bool enabled) {
    return Json{{"id", id},     {"name", name},         {"enabled", enabled},
                {"host", host}, {"user_com", user_com}, {"bridge_com", bridge_com}};
}

}  // namespace portolan::testing
