/*
 * Checks how a Hamlib model number becomes mode groups and merged transmit ranges, how default
 * modes and a port kind are chosen, and how rig details are written as JSON. The tests that look
 * up models call register_clones() first, because it supplies capability tables whose ranges and
 * modes are fixed here. Model 1 comes from Hamlib itself, and 999999 stands for a number that
 * nothing registered. The remaining tests work on plain values and need no registration.
 */
#include "corvane/audio/rig/rig_model_info.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include "rig_clones.hpp"

namespace corvane::audio {
namespace {

using Modes = std::vector<std::string>;
using Ranges = std::vector<FreqRange>;

// Called by more than one test, so the same model numbers may be registered again within one run.
void register_clones() {
    using hamlib_binding::testing::register_clone;
    using hamlib_binding::testing::set_ranges;
    // FM but not PKTFM; USB only through a second list.
    register_clone(999301, "FM only", [](rig_caps& c) {
        // The two ranges lie 1 Hz apart, so model_freq_ranges() has to join them into 1.8 to 3.0
        // MHz.
        set_ranges(c.tx_range_list1, {{{1.8e6, 2.0e6}, RIG_MODE_FM}, {{2.0e6 + 1, 3.0e6}, RIG_MODE_FM}});
        // Both entries prove that the second list is read too: USB is found nowhere else, and 3.5
        // to 4.0 MHz must appear as a range of its own.
        set_ranges(c.tx_range_list2, {{{5e6, 4e6}, RIG_MODE_USB}, {{3.5e6, 4.0e6}, RIG_MODE_FM}});
    });
    register_clone(999302, "No ranges", [](rig_caps& c) {
        set_ranges(c.tx_range_list1, {});
        set_ranges(c.tx_range_list2, {});
    });
}

TEST(ModeGroups, WholeRowsOfWhatTheModelOffers) {
    register_clones();
    // A single mode brings in its whole row. USB alone in 999301 yields PKTUSB and USB, FM yields
    // all four FM names, and the LSB and AM rows stay out.
    EXPECT_EQ(mode_groups(1), (Modes{"PKTUSB", "USB", "PKTLSB", "LSB", "PKTFM", "FM", "PKTFMN", "FMN", "PKTAM", "AM"}));
    // The USB range of 999301 ends below its start, but its modes still count.
    EXPECT_EQ(mode_groups(999301), (Modes{"PKTUSB", "USB", "PKTFM", "FM", "PKTFMN", "FMN"}));
    // A known model without ranges and an unknown model both give an empty list, so a caller can't
    // tell them apart by this result.
    EXPECT_TRUE(mode_groups(999302).empty());
    EXPECT_TRUE(mode_groups(999999).empty());
}

// A gap of 1 Hz still joins and 1.5 Hz does not. For nested ranges the larger end must win: 1 to 5
// MHz followed by 2 to 3 MHz stays 1 to 5 MHz.
TEST(FreqRanges, MergedByTable) {
    struct Case {
        Ranges in, out;
    } cases[] = {
        {{{1.8e6, 2.0e6}, {2.0e6 + 1, 3.0e6}}, {{1.8e6, 3.0e6}}},  // touching within 1 Hz
        {{{1.8e6, 2.0e6}, {2.0e6 + 1.5, 3.0e6}}, {{1.8e6, 2.0e6}, {2.0e6 + 1.5, 3.0e6}}},
        {{{3.5e6, 4.0e6}, {1.8e6, 2.0e6}}, {{1.8e6, 2.0e6}, {3.5e6, 4.0e6}}},  // sorted by start
        {{{1e6, 5e6}, {2e6, 3e6}}, {{1e6, 5e6}}},                              // a range inside another
        {{{5e6, 4e6}, {7e6, 7e6}, {1e6, 2e6}}, {{1e6, 2e6}}},                  // end not above start: dropped
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_freq_ranges(c.in), c.out);
}

TEST(FreqRanges, OfModelsFromHamlib) {
    register_clones();
    // The reversed USB range adds nothing here, although mode_groups() counts its mode.
    EXPECT_EQ(model_freq_ranges(999301), (Ranges{{1.8e6, 3.0e6}, {3.5e6, 4.0e6}}));
    EXPECT_EQ(model_freq_ranges(1), (Ranges{{150e3, 1500e6}}));
    EXPECT_TRUE(model_freq_ranges(999999).empty());
}

// The data mode wins over the plain one when both are offered. With neither offered, as for LSB
// alone, the data names are returned even though the list lacks them.
TEST(DefaultModes, ByTable) {
    struct Case {
        Modes modes;
        DefaultModes picked;
    } cases[] = {
        {{"PKTUSB", "USB", "PKTFM", "FM"}, {"PKTUSB", "PKTFM"}},
        {{"USB", "FM"}, {"USB", "FM"}},
        {{"LSB"}, {"PKTUSB", "PKTFM"}},
        {{}, {"PKTUSB", "PKTFM"}},
    };
    for (const auto& c : cases) EXPECT_EQ(default_modes(c.modes), c.picked);
}

// Types 2 and 10 share one kind, and unlisted or negative values become "other" instead of
// failing.
TEST(PortKind, ByHamlibPortType) {
    struct Case {
        std::int32_t type;
        const char* kind;
    } cases[] = {{0, "none"},  {1, "serial"}, {2, "network"}, {10, "network"}, {9, "usb"},
                 {3, "other"}, {8, "other"},  {11, "other"},  {-1, "other"}};
    for (const auto& c : cases) EXPECT_EQ(port_kind(c.type), c.kind) << c.type;
}

TEST(RigJson, KeysInOrderAndValueForms) {
    RigInfo info;
    info.id = 3073;
    info.mfg = "Icom";
    info.name = "IC-7300";
    info.status = "Stable";
    info.port = "serial";
    info.baud = 115200;
    info.framing = "8N1";
    info.civaddr = "0x94";
    info.cat_ptt = true;
    info.hf_mode = "PKTUSB";
    info.fm_mode = "PKTFM";
    info.modes = {"PKTUSB", "USB"};
    info.tx_ranges = {{1.8e6, 2e6}, {3.5e6, 4e6}};
    // The whole text is compared, so key order counts, and so does the number form: baud is an
    // integer while range ends keep their ".0".
    EXPECT_EQ(*rig_info_json(info),
              R"({"id":3073,"mfg":"Icom","name":"IC-7300","status":"Stable","port":"serial","baud":115200,)"
              R"("framing":"8N1","civaddr":"0x94","cat_ptt":true,"ptt_source":false,"targetable_vfo":false,)"
              R"("hf_mode":"PKTUSB","fm_mode":"PKTFM","modes":["PKTUSB","USB"],)"
              R"("tx_ranges":[[1800000.0,2000000.0],[3500000.0,4000000.0]]})");
    // An absent address keeps its key with null, whereas empty lists are written as [].
    info.civaddr.reset();
    info.tx_ranges.clear();
    info.modes.clear();
    auto bare = *rig_info_json(info);
    EXPECT_NE(bare.find(R"("civaddr":null,)"), std::string::npos) << bare;
    EXPECT_NE(bare.find(R"("modes":[],"tx_ranges":[]})"), std::string::npos) << bare;
    // The byte 0xff can't occur in UTF-8, so the writer must return an error for it.
    info.name = "bad \xff";
    EXPECT_FALSE(rig_info_json(info).ok());

    RigList list{true, "Hamlib 4.5.4", {{1, "Hamlib", "Dummy", "Stable"}, {2, "Hamlib", "NET rigctl", "Beta"}}};
    EXPECT_EQ(*rig_list_json(list),
              R"({"available":true,"version":"Hamlib 4.5.4","models":[{"id":1,"mfg":"Hamlib","name":"Dummy",)"
              R"("status":"Stable"},{"id":2,"mfg":"Hamlib","name":"NET rigctl","status":"Beta"}]})");
    EXPECT_EQ(*rig_list_json(RigList{true, "v", {}}), R"({"available":true,"version":"v","models":[]})");
}

}  // namespace
}  // namespace corvane::audio
