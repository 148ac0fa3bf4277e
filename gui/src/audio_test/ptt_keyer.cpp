/*
 * Forwards key and release calls to the wrapped push-to-talk and records their outcomes, which
 * start_tone reads once the tone has ended.
 */
#include "corvane/gui/ptt_keyer.hpp"

namespace corvane::gui {

Status PttKeyer::key(bool on) {
    auto r = ptt_->key(on);
    MutexLock lock(mu_);
    if (on) {
        if (r.ok()) {
            keyed_once_ = true;
        } else if (!key_error_) {
            // The first key failure stays, with its unconfirmed flag, so both describe the same
            // attempt.
            key_error_ = r.error();
            key_unconfirmed_ = audio::key_unconfirmed(r.failure());
        }
    } else if (r.ok()) {
        // A release that succeeds clears an earlier failure.
        release_error_.reset();
    } else {
        release_error_ = r.error();
    }
    return std::move(r).to_result();
}

bool PttKeyer::keyed_once() const {
    MutexLock lock(mu_);
    return keyed_once_;
}

std::optional<std::string> PttKeyer::key_error() const {
    MutexLock lock(mu_);
    return key_error_;
}

bool PttKeyer::key_unconfirmed() const {
    MutexLock lock(mu_);
    return key_unconfirmed_;
}

std::optional<std::string> PttKeyer::release_error() const {
    MutexLock lock(mu_);
    return release_error_;
}

}  // namespace corvane::gui
