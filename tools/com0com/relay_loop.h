// The loop that carries a pair's bytes between the masters of its two terminals like a null-modem
// cable.
//
// What a pair promises, at every timing:
// - everything a program's write took reaches the other side while a program holds that side,
//   even when the writer closes at once;
// - a side that no program holds loses what is sent toward it, as a line whose far end does not
//   listen; when a side loses its last program, what was on its way to it is dropped before
//   anything more is forwarded, even when a program has opened it again meanwhile, so the next
//   program reads only what is sent after its open (and its own purge clears its terminal);
// - a side's settings are written and its terminal flushed only while no program holds it, and
//   only a moment after its last program let go of it: a program that opens the side again at
//   once keeps its own set-up and its writes go through.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "tools/com0com/side_watch.h"
#include "tools/com0com/terminal.h"

namespace portolan::com0com {

class RelayLoop {
  public:
    // Watches the sides from here on: made before anybody learns of the pair, so that no open goes
    // unseen. `signals`: a descriptor that turns readable when the relay is to stop. `still_ours`:
    // asked now and then; false ends the loop (the pair's record was taken away).
    RelayLoop(Terminal& a, Terminal& b, int signals, std::function<bool()> still_ours);

    void run();

  private:
    struct Side {
        Terminal* terminal = nullptr;
        int holders = 0;          // programs that hold the side, counted from open and close events
        bool leftover = false;    // its master may still hold what its last program wrote
        bool delivered = false;   // bytes went into its terminal since it was last cleared
        bool backlogged = false;  // its master holds bytes that found no room toward the other side
        std::string towards;      // read from the other side, to be written to this one
        // When a side that lost its last program gets its idle settings and a clear terminal.
        std::optional<std::chrono::steady_clock::time_point> settle_at;

        bool free() const { return holders == 0; }  // no program holds the side
    };

    bool has_room(std::size_t i) const;
    void take_events();
    void on_close(std::size_t i);
    bool open_follows(std::size_t i);
    void release(std::size_t i);
    void settle(std::size_t i);
    void drop_toward(std::size_t i);
    void read_side(std::size_t i);
    void forward();

    std::array<Side, 2> sides_;
    SideWatch watch_;
    std::deque<SideEvent> pending_;
    int signals_;
    std::function<bool()> still_ours_;
};

}  // namespace portolan::com0com
