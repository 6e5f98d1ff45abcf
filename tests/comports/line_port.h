// One side of a pair as some program holds it, and the check that a pair carries every byte value
// both ways between two such sides.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace portolan::testing {

// Reads and writes end within five seconds.
class LinePort {
  public:
    virtual ~LinePort() = default;
    // The error of the open or of the line settings; 0 when both went through.
    virtual int error() const = 0;
    virtual bool write_all(const std::string& data) = 0;
    virtual std::string read_exactly(std::size_t count) = 0;
};

inline std::string every_byte_value() {
    std::string bytes;
    for (int round = 0; round < 4; ++round) {
        for (int v = 0; v < 256; ++v) {
            bytes.push_back(static_cast<char>(v));
        }
    }
    return bytes;
}

inline void expect_both_ways(LinePort& user, LinePort& internal) {
    const std::string bytes = every_byte_value();
    ASSERT_TRUE(user.write_all(bytes));
    EXPECT_EQ(internal.read_exactly(bytes.size()), bytes);
    ASSERT_TRUE(internal.write_all(bytes));
    EXPECT_EQ(user.read_exactly(bytes.size()), bytes);
}

}  // namespace portolan::testing
