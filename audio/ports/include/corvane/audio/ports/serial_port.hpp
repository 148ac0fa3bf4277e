// A serial port over termios: opened without becoming the controlling
// terminal, exclusive (TIOCEXCL: no second opener but root), raw 8N1 without
// flow control. HUPCL decides what the kernel does to RTS and DTR when the
// port closes, also when the process dies in a way no handler sees (SIGKILL,
// the out-of-memory killer): a port keying on a line that is high when keyed
// keeps HUPCL, so the kernel's drop releases it; one keying on an inverted
// line clears it, since the drop would key. Linux raises both lines when a
// port opens; the callers set the keying line to its released level at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "corvane/io_error.hpp"

namespace corvane::audio {

enum class SerialLine { Rts, Dtr };

// What closing the port does to RTS and DTR: left as they are (HUPCL
// cleared), or dropped by the kernel (HUPCL set).
enum class OnClose { KeepLines, DropLines };

// The modem-control lines of an open port. The seam through which the
// push-to-talk sets them; ptys have no modem lines, so tests record here.
class SerialLines {
public:
    virtual ~SerialLines() = default;
    // Asserts (high) or clears (low) one line.
    virtual IoStatus set_line(SerialLine line, bool high) = 0;
};

class SerialPort : public SerialLines {
public:
    // Opens `path` exactly as given at `baud` (9600 or 115200 and the other
    // standard rates). `timeout` bounds each read and write. The error is the
    // system's text alone ("No such file or directory (os error 2)").
    static IoResult<SerialPort> open(const std::string& path, unsigned baud, std::chrono::milliseconds timeout,
                                     OnClose on_close = OnClose::KeepLines);

    SerialPort() = default;
    ~SerialPort() override;
    SerialPort(SerialPort&& other) noexcept;
    SerialPort& operator=(SerialPort&& other) noexcept;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int fd() const { return fd_; }

    // TIOCMBIS / TIOCMBIC.
    IoStatus set_line(SerialLine line, bool high) override;

    // A second descriptor of the same open port (for a reader beside a writer).
    IoResult<SerialPort> try_clone() const;

    // Waits up to the time-out; nothing in time is 0 bytes, not an error. A
    // port whose far end is gone is "serial port closed" (unexpected end).
    IoResult<size_t> read(char* buf, size_t len);
    // All of the bytes; a write that cannot go on within the time-out fails.
    IoStatus write_all(std::string_view bytes);
    // Bytes still in the driver's output queue (TIOCOUTQ).
    IoResult<size_t> pending() const;
    // Drops what the driver's output queue holds (tcflush TCOFLUSH).
    IoStatus discard();

private:
    SerialPort(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
    int fd_ = -1;
    std::chrono::milliseconds timeout_{0};
};

}  // namespace corvane::audio
