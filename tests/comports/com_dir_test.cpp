/*
 * Checks which folder com_dir() picks as the environment changes step by step: PORTOLAN_COM_DIR
 * comes first, an empty value counts as unset, then XDG_RUNTIME_DIR is tried before HOME.
 */
#include "platform/comdir/com_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/comports/test_support.h"

namespace portolan {
namespace {

using testing::EnvVar;

TEST(ComDir, FolderFollowsTheEnvironment) {
    EnvVar home("HOME", std::string("/home/tester"));
    EnvVar runtime("XDG_RUNTIME_DIR", std::string("/run/user/1000"));
    {
        EnvVar dir("PORTOLAN_COM_DIR", std::string("/srv/com"));
        EXPECT_EQ(platform::com_dir(), "/srv/com");
        EXPECT_EQ(platform::com_entry_path("COM21"), "/srv/com/COM21");
    }
    EnvVar empty("PORTOLAN_COM_DIR", std::string(""));
    // Root gets the fixed folder even with XDG_RUNTIME_DIR set, so the steps after this do not
    // apply to it.
    if (::geteuid() == 0) {
        EXPECT_EQ(platform::com_dir(), "/run/portolan/com");
        return;
    }
    EXPECT_EQ(platform::com_dir(), "/run/user/1000/portolan/com");
    runtime.set(std::nullopt);
    // Never a shared /tmp folder that another user could have made first.
    EXPECT_EQ(platform::com_dir(), "/home/tester/.local/state/portolan/com");
}

}  // namespace
}  // namespace portolan
