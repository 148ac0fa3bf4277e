/*
 * Checks the table of PTT type names in both directions, then against Hamlib itself by writing
 * each name to the "ptt_type" setting of a dummy rig and reading it back. The names are what
 * passes between the binding and Hamlib, so a differing spelling would be refused or not
 * recognised.
 */
#include "corvane/hamlib_binding/ptt_type.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <string>

#include "corvane/hamlib_binding/global.hpp"

namespace corvane::hamlib_binding {
namespace {

struct Row {
    const char* name;
    std::int32_t value;
};
constexpr Row rows[] = {
    {"None", 0},       {"RIG", 1},   {"DTR", 2},  {"RTS", 3},   {"Parallel", 4},
    {"RIGMICDATA", 5}, {"CM108", 6}, {"GPIO", 7}, {"GPION", 8},
};

TEST(PttType, NineNamesBothWays) {
    for (const auto& r : rows) {
        EXPECT_EQ(ptt_type_from_name(r.name), r.value) << r.name;
        EXPECT_EQ(ptt_type_name(r.value), r.name) << r.value;
    }
}

TEST(PttType, NamesCompareExactly) {
    // Case and surrounding blanks count: " RIG" is not trimmed to "RIG".
    for (const char* name : {"rig", "Rig", "none", "gpion", " RIG", "RIG ", "", "SERIAL"})
        EXPECT_FALSE(ptt_type_from_name(name).has_value()) << '"' << name << '"';
    for (std::int32_t value : {-1, 9, 100}) EXPECT_FALSE(ptt_type_name(value).has_value()) << value;
}

// Our names must be the ones Hamlib itself takes and gives back for the token.
TEST(PttType, NamesRoundTripThroughHamlibToken) {
    // The guard is held to the end because the test calls Hamlib directly; the rig is configured
    // without being opened.
    auto held = hamlib_lock();
    RIG* rig = rig_init(1);
    ASSERT_NE(rig, nullptr);
    token_t token = rig_token_lookup(rig, "ptt_type");
    ASSERT_NE(token, 0);
    for (const auto& r : rows) {
        ASSERT_EQ(rig_set_conf(rig, token, r.name), RIG_OK) << r.name;
        char back[256] = {};
        ASSERT_EQ(rig_get_conf2(rig, token, back, sizeof back), RIG_OK);
        EXPECT_EQ(std::string(back), r.name);
        EXPECT_EQ(ptt_type_from_name(back), r.value);
    }
    // Hamlib refuses the lower-case name as well, so exact comparison matches its own rule.
    EXPECT_NE(rig_set_conf(rig, token, "rig"), RIG_OK);
    rig_cleanup(rig);
}

}  // namespace
}  // namespace corvane::hamlib_binding
