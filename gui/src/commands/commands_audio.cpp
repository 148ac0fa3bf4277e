// The audio test commands of the Audio settings and the sound-card list. The
// bodies are thin: the tone and the push-to-talk test are refused while the
// engine runs (the test then belongs to it), everything else is `AudioTest`'s.
#include "corvane/audio/ports/serial_ports.hpp"
#include "corvane/audio/sound/device_list.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/engine_proc.hpp"
#include "corvane/host/webapi_usb.hpp"

namespace corvane::gui {
namespace {

using host::Config;
using host::ToneOpts;

Result<Config> config_arg(const Args& a) {
    return a.read<Config>("config", [](const nlohmann::json& j) { return Config::deserialize(j); });
}

}  // namespace

void register_audio_commands(CommandTable& t) {
    t.add("preview_start", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto backend = TRY(a.text("backend"));
        auto device = TRY(a.text("device"));
        auto gain = TRY(a.f64("gainDb"));
        TRY(env.states.audio->start_preview(env.app, backend, device, gain));
        return answer_null();
    });
    t.add("preview_stop", RunMode::Task, [](const Args&, const CommandEnv& env) -> Answer {
        env.states.audio->stop();
        return answer_null();
    });
    t.add("preview_gain", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        env.states.audio->set_preview_gain(TRY(a.f64("gainDb")));
        return answer_null();
    });
    t.add("audio_tone", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto config = TRY(config_arg(a));
        auto opts = TRY(a.read<ToneOpts>("opts", [](const nlohmann::json& j) { return ToneOpts::deserialize(j); }));
        TRY(engine_busy_guard(*env.states.eng));
        return answer_text(TRY(env.states.audio->start_tone(env.app, config, opts)));
    });
    t.add("audio_tone_amp", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        env.states.audio->set_tone_amp(TRY(a.f32("amp")));
        return answer_null();
    });
    t.add("audio_tone_stop", RunMode::Dispatch, [](const Args&, const CommandEnv& env) -> Answer {
        env.states.audio->stop_tone();
        return answer_null();
    });
    t.add("ptt_test", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto config = TRY(config_arg(a));
        auto secs = TRY(a.f64("secs"));
        TRY(engine_busy_guard(*env.states.eng));
        return answer_text(TRY(env.states.audio->ptt_test(config, secs)));
    });
    // Sound cards only for the system's own back end, then the Digirigs.
    t.add("list_devices", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto backend = TRY(a.text("backend"));
        auto list = nlohmann::ordered_json::array();
        for (const auto& e : host::webapi::list_devices(backend)) list.push_back(audio::device_entry_json(e));
        return answer_json(list);
    });
}

}  // namespace corvane::gui
