// Runs a job on a background worker thread that nobody joins. The program starts detached
// threads; tests queue the jobs and run them step by step.
#pragma once

#include <functional>
#include <string>

namespace portolan {

class WorkerLauncher {
  public:
    virtual ~WorkerLauncher() = default;
    // Hands `job` to a new worker. Throws when no worker can be started; the job then never runs.
    // `name` is for diagnostics only. The job must catch its own failures.
    virtual void launch(const std::string& name, std::function<void()> job) = 0;
};

}  // namespace portolan
