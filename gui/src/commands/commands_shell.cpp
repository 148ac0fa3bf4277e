// Commands answered by the shell itself, and those that have no counterpart on
// this platform but must still read their arguments first.
#include "corvane/gui/commands.hpp"

namespace corvane::gui {
namespace {

Answer no_device_volume(const std::string& backend) {
    return fail("the " + backend + " backend has no device volume here");
}

}  // namespace

void register_shell_commands(CommandTable& t) {
    t.add("set_close_to_tray", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        bool on = TRY(a.flag("on"));
        env.states.app->close_to_tray.store(on);
        return answer_null();
    });
    // The front-end keeps the alert preference itself.
    t.add("set_alerts", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        TRY(a.flag("on"));
        return answer_null();
    });
    t.add("usb_allow", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        TRY(a.text("path"));
        return fail("USB permissions are asked on Android only");
    });
    t.add("input_volume", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto backend = TRY(a.text("backend"));
        TRY(a.text("device"));
        return no_device_volume(backend);
    });
    t.add("set_input_volume", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto backend = TRY(a.text("backend"));
        TRY(a.text("device"));
        TRY(a.u32("pct"));
        return no_device_volume(backend);
    });
}

}  // namespace corvane::gui
