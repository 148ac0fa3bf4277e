// Commands that exist only when CORVANE_GUI_SELFTEST is set: the window test
// uses them to see events and binary frames reach the page intact, and to
// follow the page's probe step by step.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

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
        if (channel) channel->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return answer_null();
    });
    // A probe step the test follows: prints "selftest-step: NAME" and, when
    // CORVANE_GUI_SELFTEST_ACKS names a folder, waits for the test to put the
    // file NAME there (once it has taken its screenshot) and answers that
    // file's text; without the folder it answers null at once.
    t.add("selftest_step", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto name = TRY(a.text("name"));
        auto wait_ms = TRY(a.u32("wait_ms"));
        if (name.empty() || name.find_first_of("/\\.") != std::string::npos)
            return fail("the step name is a plain word");
        std::printf("selftest-step: %s\n", name.c_str());
        std::fflush(stdout);
        const char* acks = std::getenv("CORVANE_GUI_SELFTEST_ACKS");
        if (!acks || !*acks) return answer_null();
        const auto file = std::filesystem::path(acks) / name;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!std::filesystem::exists(file)) {
            if (std::chrono::steady_clock::now() >= until) return fail("no answer to step " + name);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return answer_text(text.str());
    });
}

}  // namespace corvane::gui
