#include "app/constants.h"

#include <cstdlib>
#include <string>

namespace portolan {

namespace {

// The password new rows get: the setting from the environment, else the built-in value.
std::string default_web_password() {
    if (const char* value = std::getenv(DEFAULT_WEB_PASSWORD_ENV)) {
        return value;
    }
    return "80706";
}

Json make_default_config() {
    Json config = Json::object();
    config["host"] = "127.0.0.1";
    config["web_password"] = default_web_password();
    config["tcp_port"] = 4001;
    config["user_com"] = "COM20";
    config["bridge_com"] = "COM21";
    config["baud"] = 9600;
    config["data_bits"] = 8;
    config["parity"] = "N";
    config["stop_bits"] = 1;
    config["idle_timeout_sec"] = 300;
    config["last_running"] = false;
    config["auto_start_bridge"] = false;
    config["auto_configure_wt32"] = false;
    config["disable_wt32_on_stop"] = false;
    config["setupc_path"] = "";
    return config;
}

}  // namespace

const Json DEFAULT_CONFIG = make_default_config();

}  // namespace portolan
