// The radio bodies against Hamlib's own model table, its dummy rigs and
// clones of them.
#include "corvane/host/webapi_rig.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <regex>

#include "corvane/base/text.hpp"
#include "rig_clones.hpp"

namespace corvane::host::webapi {
namespace {

using hamlib_binding::testing::register_clone;

TEST(ListRigs, ByMakerThenNameInLowerCaseKeepingNumberOrder) {
    // The maker is stored as a bare pointer, so it must outlive the registered model; the string
    // literals passed below do.
    auto named = [](const char* mfg) { return [mfg](rig_caps& c) { c.mfg_name = mfg; }; };
    // Ids, names and the case of the maker are mixed on purpose. Compared by bytes, ZETA, Zeta,
    // zeta would give 999503, 999502, 999501. In lower case the makers are equal, so "a" (999502)
    // comes first, and "B" and "b" tie and fall back to their ids, 999501 before 999503.
    register_clone(999503, "b", named("ZETA"));
    register_clone(999501, "B", named("zeta"));
    register_clone(999502, "a", named("Zeta"));
    auto list = list_rigs();
    EXPECT_TRUE(list.available);
    EXPECT_EQ(list.version.rfind("Hamlib 4.", 0), 0u) << list.version;
    std::vector<std::uint32_t> zeta;
    for (size_t i = 0; i < list.models.size(); ++i) {
        const auto& m = list.models[i];
        if (text::ascii_lower(m.mfg) == "zeta") zeta.push_back(m.id);
        // The first entry has no predecessor, and i - 1 would wrap round. The skip comes after the
        // clones are collected, so a clone in first place would still be counted.
        if (i == 0) continue;
        const auto& p = list.models[i - 1];
        auto kp = std::make_pair(text::ascii_lower(p.mfg), text::ascii_lower(p.name));
        auto km = std::make_pair(text::ascii_lower(m.mfg), text::ascii_lower(m.name));
        // Pairs compare the maker first and the name only on a tie. The assertion ends the test at
        // the first misplaced pair, so one bad sort doesn't report every model after it.
        ASSERT_LE(kp, km) << p.id << " before " << m.id;
        // Strictly less, so the same id listed twice in a row fails as well.
        if (kp == km) {
            EXPECT_LT(p.id, m.id);
        }
    }
    EXPECT_EQ(zeta, (std::vector<std::uint32_t>{999502, 999501, 999503}));
}

TEST(RigInfo, ModelsFromHamlibsTable) {
    struct Case {
        std::uint32_t id;
        const char* json;
    } cases[] = {
        {1, R"({"id":1,"mfg":"Hamlib","name":"Dummy","status":"Stable","port":"none","baud":0,"framing":"",)"
            R"("civaddr":null,"cat_ptt":false,"ptt_source":false,"targetable_vfo":true,"hf_mode":"PKTUSB",)"
            R"("fm_mode":"PKTFM","modes":["PKTUSB","USB","PKTLSB","LSB","PKTFM","FM","PKTFMN","FMN","PKTAM","AM"],)"
            R"("tx_ranges":[[150000.0,1500000000.0]]})"},
        {2, R"({"id":2,"mfg":"Hamlib","name":"NET rigctl","status":"Stable","port":"network","baud":0,)"
            R"("framing":"","civaddr":null,"cat_ptt":true,"ptt_source":true,)"},
        {3073, R"({"id":3073,"mfg":"Icom","name":"IC-7300","status":"Stable","port":"serial","baud":115200,)"
               R"("framing":"8N1","civaddr":"0x94","cat_ptt":true,"ptt_source":false,)"},
    };
    for (const auto& c : cases) {
        auto info = rig_info(c.id);
        ASSERT_TRUE(info.ok()) << info.error();
        std::string json = *audio::rig_info_json(*info);
        // Only the start is compared. The dummy's row is a whole object, while the other two stop
        // after ptt_source and leave the modes and ranges of those models open.
        EXPECT_EQ(json.rfind(c.json, 0), 0u) << json;
    }
}

TEST(RigInfo, UnknownModels) {
    // The largest id also checks that the number is printed unsigned, as 4294967295 and not as -1.
    for (std::uint32_t id : {0u, 999999u, 0xffffffffu}) {
        auto info = rig_info(id);
        ASSERT_FALSE(info.ok());
        EXPECT_EQ(info.error(), "Hamlib has no rig model " + std::to_string(id));
    }
}

TEST(RigFraming, ParityLetterAndBits) {
    auto rig = hamlib_binding::HamlibRig::create(3073);
    ASSERT_TRUE(rig.ok());
    struct Case {
        const char* parity;
        const char* framing;
    } cases[] = {{"Even", "8E1"}, {"Odd", "8O1"}, {"None", "8N1"}};
    // The rig is never opened: rig_framing reads the values set on the handle. The last row leaves
    // the parity at None, which the 7N2 check below relies on.
    for (const auto& c : cases) {
        ASSERT_TRUE(rig->set_conf("serial_parity", c.parity).ok()) << c.parity;
        EXPECT_EQ(rig_framing(*rig), c.framing);
    }
    ASSERT_TRUE(rig->set_conf("data_bits", "7").ok());
    ASSERT_TRUE(rig->set_conf("stop_bits", "2").ok());
    EXPECT_EQ(rig_framing(*rig), "7N2");
    auto dummy = hamlib_binding::HamlibRig::create(1);  // none of the three values
    // Values that can't be read fall back to 8N1. rig_info gives an empty framing for this same
    // model, so that fallback must not reach its answer.
    EXPECT_EQ(rig_framing(*dummy), "8N1");
}

TEST(RigConfNumber, DecimalOrNothing) {
    auto rig = hamlib_binding::HamlibRig::create(1);
    ASSERT_TRUE(rig.ok());
    struct Case {
        const char* text;
        // Blanks around the number and a plus sign are accepted. 4294967295 is the largest value
        // that fits; one more gives nothing instead of wrapping to 0. Hex and trailing letters
        // refuse the whole text, so "12a" is not read as 12.
        std::optional<std::uint32_t> n;
    } cases[] = {
        {"148", 148},         {" +42 ", 42},          {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
        {"-1", std::nullopt}, {"0x94", std::nullopt}, {"12a", std::nullopt},       {"+", std::nullopt},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(rig->set_conf("rig_pathname", c.text).ok());  // a token that keeps any text
        EXPECT_EQ(rig_conf_number(*rig, "rig_pathname"), c.n) << c.text;
    }
    // A missing token and an unreadable value give the same empty result, so a caller can't tell
    // them apart.
    EXPECT_EQ(rig_conf_number(*rig, "civaddr"), std::nullopt);  // the dummy has no such token
}

TEST(TestRig, RefusalsBeforeAnythingOpens) {
    struct Case {
        std::uint32_t model;
        const char* port;
        const char* error;
    } cases[] = {
        {0, "/dev/ttyUSB0", "choose the radio's model first"},
        {3073, "  ", "choose the radio's CAT port first"},
        {999999, "", "Hamlib has no rig model 999999"},  // the open's own words
    };
    for (const auto& c : cases) {
        Config config;
        config.rig.model = c.model;
        config.rig.port = c.port;
        auto r = test_rig(config);
        ASSERT_FALSE(r.ok()) << c.model;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(TestRig, TheDummyAnswers) {
    Config config;
    config.rig.model = 6;  // keys by CAT, needs no port
    // The offset is taken off the frequency read from the rig: 145000000 - (-120) = 145000120 Hz,
    // shown as 145.000.120. The times differ from run to run, so the pattern leaves only their
    // digits open.
    config.rig.freq_offset_hz = -120;
    auto r = test_rig(config);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(std::regex_match(
        *r,
        std::regex(
            R"(Hamlib Dummy No VFO answered: 145\.000\.120 MHz \(offset -120 Hz\) FM 15000 Hz; CAT round trip \d+\.\d ms \(frequency and mode read in \d+ ms\))")))
        << *r;
}

}  // namespace
}  // namespace corvane::host::webapi
