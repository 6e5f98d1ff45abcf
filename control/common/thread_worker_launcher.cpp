#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "control/common/lock_discipline.h"
#include "control/common/real_services.h"
#include "core/errors.h"

namespace portolan {

struct ThreadWorkerLauncher::Pool {
    struct Job {
        std::string name;
        std::function<void()> run;
    };

    // A thread waiting for its next job; the launcher hands the job to this one thread and wakes
    // it alone. Shared so that the launcher may wake it after letting the pool's lock go.
    struct Waiter {
        std::condition_variable wake;
        std::optional<Job> job;
    };

    std::mutex mutex;
    // The waiting threads, the one that became idle last at the back: it takes the next job, so
    // the same few threads stay warm and the others reach their time-out and end.
    std::vector<std::shared_ptr<Waiter>> idle;
    bool closed = false;
};

namespace {

using Pool = ThreadWorkerLauncher::Pool;

void run_job(const Pool::Job& job) noexcept {
    try {
        job.run();
    } catch (...) {
        try {
            std::fprintf(stderr, "%s: %s\n", job.name.c_str(),
                         format_exception(std::current_exception()).c_str());
        } catch (...) {
            // Nothing more can be said about it.
        }
    }
}

// Waits for the next job handed to this thread; none when the pool closed, is full of waiting
// threads or handed nothing within IDLE_WORKER_KEEP_SEC.
std::optional<Pool::Job> next_job(Pool& pool, const std::shared_ptr<Pool::Waiter>& self) {
    std::unique_lock lock(pool.mutex);
    if (pool.closed || pool.idle.size() >= ThreadWorkerLauncher::MAX_IDLE_WORKERS) {
        return std::nullopt;
    }
    pool.idle.push_back(self);
    self->wake.wait_for(lock,
                        std::chrono::duration<double>(ThreadWorkerLauncher::IDLE_WORKER_KEEP_SEC),
                        [&] { return self->job.has_value() || pool.closed; });
    if (self->job) {
        // The launcher took this thread off the idle list when it handed the job over.
        std::optional<Pool::Job> job = std::move(self->job);
        self->job.reset();
        return job;
    }
    std::erase(pool.idle, self);
    return std::nullopt;
}

// A worker thread: its first job, then every job handed to it while it waits.
void work(const std::shared_ptr<Pool>& pool, Pool::Job first) noexcept {
    // Named so that a look at the process tells the pool's threads from the sessions' pumps.
    ::pthread_setname_np(::pthread_self(), ThreadWorkerLauncher::WORKER_THREAD_NAME);
    std::shared_ptr<Pool::Waiter> self;
    try {
        self = std::make_shared<Pool::Waiter>();
    } catch (...) {
        // Without its waiting place the thread runs its one job and ends.
    }
    std::optional<Pool::Job> job = std::move(first);
    while (job) {
        run_job(*job);
        job.reset();  // what the job owned goes now, not when the next one comes
        if (!self) {
            return;
        }
        job = next_job(*pool, self);
    }
}

}  // namespace

ThreadWorkerLauncher::ThreadWorkerLauncher() : pool_(std::make_shared<Pool>()) {}

ThreadWorkerLauncher::~ThreadWorkerLauncher() {
    std::vector<std::shared_ptr<Pool::Waiter>> waiting;
    {
        std::lock_guard lock(pool_->mutex);
        pool_->closed = true;
        waiting = pool_->idle;
    }
    for (const auto& waiter : waiting) {
        waiter->wake.notify_one();
    }
}

void ThreadWorkerLauncher::launch(const std::string& name, std::function<void()> job) {
    require_leaf_lock_free("thread start");
    Pool::Job item{name, std::move(job)};
    std::shared_ptr<Pool::Waiter> waiter;
    {
        std::lock_guard lock(pool_->mutex);
        if (!pool_->idle.empty()) {
            waiter = std::move(pool_->idle.back());
            pool_->idle.pop_back();
            waiter->job = std::move(item);
        }
    }
    if (waiter) {
        // Woken after the lock is let go, so the thread does not wake only to wait for it.
        waiter->wake.notify_one();
        return;
    }
    // std::thread throws std::system_error when no thread can be made; the caller handles it,
    // and the job never runs.
    std::thread([pool = pool_, item = std::move(item)]() mutable {
        work(pool, std::move(item));
    }).detach();
}

std::size_t ThreadWorkerLauncher::idle_workers() const {
    std::lock_guard lock(pool_->mutex);
    return pool_->idle.size();
}

}  // namespace portolan
