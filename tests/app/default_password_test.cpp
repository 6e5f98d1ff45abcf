#include <gtest/gtest.h>

#include "app/constants.h"
#include "app/port_record.h"

namespace portolan {
namespace {

// This binary runs with PORTOLAN_DEFAULT_WEB_PASSWORD set (see CMakeLists.txt).
TEST(DefaultWebPassword, ComesFromTheEnvironment) {
    EXPECT_EQ(DEFAULT_CONFIG["web_password"], "из-окружения");
    EXPECT_EQ(default_port_config().web_password, "из-окружения");
}

}  // namespace
}  // namespace portolan
