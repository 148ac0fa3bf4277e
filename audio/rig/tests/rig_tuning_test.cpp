// Frequency, mode and split on the rig thread, against clones of the dummy
// rig that end off frequency, take another mode or retune slowly.
#include "corvane/audio/rig/rig_tuning.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "corvane/log/log.hpp"
#include "rig_test_support.hpp"

namespace corvane::audio {
namespace {

using namespace testing;

// Checks the functions that set frequency and mode and that try split, each run as a job on the
// rig thread of a freshly opened rig. A table row says how its setup or model departs from one
// working setup, and the test compares the returned text, where an error is folded into the same
// string behind a leading "!". It then compares what the call left behind: the radio's frequency,
// the shared status or a logged warning. The clones are registered before a rig is opened, as rows
// select them by model number.
struct Opened {
    std::shared_ptr<RigHandle> rig;
    // A failed open is only recorded here and leaves `rig` null, since a fatal assertion cannot be
    // used in a constructor. The tests therefore assert `rig` before run() or freq(), which both
    // dereference it.
    explicit Opened(const RigSetup& setup) {
        auto r = open_rig(setup, kOpenLimit);
        EXPECT_TRUE(r.ok()) << r.error();
        if (r.ok()) rig = *r;
    }
    Result<std::string> run(std::function<Result<std::string>(RigThreadState&)> job) {
        return on_rig<std::string>(*rig, std::move(job));
    }
    // A failed read answers -1, which equals no expected frequency, so it shows as a mismatch in
    // the comparison.
    double freq() {
        return on_rig<double>(*rig, [](RigThreadState& r) { return r.rig().get_freq(RIG_VFO_CURR); }).value_or(-1);
    }
};

// Complete for both bands with both setters on, so a row can take away or change one thing and
// know that this alone causes its outcome.
RigSetup tunable(std::uint32_t model = kDummyByCat) {
    RigSetup s = setup_of(model);
    s.set_freq = s.set_mode = true;
    s.hf_freq = 14.105e6;
    s.fm_freq = 145.5e6;
    s.hf_mode = "PKTUSB";
    s.fm_mode = "FM";
    return s;
}

TEST(ApplyFrequency, ByTable) {
    register_tuning_clones();
    struct Case {
        const char* what;
        // Applied to the setup before the rig is opened.
        std::function<void(RigSetup&)> edit;
        RigBand band;
        std::string result;  // "!" and the error, or the result
        double ends_at;      // the radio's frequency afterwards
    };
    // The first four rows retune; the other four are refused and must leave the radio at the 145
    // MHz it started on.
    const std::vector<Case> cases{
        {"HF", [](RigSetup&) {}, RigBand::Hf, "HF frequency: 145.000.000 MHz → 14.105.000 MHz", 14.105e6},
        {"the setup's band", [](RigSetup& s) { s.fm = true; }, RigBand::Setup,
         "FM frequency: 145.000.000 MHz → 145.500.000 MHz", 145.5e6},
        {"with an offset", [](RigSetup& s) { s.freq_offset = 100; }, RigBand::Hf,
         "HF frequency: 144.999.900 MHz → 14.105.000 MHz (offset +100 Hz)", 14.1051e6},
        {"3 Hz off", [](RigSetup& s) { s.model = kThreeHzHigh; }, RigBand::Hf,
         "HF frequency: 145.000.000 MHz → 14.105.003 MHz (asked for 14.105.000 MHz)", 14.105003e6},
        {"no frequency", [](RigSetup& s) { s.hf_freq = 0; }, RigBand::Hf, "!no HF frequency set (rig.hf_freq_hz)",
         145e6},
        {"setting off", [](RigSetup& s) { s.set_freq = false; }, RigBand::Hf, "!set frequency: off (rig.set_freq)",
         145e6},
        {"read-only", [](RigSetup& s) { s.read_only = true; }, RigBand::Hf,
         "!set frequency: the rig is read-only (rig.control = \"read\")", 145e6},
        {"below 10 kHz", [](RigSetup& s) { s.hf_freq = 5000; }, RigBand::Hf,
         "!5000 Hz is not a radio frequency (10 kHz to 10 GHz)", 145e6},
    };
    for (const auto& c : cases) {
        // A fresh setup per row, so one row's edit cannot leak into the next.
        RigSetup s = tunable();
        c.edit(s);
        Opened o(s);
        ASSERT_TRUE(o.rig) << c.what;
        auto r = o.run([&](RigThreadState& rig) { return apply_frequency(rig, c.band); });
        EXPECT_EQ(r.ok() ? *r : "!" + r.error(), c.result) << c.what;
        // freq() reads with the offset already taken off, while `ends_at` includes it: 14,105,100
        // - 100 = 14,105,000 in the offset row. Exact comparison works because whole hertz of this
        // size are exact in a double.
        EXPECT_EQ(o.freq(), c.ends_at - s.freq_offset) << c.what;
    }
}

TEST(ApplyFrequency, NotWhileTransmitting) {
    register_tuning_clones();
    Opened o(tunable());
    ASSERT_TRUE(o.rig);
    // Raises only the status flag, without keying the radio; the setup is otherwise the one that
    // tunes HF successfully, so the refusal can come from nothing else.
    o.rig->shared().with_status([](RigStatus& s) { s.keyed = true; });
    auto r = o.run([](RigThreadState& rig) { return apply_frequency(rig, RigBand::Hf); });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "set frequency: not while transmitting");
    o.rig->shared().with_status([](RigStatus& s) { s.keyed = false; });  // nothing to release at close
}

TEST(ApplyMode, ByTable) {
    register_tuning_clones();
    // Expected only where a data mode was refused; the FM row's error ends without it.
    const std::string hint = " (a Yaesu FT-817/857/897's DIG MODE menu chooses it: USER-U reads PKTUSB)";
    struct Case {
        const char* what;
        std::uint32_t model;
        RigBand band;
        bool set_mode;
        std::string result;
        std::string note;  // mode_note afterwards
        bool resent;       // the warning before the second send
    };
    const std::vector<Case> cases{
        {"taken", kDummyByCat, RigBand::Hf, true, "HF mode: FM → PKTUSB", "", false},
        {"setting off", kDummyByCat, RigBand::Hf, false, "!set mode: off (rig.set_mode)", "", false},
        {"data mode not taken", kTakesLsbData, RigBand::Hf, true,
         "!set mode PKTUSB: sent twice, the radio still reads PKTLSB" + hint, "PKTUSB asked, the radio reads PKTLSB",
         true},
        {"FM not taken", kTakesUsb, RigBand::Fm, true, "!set mode FM: sent twice, the radio still reads USB",
         "FM asked, the radio reads USB", true},
    };
    for (const auto& c : cases) {
        RigSetup s = tunable(c.model);
        s.set_mode = c.set_mode;
        Opened o(s);
        ASSERT_TRUE(o.rig) << c.what;
        // Begins after the open, so only what apply_mode logs can satisfy the search for the
        // warning.
        log::Capture cap;
        auto r = o.run([&](RigThreadState& rig) { return apply_mode(rig, c.band); });
        EXPECT_EQ(r.ok() ? *r : "!" + r.error(), c.result) << c.what;
        EXPECT_EQ(copy_status(o.rig->shared()).mode_note, c.note) << c.what;
        EXPECT_EQ(cap.contains("sending it again"), c.resent) << c.what;
    }
}

TEST(CheckSplit, ByKind) {
    register_tuning_clones();
    struct Case {
        const char* what;
        std::uint32_t model;
        SplitKind kind;
        std::string pattern;  // a regular expression of the whole result, "!" for an error
        // Checked for the VFO kind only, and just as a lower bound, since a loaded machine can
        // lengthen a retune but not shorten it.
        double retune_at_least_ms;
    };
    const std::vector<Case> cases{
        {"off", kDummyByCat, SplitKind::Off, R"(!split is off \(rig\.split\))", 0},
        // The dummy's retune takes about 40 ms, near the first verdict's
        // threshold: a loaded machine may add either verdict.
        {"by VFO, quick", kDummyByCat, SplitKind::Vfo,
         R"(VFO current retune RX → TX \d+ ms, TX → RX \d+ ms(: too slow.*)?)", 0},
        {"by VFO, 40 and 60 ms", kRetune40And60, SplitKind::Vfo,
         R"(VFO current retune RX → TX \d+ ms, TX → RX \d+ ms: too slow for ARQ turnarounds against the modem \(the start of each answer is lost\); use the radio's own split, or a turnaround of 0\.3 s or more between Corvane stations)",
         60},
        {"by VFO, 300 ms", kSlowRetune, SplitKind::Vfo,
         R"(VFO current retune RX → TX \d+ ms, TX → RX \d+ ms: too slow, transmissions would be skipped \(over 250 ms\); use the radio's own split)",
         300},
        {"by a radio without split", kNoSplit, SplitKind::Rig, R"(!set split: .* \(-\d+\))", 0},
        // The RX part is what the radio reads back: this Hamlib's dummy, its
        // cache off, reads the transmit frequency once split is on.
        {"by the radio", kDummyByCat, SplitKind::Rig,
         R"(rig split on: RX 14\.(100|200)\.000 MHz TX 14\.200\.000 MHz, TX VFO B)", 0},
    };
    for (const auto& c : cases) {
        RigSetup s = tunable(c.model);
        // Receive on 14.1 MHz and transmit on 14.2 MHz. The radio's own split puts transmit on VFO
        // B, while the VFO kind moves the current VFO between the two frequencies.
        s.split = SplitPlan{14.1e6, 14.2e6, c.kind == SplitKind::Rig ? kVfoB : kVfoCurrent, c.kind};
        Opened o(s);
        ASSERT_TRUE(o.rig) << c.what;
        auto r = o.run([](RigThreadState& rig) { return check_split(rig); });
        std::string got = r.ok() ? *r : "!" + r.error();
        // regex_match must cover the whole text, so an unexpected verdict at the end fails the
        // row; the quick row has to allow one explicitly.
        EXPECT_TRUE(std::regex_match(got, std::regex(c.pattern))) << c.what << ": " << got;
        RigStatus st = copy_status(o.rig->shared());
        if (c.kind == SplitKind::Vfo) {
            // Fatal, because the next line dereferences the value.
            ASSERT_TRUE(st.retune_ms.has_value()) << c.what;
            EXPECT_GE(*st.retune_ms, c.retune_at_least_ms) << c.what;
            EXPECT_EQ(o.freq(), 14.1e6) << c.what;  // back on receive
        }
        // The model without split also has this kind but returns an error, so the status is
        // checked only after success.
        if (c.kind == SplitKind::Rig && r.ok()) {
            EXPECT_EQ(st.split, 1);
            EXPECT_EQ(st.split_tx_hz, 14.2e6);
        }
    }
}

}  // namespace
}  // namespace corvane::audio
