// Push-to-talk on a serial port's RTS or DTR line, optionally inverted: the
// keying line is (keyed XOR invert), so its released level is `invert`.
#pragma once

#include <memory>
#include <string>

#include "corvane/audio/ports/serial_port.hpp"
#include "corvane/audio/ptt/ptt.hpp"

namespace corvane::audio {

// "Rts" or "Dtr", as the description writes it.
const char* serial_line_name(SerialLine line);

class SerialPtt : public Ptt {
public:
    // A name starting "usb:" (any case, after blanks) is a USB serial adapter,
    // which this program cannot reach; every other name is a system port,
    // opened as given at 9600 baud with a 100 ms time-out. The keying line is
    // set to its released level at once; when that fails the port is closed
    // and that is the error.
    static IoResult<std::unique_ptr<SerialPtt>> open(const std::string& name, SerialLine line, bool invert, double lead,
                                                     double tail);
    // The same over lines already open (the seam the tests record through).
    static IoResult<std::unique_ptr<SerialPtt>> over(std::string name, std::unique_ptr<SerialLines> lines,
                                                     SerialLine line, bool invert, double lead, double tail);

    // Sets the released level, then the port is closed.
    ~SerialPtt() override;

    IoStatus key(bool on) override;
    double lead() const override { return lead_; }
    double tail() const override { return tail_; }
    double latency() const override { return 0; }
    // "serial COM3 Rts inverted (lead 0.050 s, tail 0.020 s)"
    std::string describe() const override;
    IoResult<std::string> status() override { return describe(); }
    void note_key_at(double) override {}
    void note_release_at(double) override {}

    // Sets the line that does not key (DTR when RTS keys, and so on).
    IoStatus set_line(bool level);
    // The keying line to its released level; an error is ignored.
    void release();

    const std::string& name() const { return name_; }
    SerialLine line() const { return line_; }

private:
    SerialPtt(std::string name, std::unique_ptr<SerialLines> lines, SerialLine line, bool invert, double lead,
              double tail)
        : name_(std::move(name)), lines_(std::move(lines)), line_(line), invert_(invert), lead_(lead), tail_(tail) {}

    std::string name_;
    std::unique_ptr<SerialLines> lines_;
    SerialLine line_;
    bool invert_;
    double lead_;
    double tail_;
};

// True when the name, trimmed, begins with "usb:" in any letter case.
bool names_usb_device(std::string_view name);

}  // namespace corvane::audio
