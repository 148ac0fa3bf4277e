// The device list and push-to-talk test commands, called through the
// dispatcher as the page calls them: arguments, answers and rejections.
#include <gtest/gtest.h>

#include <regex>

#include "corvane/audio/ports/hid_devices.hpp"
#include "corvane/host/webapi_devices.hpp"
#include "rigctld_ptt_peers.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using audio::testing::answer;
using audio::testing::LineServer;
using testing::call_json;
using testing::Harness;

// The expected texts come from the same enumeration functions, run in this process just before the
// calls, so the test holds with any set of devices attached, or none. The second case of each
// command passes a key it has no use for and must still get the plain list.
TEST(DeviceCommands, ListsAnswerWhateverTheirArguments) {
    Harness h;
    const std::string serial = nlohmann::json(host::webapi::list_serial_names()).dump();
    // The comparison is of text, so key order counts: ordered_json keeps the order of insertion
    // where nlohmann::json would sort. Starting from array() makes a machine without HID devices
    // give "[]", not "null".
    auto hid = nlohmann::ordered_json::array();
    for (const auto& e : audio::list_hid_devices()) hid.push_back(audio::hid_device_json(e));
    struct Case {
        const char* name;
        const char* args;
        std::string text;
    };
    const Case cases[] = {
        {"list_serial", "{}", serial},
        {"list_serial", R"({"port":3})", serial},
        {"list_hid", "{}", hid.dump()},
        {"list_hid", R"({"x":[1]})", hid.dump()},
    };
    for (const auto& c : cases) {
        auto out = call_json(h, c.name, c.args);
        ASSERT_TRUE(out.answered) << c.name;
        EXPECT_TRUE(out.ok) << c.name << " " << out.text;
        EXPECT_EQ(out.text, c.text) << c.name;
    }
}

TEST(DeviceCommands, TestsTakeTheirArgumentsAndAnswerTheBodysText) {
    // Answers "f" with a frequency and every other line with "RPRT 0", rigctld's report of
    // success, so both keying lines are accepted.
    LineServer server([](const std::string& line, int) { return answer(line == "f" ? "14074000\n" : "RPRT 0\n"); });
    std::string addr = server.addr();
    Harness h;
    struct Case {
        std::string name;
        std::string args;
        bool ok;
        std::string text;  // a regular expression of the answer's JSON text, or the rejection
    };
    const Case cases[] = {
        {"test_rigctld", R"({"addr":")" + addr + R"(","key":false})", true,
         R"("rigctld answered: frequency 14074000 Hz, round trip \d+\.\d ms")"},
        {"test_rigctld", R"({"addr":")" + addr + R"(","key":true})", true,
         R"("rigctld answered: frequency 14074000 Hz, round trip \d+\.\d ms; keyed for 1 s")"},
        {"test_rigctld", R"({"addr":")" + addr + R"("})", false,
         "invalid args `key` for command `test_rigctld`: command test_rigctld missing required key key"},
        {"test_rigctld", R"({"addr":"127.0.0.1","key":false})", false, "127.0.0.1: invalid socket address"},
        {"test_serial", R"({"port":"/nonexistent/ttyUSB9","line":"dtr","invert":false})", false,
         R"(/nonexistent/ttyUSB9: No such file or directory \(os error 2\))"},
        {"test_serial", R"({"port":"usb:1a86:7523","line":"rts","invert":true})", false,
         "usb:1a86:7523: USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        {"test_serial", R"({"port":"/dev/null","line":"rts"})", false,
         "invalid args `invert` for command `test_serial`: command test_serial missing required key invert"},
        {"test_cm108", R"({"device":"","gpio":9,"key":true})", false, R"(GPIO 9 \(1-8\))"},
        {"test_cm108", R"({"device":"","gpio":300,"key":true})", false,
         "invalid args `gpio` for command `test_cm108`: .*"},
        {"test_cm108", R"({"device":"d8c:12","gpio":3,"key":false})", false,
         R"("d8c:12": a USB id is VID:PID, 4 hex digits each \(e\.g\. 0d8c:0012\))"},
        {"test_cm108", R"({"device":"usb:0d8c:0012","gpio":3,"key":false})", false,
         "USB devices by usb:VVVV:PPPP are not reachable on this platform"},
    };
    // A success text is JSON and carries its quotes, a rejection is the bare sentence. regex_match
    // must cover the whole text, so parentheses in a sentence are escaped, and `\d+\.\d ms` takes
    // 0.4 ms but not 0.43 ms.
    for (const auto& c : cases) {
        // The limit leaves room for the keyed case, whose answer reports one second of keying.
        auto out = h.call(c.name, nlohmann::json::parse(c.args), 10s);
        ASSERT_TRUE(out.answered) << c.name << " " << c.args;
        EXPECT_EQ(out.ok, c.ok) << c.name << " " << c.args << ": " << out.text;
        EXPECT_TRUE(std::regex_match(out.text, std::regex(c.text))) << c.name << " " << c.args << ": " << out.text;
    }
    // key false sends only "f"; key true sends "f", "T 1", "T 0", so the frequency is read before
    // keying and the transmitter is released last. The case without `key` names the same server
    // yet adds no line: it is rejected before anything is sent.
    EXPECT_EQ(server.lines(), (std::vector<std::string>{"f", "f", "T 1", "T 0"}));
}

}  // namespace
}  // namespace corvane::gui
