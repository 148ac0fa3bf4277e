// The engine and observer commands: each reads its arguments, calls one
// operation of `EngineProc` or `ObserverProc` and answers its result.
#include "corvane/gui/process_commands.hpp"

#include "corvane/gui/observer_args.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::gui {

// The operator waits for an observer to quit this long; the exit sequence gives 2 s.
constexpr std::chrono::milliseconds kObserverStopDeadline{8000};

void register_process_commands(CommandTable& t) {
    t.add("engine_find", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto binary = TRY(a.text("binary"));
        return answer_text(web::utf8_lossy(find_engine_binary(binary).value_or("")));
    });
    t.add("observer_find", RunMode::Dispatch, [](const Args& a, const CommandEnv&) -> Answer {
        auto binary = TRY(a.text("binary"));
        return answer_text(web::utf8_lossy(find_observer_binary(binary).value_or("")));
    });
    t.add("engine_start", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto binary = TRY(a.text("binary"));
        auto config = TRY(a.text("config"));
        auto port = TRY(a.u16("statusPort"));
        // The engine takes the sound card: a running input preview stops
        // first, even when the start then fails.
        env.states.audio->stop();
        auto status = TRY(env.states.eng->start(env.app, binary, config, port));
        return answer_json(status.to_json());
    });
    t.add("engine_stop", RunMode::Task, [](const Args&, const CommandEnv& env) -> Answer {
        TRY(env.states.eng->stop());
        return answer_null();
    });
    t.add("engine_state", RunMode::Task,
          [](const Args&, const CommandEnv& env) -> Answer { return answer_json(env.states.eng->status().to_json()); });

    auto opts_reader = std::function<Result<host::ObserverOpts>(const nlohmann::json&)>(
        [](const nlohmann::json& v) { return host::ObserverOpts::deserialize(v); });
    t.add("observer_args", RunMode::Dispatch, [opts_reader](const Args& a, const CommandEnv&) -> Answer {
        auto opts = TRY(a.read<host::ObserverOpts>("opts", opts_reader));
        auto args = TRY(build_observer_args(opts));
        return answer_json(nlohmann::json(args));
    });
    t.add("observer_start", RunMode::Task, [opts_reader](const Args& a, const CommandEnv& env) -> Answer {
        auto opts = TRY(a.read<host::ObserverOpts>("opts", opts_reader));
        auto status = TRY(env.states.obs->start(env.app, opts));
        return answer_json(status.to_json());
    });
    t.add("observer_stop", RunMode::Task, [](const Args&, const CommandEnv& env) -> Answer {
        TRY(env.states.obs->stop(kObserverStopDeadline));
        return answer_null();
    });
    t.add("observer_state", RunMode::Task,
          [](const Args&, const CommandEnv& env) -> Answer { return answer_json(env.states.obs->status().to_json()); });
}

}  // namespace corvane::gui
