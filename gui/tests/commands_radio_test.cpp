// The radio commands called through the dispatcher as the page calls them,
// against Hamlib's own table, its dummy rig and rigctld.
#include <gtest/gtest.h>

#include <regex>

#include "rigctld_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using nlohmann::json;
using testing::call_json;
using testing::Harness;

// Opening a radio may take a while on a loaded machine; the bodies keep their
// own limits, this only bounds the test.
constexpr std::chrono::milliseconds kAnswerLimit{60000};

// The table belongs to the installed Hamlib, so the test pins only the major version, the four
// fields of each model and one known entry, model 1.
TEST(RadioCommands, ListRigsAnswersEveryModelInOrder) {
    Harness h;
    auto out = h.call("list_rigs", json{{"ignored", 1}}, kAnswerLimit);
    ASSERT_TRUE(out.answered);
    ASSERT_TRUE(out.ok) << out.text;
    auto list = json::parse(out.text);
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // prefix stops after "4.", which lets any minor version pass.
    EXPECT_EQ(out.text.rfind(R"({"available":true,"version":"Hamlib 4.)", 0), 0u) << out.text.substr(0, 80);
    ASSERT_TRUE(list["models"].is_array());
    bool dummy = false;
    for (const auto& m : list["models"]) {
        ASSERT_EQ(m.size(), 4u);
        // Parsing into nlohmann::json sorts the keys, so this dump can't show the order in which
        // they were sent. The search in the raw text further down does.
        if (m["id"] == 1) dummy = m.dump() == R"({"id":1,"mfg":"Hamlib","name":"Dummy","status":"Stable"})";
    }
    EXPECT_TRUE(dummy);
    EXPECT_NE(out.text.find(R"({"id":1,"mfg":"Hamlib","name":"Dummy","status":"Stable"})"), std::string::npos);
}

// The model has to fit a u32 before Hamlib is asked: 4294967296 is 2^32, one past the largest
// value, and is rejected as an argument, while 999999 fits and fails only at the lookup.
TEST(RadioCommands, RigInfoArgumentsAndAnswers) {
    Harness h;
    struct Case {
        const char* args;
        bool ok;
        const char* text;  // the whole rejection, or the answer's start
    } cases[] = {
        {R"({"model":3073})", true,
         R"({"id":3073,"mfg":"Icom","name":"IC-7300","status":"Stable","port":"serial","baud":115200,"framing":"8N1","civaddr":"0x94",)"},
        {R"({"model":999999})", false, "Hamlib has no rig model 999999"},
        {R"({"model":1.5})", false,
         "invalid args `model` for command `rig_info`: invalid type: floating point `1.5`, expected u32"},
        {R"({"model":-1})", false,
         "invalid args `model` for command `rig_info`: invalid value: integer `-1`, expected u32"},
        {R"({"model":4294967296})", false,
         "invalid args `model` for command `rig_info`: invalid value: integer `4294967296`, expected u32"},
        {R"({})", false, "invalid args `model` for command `rig_info`: command rig_info missing required key model"},
    };
    for (const auto& c : cases) {
        auto out = h.call("rig_info", json::parse(c.args), kAnswerLimit);
        ASSERT_TRUE(out.answered) << c.args;
        EXPECT_EQ(out.ok, c.ok) << c.args << " " << out.text;
        // A success is compared by its start alone, leaving whatever follows `civaddr` open; a
        // rejection must match in full.
        if (c.ok) EXPECT_EQ(out.text.rfind(c.text, 0), 0u) << out.text;
        else EXPECT_EQ(out.text, c.text);
    }
}

// Builds the arguments of test_rig, with the radio's settings nested under `config` and `rig`.
// nlohmann reads a braced list of pairs that each start with a string as an object, so every level
// here becomes an object and not an array.
json config_of(std::uint32_t model, const std::string& port, const std::string& conf = "") {
    return json{{"config", {{"rig", {{"model", model}, {"port", port}, {"conf", conf}}}}}};
}

// Runs the same arguments twice, first with rigctld up and then with it stopped, so the peer's
// state is the only difference between the two answers.
TEST(RadioCommands, TestRigThroughRigctldThenWithItStopped) {
    hamlib_binding::testing::RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    Harness h;
    // Model 2 is Hamlib's NET rigctl, which takes a host and port where other models take a serial
    // device. The timeout is in milliseconds, and retry=0 lets a failed exchange be reported
    // without being repeated.
    auto args = config_of(2, peer.address(), "timeout=5000,retry=0");
    auto out = h.call("test_rig", args, kAnswerLimit);
    ASSERT_TRUE(out.answered);
    ASSERT_TRUE(out.ok) << out.text;
    // The sentence names the model alone; the failure below names the rig on its port.
    std::regex sentence(
        R"re("Hamlib NET rigctl answered: 145\.000\.000 MHz FM 15000 Hz, VFO A; CAT round trip \d+\.\d ms \(frequency and mode read in \d+ ms\)")re");
    // Only the two durations vary from run to run; the frequency, mode, passband and VFO are
    // matched literally.
    EXPECT_TRUE(std::regex_match(out.text, sentence)) << out.text;

    peer.stop();
    auto gone = h.call("test_rig", args, kAnswerLimit);
    ASSERT_TRUE(gone.answered);
    EXPECT_FALSE(gone.ok);
    // The address is asked for again after stop(), so the peer must still report the one it was
    // started on. -6 is Hamlib's negated RIG_EIO.
    EXPECT_EQ(gone.text, "Hamlib NET rigctl on " + peer.address() + ": open: IO error (-6)");
}

// Each configuration lacks one thing only, so its sentence can come from that check alone: model 0
// counts as no choice even with a port given, and an empty port is refused even with a valid
// model. The last case fails earlier, on the missing `config`.
TEST(RadioCommands, TestRigRefusals) {
    Harness h;
    struct Case {
        json args;
        std::string text;
    } cases[] = {
        {config_of(0, "/dev/ttyUSB0"), "choose the radio's model first"},
        {config_of(3073, ""), "choose the radio's CAT port first"},
        {json::object(), "invalid args `config` for command `test_rig`: command test_rig missing required key config"},
    };
    for (const auto& c : cases) {
        auto out = h.call("test_rig", c.args, kAnswerLimit);
        ASSERT_TRUE(out.answered);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, c.text);
    }
}

}  // namespace
}  // namespace corvane::gui
