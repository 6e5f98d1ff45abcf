// The bridge settings write of WT32Client.
#include "core/errors.h"
#include "device/bridge_form.h"
#include "device/device_text.h"
#include "device/wt32_client.h"

namespace portolan {

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";

std::string post_failed(const HttpResponse& response) {
    return "WT32 bridge POST failed: HTTP " + std::to_string(response.status) + ": " +
           device_text_excerpt(decode_utf8_replace(response.body));
}

}  // namespace

std::string WT32Client::set_bridge(const PortConfig& cfg, bool enabled) {
    if (!enabled) {
        try {
            return disconnect_bridge_clients();
        } catch (const RuntimeError&) {
            // Firmware without the disconnect path, or a refused request: switch the bridge off.
        }
        const HttpResponse response = _request_auth(
            "POST", "/api/rs485-bridge", encode_bridge_form(bridge_disable_form()), kFormType);
        if (response.status >= 400) {
            throw RuntimeError(post_failed(response));
        }
        return decode_utf8_replace(response.body);
    }

    // The device's gateway settings are kept. Only a refused read (HTTP error) or an answer
    // that is not JSON leaves them unknown and takes the fallbacks; when the device could not
    // be reached or the log-in failed, nothing is written over its settings.
    Json current = Json::object();
    const HttpResponse answer = bridge_answer();
    if (answer.status < 400) {
        try {
            current = parse_device_json(answer.body);
        } catch (const Json::parse_error&) {
            current = Json::object();
        }
    }
    const BridgeForm form = bridge_enable_form(cfg, current);
    HttpResponse response =
        _request_auth("POST", "/api/rs485-bridge", encode_bridge_form(form), kFormType);
    if (response.status < 400) {
        return decode_utf8_replace(response.body);
    }
    response = _request_auth("POST", "/api/rs485-bridge",
                             encode_bridge_form(bridge_legacy_form(form)), kFormType);
    if (response.status >= 400) {
        throw RuntimeError(post_failed(response));
    }
    return decode_utf8_replace(response.body);
}

}  // namespace portolan
