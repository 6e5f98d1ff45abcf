// Error kinds of Portolan and their one-line text ("Kind: message").
//
// Every caught failure is turned into one line by format_exception before it is logged, stored as
// a session's last error or shown. The kind's name is part of what the user reads, so each class
// reports its own name through kind(). Catching a base class catches its family: OSError catches
// FileNotFoundError, PermissionError, TimeoutError and ConnectionError (and the latter's kinds).
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace portolan {

class Error : public std::exception {
  public:
    explicit Error(std::string message = {}) : message_(std::move(message)) {}
    // Name of the error kind as the user reads it ("ValueError", "OSError", ...).
    virtual const char* kind() const noexcept { return "Exception"; }
    // The message part of the one-line text (for an OS error with a code: "[Errno N] text").
    virtual std::string message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

  protected:
    std::string message_;
};

#define PORTOLAN_ERROR_KIND(Name, Base)                              \
    class Name : public Base {                                       \
      public:                                                        \
        using Base::Base;                                            \
        const char* kind() const noexcept override { return #Name; } \
    }

PORTOLAN_ERROR_KIND(ValueError, Error);
PORTOLAN_ERROR_KIND(RuntimeError, Error);
PORTOLAN_ERROR_KIND(AssertionError, Error);

// An operating-system error, optionally with a numeric code (errno on this platform).
class OSError : public Error {
  public:
    explicit OSError(std::string message = {}) : Error(std::move(message)) {}
    OSError(int code, std::string text) : Error(std::move(text)), code_(code) {}
    const char* kind() const noexcept override { return "OSError"; }
    std::string message() const override;
    std::optional<int> code() const noexcept { return code_; }
    // The text without the "[Errno N] " part.
    const std::string& text() const noexcept { return message_; }

  private:
    std::optional<int> code_;
};

PORTOLAN_ERROR_KIND(FileNotFoundError, OSError);
PORTOLAN_ERROR_KIND(PermissionError, OSError);
PORTOLAN_ERROR_KIND(TimeoutError, OSError);
PORTOLAN_ERROR_KIND(ConnectionError, OSError);
PORTOLAN_ERROR_KIND(ConnectionRefusedError, ConnectionError);
PORTOLAN_ERROR_KIND(ConnectionResetError, ConnectionError);
PORTOLAN_ERROR_KIND(ConnectionAbortedError, ConnectionError);
PORTOLAN_ERROR_KIND(BrokenPipeError, ConnectionError);

#undef PORTOLAN_ERROR_KIND

// The one-line error text: kind, ": ", message. Never throws. Errors that are not ours keep the
// same form: std::system_error and std::filesystem::filesystem_error take the OSError kind their
// errno stands for (see os_error) and keep what they say about the failed call, the paths of a
// filesystem error quoted at the end ("PermissionError: [Errno 13] Permission denied:
// '/x/config.json'"); JSON reader errors are JSONDecodeError, std::bad_alloc MemoryError, any
// other std::exception RuntimeError.
std::string format_exception(const std::exception& exc) noexcept;
std::string format_exception(const std::exception_ptr& exc) noexcept;

// The system's text for an error code (strerror), never empty.
std::string os_error_text(int code);

// Builds (does not throw) the OS error with `code` and `text`; its one-line text is "Kind: [Errno
// code] text". The kind is the most specific of the OSError family that stands for the errno code
// (ENOENT: FileNotFoundError, EACCES/EPERM: PermissionError, ETIMEDOUT: TimeoutError,
// ECONNREFUSED/ECONNRESET/ECONNABORTED/EPIPE: the ConnectionError kinds), else OSError. This is
// the one place that maps an errno code to a kind.
std::exception_ptr os_error(int code, std::string text);

// Builds (does not throw) the OS error for `code` with the text "prefix: system text" (kind as
// os_error). The caller raises it with std::rethrow_exception.
std::exception_ptr win_error(const std::string& prefix, int code);
// The same for the calling thread's last error (errno): call it right after the failed call.
std::exception_ptr win_error(const std::string& prefix);
// Convenience: throws win_error(prefix, code).
[[noreturn]] void raise_os_error(const std::string& prefix, int code);

}  // namespace portolan
