// The tray icon against a real X server (a private Xvfb per test process) and a small tray of
// the test's own, driven by real input through XTest.
#include <X11/keysym.h>
#include <png.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/tray/x_threads.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tests/tray/fake_tray_manager.h"
#include "tests/tray/x_driver.h"
// After gtest: Xlib's macros clash with its names.
#include <X11/Xutil.h>
#include "ui/tray/tray_icon.h"

namespace portolan {
namespace {

using test::FakeTrayManager;
using test::FakeTrayOptions;
using test::tray_threads;
using testing::wait_until;

constexpr char kPopupMenu[] = "_NET_WM_WINDOW_TYPE_POPUP_MENU";

// Every step waits for what it brings about, however long a loaded machine takes for it (the
// icon's thread, the tray's and the X server all share the processors with other tests); the
// deadline is only there to end a test whose step never comes.
bool eventually(const std::function<bool()>& done) {
    return wait_until(done, std::chrono::seconds(60));
}

class TrayIconTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(platform::init_x_threads());
        xvfb_ = std::make_unique<test::XvfbServer>("800x600x24");
    }
    static void TearDownTestSuite() { xvfb_.reset(); }

    void SetUp() override {
        driver_ = std::make_unique<test::XDriver>();
        std::string pattern =
            (std::filesystem::temp_directory_path() / "portolan-tray-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        red_png_ = dir_ / "red.png";
        write_solid_png(red_png_, 0xffff0000);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static void write_solid_png(const std::filesystem::path& path, std::uint32_t argb) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 16 * 16; ++i) {
            rgba.insert(rgba.end(), {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8),
                                     std::uint8_t(argb), std::uint8_t(argb >> 24)});
        }
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 16;
        image.height = 16;
        image.format = PNG_FORMAT_RGBA;
        ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr));
    }

    std::unique_ptr<TrayIcon> make_icon(const std::filesystem::path& icon_path) {
        return std::make_unique<TrayIcon>(
            "Portolan", [this] { ++restores_; }, [this] { ++exits_; }, icon_path);
    }

    // The one icon embedded in `tray`, once it is on screen.
    Window docked_icon(const FakeTrayManager& tray) {
        Window icon = None;
        eventually([&] {
            const auto kids = driver_->children(tray.container());
            icon = kids.size() == 1 ? kids[0] : None;
            return icon != None && driver_->viewable(icon);
        });
        return icon;
    }

    Window open_menu(Window icon) {
        driver_->move_to(icon, 12, 12);
        driver_->click(Button3);
        return shown_menu();
    }

    // The menu once it is on screen. A shown menu already holds the pointer and keyboard, so
    // input may follow at once.
    Window shown_menu() {
        Window menu = None;
        eventually([&] {
            const auto found = driver_->popups(kPopupMenu);
            menu = found.size() == 1 ? found[0] : None;
            return menu != None;
        });
        return menu;
    }

    bool menu_closed() {
        return eventually([&] { return driver_->popups(kPopupMenu).empty(); });
    }

    static inline std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::XDriver> driver_;
    std::filesystem::path dir_;
    std::filesystem::path red_png_;
    std::atomic<int> restores_{0};
    std::atomic<int> exits_{0};
};

TEST(TrayIconTooltip, KeepsTheFirst127Characters) {
    std::string long_text;
    for (int i = 0; i < 200; ++i) {
        long_text += "Ж";
    }
    const TrayIcon icon(long_text, {}, {}, "/nonexistent/icon.png");
    EXPECT_EQ(icon.tooltip(), long_text.substr(0, 127 * 2));
    EXPECT_EQ(TrayIcon("Portolan", {}, {}, "").tooltip(), "Portolan");
}

// The icon's own picture shows in the tray, with and without a tray visual that has alpha; an
// unreadable icon file still gives an icon.
TEST_F(TrayIconTest, DocksAndDrawsTheIcon) {
    struct Case {
        bool argb_visual;
        bool readable;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << "argb " << c.argb_visual << " readable " << c.readable);
        FakeTrayManager tray({.embed = true, .argb_visual = c.argb_visual});
        auto icon = make_icon(c.readable ? red_png_ : dir_ / "missing.png");
        ASSERT_TRUE(icon->start());
        EXPECT_EQ(tray_threads(), 1);
        const Window window = docked_icon(tray);
        ASSERT_NE(window, None);
        EXPECT_TRUE(eventually([&] {
            const auto value = driver_->pixel(window, 12, 12);
            return value && ((*value & 0xffffff) == 0xff0000) == c.readable;
        }));
        icon->stop();
        EXPECT_TRUE(driver_->children(tray.container()).empty());
        EXPECT_EQ(tray_threads(), 0);
    }
}

// Two presses within the double-click time restore; a slow second press does not, and a third
// quick press starts over.
TEST_F(TrayIconTest, DoubleClickCallsRestore) {
    FakeTrayManager tray;
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    const Window window = docked_icon(tray);
    ASSERT_NE(window, None);
    driver_->move_to(window, 12, 12);

    driver_->click(Button1);
    driver_->click(Button1, 900);  // too late to pair with the first
    driver_->click(Button1);       // pairs with the slow one
    EXPECT_TRUE(eventually([&] { return restores_ == 1; }));
    driver_->click(Button1);
    driver_->click(Button1);
    driver_->click(Button1);  // a triple click is one double click and a single click
    EXPECT_TRUE(eventually([&] { return restores_ == 2; }));

    // The menu opening proves every earlier click was handled.
    ASSERT_NE(open_menu(window), None);
    driver_->key(XK_Escape);
    EXPECT_TRUE(menu_closed());
    EXPECT_EQ(restores_, 2);
    EXPECT_EQ(exits_, 0);
}

TEST_F(TrayIconTest, MenuEntriesCallRestoreAndExit) {
    FakeTrayManager tray;
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    const Window window = docked_icon(tray);
    ASSERT_NE(window, None);

    Window menu = open_menu(window);
    ASSERT_NE(menu, None);
    auto [width, height] = driver_->size(menu);
    driver_->move_to(menu, width / 2, 3);  // "Открыть окно", the first entry
    driver_->click(Button1);
    EXPECT_TRUE(menu_closed());
    EXPECT_TRUE(eventually([&] { return restores_ == 1; }));

    menu = open_menu(window);
    ASSERT_NE(menu, None);
    std::tie(width, height) = driver_->size(menu);
    driver_->move_to(menu, width / 2, height - 3);  // "Закрыть программу", the last entry
    driver_->click(Button1);
    EXPECT_TRUE(menu_closed());
    EXPECT_TRUE(eventually([&] { return exits_ == 1; }));

    // A press outside dismisses the menu without a choice; the icon still answers afterwards.
    ASSERT_NE(open_menu(window), None);
    driver_->move_to(driver_->root(), 700, 550);
    driver_->click(Button1);
    EXPECT_TRUE(menu_closed());
    ASSERT_NE(open_menu(window), None);
    driver_->key(XK_Escape);
    EXPECT_TRUE(menu_closed());
    EXPECT_EQ(restores_, 1);
    EXPECT_EQ(exits_, 1);
}

// A menu shows only once it holds the pointer, so no click on a shown menu is lost: while another
// client holds the pointer the menu waits unseen, then shows and answers when it is free.
TEST_F(TrayIconTest, MenuShowsOnlyOnceItHoldsThePointer) {
    FakeTrayManager tray;
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    const Window window = docked_icon(tray);
    ASSERT_NE(window, None);

    driver_->move_to(window, 12, 12);
    ASSERT_TRUE(driver_->click_and_grab(Button3));
    EXPECT_FALSE(wait_until([&] { return !driver_->popups(kPopupMenu).empty(); },
                            std::chrono::milliseconds(200)));
    driver_->ungrab();
    const Window menu = shown_menu();
    ASSERT_NE(menu, None);
    driver_->move_to(menu, driver_->size(menu).first / 2, 3);  // "Открыть окно"
    driver_->click(Button1);
    EXPECT_TRUE(menu_closed());
    EXPECT_TRUE(eventually([&] { return restores_ == 1; }));
    EXPECT_EQ(exits_, 0);
}

// stop removes the icon and ends the thread at once; it may be repeated, and a stopped icon
// can be shown again.
TEST_F(TrayIconTest, StopRemovesTheIconAndEndsTheThread) {
    FakeTrayManager tray;
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    ASSERT_NE(docked_icon(tray), None);
    EXPECT_TRUE(icon->start());  // running already: no second thread
    EXPECT_EQ(tray_threads(), 1);

    icon->stop();
    EXPECT_TRUE(driver_->children(tray.container()).empty());
    EXPECT_EQ(tray_threads(), 0);
    EXPECT_EQ(driver_->program_windows(), 0);
    icon->stop();

    ASSERT_TRUE(icon->start());
    EXPECT_NE(docked_icon(tray), None);
    icon.reset();  // the destructor stops it
    EXPECT_TRUE(driver_->children(tray.container()).empty());
    EXPECT_EQ(tray_threads(), 0);
}

// With no display or no tray to take the icon, start says so and leaves nothing behind: the
// window that would otherwise hide stays on screen.
TEST_F(TrayIconTest, StartFailsWhenNoTrayTakesTheIcon) {
    {
        const std::string display = getenv("DISPLAY");
        setenv("DISPLAY", ":65000", 1);  // no such server
        auto icon = make_icon(red_png_);
        EXPECT_FALSE(icon->start());
        setenv("DISPLAY", display.c_str(), 1);
        EXPECT_EQ(tray_threads(), 0);
    }
    {
        auto icon = make_icon(red_png_);
        EXPECT_FALSE(icon->start());
        EXPECT_EQ(tray_threads(), 0);
        EXPECT_EQ(driver_->program_windows(), 0);
        icon->stop();
    }
    {
        FakeTrayManager silent({.embed = false});
        auto icon = make_icon(red_png_);
        EXPECT_FALSE(icon->start());
        EXPECT_GE(silent.dock_requests(), 1);
        EXPECT_EQ(tray_threads(), 0);
        EXPECT_EQ(driver_->program_windows(), 0);
        EXPECT_TRUE(driver_->children(silent.container()).empty());
    }
    EXPECT_EQ(restores_ + exits_, 0);
}

// Hide, restore, hide again in quick succession: every object cleans up after itself.
TEST_F(TrayIconTest, QuickStartAndStopLeaveNothingBehind) {
    FakeTrayManager tray;
    for (int round = 0; round < 5; ++round) {
        auto icon = make_icon(red_png_);
        EXPECT_TRUE(icon->start());
        icon->stop();
    }
    for (int round = 0; round < 3; ++round) {
        auto icon = make_icon(red_png_);
        icon->start();  // dropped without an explicit stop
    }
    {
        auto never_started = make_icon(red_png_);
        never_started->stop();
        never_started->stop();
    }
    EXPECT_TRUE(driver_->children(tray.container()).empty());
    EXPECT_EQ(driver_->program_windows(), 0);
    EXPECT_EQ(tray_threads(), 0);
    EXPECT_EQ(restores_ + exits_, 0);
}

// A tray that ends and a new one that starts (a restarted panel) get the icon back.
TEST_F(TrayIconTest, DocksAgainInATrayThatReplacesAVanishedOne) {
    auto first = std::make_unique<FakeTrayManager>();
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    ASSERT_NE(docked_icon(*first), None);
    first.reset();

    FakeTrayManager second;
    const Window window = docked_icon(second);
    ASSERT_NE(window, None);
    driver_->move_to(window, 12, 12);
    driver_->click(Button1);
    driver_->click(Button1);
    EXPECT_TRUE(eventually([&] { return restores_ == 1; }));
    icon->stop();
    EXPECT_TRUE(driver_->children(second.container()).empty());
    EXPECT_EQ(driver_->program_windows(), 0);
}

// A tray that ends with none to follow it would leave a hidden window beyond reach: after a
// grace period the icon asks for the window back.
TEST_F(TrayIconTest, LostTrayAsksToShowTheWindow) {
    auto tray = std::make_unique<FakeTrayManager>();
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    ASSERT_NE(docked_icon(*tray), None);
    tray.reset();
    EXPECT_TRUE(eventually([&] { return restores_ == 1; }));
    icon->stop();
    EXPECT_EQ(driver_->program_windows(), 0);
    EXPECT_EQ(tray_threads(), 0);
    EXPECT_EQ(exits_, 0);
}

// The tray in the windows' style: its menu and tooltip draw smoothed text (many shades between
// the text and its background, not two) in the windows' colours, and the icon's own window carries
// the tray window's name and class.
TEST_F(TrayIconTest, DesktopTrayMenuAndTooltipDrawSmoothTextInTheWindowsColours) {
    FakeTrayManager tray({.embed = true});
    auto icon = make_icon(red_png_);
    ASSERT_TRUE(icon->start());
    const Window window = docked_icon(tray);
    ASSERT_NE(window, None);

    char* name = nullptr;
    ASSERT_NE(XFetchName(driver_->get(), window, &name), 0);
    EXPECT_STREQ(name, "PortolanTrayWindow");
    XFree(name);
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(driver_->get(), window, &hint), 0);
    EXPECT_STREQ(hint.res_class, "PortolanTrayWindow");
    XFree(hint.res_name);
    XFree(hint.res_class);

    // The shades of one popup: its corner colour and how many colours it holds, once it has
    // drawn its text; then its picture.
    const auto shades = [this](Window popup, const std::string& shot) {
        std::pair<unsigned long, std::size_t> found{0, 0};
        eventually([&] {
            const auto [width, height] = driver_->size(popup);
            XImage* image =
                XGetImage(driver_->get(), popup, 0, 0, width, height, AllPlanes, ZPixmap);
            if (image == nullptr) {
                return false;
            }
            std::set<unsigned long> colours;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    colours.insert(XGetPixel(image, x, y) & 0xffffff);
                }
            }
            found = {XGetPixel(image, 1, 1) & 0xffffff, colours.size()};
            XDestroyImage(image);
            return found.second > 6;
        });
        const std::filesystem::path dir = PORTOLAN_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
        const std::string command = "import -window " + std::to_string(popup) + " '" +
                                    (dir / (shot + ".png")).string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return found;
    };

    Window menu = open_menu(window);
    ASSERT_NE(menu, None);
    const auto [menu_back, menu_colours] = shades(menu, "desktop-tray-menu");
    EXPECT_EQ(menu_back, 0xffffffu);
    EXPECT_GT(menu_colours, 6u);
    driver_->key(XK_Escape);
    ASSERT_TRUE(menu_closed());

    // Resting on the icon shows the tooltip.
    driver_->move_to(window, 3, 3);
    driver_->move_to(window, 12, 12);
    Window tip = None;
    ASSERT_TRUE(eventually([&] {
        const auto found = driver_->popups("_NET_WM_WINDOW_TYPE_TOOLTIP");
        tip = found.size() == 1 ? found[0] : None;
        return tip != None;
    }));
    ASSERT_TRUE(eventually([&] { return driver_->viewable(tip); }));
    const auto [tip_back, tip_colours] = shades(tip, "desktop-tray-tooltip");
    EXPECT_EQ(tip_back, 0x212529u);
    EXPECT_GT(tip_colours, 6u);
    icon->stop();
}

}  // namespace
}  // namespace portolan
