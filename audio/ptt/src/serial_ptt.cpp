#include "corvane/audio/ptt/serial_ptt.hpp"

#include <fmt/format.h>

#include "corvane/audio/usb/usb_lines.hpp"
#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

constexpr unsigned kPttBaud = 9600;
constexpr std::chrono::milliseconds kPttTimeout{100};

SerialLine other_line(SerialLine l) { return l == SerialLine::Rts ? SerialLine::Dtr : SerialLine::Rts; }

}  // namespace

const char* serial_line_name(SerialLine line) { return line == SerialLine::Rts ? "Rts" : "Dtr"; }

bool names_usb_device(std::string_view name) {
    auto t = text::trim(name);
    return t.size() >= 4 && text::ascii_lower(t.substr(0, 4)) == "usb:";
}

IoResult<std::unique_ptr<SerialPtt>> SerialPtt::open(const std::string& name, SerialLine line, bool invert, double lead,
                                                     double tail) {
    if (names_usb_device(name)) {
        // Through the USB serial driver; without a USB access facility this
        // answers that such devices are not reachable here.
        auto serial = TRY(open_usb_serial_port(name, kPttBaud, kFraming8N1));
        return over(name, usb_serial_lines(std::move(serial)), line, invert, lead, tail);
    }
    // The kernel's drop of both lines at close releases a line that keys
    // high, even when nothing of this process runs any more to do it.
    auto port = SerialPort::open(name, kPttBaud, kPttTimeout, invert ? OnClose::KeepLines : OnClose::DropLines);
    if (!port.ok()) return std::move(port).take_error();
    return over(name, std::make_unique<SerialPort>(std::move(port).value()), line, invert, lead, tail);
}

IoResult<std::unique_ptr<SerialPtt>> SerialPtt::over(std::string name, std::unique_ptr<SerialLines> lines,
                                                     SerialLine line, bool invert, double lead, double tail) {
    std::unique_ptr<SerialPtt> ptt(new SerialPtt(std::move(name), std::move(lines), line, invert, lead, tail));
    auto released = ptt->lines_->set_line(line, invert);
    if (!released.ok()) return std::move(released).take_error();  // the drop tries once more, then closes
    return ptt;
}

SerialPtt::~SerialPtt() { release(); }

IoStatus SerialPtt::key(bool on) { return lines_->set_line(line_, on != invert_); }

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
