#include "app/config_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/config_text.h"
#include "app/constants.h"
#include "app/paths.h"
#include "core/errors.h"
#include "platform/protect/protect.h"
#include "tests/support/temp_dir.h"

namespace portolan {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;
using testing::write_bytes;

class ConfigStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("PORTOLAN_KEY_FILE", (dir.path() / "keys" / "secret.key").c_str(), 1);
    }
    fs::path file() const { return dir.path() / "data" / "config.json"; }
    Json load() { return store.load().config; }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(file().parent_path())) {
            out.push_back(e.path().filename());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir dir;
    ConfigStore store{file()};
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

TEST_F(ConfigStoreTest, SavedRowMatchesGoldenBytes) {
    const std::string golden = read_bytes(fs::path(GOLDEN_DIR) / "cyrillic_row.json");
    store.save(Json::parse(golden));  // its password is empty, so stored as ""
    EXPECT_EQ(read_bytes(file()), golden);
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"});  // no temporary file left
}

TEST_F(ConfigStoreTest, ReadsUnusableFilesAsDefaults) {
    const std::vector<std::string> contents = {"[]",
                                               "\"text\"",
                                               "42",
                                               "",
                                               "{\"host\": \"127.0.1.2\"",
                                               "{} {}",
                                               "\xEF\xBB\xBF",
                                               "\xEF\xBB\xBF\xEF\xBB\xBF{\"baud\": 19200}",
                                               "{\"name\": \"\xff\"}",
                                               "NaN"};
    fs::create_directories(file().parent_path());
    for (const auto& content : contents) {
        write_bytes(file(), content);
        EXPECT_EQ(load(), DEFAULT_CONFIG) << content;
        fs::remove(file());
    }
    EXPECT_EQ(ConfigStore(dir.path() / "missing.json").load().config, DEFAULT_CONFIG);
    EXPECT_EQ(ConfigStore(dir.path()).load().config, DEFAULT_CONFIG);  // a folder
}

TEST_F(ConfigStoreTest, MergesFileIntoDefaults) {
    fs::create_directories(file().parent_path());
    write_bytes(file(),
                "\xEF\xBB\xBF{\"ports\": [{\"name\": \"a\"}], \"baud\": \"abc\", "
                "\"setupc_path\": \"/opt/setupc.exe\", \"baud\": 19200}");
    const LoadedConfig result = store.load();
    const Json& loaded = result.config;
    Json expected = DEFAULT_CONFIG;
    expected["setupc_path"] = "/opt/setupc.exe";
    expected["baud"] = 19200;  // a repeated key: its last value, in the default's place
    expected["ports"] = Json::array({{{"name", "a"}}});
    EXPECT_EQ(loaded.dump(), expected.dump());
    EXPECT_FALSE(result.notice);
}

TEST_F(ConfigStoreTest, KeepsCopyOfCorruptFileBeforeSaving) {
    fs::create_directories(file().parent_path());
    const std::string broken = "{\"setupc_path\": \"\", \"ports\": [{\"name\": \"Котельная\"";
    write_bytes(file(), broken);

    const LoadedConfig result = store.load();
    EXPECT_EQ(result.config, DEFAULT_CONFIG);
    const auto names = entries();
    ASSERT_EQ(names.size(), 2u);
    const fs::path copy = file().parent_path() / names[1];
    EXPECT_TRUE(names[1].string().starts_with("config.json.bad-")) << names[1];
    EXPECT_EQ(read_bytes(copy), broken);
    const auto& notice = result.notice;
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find(copy.string()), std::string::npos) << *notice;

    store.save(Json{{"setupc_path", ""}, {"ports", Json::array()}});
    EXPECT_EQ(read_bytes(copy), broken);
    EXPECT_EQ(read_bytes(file()), read_bytes(fs::path(GOLDEN_DIR) / "empty_table.json"));

    // A second corrupt file in the same second gets its own name.
    write_bytes(file(), "x");
    write_bytes(file(), "y");
    load();
    write_bytes(file(), "z");
    load();
    EXPECT_EQ(entries().size(), 4u);
}

// A file nested too deep (open or closed), too long or with a number beyond any range would
// crash every start; it is kept aside like any unusable file, with the reason in the notice, and
// the defaults load.
TEST_F(ConfigStoreTest, HostileFilesAreKeptAsideAndDefaultsLoad) {
    const struct {
        std::string text;
        std::string words;
    } cases[] = {
        {R"({"ports": [{"name": )" + std::string(100000, '['), "nested deeper than 64 levels"},
        {R"({"ports": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         "nested deeper than 64 levels"},
        // One level past the limit.
        {R"({"ports": )" + std::string(64, '[') + std::string(64, ']') + "}",
         "nested deeper than 64 levels"},
        {"{" + std::string(SETTINGS_JSON_MAX_BYTES, ' ') + "}", "файл больше 8388608 байт"},
        {R"({"ports": [], "version": 1e999})", "number out of range"},
    };
    fs::create_directories(file().parent_path());
    for (const auto& c : cases) {
        for (const fs::path& name : entries()) {
            fs::remove(file().parent_path() / name);
        }
        write_bytes(file(), c.text);
        const LoadedConfig result = store.load();
        EXPECT_EQ(result.config, DEFAULT_CONFIG);
        ASSERT_TRUE(result.notice);
        EXPECT_NE(result.notice->find(c.words), std::string::npos) << *result.notice;
        EXPECT_NE(result.notice->find("копия сохранена"), std::string::npos) << *result.notice;
        const auto names = entries();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(read_bytes(file().parent_path() / names[1]), c.text);
    }
    // The limit itself reads.
    write_bytes(file(), R"({"x": )" + std::string(63, '[') + std::string(63, ']') + "}");
    EXPECT_FALSE(store.load().notice);
}

TEST_F(ConfigStoreTest, UnreadableFileIsMovedAside) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root reads every file";
    }
    fs::create_directories(file().parent_path());
    write_bytes(file(), "{\"setupc_path\": \"kept\"}");
    fs::permissions(file(), fs::perms::none);
    EXPECT_EQ(load(), DEFAULT_CONFIG);
    EXPECT_FALSE(fs::exists(file()));
    const auto names = entries();
    ASSERT_EQ(names.size(), 1u);
    fs::permissions(file().parent_path() / names[0], fs::perms::owner_read);
    EXPECT_EQ(read_bytes(file().parent_path() / names[0]), "{\"setupc_path\": \"kept\"}");
}

TEST_F(ConfigStoreTest, PasswordsAreProtectedAndReadBack) {
    const std::string secret = "пароль 80706 \"x\"";
    const Json cfg = {{"setupc_path", ""},
                      {"web_password", secret},
                      {"ports", Json::array({row(secret), row(""), row("  s p  ")})}};
    store.save(cfg);
    const std::string bytes = read_bytes(file());
    EXPECT_EQ(bytes.find("80706"), std::string::npos);
    EXPECT_EQ(bytes.find("s p"), std::string::npos);
    EXPECT_NE(bytes.find(platform::PROTECTED_PREFIX), std::string::npos);
    EXPECT_NE(bytes.find("\"web_password\": \"\""), std::string::npos);

    const Json loaded = load();
    EXPECT_EQ(loaded["web_password"], secret);
    EXPECT_EQ(loaded["ports"][0]["web_password"], secret);
    EXPECT_EQ(loaded["ports"][1]["web_password"], "");
    EXPECT_EQ(loaded["ports"][2]["web_password"], "  s p  ");
    EXPECT_EQ(cfg["web_password"], secret);  // the caller's record is unchanged

    struct stat key {};
    ASSERT_EQ(::stat(platform::default_key_file().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
}

TEST_F(ConfigStoreTest, PlainAndForeignPasswordsReadAsStored) {
    fs::create_directories(file().parent_path());
    const std::string foreign = platform::protect_text("x", dir.path() / "other.key");
    const Json old = {
        {"web_password", "80706"},
        {"ports", Json::array({row("plain"), row(foreign), row("portolan-protected:AAAA"),
                               Json{{"web_password", 5}}, "not an object"})}};
    write_bytes(file(), old.dump());
    const Json loaded = load();
    EXPECT_EQ(loaded["web_password"], "80706");
    EXPECT_EQ(loaded["ports"], old["ports"]);

    // Saved again, a value sealed under a lost key stays as it was and opens once the key is back;
    // one that only looks protected was a plain password and is sealed now.
    store.save(loaded);
    EXPECT_EQ(read_bytes(file()).find("\"portolan-protected:AAAA\""), std::string::npos);
    EXPECT_EQ(load()["ports"][2]["web_password"], "portolan-protected:AAAA");
    ConfigStore restarted(file());
    EXPECT_EQ(restarted.load().config["ports"][1]["web_password"], foreign);
    ::setenv("PORTOLAN_KEY_FILE", (dir.path() / "other.key").c_str(), 1);
    EXPECT_EQ(load()["ports"][1]["web_password"], "x");
}

// What a password looks like says nothing about how it was read: only a value this store read in
// protected form and could not open is written unsealed.
TEST_F(ConfigStoreTest, SealsEveryPasswordNotReadInProtectedForm) {
    const std::string lookalike = std::string(platform::PROTECTED_PREFIX) + "AAAA";
    const std::string foreign = platform::protect_text("x", dir.path() / "other.key");
    ASSERT_TRUE(platform::is_protected_form(foreign));
    const Json typed = {{"web_password", lookalike},
                        {"ports", Json::array({row(foreign), row(lookalike + "=")})}};
    store.save(typed);
    const std::string bytes = read_bytes(file());
    for (const auto& clear : {lookalike, foreign, lookalike + "="}) {
        EXPECT_EQ(bytes.find("\"" + clear + "\""), std::string::npos) << clear;
    }
    const Json loaded = ConfigStore(file()).load().config;
    EXPECT_EQ(loaded["web_password"], lookalike);
    EXPECT_EQ(loaded["ports"][0]["web_password"], foreign);
    EXPECT_EQ(loaded["ports"][1]["web_password"], lookalike + "=");

    // A store that read the foreign value as stored keeps it; the value a user types into another
    // store's record is sealed even when it is the same text.
    write_bytes(file(), Json{{"web_password", foreign}}.dump());
    EXPECT_EQ(load()["web_password"], foreign);
    ConfigStore other(file());
    other.save(Json{{"web_password", foreign}});
    EXPECT_EQ(read_bytes(file()).find(foreign), std::string::npos);
    store.save(Json{{"web_password", foreign}});
    EXPECT_NE(read_bytes(file()).find(foreign), std::string::npos);
}

TEST_F(ConfigStoreTest, FailedSaveLeavesOldFile) {
    fs::create_directories(file().parent_path());
    write_bytes(file(), "{\"setupc_path\": \"old\"}");
    EXPECT_THROW(store.save(Json{{"x", std::nan("")}}), ValueError);
    // The key folder cannot be made: a file stands where it should be.
    write_bytes(dir.path() / "keys", "");
    EXPECT_THROW(store.save(row("secret")), std::system_error);
    EXPECT_EQ(read_bytes(file()), "{\"setupc_path\": \"old\"}");
    EXPECT_EQ(entries(), std::vector<fs::path>{"config.json"});
    // The data folder cannot be made; the error line says which folder and why.
    try {
        ConfigStore(dir.path() / "keys" / "config.json").save(Json::object());
        ADD_FAILURE() << "saved below a file";
    } catch (const fs::filesystem_error& e) {
        const std::string line = format_exception(e);
        EXPECT_TRUE(line.starts_with("OSError: [Errno ")) << line;
        EXPECT_NE(line.find("'" + (dir.path() / "keys").string() + "'"), std::string::npos) << line;
    }
}

TEST_F(ConfigStoreTest, ShutdownStaleTemporaryFilesOfAKilledSaveAreRemovedAtLoad) {
    fs::create_directories(file().parent_path());
    write_bytes(file(), config_text(Json{{"ports", Json::array()}}));
    const fs::path folder = file().parent_path();
    write_bytes(folder / "config.json.tmp-a1B2c3", "{\"half");
    write_bytes(folder / "config.json.tmp-Zz9yY8", "");
    // Not ours: another name, another suffix length, a folder.
    write_bytes(folder / "other.json.tmp-a1B2c3", "x");
    write_bytes(folder / "config.json.tmp-toolong1", "x");
    fs::create_directories(folder / "config.json.tmp-dir123");
    load();
    EXPECT_EQ(entries(),
              (std::vector<fs::path>{"config.json", "config.json.tmp-dir123",
                                     "config.json.tmp-toolong1", "other.json.tmp-a1B2c3"}));
}

TEST_F(ConfigStoreTest, HostileDiskUnchangedTableIsNotWrittenAgain) {
    Json cfg = DEFAULT_CONFIG;
    cfg["ports"] = Json::array({row("секрет"), row("")});
    store.save(cfg);
    const std::string first = read_bytes(file());
    // A write replaces the file by a rename, so an untouched file keeps its inode.
    auto inode = [this] {
        struct stat st {};
        EXPECT_EQ(::stat(file().c_str(), &st), 0);
        return st.st_ino;
    };
    const auto first_inode = inode();
    // Saving the same table again, also after a new load, keeps the file as it is: the sealed
    // password is reused, not sealed again with a fresh nonce.
    store.save(cfg);
    ConfigStore again{file()};
    const Json loaded = again.load().config;
    again.save(loaded);
    EXPECT_EQ(read_bytes(file()), first);
    EXPECT_EQ(inode(), first_inode);
    EXPECT_EQ(again.load().config["ports"][0]["web_password"], "секрет");
    // A changed password is sealed anew and the file rewritten.
    Json changed = loaded;
    changed["ports"][0]["web_password"] = "другой";
    again.save(changed);
    EXPECT_NE(read_bytes(file()), first);
    EXPECT_EQ(ConfigStore{file()}.load().config["ports"][0]["web_password"], "другой");
}

// Each row has its own sealed text, so the file does not show which devices share a password; a
// row keeps its text while its password stays, also when its id is repeated by hand.
TEST_F(ConfigStoreTest, RowsSharingAPasswordEachHaveTheirOwnSealedText) {
    const std::string secret = "общий";
    Json cfg = DEFAULT_CONFIG;
    cfg["web_password"] = secret;
    cfg["ports"] = Json::array();
    for (int i = 0; i < 20; ++i) {
        Json r = row(secret);
        r["id"] = "row-" + std::to_string(i);
        cfg["ports"].push_back(std::move(r));
    }
    // Two more rows under one id, as a hand-edited file may have them.
    cfg["ports"].push_back(row(secret));
    cfg["ports"].push_back(row(secret));
    const std::size_t rows = cfg["ports"].size();
    auto seals = [this] {
        const Json stored = Json::parse(read_bytes(file()));
        std::vector<std::string> out{stored["web_password"].get<std::string>()};
        for (const auto& r : stored["ports"]) {
            out.push_back(r["web_password"].get<std::string>());
        }
        return out;
    };

    store.save(cfg);
    const std::string first = read_bytes(file());
    const std::vector<std::string> sealed = seals();
    ASSERT_EQ(sealed.size(), rows + 1);
    EXPECT_EQ(std::set<std::string>(sealed.begin(), sealed.end()).size(), sealed.size());
    for (const auto& form : sealed) {
        EXPECT_EQ(platform::unprotect_text(form), secret) << form;
    }

    // Unchanged, the file stays byte for byte: by this store and by one that read it anew.
    store.save(cfg);
    EXPECT_EQ(read_bytes(file()), first);
    ConfigStore again{file()};
    Json loaded = again.load().config;
    EXPECT_EQ(loaded["ports"], cfg["ports"]);
    again.save(loaded);
    EXPECT_EQ(read_bytes(file()), first);

    // A row whose password changes is sealed anew; every other keeps its text, also when rows move.
    loaded["ports"][3]["web_password"] = "другой";
    loaded["ports"][rows - 1]["web_password"] = "третий";
    std::swap(loaded["ports"][0], loaded["ports"][1]);
    again.save(loaded);
    std::vector<std::string> expected = sealed;
    std::swap(expected[1], expected[2]);
    const std::vector<std::string> now = seals();
    ASSERT_EQ(now.size(), expected.size());
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (i == 4 || i == rows) {
            EXPECT_NE(now[i], expected[i]) << i;
        } else {
            EXPECT_EQ(now[i], expected[i]) << i;
        }
    }
    const Json reread = ConfigStore{file()}.load().config;
    EXPECT_EQ(reread["ports"][3]["web_password"], "другой");
    EXPECT_EQ(reread["ports"][rows - 2]["web_password"], secret);
    EXPECT_EQ(reread["ports"][rows - 1]["web_password"], "третий");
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

    // Nothing reads the environment before init_paths(); its first call fixes both paths.
    EXPECT_TRUE(CONFIG_PATH.empty());
    ::setenv("APPDATA", (dir.path() / "first").c_str(), 1);
    init_paths();
    ::setenv("APPDATA", (dir.path() / "second").c_str(), 1);
    init_paths();
    EXPECT_EQ(CONFIG_PATH, dir.path() / "first" / "Portolan" / "config.json");
    EXPECT_EQ(LOG_PATH, dir.path() / "first" / "Portolan" / "portolan.log");
    ConfigStore store;
    store.save(Json{{"setupc_path", ""}});
    EXPECT_TRUE(fs::is_regular_file(CONFIG_PATH));
    EXPECT_EQ(store.load().config["setupc_path"], "");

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
