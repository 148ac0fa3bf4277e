#include "corvane/hamlib_binding/global.hpp"

#include <hamlib/rig.h>

#include "corvane/hamlib_binding/cstr.hpp"
#include "global_state.hpp"

extern "C" int corvane_hamlib_debug_trampoline(enum rig_debug_level_e level, rig_ptr_t user, const char* format,
                                               va_list args);

namespace corvane::hamlib_binding {
namespace detail {
namespace {

int collect_model_id(const rig_model_t model, rig_ptr_t list) {
    static_cast<std::vector<std::int32_t>*>(list)->push_back(static_cast<std::int32_t>(model));
    return 1;  // go on
}

// Runs once, with the lock held. Hamlib's own failures here (a backend that
// does not load) only leave the model table shorter.
void initialise(HamlibGlobal& g) {
    rig_set_debug_callback(corvane_hamlib_debug_trampoline, nullptr);
    rig_set_debug(RIG_DEBUG_WARN);
    rig_load_all_backends();
    std::unordered_map<std::int32_t, std::int32_t> ptt_types;
    for (std::int32_t id : registered_model_ids()) {
        // Listed models always have caps; the check costs nothing and keeps
        // Hamlib 4.5.4 from a null dereference should that ever not hold.
        if (rig_get_caps(static_cast<rig_model_t>(id)) == nullptr) continue;
        ptt_types[id] = static_cast<std::int32_t>(rig_get_caps_int(static_cast<rig_model_t>(id), RIG_CAPS_PTT_TYPE));
    }
    if (g.ptt_types.empty()) g.ptt_types = std::move(ptt_types);
    g.initialised = true;
}

}  // namespace

HamlibGlobal& hamlib_global() {
    static HamlibGlobal* g = new HamlibGlobal;  // never destroyed: rig threads may outlive main
    return *g;
}

std::vector<std::int32_t> registered_model_ids() {
    std::vector<std::int32_t> ids;
    rig_list_foreach_model(collect_model_id, &ids);
    return ids;
}

}  // namespace detail

HamlibGuard hamlib_lock() {
    auto& g = detail::hamlib_global();
    std::unique_lock lock(g.lock);
    if (!g.initialised) detail::initialise(g);
    return HamlibGuard(std::move(lock));
}

std::string hamlib_version() { return cstr_to_string(rig_version()); }

}  // namespace corvane::hamlib_binding
