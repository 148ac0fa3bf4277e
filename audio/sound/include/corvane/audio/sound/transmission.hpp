// One transmission: a finite sound played through an `Output` with the
// transmitter keyed around it. The push-to-talk is keyed lead + latency before
// the first sample leaves the card, and released once the last sample and the
// tail have passed (or at once when the output device fails). The sound is
// made in chunks of at most 50 ms while it plays and at most 150 ms is queued
// ahead, so a live change of the source is heard within about 0.2 s.
//
//     Transmission tx(output, keyer);             // keyer may be null
//     auto [first, end] = tx.transmit(tone, 48000, true);
//     tx.release();                               // last safeguard
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "corvane/audio/sound/output.hpp"
#include "corvane/audio/sound/tx_keyer.hpp"

namespace corvane::audio {

// A finite sound made on demand: `count` samples from position `start` of the
// sound; fewer (or none) once it has ended.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual std::vector<float> next(std::int64_t start, std::int64_t count) = 0;
};

// Timing of a transmission; the defaults are the house values, tests shorten
// the first-chunk wait.
struct TransmitTiming {
    std::int64_t lead_extra = 576;  // start lead = output margin + this (832 with margin 256)
    std::int64_t chunk = 2400;      // 50 ms per chunk
    std::int64_t ahead = 7200;      // at most 150 ms queued ahead of the play position
    double key_margin = 0.005;      // first sample plays at least L + 5 ms from now
    double end_extra = 0.045;       // the end is waited for plus this even without a tail
    double placed_wait = 5.0;       // how long the first chunk may take to be placed
    double poll = 0.005;
};

class Transmission {
public:
    Transmission(std::shared_ptr<Output> output, std::shared_ptr<TxKeyer> keyer, TransmitTiming timing = {});
    Transmission(const Transmission&) = delete;
    Transmission& operator=(const Transmission&) = delete;

    // Plays `total` samples of `source` (fewer if it ends early), keyed by the
    // push-to-talk when `use_ptt`; answers (first position, end position).
    // Whatever way it ends, the push-to-talk it keyed is released.
    std::pair<std::int64_t, std::int64_t> transmit(SampleSource& source, std::int64_t total, bool use_ptt);

    // Releases the push-to-talk once more (key(false)); a failure is logged.
    void release();

    bool keyed() const { return keyed_.load(); }
    // True when keying was asked for and the push-to-talk refused it: the
    // sound still played, so a caller must not report it as sent with PTT.
    bool key_failed() const { return key_failed_.load(); }
    std::int64_t start_lead() const { return start_lead_; }

private:
    std::shared_ptr<Output> output_;
    std::unique_ptr<KeyerSlot> ptt_;  // null without a push-to-talk
    TransmitTiming timing_;
    std::int64_t start_lead_;
    std::atomic<bool> keyed_{false};
    std::atomic<bool> key_failed_{false};
};

}  // namespace corvane::audio
