// The radio commands of the Settings and Radio views: Hamlib's model list,
// one model's details, the CAT check of the configured radio and the one-off
// application of its frequency, mode or split. The bodies
// live in the host's web API module; these entries take the arguments and
// hand back the bodies' JSON.
#include "corvane/gui/commands.hpp"
#include "corvane/host/webapi_rig.hpp"
#include "corvane/host/webapi_rig_apply.hpp"

namespace corvane::gui {
namespace {

namespace webapi = host::webapi;
using host::Config;

}  // namespace

void register_radio_commands(CommandTable& t) {
    t.add("list_rigs", RunMode::Task,
          [](const Args&, const CommandEnv&) -> Answer { return audio::rig_list_json(webapi::list_rigs()); });
    t.add("rig_info", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto model = TRY(a.u32("model"));
        return audio::rig_info_json(TRY(webapi::rig_info(model)));
    });
    t.add("test_rig", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto config = TRY(a.read<Config>("config", [](const nlohmann::json& j) { return Config::deserialize(j); }));
        return answer_text(TRY(webapi::test_rig(config)));
    });
    t.add("rig_apply", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto config = TRY(a.read<Config>("config", [](const nlohmann::json& j) { return Config::deserialize(j); }));
        auto what = TRY(a.text("what"));
        auto fm = TRY(a.opt_flag("fm"));
        return answer_text(TRY(webapi::rig_apply(config, what, fm)));
    });
}

}  // namespace corvane::gui
