// A row whose stored line settings are out of range is kept as stored, shown as invalid and never
// started: its values would reach the device and the internal COM port unchecked.
#include "app/line_settings.h"
#include "control/main/table_facts.h"

namespace portolan {

std::string invalid_settings_text(const PortConfig& port) {
    const std::optional<LineSettingFault> fault = line_setting_fault(port);
    if (!fault) {
        return "";
    }
    return "[" + port.name + "] Неверное значение " + fault->key + " = " +
           std::to_string(fault->value) + ": " + fault->message +
           " Мост не запускается, пока значение не исправлено в настройках порта.";
}

}  // namespace portolan
