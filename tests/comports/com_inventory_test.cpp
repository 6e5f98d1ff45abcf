// The COM order, the device-map reading, the device-tree walk and the description cleaning, on an
// in-memory registry.
#include "comports/com_inventory.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/registry/memory_registry.h"

namespace portolan {
namespace {

using platform::MemoryKey;
using platform::MemoryRegistry;
using platform::RegType;
using List = std::vector<std::string>;

// The two places the inventory reads: the device map gives port names, the device tree adds
// descriptions and further ports.
const char* const kMap = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const kEnum = "SYSTEM\\CurrentControlSet\\Enum";

// A list of pairs makes the comparisons check the order of the ports as well as their texts.
std::vector<std::pair<std::string, std::string>> entries(const ComPortDetails& details) {
    return {details.begin(), details.end()};
}

// A device key with a port name and descriptions, as drivers register them.
MemoryKey& device(MemoryRegistry& reg, const std::string& path, const std::string& port,
                  const std::string& friendly, const std::string& desc = "") {
    MemoryKey& key = reg.root().key(std::string(kEnum) + "\\" + path);
    key.key("Device Parameters").set_string("PortName", port);
    // An empty argument leaves the value out altogether, so the tests meet a missing value, not an
    // empty string.
    if (!friendly.empty()) {
        key.set_string("FriendlyName", friendly);
    }
    if (!desc.empty()) {
        key.set_string("DeviceDesc", desc);
    }
    return key;
}

// The text before the closing digits is compared first without regard to case, then the number,
// then the exact name. Duplicates are dropped.
TEST(SortComPorts, OrdersByTextThenNumberThenName) {
    struct Case {
        List in;
        List out;
    };
    // COM1 and COM01 have equal text and number, so the exact name decides and 0 sorts before 1.
    // COM1A2 has the text COM1A and so follows COM255. The last two numbers do not fit 64 bits,
    // and plain text order would swap them.
    const Case cases[] = {
        {{}, {}},
        {{"COM10", "COM2", "COM1", "COM2"}, {"COM1", "COM2", "COM10"}},
        {{"COM1", "CNCA0"}, {"CNCA0", "COM1"}},
        {{"com3", "COM3"}, {"COM3", "com3"}},
        {{"COM0", "COM"}, {"COM", "COM0"}},
        {{"COM1", "COM01"}, {"COM01", "COM1"}},
        {{"COM1A2", "COM255", "COM3"}, {"COM3", "COM255", "COM1A2"}},
        {{"COM99999999999999999999999", "COM100000000000000000000000"},
         {"COM99999999999999999999999", "COM100000000000000000000000"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sort_com_ports(c.in), c.out) << ::testing::PrintToString(c.in);
    }
    // Sets and the names of a map are collections of names too.
    EXPECT_EQ(sort_com_ports(std::set<std::string>{"COM10", "COM9"}), (List{"COM9", "COM10"}));
    EXPECT_EQ(sort_com_ports(std::map<std::string, int>{{"COM10", 1}, {"COM9", 2}}),
              (List{"COM9", "COM10"}));
}

// A leading @ part is cut up to its last semicolon, and one closing (COMn) is cut in any case,
// with the spaces around the rest. Without the @ a semicolon stays, and brackets without a plain
// number stay too.
TEST(CleanDeviceDescription, Table) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"  USB Serial Device (COM7)  ", "USB Serial Device"},
        {"@oem5.inf,%desc%;USB Serial Device (com12)", "USB Serial Device"},
        {"(COM4)", ""},
        {"@oem5.inf,%desc%;", ""},
        {"@no semicolon", "@no semicolon"},
        {"a;b", "a;b"},
        {"@x;y;  Port  ", "Port"},
        {"Port (COM3) (COM4)", "Port (COM3)"},
        {"Port (COM3, 4)", "Port (COM3, 4)"},
        {"Port (COMA)", "Port (COMA)"},
        {"Port (COM)", "Port (COM)"},
        {"Port(cOm3)", "Port"},
        {std::nullopt, ""},
    };
    for (const auto& [in, out] : cases) {
        // A missing description is cleaned as an empty string; the other default merely labels
        // that row in a failure message.
        EXPECT_EQ(_clean_device_description(in.value_or("")), out) << in.value_or("<none>");
    }
}

TEST(ReadRegString, TakesStringsAndNumbersAndGivesEmptyOnFailure) {
    MemoryRegistry reg;
    reg.root()
        .key("K")
        .set_string("s", " Name (COM3) ")
        .set_string("x", "%SystemRoot%", RegType::ExpandString)
        .set_number("d", 42)
        .set_number("q", 1ULL << 40, RegType::QWord)
        .set_binary("b", "\x01\x02");
    const auto open = reg.open_local_machine("K");
    EXPECT_EQ(_read_reg_string(*open, "s"), "Name");
    EXPECT_EQ(_read_reg_string(*open, "x"), "%SystemRoot%");
    EXPECT_EQ(_read_reg_string(*open, "d"), "42");
    // 1 << 40 has only zeros in its low 32 bits, so a reader that cut the number to 32 bits would
    // give 0 here.
    EXPECT_EQ(_read_reg_string(*open, "q"), "1099511627776");
    // Binary data and a missing value both give an empty string, so a caller cannot tell them
    // apart.
    EXPECT_EQ(_read_reg_string(*open, "b"), "");
    EXPECT_EQ(_read_reg_string(*open, "missing"), "");
}

TEST(ListComPorts, ReadsTheDeviceMapValues) {
    MemoryRegistry reg;
    reg.root()
        .key(kMap)
        .set_string("\\Device\\Serial0", "com4")
        .set_string("\\Device\\Serial1", " COM5")
        .set_string("\\Device\\Serial2", "COM6 ")
        .set_number("\\Device\\Serial3", 7)
        .set_string("\\Device\\Serial4", "COM3")
        .set_string("\\Device\\Serial5", "COM3", RegType::ExpandString)
        .set_string("\\Device\\Serial6", "LPT1")
        .set_string("\\Device\\Serial7", "COM10");
    // Names are upper-cased but not trimmed: a leading space rules COM5 out, while COM6 keeps its
    // trailing space. That space means the name does not end in digits, so it sorts by its whole
    // text and lands after COM10.
    EXPECT_EQ(list_com_ports(reg), (List{"COM3", "COM4", "COM10", "COM6 "}));
}

TEST(ListComPorts, KeepsNamesReadBeforeAFailureAndIsEmptyWithoutTheKey) {
    MemoryRegistry reg;
    EXPECT_EQ(list_com_ports(reg), List{});
    MemoryKey& map = reg.root().key(kMap);
    map.set_string("a", "COM9").set_string("b", "COM2").set_string("c", "COM1");
    map.value_error_at = 2;
    // The failure strikes at the third value, so COM1 is missing, and the two names read before it
    // are still returned in sorted order.
    EXPECT_EQ(list_com_ports(reg), (List{"COM2", "COM9"}));
    map.value_error_at = 0;
    // A key that exists but refuses to open must give the same empty list as no key at all, not an
    // exception.
    map.deny_open = true;
    EXPECT_EQ(list_com_ports(reg), List{});
}

TEST(ListComPortDetails, WalksTheDeviceTree) {
    MemoryRegistry reg;
    // COM1 and COM3 get their descriptions from the tree below. COM20 has no device there and must
    // still be listed, with an empty text.
    reg.root().key(kMap).set_string("a", "COM1").set_string("b", "COM3").set_string("c", "COM20");
    // FriendlyName that cleans to "" falls back to DeviceDesc; PortName is trimmed, upper-cased.
    device(reg, "ACPI\\PNP0501\\0", " com1 ", "(COM1)", "Communications Port");
    // Two keys report COM3: the later one with a description wins, an empty one changes nothing.
    device(reg, "USB\\VID_1\\A", "COM3", "First Adapter (COM3)");
    device(reg, "USB\\VID_2\\B", "COM3", "Second Adapter (COM3)");
    device(reg, "USB\\VID_3\\C", "COM3", "");
    // Only in the device tree: added with a description, left out without one.
    device(reg, "FTDIBUS\\X\\0000", "COM7", "USB Serial Port (COM7)");
    device(reg, "FTDIBUS\\Y\\0000", "COM8", "");
    // Port names that are not strings or not COM names give no port.
    reg.root()
        .key(std::string(kEnum) + "\\ROOT\\N\\0")
        .set_string("FriendlyName", "Numbered")
        .key("Device Parameters")
        .set_number("PortName", 5);
    device(reg, "LPTENUM\\P\\0", "LPT1", "Printer Port (LPT1)");
    // Values are read from the device key, not from "Device Parameters".
    device(reg, "ROOT\\Q\\0", "COM9", "").key("Device Parameters").set_string("FriendlyName", "X");
    // COM7 comes from the tree alone, yet it stands before COM20: the merged result follows the
    // number order, where plain text order would put COM20 ahead of COM3.
    EXPECT_EQ(entries(list_com_port_details(reg)),
              (std::vector<std::pair<std::string, std::string>>{{"COM1", "Communications Port"},
                                                                {"COM3", "Second Adapter"},
                                                                {"COM7", "USB Serial Port"},
                                                                {"COM20", ""}}));
}

TEST(ListComPortDetails, StopsAtDepthSixAndAtAKeyThatCannotBeOpened) {
    MemoryRegistry reg;
    // Depth 6 is examined, depth 7 is not.
    device(reg, "A\\B\\C\\D\\E\\F", "COM6", "Deep Six");
    // This key lies under the one for COM6, so the walk must take a device at the sixth level and
    // still not go further down below it.
    device(reg, "A\\B\\C\\D\\E\\F\\G", "COM7", "Deep Seven");
    // The second subkey of P denies access: P's third subkey is not visited, P's sibling is.
    device(reg, "P\\0", "COM10", "Before");
    // The refusal comes between two devices of P: COM10 was read before it and is kept, COM11
    // comes after it and is lost.
    reg.root().key(std::string(kEnum) + "\\P\\1").deny_open = true;
    device(reg, "P\\2", "COM11", "After");
    device(reg, "Q\\0", "COM12", "Sibling");
    // There is no device map in this registry, so the three ports come from the tree alone.
    EXPECT_EQ(entries(list_com_port_details(reg)),
              (std::vector<std::pair<std::string, std::string>>{
                  {"COM6", "Deep Six"}, {"COM10", "Before"}, {"COM12", "Sibling"}}));
}

TEST(ListComPortDetails, WithoutTheDeviceTreeGivesTheDeviceMapNames) {
    MemoryRegistry reg;
    reg.root().key(kMap).set_string("a", "COM10").set_string("b", "COM2");
    device(reg, "X\\0", "COM2", "Hidden");
    // With the top of the tree closed, the description Hidden cannot be reached, and the failure
    // must not cost the names already read from the device map.
    reg.root().key(kEnum).deny_open = true;
    EXPECT_EQ(entries(list_com_port_details(reg)),
              (std::vector<std::pair<std::string, std::string>>{{"COM2", ""}, {"COM10", ""}}));
}

}  // namespace
}  // namespace portolan
