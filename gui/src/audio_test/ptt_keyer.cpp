#include "corvane/gui/ptt_keyer.hpp"

namespace corvane::gui {

Status PttKeyer::key(bool on) {
    Status st = ptt_->key(on).to_result();
    if (on) {
        std::lock_guard lock(mu_);
        if (st.ok()) keyed_once_ = true;
        else if (!key_error_) key_error_ = st.error();
    }
    return st;
}

bool PttKeyer::keyed_once() const {
    std::lock_guard lock(mu_);
    return keyed_once_;
}

std::optional<std::string> PttKeyer::key_error() const {
    std::lock_guard lock(mu_);
    return key_error_;
}

}  // namespace corvane::gui
