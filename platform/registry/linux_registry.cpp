// The registry of this machine, built from the COM folder.
//
// HARDWARE\DEVICEMAP\SERIALCOMM holds one value per COM folder entry whose device is present.
// SYSTEM\CurrentControlSet\Enum holds one device key per COM name whose device is known: a side of
// a virtual pair (described by the pair tool's record) or a real serial device linked into the
// folder (described by what sysfs tells about it). Each key has "Device Parameters\PortName" and a
// FriendlyName with the port suffix, as device keys carry them.
#include <fstream>
#include <string>
#include <system_error>

#include "platform/comdir/com_dir.h"
#include "platform/comdir/pair_records.h"
#include "platform/registry/memory_registry.h"
#include "platform/registry/registry.h"

namespace portolan::platform {

namespace fs = std::filesystem;

namespace {

std::string first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

std::string upper_ascii(std::string text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return text;
}

struct SysfsDevice {
    std::string bus;  // key folder under Enum ("USB", "PLATFORM", ...)
    std::string description;
};

// What sysfs knows of a terminal device: the USB product and manufacturer when a USB device
// stands behind it, else the name of the nearest driver above the serial core's own devices.
std::optional<SysfsDevice> describe_tty(const fs::path& device) {
    std::error_code ec;
    const fs::path sys = fs::path("/sys/class/tty") / device.filename() / "device";
    const fs::path dev = fs::canonical(sys, ec);
    if (ec) {
        return std::nullopt;
    }
    std::optional<SysfsDevice> by_driver;
    fs::path at = dev;
    for (int level = 0; level < 8 && at.has_relative_path(); ++level, at = at.parent_path()) {
        const std::string product = first_line(at / "product");
        if (!product.empty()) {
            const std::string maker = first_line(at / "manufacturer");
            return SysfsDevice{"USB", maker.empty() || product.rfind(maker, 0) == 0
                                          ? product
                                          : maker + " " + product};
        }
        if (by_driver) {
            continue;
        }
        std::error_code lec;
        const std::string subsystem = fs::read_symlink(at / "subsystem", lec).filename().string();
        const std::string driver = fs::read_symlink(at / "driver", lec).filename().string();
        if (!lec && !driver.empty() && subsystem != "serial-base") {
            by_driver = SysfsDevice{subsystem.empty() ? "SERIAL" : upper_ascii(subsystem), driver};
        }
    }
    return by_driver;
}

void add_device_key(MemoryKey& key, const std::string& port, const std::string& description) {
    key.key("Device Parameters").set_string("PortName", port);
    key.set_string("FriendlyName", description + " (" + port + ")");
    key.set_string("DeviceDesc", description);
}

class LinuxRegistry : public Registry {
  public:
    std::unique_ptr<RegistryKey> open_local_machine(std::string_view path) const override {
        // The device map alone is asked for often and needs no look at the devices.
        const bool device_map_only = path.substr(0, 9) == "HARDWARE\\";
        return MemoryRegistry(build(!device_map_only)).open_local_machine(path);
    }

  private:
    static std::shared_ptr<MemoryKey> build(bool with_devices) {
        auto root = std::make_shared<MemoryKey>();
        MemoryKey& devicemap = root->key("HARDWARE\\DEVICEMAP\\SERIALCOMM");
        MemoryKey& enum_root = root->key("SYSTEM\\CurrentControlSet\\Enum");
        const auto pairs = with_devices ? list_live_pairs() : std::vector<PairRecord>{};
        const fs::path folder = com_dir();
        for (const auto& entry : list_com_entries()) {
            if (entry.target.empty()) {
                continue;
            }
            const fs::path target =
                entry.target.is_absolute() ? entry.target : folder / entry.target;
            std::error_code ec;
            if (!fs::exists(target, ec)) {
                continue;  // a device that has gone
            }
            devicemap.set_string("\\Device\\" + target.filename().string(), entry.name);
            if (!with_devices) {
                continue;
            }

            bool described = false;
            for (const auto& pair : pairs) {
                for (const auto& [side, tag] : {std::pair{&pair.a, "A"}, std::pair{&pair.b, "B"}}) {
                    if (side->port == entry.name && fs::path(side->device) == target) {
                        auto& key = enum_root.key("PORTOLAN\\NULLMODEM\\CNC" + std::string(tag) +
                                                  std::to_string(pair.number));
                        add_device_key(key, entry.name, side->description);
                        described = true;
                    }
                }
            }
            if (described) {
                continue;
            }
            const fs::path device = fs::canonical(target, ec);
            if (ec) {
                continue;
            }
            if (const auto sysfs = describe_tty(device)) {
                auto& key = enum_root.key(sysfs->bus + "\\" + device.filename().string() + "\\" +
                                          entry.name);
                add_device_key(key, entry.name, sysfs->description);
            }
        }
        return root;
    }
};

}  // namespace

const Registry& system_registry() {
    static const LinuxRegistry registry;
    return registry;
}

}  // namespace portolan::platform
