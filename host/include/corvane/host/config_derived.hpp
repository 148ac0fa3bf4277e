// Radio settings derived from the configuration. The radio control never
// reads Config: it is handed a RigSetup, and validation shares the small
// interpreters of single radio keys defined here. All of them only read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corvane/host/config.hpp"
#include "corvane/result.hpp"

namespace corvane::host {

// The level a serial control line (RTS or DTR) is held at. "high" and
// "leave" compare exactly; every other text, "low" included, is Low.
enum class LineLevel : std::uint8_t { Low = 0, High = 1, Leave = 2 };
LineLevel line_level_from_text(std::string_view text);

// Transmit VFOs as Hamlib codes them (RIG_VFO_A, RIG_VFO_B, RIG_VFO_CURR).
inline constexpr std::int32_t kVfoA = 1;
inline constexpr std::int32_t kVfoB = 2;
inline constexpr std::int32_t kVfoCurrent = 536870912;

enum class SplitKind : std::uint8_t {
    Off = 0,
    Rig = 1,  // the radio's own split, set up once
    Vfo = 2,  // one VFO retuned around each transmission
};

struct SplitPlan {
    double rx_hz = 0;  // 0: not set
    double tx_hz = 0;
    std::int32_t vfo = kVfoCurrent;
    SplitKind kind = SplitKind::Off;
    bool operator==(const SplitPlan&) const = default;
};

// How the radio control keys the transmitter.
enum class PttLine : std::uint8_t { Cat = 0, Rts = 1, Dtr = 2 };

using RigConfPairs = std::vector<std::pair<std::string, std::string>>;

struct RigSetup {
    std::uint32_t model = 0;  // 0: none chosen
    std::string port;         // trimmed
    std::uint32_t baud = 0;   // 0: the model's default
    std::string civaddr;      // trimmed; empty: the model's default
    RigConfPairs conf;        // empty when rig.conf does not parse
    LineLevel rts = LineLevel::Low;
    LineLevel dtr = LineLevel::Low;
    PttLine ptt_line = PttLine::Cat;
    bool data_source = true;  // the PTT command picks the data (rear) input, not the microphone
    bool may_key = true;      // false: keying fails with "this rig is only read here"
    bool read_only = false;
    bool set_mode = false;
    bool set_freq = false;
    double poll = 1.0;  // seconds; 0: never
    std::string hf_mode;
    std::string fm_mode;
    std::int64_t hf_width = 0;
    std::int64_t fm_width = 0;
    double hf_freq = 0;
    double fm_freq = 0;
    bool fm = false;  // modem.mode "fm": the FM mode, width and frequency apply
    SplitPlan split;
    double freq_offset = 0;  // added to every frequency set, taken off every one read
    bool operator==(const RigSetup&) const = default;
};

RigSetup rig_setup_from_config(const Config& config);
SplitPlan split_plan(const Config& config);

// The level of the serial line that does not key the transmitter when
// push-to-talk uses a serial line: rig.rts when ptt.serial_line is "dtr",
// else rig.dtr.
LineLevel idle_line_level(const Config& config);

// A CI-V address: trimmed, "0x"/"0X" and 0 to FF in hexadecimal, or 0 to 255
// in decimal; one leading "+" allowed, leading zeros too.
bool is_civaddr(std::string_view text);

// rig.conf's items, split at ",", ";" and line feeds: name=value pairs in
// text order, or "rig.conf: {:?} is not name=value" for the first bad item.
Result<RigConfPairs> parse_rig_conf(std::string_view text);

}  // namespace corvane::host
