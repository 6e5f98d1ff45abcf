// No enabled row may share its device address with another row.
#include "app/constants.h"
#include "app/host_keys.h"
#include "control/main/multi_port_app.h"
#include "control/main/table_facts.h"
#include "core/errors.h"

namespace portolan {

std::set<std::string> MultiPortApp::_duplicate_host_keys() const {
    // Worked out on every table refresh: from the addresses alone.
    return duplicate_host_keys(devices().hosts());
}

HealthRecord MultiPortApp::duplicate_health_record(const PortConfig& port) const {
    HealthRecord record;
    record.online = false;
    record.message = duplicate_ip_sentence(port);
    record.blocking = true;
    record.state = DUPLICATE_IP_STATE_TEXT;
    record.last_check = now();
    return record;
}

void MultiPortApp::_mark_duplicate_row(const PortRow& row) {
    devices().mark_duplicate(row->id, duplicate_health_record(*row));
}

bool MultiPortApp::_disable_duplicate_hosts(bool auto_save) {
    return _disable_duplicate_hosts(_duplicate_host_keys(), auto_save);
}

bool MultiPortApp::_disable_duplicate_hosts(const std::set<std::string>& keys, bool auto_save) {
    if (keys.empty()) {
        return false;
    }
    bool changed = false;
    const std::vector<PortRow> rows = devices().rows();
    for (const PortRow& row : rows) {
        if (!row->enabled || !keys.contains(normalize_host_text(row->host))) {
            continue;
        }
        changed = true;
        // The mark also cancels the row's start under way, before the stop, as a stop request
        // does.
        _mark_duplicate_row(row);
        if (BridgeSessionPtr session = devices().session(row->id)) {
            require_leaf_lock_free("session stop");
            session->stop();
        }
    }
    if (changed) {
        log("Найдены устройства с одинаковым IP. Дублирующиеся строки автоматически отключены.");
        if (auto_save) {
            // The rule runs at start-up and on every refresh: a folder that cannot be written
            // must not end the program; the rows stay disabled in memory and the next save
            // carries them.
            try {
                save_config();
            } catch (...) {
                log("Не удалось сохранить настройки: " +
                    format_exception(std::current_exception()));
            }
        }
    }
    return changed;
}

}  // namespace portolan
