#include "corvane/audio/ports/serial_cat_port.hpp"

#include "corvane/audio/ports/serial_port.hpp"

namespace corvane::audio {
namespace {

constexpr unsigned kCatBaud = 115200;
constexpr std::chrono::milliseconds kCatTimeout{20};

class PortReader : public CatReader {
public:
    explicit PortReader(SerialPort port) : port_(std::move(port)) {}
    IoResult<size_t> read(char* buf, size_t len) override { return port_.read(buf, len); }

private:
    SerialPort port_;
};

class PortWriter : public CatWriter {
public:
    explicit PortWriter(SerialPort port) : port_(std::move(port)) {}
    IoStatus write_all(std::string_view bytes) override { return port_.write_all(bytes); }
    // Failures here are of no particular kind, whatever the system said.
    IoResult<size_t> pending() override {
        auto n = port_.pending();
        if (!n.ok()) return io_error(IoKind::Other, n.error());
        return n;
    }
    IoStatus discard() override {
        auto r = port_.discard();
        if (!r.ok()) return io_error(IoKind::Other, r.error());
        return r;
    }

private:
    SerialPort port_;
};

IoError named(const std::string& name, const IoError& e) { return io_error(IoKind::Other, name + ": " + e.text); }

}  // namespace

IoResult<CatPort> open_com_port(const std::string& name) {
    auto port = SerialPort::open(name, kCatBaud, kCatTimeout);
    if (!port.ok()) return named(name, port.failure());
    // A port without modem lines (a pty, some adapters) still carries bytes.
    // So their refusal is no failure of the opening.
    (void)port->set_line(SerialLine::Dtr, true);
    (void)port->set_line(SerialLine::Rts, false);
    auto reader = port->try_clone();
    if (!reader.ok()) return named(name, reader.failure());
    CatPort cat;
    cat.reader = std::make_unique<PortReader>(std::move(reader).value());
    cat.writer = std::make_unique<PortWriter>(std::move(port).value());
    return cat;
}

}  // namespace corvane::audio
