// The settings a side of a pair holds, and whether they are the idle ones of a side that no
// program holds.
#pragma once

#include <fcntl.h>
#include <termios.h>

#include <optional>
#include <string>

#include "core/unique_fd.h"
#include "platform/comdir/com_dir.h"

namespace portolan::testing {

// Read through a short open of its own (a program of its own, too).
inline std::optional<termios> settings_of(const std::string& name) {
    UniqueFd fd(::open(platform::com_entry_path(name).c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    termios tio{};
    if (!fd || ::tcgetattr(fd.get(), &tio) != 0) {
        return std::nullopt;
    }
    return tio;
}

// Raw, no translation of any byte, reads that wait for one byte, and IEXTEN, which every
// program's raw set-up clears, so that whatever the next program asks for is a change.
inline bool is_idle(const termios& tio) {
    return tio.c_iflag == 0 && tio.c_oflag == 0 && tio.c_lflag == IEXTEN && tio.c_cc[VMIN] == 1 &&
           tio.c_cc[VTIME] == 0;
}

inline bool side_idle(const std::string& name) {
    const auto tio = settings_of(name);
    return tio && is_idle(*tio);
}

}  // namespace portolan::testing
