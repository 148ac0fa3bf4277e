// Keying the transmitter through the radio's CAT port: each key and release
// is a job for the radio's rig thread, served before every other job.
//
//   auto rig = TRY(open_rig(setup, std::chrono::seconds(20)));
//   auto watched = TRY(register_ptt(test_split(rig, cfg.ptt.lead, cfg.ptt.tail), cfg.ptt.max));
//
// When the failure hook releases every transmitter on the rig thread itself
// (a crash signal or terminate there), the release cannot wait for that
// thread: it is sent from where it is, on the radio the thread holds.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/rig/rig_handle.hpp"

namespace corvane::audio {

class HamlibPtt : public Ptt {
public:
    HamlibPtt(std::shared_ptr<RigHandle> rig, double lead, double tail, double latency,
              std::chrono::nanoseconds key_deadline = std::chrono::seconds(10))
        : rig_(std::move(rig)), lead_(lead), tail_(tail), latency_(latency), key_deadline_(key_deadline) {}

    IoStatus key(bool on) override;
    double lead() const override { return lead_; }
    double tail() const override { return tail_; }
    double latency() const override { return latency_; }
    // "Hamlib {title} (lead 0.050 s, latency 0.012 s, tail 0.020 s)".
    std::string describe() const override;
    // "{title}: 14105000 Hz PKTUSB", or the poll's error.
    IoResult<std::string> status() override;
    void note_key_at(double t) override;
    void note_release_at(double t) override;

    RigHandle& rig() { return *rig_; }

private:
    std::shared_ptr<RigHandle> rig_;
    double lead_, tail_, latency_;
    std::chrono::nanoseconds key_deadline_;
};

// The CAT push-to-talk of an open radio, its latency measured: the median
// of five reads, plus the retune time for a split by VFO. Never fails; what
// cannot be measured is logged and left out.
std::unique_ptr<HamlibPtt> test_split(std::shared_ptr<RigHandle> rig, double lead, double tail);

// The monotonic instant of a wall-clock time (seconds since 1970); a time
// past counts as now.
RigClock::time_point monotonic_of_wall(double t);

}  // namespace corvane::audio
