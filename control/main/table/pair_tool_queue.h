// The pair tool's one worker: every run of the tool (a listing, an install, an import's pass)
// waits its turn in one queue and runs alone, in the order queued, so an install and the listing
// after it never overlap and the window never waits for the tool.
//
// The queue needs no thread of its own: when a job arrives at an idle queue, the worker launcher
// is asked for a worker that runs the jobs one after the other until none is left. The worker
// owns the queue's shared part, never its owner, and the jobs own what they use (the shared
// state, the COM environment, copies), so a job may outlive the window.
//
// The owner's end closes the queue: the jobs not begun are dropped, and the one under way (bounded
// by the tool's time limit) ends on its worker without anyone waiting for it. The exit then never
// waits for the tool, and nothing runs after the job under way.
#pragma once

#include <functional>
#include <memory>

namespace portolan {

class PairToolQueue {
  public:
    using Job = std::function<void()>;
    // Starts a worker for `drain`; throws when none can start.
    using StartWorker = std::function<void(Job drain)>;

    explicit PairToolQueue(StartWorker start_worker);
    ~PairToolQueue();
    PairToolQueue(const PairToolQueue&) = delete;
    PairToolQueue& operator=(const PairToolQueue&) = delete;

    // Queues `job` behind the jobs waiting. Throws what starting the worker throws; the job is
    // then dropped and the queue stays as it was. Jobs must catch their own failures.
    void post(Job job);
    // Drops the jobs not begun; later posts are dropped as well.
    void close() noexcept;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    StartWorker start_worker_;
};

}  // namespace portolan
