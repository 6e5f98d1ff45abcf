/*
 * Brings all names to one comparable form first, then tests the proposal from the cheapest
 * question to the widest: the two names by themselves, the other rows, the row's own former pair,
 * and last what the machine holds. The order decides both the outcome and which message the user
 * sees, since the first failed check throws. A plain return accepts the pair, and nothing is
 * changed either way.
 */
#include "app/com_assignment.h"

#include "app/com_names.h"
#include "core/errors.h"

namespace portolan {

void validate_portolan_assignment(const Json& user_com, const Json& bridge_com,
                                  const std::set<std::string>& used_com_ports,
                                  const std::set<std::string>& available_com_ports,
                                  const std::set<std::string>& com0com_user_ports,
                                  const std::map<std::string, std::string>& com0com_peer_map,
                                  const Json& original_user_com, const Json& original_bridge_com) {
    const std::string user = normalized_com_name(user_com);
    const std::string bridge = normalized_com_name(bridge_com);
    const std::string original_user = normalized_com_name(original_user_com);
    const std::string original_bridge = normalized_com_name(original_bridge_com);
    const std::set<std::string> used = normalized_com_set(used_com_ports);
    const std::set<std::string> available = normalized_com_set(available_com_ports);
    const std::set<std::string> virtual_users = normalized_com_set(com0com_user_ports);
    std::map<std::string, std::string> peer;
    // Both sides are normalized, because the peer is later compared with the normalized `bridge`
    // and not just looked up.
    for (const auto& [side, other] : com0com_peer_map) {
        peer[normalized_com_name(side)] = normalized_com_name(other);
    }
    // An empty result means no known peer; find is used so that a lookup adds no entry to the map.
    auto peer_of = [&](const std::string& name) {
        const auto it = peer.find(name);
        return it == peer.end() ? std::string() : it->second;
    };

    // Past these two checks neither name is empty, so the default empty originals can never match
    // as an unchanged pair further down.
    if (!parse_com_number(user)) {
        throw ValueError("COM для внешней программы должен быть указан в виде COM22.");
    }
    if (!parse_com_number(bridge)) {
        throw ValueError(
            "Не удалось автоматически назначить внутренний COM. Укажите другой внешний COM.");
    }
    if (user == bridge) {
        throw ValueError("Пользовательский и внутренний COM должны быть разными.");
    }
    // This runs before the unchanged-pair exit, so the caller must leave the row's own names out
    // of `used_com_ports`, or the row is refused its own pair.
    if (used.contains(user)) {
        throw ValueError(user + " уже назначен другому устройству. Выберите другой COM.");
    }
    if (used.contains(bridge)) {
        throw ValueError("Внутренний " + bridge +
                         " уже назначен другому устройству. Выберите другой COM.");
    }
    if (user == original_user && bridge == original_bridge) {
        return;  // the row's own pair, whatever the machine holds now
    }
    if (available.contains(user)) {
        // With an existing pair COM20 and COM21, user COM20 passes with bridge COM21 and is
        // refused with COM22. Returning here matters: the last check would refuse COM21 for
        // already existing.
        if (virtual_users.contains(user)) {
            const std::string expected_bridge = peer_of(user);
            if (expected_bridge.empty()) {
                throw ValueError("Для " + user + " не удалось найти вторую сторону com0com-пары.");
            }
            if (bridge != expected_bridge) {
                throw ValueError("Для " + user + " внутренний COM должен быть " + expected_bridge +
                                 ".");
            }
            return;  // an existing pair is reused
        }
        const std::string paired_user = peer_of(user);
        if (!paired_user.empty()) {
            throw ValueError(user +
                             " является внутренней стороной virtual COM-пары. Для внешней "
                             "программы выберите " +
                             paired_user + " или свободный COM.");
        }
        throw ValueError(user +
                         " уже существует в Windows, но не является пользовательской стороной "
                         "com0com-пары. Физические COM-порты нельзя назначать как удаленный порт "
                         "WT32.");
    }
    // Reached only when the user name is new to the machine, so the bridge has to be new as well.
    if (available.contains(bridge)) {
        throw ValueError("Автоматически выбранный внутренний " + bridge +
                         " уже существует в Windows. Выберите другой пользовательский COM.");
    }
}

}  // namespace portolan
