// The commands of the engine status link: linking to an engine or to the
// demo engine, ending the link, and requests written on it.
#include <cmath>

#include "corvane/base/text.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/link_commands.hpp"
#include "corvane/gui/rx_audio.hpp"
#include "corvane/host/demo_server.hpp"
#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {

inline constexpr const char* kDefaultEngineAddr = "127.0.0.1:8320";

Result<std::string> connect_target(App& app, std::string_view address) {
    std::string trimmed(text::trim(address));
    if (text::ascii_lower(trimmed) == "demo") {
        // A demo started from the command line is reused whatever its mode.
        return app.demo_or_start([]() -> Result<RunningDemo> {
            host::DemoStartOptions options;
            options.ui_build = std::string(web::ui_build());
            auto server = TRY(host::demo_server_start("127.0.0.1", 0, std::nullopt, host::DemoMode::Hf, options));
            std::string addr = server->address();
            return RunningDemo{std::move(server), std::move(addr)};
        });
    }
    if (trimmed.empty()) return std::string(kDefaultEngineAddr);
    return trimmed;
}

nlohmann::json host_request(std::string_view line) {
    nlohmann::json msg = nlohmann::json::object();
    msg["cmd"] = "host";
    msg["line"] = std::string(line);
    return msg;
}

nlohmann::json tune_request(double secs, std::optional<bool> ptt) {
    nlohmann::json msg = nlohmann::json::object();
    msg["cmd"] = "tune";
    msg["ptt"] = ptt.value_or(true);
    msg["secs"] = std::isfinite(secs) ? nlohmann::json(secs) : nlohmann::json(nullptr);
    return msg;
}

void register_link_commands(CommandTable& t) {
    t.add("connect", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto addr = TRY(a.text("addr"));
        auto target = TRY(connect_target(*env.states.app, addr));
        // The link comes up (or keeps trying) in its own thread; the page
        // hears of it through "status-msg".
        env.states.conn->connect(env.app, target);
        return answer_text(target);
    });
    t.add("disconnect", RunMode::Dispatch, [](const Args&, const CommandEnv& env) -> Answer {
        env.states.rx->stop();
        env.states.conn->disconnect(*env.app);
        return answer_null();
    });
    t.add("send_host", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto line = TRY(a.text("line"));
        TRY(env.states.conn->send(host_request(line)));
        return answer_null();
    });
    t.add("tune", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto secs = TRY(a.f64("secs"));
        auto ptt = TRY(a.opt_flag("ptt"));
        TRY(env.states.conn->send(tune_request(secs, ptt)));
        return answer_null();
    });
    t.add("engine_cmd", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto msg = TRY(a.value("msg"));
        TRY(env.states.conn->send(msg));
        return answer_null();
    });
    // On the main thread, as the page expects: the connect may hold it for
    // the 2 s of its deadline.
    t.add("rx_audio_start", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto channel = TRY(a.channel("onAudio"));
        TRY(env.states.rx->start(*env.states.conn, std::move(channel)));
        return answer_null();
    });
    t.add("rx_audio_stop", RunMode::Dispatch, [](const Args&, const CommandEnv& env) -> Answer {
        env.states.rx->stop();
        return answer_null();
    });
}

}  // namespace corvane::gui
