// Opening a USB serial adapter: which interfaces carry the port, which bulk
// endpoints it uses, the chip's set-up, both lines low.
#include <fmt/format.h>

#include "corvane/log/log.hpp"
#include "usb_serial_control.hpp"

namespace corvane::audio {
namespace {

constexpr const char* kLog = "corvane_audio::usb::serial";

// What to claim and how control requests address the port. The pointers refer into the caller's
// descriptor list, which must outlive this. open_usb_serial takes the bulk endpoints from the last
// entry of claim.
struct Choice {
    std::vector<const UsbInterface*> claim;  // the data interface last
    std::uint16_t index = 0;
    bool multi = false;
};

IoError not_found(std::string text) { return io_error(IoKind::NotFound, std::move(text)); }

// Transfer type 2 is bulk, and address bit 7 means device to host: 0x81 is an input, 0x02 an
// output.
const UsbEndpoint* first_bulk(const UsbInterface& i, bool in) {
    for (const auto& e : i.endpoints)
        if (e.transfer == 2 && ((e.address & 0x80) != 0) == in) return &e;
    return nullptr;
}

IoResult<Choice> choose_interfaces(SerialChip chip, const std::vector<const UsbInterface*>& cands, std::uint64_t n,
                                   const std::string& desc) {
    Choice c;
    switch (chip) {
        case SerialChip::CdcAcm: {
            std::vector<const UsbInterface*> comm, data;
            for (const auto* i : cands) {
                if (i->iclass == 2 && i->subclass == 2) comm.push_back(i);
                if (i->iclass == 0x0A) data.push_back(i);
            }
            // Without a control interface the data interface stands alone and index stays 0.
            if (comm.empty()) {
                if (n >= data.size()) return not_found(fmt::format("{}: no data interface {}", desc, n));
                c.claim = {data[n]};
                return c;
            }
            if (n >= comm.size()) return not_found(fmt::format("{}: no serial port {}", desc, n));
            if (data.empty()) return not_found(fmt::format("{}: no data interface", desc));
            const UsbInterface* ci = comm[n];
            // The control interface is paired with the first data interface numbered above it:
            // with control 0 and 2 and data 1 and 3, port 1 gets 2 and 3. If none is higher, the
            // first data interface serves.
            const UsbInterface* di = data.front();
            for (const auto* d : data)
                if (d->number > ci->number) {
                    di = d;
                    break;
                }
            c.claim = {ci, di};
            c.index = ci->number;
            return c;
        }
        case SerialChip::Ftdi:
        case SerialChip::Cp210x: {
            if (n >= cands.size()) return not_found(fmt::format("{}: no port {}", desc, n));
            c.claim = {cands[n]};
            if (chip == SerialChip::Ftdi) {
                // FTDI ports are numbered from 1 in wIndex, so port 0 is sent as 1.
                c.index = static_cast<std::uint16_t>(n + 1);
                c.multi = cands.size() >= 2;
            } else {
                c.index = cands[n]->number;
            }
            return c;
        }
        case SerialChip::Ch34x:
        case SerialChip::Pl2303:
            // The first interface with bulk endpoints both ways is taken, and index stays 0.
            for (const auto* i : cands)
                if (first_bulk(*i, true) && first_bulk(*i, false)) {
                    c.claim = {i};
                    return c;
                }
            return not_found(fmt::format("{}: no bulk endpoints", desc));
    }
    return c;
}

}  // namespace

UsbSerial::~UsbSerial() {
    for (auto number : claimed) {
        // A device already gone cannot refuse more than that; nothing to do about it.
        auto released = handle->release_interface(number);
        (void)released;
    }
}

// A bad framing, an unknown chip or a missing port fails before any interface is claimed. Only the
// handle is moved out of dev; its descriptors must stay in place, since the choice and the
// endpoint pointers refer to them.
IoResult<std::shared_ptr<UsbSerial>> open_usb_serial(OpenedUsbDevice dev, std::uint64_t n, std::uint32_t baud,
                                                     SerialFraming framing) {
    unsigned data_bits = (framing >> 8) & 0xFF, stop_bits = (framing >> 16) & 0xFF;
    if (data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2)
        return io_error(IoKind::InvalidInput,
                        fmt::format("{} data bits, {} stop bits: not a serial framing", data_bits, stop_bits));
    const std::string desc = describe_usb_device(dev.device);
    std::vector<const UsbInterface*> cands;
    std::vector<std::array<std::uint8_t, 3>> triples;
    // Only alternate setting 0 is taken, so an interface with several settings counts once when
    // ports are numbered.
    for (const auto& i : dev.descriptors.interfaces)
        if (i.alternate == 0) {
            cands.push_back(&i);
            triples.push_back({i.iclass, i.subclass, i.protocol});
        }
    auto chip = serial_chip(dev.device.vid, dev.device.pid, triples);
    if (!chip) return io_error(IoKind::Unsupported, fmt::format("{}: not a USB serial device this app drives", desc));
    auto choice = TRY(choose_interfaces(*chip, cands, n, desc));
    const UsbInterface& data_if = *choice.claim.back();
    const UsbEndpoint* in = first_bulk(data_if, true);
    const UsbEndpoint* out = first_bulk(data_if, false);
    if (!in || !out) return not_found(fmt::format("{}: no bulk endpoints", desc));

    auto s = std::make_shared<UsbSerial>();
    s->name = usb_device_address(dev.device);
    s->handle = std::move(dev.handle);
    // At least 8, even when the descriptor says less, for example 0.
    s->max_packet = std::max<std::uint16_t>(in->max_packet, 8);
    s->index = choice.index;
    s->multi = choice.multi;
    s->chip = *chip;
    s->in_endpoint = in->address;
    s->out_endpoint = out->address;
    s->max_packet0 = dev.descriptors.max_packet0;
    // Claimed one by one into the record, so that a failure part-way releases
    // what was claimed when the record is dropped.
    for (const auto* i : choice.claim) {
        TRY(s->handle->claim_interface(i->number));
        s->claimed.push_back(i->number);
    }
    // Needs the interfaces claimed above; the lines are switched only once the chip's set-up has
    // succeeded.
    TRY(usb_detail::chip_setup(*s, baud, framing));
    TRY(usb_detail::set_modem_lines(*s, false, false));
    CV_INFO(kLog, "usb serial: {} ({}) at {} baud {}", desc, serial_chip_label(*chip), baud, framing_text(framing));
    return s;
}

IoResult<std::shared_ptr<UsbSerial>> open_usb_serial_port(std::string_view text, std::uint32_t baud,
                                                          SerialFraming framing) {
    return open_usb_serial_port(text, baud, framing, usb_provider());
}

IoResult<std::shared_ptr<UsbSerial>> open_usb_serial_port(std::string_view text, std::uint32_t baud,
                                                          SerialFraming framing,
                                                          const std::shared_ptr<UsbProvider>& provider) {
    // Parsed here for the port number alone; open_usb_device parses the text again for the ids and
    // the serial.
    auto addr = TRY(parse_usb_spec(text));
    auto dev = TRY(open_usb_device(text, provider));
    return open_usb_serial(std::move(dev), addr.port, baud, framing);
}

// The remembered state of RTS is sent along with the new DTR: with RTS high, switching DTR on
// sends 3 to a CDC device. The lock covers both the transfer and the update, so a concurrent RTS
// change cannot be undone by an old value. A failed transfer leaves s.dtr as it was.
IoStatus usb_serial_set_dtr(UsbSerial& s, bool on) {
    MutexLock lock(s.line_mu);
    TRY(usb_detail::set_modem_lines(s, on, s.rts));
    s.dtr = on;
    return {};
}

// Mirror of usb_serial_set_dtr: it takes the same lock, and s.rts is recorded only after the
// transfer has succeeded.
IoStatus usb_serial_set_rts(UsbSerial& s, bool on) {
    MutexLock lock(s.line_mu);
    TRY(usb_detail::set_modem_lines(s, s.dtr, on));
    s.rts = on;
    return {};
}

}  // namespace corvane::audio
