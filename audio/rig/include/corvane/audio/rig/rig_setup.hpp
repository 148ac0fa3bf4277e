// The radio settings the rig wrapper is handed, built from the configuration
// by the host (rig_setup_from_config); the radio control never reads the
// configuration itself.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane::audio {

// The level a serial control line (RTS or DTR) is held at.
enum class LineLevel : std::uint8_t { Low = 0, High = 1, Leave = 2 };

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

}  // namespace corvane::audio
