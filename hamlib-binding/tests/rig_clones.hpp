// Models registered by a test from the dummy rig's capabilities, to reach
// capabilities that Hamlib's own table does not hold. Registering is global
// and cannot be undone, so each clone has its own model number.
#pragma once

#include <hamlib/rig.h>

#include <functional>
#include <initializer_list>
#include <utility>

#include "corvane/hamlib_binding/global.hpp"

namespace corvane::hamlib_binding::testing {

// A copy of model `from`'s capabilities, changed by `edit`, registered once
// under `id` for the life of the process.
inline void register_clone(rig_model_t id, const char* name, const std::function<void(rig_caps&)>& edit,
                           rig_model_t from = 1) {
    auto held = hamlib_lock();
    if (rig_get_caps(id) != nullptr) return;
    auto* caps = new rig_caps(*rig_get_caps(from));  // Hamlib keeps the pointer for good
    caps->rig_model = id;
    caps->model_name = name;
    edit(*caps);
    rig_register(caps);
}

// Sets a caps range list: the given (start, end, modes) entries, then the end
// marker.
inline void set_ranges(freq_range_t* list, std::initializer_list<std::pair<std::pair<double, double>, rmode_t>> rows) {
    int i = 0;
    for (const auto& [span, modes] : rows) {
        list[i] = freq_range_t{};
        list[i].startf = span.first;
        list[i].endf = span.second;
        list[i].modes = modes;
        list[i].low_power = -1;
        list[i].high_power = -1;
        list[i].vfo = RIG_VFO_A;
        list[i].ant = RIG_ANT_1;
        ++i;
    }
    list[i] = freq_range_t{};
}

}  // namespace corvane::hamlib_binding::testing
