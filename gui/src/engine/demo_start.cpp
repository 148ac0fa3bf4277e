/*
 * Decides from the command line whether a demo engine is wanted, starts it and hands back the
 * server with its address. A failed start gives nullopt just as no request does, and leaves only a
 * debug log line.
 */
#include "corvane/gui/demo_start.hpp"

#include "corvane/host/demo_server.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/ui_assets.hpp"

namespace corvane::gui {

std::optional<host::DemoMode> demo_mode_for(const CommandLine& cl) {
    // Only the first "--demo-fm=" counts, even when its value is not a bandwidth.
    if (cl.demo_fm)
        if (auto fm = host::demo_fm_mode(*cl.demo_fm)) return fm;
    // Also reached when the "--demo-fm=" value named no mode: HF then runs only if --demo was
    // given too.
    if (cl.demo) return host::DemoMode::Hf;
    return std::nullopt;
}

std::optional<RunningDemo> start_demo(const CommandLine& cl) {
    auto mode = demo_mode_for(cl);
    if (!mode) return std::nullopt;
    host::DemoStartOptions options;
    options.ui_build = std::string(web::ui_build());
    auto started = host::demo_server_start_mode(*mode, options);
    if (!started.ok()) {
        CV_DEBUG("corvane::gui", "the demo engine did not start: {}", started.error());
        return std::nullopt;
    }
    host::DemoHandle server = std::move(started).value();
    // Read before the handle is moved into the result.
    std::string addr = server->address();
    return RunningDemo{std::move(server), std::move(addr)};
}

}  // namespace corvane::gui
