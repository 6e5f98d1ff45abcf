// What every GUI test needs: a real Tk (under Xvfb in scripts/test), waiting on conditions with a
// deadline while the event loop runs, and PNG screenshots of windows for review.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/tk/interp.h"

namespace portolan::test {

// Creates an interpreter with Tk loaded and its main window mapped.
// Fails the test clearly when there is no display.
class TkTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The size of the private screen, WxHxDepth. The first test of a test program starts the
    // server, so all tests of one program draw on a screen of one size.
    virtual std::string screen() const { return "1280x1024x24"; }

    tk::Interp& tk() { return *tk_; }

    // Runs the event loop until `done` holds or `timeout` passes; returns whether it held.
    bool wait_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the event loop for at least `time` (for checking that something does NOT happen).
    void run_for(std::chrono::milliseconds time);

    // Runs `attempt` on the event loop every 10 ms until it returns true (for driving modal
    // dialogs, which run their own nested loop). Gives up with a test failure after 5 s.
    void keep_trying(std::function<bool()> attempt);

    // Failures that the binding's exception barrier and bgerror reported during the test.
    std::vector<std::string> errors;

  private:
    std::unique_ptr<tk::Interp> tk_;
};

// The first window of Tk class `cls` in the tree below `root`, or "".
std::string find_window(tk::Interp& tk, const std::string& cls, const std::string& root = ".");

// How many Tcl commands the binding has registered for C++ callbacks and not yet deleted: what an
// object that Tk calls back into leaves behind once it is gone.
std::size_t callback_commands(tk::Interp& tk);

// Saves a PNG picture of the mapped window `path` as <build>/screenshots/<name>.png and returns the
// file's path. Throws when the picture cannot be taken.
std::string screenshot(tk::Interp& tk, const std::string& path, const std::string& name);

// The same of the whole screen, as it stands: window frames, windows over others and the screen's
// edges, for pictures of where windows are placed.
std::string screenshot_screen(tk::Interp& tk, const std::string& name);

}  // namespace portolan::test
