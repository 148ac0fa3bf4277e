// A serial adapter named by "usb:" driven from user space through the USB
// access facility: the adapter's interfaces claimed, baud rate and framing
// set with the chip's own control requests (CDC-ACM, FTDI, CP210x, CH34x,
// PL2303), DTR and RTS switched, a bulk IN reader and a bulk OUT writer
// thread behind a `CatPort`. With no facility installed (this program),
// opening ends with the "not reachable" error of usb_access.hpp.
//
//     auto serial = TRY(open_usb_serial_port("usb:10c4:ea60", 115200, kFraming8N1));
//     TRY(usb_serial_set_dtr(*serial, true));
//     auto port = TRY(usb_cat_port(serial));
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/serial_cat_port.hpp"
#include "corvane/audio/usb/usb_access.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {

// Parity (bits 0-7: 0 N, 1 O, 2 E, 3 M, 4 S), data bits (8-15), stop bits (16-23).
using SerialFraming = std::uint32_t;
inline constexpr SerialFraming kFraming8N1 = 0x010800;
constexpr SerialFraming serial_framing(unsigned data_bits, unsigned parity, unsigned stop_bits) {
    return parity | data_bits << 8 | stop_bits << 16;
}
// "8N1"
std::string framing_text(SerialFraming f);

// One opened adapter port, shared by its users and its writer thread. The
// last holder's drop releases the claimed interfaces (errors ignored).
struct UsbSerial {
    std::vector<std::uint8_t> claimed;  // in claim order
    std::string name;                   // the device's address
    std::shared_ptr<UsbHandle> handle;
    std::uint16_t max_packet = 8;  // of the bulk IN endpoint, at least 8
    std::uint16_t index = 0;       // wIndex of the chip's requests
    bool multi = false;            // an FTDI chip with several ports
    SerialChip chip = SerialChip::CdcAcm;
    std::uint8_t in_endpoint = 0, out_endpoint = 0;
    std::uint8_t max_packet0 = 0;  // the device's endpoint 0 (PL2303 set-up)

    // Held across the transfers of one line change, so that changes from two
    // threads apply one after the other with the other line's level.
    Mutex line_mu;
    bool dtr GUARDED_BY(line_mu) = false;
    bool rts GUARDED_BY(line_mu) = false;

    ~UsbSerial();
};

IoResult<std::shared_ptr<UsbSerial>> open_usb_serial_port(std::string_view text, std::uint32_t baud,
                                                          SerialFraming framing);
IoResult<std::shared_ptr<UsbSerial>> open_usb_serial_port(std::string_view text, std::uint32_t baud,
                                                          SerialFraming framing,
                                                          const std::shared_ptr<UsbProvider>& provider);
IoResult<std::shared_ptr<UsbSerial>> open_usb_serial(OpenedUsbDevice device, std::uint64_t port, std::uint32_t baud,
                                                     SerialFraming framing);

// One line set, the other kept at its recorded level; recorded only once the
// chip took it.
IoStatus usb_serial_set_dtr(UsbSerial& s, bool on);
IoStatus usb_serial_set_rts(UsbSerial& s, bool on);

// The reader (20 ms per read; FTDI status bytes stripped) and the writer
// thread "corvane-usb-out" (64 bytes a transfer, one in flight).
IoResult<CatPort> usb_cat_port(const std::shared_ptr<UsbSerial>& s);
IoResult<std::unique_ptr<CatWriter>> spawn_usb_writer(const std::shared_ptr<UsbSerial>& s);

// The FTDI baud divisor (eighths of a 3 MHz clock, in the chip's code); baud > 0.
std::uint32_t ftdi_divisor(std::uint32_t baud);
// The wIndex values of the two CH34x baud writes (registers 0x1312, 0x0F2C).
IoResult<std::pair<std::uint16_t, std::uint16_t>> ch34x_baud_words(std::uint32_t baud);

}  // namespace corvane::audio
