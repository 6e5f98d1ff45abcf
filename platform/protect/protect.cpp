/*
 * Encrypts texts with libsodium's secretbox under a key kept in a file, and opens them again. A
 * protected value is PROTECTED_PREFIX followed by base64 of a version byte, a nonce and the sealed
 * text; protect_text builds that layout and protected_blob checks it before unprotect_text takes
 * it apart. Protecting creates the key file on first use and throws on failure, while unprotecting
 * never creates one and answers none when a value cannot be opened.
 */
#include "platform/protect/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/unique_fd.h"

namespace portolan::platform {

namespace fs = std::filesystem;

namespace {

// First byte of each blob. protected_blob accepts only this value, so raising it makes everything
// stored before unreadable unless the old number is handled too.
constexpr unsigned char FORMAT_VERSION = 1;
constexpr std::size_t KEY_SIZE = crypto_secretbox_KEYBYTES;
using Key = std::array<unsigned char, KEY_SIZE>;

[[noreturn]] void throw_errno(const std::string& what, int code) {
    throw std::system_error(code, std::generic_category(), what);
}

void init_sodium() {
    // sodium_init gives 0 the first time, 1 when already done and a negative number on failure.
    // The static runs it once, even with several threads, and remembers the result.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::system_error(ENOSYS, std::generic_category(), "libsodium init");
    }
}

// Reads the key; none when the file does not exist. Throws on any other failure.
std::optional<Key> read_key(const fs::path& key_file) {
    UniqueFd fd(::open(key_file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file is reported as none, since that answer lets load_or_create_key make
        // a new key. A file that exists but cannot be read must throw instead.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw_errno(key_file.string(), errno);
    }
    Key key{};
    std::size_t got = 0;
    while (got < KEY_SIZE) {
        const ssize_t n = ::read(fd.get(), key.data() + got, KEY_SIZE - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw_errno(key_file.string(), errno);
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    char extra = 0;
    // The file must hold exactly KEY_SIZE bytes: a shorter one leaves got too small, and a longer
    // one lets this extra read return 1.
    if (got != KEY_SIZE || ::read(fd.get(), &extra, 1) != 0) {
        throw_errno(key_file.string() + ": not a key file", EINVAL);
    }
    return key;
}

// Writes a new random key to a private temporary file and links it into place, so a concurrent
// creator never sees half a key: the first link wins and both then read the same key.
void create_key(const fs::path& key_file) {
    // A bare file name has an empty parent path; "." puts the temporary file in the current
    // folder.
    const fs::path folder = key_file.parent_path().empty() ? fs::path(".") : key_file.parent_path();
    // A folder we create is private; an existing one keeps its mode.
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        if (folder.has_parent_path()) {
            // Missing parents get the usual mode; only the last folder is made with 0700. An error
            // here is not looked at because the mkdir below then fails and reports it.
            fs::create_directories(folder.parent_path(), ec);
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw_errno(folder.string(), errno);
        }
    }
    // The temporary file sits in the key's own folder because a hard link cannot cross file
    // systems. mkstemp creates it readable and writable by its owner only, and the linked key
    // file, being the same inode, keeps that mode.
    std::string temp = (folder / ".secret-key-XXXXXX").string();
    UniqueFd fd(::mkstemp(temp.data()));
    if (fd.get() < 0) {
        throw_errno(temp, errno);
    }
    Key key{};
    randombytes_buf(key.data(), key.size());
    // The complete key must be written and synced before the link gives it its final name.
    const bool written =
        ::write(fd.get(), key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
        ::fsync(fd.get()) == 0;
    const int write_error = errno;
    // Unlike a plain memset, sodium_memzero is not dropped by the optimiser when the buffer is not
    // used again.
    sodium_memzero(key.data(), key.size());
    int link_error = 0;
    // link fails with EEXIST where rename would replace the file. A key that is already in place
    // therefore survives, and with it the values sealed under it.
    if (written && ::link(temp.c_str(), key_file.c_str()) != 0) {
        link_error = errno;
    }
    ::unlink(temp.c_str());
    if (!written) {
        throw_errno(temp, write_error);
    }
    if (link_error != 0 && link_error != EEXIST) {
        throw_errno(key_file.string(), link_error);
    }
}

// Reads the file again after create_key instead of taking the key just generated: when another
// creator won the link, the key in the file is the other one's.
Key load_or_create_key(const fs::path& key_file) {
    if (auto key = read_key(key_file)) {
        return *key;
    }
    create_key(key_file);
    if (auto key = read_key(key_file)) {
        return *key;
    }
    throw_errno(key_file.string(), ENOENT);
}

std::string base64_encode(const std::vector<unsigned char>& bytes) {
    // The length macro counts the terminating NUL that sodium_bin2base64 writes: 3 bytes need 5,
    // and the resize below leaves 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
    // Four characters decode to three bytes; the extra 3 make up for what the integer division
    // drops.
    std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder reports success even if it stops early, so end must be
    // compared with the end of the text. No characters are set to be ignored, so a line break
    // inside the value makes it fail.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// Size of the blob for an empty text: 1 + 24 + 16 = 41 bytes. "hello" makes 46.
constexpr std::size_t BLOB_OVERHEAD = 1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;

// The version byte, nonce and ciphertext of a value in the protected form; none otherwise.
std::optional<std::vector<unsigned char>> protected_blob(std::string_view stored) {
    if (!stored.starts_with(PROTECTED_PREFIX)) {
        return std::nullopt;
    }
    auto blob = base64_decode(stored.substr(PROTECTED_PREFIX.size()));
    // The size test comes before the version byte is read, and it also keeps the subtractions in
    // unprotect_text from going below zero.
    if (!blob || blob->size() < BLOB_OVERHEAD || (*blob)[0] != FORMAT_VERSION) {
        return std::nullopt;
    }
    return blob;
}

}  // namespace

// Looks at the form alone: no key is read, so true does not promise that the value can be opened.
// The catch is needed because decoding allocates, and an exception leaving a noexcept function
// would end the program.
bool is_protected_form(std::string_view stored) noexcept {
    try {
        return protected_blob(stored).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// PORTOLAN_KEY_FILE names the file itself, while XDG_DATA_HOME names only the base: "/data" gives
// "/data/portolan/secret.key". A variable set to nothing counts as unset.
fs::path default_key_file() {
    const auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (std::string file = env("PORTOLAN_KEY_FILE"); !file.empty()) {
        return file;
    }
    fs::path data_home = env("XDG_DATA_HOME");
    if (data_home.empty()) {
        data_home = fs::path(env("HOME")) / ".local" / "share";
    }
    return data_home / "portolan" / "secret.key";
}

std::string protect_text(std::string_view plain, const fs::path& key_file) {
    init_sodium();
    Key key = load_or_create_key(key_file);
    std::vector<unsigned char> blob(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    plain.size());
    blob[0] = FORMAT_VERSION;
    unsigned char* nonce = blob.data() + 1;
    // A nonce must not repeat under one key, so each call draws a new random one. The same text
    // protected twice therefore gives two different values, which cannot be compared as strings.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // Writes the authentication tag and then the ciphertext straight after the nonce, filling the
    // rest of the blob.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key.data());
    sodium_memzero(key.data(), key.size());
    return std::string(PROTECTED_PREFIX) + base64_encode(blob);
}

std::string protect_text(std::string_view plain) {
    return protect_text(plain, default_key_file());
}

std::optional<std::string> unprotect_text(std::string_view stored, const fs::path& key_file) {
    std::optional<std::vector<unsigned char>> blob;
    try {
        blob = protected_blob(stored);
    } catch (const std::exception&) {
    }
    if (!blob) {
        return std::nullopt;
    }
    try {
        init_sodium();
        // Uses read_key rather than load_or_create_key, as a freshly made key could not open an
        // existing value.
        auto key = read_key(key_file);
        if (!key) {
            return std::nullopt;
        }
        const unsigned char* nonce = blob->data() + 1;
        const unsigned char* sealed = nonce + crypto_secretbox_NONCEBYTES;
        // For "hello" the blob of 46 bytes leaves 21 sealed bytes, and taking off the 16 of the
        // tag gives the 5 of the text.
        const std::size_t sealed_size = blob->size() - 1 - crypto_secretbox_NONCEBYTES;
        std::string plain(sealed_size - crypto_secretbox_MACBYTES, '\0');
        // The tag is verified as part of opening, so a wrong key or a changed byte gives failure
        // and not garbled text.
        const bool opened =
            crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), sealed,
                                       sealed_size, nonce, key->data()) == 0;
        // Placed before the test of opened so that the key is cleared on both outcomes.
        sodium_memzero(key->data(), key->size());
        if (!opened) {
            return std::nullopt;
        }
        return plain;
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable key file: the value stays as stored
    }
}

std::optional<std::string> unprotect_text(std::string_view stored) {
    return unprotect_text(stored, default_key_file());
}

}  // namespace portolan::platform
