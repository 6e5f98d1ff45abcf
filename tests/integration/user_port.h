// The user side of a virtual pair, opened as a serial program opens it (raw, 9600 8N1), with the
// request/answer transaction a Modbus master makes over a line whose device echoes.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "core/unique_fd.h"

namespace portolan::e2e {

// The user side at `path` opened as a serial program opens it: raw, 9600 8N1, reads that return
// at once. Throws std::runtime_error when it cannot be opened.
UniqueFd open_user_side(const std::filesystem::path& path);

class UserPort {
  public:
    // Throws std::runtime_error when the port cannot be opened.
    explicit UserPort(const std::filesystem::path& path);

    // Writes an 8-byte request and reads its 8-byte echo: the time it took in milliseconds, or
    // none when no full answer came within `limit`.
    std::optional<double> transaction(
        std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

  private:
    UniqueFd fd_;
};

// Waits until a transaction through the port succeeds; false after `limit`.
bool wait_for_line(UserPort& port, std::chrono::milliseconds limit);

}  // namespace portolan::e2e
