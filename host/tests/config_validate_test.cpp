/*
 * Feeds validate_config a table of small departures from the default Config and compares the
 * result with the exact error text, or with success. rules() builds the table and the first test
 * walks it, giving each row a newly built Config, so no row depends on another. Since validation
 * answers with one message, a row that breaks two rules shows which check runs first. The second
 * test holds that validation leaves its input as it was, even where it accepts loosely written
 * values. Any change to wording, limits or check order therefore has to be made here too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "corvane/host/config.hpp"
#include "corvane/host/config_validate.hpp"
#include "corvane/web/bind_addr.hpp"

namespace corvane::host {
namespace {

// One case: an edit to the default configuration and the answer expected for it. Rows are filled
// by position, so moving or inserting a field means touching the whole table.
struct Rule {
    // Label printed when a row fails; nothing compares it. The leading number groups the rows of
    // one rule, and the two "toml range" labels go without one.
    const char* what;
    // Takes the Config by reference and edits the caller's object in place. std::function gives
    // the lambdas, each of its own type, one common type that a vector can hold.
    std::function<void(Config&)> change;
    // A std::string rather than a pointer, because the "4 bind" row puts its text together at run
    // time from the error parse_bind_addr returns. That row thus follows the parser's wording
    // instead of repeating it.
    std::string message;  // empty: the configuration passes
};

// NaN compares false with every bound, so a range check written as "below the minimum or above the
// maximum" would let it through. The rows for client_gone_wait and rig.poll use it to hold that
// NaN is refused and printed as "NaN".
const double kNaN = std::nan("");

// One row per rule in the order validation runs them, and the edges that
// matter; each row starts from the default configuration.
std::vector<Rule> rules() {
    // Limits come in pairs where the edge matters: 300 passes and 300.5 fails, retries 255 passes
    // and 256 fails. Rows with two faults pin the order: bandwidth 1000 together with the call "x"
    // must answer with the bandwidth text, and control "read" with split "bogus" must answer with
    // the control text. Other rows set several fields only to get past earlier checks, so a
    // reordered rule can break rows that look unrelated. Several assignments in one lambda are
    // joined by the comma operator, which runs them left to right.
    return {
        {"default passes", [](Config&) {}, ""},
        {"1 new_client", [](Config& c) { c.host.new_client = "Replace"; },
         "host.new_client \"Replace\" (replace, reject)"},
        {"1 reject", [](Config& c) { c.host.new_client = "reject"; }, ""},
        {"2 on_client_gone", [](Config& c) { c.host.on_client_gone = "stay"; },
         "host.on_client_gone \"stay\" (disconnect, keep)"},
        {"3 wait 300", [](Config& c) { c.host.client_gone_wait = 300; }, ""},
        {"3 wait 300.5", [](Config& c) { c.host.client_gone_wait = 300.5; }, "host.client_gone_wait 300.5 (0-300 s)"},
        {"3 wait NaN", [](Config& c) { c.host.client_gone_wait = kNaN; }, "host.client_gone_wait NaN (0-300 s)"},
        {"3 wait negative", [](Config& c) { c.host.client_gone_wait = -1; }, "host.client_gone_wait -1 (0-300 s)"},
        {"4 port off", [](Config& c) { c.host.status_port = 0, c.host.status_bind = "not a host"; }, ""},
        {"4 bind", [](Config& c) { c.host.status_bind = "not a host"; },
         "host.status_bind: " + web::parse_bind_addr("not a host", 8320).error()},
        {"4 loopback", [](Config& c) { c.host.status_bind = "[::1]"; }, ""},
        {"5 bandwidth", [](Config& c) { c.modem.bandwidth = 1000; }, "modem.bandwidth 1000 (500, 2300 or 2750)"},
        {"5 before 65", [](Config& c) { c.modem.bandwidth = 1000, c.station.mycalls = {"x"}; },
         "modem.bandwidth 1000 (500, 2300 or 2750)"},
        {"6 compression", [](Config& c) { c.modem.compression = "text"; },
         "modem.compression \"text\" (OFF, TEXT, FILES)"},
        {"7 engine", [](Config& c) { c.modem.engine = "Modem"; }, "modem.engine \"Modem\" (modem, stub)"},
        {"8 retries 0", [](Config& c) { c.modem.retries = 0; }, "modem.retries 0 (1-255)"},
        {"8 retries 255", [](Config& c) { c.modem.retries = 255; }, ""},
        {"8 retries 256", [](Config& c) { c.modem.retries = 256; }, "modem.retries 256 (1-255)"},
        {"9 fm_retries", [](Config& c) { c.modem.fm_retries = 300; }, "modem.fm_retries 300 (1-255)"},
        {"10 mode", [](Config& c) { c.modem.mode = "FM"; }, "modem.mode \"FM\" (hf, fm)"},
        {"11 fm_bandwidth", [](Config& c) { c.modem.fm_bandwidth = "Wide"; },
         "modem.fm_bandwidth \"Wide\" (narrow, wide)"},
        {"12 digipeater lower case", [](Config& c) { c.modem.fm_digipeater = "n0call-1"; }, ""},
        {"12 digipeater long s",
         [](Config& c) {
             // The bytes C5 BF are U+017F, the long s, whose Unicode upper case is the plain
             // letter S; the row expects such a call to pass. The literal is cut in two because a
             // hex escape swallows all hex digits that follow: written as one piece, the 0, C and
             // A of "0CALL" would become part of the escape.
             c.modem.fm_digipeater =
                 "\xc5\xbf"
                 "0CALL";
         },
         ""},
        {"12 digipeater blank", [](Config& c) { c.modem.fm_digipeater = " "; },
         "modem.fm_digipeater: \" \" is not a valid call"},
        {"13 drive -30", [](Config& c) { c.modem.fm_drive = -30; }, ""},
        {"13 drive 1", [](Config& c) { c.modem.fm_drive = 1; }, "modem.fm_drive 1 (-30 to 0 dB)"},
        {"13 drive -31", [](Config& c) { c.modem.fm_drive = -31; }, "modem.fm_drive -31 (-30 to 0 dB)"},
        {"14 busy trims", [](Config& c) { c.modem.fm_busy = " High "; }, ""},
        {"14 busy", [](Config& c) { c.modem.fm_busy = "loud"; }, "modem.fm_busy \"loud\" (off, low, normal, high)"},
        {"15 fm_turnaround", [](Config& c) { c.modem.fm_turnaround = 2.5; }, "modem.fm_turnaround 2.5 (0-2 s)"},
        {"16 backend", [](Config& c) { c.audio.backend = "ALSA"; },
         "audio.backend \"ALSA\" (pulse, alsa, trusdx, null)"},
        {"16 pulse is valid here", [](Config& c) { c.audio.backend = "pulse"; }, ""},
        {"17 method", [](Config& c) { c.ptt.method = "gpio"; },
         "ptt.method \"gpio\" (host, vox, rigctld, serial, cm108, trusdx, hamlib)"},
        {"18 hamlib_ptt", [](Config& c) { c.ptt.hamlib_ptt = "RTS"; }, "ptt.hamlib_ptt \"RTS\" (cat, rts, dtr)"},
        {"19 hamlib_source", [](Config& c) { c.ptt.hamlib_source = "rear"; }, "ptt.hamlib_source \"rear\" (data, mic)"},
        {"20 baud", [](Config& c) { c.rig.baud = 14400; },
         "rig.baud 14400 (0 = the model's default, or one of [300, 1200, 2400, 4800, 9600, 19200, 38400, "
         "57600, 115200, 230400, 460800])"},
        {"21 civaddr", [](Config& c) { c.rig.civaddr = "0x100"; },
         "rig.civaddr \"0x100\": a CI-V address, 0x00-0xFF (\"0xA2\") or 0-255"},
        {"21 civaddr blank", [](Config& c) { c.rig.civaddr = "  "; }, ""},
        {"21 civaddr +7", [](Config& c) { c.rig.civaddr = "+7"; }, ""},
        {"22 freq_offset", [](Config& c) { c.rig.freq_offset_hz = 100001; },
         "rig.freq_offset_hz 100001 (-100000 to 100000 Hz)"},
        {"22 freq_offset low", [](Config& c) { c.rig.freq_offset_hz = -100000; }, ""},
        {"23 conf", [](Config& c) { c.rig.conf = "a=1, bogus"; }, "rig.conf: \"bogus\" is not name=value"},
        {"24 dtr", [](Config& c) { c.rig.dtr = "on"; }, "rig.dtr \"on\" (low, high, leave)"},
        {"25 rts", [](Config& c) { c.rig.rts = "Low"; }, "rig.rts \"Low\" (low, high, leave)"},
        {"26 rts_state",
         [](Config& c) { c.ptt.method = "hamlib", c.ptt.hamlib_ptt = "rts", c.rig.conf = "rts_state=ON"; },
         "rig.conf rts_state: the RTS line keys PTT (ptt.hamlib_ptt); take rts_state out"},
        {"26 dtr_state",
         [](Config& c) { c.ptt.method = "hamlib", c.ptt.hamlib_ptt = "dtr", c.rig.conf = "dtr_state=OFF"; },
         "rig.conf dtr_state: the DTR line keys PTT (ptt.hamlib_ptt); take dtr_state out"},
        {"26 Unset passes",
         [](Config& c) {
             // With RTS keying the transmitter, rts_state=ON is refused two rows up, but "Unset"
             // makes no claim on the line and is let through, here with a capital U.
             c.ptt.method = "hamlib", c.ptt.hamlib_ptt = "rts", c.rig.conf = "rts_state=Unset";
             // A model has to be named for the row to pass: with method "hamlib" and model 0, rule
             // 44 would answer. Model 1 has no CAT PTT, which is no obstacle here because
             // hamlib_ptt is "rts" and rule 48 asks for CAT PTT only with "cat".
             c.rig.model = 1;
         },
         ""},
        {"26 only for hamlib", [](Config& c) { c.ptt.hamlib_ptt = "rts", c.rig.conf = "rts_state=ON"; }, ""},
        {"27 control", [](Config& c) { c.rig.control = "Full"; }, "rig.control \"Full\" (full, read)"},
        {"28 poll 0.1", [](Config& c) { c.rig.poll = 0.1; }, "rig.poll 0.1 (0 = never, or 0.2-60 s)"},
        {"28 poll 0", [](Config& c) { c.rig.poll = 0; }, ""},
        {"28 poll 0.2", [](Config& c) { c.rig.poll = 0.2; }, ""},
        {"28 poll NaN", [](Config& c) { c.rig.poll = kNaN; }, "rig.poll NaN (0 = never, or 0.2-60 s)"},
        {"29 hf_mode", [](Config& c) { c.rig.hf_mode = "pktusb"; },
         "rig.hf_mode \"pktusb\" (USB, PKTUSB, LSB, PKTLSB, FM, PKTFM, FMN, PKTFMN, AM, PKTAM)"},
        {"30 fm_mode", [](Config& c) { c.rig.fm_mode = "WFM"; },
         "rig.fm_mode \"WFM\" (USB, PKTUSB, LSB, PKTLSB, FM, PKTFM, FMN, PKTFMN, AM, PKTAM)"},
        {"31 hf_width", [](Config& c) { c.rig.hf_width = -1; },
         "rig.hf_width -1 (0 = the radio's normal filter, or Hz up to 50000)"},
        {"32 fm_width", [](Config& c) { c.rig.fm_width = 50001; },
         "rig.fm_width 50001 (0 = the radio's normal filter, or Hz up to 50000)"},
        {"33 hf_freq", [](Config& c) { c.rig.hf_freq_hz = 5000; },
         "rig.hf_freq_hz: 5000 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {"34 fm_freq", [](Config& c) { c.rig.fm_freq_hz = 10000000001; },
         "rig.fm_freq_hz: 10000000001 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {"35 read with set_freq", [](Config& c) { c.rig.control = "read", c.rig.set_freq = true; },
         "rig.control \"read\" never sets the radio: turn rig.set_mode, rig.set_freq and rig.split off"},
        {"35 before 37", [](Config& c) { c.rig.control = "read", c.rig.split = "bogus"; },
         "rig.control \"read\" never sets the radio: turn rig.set_mode, rig.set_freq and rig.split off"},
        {"36 serve_bind no colon", [](Config& c) { c.rig.serve_bind = "0.0.0.0"; },
         "rig.serve_bind \"0.0.0.0\": ADDRESS:PORT (0.0.0.0:4532)"},
        {"36 serve_bind empty host", [](Config& c) { c.rig.serve_bind = ":4532"; },
         "rig.serve_bind \":4532\": ADDRESS:PORT (0.0.0.0:4532)"},
        {"36 serve_bind port too big", [](Config& c) { c.rig.serve_bind = "h:65536"; },
         "rig.serve_bind \"h:65536\": ADDRESS:PORT (0.0.0.0:4532)"},
        {"36 serve_bind name", [](Config& c) { c.rig.serve_bind = " radio.local:+04532 "; }, ""},
        {"36 serve_bind v6", [](Config& c) { c.rig.serve_bind = "[::1]:4532"; }, ""},
        {"37 split", [](Config& c) { c.rig.split = "VFO"; }, "rig.split \"VFO\" (off, rig, vfo)"},
        {"38 split_vfo", [](Config& c) { c.rig.split_vfo = "b"; }, "rig.split_vfo \"b\" (auto, A, B)"},
        {"39 vfo needs rx", [](Config& c) { c.rig.split = "vfo", c.rig.tx_freq_hz = 7074000; },
         "rig.split \"vfo\" needs rig.rx_freq_hz (the frequency returned to after each transmission)"},
        {"40 rx", [](Config& c) { c.rig.split = "rig", c.rig.rx_freq_hz = 20; },
         "rig.rx_freq_hz: 20 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {"41 needs tx", [](Config& c) { c.rig.split = "rig", c.rig.rx_freq_hz = 7074000; },
         "rig.split needs rig.tx_freq_hz (or rig.tx_offset_hz)"},
        {"42 offset needs rx", [](Config& c) { c.rig.split = "rig", c.rig.tx_offset_hz = 600; },
         "rig.tx_offset_hz needs rig.rx_freq_hz"},
        {"42 offset with rx passes",
         [](Config& c) { c.rig.split = "rig", c.rig.tx_offset_hz = 600, c.rig.rx_freq_hz = 7074000; }, ""},
        {"43 transmit frequency",
         [](Config& c) { c.rig.split = "rig", c.rig.rx_freq_hz = 10000, c.rig.tx_offset_hz = -1; },
         "rig split transmit frequency: 9999 Hz is not a radio frequency (10 kHz to 10 GHz)"},
        {"43 only when split", [](Config& c) { c.rig.tx_offset_hz = -1; }, ""},
        {"44 model 0", [](Config& c) { c.ptt.method = "hamlib", c.rig.port = ""; },
         "ptt.method \"hamlib\" needs the radio's model: rig.model (corvane --list-rigs)"},
        {"45 no such model", [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 99999; },
         "rig.model 99999: Hamlib has no such model (corvane --list-rigs)"},
        {"46 serial model needs a port",
         [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 3073, c.rig.port = " "; },
         "ptt.method \"hamlib\" needs the radio's CAT port: rig.port (e.g. /dev/ttyUSB0, COM3, usb:10c4:ea60)"},
        {"46 network model needs none", [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 2; }, ""},
        {"47 trusdx backend with hamlib",
         [](Config& c) {
             // The method, model and port are those of the passing "48 IC-7300" row, so the
             // backend alone causes the error. The text also tells the two trusdx checks apart:
             // for "hamlib" it says "its own CAT", while rule 50 says "its CAT" and adds the
             // method it found.
             c.ptt.method = "hamlib", c.rig.model = 3073, c.rig.port = "/dev/ttyUSB0", c.audio.backend = "trusdx";
         },
         "audio.backend \"trusdx\" keys the radio over its own CAT: ptt.method must be \"trusdx\""},
        {"48 no CAT PTT (4.5.4's dummy)", [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 1; },
         "rig.model 1 (Hamlib Dummy): Hamlib has no CAT PTT for it; ptt.hamlib_ptt \"rts\" or \"dtr\""},
        {"48 rts line keys", [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 1, c.ptt.hamlib_ptt = "rts"; }, ""},
        {"48 IC-7300 has CAT PTT",
         [](Config& c) { c.ptt.method = "hamlib", c.rig.model = 3073, c.rig.port = "/dev/ttyUSB0"; }, ""},
        {"49 input gain", [](Config& c) { c.audio.input_gain_db = 25; }, "audio.input_gain_db 25 (-20 to 20 dB)"},
        {"49 input gain -20", [](Config& c) { c.audio.input_gain_db = -20; }, ""},
        {"50 trusdx backend", [](Config& c) { c.audio.backend = "trusdx"; },
         "audio.backend \"trusdx\" keys the radio over its CAT: ptt.method must be \"trusdx\" (not \"host\")"},
        {"51 trusdx method", [](Config& c) { c.ptt.method = "trusdx"; },
         "ptt.method \"trusdx\" needs audio.backend = \"trusdx\" (not \"alsa\")"},
        {"52 trusdx port", [](Config& c) { c.ptt.method = "trusdx", c.audio.backend = "trusdx"; },
         "audio.trusdx_port: the (tr)uSDX's serial port is not set (e.g. /dev/ttyUSB0, COM3, or "
         "usb:1a86:7523 for its USB device)"},
        {"53 trusdx wide fm",
         [](Config& c) {
             // Method, backend and port are all set so that rules 50 to 52 are satisfied. Leave
             // out the port and the answer would be the missing serial port, not the bandwidth.
             c.ptt.method = "trusdx", c.audio.backend = "trusdx", c.audio.trusdx_port = "/dev/ttyUSB0";
             // The figures in the expected text follow from the sample rate: 7825 samples per
             // second carry audio up to half of that, 3912.5 Hz, given as 3.9 kHz, which is short
             // of the 5.7 kHz that wide FM needs.
             c.modem.mode = "fm", c.modem.fm_bandwidth = "wide";
         },
         "modem.fm_bandwidth \"wide\" needs audio to 5.7 kHz; the (tr)uSDX receives at 7825 S/s (to 3.9 "
         "kHz): use \"narrow\""},
        {"53 trusdx narrow fm",
         [](Config& c) {
             // The port is given as a USB vendor and product id instead of a device path, so this
             // row also shows that rule 52 accepts that form.
             c.ptt.method = "trusdx", c.audio.backend = "trusdx", c.audio.trusdx_port = "usb:1a86:7523";
             // fm_bandwidth keeps its default here. The row passing means the default is not one
             // that rule 53 refuses, so changing the default to "wide" would fail it.
             c.modem.mode = "fm";
         },
         ""},
        {"54 level", [](Config& c) { c.log.level = "verbose"; },
         "log.level: log level \"verbose\" (one of off, error, warn, info, debug, trace)"},
        {"54 DEBUG", [](Config& c) { c.log.level = "DEBUG"; }, ""},
        {"54 empty", [](Config& c) { c.log.level = ""; }, ""},
        {"55 keep", [](Config& c) { c.log.keep = 101; }, "log.keep 101 (0-100)"},
        {"56 record_mode", [](Config& c) { c.log.record_mode = "link"; }, "log.record_mode \"link\" (session, run)"},
        {"57 record_format", [](Config& c) { c.log.record_format = "mp3"; }, "log.record_format \"mp3\" (flac, wav)"},
        {"58 record_rate", [](Config& c) { c.log.record_rate = 44100; }, "log.record_rate 44100 (12000, 48000)"},
        {"59 cm108_device", [](Config& c) { c.ptt.cm108_device = "d8c:12"; },
         "ptt.cm108_device \"d8c:12\": a USB id is VID:PID, 4 hex digits each (e.g. 0d8c:0012)"},
        {"59 cm108 path", [](Config& c) { c.ptt.cm108_device = "/dev/hidraw0"; }, ""},
        {"60 cm108_gpio", [](Config& c) { c.ptt.cm108_gpio = 9; }, "ptt.cm108_gpio: GPIO 9 (1-8)"},
        {"60 cm108_gpio 0", [](Config& c) { c.ptt.cm108_gpio = 0; }, "ptt.cm108_gpio: GPIO 0 (1-8)"},
        {"61 lead", [](Config& c) { c.ptt.lead = 2.5; }, "ptt.lead 2.5 (0-2 s)"},
        {"62 tail", [](Config& c) { c.ptt.tail = -0.5; }, "ptt.tail -0.5 (0-2 s)"},
        {"63 max 0.5", [](Config& c) { c.ptt.max = 0.5; }, "ptt.max 0.5 (0 = no limit, or 1-120 s)"},
        {"63 max 0", [](Config& c) { c.ptt.max = 0; }, ""},
        {"64 serial_line", [](Config& c) { c.ptt.serial_line = "cts"; }, "ptt.serial_line \"cts\" (rts, dtr)"},
        {"65 mycalls",
         [](Config& c) {
             // The list is checked entry by entry: "n0call" passes in spite of its lower case, and
             // the message then names "K1ABC-16" alone. The suffix 16 is one past 15, the highest
             // SSID in AX.25, while the next row shows that a letter suffix is accepted.
             c.station.mycalls = {"n0call", "K1ABC-16", "X"};
         },
         "station.mycalls: \"K1ABC-16\" is not a valid call"},
        {"65 lower case passes", [](Config& c) { c.station.mycalls = {"n0call-t"}; }, ""},
        {"toml range", [](Config& c) { c.log.record_max_mb = 9223372036854775808ull; },
         "log.record_max_mb 9223372036854775808 is too large for the configuration file (at most "
         "9223372036854775807)"},
        {"toml range rig", [](Config& c) { c.rig.tx_freq_hz = 18446744073709551615ull; },
         "rig.tx_freq_hz 18446744073709551615 is too large for the configuration file (at most "
         "9223372036854775807)"},
    };
}

// Uses EXPECT checks throughout, so a failing row is reported by its label and the remaining rows
// still run.
TEST(Validate, EveryRuleInOrderWithItsMessage) {
    for (const auto& rule : rules()) {
        // Built inside the loop. Declared outside it, one row's bad value would stay in place and
        // its error would mask the answers of later rows.
        Config c;
        rule.change(c);
        const Status got = validate_config(c);
        // error() is read only after ok() has turned out false, both in the check and in the text
        // printed on failure, because a successful Status has no error to give.
        if (rule.message.empty()) EXPECT_TRUE(got.ok()) << rule.what << ": " << (got.ok() ? "" : got.error());
        else EXPECT_EQ(got.ok() ? "(valid)" : got.error(), rule.message) << rule.what;
    }
}

// Validation trims blanks and ignores case for some settings. This holds that it works on copies
// and does not store the tidied form back into the configuration.
TEST(Validate, OnlyReads) {
    Config c;
    // Accepted only after trimming and folding to "high", so a check that wrote back its working
    // value would leave a different string here.
    c.modem.fm_busy = " High ";
    // The same trap for a numeric setting: the blanks must be skipped for 0xA2, which is 162 and
    // inside 0 to 255, yet they have to remain in the field.
    c.rig.civaddr = " 0xA2 ";
    // Taken after the edits and before the call, so the comparison below sees only what validation
    // itself does.
    Config before = c;
    // Success matters beyond the result itself: if fm_busy were refused, validation would stop
    // there and the later civaddr check would not be exercised.
    EXPECT_TRUE(validate_config(c).ok());
    // Compares the whole Config, so a write to some other field would show as well. No field is
    // set to NaN here, which would make even an untouched copy unequal.
    EXPECT_EQ(c, before);
}

}  // namespace
}  // namespace corvane::host
