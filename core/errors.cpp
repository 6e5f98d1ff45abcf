/*
 * Renders exceptions as text and builds typed exceptions from errno codes. The two halves meet
 * when format_exception gets a standard system error with an errno value: it rebuilds the error
 * through os_error and formats that, so the choice of kind stays in one switch. The builders
 * return a std::exception_ptr, which keeps the concrete class until it is rethrown. Nothing is
 * kept between calls.
 */
#include "core/errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <nlohmann/json.hpp>
#include <system_error>

namespace portolan {

// what() is not overridden, so it still gives the bare text; the number appears only through
// message().
std::string OSError::message() const {
    if (!code_) {
        return message_;
    }
    return "[Errno " + std::to_string(*code_) + "] " + message_;
}

namespace {

std::string line(const char* kind, const std::string& message) {
    std::string out(kind);
    out += ": ";
    out += message;
    return out;
}

// The message of a platform error: the call's own description with the error code's text, and
// the path(s) a filesystem error names, so a failed save says which file and why.
std::string system_error_message(const std::system_error& sys) {
    const std::error_code& code = sys.code();
    // Tested first because filesystem_error derives from system_error and would otherwise end at
    // what(). A failed rename reads "No such file or directory: '/a' -> '/b'".
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&sys)) {
        // Its what() is the library's own wording with the paths in brackets; the form of our own
        // errors reads better: the reason, then the quoted path(s).
        std::string text = code.message();
        if (!fs_error->path1().empty()) {
            text += ": '" + fs_error->path1().string() + "'";
        }
        if (!fs_error->path2().empty()) {
            text += " -> '" + fs_error->path2().string() + "'";
        }
        return text;
    }
    // system_error's what() is "what_arg: code text", or the code text alone.
    return sys.what();
}

// Other categories reuse the same small numbers with their own meaning: io_errc::stream is 1,
// which would pass for EPERM and be reported as a PermissionError.
bool is_errno_category(const std::error_category& category) {
    return category == std::generic_category() || category == std::system_category();
}

}  // namespace

std::string format_exception(const std::exception& exc) noexcept {
    try {
        if (const auto* ours = dynamic_cast<const Error*>(&exc)) {
            return line(ours->kind(), ours->message());
        }
        if (const auto* sys = dynamic_cast<const std::system_error*>(&exc)) {
            const int value = sys->code().value();
            std::string text = system_error_message(*sys);
            if (!is_errno_category(sys->code().category())) {
                return line("OSError", "[Errno " + std::to_string(value) + "] " + text);
            }
            // The exception_ptr overload rethrows the new error and calls this function again; it
            // is now an Error, so the first branch ends the recursion.
            return format_exception(os_error(value, std::move(text)));
        }
        // parse_error derives from json::exception, so it must be tested before it.
        if (dynamic_cast<const nlohmann::json::parse_error*>(&exc) != nullptr) {
            return line("JSONDecodeError", exc.what());
        }
        if (dynamic_cast<const nlohmann::json::exception*>(&exc) != nullptr) {
            return line("ValueError", exc.what());
        }
        if (dynamic_cast<const std::bad_alloc*>(&exc) != nullptr) {
            return line("MemoryError", "");
        }
        return line("RuntimeError", exc.what());
    } catch (...) {
        // An exception leaving a noexcept function would end the program. This literal fits the
        // usual small-string buffer, so returning it needs no allocation.
        return "MemoryError: ";
    }
}

std::string format_exception(const std::exception_ptr& exc) noexcept {
    // Rethrowing a null exception_ptr is undefined, so it is answered before the try.
    if (!exc) {
        return "RuntimeError: ";
    }
    try {
        std::rethrow_exception(exc);
    } catch (const std::exception& e) {
        return format_exception(e);
    } catch (...) {
        return "Exception: ";
    }
}

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r returns a pointer that may or may not point into buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    std::string out = text != nullptr ? text : "";
    while (!out.empty() &&
           (out.back() == ' ' || out.back() == '\n' || out.back() == '\r' || out.back() == '\t')) {
        out.pop_back();
    }
    if (out.empty()) {
        out = "Unknown error " + std::to_string(code);
    }
    return out;
}

std::exception_ptr os_error(int code, std::string text) {
    // make_exception_ptr stores the static type of its argument, so each case names the concrete
    // class; handlers for that class or its bases then match after a rethrow.
    switch (code) {
        case ENOENT:
            return std::make_exception_ptr(FileNotFoundError(code, std::move(text)));
        case EACCES:
        case EPERM:
            return std::make_exception_ptr(PermissionError(code, std::move(text)));
        case ETIMEDOUT:
            return std::make_exception_ptr(TimeoutError(code, std::move(text)));
        case ECONNREFUSED:
            return std::make_exception_ptr(ConnectionRefusedError(code, std::move(text)));
        case ECONNRESET:
            return std::make_exception_ptr(ConnectionResetError(code, std::move(text)));
        case ECONNABORTED:
            return std::make_exception_ptr(ConnectionAbortedError(code, std::move(text)));
        case EPIPE:
            return std::make_exception_ptr(BrokenPipeError(code, std::move(text)));
        default:
            return std::make_exception_ptr(OSError(code, std::move(text)));
    }
}

std::exception_ptr win_error(const std::string& prefix, int code) {
    return os_error(code, prefix + ": " + os_error_text(code));
}

std::exception_ptr win_error(const std::string& prefix) {
    // Saved before any other work, because building the text below may change errno.
    const int code = errno;
    return win_error(prefix, code);
}

void raise_os_error(const std::string& prefix, int code) {
    std::rethrow_exception(win_error(prefix, code));
}

}  // namespace portolan
