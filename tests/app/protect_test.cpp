/*
 * Seals text under a key file and checks which stored values open again. Sealing creates the key
 * file along with a missing parent directory, while opening does not create the key and returns an
 * empty result on failure. The cases share no state, since each works in its own temporary
 * directory.
 */
#include "platform/protect/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"

namespace portolan::platform {
namespace {

using testing::TempDir;

TEST(Protect, SealsAndOpensOnlyUnderItsKey) {
    TempDir dir;
    const auto key = dir.path() / "new" / "secret.key";
    EXPECT_FALSE(unprotect_text(std::string(PROTECTED_PREFIX) + "AAAA", key));
    EXPECT_FALSE(std::filesystem::exists(key));  // opening never creates a key

    const std::string sealed = protect_text("пароль", key);
    EXPECT_TRUE(sealed.starts_with(PROTECTED_PREFIX));
    EXPECT_NE(protect_text("пароль", key), sealed);  // a fresh nonce every time
    EXPECT_EQ(unprotect_text(sealed, key), "пароль");
    EXPECT_EQ(unprotect_text(protect_text("", key), key), "");
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string altered = sealed;
    // An 'A' becomes 'B' and any other character becomes 'A', so the copy differs from the sealed
    // text whatever stood there.
    altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
    const std::string foreign = protect_text("пароль", dir.path() / "other.key");
    for (const std::string& stored :
         {altered, foreign, std::string("пароль"), std::string(PROTECTED_PREFIX),
          std::string(PROTECTED_PREFIX) + "not base64!", sealed.substr(0, sealed.size() - 4)}) {
        EXPECT_FALSE(unprotect_text(stored, key)) << stored;
    }
}

TEST(Protect, BrokenKeyFileFailsToSeal) {
    TempDir dir;
    const auto key = dir.path() / "secret.key";
    // A key file that exists but is unusable makes sealing throw, while opening still returns an
    // empty result.
    testing::write_bytes(key, "short");
    EXPECT_THROW(protect_text("x", key), std::system_error);
    EXPECT_FALSE(unprotect_text(std::string(PROTECTED_PREFIX) + "AAAA", key));
}

TEST(Protect, ConcurrentFirstUseAgreesOnOneKey) {
    TempDir dir;
    const auto key = dir.path() / "secret.key";
    // Sized up front so the references held by the threads stay valid; each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::string> sealed(8);
    std::vector<std::thread> threads;
    for (auto& out : sealed) {
        threads.emplace_back([&out, &key] { out = protect_text("s", key); });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Had two threads kept different keys, a value sealed under the lost one would not open here.
    for (const auto& value : sealed) {
        EXPECT_EQ(unprotect_text(value, key), "s");
    }
}

}  // namespace
}  // namespace portolan::platform
