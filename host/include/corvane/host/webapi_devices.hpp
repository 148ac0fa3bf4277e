// The bodies of the device list and hardware test commands, shared by the
// desktop commands and the web API: each test opens its device, keys it for
// one second where asked, releases it and closes it before it answers. While
// it keys, its push-to-talk is in the registry (no limit), so a crash or the
// program's exit releases it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/audio/ports/serial_ports.hpp"
#include "corvane/audio/ptt/rigctld_ptt.hpp"
#include "corvane/audio/ptt/serial_ptt.hpp"
#include "corvane/base/result.hpp"

namespace corvane::host::webapi {

// How long a test keeps the transmitter keyed (a parameter for the tests).
inline constexpr std::chrono::milliseconds kTestHold{1000};

// The system's ports: "usb:" names first, then descriptions beginning "USB",
// then the rest; within a group in natural order of the name (COM2 before
// COM10); equal keys keep the enumeration order.
std::vector<audio::PortListEntry> list_serial();
void sort_serial_naturally(std::vector<audio::PortListEntry>& ports);
// The names alone, in that order (the answer of list_serial).
std::vector<std::string> list_serial_names();

// Opens the serial push-to-talk of a test (lead and tail 0); a seam for the
// tests, since ptys have no modem lines.
using SerialPttOpener = std::function<IoResult<std::unique_ptr<audio::SerialPtt>>(const std::string& port,
                                                                                  audio::SerialLine line, bool invert)>;
IoResult<std::unique_ptr<audio::SerialPtt>> open_serial_ptt(const std::string& port, audio::SerialLine line,
                                                            bool invert);

// Keys the port's line ("dtr" selects DTR, any other text RTS) for the hold,
// with the other line held low: "{port}: DTR keyed for 1 s".
Result<std::string> test_serial(const std::string& port, const std::string& line, bool invert,
                                std::chrono::milliseconds hold = kTestHold,
                                const SerialPttOpener& open = open_serial_ptt);

// Opens the card (and keys the pin for the hold when asked):
// "{label}: GPIO{n} released" or "{label}: GPIO{n} keyed for 1 s".
Result<std::string> test_cm108(const std::string& device, std::uint8_t gpio, bool key,
                               std::chrono::milliseconds hold = kTestHold,
                               audio::HidBackend& hid = audio::system_hid());

// Asks the frequency ("f", unchecked) and, when asked, keys for the hold:
// "rigctld answered: frequency {} Hz, round trip {:.1} ms[; keyed for 1 s]".
// "T 0" always follows "T 1", even when "T 1" failed or its answer timed out.
Result<std::string> test_rigctld(const std::string& addr, bool key, std::chrono::milliseconds hold = kTestHold,
                                 audio::RigctldLimits limits = {});

}  // namespace corvane::host::webapi
