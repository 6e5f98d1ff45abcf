// A controller built on fakes; the starts and checks it asks for are read from the workers it
// hands the step-by-step launcher.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fakes/fakes.h"
#include "tests/support/temp_dir.h"

namespace portolan::testing {

// The row ids (by their names in `app`'s table) of the workers launched under `prefix`, in order.
inline std::vector<std::string> launched_rows(const StepLauncher& launcher, MultiPortApp& app,
                                              const std::string& prefix) {
    std::vector<std::string> ids;
    for (const std::string& name : launcher.names) {
        if (!name.starts_with(prefix) || name.back() != ']') {
            continue;
        }
        const std::string row_name = name.substr(prefix.size(), name.size() - prefix.size() - 1);
        std::string id = row_name;
        for (const PortRow& row : app.device_table().rows()) {
            if (row->name == row_name) {
                id = row->id;
            }
        }
        ids.push_back(id);
    }
    return ids;
}
inline const std::string START_WORKER = "запуска моста [";
inline const std::string CHECK_WORKER = "проверки WT32 [";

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
        app = MultiPortApp::create(fakes.services());
    }
    std::shared_ptr<FakeSession> session(const std::string& id) {
        return std::dynamic_pointer_cast<FakeSession>(app->device_table().session(id));
    }
    PortConfig row_copy(const std::string& id) { return *app->device_table().find(id); }
    std::vector<std::string> texts() const { return fakes.view->texts(); }
    void post(QueueMessage m) { app->steps().state()->msg_queue.post(std::move(m)); }
    // Drains the queue once, as the 150 ms timer does.
    void pump() { app->steps()._poll_queue(); }
    // The rows whose start or check was asked for, in order.
    std::vector<std::string> starts() { return launched_rows(*fakes.launcher, *app, START_WORKER); }
    std::vector<std::string> checks() { return launched_rows(*fakes.launcher, *app, CHECK_WORKER); }

    TempDir dir;
    Fakes fakes{dir.path()};
    std::shared_ptr<MultiPortApp> app;
};

}  // namespace portolan::testing
