// The rig panel: what the dummy rig and clones of it with missing or odd
// capabilities offer, the FT-897's meters, the panel description's JSON, and
// the panel read of a watched radio.
#include "corvane/audio/rig/rig_panel.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "corvane/audio/rig/rig_poll.hpp"
#include "corvane/hamlib_binding/rig.hpp"
#include "rig_test_support.hpp"

namespace corvane::audio {
namespace {

using namespace testing;
using hamlib_binding::HamlibRig;
using hamlib_binding::testing::register_clone;
using Names = std::vector<std::string>;

// Capabilities are read from a rig that is created, never opened.
RigPanelCaps probe(std::uint32_t model) {
    // If creation fails, the failure is recorded and empty capabilities are returned, so *rig is
    // never read without a value.
    auto rig = HamlibRig::create(model);
    EXPECT_TRUE(rig.ok()) << rig.error();
    return rig.ok() ? probe_panel_caps(*rig, model) : RigPanelCaps{};
}

// Keeps the order of the items, so comparing the names also checks the order in which the panel
// lists them.
template <class T>
Names names_of(const std::vector<T>& items) {
    Names out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

// The pointer leads into the given vector and is valid only while that vector lives unchanged. A
// missing name gives nullptr.
template <class T>
const T* find(const std::vector<T>& items, std::string_view name) {
    auto it = std::find_if(items.begin(), items.end(), [&](const T& i) { return i.name == name; });
    return it == items.end() ? nullptr : &*it;
}

std::vector<std::pair<std::string, double>> choices_of(const PanelLevel& l) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& c : l.choices) out.emplace_back(c.label, c.value);
    return out;
}

// These numbers stay clear of the 9997xx ones from register_tuning_clones(), which this file
// registers as well.
constexpr std::uint32_t kNothing = 999801, kNoSteps = 999802, kNoAgcList = 999803, kUnnamedAgc = 999804,
                        kIfNoShift = 999805, kIf1200 = 999806, kReadOnlyPower = 999807, kFiveRotating = 999808;

void register_panel_clones() {
    // level_gran is indexed by the setting's bit position, not by its mask, hence
    // rig_setting2idx(). With minimum and maximum both 0 the table gives no range and max_ifshift
    // decides: 1200 must give -1200 to 1200, and 0 must remove the level.
    auto if_without_range = [](rig_caps& c) {
        int idx = rig_setting2idx(RIG_LEVEL_IF);
        c.level_gran[idx].min.i = c.level_gran[idx].max.i = 0;
    };
    register_clone(kNothing, "Nothing", [](rig_caps& c) {
        c.has_get_level = c.has_set_level = 0;
        c.has_get_func = c.has_set_func = 0;
        c.get_ptt = nullptr;
        c.get_vfo = nullptr;
        c.get_rit = c.get_xit = nullptr;
        c.get_ts = nullptr;
    });
    // Hamlib ends these lists with a 0, so a 0 in the first place makes them empty.
    register_clone(kNoSteps, "No steps", [](rig_caps& c) {
        c.preamp[0] = 0;
        c.attenuator[0] = 0;
    });
    register_clone(kNoAgcList, "No AGC list", [](rig_caps& c) { c.agc_level_count = 0; });
    // 99 has no name in Hamlib. The choice must still be offered, labelled "?", with its value
    // kept.
    register_clone(kUnnamedAgc, "Unnamed AGC", [](rig_caps& c) {
        c.agc_level_count = 2;
        c.agc_levels[0] = RIG_AGC_FAST;
        c.agc_levels[1] = static_cast<agc_level_e>(99);
    });
    register_clone(kIfNoShift, "IF without shift", [&](rig_caps& c) {
        if_without_range(c);
        c.max_ifshift = 0;
    });
    register_clone(kIf1200, "IF 1200", [&](rig_caps& c) {
        if_without_range(c);
        c.max_ifshift = 1200;
    });
    // Both power meters have to go, not just the setting: only then does the readable RFPOWER
    // level stand in as a meter.
    register_clone(kReadOnlyPower, "Power read only", [](rig_caps& c) {
        c.has_get_level &= ~(RIG_LEVEL_RFPOWER_METER | RIG_LEVEL_RFPOWER_METER_WATTS);
        c.has_set_level &= ~RIG_LEVEL_RFPOWER;
    });
    // Leaves exactly five values to read in turn: AF, RF, SQL, NB and NR. STRENGTH is a meter and
    // takes no place in that rotation, and the getters for RIT, XIT, step and VFO are removed so
    // that they can't join it.
    register_clone(kFiveRotating, "Five rotating", [](rig_caps& c) {
        c.ptt_type = RIG_PTT_RIG;
        c.has_get_level = RIG_LEVEL_AF | RIG_LEVEL_RF | RIG_LEVEL_SQL | RIG_LEVEL_STRENGTH;
        c.has_set_level = 0;
        c.has_get_func = RIG_FUNC_NB | RIG_FUNC_NR;
        c.has_set_func = 0;
        c.get_rit = c.get_xit = nullptr;
        c.get_ts = nullptr;
        c.get_vfo = nullptr;
    });
}

TEST(RigPanelCaps, TheDummyOffersEverything) {
    // The name lists below are compared in order, so a change to the panel's sequence fails here
    // as well as a missing entry.
    RigPanelCaps caps = probe(1);
    // Its watts meter stands for the power meter, which goes.
    EXPECT_EQ(names_of(caps.meters), (Names{"STRENGTH", "RFPOWER_METER_WATTS", "SWR", "ALC", "COMP_METER", "ID_METER",
                                            "VD_METER", "TEMP_METER"}));
    EXPECT_EQ(names_of(caps.levels),
              (Names{"AF",      "RF",      "SQL",    "PREAMP",  "ATT",      "AGC",          "NB",
                     "NR",      "IF",      "PBT_IN", "PBT_OUT", "NOTCHF",   "APF",          "USB_AF",
                     "RFPOWER", "MICGAIN", "COMP",   "VOXGAIN", "VOXDELAY", "MONITOR_GAIN", "KEYSPD"}));
    EXPECT_EQ(names_of(caps.funcs), (Names{"NB", "NB2", "NR", "ANF", "MN", "APF", "AFC", "MUTE", "DUAL_WATCH", "COMP",
                                           "VOX", "MON", "TUNER", "LOCK", "RIT", "XIT"}));
    ASSERT_TRUE(find(caps.levels, "PREAMP"));
    // The "Off" choice is added by the probe, since the 0 in Hamlib's own list only marks its end.
    EXPECT_EQ(choices_of(*find(caps.levels, "PREAMP")),
              (std::vector<std::pair<std::string, double>>{{"Off", 0}, {"10 dB", 10}}));
    const PanelLevel* af = find(caps.levels, "AF");
    EXPECT_EQ(std::make_tuple(af->min, af->max, af->step), std::make_tuple(0.0, 1.0, 0.0));  // no granularity: 0 to 1
    const PanelLevel* shift = find(caps.levels, "IF");
    EXPECT_EQ(std::make_pair(shift->min, shift->max), std::make_pair(-10000.0, 10000.0));
    EXPECT_EQ(caps.vfos, (Names{"VFOA", "VFOB"}));
    EXPECT_FALSE(caps.vfo_toggle);
    EXPECT_TRUE(caps.vfo_get && caps.rit_get && caps.xit_get && caps.step_get && caps.ptt_get);
    EXPECT_EQ(caps.rit_max_hz, 9990);
    EXPECT_EQ(caps.steps_hz, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(caps.modes.front(), "USB");
}

TEST(RigPanelCaps, EdgeCasesByModel) {
    register_panel_clones();
    // The numbers are Hamlib's AGC values, listed from fast to slow and not by number: Medium is 5
    // but stands before Slow, which is 3.
    const std::vector<std::pair<std::string, double>> default_agc{
        {"Off", 0}, {"Fast", 2}, {"Medium", 5}, {"Slow", 3}, {"Auto", 6}};
    // The check is a std::function because some of the lambdas capture default_agc, which must
    // outlive the loop that calls them.
    struct Case {
        const char* what;
        std::uint32_t model;
        std::function<void(const RigPanelCaps&)> check;
    };
    const std::vector<Case> cases{
        {"nothing to read or set", kNothing,
         [](const RigPanelCaps& c) {
             EXPECT_TRUE(c.levels.empty() && c.funcs.empty() && c.meters.empty());
             EXPECT_FALSE(c.ptt_get);
         }},
        {"no preamp or attenuator steps", kNoSteps,
         [](const RigPanelCaps& c) { EXPECT_FALSE(find(c.levels, "PREAMP") || find(c.levels, "ATT")); }},
        {"no AGC list", kNoAgcList,
         [&](const RigPanelCaps& c) { EXPECT_EQ(choices_of(*find(c.levels, "AGC")), default_agc); }},
        {"an AGC value without a name", kUnnamedAgc,
         [](const RigPanelCaps& c) {
             EXPECT_EQ(choices_of(*find(c.levels, "AGC")),
                       (std::vector<std::pair<std::string, double>>{{"Fast", 2}, {"?", 99}}));
         }},
        {"IF without range or shift", kIfNoShift, [](const RigPanelCaps& c) { EXPECT_FALSE(find(c.levels, "IF")); }},
        {"IF with a 1200 Hz shift", kIf1200,
         [](const RigPanelCaps& c) {
             EXPECT_EQ(std::make_pair(find(c.levels, "IF")->min, find(c.levels, "IF")->max),
                       std::make_pair(-1200.0, 1200.0));
         }},
        {"power readable, not settable, no power meter", kReadOnlyPower,
         [](const RigPanelCaps& c) {
             EXPECT_FALSE(find(c.levels, "RFPOWER"));
             // Guards the two index accesses below. A failed ASSERT leaves only this lambda, so
             // the loop goes on with the next model.
             ASSERT_GE(c.meters.size(), 2u);
             EXPECT_EQ(c.meters[0].name, "STRENGTH");
             // The last field marks a transmit meter. As a level, power is a fraction, hence Frac
             // and not watts.
             EXPECT_EQ(c.meters[1], (PanelMeter{"RFPOWER", "Power", MeterKind::Frac, true}));
         }},
        {"the FT-897", 1023,
         [](const RigPanelCaps& c) {
             // Model 1023 is Hamlib's own entry, not a clone. Its SWR is treated as a flag instead
             // of a ratio, and no ALC meter is offered.
             EXPECT_FALSE(find(c.meters, "ALC"));
             ASSERT_TRUE(find(c.meters, "SWR"));
             EXPECT_EQ(find(c.meters, "SWR")->kind, MeterKind::SwrFlag);
         }},
    };
    for (const auto& c : cases) {
        // Names the case in failures raised inside its lambda, which would otherwise show only the
        // shared probe and check.
        SCOPED_TRACE(c.what);
        c.check(probe(c.model));
    }
}

// Case changes must work on whole UTF-8 characters. Lowering byte by byte as ASCII would turn
// "ÉTÉ" into "ÉtÉ" instead of "Été".
TEST(RigPanelText, NamesAndModeOrder) {
    struct Name {
        const char* in;
        const char* out;
    } names[] = {{"", "?"}, {"FAST", "Fast"}, {"superfast", "Superfast"}, {"ÉTÉ", "Été"}, {"a", "A"}};
    for (const auto& n : names) EXPECT_EQ(title_case_name(n.in), n.out) << n.in;
    EXPECT_EQ(rank_modes({"USB", "FM", "LSB", "DSB"}), (Names{"USB", "LSB", "FM", "DSB"}));
    // Duplicates are dropped and known modes come first. Modes without a rank follow in the order
    // they first appeared, so DSB stays ahead of CWN.
    EXPECT_EQ(rank_modes({"DSB", "FM", "CWN", "DSB", "PKTUSB", "FM"}), (Names{"PKTUSB", "FM", "DSB", "CWN"}));
    EXPECT_EQ(panel_level_bit("STRENGTH"), RIG_LEVEL_STRENGTH);
    EXPECT_EQ(panel_func_bit("TUNER"), RIG_FUNC_TUNER);
    // Levels and functions are looked up separately, because names such as NB, COMP and APF exist
    // in both.
    EXPECT_FALSE(panel_level_bit("TUNER").has_value());
}

TEST(RigPanelJson, TheViewsFieldNames) {
    RigPanelCaps caps;
    caps.meters = {{"STRENGTH", "Signal", MeterKind::S, false}};
    // The values are positional, and their order differs from that of the JSON keys: kind and
    // group come last here but before the numbers in the text. A choice likewise has its label
    // first here and its value first there.
    PanelLevel agc{
        "AGC", "AGC", {{"Off", 0}, {"Fast", 2}}, 0, 2, 0, true, true, PanelGroup::Receive, LevelKind::Choice};
    caps.levels = {agc};
    caps.funcs = {{"TUNER", "Antenna tuner", PanelGroup::Tuning, true, false}};
    caps.steps_hz = {10, 100};
    caps.vfos = {"VFOA", "VFOB"};
    caps.modes = {"USB"};
    caps.rit_max_hz = 9990;
    // The second argument comes out as read_only. xit_max_hz was left unset and is still written,
    // as 0.
    auto j = rig_panel_json(caps, true);
    ASSERT_TRUE(j.ok()) << j.error();
    EXPECT_EQ(
        *j, R"({"meters":[{"name":"STRENGTH","label":"Signal","kind":"s","tx":false}],)"
            R"("levels":[{"name":"AGC","label":"AGC","kind":"choice","group":"receive","set":true,"get":true,)"
            R"("min":0.0,"max":2.0,"step":0.0,"choices":[{"value":0.0,"label":"Off"},{"value":2.0,"label":"Fast"}]}],)"
            R"("funcs":[{"name":"TUNER","label":"Antenna tuner","group":"tuning","set":false}],)"
            R"("rit_max_hz":9990,"xit_max_hz":0,"steps_hz":[10,100],"modes":["USB"],"vfo_toggle":false,)"
            R"("vfos":["VFOA","VFOB"],"read_only":true})");
}

TEST(PollPanel, AWatchedRadioReadsItsReceiveMetersAndRotates) {
    register_tuning_clones();
    auto opened = open_rig(setup_of(kDummyByCat), kOpenLimit);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto rig = *opened;
    // Empties the record of the last PTT command, so that polling starts as if nothing had been
    // keyed.
    rig->shared().last_ptt_cmd.clear();
    // The watch outlasts the 20 s limit of wait_until(), so it can't run out while the test is
    // still waiting.
    watch_panel(*rig, RigClock::now() + 60s);
    // Waits for meters and levels together, since the first sign of one does not prove that the
    // other has been read.
    ASSERT_TRUE(wait_until([&] {
        auto s = copy_status(rig->shared());
        return s.panel && s.panel->meters_at > 0 && !s.panel->levels.empty();
    }));
    // Takes a copy, so the rig thread may go on updating its status during the checks.
    PanelValues p = *copy_status(rig->shared()).panel;
    EXPECT_EQ(p.radio_tx, false);
    Names meters;
    for (const auto& [name, v] : p.meters) meters.push_back(name);
    EXPECT_EQ(meters, (Names{"STRENGTH"}));  // receiving: the receive meter only
    EXPECT_TRUE(copy_status(rig->shared()).slowest_read_ms.has_value());
}

TEST(PollPanel, ThreeOfFiveRotatingReadsAPass) {
    register_panel_clones();
    auto opened = open_rig(setup_of(kFiveRotating), kOpenLimit);
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto rig = *opened;
    rig->shared().last_ptt_cmd.clear();
    // Runs one pass as a job on the rig thread, which owns the state, and returns the position
    // where the next pass will begin.
    auto pass = [&] {
        return on_rig<std::size_t>(*rig, [](RigThreadState& r) -> Result<std::size_t> {
            poll_panel(r);
            return r.panel_counter;
        });
    };
    // With five reads the position stays below 5, so 99 can only mean a failed job. The first pass
    // goes from 0 to 3.
    EXPECT_EQ(pass().value_or(99), 3u);  // AF, RF, SQL
    // Reads positions 3 and 4, wraps to 0 and stops at 1.
    EXPECT_EQ(pass().value_or(99), 1u);  // NB, NR, then AF again
    // The second pass adds to the values of the first: RF and SQL are still present though it did
    // not read them, and AF, read twice, appears once.
    PanelValues p = *copy_status(rig->shared()).panel;
    Names levels, funcs;
    for (const auto& kv : p.levels) levels.push_back(kv.first);
    for (const auto& kv : p.funcs) funcs.push_back(kv.first);
    EXPECT_EQ(levels, (Names{"AF", "RF", "SQL"}));
    EXPECT_EQ(funcs, (Names{"NB", "NR"}));
    EXPECT_FALSE(p.vfo.has_value());
}

}  // namespace
}  // namespace corvane::audio
