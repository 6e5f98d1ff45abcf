#include "tests/support/test_host.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace portolan::testing {

namespace {

constexpr int kBases = 254 * 256;
// The base is held through a listener on its .255 address, which test_host() never gives.
constexpr int kHoldPort = 2000;

std::string subnet_of(int base) {
    return "127." + std::to_string(1 + base / 256) + "." + std::to_string(base % 256) + ".";
}

// The process's base, held for its whole life. Process ids can map onto the same base (ids
// run past the number of bases), so a base whose listener is taken belongs to another test
// process: the next one is tried.
class Base {
  public:
    Base() {
        int base = static_cast<int>(::getpid() % kBases);
        for (int tries = 0; tries < kBases; ++tries, base = (base + 1) % kBases) {
            if (hold(subnet_of(base) + "255")) {
                subnet_ = subnet_of(base);
                return;
            }
        }
        throw std::runtime_error("every loopback base for test processes is taken");
    }
    ~Base() { ::close(fd_); }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    const std::string& subnet() const { return subnet_; }

  private:
    bool hold(const std::string& host) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kHoldPort);
        ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd, 1) == 0) {
            fd_ = fd;
            return true;
        }
        const int error = errno;
        ::close(fd);
        if (error != EADDRINUSE) {
            throw std::runtime_error("cannot listen on " + host + ": " + std::strerror(error));
        }
        return false;
    }

    std::string subnet_;
    int fd_ = -1;
};

const Base& base() {
    static const Base held;
    return held;
}

// Taken at start-up, before a test counts its descriptors to find leaks.
[[maybe_unused]] const bool held_at_start = (base(), true);

}  // namespace

const std::string& test_subnet() {
    return base().subnet();
}

std::string test_host(int n) {
    if (n < 1 || n > 254) {
        throw std::invalid_argument("test host number out of 1..254: " + std::to_string(n));
    }
    return test_subnet() + std::to_string(n);
}

}  // namespace portolan::testing
