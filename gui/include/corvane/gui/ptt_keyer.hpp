// Binds a push-to-talk to the transmission of a test tone, and remembers
// whether it ever keyed and how its last release went: a tone whose key was
// refused or not confirmed, or whose release failed, must not be reported as
// sent with PTT.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/sound/tx_keyer.hpp"
#include "corvane/mutex.hpp"

namespace corvane::gui {

class PttKeyer : public audio::TxKeyer {
public:
    explicit PttKeyer(std::shared_ptr<audio::Ptt> ptt) : ptt_(std::move(ptt)) {}

    Status key(bool on) override;
    double lead() override { return ptt_->lead(); }
    double tail() override { return ptt_->tail(); }
    double latency() override { return ptt_->latency(); }
    void note_key_at(double time) override { ptt_->note_key_at(time); }
    void note_release_at(double time) override { ptt_->note_release_at(time); }

    // True once a key(true) succeeded.
    bool keyed_once() const;
    // The first refusal of a key(true), if any.
    std::optional<std::string> key_error() const;
    // Whether that refusal was a key sent but never answered (it may have keyed).
    bool key_unconfirmed() const;
    // The error of the last key(false) when it failed.
    std::optional<std::string> release_error() const;

private:
    std::shared_ptr<audio::Ptt> ptt_;
    mutable Mutex mu_;
    bool keyed_once_ GUARDED_BY(mu_) = false;
    std::optional<std::string> key_error_ GUARDED_BY(mu_);
    bool key_unconfirmed_ GUARDED_BY(mu_) = false;
    std::optional<std::string> release_error_ GUARDED_BY(mu_);
};

}  // namespace corvane::gui
