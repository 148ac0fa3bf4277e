/*
 * Keys a transmitter through one control line of a serial port, RTS or DTR, and leaves the other
 * line free for separate use. Opening sets the keying line to its idle level at once, key()
 * switches it, and destruction puts it back to idle before the port object goes. Inversion is
 * applied on the keying line alone.
 */
#include "corvane/audio/serial_ptt.hpp"

#include <fmt/format.h>

#include "corvane/text.hpp"

namespace corvane::audio {
namespace {

constexpr unsigned kPttBaud = 9600;
constexpr std::chrono::milliseconds kPttTimeout{100};

SerialLine other_line(SerialLine l) { return l == SerialLine::Rts ? SerialLine::Dtr : SerialLine::Rts; }

}  // namespace

const char* serial_line_name(SerialLine line) { return line == SerialLine::Rts ? "Rts" : "Dtr"; }

// Ignores surrounding blanks and letter case, so " USB:" matches; the length test keeps shorter
// names out.
bool names_usb_device(std::string_view name) {
    auto t = text::trim(name);
    return t.size() >= 4 && text::ascii_lower(t.substr(0, 4)) == "usb:";
}

IoError usb_unreachable() {
    return io_error(IoKind::Other, "USB devices by usb:VVVV:PPPP are not reachable on this platform");
}

IoResult<std::unique_ptr<SerialPtt>> SerialPtt::open(const std::string& name, SerialLine line, bool invert, double lead,
                                                     double tail) {
    if (names_usb_device(name)) return usb_unreachable();
    auto port = TRY(SerialPort::open(name, kPttBaud, kPttTimeout));
    return over(name, std::make_unique<SerialPort>(std::move(port)), line, invert, lead, tail);
}

IoResult<std::unique_ptr<SerialPtt>> SerialPtt::over(std::string name, std::unique_ptr<SerialLines> lines,
                                                     SerialLine line, bool invert, double lead, double tail) {
    // Owned before the first line change, so that a failing set_line() still runs the destructor
    // and its release().
    std::unique_ptr<SerialPtt> ptt(new SerialPtt(std::move(name), std::move(lines), line, invert, lead, tail));
    TRY(ptt->lines_->set_line(line, invert));  // on a refusal the drop tries once more, then closes
    return ptt;
}

SerialPtt::~SerialPtt() { release(); }

// Normally on gives a high level and off a low one; inverted, on gives low and off gives high.
IoStatus SerialPtt::key(bool on) { return lines_->set_line(line_, on != invert_); }

// Sets the same level as key(false), so calling it repeatedly does no harm.
void SerialPtt::release() {
    auto r = lines_->set_line(line_, invert_);
    (void)r;  // nothing more can be done here; the opening reports its own failure
}

IoStatus SerialPtt::set_line(bool level) { return lines_->set_line(other_line(line_), level); }

std::string SerialPtt::describe() const {
    return fmt::format("serial {} {}{} (lead {:.3f} s, tail {:.3f} s)", name_, serial_line_name(line_),
                       invert_ ? " inverted" : "", lead_, tail_);
}

}  // namespace corvane::audio
