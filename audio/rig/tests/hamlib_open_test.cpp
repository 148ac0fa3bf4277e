// Opening a radio: the configuration tokens as a table, and the open itself
// against Hamlib's dummy rigs, a serial model on a missing port, and clones.
#include "corvane/audio/rig/hamlib_open.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <filesystem>

#include "corvane/log/log.hpp"
#include "corvane/testing/temp_dir.hpp"
#include "rig_clones.hpp"

namespace corvane::audio {
namespace {

using Tokens = ConfTokens;

// Model facts for a serial radio. The handshake answer is a callable, so the flag is captured by
// value: it has to outlive this call, as the returned facts are questioned later.
ModelFacts serial_model(std::int32_t ptt_type = RIG_PTT_RIG, bool hardware = false) {
    return {ptt_type, RIG_PORT_SERIAL, [hardware] { return hardware; }};
}

// A line that keys the transmitter comes back as Leave whatever level the setup asks for, while
// the other line keeps its level. RTS keying with both set High gives {Leave, High}; with CAT both
// levels pass through unchanged.
TEST(LineStates, TheKeyingLineIsLeftToHamlib) {
    struct Case {
        PttLine line;
        LineLevel rts, dtr;
        LineStates states;
    } cases[] = {
        {PttLine::Cat, LineLevel::High, LineLevel::Low, {LineLevel::High, LineLevel::Low}},
        {PttLine::Rts, LineLevel::High, LineLevel::High, {LineLevel::Leave, LineLevel::High}},
        {PttLine::Dtr, LineLevel::Low, LineLevel::High, {LineLevel::Low, LineLevel::Leave}},
        {PttLine::Cat, LineLevel::Leave, LineLevel::Leave, {LineLevel::Leave, LineLevel::Leave}},
    };
    for (const auto& c : cases) {
        RigSetup s;
        s.ptt_line = c.line;
        s.rts = c.rts;
        s.dtr = c.dtr;
        EXPECT_EQ(line_states(s), c.states);
    }
}

// The whole token list is compared, so order and repeats count as well as values: the tokens
// derived from the setup come first, then those of rig.conf in their own order.
TEST(BuildConfTokens, ByTable) {
    struct Case {
        const char* what;
        RigSetup setup;
        ModelFacts model;
        Tokens tokens;
    };
    // The port is filled in before the edit runs, so a row states only what differs from a default
    // setup on that port. The parameter is generic because each lambda has its own type.
    auto setup = [](auto edit) {
        RigSetup s;
        s.port = "/dev/ttyUSB0";
        edit(s);
        return s;
    };
    // CAT keying passes on the model's own type, RIG or RIGMICDATA, and falls back to RIG when the
    // facts are empty. Keying by a line names that line instead and adds ptt_pathname, here the
    // radio's own port. Line states are given to serial models only.
    Case cases[] = {
        {"defaults: CAT, both lines low",
         setup([](RigSetup&) {}),
         serial_model(),
         {{"rig_pathname", "/dev/ttyUSB0"}, {"ptt_type", "RIG"}, {"rts_state", "OFF"}, {"dtr_state", "OFF"}}},
        {"speed, CI-V address, a RIGMICDATA model",
         setup([](RigSetup& s) {
             // The speed becomes decimal text and the address loses its surrounding blanks, so "
             // 0x94 " is passed as "0x94".
             s.baud = 19200;
             s.civaddr = " 0x94 ";
         }),
         serial_model(RIG_PTT_RIG_MICDATA),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"serial_speed", "19200"},
          {"civaddr", "0x94"},
          {"ptt_type", "RIGMICDATA"},
          {"rts_state", "OFF"},
          {"dtr_state", "OFF"}}},
        {"RTS keying: no rts_state, DTR high",
         setup([](RigSetup& s) {
             // RTS was left at its default low, which gives rts_state OFF in the first row; as the
             // keying line it now gets no token.
             s.ptt_line = PttLine::Rts;
             s.dtr = LineLevel::High;
         }),
         serial_model(),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"ptt_type", "RTS"},
          {"ptt_pathname", "/dev/ttyUSB0"},
          {"dtr_state", "ON"}}},
        {"DTR keying",
         setup([](RigSetup& s) {
             s.ptt_line = PttLine::Dtr;
             s.rts = LineLevel::High;
         }),
         serial_model(),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"ptt_type", "DTR"},
          {"ptt_pathname", "/dev/ttyUSB0"},
          {"rts_state", "ON"}}},
        {"leave sets nothing; blank civaddr and baud 0 give nothing",
         setup([](RigSetup& s) {
             // Only the RTS token goes away; DTR keeps its default and still gives OFF. Three
             // blanks trim to an empty address, which is dropped rather than passed on as an empty
             // value.
             s.rts = LineLevel::Leave;
             s.civaddr = "   ";
         }),
         serial_model(),
         {{"rig_pathname", "/dev/ttyUSB0"}, {"ptt_type", "RIG"}, {"dtr_state", "OFF"}}},
        {"rig.conf's rts_state wins and comes last",
         setup([](RigSetup& s) {
             // High alone would give rts_state ON. An entry of the same name in rig.conf
             // suppresses the derived token, so OFF stands once in the list, in rig.conf's part.
             s.rts = LineLevel::High;
             s.conf = {{"rts_state", "OFF"}, {"timeout", "500"}};
         }),
         serial_model(),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"ptt_type", "RIG"},
          {"dtr_state", "OFF"},
          {"rts_state", "OFF"},
          {"timeout", "500"}}},
        {"hardware handshake in rig.conf: no rts_state, dtr_state stays",
         setup([](RigSetup& s) {
             // With a repeated setting the last entry decides: None, then Hardware, counts as
             // hardware handshake although the model says otherwise. RTS then belongs to the
             // handshake and gets no state, yet both entries are still passed on.
             s.conf = {{"serial_handshake", "None"}, {"serial_handshake", "Hardware"}};
         }),
         serial_model(RIG_PTT_RIG, false),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"ptt_type", "RIG"},
          {"dtr_state", "OFF"},
          {"serial_handshake", "None"},
          {"serial_handshake", "Hardware"}}},
        {"rig.conf's handshake overrides the model's hardware one",
         setup([](RigSetup& s) {
             // The reverse of the row above: the model has hardware handshake, but None in
             // rig.conf takes precedence, so RTS is free again and rts_state OFF returns.
             s.conf = {{"serial_handshake", "None"}};
         }),
         serial_model(RIG_PTT_RIG, true),
         {{"rig_pathname", "/dev/ttyUSB0"},
          {"ptt_type", "RIG"},
          {"rts_state", "OFF"},
          {"dtr_state", "OFF"},
          {"serial_handshake", "None"}}},
        {"the model's own hardware handshake",
         setup([](RigSetup&) {}),
         serial_model(RIG_PTT_RIG, true),
         {{"rig_pathname", "/dev/ttyUSB0"}, {"ptt_type", "RIG"}, {"dtr_state", "OFF"}}},
        {"a network model gets no line states",
         setup([](RigSetup& s) { s.rts = LineLevel::High; }),
         ModelFacts{RIG_PTT_RIG_MICDATA, RIG_PORT_NETWORK, nullptr},
         {{"rig_pathname", "/dev/ttyUSB0"}, {"ptt_type", "RIGMICDATA"}}},
        {"a model without a record keys by RIG",
         setup([](RigSetup&) {}),
         ModelFacts{},
         {{"rig_pathname", "/dev/ttyUSB0"}, {"ptt_type", "RIG"}}},
    };
    // The port is an argument of its own beside the setup; these rows pass the setup's port
    // unchanged. A mismatch prints the row's description and the loop goes on.
    for (const auto& c : cases) EXPECT_EQ(build_conf_tokens(c.setup, c.setup.port, c.model), c.tokens) << c.what;
}

// The handshake of a real serial model is read from a scratch rig of it.
TEST(ModelFacts, FromHamlib) {
    auto ic7300 = model_facts(3073);
    EXPECT_EQ(ic7300.ptt_type, RIG_PTT_RIG);
    EXPECT_EQ(ic7300.port_type, RIG_PORT_SERIAL);
    // Checked with ASSERT because calling an empty callable on the next line would throw instead
    // of failing the test.
    ASSERT_TRUE(ic7300.hardware_handshake);
    EXPECT_FALSE(ic7300.hardware_handshake());
    // An unregistered number is no error here: the PTT type is -1 and the handshake question can
    // still be asked, with the answer no.
    auto unknown = model_facts(999999);
    EXPECT_EQ(unknown.ptt_type, -1);
    EXPECT_FALSE(unknown.hardware_handshake());
}

RigSetup setup_of(std::uint32_t model, std::string port = "", PttLine line = PttLine::Cat) {
    RigSetup s;
    s.model = model;
    s.port = std::move(port);
    s.ptt_line = line;
    return s;
}

// The complete message is compared. A radio's title leads it once the model is known, with " on "
// and the port when one is set; an unknown model has only its number. The usb: prefix is
// recognised in any mix of cases, as "uSb:0403" shows.
TEST(RigOpenConfigure, RefusalsInTheirOwnWords) {
    corvane::testing::TempDir dir("corvane-tty");
    ASSERT_TRUE(dir.ok());
    // A name inside a fresh temporary directory cannot exist, so the open fails with an IO error
    // on any machine, whatever serial ports it has.
    std::string tty = (dir.path() / "no-such-tty").string();
    auto with = [](RigSetup s, auto edit) {
        edit(s);
        return s;
    };
    // The last two rows show when the hint about the lines is added. Keying by RTS leaves DTR at
    // its default low, so a line state is still requested and the hint appears; with CAT and both
    // lines on Leave none is, and the message ends at Hamlib's error.
    struct Case {
        RigSetup setup;
        std::string error;
    } cases[] = {
        {setup_of(999999), "Hamlib has no rig model 999999"},
        {setup_of(0), "Hamlib has no rig model 0"},
        {setup_of(1), "Hamlib Dummy: Hamlib has no CAT PTT for this model; key it by RTS or DTR (ptt.hamlib_ptt)"},
        {setup_of(6, "USB:0403:6001"),
         "Hamlib Dummy No VFO on USB:0403:6001: USB:0403:6001: a usb: device is not supported for Hamlib here; name "
         "the COM port"},
        {setup_of(1, "uSb:0403", PttLine::Rts),
         "Hamlib Dummy on uSb:0403: uSb:0403: a usb: device is not supported for Hamlib here; name the COM port"},
        {with(setup_of(6),
              [](RigSetup& s) {
                  s.conf = {{"no_such", "1"}};
              }),
         "Hamlib Dummy No VFO: Hamlib has no setting no_such for this rig"},
        {with(setup_of(1023, tty), [](RigSetup& s) { s.ptt_line = PttLine::Rts; }),
         "Yaesu FT-897 on " + tty +
             ": open: IO error (-6) (a port without RTS / DTR lines: set rig.rts and rig.dtr to \"leave\")"},
        {with(setup_of(1023, tty),
              [](RigSetup& s) {
                  s.rts = LineLevel::Leave;
                  s.dtr = LineLevel::Leave;
              }),
         "Yaesu FT-897 on " + tty + ": open: IO error (-6)"},
    };
    // A setup that opens against expectation ends the test here, before an error that does not
    // exist is read.
    for (const auto& c : cases) {
        auto r = rig_open_configure(c.setup);
        ASSERT_FALSE(r.ok()) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(RigOpenConfigure, OpensReleasesAndCarriesTheOffset) {
    auto setup = setup_of(6);
    // The offset is taken off the frequency read back: the dummy stands at 145000000 Hz, so
    // 144999900 Hz is expected below.
    setup.freq_offset = 100;
    bool probed = false;
    RigOpenSteps steps;
    // Storing opened() rather than plain true also proves the order: a probe run before the port
    // is open would leave the flag false.
    steps.probe_panel = [&](OpenedRig& r) { probed = r.rig.opened(); };
    log::Capture cap;
    auto opened = rig_open_configure(setup, steps);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_TRUE(probed);
    EXPECT_TRUE(opened->rig.opened());
    EXPECT_EQ(opened->model_ptt_type, RIG_PTT_RIG);
    EXPECT_EQ(opened->title, "Hamlib Dummy No VFO");
    EXPECT_EQ(opened->model_title, "Hamlib Dummy No VFO");
    // A failed read turns into -1, which differs from RIG_PTT_OFF, so an error cannot pass for a
    // released transmitter.
    EXPECT_EQ(opened->rig.get_ptt(hamlib_binding::kVfoCurrent).value_or(-1), RIG_PTT_OFF);
    EXPECT_EQ(opened->rig.get_freq(hamlib_binding::kVfoCurrent).value_or(0), 145000000.0 - 100);
    // A release that succeeds is silent; the message belongs to the failure tested further down.
    EXPECT_FALSE(cap.contains("releasing PTT"));

    // The dummy keys by RTS too: Hamlib is told the line and the port.
    auto by_rts = rig_open_configure(setup_of(1, "", PttLine::Rts));
    // The same model is refused with CAT keying in the table above, so this success rests on the
    // chosen line alone.
    ASSERT_TRUE(by_rts.ok()) << by_rts.error();
    EXPECT_EQ(by_rts->rig.get_conf("ptt_type").value_or("?"), "RTS");
}

// A radio that cannot release its transmitter at open still opens, with one
// warning.
TEST(RigOpenConfigure, AFailedReleaseIsLoggedAndTheOpenSucceeds) {
    // The clone is model 6 under a new number with its set_ptt entry removed, so the release at
    // open is the step that fails.
    hamlib_binding::testing::register_clone(
        999401, "No PTT set", [](rig_caps& c) { c.set_ptt = nullptr; }, 6);
    // Capturing has to begin before the open, since the warning is logged during it.
    log::Capture cap;
    auto opened = rig_open_configure(setup_of(999401));
    ASSERT_TRUE(opened.ok()) << opened.error();
    std::vector<log::Record> warnings;
    for (const auto& r : cap.records())
        if (r.target == "corvane_audio::hamlib" && r.level == log::Level::Warn) warnings.push_back(r);
    ASSERT_EQ(warnings.size(), 1u);
    // This tests for a prefix: rfind from position 0 can match only at the start. Hamlib's own
    // reason follows and is left open.
    EXPECT_EQ(warnings[0].message.rfind("rig: Hamlib No PTT set: releasing PTT at open: set PTT: ", 0), 0u)
        << warnings[0].message;
}

// rig.conf can make the model key by a line after open; the release at open
// then refuses rather than sending a CAT PTT command the rig does not take.
TEST(ReleasePttCat, RefusesWhenTheRigNoLongerKeysByCat) {
    // The setup itself still says CAT; only the rig.conf entry changes the type Hamlib holds, and
    // the release goes by that type.
    auto setup = setup_of(6);
    setup.conf = {{"ptt_type", "DTR"}};
    auto opened = rig_open_configure(setup);
    ASSERT_TRUE(opened.ok()) << opened.error();
    // Called directly to see the refusal as a result, because the open succeeds regardless of it.
    auto r = release_ptt_cat(*opened, setup);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Hamlib's PTT type for this rig is DTR, not CAT: not keyed");
}

}  // namespace
}  // namespace corvane::audio
