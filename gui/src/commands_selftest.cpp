// A command that exists only when CORVANE_GUI_SELFTEST is set: the window test
// uses it to see events and binary frames reach the page intact.
#include <cstdlib>
#include <string_view>

#include "corvane/gui/commands.hpp"

namespace corvane::gui {

bool selftest_enabled() {
    const char* v = std::getenv("CORVANE_GUI_SELFTEST");
    return v && *v && std::string_view(v) != "0";
}

void register_selftest_commands(CommandTable& t) {
    t.add("selftest_echo", RunMode::Dispatch, [](const Args& a, const CommandEnv& env) -> Answer {
        auto text = TRY(a.text("text"));
        auto channel = TRY(a.channel("onData"));
        emit_json(*env.app, "status-msg", nlohmann::ordered_json{{"type", "selftest"}, {"text", text}});
        if (channel)
            channel->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return answer_null();
    });
}

}  // namespace corvane::gui
