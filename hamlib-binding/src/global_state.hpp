// Inside the binding: the one process-wide Hamlib state.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane::hamlib_binding::detail {

struct HamlibGlobal {
    std::mutex lock;
    bool initialised = false;  // behind `lock`
    // Each registered model's PTT type, filled once by the first-use
    // initialisation and never changed afterwards; read under `lock`.
    std::unordered_map<std::int32_t, std::int32_t> ptt_types;
};

HamlibGlobal& hamlib_global();

// Every model number Hamlib has registered, in Hamlib's order; the caller
// holds the lock.
std::vector<std::int32_t> registered_model_ids();

}  // namespace corvane::hamlib_binding::detail
