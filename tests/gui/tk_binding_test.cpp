// The Tcl/Tk binding: calls built from values, callbacks behind the exception barrier, timers,
// destroy handlers, variables and photo images, all in a real Tk.
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/event.h"
#include "tests/gui/harness.h"
#include "ui/tk/app_icon.h"
#include "ui/tk/modal.h"
#include "ui/tk/photo.h"
#include "ui/tk/variable.h"

namespace portolan::test {
namespace {

using namespace std::chrono_literals;

class TkBinding : public TkTest {};

TEST_F(TkBinding, ValuesPassAsWholeWordsAndErrorsAreTclErrors) {
    const std::string label = tk().new_path(".", "label");
    const char* texts[] = {"plain", "[exec true]", "{unbalanced", "a\"b\\c$d;e", "Привет\nмир", ""};
    tk().call({"label", label});
    for (const char* text : texts) {
        tk().call({label, "configure", "-text", text});
        EXPECT_EQ(tk().call({label, "cget", "-text"}), text);
    }
    try {
        tk().call({"no_such_command_here", "x"});
        FAIL() << "no error";
    } catch (const tk::TclError& e) {
        EXPECT_EQ(format_exception(e), "TclError: invalid command name \"no_such_command_here\"");
    }
    EXPECT_EQ(tk().split_list(tk().call_obj({"list", "a b", "{", "c"})),
              (std::vector<std::string>{"a b", "{", "c"}));
}

TEST_F(TkBinding, CommandsGetArgumentsAndReturnResults) {
    tk::Args seen;
    tk::Command cmd = tk().command([&](const tk::Args& args) {
        seen = args;
        return std::string("done");
    });
    EXPECT_EQ(tk().call({cmd.name(), "one", "[two]", "{"}), "done");
    EXPECT_EQ(seen, (tk::Args{"one", "[two]", "{"}));

    const std::string name = cmd.name();
    cmd.reset();
    EXPECT_THROW(tk().call({name}), tk::TclError);
}

// A callback that ends its own command (a dialog's button that destroys the dialog and with it
// the object holding the command) keeps what it captured until it returns.
TEST_F(TkBinding, ACommandMayEndItselfWhileItRuns) {
    static tk::Command* self = nullptr;
    static bool running = false;
    static bool captures_gone_while_running = false;
    struct Probe {
        ~Probe() { captures_gone_while_running = captures_gone_while_running || running; }
    };
    auto probe = std::make_shared<Probe>();
    tk::Command cmd = tk().command([probe] {
        running = true;
        self->reset();
        running = false;
    });
    self = &cmd;
    probe.reset();
    const std::string name = cmd.name();
    tk().call({name});
    EXPECT_FALSE(captures_gone_while_running);
    EXPECT_FALSE(cmd);
    EXPECT_THROW(tk().call({name}), tk::TclError);
}

TEST_F(TkBinding, ExceptionBarrierReportsAndTheLoopGoesOn) {
    tk::Command failing = tk().command([] { throw ValueError("плохо"); });
    EXPECT_EQ(tk().call({failing.name()}), "");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("ValueError: плохо"), std::string::npos);

    // A failing timer, a Tcl background error, then a good timer: all handled, the loop goes on.
    tk().after(0, [] { throw std::runtime_error("timer broke"); });
    tk().call({"after", "0", "error {tcl broke}"});
    bool later = false;
    tk().after(20, [&] { later = true; });
    // Tcl reports a background error when idle, which on a busy machine can come after the
    // later timer.
    ASSERT_TRUE(wait_until([&] { return later && errors.size() >= 3; }));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[1].find("RuntimeError: timer broke"), std::string::npos);
    EXPECT_NE(errors[2].find("tcl broke"), std::string::npos);
    errors.clear();
}

TEST_F(TkBinding, TimersFireOnceAndCancel) {
    int fired = 0;
    int cancelled = 0;
    tk::TimerId a = tk().after(10, [&] { ++fired; });
    tk::TimerId b = tk().after(10, [&] { ++cancelled; });
    EXPECT_TRUE(tk().timer_pending(b));
    tk().after_cancel(b);
    EXPECT_FALSE(tk().timer_pending(b));
    ASSERT_TRUE(wait_until([&] { return fired == 1; }));
    run_for(50ms);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(tk().timer_pending(a));
    tk().after_cancel(a);  // fired: ignored
    tk().after_cancel(0);
}

// An interpreter that goes away destroys its windows first; a timer that a destroy handler sets
// then (a grab given back later) goes with the interpreter and never runs.
TEST_F(TkBinding, ATimerSetWhileTheInterpreterGoesNeverRuns) {
    int ran = 0;
    {
        tk::Interp other;
        other.call({"toplevel", ".modal"});
        other.on_destroy(".modal", [&] { other.after(0, [&] { ++ran; }); });
    }
    run_for(50ms);
    EXPECT_EQ(ran, 0);
}

TEST_F(TkBinding, BindingsCallCommandsWithEventFields) {
    const std::string frame = tk().new_path(".", "f");
    tk().call({"frame", frame, "-width", 50, "-height", 20});
    tk().call({"pack", frame});
    tk().update();
    std::vector<tk::Args> calls;
    tk::Command first = tk().command([&](const tk::Args& a) { calls.push_back(a); });
    tk::Command second = tk().command([&](const tk::Args& a) { calls.push_back(a); });
    tk().bind(frame, "<<Ping>>", first, {"%W"});
    tk().bind(frame, "<<Ping>>", second, {"%d"});  // added, not replacing
    tk().call({"event", "generate", frame, "<<Ping>>", "-data", "[exec false] {"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], tk::Args{frame});
    EXPECT_EQ(calls[1], tk::Args{"[exec false] {"});
}

TEST_F(TkBinding, DestroyHandlersAndKeepAlive) {
    const std::string frame = tk().new_path(".", "f");
    tk().call({"frame", frame});
    const std::string child = tk().new_path(frame, "c");
    tk().call({"frame", child});
    auto owned = std::make_shared<int>(5);
    std::weak_ptr<int> watch = owned;
    tk().keep_alive(child, std::move(owned));
    int destroyed = 0;
    tk().on_destroy(frame, [&] { ++destroyed; });
    EXPECT_FALSE(watch.expired());
    tk().call({"destroy", frame});
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(watch.expired());
    EXPECT_THROW(tk().on_destroy(frame, [] {}), tk::TclError);
}

// A modal window that is not shown yet keeps trying for the grab. The retry goes with its window:
// it never grabs a later window of the same name, and when the whole application ends with a
// retry pending, nothing calls into the Tk that is gone.
TEST_F(TkBinding, AGrabRetryGoesWithItsWindow) {
    tk().call({"toplevel", ".modal"});
    tk().call({"wm", "withdraw", ".modal"});
    tk::hold_modal_grab(tk(), ".modal");
    run_for(50ms);  // retrying
    tk().call({"destroy", ".modal"});
    tk().call({"toplevel", ".modal"});
    ASSERT_TRUE(wait_until([&] { return tk().call({"winfo", "viewable", ".modal"}) == "1"; }));
    run_for(100ms);
    EXPECT_EQ(tk().call({"grab", "current"}), "");

    tk().call({"wm", "withdraw", ".modal"});
    tk::hold_modal_grab(tk(), ".modal");
    run_for(50ms);
    tk().call({"destroy", "."});
    run_for(100ms);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TkBinding, VariablesReadWriteTraceAndConvert) {
    tk::Variable var(tk(), "start");
    int writes = 0;
    auto trace = var.trace_write([&] { ++writes; });
    int ended = 0;
    var.trace_write([&] { ++ended; }).reset();
    EXPECT_EQ(var.get(), "start");
    var.set("[exec false]");
    EXPECT_EQ(tk().call({"set", var.name()}), "[exec false]");
    tk().call({"set", var.name(), "from tcl"});
    EXPECT_EQ(var.get(), "from tcl");
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(ended, 0);

    struct Case {
        const char* text;
        long long value;
    };
    for (const Case& c :
         {Case{"42", 42}, Case{" 7 ", 7}, Case{"-7.9", -7}, Case{"1e3", 1000}, Case{"0x10", 16}}) {
        var.set(c.text);
        EXPECT_EQ(var.get_int(), c.value) << c.text;
    }
    for (const char* bad : {"", "abc", "4 2", "nan"}) {
        var.set(bad);
        EXPECT_THROW(var.get_int(), tk::TclError) << bad;
    }
    var.set("yes");
    EXPECT_TRUE(var.get_bool());
    var.set("0");
    EXPECT_FALSE(var.get_bool());
    var.set("maybe");
    EXPECT_THROW(var.get_bool(), tk::TclError);
}

TEST_F(TkBinding, PhotoFillsBoxesAndSubsamples) {
    tk::Photo photo(tk(), 16, 16);
    photo.put("#249a3d", 2, 3, 5, 4);
    EXPECT_EQ(tk().call({photo.name(), "get", 2, 3}), "36 154 61");
    EXPECT_EQ(tk().call({photo.name(), "get", 4, 3}), "36 154 61");
    EXPECT_EQ(tk().call({photo.name(), "transparency", "get", 5, 3}), "1");
    EXPECT_EQ(tk().call({photo.name(), "transparency", "get", 2, 4}), "1");
    tk::Photo small = photo.subsample(3);
    EXPECT_EQ(small.width(), 6);
    EXPECT_EQ(small.height(), 6);
    const std::string name = small.name();
    { tk::Photo gone = std::move(small); }
    EXPECT_THROW(tk().call({"image", "width", name}), tk::TclError);
    EXPECT_THROW(tk::Photo::from_file(tk(), "/nonexistent/x.png"), tk::TclError);
}

TEST_F(TkBinding, AppIconIsKeptWithItsWindowAndFailuresAreIgnored) {
    const std::string dir = ::testing::TempDir();
    const std::string png = dir + "/tk-binding-icon.png";
    const std::string ico = dir + "/tk-binding-icon.ico";
    {
        tk::Photo source(tk(), 8, 8);
        source.put("#315fb8", 0, 0, 8, 8);
        tk().call({source.name(), "write", png, "-format", "png"});
        tk().call({source.name(), "write", ico, "-format", "png"});  // no X11 icon bitmap
    }
    const std::size_t before = tk().split_list(tk().call_obj({"image", "names"})).size();
    tk().call({"toplevel", ".iconic"});
    tk::apply_tk_app_icon(tk(), ".iconic", ico, png);
    EXPECT_EQ(tk().split_list(tk().call_obj({"image", "names"})).size(), before + 1);
    tk().call({"destroy", ".iconic"});
    EXPECT_EQ(tk().split_list(tk().call_obj({"image", "names"})).size(), before);

    tk().call({"toplevel", ".plain"});
    tk::apply_tk_app_icon(tk(), ".plain", dir + "/none.ico", dir + "/none.png");
    tk::apply_tk_app_icon(tk(), ".plain", png, ico);  // wrong kinds: both steps fail quietly
    std::filesystem::remove(png);
    std::filesystem::remove(ico);
}

// Whether Tcl lists an allocation cache for `thread`: Tcl makes one for a thread the first time
// that thread makes a Tcl value, and drops it when the thread ends.
bool tcl_has_cache_for(Tcl_ThreadId thread) {
    Tcl_DString info;
    Tcl_DStringInit(&info);
    Tcl_GetMemoryInfo(&info);
    const std::string caches(Tcl_DStringValue(&info),
                             static_cast<std::size_t>(Tcl_DStringLength(&info)));
    Tcl_DStringFree(&info);
    char name[64];
    std::snprintf(name, sizeof name, "thread%p ", static_cast<void*>(thread));
    return caches.find(name) != std::string::npos;
}

// Runs `body` on a new thread and tells whether Tcl made anything for that thread meanwhile; the
// thread is kept alive until the main thread has looked, then runs `cleanup`.
bool tcl_touched_by_thread(
    const std::function<void()>& body, const std::function<void()>& cleanup = [] {}) {
    Event ran, looked;
    Tcl_ThreadId id = nullptr;
    std::thread worker([&] {
        id = Tcl_GetCurrentThread();
        body();
        ran.set();
        looked.wait(10.0);
        cleanup();
    });
    ran.wait(10.0);
    const bool touched = tcl_has_cache_for(id);
    looked.set();
    worker.join();
    return touched;
}

// Only the event-loop thread may touch the interpreter; a call from elsewhere is refused before
// Tcl makes anything for the calling thread (Tcl would keep per-thread data there for good).
TEST_F(TkBinding, OtherThreadsAreRefusedBeforeTclIsTouched) {
    tk::Variable var(tk(), "kept");
    const std::string frame = tk().new_path(".", "f");
    tk().call({"frame", frame});
    const tk::Command cmd = tk().command([] {});
    int refused = 0;
    auto expect_refused = [&](const std::function<void()>& call) {
        try {
            call();
        } catch (const RuntimeError&) {
            ++refused;
        }
    };
    EXPECT_FALSE(tcl_touched_by_thread([&] {
        expect_refused([&] { tk().call({"set", "x", std::string("1"), 2, 3.5}); });
        expect_refused([&] { tk().call_int({"winfo", "exists", frame}); });
        expect_refused([&] { tk().after(0, [] {}); });
        expect_refused([&] { tk().command([] {}); });
        expect_refused([&] { tk().bind(frame, "<<Ping>>", cmd); });
        expect_refused([&] { tk().on_destroy(frame, [] {}); });
        expect_refused([&] { tk().new_path(".", "x"); });
        expect_refused([&] { tk().do_one_event(false); });
        expect_refused([&] { var.set("changed"); });
        expect_refused([&] { var.get(); });
    }));
    EXPECT_EQ(refused, 10);
    EXPECT_EQ(var.get(), "kept");
    // The probe sees a thread that does make a Tcl value.
    // The probe sees a thread that does make a Tcl value (which then has to free Tcl's data for
    // it).
    EXPECT_TRUE(tcl_touched_by_thread([] { tk::Obj made("made"); }, [] { Tcl_FinalizeThread(); }));
}

}  // namespace
}  // namespace portolan::test
