// The (tr)uSDX CAT dialect: two-letter commands ended by ";" on one serial
// line that also carries the radio's audio stream when it streams. Two
// hardware tests use it: a check that asks the radio who it is, its VFO A
// frequency, its mode and its status and sums the answers up in one line,
// and a push-to-talk test that keys by CAT while feeding silence, then
// returns to receive.
//
//     auto line = TRY(trusdx_check("/dev/ttyUSB0"));
//     // "/dev/ttyUSB0: the (tr)uSDX answered: ID 020, VFO A 7.074000 MHz, mode USB"
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/audio/ports/serial_cat_port.hpp"
#include "corvane/io_error.hpp"

namespace corvane::audio {

class UsbProvider;  // usb_access.hpp

// Cuts the bytes from the radio into answers; stream data (audio after
// "US", or more than 64 bytes without ";") goes nowhere until the next ";".
class TrusdxReader {
public:
    void feed(std::string_view bytes);
    // The answers formed since the last take, trimmed, invalid UTF-8 replaced.
    std::vector<std::string> take_answers();

private:
    std::string text_;
    bool streaming_ = false;
    std::vector<std::string> answers_;
};

// A "usb:" address through the USB serial driver (DTR on, RTS off), anything
// else, unchanged, as a serial port at 115200 8N1.
IoResult<CatPort> open_trusdx_port(const std::string& name);
// The same with the USB access facility given (tests hand in a fake).
IoResult<CatPort> open_trusdx_port(const std::string& name, const std::shared_ptr<UsbProvider>& usb);

// ";UA0;", 0.1 s whose answers are dropped, then ";ID;FA;MD;IF;" and the
// answers until `timeout` or an IF answer.
IoResult<std::vector<std::string>> trusdx_query(CatPort& port, std::chrono::duration<double> timeout);

// "ID 020, VFO A 7.074000 MHz, mode USB"; nothing when no answer told anything.
std::optional<std::string> trusdx_summary(const std::vector<std::string>& answers);
// "{name}: the (tr)uSDX answered: {summary}", else the "unexpected answer"
// or "no answer to ID;FA;MD;IF;" error.
IoResult<std::string> trusdx_report(const std::string& name, const std::vector<std::string>& answers);

// Open, query for 1 s, report; the line is closed afterwards.
IoResult<std::string> trusdx_check(const std::string& name,
                                   std::chrono::duration<double> timeout = std::chrono::seconds(1));

// ";UA0;;TX0;", `seconds` of silence (0x80 at 11,520 bytes/s, at most 40 ms
// ahead), at most 0.4 s for the line to drain, then ";RX;". When the silence
// or the drain fails, ";RX;" is still tried once before the error returns,
// so that a radio whose line still listens is not left transmitting.
IoStatus trusdx_key_with_silence(CatWriter& writer, double seconds);

// "{name}: keyed by CAT (TX0) for 1 s with silence, then RX"
IoResult<std::string> trusdx_ptt_test(const std::string& name, double seconds);

}  // namespace corvane::audio
