// Protection of stored secrets (device web passwords) for the current user.
//
// A secret is sealed with an authenticated cipher (libsodium secretbox) under a random 32-byte key
// kept in a file that only the user can read: $PORTOLAN_KEY_FILE when set and not empty, else
// $XDG_DATA_HOME/portolan/secret.key, else ~/.local/share/portolan/secret.key. The key lives
// apart from the configuration, so a copied configuration file does not carry it. The key file
// is created (mode 0600) by the first protect call.
//
// The protected form is PROTECTED_PREFIX followed by standard Base64 (with padding) of a version
// byte, the nonce and the ciphertext. Opening is authenticated: a value that is not in that form,
// was sealed under another key or was altered never opens, so a plain password from an older
// file is told apart and kept as it is.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace portolan::platform {

inline constexpr std::string_view PROTECTED_PREFIX = "portolan-protected:";

// The key file in use, from the environment at the moment of the call.
std::filesystem::path default_key_file();

// Seals `plain`; creates the key file when missing. Throws std::system_error when the key file
// cannot be created or read, or holds no valid key.
std::string protect_text(std::string_view plain, const std::filesystem::path& key_file);
std::string protect_text(std::string_view plain);

// True when `stored` is in the protected form (prefix, Base64 of the version byte, a nonce and at
// least the cipher's tag), under whatever key it was sealed; it says nothing about whether it
// opens.
bool is_protected_form(std::string_view stored) noexcept;

// Opens a protected value; none when `stored` is not one that opens under this key (or there is
// no key file yet). Never throws for any input text.
std::optional<std::string> unprotect_text(std::string_view stored,
                                          const std::filesystem::path& key_file);
std::optional<std::string> unprotect_text(std::string_view stored);

}  // namespace portolan::platform
