// The (tr)uSDX and USB commands: the (tr)uSDX port choices and test, and the
// USB device list (always empty: the program has no USB access facility).
// The device list with its Digirigs is among the audio commands. The bodies live in the
// host's web API module; every one runs as a task, since a test blocks for
// up to its one-second hold and the lists read the device tree.
#include "corvane/gui/commands.hpp"
#include "corvane/host/webapi_usb.hpp"

namespace corvane::gui {
namespace {

namespace webapi = host::webapi;
using nlohmann::ordered_json;

}  // namespace

void register_trusdx_usb_commands(CommandTable& t) {
    // The list commands look at none of their arguments.
    t.add("list_trusdx", RunMode::Task, [](const Args&, const CommandEnv&) -> Answer {
        auto list = ordered_json::array();
        for (const auto& c : webapi::list_trusdx()) list.push_back(audio::trusdx_candidate_json(c));
        return answer_json(list);
    });
    t.add("usb_devices", RunMode::Task, [](const Args&, const CommandEnv&) -> Answer {
        auto text = TRY(webapi::usb_devices());
        return answer_json(ordered_json::parse(text));
    });
    t.add("test_trusdx", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto port = TRY(a.text("port"));
        auto key = TRY(a.flag("key"));
        return answer_text(TRY(webapi::test_trusdx(port, key)));
    });
}

}  // namespace corvane::gui
