/*
 * Keeps a registry tree in memory and serves it through the read-only RegistryKey interface. The
 * tree is built through MemoryKey, whose key() creates missing levels and whose setters append
 * values, and is then read through the handles that open_local_machine and open_subkey give out.
 * Building and reading split paths and compare names in the same way, so the path that built a key
 * also finds it.
 */
#include "platform/registry/memory_registry.h"

#include <cerrno>

#include "core/errors.h"

namespace portolan::platform {

namespace {

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // The sizes are equal here, so one index serves both names. Only a to z are folded: "PortName"
    // matches "PORTNAME", while bytes outside ASCII must be identical.
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// The '\'-separated names of a path; empty names (doubled or outer separators) are dropped.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const auto cut = path.find('\\');
        const auto part = path.substr(0, cut);
        if (!part.empty()) {
            parts.push_back(part);
        }
        if (cut == std::string_view::npos) {
            break;
        }
        path.remove_prefix(cut + 1);
    }
    return parts;
}

// Shares ownership of its key, so the key and everything below it stay alive after the registry
// that opened it is gone. LinuxRegistry depends on this: it opens keys through a temporary
// MemoryRegistry.
class MemoryKeyHandle : public RegistryKey {
  public:
    explicit MemoryKeyHandle(std::shared_ptr<const MemoryKey> key) : key_(std::move(key)) {}

    std::unique_ptr<RegistryKey> open_subkey(std::string_view path) const override {
        std::shared_ptr<const MemoryKey> at = key_;
        for (const auto name : split_path(path)) {
            std::shared_ptr<const MemoryKey> next;
            for (const auto& sub : at->subkeys) {
                if (same_name(sub->name, name)) {
                    next = sub;
                    break;
                }
            }
            if (!next) {
                raise_os_error("RegOpenKeyEx " + std::string(path), ENOENT);
            }
            // Tested at each level of the path, so a refused key also bars the way to the keys
            // below it.
            if (next->deny_open) {
                raise_os_error("RegOpenKeyEx " + std::string(path), EACCES);
            }
            at = std::move(next);
        }
        return std::make_unique<MemoryKeyHandle>(std::move(at));
    }

    std::optional<RegValue> enum_value(std::size_t index) const override {
        // Tested before the end of the list, so an error index equal to the number of values gives
        // EIO where the enumeration would otherwise end.
        if (key_->value_error_at && index >= *key_->value_error_at) {
            raise_os_error("RegEnumValue", EIO);
        }
        if (index >= key_->values.size()) {
            return std::nullopt;
        }
        return key_->values[index];
    }

    std::optional<std::string> enum_key(std::size_t index) const override {
        if (index >= key_->subkeys.size()) {
            return std::nullopt;
        }
        return key_->subkeys[index]->name;
    }

    RegValue query_value(std::string_view name) const override {
        for (const auto& value : key_->values) {
            if (same_name(value.name, name)) {
                return value;
            }
        }
        raise_os_error("RegQueryValueEx " + std::string(name), ENOENT);
    }

  private:
    std::shared_ptr<const MemoryKey> key_;
};

}  // namespace

// The returned reference survives later additions: subkeys holds shared pointers, so a growing
// vector moves the pointers and not the keys. An empty path gives this key itself.
MemoryKey& MemoryKey::key(std::string_view path) {
    MemoryKey* at = this;
    for (const auto name : split_path(path)) {
        MemoryKey* next = nullptr;
        for (const auto& sub : at->subkeys) {
            if (same_name(sub->name, name)) {
                next = sub.get();
                break;
            }
        }
        if (next == nullptr) {
            auto created = std::make_shared<MemoryKey>();
            created->name = std::string(name);
            next = created.get();
            at->subkeys.push_back(std::move(created));
        }
        at = next;
    }
    return *at;
}

MemoryKey& MemoryKey::set_string(std::string name, std::string text, RegType type) {
    // Appends without looking for the name first: a repeated name is enumerated twice, while
    // query_value returns the earlier value.
    values.push_back(RegValue{std::move(name), type, std::move(text), 0});
    return *this;
}

MemoryKey& MemoryKey::set_number(std::string name, std::uint64_t number, RegType type) {
    values.push_back(RegValue{std::move(name), type, {}, number});
    return *this;
}

MemoryKey& MemoryKey::set_binary(std::string name, std::string bytes) {
    values.push_back(RegValue{std::move(name), RegType::Binary, std::move(bytes), 0});
    return *this;
}

std::unique_ptr<RegistryKey> MemoryRegistry::open_local_machine(std::string_view path) const {
    return MemoryKeyHandle(root_).open_subkey(path);
}

}  // namespace portolan::platform
