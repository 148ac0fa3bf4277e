// The station's configuration: one record of seven sections, kept as the TOML
// file corvane.toml that the engine reads too, and exchanged with the
// front-end as JSON. A default-constructed record is the whole default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corvane/base/result.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {

// The audio back end of the system's own sound interface: the default of
// audio.backend and the one back end of this program's own audio tests.
inline constexpr std::string_view kSystemAudioBackend = "alsa";

struct Station {
    std::vector<std::string> mycalls;
    bool cw_id = false;
    bool operator==(const Station&) const = default;
};

struct HostPorts {
    std::string bind = "0.0.0.0";
    std::uint16_t cmd_port = 8300;
    std::uint16_t kiss_port = 8100;
    std::uint16_t status_port = 8320;
    std::string status_bind = "0.0.0.0";
    std::string status_token;
    std::string new_client = "replace";
    std::string on_client_gone = "disconnect";
    double client_gone_wait = 10.0;
    bool operator==(const HostPorts&) const = default;
};

struct Modem {
    std::string mode = "hf";
    std::uint32_t bandwidth = 2300;
    std::string fm_bandwidth = "narrow";
    double fm_turnaround = 0.1;
    std::string fm_digipeater;
    std::int64_t fm_drive = -5;
    std::string fm_busy = "normal";
    std::string compression = "TEXT";
    bool listen = false;
    double amp = 0.19;
    double turnaround = 0.115;
    double persistence = 0.4;
    std::string engine = "modem";
    bool weak_links = false;
    std::uint32_t retries = 15;
    std::uint32_t fm_retries = 2;
    bool operator==(const Modem&) const = default;
};

struct Audio {
    std::string backend{kSystemAudioBackend};
    std::string input;
    std::string output;
    std::string monitor = "auto";
    std::uint32_t tlength_ms = 40;
    bool realtime = true;
    std::string trusdx_port;
    bool trusdx_speaker = false;
    std::string digirig;
    bool digirig_levels = true;
    double input_gain_db = 0.0;
    bool operator==(const Audio&) const = default;
};

struct PttConfig {
    std::string method = "host";
    std::string rigctld = "127.0.0.1:4532";
    std::string serial_port;
    std::string serial_line = "rts";
    bool invert = false;
    std::string cm108_device;
    std::uint8_t cm108_gpio = 3;
    double lead = 0.05;
    double tail = 0.02;
    double max = 30.0;
    std::string hamlib_ptt = "cat";
    std::string hamlib_source = "data";
    bool operator==(const PttConfig&) const = default;
};

struct RigConfig {
    std::uint32_t model = 0;
    std::string port;
    std::uint32_t baud = 0;
    std::string civaddr;
    std::string conf;
    std::string dtr = "low";
    std::string rts = "low";
    std::string control = "full";
    double poll = 1.0;
    bool set_mode = false;
    std::string hf_mode = "PKTUSB";
    std::string fm_mode = "PKTFM";
    std::int64_t hf_width = 0;
    std::int64_t fm_width = 0;
    bool set_freq = false;
    std::uint64_t hf_freq_hz = 0;
    std::uint64_t fm_freq_hz = 0;
    std::string split = "off";
    std::string split_vfo = "auto";
    std::uint64_t rx_freq_hz = 0;
    std::uint64_t tx_freq_hz = 0;
    std::int64_t tx_offset_hz = 0;
    std::int64_t freq_offset_hz = 0;
    bool serve = true;
    std::string serve_bind = "0.0.0.0:4532";
    bool operator==(const RigConfig&) const = default;
};

struct Log {
    std::string dir;
    std::string level = "info";
    std::string host_file = "auto";
    std::string activity_file = "auto";
    std::uint64_t max_mb = 5;
    std::uint32_t keep = 2;
    std::string record;
    std::string record_mode = "session";
    std::string record_format = "flac";
    std::uint32_t record_rate = 12000;
    std::uint64_t record_max_mb = 1000;
    std::uint32_t record_max_days = 0;
    std::uint64_t record_min_free_mb = 500;
    bool operator==(const Log&) const = default;
};

struct Config {
    Station station;
    HostPorts host;
    Modem modem;
    Audio audio;
    PttConfig ptt;
    RigConfig rig;
    Log log;
    bool operator==(const Config&) const = default;

    // Strict reading: the first fault ends the read with one error text that
    // names the fault (not the key path). Missing keys keep their defaults.
    static Result<Config> deserialize(const ConfigValue& value);
    static Result<Config> deserialize(const nlohmann::json& value);

    // A table of seven tables; fails with "u64 value was too large" for an
    // unsigned 64-bit key above the signed range, which TOML cannot hold.
    Result<ConfigTable> to_toml_value() const;
    // The file's text: seven sections in declaration order, every key; fails
    // with "out-of-range value for u64 type" where to_toml_value fails.
    Result<std::string> write_toml() const;

    // A run-time JSON value: keys sorted at every level.
    nlohmann::json to_json_value() const;
    // The same content in declaration order at every level.
    nlohmann::ordered_json to_ordered_json() const;
    std::string write_json() const;
};

// The same as Config::to_json_value (never fails; the Result keeps the shape
// the demo engine expects).
Result<nlohmann::json> config_to_json_value(const Config& config);

// $XDG_CONFIG_HOME/corvane/corvane.toml when that variable is set, non-empty
// and absolute, else $HOME/.config/corvane/corvane.toml, else none.
std::optional<std::string> config_file_path();

// The section and key names in declaration order, for the loader, repair and
// tests: {"station", {"mycalls", "cw_id"}}, ...
struct SectionKeys {
    std::string_view section;
    std::vector<std::string_view> keys;
};
const std::vector<SectionKeys>& config_schema();

}  // namespace corvane::host
