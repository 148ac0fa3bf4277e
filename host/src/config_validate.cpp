// The order of the rules is part of the interface: repair resets the key the
// first failing rule names, and the front-end shows that one message.
#include "corvane/host/config_validate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "config_fields.hpp"
#include "corvane/audio/ports/cm108_setting.hpp"
#include "corvane/audio/rig/rig_frequency.hpp"
#include "corvane/base/text.hpp"
#include "corvane/fm/level.hpp"
#include "corvane/hamlib_binding/model.hpp"
#include "corvane/host/config_derived.hpp"
#include "corvane/host/protocol.hpp"
#include "corvane/log/limit.hpp"
#include "corvane/web/bind_addr.hpp"

namespace corvane::host {
namespace {

using text::format_float;

// The comparison is exact, case included: "usb" does not match "USB".
template <class Words>
bool one_of_words(std::string_view v, const Words& words) {
    for (std::string_view w : words)
        if (v == w) return true;
    return false;
}
bool one_of(std::string_view v, std::initializer_list<std::string_view> words) { return one_of_words(v, words); }

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }  // NaN fails

// Upper case as the call-sign rule needs it: only ASCII can pass the rule, so
// ASCII letters and the few characters whose upper case is ASCII are enough.
std::string upper_for_call(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        char32_t c = text::next_utf8(s, i);
        switch (c) {
            case 0x131: out += "I"; continue;    // dotless i
            case 0x17f: out += "S"; continue;    // long s
            case 0xdf: out += "SS"; continue;    // sharp s
            case 0xfb00: out += "FF"; continue;  // ligatures
            case 0xfb01: out += "FI"; continue;
            case 0xfb02: out += "FL"; continue;
            case 0xfb03: out += "FFI"; continue;
            case 0xfb04: out += "FFL"; continue;
            case 0xfb05:
            case 0xfb06: out += "ST"; continue;
            default: break;
        }
        // Characters outside ASCII that have no case above keep their bytes and so still fail the
        // call-sign rule. One character may grow into several: "dl1ß" becomes "DL1SS".
        if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
        else out.append(s.substr(start, i - start));
    }
    return out;
}

// Lower-case calls pass, but only the copy under test is raised; the configuration keeps the text
// as it was typed.
bool valid_call(std::string_view s) { return is_valid_call(upper_for_call(s)); }

constexpr std::string_view kModes[] = {"USB", "PKTUSB", "LSB", "PKTLSB", "FM", "PKTFM", "FMN", "PKTFMN", "AM", "PKTAM"};

// HOST:PORT split at the last colon; the port decimal, 16 bits, one "+" allowed.
bool host_port(std::string_view raw) {
    auto s = text::trim(raw);
    // Splitting at the last colon lets the host hold colons itself: "::1:4532" gives host "::1"
    // and port 4532. The host must not be empty but is not checked further.
    auto colon = s.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto port = s.substr(colon + 1);
    if (!port.empty() && port[0] == '+') port.remove_prefix(1);
    if (port.empty()) return false;
    unsigned long v = 0;
    for (char ch : port) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + static_cast<unsigned long>(ch - '0');
        // Testing inside the loop stops long digit strings before v can overflow. For "65536" the
        // last step is 6553 * 10 + 6, which is refused; port 0 passes.
        if (v > 65535) return false;
    }
    return true;
}

// Models reached without a CAT port of their own: none, network, UDP network.
bool one_of_port(std::int32_t port_type) {
    return port_type == hamlib_binding::port_type_none || port_type == hamlib_binding::port_type_network ||
           port_type == hamlib_binding::port_type_udp_network;
}

// The prefix carries the key's name into the message, since the frequency check itself sees only a
// number.
Status frequency(std::string_view prefix, double hz) {
    auto r = audio::check_radio_frequency(hz);
    if (r.ok()) return {};
    return fail(fmt::format("{}{}", prefix, r.error()));
}

}  // namespace

// Returns the first failure. The checks on rig and ptt words, ranges and split run whatever
// ptt.method is; only those under hamlib depend on it. They use fields of other sections too, so a
// change to ptt or audio words can matter here.
Status validate_rig_section(const Config& c) {
    const auto& rig = c.rig;
    const auto& ptt = c.ptt;
    const bool hamlib = ptt.method == "hamlib";

    if (!one_of(ptt.hamlib_ptt, {"cat", "rts", "dtr"}))
        return fail(fmt::format("ptt.hamlib_ptt {} (cat, rts, dtr)", text::quoted(ptt.hamlib_ptt)));
    if (!one_of(ptt.hamlib_source, {"data", "mic"}))
        return fail(fmt::format("ptt.hamlib_source {} (data, mic)", text::quoted(ptt.hamlib_source)));
    // A rate must match exactly, so 14400 is refused. The message lists the same rates by hand,
    // and both must change together.
    static constexpr std::uint32_t bauds[] = {0,     300,   1200,  2400,   4800,   9600,
                                              19200, 38400, 57600, 115200, 230400, 460800};
    if (std::find(std::begin(bauds), std::end(bauds), rig.baud) == std::end(bauds))
        return fail(
            fmt::format("rig.baud {} (0 = the model's default, or one of [300, 1200, 2400, 4800, "
                        "9600, 19200, 38400, 57600, 115200, 230400, 460800])",
                        rig.baud));
    // A blank address means none is set and skips the check.
    if (!text::trim(rig.civaddr).empty() && !is_civaddr(rig.civaddr))
        return fail(
            fmt::format("rig.civaddr {}: a CI-V address, 0x00-0xFF (\"0xA2\") or 0-255", text::quoted(rig.civaddr)));
    if (rig.freq_offset_hz < -100000 || rig.freq_offset_hz > 100000)
        return fail(fmt::format("rig.freq_offset_hz {} (-100000 to 100000 Hz)", rig.freq_offset_hz));
    // The parsed list is used again by the PTT line check below, so a bad rig.conf must be refused
    // here first.
    auto conf = parse_rig_conf(rig.conf);
    if (!conf.ok()) return fail(conf.error());
    if (!one_of(rig.dtr, {"low", "high", "leave"}))
        return fail(fmt::format("rig.dtr {} (low, high, leave)", text::quoted(rig.dtr)));
    if (!one_of(rig.rts, {"low", "high", "leave"}))
        return fail(fmt::format("rig.rts {} (low, high, leave)", text::quoted(rig.rts)));
    // With ptt.hamlib_ptt "rts", an rts_state item in rig.conf is refused unless its value is
    // "Unset", while dtr_state is left alone. With "cat" neither line matches and nothing is
    // refused.
    if (hamlib) {
        // The line that keys cannot also be held at a level by rig.conf.
        for (auto [line, item, upper] :
             {std::tuple{"rts", "rts_state", "RTS"}, std::tuple{"dtr", "dtr_state", "DTR"}}) {
            if (ptt.hamlib_ptt != line) continue;
            for (const auto& [name, value] : conf.value())
                if (name == item && value != "Unset")
                    return fail(fmt::format("rig.conf {}: the {} line keys PTT (ptt.hamlib_ptt); take {} out", item,
                                            upper, item));
        }
    }
    if (!one_of(rig.control, {"full", "read"}))
        return fail(fmt::format("rig.control {} (full, read)", text::quoted(rig.control)));
    // Written as a negated test so that NaN fails as well: it is neither 0 nor within the range.
    // 0.1 is refused, 0 and 0.2 pass.
    if (!(rig.poll == 0 || within(rig.poll, 0.2, 60)))
        return fail(fmt::format("rig.poll {} (0 = never, or 0.2-60 s)", format_float(rig.poll)));
    // The message spells out kModes by hand, here and for rig.fm_mode, so a mode added to the
    // array must be added to both texts.
    if (!one_of_words(rig.hf_mode, kModes))
        return fail(fmt::format("rig.hf_mode {} (USB, PKTUSB, LSB, PKTLSB, FM, PKTFM, FMN, PKTFMN, AM, PKTAM)",
                                text::quoted(rig.hf_mode)));
    if (!one_of_words(rig.fm_mode, kModes))
        return fail(fmt::format("rig.fm_mode {} (USB, PKTUSB, LSB, PKTLSB, FM, PKTFM, FMN, PKTFMN, AM, PKTAM)",
                                text::quoted(rig.fm_mode)));
    if (rig.hf_width < 0 || rig.hf_width > 50000)
        return fail(fmt::format("rig.hf_width {} (0 = the radio's normal filter, or Hz up to 50000)", rig.hf_width));
    if (rig.fm_width < 0 || rig.fm_width > 50000)
        return fail(fmt::format("rig.fm_width {} (0 = the radio's normal filter, or Hz up to 50000)", rig.fm_width));
    // 0 stands for no frequency set, so only other values are checked against the radio's range.
    if (rig.hf_freq_hz != 0) TRY(frequency("rig.hf_freq_hz: ", static_cast<double>(rig.hf_freq_hz)));
    if (rig.fm_freq_hz != 0) TRY(frequency("rig.fm_freq_hz: ", static_cast<double>(rig.fm_freq_hz)));
    // Here each value is valid alone and only the combination is refused. The message names
    // rig.control first, so when that key is a candidate, repair tries it before the three it
    // conflicts with.
    if (rig.control == "read" && (rig.set_mode || rig.set_freq || rig.split != "off"))
        return fail(
            std::string("rig.control \"read\" never sets the radio: turn rig.set_mode, rig.set_freq "
                        "and rig.split off"));
    if (!host_port(rig.serve_bind))
        return fail(fmt::format("rig.serve_bind {}: ADDRESS:PORT (0.0.0.0:4532)", text::quoted(rig.serve_bind)));
    if (!one_of(rig.split, {"off", "rig", "vfo"}))
        return fail(fmt::format("rig.split {} (off, rig, vfo)", text::quoted(rig.split)));
    if (!one_of(rig.split_vfo, {"auto", "A", "B"}))
        return fail(fmt::format("rig.split_vfo {} (auto, A, B)", text::quoted(rig.split_vfo)));
    // With split off the frequencies below are not checked, so unused values there do not block a
    // start.
    if (rig.split != "off") {
        if (rig.split == "vfo" && rig.rx_freq_hz == 0)
            return fail(
                std::string("rig.split \"vfo\" needs rig.rx_freq_hz (the frequency returned to after "
                            "each transmission)"));
        if (rig.rx_freq_hz != 0) TRY(frequency("rig.rx_freq_hz: ", static_cast<double>(rig.rx_freq_hz)));
        if (rig.tx_freq_hz == 0 && rig.tx_offset_hz == 0)
            return fail(std::string("rig.split needs rig.tx_freq_hz (or rig.tx_offset_hz)"));
        // An offset is counted from the receive frequency, so without a transmit frequency of its
        // own the split needs rig.rx_freq_hz.
        if (rig.tx_freq_hz == 0 && rig.rx_freq_hz == 0)
            return fail(std::string("rig.tx_offset_hz needs rig.rx_freq_hz"));
        // rig.tx_offset_hz has no range rule of its own, so the frequency that results is checked
        // instead. This prefix names no dotted key; unless the error does, repair_config falls
        // back on trying each key read.
        TRY(frequency("rig split transmit frequency: ", split_plan(c).tx_hz));
    }
    if (hamlib) {
        if (rig.model == 0)
            return fail(std::string("ptt.method \"hamlib\" needs the radio's model: rig.model (corvane --list-rigs)"));
        // The lookup must succeed before the port and PTT checks, which read the model's fields.
        auto model = hamlib_binding::rig_model(rig.model);
        if (!model) return fail(fmt::format("rig.model {}: Hamlib has no such model (corvane --list-rigs)", rig.model));
        // Models with no port or a network port pass with rig.port blank; others need it filled
        // in.
        if (!one_of_port(model->port_type) && text::trim(rig.port).empty())
            return fail(
                std::string("ptt.method \"hamlib\" needs the radio's CAT port: rig.port (e.g. "
                            "/dev/ttyUSB0, COM3, usb:10c4:ea60)"));
        if (c.audio.backend == "trusdx")
            return fail(
                std::string("audio.backend \"trusdx\" keys the radio over its own CAT: ptt.method must "
                            "be \"trusdx\""));
        // Only CAT keying depends on the model's ptt_type; with "rts" or "dtr" this is skipped. A
        // negative ptt_type is not refused.
        if (ptt.hamlib_ptt == "cat" && model->ptt_type >= 0 && model->ptt_type != 1 && model->ptt_type != 5)
            return fail(
                fmt::format("rig.model {} ({} {}): Hamlib has no CAT PTT for it; ptt.hamlib_ptt \"rts\" "
                            "or \"dtr\"",
                            rig.model, model->mfg, model->name));
    }
    return {};
}

// The trusdx backend and the trusdx PTT method must be chosen together. The first two checks
// refuse either one alone, so after them the two flags are equal and the rest applies only when
// both are set.
Status validate_trusdx_pairing(const Config& c) {
    const bool backend = c.audio.backend == "trusdx";
    const bool method = c.ptt.method == "trusdx";
    if (backend && !method)
        return fail(
            fmt::format("audio.backend \"trusdx\" keys the radio over its CAT: ptt.method must be "
                        "\"trusdx\" (not {})",
                        text::quoted(c.ptt.method)));
    if (method && !backend)
        return fail(fmt::format("ptt.method \"trusdx\" needs audio.backend = \"trusdx\" (not {})",
                                text::quoted(c.audio.backend)));
    if (backend && method && text::trim(c.audio.trusdx_port).empty())
        return fail(
            std::string("audio.trusdx_port: the (tr)uSDX's serial port is not set (e.g. /dev/ttyUSB0, "
                        "COM3, or usb:1a86:7523 for its USB device)"));
    // Half of 7825 samples a second is about 3.9 kHz, below the 5.7 kHz that wide needs. In hf
    // mode the FM bandwidth is not in use, so "wide" may stay set.
    if (backend && method && c.modem.mode == "fm" && c.modem.fm_bandwidth == "wide")
        return fail(
            std::string("modem.fm_bandwidth \"wide\" needs audio to 5.7 kHz; the (tr)uSDX receives at "
                        "7825 S/s (to 3.9 kHz): use \"narrow\""));
    return {};
}

// Finds the first unsigned 64-bit field above 9223372036854775807, the largest TOML integer, and
// names it. config_toml_text calls this too, to explain a failed write.
Status validate_toml_range(const Config& c) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    Status out;
    detail::for_each_section([&](const auto& s) {
        using S = std::remove_cvref_t<decltype(c.*(s.member))>;
        for (const auto& f : s.fields) {
            // The return leaves only the current section's call and later sections are still
            // visited, so this test keeps the first failure from being overwritten.
            if (!out.ok()) return;
            if (auto member = std::get_if<std::uint64_t S::*>(&f.ref)) {
                // Two member pointers in turn: s.member picks the section in the configuration,
                // then *member picks the field in that section.
                auto v = (c.*(s.member)).*(*member);
                if (v > max)
                    out = fail(fmt::format("{}.{} {} is too large for the configuration file (at most {})", s.name,
                                           f.name, v, max));
            }
        }
    });
    return out;
}

Status validate_ptt_timing(const Config& c) {
    const auto& ptt = c.ptt;
    for (auto [name, v] : {std::pair{"lead", ptt.lead}, std::pair{"tail", ptt.tail}})
        if (!within(v, 0, 2)) return fail(fmt::format("ptt.{} {} (0-2 s)", name, format_float(v)));
    // 0 switches the limit off, so values between 0 and 1 are refused: 0.5 fails, 1 passes.
    if (!(ptt.max == 0 || within(ptt.max, 1, 120)))
        return fail(fmt::format("ptt.max {} (0 = no limit, or 1-120 s)", format_float(ptt.max)));
    return {};
}

// Returns the message of the first rule broken, or success. A message should hold the key's full
// dotted name as a separate word, because find_key_in_message searches for exactly that; without
// it, repair can only try the keys one after another.
Status validate_config(const Config& c) {
    const auto& host = c.host;
    const auto& modem = c.modem;
    const auto& audio = c.audio;
    const auto& ptt = c.ptt;
    const auto& log = c.log;

    if (!one_of(host.new_client, {"replace", "reject"}))
        return fail(fmt::format("host.new_client {} (replace, reject)", text::quoted(host.new_client)));
    if (!one_of(host.on_client_gone, {"disconnect", "keep"}))
        return fail(fmt::format("host.on_client_gone {} (disconnect, keep)", text::quoted(host.on_client_gone)));
    if (!within(host.client_gone_wait, 0, 300))
        return fail(fmt::format("host.client_gone_wait {} (0-300 s)", format_float(host.client_gone_wait)));
    // Port 0 means no status port, so its address is not looked at.
    if (host.status_port != 0) {
        TRY_CTX("host.status_bind", web::parse_bind_addr(host.status_bind, host.status_port));
    }
    if (!(modem.bandwidth == 500 || modem.bandwidth == 2300 || modem.bandwidth == 2750))
        return fail(fmt::format("modem.bandwidth {} (500, 2300 or 2750)", modem.bandwidth));
    if (!one_of(modem.compression, {"OFF", "TEXT", "FILES"}))
        return fail(fmt::format("modem.compression {} (OFF, TEXT, FILES)", text::quoted(modem.compression)));
    if (!one_of(modem.engine, {"modem", "stub"}))
        return fail(fmt::format("modem.engine {} (modem, stub)", text::quoted(modem.engine)));
    if (modem.retries < 1 || modem.retries > 255) return fail(fmt::format("modem.retries {} (1-255)", modem.retries));
    if (modem.fm_retries < 1 || modem.fm_retries > 255)
        return fail(fmt::format("modem.fm_retries {} (1-255)", modem.fm_retries));
    if (!one_of(modem.mode, {"hf", "fm"})) return fail(fmt::format("modem.mode {} (hf, fm)", text::quoted(modem.mode)));
    if (!one_of(modem.fm_bandwidth, {"narrow", "wide"}))
        return fail(fmt::format("modem.fm_bandwidth {} (narrow, wide)", text::quoted(modem.fm_bandwidth)));
    // Empty means no digipeater and is allowed; the call-sign rule applies only to other text.
    if (!modem.fm_digipeater.empty() && !valid_call(modem.fm_digipeater))
        return fail(fmt::format("modem.fm_digipeater: {} is not a valid call", text::quoted(modem.fm_digipeater)));
    if (modem.fm_drive < -30 || modem.fm_drive > 0)
        return fail(fmt::format("modem.fm_drive {} (-30 to 0 dB)", modem.fm_drive));
    // The parser decides which words count, so the four in the message must be kept in step with
    // it by hand.
    if (fm::parse_fm_busy(modem.fm_busy) == fm::FmBusy::none)
        return fail(fmt::format("modem.fm_busy {} (off, low, normal, high)", text::quoted(modem.fm_busy)));
    if (!within(modem.fm_turnaround, 0, 2))
        return fail(fmt::format("modem.fm_turnaround {} (0-2 s)", format_float(modem.fm_turnaround)));
    if (!one_of(audio.backend, {"pulse", kSystemAudioBackend, "trusdx", "null"}))
        return fail(fmt::format("audio.backend {} (pulse, {}, trusdx, null)", text::quoted(audio.backend),
                                kSystemAudioBackend));
    if (!one_of(ptt.method, {"host", "vox", "rigctld", "serial", "cm108", "trusdx", "hamlib"}))
        return fail(
            fmt::format("ptt.method {} (host, vox, rigctld, serial, cm108, trusdx, hamlib)", text::quoted(ptt.method)));
    // Runs after the checks of audio.backend and ptt.method, so its comparisons with "hamlib" and
    // "trusdx" work on known words.
    TRY(validate_rig_section(c));
    if (!within(audio.input_gain_db, -20, 20))
        return fail(fmt::format("audio.input_gain_db {} (-20 to 20 dB)", format_float(audio.input_gain_db)));
    // A hamlib method with the trusdx backend may already have been refused by
    // validate_rig_section, so that wording is the one shown.
    TRY(validate_trusdx_pairing(c));
    if (auto level = log::parse_log_level(log.level); !level.ok()) return fail("log.level: " + level.error());
    if (log.keep > 100) return fail(fmt::format("log.keep {} (0-100)", log.keep));
    if (!one_of(log.record_mode, {"session", "run"}))
        return fail(fmt::format("log.record_mode {} (session, run)", text::quoted(log.record_mode)));
    if (!one_of(log.record_format, {"flac", "wav"}))
        return fail(fmt::format("log.record_format {} (flac, wav)", text::quoted(log.record_format)));
    if (log.record_rate != 12000 && log.record_rate != 48000)
        return fail(fmt::format("log.record_rate {} (12000, 48000)", log.record_rate));
    // The parser's error does not have to name the key, so the prefix does; the space after it
    // keeps the name a separate word for repair.
    if (auto dev = audio::parse_cm108_device(ptt.cm108_device); !dev.ok())
        return fail("ptt.cm108_device " + dev.error());
    if (auto gpio = audio::check_cm108_gpio(ptt.cm108_gpio); !gpio.ok()) return fail("ptt.cm108_gpio: " + gpio.error());
    TRY(validate_ptt_timing(c));
    if (!one_of(ptt.serial_line, {"rts", "dtr"}))
        return fail(fmt::format("ptt.serial_line {} (rts, dtr)", text::quoted(ptt.serial_line)));
    // An empty list passes. The message names the key as a whole, so a repair puts the entire list
    // back to its default, not just the bad call.
    for (const auto& call : c.station.mycalls)
        if (!valid_call(call)) return fail(fmt::format("station.mycalls: {} is not a valid call", text::quoted(call)));
    // Comes last so that a key with a rule of its own gets that clearer message first. Passing it
    // means no unsigned value is too large for the TOML writer.
    return validate_toml_range(c);
}

}  // namespace corvane::host
