// A read-only registry key tree: the few operations the COM inventory walk uses.
//
// A key is opened below an open key by a path of names separated by '\'. Every operation either
// gives its result or throws an OSError, as the system's registry calls fail. Enumeration past the
// last item gives no value (std::nullopt), which callers treat like any other failure: the end.
// Keys close when their object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace portolan::platform {

enum class RegType { None, String, ExpandString, MultiString, Binary, DWord, QWord };

// One value of a key: its name, its type and its data. String types carry their text (without
// the terminating NUL) in `text`; integer types their number in `number`; binary data its bytes
// in `text`.
struct RegValue {
    std::string name;
    RegType type = RegType::None;
    std::string text;
    std::uint64_t number = 0;
};

class RegistryKey {
  public:
    virtual ~RegistryKey() = default;
    // Opens a key below this one; throws OSError when it does not exist or cannot be opened.
    virtual std::unique_ptr<RegistryKey> open_subkey(std::string_view path) const = 0;
    // The value at `index` in enumeration order; nullopt after the last one; throws OSError.
    virtual std::optional<RegValue> enum_value(std::size_t index) const = 0;
    // The name of the subkey at `index`; nullopt after the last one; throws OSError.
    virtual std::optional<std::string> enum_key(std::size_t index) const = 0;
    // The value named `name`; throws OSError (FileNotFoundError when there is none).
    virtual RegValue query_value(std::string_view name) const = 0;
};

// A registry: the HKEY_LOCAL_MACHINE root of one consistent view.
class Registry {
  public:
    virtual ~Registry() = default;
    // Opens a key below HKEY_LOCAL_MACHINE; throws OSError when that fails.
    virtual std::unique_ptr<RegistryKey> open_local_machine(std::string_view path) const = 0;
};

// The registry of this machine (the Linux backend). Every call builds a fresh view.
const Registry& system_registry();

}  // namespace portolan::platform
