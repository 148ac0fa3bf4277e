// What a transmission needs of a push-to-talk: its timing and the key itself.
// Any push-to-talk method can stand behind it; the transmission holds one in
// a `KeyerSlot`, whose lock keeps the transmission, a failure release and the
// final release from calling the method at the same time.
#pragma once

#include <memory>

#include "corvane/base/result.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio {

class TxKeyer {
public:
    virtual ~TxKeyer() = default;
    // Keys (true) or releases (false) the transmitter.
    virtual Status key(bool on) = 0;
    // Seconds the method needs between keying and the transmitter being on.
    virtual double lead() = 0;
    // Seconds the transmitter stays keyed after the last sample has played.
    virtual double tail() = 0;
    // The method's command latency in seconds (0 for a keying line).
    virtual double latency() = 0;
    // Told before keying at which wall time (seconds since 1970) the key will come.
    virtual void note_key_at(double time) = 0;
    // Told, once the last sound is queued, at which wall time the release is planned.
    virtual void note_release_at(double time) = 0;
};

class KeyerSlot {
public:
    explicit KeyerSlot(std::shared_ptr<TxKeyer> k) : keyer_(std::move(k)) {}

    Mutex mu;
    // The method, for a call made holding `mu`.
    TxKeyer& keyer() REQUIRES(mu) { return *keyer_; }
    bool has_keyer() const { return keyer_ != nullptr; }

private:
    const std::shared_ptr<TxKeyer> keyer_;
};

}  // namespace corvane::audio
