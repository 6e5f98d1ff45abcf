#include "app/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "app/config_text.h"
#include "app/constants.h"
#include "core/errors.h"
#include "app/paths.h"
#include "platform/protect/protect.h"
#include "tests/support/temp_dir.h"

namespace portolan {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class ConfigStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("PORTOLAN_KEY_FILE", (dir.path() / "keys" / "secret.key").c_str(), 1);
        (void)take_config_load_notice();
    }
    fs::path file() const { return dir.path() / "data" / "config.json"; }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(file().parent_path())) {
            out.push_back(e.path().filename());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir dir;
};

Json row(std::string password) {
    return Json{{"id", "0123456789abcdef0123456789abcdef"},
                {"name", "Насос"},
                {"web_password", std::move(password)}};
}

TEST(ConfigText, MatchesGoldenFiles) {
    for (const char* name : {"empty_table.json", "cyrillic_row.json", "value_forms.json"}) {
        const std::string golden = read_bytes(fs::path(GOLDEN_DIR) / name);
        ASSERT_FALSE(golden.empty()) << name;
        EXPECT_EQ(config_text(Json::parse(golden)), golden) << name;
    }
    EXPECT_EQ(config_text(Json{{"setupc_path", ""}, {"ports", Json::array()}}),
              "{\r\n  \"setupc_path\": \"\",\r\n  \"ports\": []\r\n}");
}

TEST(ConfigText, RefusesValuesWithoutJsonForm) {
    EXPECT_THROW(config_text(Json{{"x", std::nan("")}}), ValueError);
    EXPECT_THROW(config_text(Json{{"x", INFINITY}}), ValueError);
    EXPECT_THROW(config_text(Json{{"x", std::string("\xff")}}), ValueError);
}

TEST_F(ConfigStore, SavedRowMatchesGoldenBytes) {
    const std::string golden = read_bytes(fs::path(GOLDEN_DIR) / "cyrillic_row.json");
    save_config(Json::parse(golden), file());  // its password is empty, so stored as ""
    EXPECT_EQ(read_bytes(file()), golden);
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"});  // no temporary file left
}

TEST_F(ConfigStore, ReadsUnusableFilesAsDefaults) {
    const std::vector<std::string> contents = {"[]",
                                               "\"text\"",
                                               "42",
                                               "",
                                               "{\"host\": \"127.0.1.2\"",
                                               "{} {}",
                                               "\xEF\xBB\xBF",
                                               "{\"name\": \"\xff\"}",
                                               "NaN"};
    fs::create_directories(file().parent_path());
    for (const auto& content : contents) {
        write_bytes(file(), content);
        EXPECT_EQ(load_config(file()), DEFAULT_CONFIG) << content;
        fs::remove(file());
    }
    EXPECT_EQ(load_config(dir.path() / "missing.json"), DEFAULT_CONFIG);
    EXPECT_EQ(load_config(dir.path()), DEFAULT_CONFIG);  // a folder
}

TEST_F(ConfigStore, MergesFileIntoDefaults) {
    fs::create_directories(file().parent_path());
    write_bytes(file(),
                "\xEF\xBB\xBF{\"ports\": [{\"name\": \"a\"}], \"baud\": \"abc\", "
                "\"setupc_path\": \"/opt/setupc.exe\", \"baud\": 19200}");
    const Json loaded = load_config(file());
    Json expected = DEFAULT_CONFIG;
    expected["setupc_path"] = "/opt/setupc.exe";
    expected["baud"] = 19200;  // a repeated key: its last value, in the default's place
    expected["ports"] = Json::array({{{"name", "a"}}});
    EXPECT_EQ(loaded.dump(), expected.dump());
    EXPECT_FALSE(take_config_load_notice());
}

TEST_F(ConfigStore, KeepsCopyOfCorruptFileBeforeSaving) {
    fs::create_directories(file().parent_path());
    const std::string broken = "{\"setupc_path\": \"\", \"ports\": [{\"name\": \"Котельная\"";
    write_bytes(file(), broken);

    EXPECT_EQ(load_config(file()), DEFAULT_CONFIG);
    const auto names = entries();
    ASSERT_EQ(names.size(), 2u);
    const fs::path copy = file().parent_path() / names[1];
    EXPECT_TRUE(names[1].string().starts_with("config.json.bad-")) << names[1];
    EXPECT_EQ(read_bytes(copy), broken);
    const auto notice = take_config_load_notice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(copy.string()), std::string::npos) << *notice;
    EXPECT_FALSE(take_config_load_notice());  // logged once

    save_config(Json{{"setupc_path", ""}, {"ports", Json::array()}}, file());
    EXPECT_EQ(read_bytes(copy), broken);
    EXPECT_EQ(read_bytes(file()), read_bytes(fs::path(GOLDEN_DIR) / "empty_table.json"));

    // A second corrupt file in the same second gets its own name.
    write_bytes(file(), "x");
    write_bytes(file(), "y");
    load_config(file());
    write_bytes(file(), "z");
    load_config(file());
    EXPECT_EQ(entries().size(), 4u);
}

TEST_F(ConfigStore, UnreadableFileIsMovedAside) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    fs::create_directories(file().parent_path());
    write_bytes(file(), "{\"setupc_path\": \"kept\"}");
    fs::permissions(file(), fs::perms::none);
    EXPECT_EQ(load_config(file()), DEFAULT_CONFIG);
    EXPECT_FALSE(fs::exists(file()));
    const auto names = entries();
    ASSERT_EQ(names.size(), 1u);
    fs::permissions(file().parent_path() / names[0], fs::perms::owner_read);
    EXPECT_EQ(read_bytes(file().parent_path() / names[0]), "{\"setupc_path\": \"kept\"}");
}

TEST_F(ConfigStore, PasswordsAreProtectedAndReadBack) {
    const std::string secret = "пароль 80706 \"x\"";
    const Json cfg = {{"setupc_path", ""},
                      {"web_password", secret},
                      {"ports", Json::array({row(secret), row(""), row("  s p  ")})}};
    save_config(cfg, file());
    const std::string bytes = read_bytes(file());
    EXPECT_EQ(bytes.find("80706"), std::string::npos);
    EXPECT_EQ(bytes.find("s p"), std::string::npos);
    EXPECT_NE(bytes.find(platform::PROTECTED_PREFIX), std::string::npos);
    EXPECT_NE(bytes.find("\"web_password\": \"\""), std::string::npos);

    const Json loaded = load_config(file());
    EXPECT_EQ(loaded["web_password"], secret);
    EXPECT_EQ(loaded["ports"][0]["web_password"], secret);
    EXPECT_EQ(loaded["ports"][1]["web_password"], "");
    EXPECT_EQ(loaded["ports"][2]["web_password"], "  s p  ");
    EXPECT_EQ(cfg["web_password"], secret);  // the caller's record is unchanged

    struct stat key {};
    ASSERT_EQ(::stat(platform::default_key_file().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
}

TEST_F(ConfigStore, PlainAndForeignPasswordsReadAsStored) {
    fs::create_directories(file().parent_path());
    const std::string foreign = platform::protect_text("x", dir.path() / "other.key");
    const Json old = {
        {"web_password", "80706"},
        {"ports", Json::array({row("plain"), row(foreign), row("portolan-protected:AAAA"),
                               Json{{"web_password", 5}}, "not an object"})}};
    write_bytes(file(), old.dump());
    const Json loaded = load_config(file());
    EXPECT_EQ(loaded["web_password"], "80706");
    EXPECT_EQ(loaded["ports"], old["ports"]);

    // Saved again, a value sealed under a lost key stays as it was and opens once the key is back.
    save_config(loaded, file());
    EXPECT_EQ(load_config(file())["ports"][1]["web_password"], foreign);
    ::setenv("PORTOLAN_KEY_FILE", (dir.path() / "other.key").c_str(), 1);
    EXPECT_EQ(load_config(file())["ports"][1]["web_password"], "x");
}

TEST_F(ConfigStore, FailedSaveLeavesOldFile) {
    fs::create_directories(file().parent_path());
    write_bytes(file(), "{\"setupc_path\": \"old\"}");
    EXPECT_THROW(save_config(Json{{"x", std::nan("")}}, file()), ValueError);
    // The key folder cannot be made: a file stands where it should be.
    write_bytes(dir.path() / "keys", "");
    EXPECT_THROW(save_config(row("secret"), file()), std::system_error);
    EXPECT_EQ(read_bytes(file()), "{\"setupc_path\": \"old\"}");
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"});
    // The data folder cannot be made.
    EXPECT_THROW(save_config(Json::object(), dir.path() / "keys" / "config.json"),
                 fs::filesystem_error);
}

TEST(Paths, FollowTheEnvironment) {
    TempDir dir;
    ::setenv("APPDATA", "/home/u/AppData/Roaming", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/home/u/AppData/Roaming/Portolan"));
    ::setenv("APPDATA", "", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/xdg/config/Portolan"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(app_data_dir(), fs::path("/home/u/.config/Portolan"));
    ::unsetenv("HOME");
    fs::current_path(dir.path());
    EXPECT_EQ(app_data_dir(), fs::current_path() / "Portolan_data");

    // Fixed at load from the test's environment (set by the test's runner), whatever came later.
    const char* loaded_appdata = PORTOLAN_TEST_APPDATA;
    EXPECT_EQ(CONFIG_PATH, fs::path(loaded_appdata) / "Portolan" / "config.json");
    EXPECT_EQ(LOG_PATH, fs::path(loaded_appdata) / "Portolan" / "portolan.log");

    ::setenv("APPDATA", (dir.path() / "a" / "b").c_str(), 1);
    ensure_dirs();
    ensure_dirs();
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "Portolan"));
    write_bytes(dir.path() / "file", "");
    ::setenv("APPDATA", (dir.path() / "file").c_str(), 1);
    EXPECT_THROW(ensure_dirs(), fs::filesystem_error);

    EXPECT_EQ(app_icon_png_path(),
              fs::canonical("/proc/self/exe").parent_path() / "assets" / "portolan.png");
    EXPECT_EQ(app_icon_ico_path().filename(), "portolan.ico");
}

}  // namespace
}  // namespace portolan
