// A controller built on fakes, with a subclass that records the orchestration entries the pump
// and the timers call.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fakes.h"
#include "tests/support/temp_dir.h"

namespace portolan::testing {

class RecordingApp : public MultiPortApp {
  public:
    using MultiPortApp::MultiPortApp;
    void start_port(const std::string& port_id) override { starts.push_back(port_id); }
    void check_port_async(const std::string& port_id, bool force) override {
        checks.emplace_back(port_id, force);
    }
    std::vector<std::string> starts;
    std::vector<std::pair<std::string, bool>> checks;
};

inline const std::string ID_A(32, 'a');
inline const std::string ID_B(32, 'b');
inline const std::string ID_C(32, 'c');

class ControlTest : public ::testing::Test {
  public:
    // Two enabled rows on their own addresses with existing pairs.
    static Json two_rows() {
        return Json{
            {"setupc_path", "/opt/setupc.exe"},
            {"ports", Json::array({stored_row(ID_A, "Пресс", "127.0.0.2"),
                                   stored_row(ID_B, "Печь", "127.0.0.3", "COM22", "COM23")})}};
    }
    void build(const Json& doc = two_rows()) {
        fakes.config->document = doc;
        fakes.com->existing.insert("/opt/setupc.exe");
        fakes.com->details = {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}, {"COM23", ""}};
        app = MultiPortApp::create<RecordingApp>(fakes.services());
    }
    std::shared_ptr<FakeSession> session(const std::string& id) {
        return std::dynamic_pointer_cast<FakeSession>(app->state()->bridge_of(id));
    }
    PortConfig row_copy(const std::string& id) { return *app->_find_port(id); }
    std::vector<std::string> texts() const { return fakes.view->texts(); }
    void post(QueueMessage m) { app->state()->msg_queue.post(std::move(m)); }
    // Drains the queue once, as the 150 ms timer does.
    void pump() { app->_poll_queue(); }

    TempDir dir;
    Fakes fakes{dir.path()};
    std::shared_ptr<RecordingApp> app;
};

}  // namespace portolan::testing
