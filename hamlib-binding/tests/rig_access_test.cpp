// The reads of Hamlib's capability and state structures, against the dummy
// rig and clones of it with the edges the callers must survive.
#include "corvane/hamlib_binding/rig_access.h"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include "corvane/hamlib_binding/rig.hpp"
#include "rig_clones.hpp"

namespace corvane::hamlib_binding {
namespace {

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. The handle is moved out of the result to the caller.
HamlibRig created(std::uint32_t model) {
    auto rig = HamlibRig::create(model);
    EXPECT_TRUE(rig.ok()) << (rig.ok() ? "" : rig.error());
    return std::move(rig).value();
}

// More than one test calls this: register_clone returns early when the id is already known, so
// later calls change nothing and the tests can run in any order.
void register_bare_clone() {
    testing::register_clone(999201, "Bare", [](rig_caps& c) {
        // Zero ends these lists, so clearing every entry makes them empty.
        for (int& v : c.preamp) v = 0;
        for (int& v : c.attenuator) v = 0;
        c.agc_level_count = 0;
        for (auto& ts : c.tuning_steps) ts = tuning_step_list{};
        // Three entries hold two distinct steps, out of order: 100, 10, 100 must be read as 10,
        // 100.
        c.tuning_steps[0] = {RIG_MODE_ALL, 100};
        c.tuning_steps[1] = {RIG_MODE_SSB, 10};
        c.tuning_steps[2] = {RIG_MODE_FM, 100};
        c.get_vfo = nullptr;
        c.vfo_ops = RIG_OP_NONE;
        c.max_rit = 0;
        // Two ranges go in the first list and one in the second, so across both lists the valid
        // indexes are 0 to 2.
        testing::set_ranges(c.tx_range_list1, {{{1.8e6, 2.0e6}, RIG_MODE_USB}, {{3.5e6, 4.0e6}, RIG_MODE_LSB}});
        testing::set_ranges(c.tx_range_list2, {{{144e6, 146e6}, RIG_MODE_FM}});
    });
}

TEST(RigAccess, DummyCapabilities) {
    auto rig = created(1);
    for (int selector : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(rig.has_cap(selector)) << selector;
    // The numbers on either side of the known selectors answer false instead of failing.
    EXPECT_FALSE(rig.has_cap(10));
    EXPECT_FALSE(rig.has_cap(-1));
    EXPECT_NE(rig.state_mask(0) & RIG_LEVEL_AF, 0u);
    EXPECT_NE(rig.state_mask(2) & RIG_FUNC_NB, 0u);
    EXPECT_EQ(rig.state_mask(4), 0u);
    EXPECT_EQ(rig.state_limit(OffsetKind::Rit), 9990);
    EXPECT_EQ(rig.state_limit(OffsetKind::Xit), 9990);
    // A tuning step has no limit to report, so the answer is 0, unlike the 9990 Hz of the two
    // offsets above.
    EXPECT_EQ(rig.state_limit(OffsetKind::Step), 0);
    EXPECT_EQ(rig.ifshift_limit(), 10000);
    EXPECT_NE(rig.vfo_list() & RIG_VFO_A, 0u);
    EXPECT_NE(rig.mode_list() & RIG_MODE_USB, 0u);
    auto preamp = rig.state_list(0);
    ASSERT_FALSE(preamp.empty());
    EXPECT_EQ(preamp[0], 10);
    // The AGC levels are held in the caps in this Hamlib, not in the state.
    const rig_caps* caps = rig_get_caps(1);
    // The expected levels are copied from the caps, with their count as the end, so the test
    // follows the installed table and not fixed numbers.
    std::vector<std::int32_t> agc(caps->agc_levels, caps->agc_levels + caps->agc_level_count);
    ASSERT_FALSE(agc.empty());
    EXPECT_EQ(rig.state_list(2), agc);
    EXPECT_TRUE(rig.state_list(3).empty());
    auto steps = rig.state_int_list();
    // An empty list would count as sorted, so it is ruled out first.
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
}

TEST(RigAccess, EmptyListsAndMissingFunctions) {
    register_bare_clone();
    auto rig = created(999201);
    EXPECT_TRUE(rig.state_list(0).empty());
    EXPECT_TRUE(rig.state_list(1).empty());
    EXPECT_TRUE(rig.state_list(2).empty());  // an AGC count of 0
    EXPECT_FALSE(rig.has_cap(1));
    EXPECT_FALSE(rig.has_cap(8));  // no VFO toggle
    EXPECT_TRUE(rig.has_cap(0));
    EXPECT_EQ(rig.state_int_list(), (std::vector<std::int64_t>{10, 100}));  // sorted, repeats removed
    int32_t out[4];
    // With room for 0 entries nothing may be written to the buffer, and the count returned is 0.
    EXPECT_EQ(shim_state_list(rig.raw(), 0, out, 0), 0);
}

TEST(RigAccess, LevelGranularityByTheHeadersFloatList) {
    auto rig = created(1);
    auto af = rig.level_granularity(RIG_LEVEL_AF);
    ASSERT_TRUE(af.has_value());
    EXPECT_TRUE(af->is_float);
    auto agc = rig.level_granularity(RIG_LEVEL_AGC);
    ASSERT_TRUE(agc.has_value());
    EXPECT_FALSE(agc->is_float);
    // Bit 51 is AGC time in this Hamlib, a float level of its own list.
    auto bit51 = rig.level_granularity(1ull << 51);
    ASSERT_TRUE(bit51.has_value());
    // Compared with the header's own macro, so the binding must agree with the Hamlib it was built
    // against.
    EXPECT_EQ(bit51->is_float, RIG_LEVEL_IS_FLOAT(1ull << 51) != 0);
}

TEST(RigAccess, TxRangesOfBothListsInOrder) {
    register_bare_clone();
    using V = std::vector<TxRange>;
    // The entries of the first list come before those of the second, each in table order.
    EXPECT_EQ(model_tx_ranges(999201),
              (V{{1.8e6, 2.0e6, RIG_MODE_USB}, {3.5e6, 4.0e6, RIG_MODE_LSB}, {144e6, 146e6, RIG_MODE_FM}}));
    auto dummy = model_tx_ranges(1);
    ASSERT_FALSE(dummy.empty());
    EXPECT_EQ(dummy[0].start_hz, 150e3);
    EXPECT_EQ(dummy[0].end_hz, 1500e6);
    // An unknown model gives an empty list, not an error.
    EXPECT_TRUE(model_tx_ranges(999999).empty());
    double s, e;
    uint64_t m;
    // -1 and 3 lie just outside the clone's three ranges; 0 means that no range was found.
    EXPECT_EQ(shim_tx_range(999201, -1, &s, &e, &m), 0);
    EXPECT_EQ(shim_tx_range(999201, 3, &s, &e, &m), 0);
}

TEST(RigAccess, NamesOfSettings) {
    EXPECT_EQ(level_name(RIG_LEVEL_AF), "AF");
    EXPECT_EQ(func_name(RIG_FUNC_NB), "NB");
    EXPECT_EQ(agc_level_name(RIG_AGC_FAST), "FAST");
    // A value without a name gives an empty string, so callers must check for it before showing
    // the text.
    EXPECT_EQ(agc_level_name(99), "");
}

TEST(RigAccess, OffsetSelectorOutOfRange) {
    auto rig = created(1);
    // Starts at a value other than 0, so the check below proves that the refused call cleared the
    // output.
    long hz = 42;
    // Selector 3 follows the last known offset. The shim's -1 is returned before a use of the rig
    // could succeed, and the setter below answers the same.
    EXPECT_EQ(shim_get_offset(rig.raw(), RIG_VFO_CURR, 3, &hz), -1);
    EXPECT_EQ(hz, 0);
    EXPECT_EQ(shim_set_offset(rig.raw(), RIG_VFO_CURR, 3, 10), -1);
}

// The setters no operation of the binding calls yet, round-tripped on the dummy.
TEST(RigAccess, SettersReachTheRig) {
    auto rig = created(1);
    ASSERT_TRUE(rig.open().ok());
    // 0.25 has an exact binary form, so storing it as a float loses nothing.
    ASSERT_EQ(shim_set_level(rig.raw(), RIG_VFO_CURR, RIG_LEVEL_AF, 0.25), RIG_OK);
    // The fallback -1 is not a valid answer here, so a failed read fails the comparison too.
    EXPECT_FLOAT_EQ(rig.get_level(kVfoCurrent, RIG_LEVEL_AF).value_or(-1), 0.25);
    // Attenuation is a whole-number level: the double is rounded before it is sent, so 9.5 is read
    // back as 10.
    ASSERT_EQ(shim_set_level(rig.raw(), RIG_VFO_CURR, RIG_LEVEL_ATT, 9.5), RIG_OK);
    EXPECT_EQ(rig.get_level(kVfoCurrent, RIG_LEVEL_ATT).value_or(-1), 10);  // half away from zero
    ASSERT_EQ(shim_set_func(rig.raw(), RIG_VFO_CURR, RIG_FUNC_NB, 1), RIG_OK);
    EXPECT_TRUE(rig.get_func(kVfoCurrent, RIG_FUNC_NB).value_or(false));
    // Selector 0 is the RIT offset, as the read through OffsetKind::Rit shows.
    ASSERT_EQ(shim_set_offset(rig.raw(), RIG_VFO_CURR, 0, 120), RIG_OK);
    EXPECT_EQ(rig.get_offset(kVfoCurrent, OffsetKind::Rit).value_or(0), 120);
    EXPECT_EQ(shim_vfo_toggle(rig.raw()), RIG_OK);
}

}  // namespace
}  // namespace corvane::hamlib_binding
