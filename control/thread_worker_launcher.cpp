#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "control/lock_discipline.h"
#include "control/real_services.h"
#include "core/errors.h"

namespace portolan {

struct ThreadWorkerLauncher::Pool {
    struct Job {
        std::string name;
        std::function<void()> run;
    };

    std::mutex mutex;
    std::condition_variable wake;
    // Jobs handed to waiting threads and not taken yet; never more than were waiting.
    std::deque<Job> handed;
    std::size_t idle = 0;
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

// A worker thread: its first job, then every job handed to it while it waits.
void work(const std::shared_ptr<Pool>& pool, Pool::Job first) noexcept {
    // Named so that a look at the process tells the pool's threads from the sessions' pumps.
    ::pthread_setname_np(::pthread_self(), ThreadWorkerLauncher::WORKER_THREAD_NAME);
    Pool::Job job = std::move(first);
    for (;;) {
        run_job(job);
        job = {};  // what the job owned goes now, not when the next one comes
        std::unique_lock lock(pool->mutex);
        if (pool->closed || pool->idle >= ThreadWorkerLauncher::MAX_IDLE_WORKERS) {
            return;
        }
        ++pool->idle;
        const bool handed = pool->wake.wait_for(
            lock, std::chrono::duration<double>(ThreadWorkerLauncher::IDLE_WORKER_KEEP_SEC),
            [&] { return !pool->handed.empty() || pool->closed; });
        if (!handed || pool->handed.empty()) {
            // Timed out or closed with nothing handed over: this thread's place is given up.
            --pool->idle;
            return;
        }
        // The launcher already took this thread out of the idle count when it handed the job.
        job = std::move(pool->handed.front());
        pool->handed.pop_front();
    }
}

}  // namespace

ThreadWorkerLauncher::ThreadWorkerLauncher() : pool_(std::make_shared<Pool>()) {}

ThreadWorkerLauncher::~ThreadWorkerLauncher() {
    {
        std::lock_guard lock(pool_->mutex);
        pool_->closed = true;
    }
    pool_->wake.notify_all();
}

void ThreadWorkerLauncher::launch(const std::string& name, std::function<void()> job) {
    require_window_lock_free("thread start");
    Pool::Job item{name, std::move(job)};
    {
        std::lock_guard lock(pool_->mutex);
        if (pool_->idle > 0) {
            --pool_->idle;
            pool_->handed.push_back(std::move(item));
            pool_->wake.notify_one();
            return;
        }
    }
    // std::thread throws std::system_error when no thread can be made; the caller handles it,
    // and the job never runs.
    std::thread([pool = pool_, item = std::move(item)]() mutable {
        work(pool, std::move(item));
    }).detach();
}

std::size_t ThreadWorkerLauncher::idle_workers() const {
    std::lock_guard lock(pool_->mutex);
    return pool_->idle;
}

}  // namespace portolan
