#include "app/com_assignment.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace portolan {
namespace {

// The machine of every case: physical COM1, the pair COM30/COM31 (user side COM30), the pair
// COM40/COM41 whose user side has no peer entry, and COM7 listed by the pair tool only. Other
// rows use COM5 and COM6.
struct Proposal {
    const char* user;
    const char* bridge;
    const char* original_user = "";
    const char* original_bridge = "";
};

std::string verdict(const Proposal& p) {
    const std::set<std::string> used = {"COM5", "com6 "};
    const std::set<std::string> available = {"COM1", "COM30", " com31", "COM40", "COM41"};
    const std::set<std::string> virtual_users = {"COM30", "COM40", "COM7"};
    const std::map<std::string, std::string> peer = {
        {"COM30", "COM31"}, {"com31", "com30 "}, {"COM41", "COM40"}, {"COM7", "COM8"}};
    try {
        validate_portolan_assignment(p.user, p.bridge, used, available, virtual_users, peer,
                                     p.original_user, p.original_bridge);
        return "ok";
    } catch (const ValueError& e) {
        return e.message();
    }
}

TEST(ComAssignment, Rules) {
    struct Case {
        Proposal proposal;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"COM", "COM21"}, "COM для внешней программы должен быть указан в виде COM22."},
        {{"", "COM21"}, "COM для внешней программы должен быть указан в виде COM22."},
        {{"COM20", ""},
         "Не удалось автоматически назначить внутренний COM. Укажите другой внешний COM."},
        {{"COM5", " com5 "}, "Пользовательский и внутренний COM должны быть разными."},
        {{" com5", "COM21"}, "COM5 уже назначен другому устройству. Выберите другой COM."},
        {{"COM20", "COM6"},
         "Внутренний COM6 уже назначен другому устройству. Выберите другой COM."},
        // The row's own pair stands whatever the machine now holds, but not against other rows.
        {{"COM1", "COM2", "com1", "COM2"}, "ok"},
        {{"COM30", "COM9", "COM30", "COM9"}, "ok"},
        {{"COM5", "COM21", "COM5", "COM21"},
         "COM5 уже назначен другому устройству. Выберите другой COM."},
        // An existing pair is taken whole.
        {{" com30 ", "com31"}, "ok"},
        {{"COM30", "COM32"}, "Для COM30 внутренний COM должен быть COM31."},
        {{"COM40", "COM41"}, "Для COM40 не удалось найти вторую сторону com0com-пары."},
        {{"COM31", "COM32"},
         "COM31 является внутренней стороной virtual COM-пары. Для внешней программы выберите "
         "COM30 или свободный COM."},
        {{"COM1", "COM2"},
         "COM1 уже существует в Windows, но не является пользовательской стороной com0com-пары. "
         "Физические COM-порты нельзя назначать как удаленный порт WT32."},
        // New names: the internal side must not exist yet.
        {{"COM20", "COM1"},
         "Автоматически выбранный внутренний COM1 уже существует в Windows. Выберите другой "
         "пользовательский COM."},
        {{"COM20", "COM21"}, "ok"},
        {{"COM7", "COM9"}, "ok"},  // known to the pair tool only: treated as not existing
        {{"COM0", "COM300"}, "ok"},
        {{"COM030", "COM21"}, "ok"},  // a different name from COM30
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.proposal), c.expected) << c.proposal.user << " / " << c.proposal.bridge;
    }
}

TEST(ComAssignment, EmptyInventory) {
    EXPECT_NO_THROW(validate_portolan_assignment("COM20", "COM21", {}, {}, {}, {}));
}

}  // namespace
}  // namespace portolan
