/*
 * Turns Hamlib's capability records into RigModel values. rig_model and list_models take the
 * Hamlib lock and pass it to read_model_caps as an argument, which shows that it is held. The lock
 * is not re-entrant, so code that already holds it has to call read_model_caps or
 * model_ptt_type_name directly.
 */
#include "corvane/hamlib_binding/model.hpp"

#include <algorithm>

#include <hamlib/rig.h>

#include "corvane/hamlib_binding/cstr.hpp"
#include "corvane/hamlib_binding/ptt_type.hpp"
#include "global_state.hpp"

namespace corvane::hamlib_binding {

std::optional<RigModel> read_model_caps(const HamlibGuard&, std::uint32_t model) {
    auto id = static_cast<rig_model_t>(model);
    // Hamlib 4.5.4's rig_get_caps_int/_cptr crash on a model they do not
    // have; rig_get_caps answers null for it safely.
    if (rig_get_caps(id) == nullptr) return std::nullopt;
    RigModel m;
    m.id = static_cast<std::int32_t>(model);
    m.name = cstr_to_string(rig_get_caps_cptr(id, RIG_CAPS_MODEL_NAME_CPTR));
    // A record without a name counts as no model at all, so list_models leaves it out.
    if (m.name.empty()) return std::nullopt;
    m.mfg = cstr_to_string(rig_get_caps_cptr(id, RIG_CAPS_MFG_NAME_CPTR));
    m.version = cstr_to_string(rig_get_caps_cptr(id, RIG_CAPS_VERSION_CPTR));
    m.status = cstr_to_string(rig_get_caps_cptr(id, RIG_CAPS_STATUS_CPTR));
    m.targetable_vfo = static_cast<std::int32_t>(rig_get_caps_int(id, RIG_CAPS_TARGETABLE_VFO));
    m.port_type = static_cast<std::int32_t>(rig_get_caps_int(id, RIG_CAPS_PORT_TYPE));
    // The type recorded at first use wins over Hamlib's present answer, because setting ptt_type
    // on a rig can change the model's shared record.
    const auto& ptt_types = detail::hamlib_global().ptt_types;
    auto known = ptt_types.find(m.id);
    m.ptt_type =
        known != ptt_types.end() ? known->second : static_cast<std::int32_t>(rig_get_caps_int(id, RIG_CAPS_PTT_TYPE));
    return m;
}

std::optional<RigModel> rig_model(std::uint32_t model) {
    auto held = hamlib_lock();
    return read_model_caps(held, model);
}

std::vector<RigModel> list_models() {
    auto held = hamlib_lock();
    auto ids = detail::registered_model_ids();
    std::sort(ids.begin(), ids.end());
    // unique drops only neighbouring repeats, so the sort has to come first.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<RigModel> models;
    models.reserve(ids.size());
    for (std::int32_t id : ids)
        if (auto m = read_model_caps(held, static_cast<std::uint32_t>(id))) models.push_back(std::move(*m));
    return models;
}

std::optional<std::string> model_ptt_type_name(const HamlibGuard&, std::uint32_t model) {
    const auto& ptt_types = detail::hamlib_global().ptt_types;
    auto known = ptt_types.find(static_cast<std::int32_t>(model));
    if (known == ptt_types.end()) return std::nullopt;
    // An unlisted model and a type without a name both end as nullopt.
    auto name = ptt_type_name(known->second);
    if (!name) return std::nullopt;
    return std::string(*name);
}

}  // namespace corvane::hamlib_binding
