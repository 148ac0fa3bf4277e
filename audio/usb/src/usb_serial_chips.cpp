// What each chip family is sent to set it up and to switch its lines: the
// whole of it (no flow control, break or modem-status reading).
#include <fmt/format.h>

#include <array>

#include "usb_serial_control.hpp"

namespace corvane::audio {
namespace usb_detail {
namespace {

constexpr auto kTimeout = std::chrono::seconds(1);
// Request type bytes: bit 7 means device to host, 0x40 marks a vendor request and 0x20 a class
// request, and a low 1 addresses an interface instead of the whole device.
constexpr std::uint8_t kVendorOut = 0x40, kClassOut = 0x21, kCp210xOut = 0x41, kVendorIn = 0xC0;

// A framing packs parity in the low byte, data bits in the next and stop bits in the third:
// 0x010800 is 8N1.
unsigned parity_of(SerialFraming f) { return f & 0xFF; }
unsigned data_bits_of(SerialFraming f) { return (f >> 8) & 0xFF; }
bool two_stop_bits(SerialFraming f) { return ((f >> 16) & 0xFF) == 2; }

IoError control_error(const UsbSerial& s, std::uint8_t request, IoError e) {
    return IoError(e.kind, fmt::format("{}: control {:#04x}: {}", s.name, request, e.text), e.os_code);
}

// Seven bytes, the baud rate first and little-endian: 115200 at 8N1 is 00 c2 01 00, then 00 for
// one stop bit, 00 for no parity and 08 data bits. pl2303_setup ends with the same request.
IoStatus cdc_set_line_coding(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    std::array<std::uint8_t, 7> coding{static_cast<std::uint8_t>(baud),
                                       static_cast<std::uint8_t>(baud >> 8),
                                       static_cast<std::uint8_t>(baud >> 16),
                                       static_cast<std::uint8_t>(baud >> 24),
                                       static_cast<std::uint8_t>(two_stop_bits(f) ? 2 : 0),
                                       static_cast<std::uint8_t>(parity_of(f)),
                                       static_cast<std::uint8_t>(data_bits_of(f))};
    return control_out(s, kClassOut, 0x20, 0, s.index, coding);
}

IoStatus ftdi_setup(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    // The divisor divides by the baud rate; every caller passes 9600 or 115200.
    if (baud == 0) return io_error(IoKind::InvalidInput, "0 baud: not a baud rate");
    // Data bits sit in the low byte, parity from bit 8, stop bits from bit 11: 8N1 gives 0x0008,
    // 7E2 gives 0x1207.
    auto format = static_cast<std::uint16_t>(data_bits_of(f) + parity_of(f) * 256 + (two_stop_bits(f) ? 0x1000 : 0));
    TRY(control_out(s, kVendorOut, 0x00, 0, s.index));  // reset
    TRY(control_out(s, kVendorOut, 0x04, format, s.index));
    TRY(control_out(s, kVendorOut, 0x02, 0, s.index));  // no flow control
    TRY(control_out(s, kVendorOut, 0x09, 1, s.index));  // latency timer 1 ms
    std::uint32_t div = ftdi_divisor(baud);
    // A multi-port chip carries the divisor's bit 16 in wIndex's high byte, beside the port.
    auto index = static_cast<std::uint16_t>(s.multi ? ((div >> 8) & 0xFF00) + s.index : div >> 16);
    return control_out(s, kVendorOut, 0x03, static_cast<std::uint16_t>(div & 0xFFFF), index);
}

IoStatus cp210x_setup(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    TRY(control_out(s, kCp210xOut, 0x00, 1, s.index));  // enable the interface
    std::array<std::uint8_t, 4> rate{static_cast<std::uint8_t>(baud), static_cast<std::uint8_t>(baud >> 8),
                                     static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 24)};
    TRY(control_out(s, kCp210xOut, 0x1E, 0, s.index, rate));
    // Data bits sit in the high byte, parity from bit 4, stop bits lowest: 8N1 gives 0x0800, 8E2
    // gives 0x0822.
    auto line = static_cast<std::uint16_t>(data_bits_of(f) * 256 + parity_of(f) * 16 + (two_stop_bits(f) ? 2 : 0));
    return control_out(s, kCp210xOut, 0x03, line, s.index);
}

IoStatus ch34x_set_baud(UsbSerial& s, std::uint32_t baud) {
    auto [first, second] = TRY(ch34x_baud_words(baud));
    // The registers are named in wValue and their contents travel in wIndex, so the transfer has
    // no data bytes.
    TRY(control_out(s, kVendorOut, 0x9A, 0x1312, first));
    return control_out(s, kVendorOut, 0x9A, 0x0F2C, second);
}

IoStatus ch34x_setup(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    static constexpr std::uint8_t kParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
    TRY(control_in(s, 0x5F, 0, 2));               // read version
    TRY(control_out(s, kVendorOut, 0xA1, 0, 0));  // serial init
    TRY(ch34x_set_baud(s, baud));
    TRY(control_in(s, 0x95, 0x2518, 2));
    unsigned p = parity_of(f);
    // The subtraction needs at least 5 data bits, which open_usb_serial checks before it gets
    // here. 8N1 gives 0xC3, 7E2 gives 0xDE; a parity above 4 is sent as none.
    auto lcr = static_cast<std::uint16_t>(0xC0 + (data_bits_of(f) - 5) + (p < 5 ? kParityBits[p] : 0) +
                                          (two_stop_bits(f) ? 0x04 : 0));
    TRY(control_out(s, kVendorOut, 0x9A, 0x2518, lcr));
    TRY(control_in(s, 0x95, 0x0706, 2));
    TRY(control_out(s, kVendorOut, 0xA1, 0x501F, 0xD90A));
    return ch34x_set_baud(s, baud);
}

// The reads and writes form a fixed opening sequence. The answers are thrown away, but a failed
// transfer ends the set-up. Of these writes only the one to 2 depends on the device, through its
// endpoint 0 packet size.
IoStatus pl2303_setup(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    auto read = [&](std::uint16_t value) { return control_in(s, 0x01, value, 1); };
    auto write = [&](std::uint16_t value, std::uint16_t index) {
        return control_out(s, kVendorOut, 0x01, value, index);
    };
    TRY(read(0x8484));
    TRY(write(0x0404, 0));
    TRY(read(0x8484));
    TRY(read(0x8383));
    TRY(read(0x8484));
    TRY(write(0x0404, 1));
    TRY(read(0x8484));
    TRY(read(0x8383));
    TRY(write(0, 1));
    TRY(write(1, 0));
    TRY(write(2, s.max_packet0 == 64 ? 0x44 : 0x24));
    return cdc_set_line_coding(s, baud, f);
}

}  // namespace

IoStatus control_out(UsbSerial& s, std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                     std::span<const std::uint8_t> data) {
    auto r = s.handle->control_out(usb_setup(type, request, value, index), data, kTimeout);
    if (!r.ok()) return control_error(s, request, std::move(r).take_error());
    return {};
}

IoStatus control_in(UsbSerial& s, std::uint8_t request, std::uint16_t value, std::uint16_t length) {
    std::vector<std::uint8_t> answer(length);
    auto r = s.handle->control_in(usb_setup(kVendorIn, request, value, 0), answer, kTimeout);
    if (!r.ok()) return control_error(s, request, std::move(r).take_error());
    return {};
}

IoStatus chip_setup(UsbSerial& s, std::uint32_t baud, SerialFraming f) {
    switch (s.chip) {
        case SerialChip::CdcAcm: return cdc_set_line_coding(s, baud, f);
        case SerialChip::Ftdi: return ftdi_setup(s, baud, f);
        case SerialChip::Cp210x: return cp210x_setup(s, baud, f);
        case SerialChip::Ch34x: return ch34x_setup(s, baud, f);
        case SerialChip::Pl2303: return pl2303_setup(s, baud, f);
    }
    return {};
}

// Both lines are passed because the CDC, CP210x and CH34x requests carry them in one word. The
// high byte of the FTDI and CP210x words is a mask of the lines to change. For DTR on and RTS off,
// FTDI gets 0x0101 and then 0x0200, CP210x gets 0x0301 and CH34x 0xFFDF. If the second FTDI
// transfer fails, DTR has already changed.
IoStatus set_modem_lines(UsbSerial& s, bool dtr, bool rts) {
    const unsigned d = dtr, r = rts;
    switch (s.chip) {
        case SerialChip::CdcAcm:
        case SerialChip::Pl2303: return control_out(s, kClassOut, 0x22, static_cast<std::uint16_t>(d + 2 * r), s.index);
        case SerialChip::Ftdi:
            TRY(control_out(s, kVendorOut, 0x01, static_cast<std::uint16_t>(0x0100 + d), s.index));
            return control_out(s, kVendorOut, 0x01, static_cast<std::uint16_t>(0x0200 + 2 * r), s.index);
        case SerialChip::Cp210x:
            return control_out(s, kCp210xOut, 0x07, static_cast<std::uint16_t>(0x0300 + d + 2 * r), s.index);
        case SerialChip::Ch34x:
            // The chip's lines are active low in this register.
            return control_out(s, kVendorOut, 0xA4, static_cast<std::uint16_t>(~(0x20 * d + 0x40 * r)), 0);
    }
    return {};
}

}  // namespace usb_detail

// The divisor is 3 MHz / baud, counted in eighths and rounded to the nearest. The whole part goes
// in the low bits, the eighths as a code from bit 14 up. For 9600 baud d is 2500: whole part 312,
// remainder 4 with code 1, result 0x4138. The baud rate must not be 0, which ftdi_setup checks.
std::uint32_t ftdi_divisor(std::uint32_t baud) {
    static constexpr std::uint32_t kEighthCode[] = {0, 3, 2, 4, 1, 5, 6, 7};
    std::uint32_t d = (48'000'000u + baud) / (2 * baud);
    std::uint32_t result = (d >> 3) | kEighthCode[d & 7] << 14;
    // The chip's own codes for the two fastest rates (3 and 2 Mbaud).
    if (result == 1) return 0;
    if (result == 0x4001) return 1;
    return result;
}

// The rate limits keep the factor below 0x10000, each slower prescaler dividing f by a further 8.
// 115200 baud: f is 13304, the factor word 0xCC08, the pair 0xCC83 and 0x0008. 9600 baud: f is
// 159648, the factor 19956, the pair 0xB282 and 0x000C.
IoResult<std::pair<std::uint16_t, std::uint16_t>> ch34x_baud_words(std::uint32_t baud) {
    std::uint8_t prescaler;
    std::uint16_t factor_word;
    // This rate has a fixed pair, 0xF387 and 0, in place of a computed factor.
    if (baud == 921600) {
        prescaler = 0x87;
        factor_word = 0xF300;
    } else {
        // A rate of 0 is replaced by 1 only to avoid dividing by zero; it still ends in the
        // too-slow error below.
        std::uint32_t f = 1'532'620'800u / (baud == 0 ? 1 : baud);
        std::uint32_t factor;
        if (baud >= 23392) {
            prescaler = 0x83, factor = f;
        } else if (baud >= 2924) {
            prescaler = 0x82, factor = f >> 3;
        } else if (baud >= 366) {
            prescaler = 0x81, factor = f >> 6;
        } else if (baud >= 46) {
            prescaler = 0x80, factor = f >> 9;
        } else {
            return io_error(IoKind::InvalidInput, fmt::format("{} baud is too slow for a CH34x", baud));
        }
        factor_word = static_cast<std::uint16_t>(0x10000 - factor);
    }
    return std::pair{static_cast<std::uint16_t>((factor_word & 0xFF00) + prescaler),
                     static_cast<std::uint16_t>(factor_word & 0xFF)};
}

// 0x010800 reads 8N1; a parity above 4 shows as a question mark.
std::string framing_text(SerialFraming f) {
    static constexpr char kLetters[] = "NOEMS";
    unsigned p = f & 0xFF;
    return fmt::format("{}{}{}", (f >> 8) & 0xFF, p < 5 ? kLetters[p] : '?', (f >> 16) & 0xFF);
}

}  // namespace corvane::audio
