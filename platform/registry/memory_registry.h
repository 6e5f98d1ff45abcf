// An in-memory registry tree: the backing store of the Linux backend and the tree the tests build.
//
// Keys keep their values and subkeys in insertion order (the enumeration order). Names compare
// without regard to ASCII letter case, as the system registry's do. A key can be told to fail, so
// the callers' handling of access errors can be shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace portolan::platform {

struct MemoryKey {
    std::string name;
    std::vector<RegValue> values;
    std::vector<std::shared_ptr<MemoryKey>> subkeys;
    // Opening this key fails with "access denied".
    bool deny_open = false;
    // Enumerating values fails (not "no more items") from this index on.
    std::optional<std::size_t> value_error_at;

    // The subkey at `path` ('\'-separated), created with its parents when missing.
    MemoryKey& key(std::string_view path);
    MemoryKey& set_string(std::string name, std::string text, RegType type = RegType::String);
    MemoryKey& set_number(std::string name, std::uint64_t number, RegType type = RegType::DWord);
    MemoryKey& set_binary(std::string name, std::string bytes);
};

// A registry whose HKEY_LOCAL_MACHINE is the given tree.
class MemoryRegistry : public Registry {
  public:
    MemoryRegistry() : root_(std::make_shared<MemoryKey>()) {}
    explicit MemoryRegistry(std::shared_ptr<MemoryKey> root) : root_(std::move(root)) {}
    MemoryKey& root() { return *root_; }
    std::unique_ptr<RegistryKey> open_local_machine(std::string_view path) const override;

  private:
    std::shared_ptr<MemoryKey> root_;
};

}  // namespace portolan::platform
