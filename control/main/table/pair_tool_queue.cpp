#include "control/main/table/pair_tool_queue.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "core/errors.h"

namespace portolan {

struct PairToolQueue::Shared {
    std::mutex mutex;
    std::deque<Job> jobs;
    // A worker is draining the queue: a new job waits for it instead of asking for another.
    bool draining = false;
    bool closed = false;
};

namespace {

void run_job(const PairToolQueue::Job& job) noexcept {
    try {
        job();
    } catch (...) {
        // A job that let a failure out: the next job must still run.
        try {
            std::fprintf(stderr, "setupc: %s\n",
                         format_exception(std::current_exception()).c_str());
        } catch (...) {
        }
    }
}

}  // namespace

PairToolQueue::PairToolQueue(StartWorker start_worker)
    : shared_(std::make_shared<Shared>()), start_worker_(std::move(start_worker)) {}

PairToolQueue::~PairToolQueue() {
    close();
}

void PairToolQueue::close() noexcept {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        dropped.swap(shared_->jobs);
    }
    // What the dropped jobs own goes here, outside the lock.
}

void PairToolQueue::post(Job job) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) {
            return;
        }
        shared_->jobs.push_back(std::move(job));
        if (shared_->draining) {
            return;
        }
        shared_->draining = true;
    }
    try {
        // The worker owns the shared part only, never the queue's owner.
        start_worker_([shared = shared_] {
            for (;;) {
                Job next;
                {
                    std::lock_guard lock(shared->mutex);
                    if (shared->closed || shared->jobs.empty()) {
                        shared->draining = false;
                        return;
                    }
                    next = std::move(shared->jobs.front());
                    shared->jobs.pop_front();
                }
                run_job(next);
            }
        });
    } catch (...) {
        // No worker: the queue was idle, so the one job waiting is this one.
        Job dropped;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->draining = false;
            if (!shared_->jobs.empty()) {
                dropped = std::move(shared_->jobs.back());
                shared_->jobs.pop_back();
            }
        }
        throw;
    }
}

}  // namespace portolan
