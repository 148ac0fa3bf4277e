// The Tests view's device lists and push-to-talk tests: serial ports, HID
// devices, and the serial, CM108 and rigctld tests. The bodies live in the
// host's web API module; these entries take the arguments and shape the
// answers. Every one runs as a task: a test blocks for its one-second hold.
#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/host/webapi_devices.hpp"

namespace corvane::gui {
namespace {

namespace webapi = host::webapi;
using nlohmann::json;
using nlohmann::ordered_json;

}  // namespace

void register_device_commands(CommandTable& t) {
    // The list commands look at none of their arguments.
    t.add("list_serial", RunMode::Task,
          [](const Args&, const CommandEnv&) -> Answer { return answer_json(json(webapi::list_serial_names())); });
    t.add("list_hid", RunMode::Task, [](const Args&, const CommandEnv&) -> Answer {
        auto list = ordered_json::array();
        for (const auto& e : audio::list_hid_devices()) list.push_back(audio::hid_device_json(e));
        return answer_json(list);
    });
    t.add("test_rigctld", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto addr = TRY(a.text("addr"));
        auto key = TRY(a.flag("key"));
        return answer_text(TRY(webapi::test_rigctld(addr, key)));
    });
    t.add("test_serial", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto port = TRY(a.text("port"));
        auto line = TRY(a.text("line"));
        auto invert = TRY(a.flag("invert"));
        return answer_text(TRY(webapi::test_serial(port, line, invert)));
    });
    t.add("test_cm108", RunMode::Task, [](const Args& a, const CommandEnv&) -> Answer {
        auto device = TRY(a.text("device"));
        auto gpio = TRY(a.u8("gpio"));
        auto key = TRY(a.flag("key"));
        return answer_text(TRY(webapi::test_cm108(device, gpio, key)));
    });
}

}  // namespace corvane::gui
