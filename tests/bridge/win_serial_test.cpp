#include "bridge/win_serial.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "platform/serial/pty_settings.h"
#include "platform/serial/termios_map.h"
#include "test_support.h"

namespace portolan {
namespace {

using test::Pty;
namespace comm = platform::comm;

TEST(WinSerial, ConstructorNormalizesNameAndParity) {
    struct Case {
        const char* port;
        const char* parity;
        const char* want_port;
        const char* want_parity;
    };
    for (const Case& c : {Case{" com21 ", "e", "COM21", "E"}, Case{"COM3", "", "COM3", "N"},
                          Case{"com4\t", " m ", "COM4", "M"}}) {
        WinSerial s(c.port, 9600, 8, c.parity, 1);
        EXPECT_EQ(s.port, c.want_port);
        EXPECT_EQ(s.parity, c.want_parity);
        EXPECT_FALSE(s.nonblocking_read);
        EXPECT_FALSE(s.is_open());
        EXPECT_TRUE(s.read().empty());
        EXPECT_EQ(s.write(Bytes{1, 2, 3}), 0u);
    }
}

// The line settings reach the terminal; the terminal is raw whatever mode it was in.
TEST(WinSerial, OpenAppliesLineSettingsInRawMode) {
    struct Case {
        std::int64_t baud;
        std::int64_t data_bits;
        const char* parity;
        std::int64_t stop_bits;
        speed_t speed;
        tcflag_t size;
        bool parenb, parodd, cstopb;
    };
    const Case cases[] = {
        {9600, 8, "N", 1, B9600, CS8, false, false, false},
        {115200, 7, "e", 2, B115200, CS7, true, false, true},
        {19200, 8, "O", 0, B19200, CS8, true, true, false},
        {4800, 8, "M", 3, B4800, CS8, false, false, false},
    };
    for (const Case& c : cases) {
        Pty pty("COM31");
        // Leave the terminal in cooked mode with software flow control, as a fresh one is.
        int probe = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(probe, 0);
        WinSerial s("com31", c.baud, c.data_bits, c.parity, c.stop_bits);
        s.open();
        termios tio{};
        ASSERT_EQ(::tcgetattr(probe, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        // The pseudo-terminal driver keeps no character size or parity generation of its own
        // (it always reports 8 bits without parity); what the port asked for shows in the
        // translated settings.
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.parodd) << c.parity;
        platform::comm::DCB dcb{};
        dcb.BaudRate = static_cast<std::uint32_t>(c.baud);
        dcb.ByteSize = static_cast<std::uint8_t>(c.data_bits);
        dcb.Parity = c.parenb ? (c.parodd ? comm::ODDPARITY : comm::EVENPARITY) : comm::NOPARITY;
        dcb.StopBits = c.cstopb ? comm::TWOSTOPBITS : comm::ONESTOPBIT;
        termios asked{};
        ASSERT_TRUE(platform::comm::termios_from_dcb(dcb, asked));
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ((asked.c_cflag & PARENB) != 0, c.parenb) << c.parity;
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.parenb) << c.parity;
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.cstopb) << c.stop_bits;
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
        ::close(probe);
        s.close();
    }
}

// A pseudo-terminal keeps no parity and no character size, so the settings a port left behind
// differ from the same settings asked again only there. The port opens again as on a driver pair,
// and every byte still passes.
TEST(WinSerial, OpensAgainAtTheSameSettingsOnAPseudoTerminal) {
    struct Case {
        std::int64_t data_bits;
        const char* parity;
        std::int64_t stop_bits;
    };
    for (const Case c : {Case{8, "E", 1}, Case{8, "O", 1}, Case{7, "E", 1}, Case{7, "N", 2}}) {
        SCOPED_TRACE(std::to_string(c.data_bits) + c.parity + std::to_string(c.stop_bits));
        Pty pty("COM30");
        for (int round = 0; round < 3; ++round) {
            WinSerial s("COM30", 9600, c.data_bits, c.parity, c.stop_bits, true);
            ASSERT_NO_THROW(s.open()) << "open " << round + 1;
            const Bytes data = test::all_byte_values();
            EXPECT_EQ(s.write(data), data.size());
            EXPECT_EQ(pty.read_exact(data.size()), data);
            s.close();
        }
    }
}

// Another program may change a pseudo-terminal's settings between the system call of a request
// and the C library's look at the result (a pair's relay gives a side it saw let go its idle
// settings): the C library then finds a mix and refuses. Each case scripts what the calls meet.
TEST(WinSerial, ASettingsRequestRefusedOverAnotherProgramsChangeIsMadeOnceMore) {
    enum class Call {
        carried_out,  // the request as the C library makes it
        overwritten,  // carried out, then the other program's settings land before the check
        failed,       // an error of another kind
    };
    struct Case {
        const char* name;
        std::vector<Call> calls;
        bool applied;
        int error;
    };
    const Case cases[] = {
        {"changed under the request once", {Call::overwritten, Call::carried_out}, true, 0},
        {"changed under the request again", {Call::overwritten, Call::overwritten}, false, EINVAL},
        {"only the parity asked differs from the settings held", {Call::carried_out}, true, 0},
        {"another error", {Call::failed}, false, EIO},
    };
    comm::DCB dcb{};
    dcb.BaudRate = 9600;
    dcb.ByteSize = 8;
    dcb.Parity = comm::EVENPARITY;
    dcb.StopBits = comm::ONESTOPBIT;
    termios asked{};
    ASSERT_TRUE(comm::termios_from_dcb(dcb, asked));
    termios other{};  // what the other program writes: raw, and reads that never wait
    ::cfmakeraw(&other);
    other.c_lflag |= IEXTEN;
    other.c_cc[VMIN] = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty("COM40");
        const int fd = ::open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios start = asked;
        start.c_cflag &= ~PARENB;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &start), 0);
        std::size_t made = 0;
        const bool applied = comm::apply_settings(fd, asked, [&](int target, const termios& tio) {
            const Call call = made < c.calls.size() ? c.calls[made] : Call::failed;
            ++made;
            switch (call) {
                case Call::carried_out:
                    return ::tcsetattr(target, TCSANOW, &tio);
                case Call::overwritten:
                    ::tcsetattr(target, TCSANOW, &tio);
                    ::tcsetattr(pty.master_fd(), TCSANOW, &other);
                    errno = EINVAL;
                    return -1;
                case Call::failed:
                    break;
            }
            errno = EIO;
            return -1;
        });
        const int error = errno;
        EXPECT_EQ(applied, c.applied);
        EXPECT_EQ(made, c.calls.size()) << "requests made";
        termios held{};
        ASSERT_EQ(::tcgetattr(fd, &held), 0);
        if (c.applied) {
            EXPECT_TRUE(comm::pty_holds(asked, held));
            EXPECT_EQ(held.c_cc[VMIN], 1);
        } else {
            EXPECT_EQ(error, c.error);
        }
        ::close(fd);
    }
}

TEST(WinSerial, OpenFailures) {
    // A COM name with no entry in the COM folder.
    {
        WinSerial s("COM77", 9600, 8, "N", 1);
        try {
            s.open();
            FAIL() << "open of a missing port succeeded";
        } catch (const FileNotFoundError& e) {
            EXPECT_EQ(format_exception(e),
                      "FileNotFoundError: [Errno 2] Не удалось открыть COM77: No such file or "
                      "directory");
        }
        EXPECT_FALSE(s.is_open());
        s.close();
    }
    // A port held by another handle: refused as busy, also for root; free again after close.
    {
        Pty pty("COM32");
        WinSerial first("COM32", 9600, 8, "N", 1, true);
        first.open();
        WinSerial second("COM32", 9600, 8, "N", 1, true);
        try {
            second.open();
            FAIL() << "second open of a held port succeeded";
        } catch (const OSError& e) {
            EXPECT_EQ(std::string(e.kind()), "OSError");
            EXPECT_EQ(e.code(), EBUSY);
            EXPECT_EQ(
                format_exception(e).rfind("OSError: [Errno 16] Не удалось открыть COM32: ", 0), 0u)
                << format_exception(e);
        }
        first.close();
        second.open();
        EXPECT_TRUE(second.is_open());
    }
    // Line settings the terminal refuses: the error names the step and the port is closed again.
    for (auto [baud, bits] : {std::pair<std::int64_t, std::int64_t>{12345, 8}, {9600, 9}}) {
        Pty pty("COM33");
        WinSerial s("COM33", baud, bits, "N", 1);
        try {
            s.open();
            FAIL() << "bad line settings accepted";
        } catch (const OSError& e) {
            EXPECT_EQ(format_exception(e), "OSError: [Errno 22] SetCommState: Invalid argument");
        }
        EXPECT_FALSE(s.is_open());
        WinSerial again("COM33", 9600, 8, "N", 1);
        again.open();  // the failed open released its lock on the port
    }
    // The device-namespace prefix is not doubled.
    {
        Pty pty("COM34");
        WinSerial s("\\\\.\\\\COM34", 9600, 8, "N", 1);
        s.open();
        EXPECT_TRUE(s.is_open());
    }
}

TEST(WinSerial, EveryByteValueBothWays) {
    Pty pty("COM35");
    WinSerial s("COM35", 115200, 8, "N", 1, true);
    s.open();
    EXPECT_TRUE(s.read().empty());  // nothing there: empty at once, no error
    EXPECT_EQ(s.write(Bytes{}), 0u);

    const Bytes data = test::all_byte_values(40);  // 10240 bytes: three pieces
    EXPECT_EQ(s.write(data), data.size());
    EXPECT_EQ(pty.read_exact(data.size()), data);

    pty.write_all(test::all_byte_values());
    Bytes got;
    ASSERT_TRUE(test::wait_until([&] {
        const Bytes chunk = s.read(100);
        EXPECT_LE(chunk.size(), 100u);
        got.insert(got.end(), chunk.begin(), chunk.end());
        return got.size() >= 256;
    }));
    EXPECT_EQ(got, test::all_byte_values());
}

TEST(WinSerial, BlockingReadReturnsWithinItsTimeout) {
    Pty pty("COM36");
    WinSerial s("COM36", 9600, 8, "N", 1, false);
    s.open();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.read().empty());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
}

// The user's side stops reading: a write ends within the write time-out per piece and reports
// the short count, without an error.
TEST(WinSerial, StalledWriteReturnsShortCount) {
    Pty pty("COM37");
    WinSerial s("COM37", 9600, 8, "N", 1, true);
    s.open();
    Bytes big(1 << 20, 0x55);
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t written = s.write(big);
    EXPECT_LT(written, big.size());
    EXPECT_GT(written, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
}

TEST(WinSerial, HungUpLineIsAReadError) {
    Pty pty("COM38");
    WinSerial s("COM38", 9600, 8, "N", 1, true);
    s.open();
    pty.hang_up();
    try {
        (void)s.read();
        FAIL() << "read of a hung-up line succeeded";
    } catch (const OSError& e) {
        EXPECT_EQ(format_exception(e),
                  "OSError: [Errno 5] Ошибка чтения COM38: Input/output error");
    }
    EXPECT_TRUE(s.is_open());  // read errors leave the port open
}

// Closes race with a reader, a writer and each other; every call returns, no descriptor stays.
TEST(WinSerial, ConcurrentCloseIsSafe) {
    const std::size_t fds_before = test::open_fd_count();
    for (int round = 0; round < 20; ++round) {
        Pty pty("COM39");
        auto s = std::make_shared<WinSerial>("COM39", 9600, 8, "N", 1, true);
        s->open();
        std::atomic<bool> go{true};
        std::thread reader([&] {
            while (go) {
                try {
                    (void)s->read();
                    s->wait_readable(0.05);
                } catch (const OSError&) {
                }
            }
        });
        std::thread writer([&] {
            const Bytes chunk(512, 0xAA);
            while (go) {
                try {
                    (void)s->write(chunk);
                } catch (const OSError&) {
                }
            }
        });
        std::thread closer([&] { s->close(); });
        s->close();
        closer.join();
        go = false;
        reader.join();
        writer.join();
        EXPECT_FALSE(s->is_open());
        EXPECT_TRUE(s->read().empty());
        EXPECT_EQ(s->write(Bytes{1}), 0u);
    }
    EXPECT_EQ(test::open_fd_count(), fds_before);
}

}  // namespace
}  // namespace portolan
