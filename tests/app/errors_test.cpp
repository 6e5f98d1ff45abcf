/*
 * Pins the one-line text made from exceptions: a kind name, a colon and the message.
 * format_exception takes the project's own errors, standard library and JSON errors, or an
 * exception_ptr, and picks the kind from the type or from the errno. win_error builds an OSError
 * of the fitting kind from a call name and a code, and raise_os_error throws one. Expected reasons
 * come from strerror, so they follow the C library in use.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <system_error>

namespace portolan {
namespace {

// An empty message still leaves the colon and the space after it, and a line break inside a
// message is passed through unchanged.
TEST(ErrorTexts, OneLineForm) {
    EXPECT_EQ(format_exception(ValueError("Укажите IP WT32.")), "ValueError: Укажите IP WT32.");
    EXPECT_EQ(format_exception(AssertionError()), "AssertionError: ");
    EXPECT_EQ(format_exception(RuntimeError("a\nb")), "RuntimeError: a\nb");
    EXPECT_EQ(format_exception(ConnectionError("TCP-соединение закрыто WT32")),
              "ConnectionError: TCP-соединение закрыто WT32");
    EXPECT_EQ(format_exception(OSError("Неполная COM-запись: 3/5")),
              "OSError: Неполная COM-запись: 3/5");
    // The parser's wording belongs to the JSON library, so only the kind prefix is compared.
    // ADD_FAILURE catches the case where parsing does not throw at all.
    try {
        auto doc = nlohmann::json::parse("{");
        ADD_FAILURE() << doc.dump();
    } catch (const std::exception& e) {
        EXPECT_EQ(format_exception(e).rfind("JSONDecodeError: ", 0), 0u);
    }
    EXPECT_EQ(format_exception(std::make_exception_ptr(TimeoutError("x"))), "TimeoutError: x");
}

// Platform errors take the kind their errno stands for and keep what they say about the call, so
// a failed save names its file and its reason.
TEST(ErrorTexts, PlatformErrorsKeepKindAndPath) {
    namespace fs = std::filesystem;
    // Builds the part shared by the expected texts. On Linux, for example, code 13 gives "[Errno
    // 13] Permission denied".
    const auto errno_text = [](int code) {
        return "[Errno " + std::to_string(code) + "] " + std::strerror(code);
    };
    // No call text was given to this error, so the reason directly follows the number. When there
    // is one, as with "open" below, it goes between the two.
    EXPECT_EQ(format_exception(std::system_error(ECONNREFUSED, std::generic_category())),
              "ConnectionRefusedError: " + errno_text(ECONNREFUSED));
    EXPECT_EQ(
        format_exception(std::system_error(EACCES, std::system_category(), "open")),
        "PermissionError: [Errno " + std::to_string(EACCES) + "] open: " + std::strerror(EACCES));
    EXPECT_EQ(format_exception(std::system_error(EIO, std::generic_category())),
              "OSError: " + errno_text(EIO));

    // This directory must not exist: the first checks use the path only as text, but the rename
    // further down really runs and has to fail with ENOENT.
    const fs::path config = "/nonexistent-portolan/config.json";
    EXPECT_EQ(
        format_exception(fs::filesystem_error("rename", config, config.string() + ".tmp",
                                              std::make_error_code(std::errc::permission_denied))),
        "PermissionError: " + errno_text(EACCES) + ": '" + config.string() + "' -> '" +
            config.string() + ".tmp'");
    // With a single path there is no arrow. EPERM gives the same kind as EACCES but keeps its own
    // number and reason.
    EXPECT_EQ(format_exception(fs::filesystem_error(
                  "x", config, std::error_code(EPERM, std::system_category()))),
              "PermissionError: " + errno_text(EPERM) + ": '" + config.string() + "'");

    // A real failed call: the library's own error reaches the same form.
    try {
        fs::rename(config, "/nonexistent-portolan/other.json");
        ADD_FAILURE() << "rename of a missing file succeeded";
    } catch (const std::exception& e) {
        EXPECT_EQ(format_exception(e), "FileNotFoundError: " + errno_text(ENOENT) + ": '" +
                                           config.string() +
                                           "' -> '/nonexistent-portolan/other.json'");
    }
    // Codes of other categories are not errno numbers and pick no errno kind.
    EXPECT_EQ(format_exception(std::system_error(std::make_error_code(std::future_errc::no_state)))
                  .rfind("OSError: [Errno ", 0),
              0u);
}

TEST(ErrorTexts, WinErrorKindsAndText) {
    struct Case {
        int code;
        const char* kind;
    };
    // EBUSY and EIO have no kind of their own and fall back to plain OSError; the other codes map
    // to a specific one.
    const Case cases[] = {
        {ENOENT, "FileNotFoundError"},
        {EBUSY, "OSError"},
        {EIO, "OSError"},
        {ETIMEDOUT, "TimeoutError"},
        {EACCES, "PermissionError"},
        {ECONNREFUSED, "ConnectionRefusedError"},
        {ECONNRESET, "ConnectionResetError"},
        {EPIPE, "BrokenPipeError"},
    };
    for (const auto& c : cases) {
        const std::string text = format_exception(win_error("GetCommState", c.code));
        EXPECT_EQ(text, std::string(c.kind) + ": [Errno " + std::to_string(c.code) +
                            "] GetCommState: " + std::strerror(c.code));
    }
    // The family: an OSError handler catches the specific kinds.
    bool caught = false;
    // If nothing were thrown, the checks in the handler would be skipped silently; the caught flag
    // turns that into a failure.
    try {
        raise_os_error("CreateFileW(COM21)", ENOENT);
    } catch (const OSError& e) {
        caught = true;
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_STREQ(e.kind(), "FileNotFoundError");
    }
    EXPECT_TRUE(caught);
    // Without a code argument win_error reads errno, so errno is set right before the call; a
    // library call in between could change it.
    errno = EBUSY;
    EXPECT_EQ(format_exception(win_error("open"))
                  .rfind("OSError: [Errno " + std::to_string(EBUSY) + "] open: ", 0),
              0u);
    // A number without a known meaning is still reported, as plain OSError. "Unknown error 99999"
    // is how glibc words it; another C library may differ.
    EXPECT_EQ(format_exception(win_error("x", 99999)),
              "OSError: [Errno 99999] x: Unknown error 99999");
}

}  // namespace
}  // namespace portolan
