// The audio host over ALSA. Devices are the PCMs of ALSA's name hints (the
// user's own PCMs from ~/.asoundrc included), less the rate and channel
// converter plugins that are not sound cards. An ALSA PCM name can run a
// command ("file:FILE=|..."), so a stream opens only a name that is in the
// current list of its direction; anything else is refused before ALSA sees it.
//
// Each stream runs its own I/O thread, non-blocking, waiting in poll() on the
// PCM plus an eventfd that the stream's release raises; it calls the data
// callback per period of 10 ms and the error callback once when the stream
// fails. Output runs with a 10 ms period and a 40 ms buffer and starts on its
// first write, so every playback delay it reports is the running one.
#pragma once

#include "corvane/audio/sound/audio_host.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {

class AlsaHost : public AudioHost {
public:
    AlsaHost();
    Result<std::vector<HostDevice>> devices(Direction d) override;
    std::optional<HostDevice> default_device(Direction d) override;
    Result<std::vector<SupportedConfig>> supported_input_configs(const HostDevice& dev) override;
    Result<StreamConfig> default_config(const HostDevice& dev, Direction d) override;
    Result<std::unique_ptr<HostStream>> open_input(const HostDevice& dev, const StreamConfig& cfg, InputCallback data,
                                                   ErrorCallback error) override;
    Result<std::unique_ptr<HostStream>> open_output(const HostDevice& dev, int channels, std::uint32_t rate,
                                                    OutputCallback data, ErrorCallback error) override;

    // Names of the hint list that are converter plugins, not sound cards.
    static bool is_converter(const std::string& name);

private:
    Result<std::vector<HostDevice>> devices_locked(Direction d) REQUIRES(mu_);
    Status check_listed(const HostDevice& dev, Direction d) REQUIRES(mu_);
    Mutex mu_;  // ALSA's configuration is re-read by hints and opens: one at a time
};

}  // namespace corvane::audio
