// The audio host: what the program needs of the system's sound library, as
// an interface so a fake host can inject configurations, errors and stalls.
// The real one is ALSA (alsa_host.hpp).
//
// A host lists named devices per direction with a default one, tells the
// supported input configurations as (format, channels, rate range) and a
// default configuration per direction, and opens streams that call a data
// callback per block and an error callback when the stream fails, from a
// thread of their own. Output callbacks also get the gap between the callback
// instant and the instant their buffer starts to play.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/audio/sound/sample_format.hpp"
#include "corvane/base/result.hpp"

namespace corvane::audio {

enum class Direction { Input, Output };
inline const char* direction_word(Direction d) { return d == Direction::Input ? "input" : "output"; }

struct HostDevice {
    std::string name;
    bool operator==(const HostDevice&) const = default;
};

struct SupportedConfig {
    SampleFormat format;
    int channels;
    std::uint32_t min_rate;
    std::uint32_t max_rate;
};

struct StreamConfig {
    SampleFormat format = SampleFormat::F32;
    int channels = 2;
    std::uint32_t rate = 48000;
};

// How a stream failed: the device went away (unplugged), or anything else the
// library reports, with its description.
struct StreamError {
    bool device_gone = false;
    std::string description;
};

// Texts of a stream failure for the operator's log.
std::string stream_error_text(const StreamError& e);

// Input: an interleaved block of `samples` values in the stream's format.
using InputCallback = std::function<void(const void* data, std::size_t samples)>;
// Output: fill `samples` interleaved floats; `play_gap` is the seconds between
// now and the moment this buffer's first frame plays (negative: unknown).
using OutputCallback = std::function<void(float* data, std::size_t samples, double play_gap)>;
using ErrorCallback = std::function<void(const StreamError&)>;

// A built stream: silent until play(); destroying it stops and releases it
// (which may block as long as the driver does).
class HostStream {
public:
    virtual ~HostStream() = default;
    virtual Status play() = 0;
    // Times the device ran dry and played silence (output only; 0 when the
    // library does not tell).
    virtual std::uint64_t underruns() const { return 0; }
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Devices of one direction in the system's order, or the library's error.
    virtual Result<std::vector<HostDevice>> devices(Direction d) = 0;
    // The system's default device of a direction, if it has one.
    virtual std::optional<HostDevice> default_device(Direction d) = 0;
    virtual Result<std::vector<SupportedConfig>> supported_input_configs(const HostDevice& dev) = 0;
    virtual Result<StreamConfig> default_config(const HostDevice& dev, Direction d) = 0;
    virtual Result<std::unique_ptr<HostStream>> open_input(const HostDevice& dev, const StreamConfig& cfg,
                                                           InputCallback data, ErrorCallback error) = 0;
    // Output streams are always 32-bit float.
    virtual Result<std::unique_ptr<HostStream>> open_output(const HostDevice& dev, int channels, std::uint32_t rate,
                                                            OutputCallback data, ErrorCallback error) = 0;
};

// The process's ALSA host.
AudioHost& system_audio_host();

}  // namespace corvane::audio
