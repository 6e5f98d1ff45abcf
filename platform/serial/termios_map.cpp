/*
 * Maps line settings between a DCB and a termios in both directions, working only on the two
 * structures and never on a device. Both directions search the same speed table. Reading a termios
 * accepts whatever it holds and reports a speed outside the table as 0. Building one checks each
 * code first, so a refused DCB leaves the termios untouched, then starts from raw mode and adds
 * what was asked.
 */
#include "platform/serial/termios_map.h"

#include <cerrno>
#include <iterator>

namespace portolan::platform::comm {

namespace {

struct Speed {
    std::uint32_t baud;
    speed_t code;
};

// A speed_t code need not equal its rate in numbers, so both directions look it up here. A rate
// without an entry cannot be set.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

}  // namespace

void dcb_from_termios(const termios& tio, DCB& dcb) {
    const speed_t code = cfgetospeed(&tio);
    // Stays 0 for a code outside the table. Such a DCB cannot be passed back unchanged:
    // termios_from_dcb finds no entry for 0 and refuses it.
    dcb.BaudRate = 0;
    for (const Speed& s : kSpeeds) {
        if (s.code == code) {
            dcb.BaudRate = s.baud;
        }
    }
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            dcb.ByteSize = 5;
            break;
        case CS6:
            dcb.ByteSize = 6;
            break;
        case CS7:
            dcb.ByteSize = 7;
            break;
        default:
            dcb.ByteSize = 8;
            break;
    }
    // CMSPAR has to be tested before odd and even, because it changes what PARODD selects: a
    // parity bit fixed at 1 (mark) or 0 (space).
    if ((tio.c_cflag & PARENB) == 0) {
        dcb.Parity = NOPARITY;
    } else if ((tio.c_cflag & CMSPAR) != 0) {
        dcb.Parity = (tio.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.Parity = (tio.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    dcb.StopBits = (tio.c_cflag & CSTOPB) != 0 ? TWOSTOPBITS : ONESTOPBIT;
    // A terminal is always binary. Software flow control is never reported: a byte bridge must
    // pass XON and XOFF like any other byte, whatever mode a terminal was left in.
    dcb.Flags = DCB_FBINARY;
    if ((tio.c_iflag & INPCK) != 0) {
        dcb.Flags |= DCB_FPARITY;
    }
    if ((tio.c_cflag & CRTSCTS) != 0) {
        dcb.Flags |= DCB_FOUTXCTSFLOW | DCB_RTS_CONTROL_HANDSHAKE;
    }
    dcb.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    dcb.EofChar = static_cast<char>(tio.c_cc[VEOF]);
}

bool termios_from_dcb(const DCB& dcb, termios& tio) {
    speed_t code = 0;
    bool known = false;
    for (const Speed& s : kSpeeds) {
        if (s.baud == dcb.BaudRate) {
            code = s.code;
            known = true;
        }
    }
    tcflag_t size = 0;
    switch (dcb.ByteSize) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            known = false;
    }
    // A bad character size also arrives here, through `known`. Stop-bit code 1 is refused because
    // CSTOPB can only tell one from two.
    if (!known || dcb.Parity > SPACEPARITY ||
        (dcb.StopBits != ONESTOPBIT && dcb.StopBits != TWOSTOPBITS)) {
        errno = EINVAL;
        return false;
    }
    // Must come before the flag changes below: it sets eight bits and clears PARENB, which would
    // undo the requested size and parity.
    cfmakeraw(&tio);
    cfsetispeed(&tio, code);
    cfsetospeed(&tio, code);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    tio.c_cflag |= size | CLOCAL | CREAD;
    // MARKPARITY, for example, gives PARENB, PARODD and CMSPAR together, which dcb_from_termios
    // reads back as MARKPARITY.
    if (dcb.Parity != NOPARITY) {
        tio.c_cflag |= PARENB;
        if (dcb.Parity == ODDPARITY || dcb.Parity == MARKPARITY) {
            tio.c_cflag |= PARODD;
        }
        if (dcb.Parity == MARKPARITY || dcb.Parity == SPACEPARITY) {
            tio.c_cflag |= CMSPAR;
        }
    }
    if (dcb.StopBits == TWOSTOPBITS) {
        tio.c_cflag |= CSTOPB;
    }
    // cfmakeraw leaves INPCK, IXOFF and IXANY as they were, so they are cleared explicitly.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if ((dcb.Flags & DCB_FPARITY) != 0) {
        tio.c_iflag |= INPCK;
    }
    if ((dcb.Flags & DCB_FOUTXCTSFLOW) != 0) {
        tio.c_cflag |= CRTSCTS;
    }
    // Reads never block in the kernel: the calls wait with poll, so a close can wake them. With
    // VMIN 1 an empty non-blocking read is EAGAIN, and a read of 0 bytes means the line hung up.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return true;
}

}  // namespace portolan::platform::comm
