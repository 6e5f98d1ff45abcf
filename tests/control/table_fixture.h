// The controller on fakes for the table commands: the pair tool scripted, and helpers that script
// the port dialog and read the starts asked for.
#pragma once

#include "app_fixture.h"

namespace portolan::testing {

// Pair tool runs are recorded and answered from a script; the inventory read can be made to fail.
class ScriptedComEnvironment : public FakeComEnvironment {
  public:
    struct Run {
        std::string tool;
        std::vector<std::string> args;
        int timeout;
    };
    ComPortDetails list_com_port_details() override {
        if (details_failure) {
            std::rethrow_exception(details_failure);
        }
        return FakeComEnvironment::list_com_port_details();
    }
    SetupcRunResult run_setupc(const std::string& tool, const std::vector<std::string>& args,
                               int timeout) override {
        runs.push_back({tool, args, timeout});
        if (run_failure) {
            std::rethrow_exception(run_failure);
        }
        if (on_run) {
            on_run(args);
        }
        return result;
    }
    std::vector<Run> runs;
    SetupcRunResult result;
    std::exception_ptr run_failure;
    std::exception_ptr details_failure;
    std::function<void(const std::vector<std::string>&)> on_run;
};

class TableTest : public ::testing::Test {
  public:
    TableTest() {
        fakes.com = com;
        fakes.pair_start_delay_ms = 0;
    }
    static Json rows(std::vector<Json> list, const std::string& tool = "/opt/setupc.exe") {
        return Json{{"setupc_path", tool}, {"ports", Json(std::move(list))}};
    }
    static Json two_rows() {
        return rows({stored_row(ID_A, "Пресс", "127.0.0.2"),
                     stored_row(ID_B, "Печь", "127.0.0.3", "COM22", "COM23")});
    }
    void build(const Json& doc = two_rows()) {
        fakes.config->document = doc;
        com->existing.insert("/opt/setupc.exe");
        if (com->details.empty()) {
            com->details = {{"COM20", ""}, {"COM21", ""}, {"COM22", ""}, {"COM23", ""}};
        }
        app = MultiPortApp::create(fakes.services());
    }
    std::shared_ptr<FakeSession> session(const std::string& id) {
        return std::dynamic_pointer_cast<FakeSession>(app->device_table().session(id));
    }
    std::vector<std::string> texts() const { return fakes.view->texts(); }
    // The log lines written since `from` lines had been written.
    std::vector<std::string> texts_since(std::size_t from) const {
        auto all = texts();
        return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
    }
    std::vector<FakeView::Box>& boxes() { return fakes.view->boxes; }
    void pump() { app->steps()._poll_queue(); }
    std::vector<std::string> starts() { return launched_rows(*fakes.launcher, *app, START_WORKER); }
    std::vector<std::string> checks() { return launched_rows(*fakes.launcher, *app, CHECK_WORKER); }

    TempDir dir;
    Fakes fakes{dir.path()};
    std::shared_ptr<ScriptedComEnvironment> com = std::make_shared<ScriptedComEnvironment>();
    std::shared_ptr<MultiPortApp> app;
};

}  // namespace portolan::testing
