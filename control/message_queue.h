// The window's unbounded first-in-first-out queue: any number of producers, one consumer (the
// pump). Posting never waits for the consumer and never fails for lack of room.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "control/queue_message.h"

namespace portolan {

class MessageQueue {
  public:
    void post(QueueMessage message);
    // The oldest message, or none when the queue is empty; never waits.
    std::optional<QueueMessage> try_take();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::deque<QueueMessage> items_;
};

}  // namespace portolan
