// Push-to-talk on a GPIO pin of a CM108-family USB sound card, driven by one
// 5-byte HID output report: 00 00 <levels> <directions> 00, the pin's mask
// being 1 << (gpio - 1). GPIO 3 keys with 00 00 04 04 00 and releases with
// 00 00 00 04 00.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/audio/ptt/ptt.hpp"

namespace corvane::audio {

// The report that keys (on) or releases the pin.
std::vector<std::uint8_t> cm108_report(std::uint8_t gpio, bool on);

class Cm108Ptt : public Ptt {
public:
    // Checks the pin (1-8) before touching anything, finds the card the
    // setting names (empty: the first CM108-family card), opens it and
    // writes the release report at once; a refused report closes the card
    // and is the error.
    static IoResult<std::unique_ptr<Cm108Ptt>> open(const std::string& device, std::uint8_t gpio, double lead,
                                                    double tail, HidBackend& hid = system_hid());
    // Writes the release report, then closes the card.
    ~Cm108Ptt() override;

    IoStatus key(bool on) override;
    double lead() const override { return lead_; }
    double tail() const override { return tail_; }
    double latency() const override { return 0; }
    // "CM108 GPIO3 on /dev/hidraw2 (lead 0.050 s, tail 0.020 s)"
    std::string describe() const override;
    // Keyed: says so without touching the card. Released: writes the release
    // report again and says the card took it.
    IoResult<std::string> status() override;
    void note_key_at(double) override {}
    void note_release_at(double) override {}

    // The release report; an error is ignored.
    void release();

    const std::string& label() const { return label_; }
    bool keyed() const { return keyed_; }

private:
    Cm108Ptt(std::string label, std::unique_ptr<HidDevice> dev, std::uint8_t gpio, double lead, double tail)
        : label_(std::move(label)), dev_(std::move(dev)), gpio_(gpio), lead_(lead), tail_(tail) {}
    IoStatus write_report(bool on);

    std::string label_;
    std::unique_ptr<HidDevice> dev_;
    std::uint8_t gpio_;
    double lead_;
    double tail_;
    bool keyed_ = false;
};

}  // namespace corvane::audio
