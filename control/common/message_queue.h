// A window's unbounded first-in-first-out queue: any number of producers, one consumer (the
// pump). Posting never waits for the consumer and never fails for lack of room. The main window
// queues QueueMessage; the single-port window its own message kinds.
#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "control/common/lock_discipline.h"
#include "control/common/queue_message.h"

namespace portolan {

template <class Message>
class BasicMessageQueue {
  public:
    void post(Message message) {
        require_leaf_lock_free("post");
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(message));
    }
    // The oldest message, or none when the queue is empty; never waits.
    std::optional<Message> try_take() {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            return std::nullopt;
        }
        Message message = std::move(items_.front());
        items_.pop_front();
        return message;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    mutable std::mutex mutex_;
    std::deque<Message> items_;
};

using MessageQueue = BasicMessageQueue<QueueMessage>;

}  // namespace portolan
