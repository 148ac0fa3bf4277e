/*
 * Runs a serial line over a non-blocking descriptor, with poll as the timer. open takes the tty
 * exclusively and sets it raw before it returns the port; a clone shares that same open tty, so
 * one object can read while the other writes. Each SerialPort owns one descriptor, -1 meaning
 * moved from, and closes it in its destructor.
 */
#include "corvane/audio/ports/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane::audio {
namespace {

// B0 marks a rate outside the table; to termios it means hang up, so open must turn it away before
// it reaches cfsetospeed.
speed_t speed_of(unsigned baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}

// poll takes a negative time as forever and zero as no wait, so both become 1 ms.
int poll_ms(std::chrono::milliseconds t) { return t.count() > 0 ? static_cast<int>(t.count()) : 1; }

IoError closed() { return io_error(IoKind::UnexpectedEof, "serial port closed"); }

}  // namespace

IoResult<SerialPort> SerialPort::open(const std::string& path, unsigned baud, std::chrono::milliseconds timeout,
                                      OnClose on_close) {
    speed_t speed = speed_of(baud);
    if (speed == B0) return io_error(IoKind::InvalidInput, "unsupported baud rate " + std::to_string(baud));
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    // From here port owns fd, so the error returns below close it; the error is built from errno
    // before that close runs.
    SerialPort port(fd, timeout);
    if (ioctl(fd, TIOCEXCL) != 0) return last_os_error();
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) return last_os_error();
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    if (on_close == OnClose::DropLines) tio.c_cflag |= HUPCL;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;  // reads wait in poll, which has finer steps than VTIME's 0.1 s
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return last_os_error();
    return port;
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) ::close(fd_);
}
SerialPort::SerialPort(SerialPort&& o) noexcept : fd_(std::exchange(o.fd_, -1)), timeout_(o.timeout_) {}
SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
        timeout_ = o.timeout_;
    }
    return *this;
}

IoStatus SerialPort::set_line(SerialLine line, bool high) {
    int bits = line == SerialLine::Rts ? TIOCM_RTS : TIOCM_DTR;
    if (ioctl(fd_, high ? TIOCMBIS : TIOCMBIC, &bits) != 0) return last_os_error();
    return {};
}

IoResult<SerialPort> SerialPort::try_clone() const {
    int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return last_os_error();
    return SerialPort(fd, timeout_);
}

// Zero means that nothing came in time, not the end. With VMIN and VTIME at 0 a bare read also
// gives 0 when the queue is empty, so poll must report the port ready first; only then can 0 from
// ::read be taken as closed.
IoResult<size_t> SerialPort::read(char* buf, size_t len) {
    pollfd p{fd_, POLLIN, 0};
    int n = ::poll(&p, 1, poll_ms(timeout_));
    if (n < 0) return errno == EINTR ? IoResult<size_t>(size_t{0}) : IoResult<size_t>(last_os_error());
    if (n == 0) return size_t{0};
    ssize_t got = ::read(fd_, buf, len);
    if (got > 0) return static_cast<size_t>(got);
    if (got == 0) return closed();
    if (errno == EAGAIN || errno == EINTR) return size_t{0};
    if (errno == EIO) return closed();  // a pty whose other side has closed
    return last_os_error();
}

// The time limit covers each wait for room, not the whole text, so a slow line that keeps moving
// does not time out. On an error part of the bytes may already have been written.
IoStatus SerialPort::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return errno == EIO ? IoStatus(closed()) : IoStatus(last_os_error());
        pollfd p{fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, poll_ms(timeout_));
        if (r == 0) return io_error(IoKind::TimedOut, "serial write timed out");
        if (r < 0 && errno != EINTR) return last_os_error();
    }
    return {};
}

IoResult<size_t> SerialPort::pending() const {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return last_os_error();
    return static_cast<size_t>(queued);
}

IoStatus SerialPort::discard() {
    if (tcflush(fd_, TCOFLUSH) != 0) return last_os_error();
    return {};
}

}  // namespace corvane::audio
