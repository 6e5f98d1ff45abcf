// The wt32sim program answers a plain HTTP client as a device would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/net/tcp.h"
#include "tests/support/test_host.h"

namespace portolan {
namespace {

// The program as a child process with pipes on its three standard streams; killed when the
// test ends early.
class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            std::vector<char*> argv;
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(in_);
        close(out_);
        close(err_);
    }

    // One line of standard output or error, waiting at most `seconds`.
    std::string read_line(bool from_stderr, double seconds) {
        const int fd = from_stderr ? err_ : out_;
        std::string& buf = from_stderr ? err_buf_ : out_buf_;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (buf.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return "";
            }
            char chunk[256];
            const auto n = read(fd, chunk, sizeof chunk);
            if (n <= 0) {
                return "";
            }
            buf.append(chunk, static_cast<std::size_t>(n));
        }
        const auto eol = buf.find('\n');
        std::string line = buf.substr(0, eol);
        buf.erase(0, eol + 1);
        return line;
    }
    void write_line(const std::string& line) {
        const std::string text = line + "\n";
        ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Sends SIGTERM; the exit status, or -1 when it did not end within `seconds`.
    int terminate(double seconds) {
        kill(pid_, SIGTERM);
        return wait_exit(seconds);
    }
    // The exit status, or -1 when it did not end within `seconds`.
    int wait_exit(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_buf_, err_buf_;
};

// One plain HTTP/1.1 exchange; the whole answer as the device sent it.
std::string exchange(const std::string& host, int port, const std::string& request) {
    auto sock = net::TcpSocket::connect(host, port, 1.0);
    sock.set_timeout(1.0);
    sock.send_all(request.data(), request.size());
    std::string answer;
    char buf[4096];
    while (const auto n = sock.recv_some(buf, sizeof buf)) {
        answer.append(buf, n);
    }
    return answer;
}

TEST(WT32SimProgram, AnswersAPlainHttpClient) {
    const std::string host = testing::test_host(81);
    Child sim({WT32SIM_PATH, "--host", host, "--password", "pw", "--bridge-port", "4081",
               "--apply-delay", "0.1"});
    ASSERT_EQ(sim.read_line(false, 5.0), "ready");
    const std::string where = sim.read_line(true, 1.0);  // "wt32sim: http HOST:PORT, bridge ..."
    const auto colon = where.find(host + ":");
    ASSERT_NE(colon, std::string::npos) << where;
    const int port = std::stoi(where.substr(colon + host.size() + 1));

    const std::string tail = "Host: " + host + "\r\nConnection: close\r\n";
    const std::string denied = exchange(host, port, "GET /status HTTP/1.1\r\n" + tail + "\r\n");
    EXPECT_EQ(denied.rfind("HTTP/1.1 401 ", 0), 0u) << denied;

    const std::string login =
        exchange(host, port,
                 "POST /login HTTP/1.1\r\n" + tail +
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 11\r\n\r\n"
                     "password=pw");
    EXPECT_EQ(login.rfind("HTTP/1.1 302 ", 0), 0u) << login;
    const auto set_cookie = login.find("Set-Cookie: ");
    ASSERT_NE(set_cookie, std::string::npos);
    const std::string cookie =
        login.substr(set_cookie + 12, login.find(';', set_cookie) - set_cookie - 12);
    const std::string authed = tail + "Cookie: " + cookie + "\r\n";

    const std::string status = exchange(host, port, "GET /status HTTP/1.1\r\n" + authed + "\r\n");
    EXPECT_EQ(status.rfind("HTTP/1.1 200 ", 0), 0u) << status;
    EXPECT_NE(status.find("\"boot_id\":"), std::string::npos);
    const std::string bridge =
        exchange(host, port, "GET /api/rs485-bridge HTTP/1.1\r\n" + authed + "\r\n");
    EXPECT_NE(bridge.find("\"tcp_port\":4081"), std::string::npos) << bridge;
    const std::string dropped =
        exchange(host, port, "POST /api/rs485-bridge/disconnect HTTP/1.1\r\n" + authed + "\r\n");
    EXPECT_EQ(dropped.rfind("HTTP/1.1 200 ", 0), 0u) << dropped;

    sim.write_line("chunked on");
    EXPECT_EQ(sim.read_line(false, 2.0), "ok");
    const std::string chunked = exchange(host, port, "GET /status HTTP/1.1\r\n" + authed + "\r\n");
    EXPECT_NE(chunked.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << chunked;
    EXPECT_TRUE(chunked.ends_with("\r\n0\r\n\r\n"));

    EXPECT_EQ(sim.terminate(3.0), 0);
}

// Another run of the suite at the same time (a second checkout, CI beside a developer's run) has
// the same devices on the same ports: they must get addresses of their own. The device of the test
// above is held here while a copy of this program runs that test.
TEST(WT32SimProgram, ARunSideBySideGetsItsOwnAddresses) {
    Child sim({WT32SIM_PATH, "--host", testing::test_host(81), "--password", "pw", "--bridge-port",
               "4081"});
    ASSERT_EQ(sim.read_line(false, 5.0), "ready");
    Child copy({"/proc/self/exe", "--gtest_filter=WT32SimProgram.AnswersAPlainHttpClient"});
    const int status = copy.wait_exit(30.0);
    std::string output;
    for (std::string line; !(line = copy.read_line(false, 0.1)).empty();) {
        output += line + "\n";
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(sim.terminate(3.0), 0);
}

}  // namespace
}  // namespace portolan
