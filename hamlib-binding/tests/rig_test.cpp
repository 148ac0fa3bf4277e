// The rig handle against Hamlib's dummy rigs in-process: model 1 (every
// feature) and model 6 (no VFO), and clones of the dummy for odd capabilities.
#include "corvane/hamlib_binding/rig.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <string>

#include "rig_clones.hpp"

namespace corvane::hamlib_binding {
namespace {

using namespace std::string_literals;

// Creates and opens in one step, for tests that talk to the rig. The result gives up its handle by
// move, so the caller becomes the owner.
HamlibRig open_rig(std::uint32_t model) {
    auto rig = HamlibRig::create(model);
    EXPECT_TRUE(rig.ok()) << rig.error();
    EXPECT_TRUE(rig->open().ok());
    return std::move(rig).value();
}

TEST(HamlibRigCreate, UnknownModelIsRefusedInItsOwnWords) {
    // The id is printed unsigned, so 0xffffffff appears in the message as 4294967295 and not as
    // -1.
    for (std::uint32_t id : {0u, 999999u, 0xffffffffu}) {
        auto rig = HamlibRig::create(id);
        ASSERT_FALSE(rig.ok());
        EXPECT_EQ(rig.error(), "Hamlib has no rig model " + std::to_string(id));
    }
}

// Every rig runs without Hamlib's own poll thread and starts with the model's
// own PTT type; a PTT type with no name is left as Hamlib has it.
TEST(HamlibRigCreate, SetsPollIntervalAndTheModelsPttType) {
    // Type 9 has no name to write to the "ptt_type" setting, which makes this the case where
    // create must succeed without setting it.
    testing::register_clone(999101, "PTT type nine", [](rig_caps& c) { c.ptt_type = static_cast<ptt_type_t>(9); });
    struct Case {
        std::uint32_t model;
        std::string ptt_type;
    } cases[] = {{1, "None"}, {6, "RIG"}, {2, "RIGMICDATA"}};
    for (const auto& c : cases) {
        auto rig = HamlibRig::create(c.model);
        ASSERT_TRUE(rig.ok()) << rig.error();
        // The fallback "?" matches no expected value, so a failed read fails the comparison.
        EXPECT_EQ(rig->get_conf("poll_interval").value_or("?"), "0") << c.model;
        EXPECT_EQ(rig->get_conf("ptt_type").value_or("?"), c.ptt_type) << c.model;
        // Creating a rig only configures it: it is not opened, and its frequency offset starts at
        // 0.
        EXPECT_FALSE(rig->opened());
        EXPECT_EQ(rig->offset(), 0.0);
        EXPECT_EQ(rig->model(), static_cast<std::int32_t>(c.model));
    }
    auto odd = HamlibRig::create(999101);
    ASSERT_TRUE(odd.ok()) << odd.error();
    EXPECT_EQ(odd->get_conf("poll_interval").value_or("?"), "0");
    // Creation succeeded, but reading the type back fails, because Hamlib itself cannot name it;
    // the failure is passed on with Hamlib's code.
    auto type = odd->get_ptt_type();
    ASSERT_FALSE(type.ok());
    EXPECT_EQ(type.error(), "get ptt_type: Invalid parameter (-1)");
}

TEST(HamlibRigConf, TokensByTable) {
    auto rig = HamlibRig::create(1);
    ASSERT_TRUE(rig.ok());
    // Rows cover three kinds of refusal: a setting the rig lacks, a name or value with a zero
    // byte, and a value that Hamlib rejects. The s suffix keeps the bytes after the zero, which a
    // plain C string would lose. In the expected text the zero byte is shown as a backslash and a
    // 0.
    struct Case {
        std::string name;
        std::string value;
        std::string error;  // empty: accepted
    } cases[] = {
        {"rig_pathname", "/tmp/nowhere", ""},
        {"ptt_type", "RTS", ""},
        {"no_such_setting", "1", "Hamlib has no setting no_such_setting for this rig"},
        {"civaddr", "148", "Hamlib has no setting civaddr for this rig"},  // the dummy has none
        {"rig_path\0name"s, "x", R"(bad setting name "rig_path\0name")"},
        {"rig_pathname", "/tmp/a\0b"s, R"(bad value "/tmp/a\0b")"},
        {"ptt_type", "rig", "set ptt_type=rig: Invalid parameter (-1)"},
    };
    for (const auto& c : cases) {
        auto r = rig->set_conf(c.name, c.value);
        EXPECT_EQ(r.ok() ? "" : r.error(), c.error) << c.name;
    }
    // The refused rows came after the accepted ones, so these reads also show that a refusal
    // leaves the earlier value in place.
    EXPECT_EQ(rig->get_conf("rig_pathname").value_or("?"), "/tmp/nowhere");
    EXPECT_EQ(rig->get_ptt_type().value_or(-1), RIG_PTT_SERIAL_RTS);
    auto missing = rig->get_conf("no_such_setting");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Hamlib has no setting no_such_setting for this rig");
    EXPECT_TRUE(rig->has_conf("rig_pathname"));
    EXPECT_FALSE(rig->has_conf("serial_handshake"));
    EXPECT_TRUE(rig->token_lookup("retry").ok());
}

// Setting "ptt_type" on one rig leaves later rigs of the model with the
// model's own type.
TEST(HamlibRigConf, PttTypeOfOneRigDoesNotReachTheNext) {
    auto first = HamlibRig::create(6);
    ASSERT_TRUE(first.ok());
    // The first rig stays alive with DTR set while the second is created, so a type kept per model
    // and not per rig would show up in the second.
    ASSERT_TRUE(set_conf_token(*first, "ptt_type", "DTR").ok());
    EXPECT_EQ(first->get_conf("ptt_type").value_or("?"), "DTR");
    auto second = HamlibRig::create(6);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->get_conf("ptt_type").value_or("?"), "RIG");
    auto refused = set_conf_token(*first, "ptt_type", "dtr");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "set ptt_type=dtr: Invalid parameter (-1)");
    // Other settings go through the same function and reach the rig unchanged.
    ASSERT_TRUE(set_conf_token(*first, "rig_pathname", "/tmp/x").ok());
    EXPECT_EQ(first->get_conf("rig_pathname").value_or("?"), "/tmp/x");
}

TEST(HamlibRigOps, FrequenciesCarryTheOffset) {
    auto rig = open_rig(1);
    // The offset is added on the way to the rig and taken off on the way back. With -250.5,
    // 7074000 is sent as 7073749.5, and reading adds 250.5 again to give 7074000.
    struct Case {
        double offset, sent, tuned, read;
    } cases[] = {
        {0, 14074100, 14074100, 14074100},
        {100, 14074000, 14074100, 14074000},
        {-250.5, 7074000, 7073749.5, 7074000},
    };
    for (const auto& c : cases) {
        rig.set_offset(c.offset);
        ASSERT_TRUE(rig.set_freq(kVfoCurrent, c.sent).ok());
        EXPECT_EQ(rig.get_freq(kVfoCurrent).value_or(-1), c.read);
        // With the offset at 0 the read shows what the rig really holds; with it in place, a set
        // and a get that both ignored the offset would still agree.
        rig.set_offset(0);
        EXPECT_EQ(rig.get_freq(kVfoCurrent).value_or(-1), c.tuned);
    }
    // The split frequency follows the same rule: 14080000 with an offset of 100 is held as
    // 14080100.
    rig.set_offset(100);
    ASSERT_TRUE(rig.set_split_freq(RIG_VFO_CURR, 14080000).ok());
    EXPECT_EQ(rig.get_split_freq(RIG_VFO_CURR).value_or(-1), 14080000);
    rig.set_offset(0);
    EXPECT_EQ(rig.get_split_freq(RIG_VFO_CURR).value_or(-1), 14080100);
}

TEST(HamlibRigOps, ModesByTheProgramsNames) {
    auto rig = open_rig(1);
    // CW must stay last, because the refusals below check that the rig is still in that mode.
    for (const char* mode : {"PKTUSB", "PKTLSB", "PKTFM", "PKTAM", "USB", "FM", "CW"}) {
        ASSERT_TRUE(rig.set_mode(kVfoCurrent, mode, 2400).ok()) << mode;
        auto got = rig.get_mode(kVfoCurrent);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->mode, mode);
        EXPECT_EQ(got->width_hz, 2400);
    }
    // Lower case, a bare prefix, an empty name and a name with a zero byte are all refused;
    // "US\0B" must not be cut to "US" or joined to "USB".
    for (const std::string& bad : {"usb"s, "PKT"s, ""s, "US\0B"s}) {
        auto r = rig.set_mode(kVfoCurrent, bad, 0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().rfind("Hamlib has no mode ", 0), 0u) << r.error();
        EXPECT_EQ(rig.get_mode(kVfoCurrent)->mode, "CW");  // nothing was sent
    }
}

TEST(ModeNames, BothWays) {
    struct Case {
        std::uint64_t bit;
        const char* name;
    } cases[] = {
        {RIG_MODE_PKTUSB, "PKTUSB"}, {RIG_MODE_PKTLSB, "PKTLSB"}, {RIG_MODE_PKTFM, "PKTFM"},
        {RIG_MODE_PKTAM, "PKTAM"},   {RIG_MODE_USB, "USB"},       {RIG_MODE_FMN, "FMN"},
        {RIG_MODE_PKTFMN, "PKTFMN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mode_name(c.bit), c.name);
        EXPECT_EQ(parse_mode(c.name), c.bit) << c.name;
    }
    // "USB-D" is accepted as a second spelling when parsing, but the bit is always named PKTUSB,
    // so this pair does not round-trip.
    EXPECT_EQ(parse_mode("USB-D"), RIG_MODE_PKTUSB);
    // 0 stands for a name that is not known, and in the other direction a mask without a mode
    // gives an empty name.
    EXPECT_EQ(parse_mode("usb"), 0u);
    EXPECT_EQ(parse_mode("U\0SB"s), 0u);
    EXPECT_EQ(mode_name(RIG_MODE_NONE), "");
}

TEST(HamlibRigOps, PttVfoSplitLevelsFunctionsAndOffsets) {
    auto rig = open_rig(1);
    // The type is changed before PTT is keyed, so that Hamlib keys the dummy through its own PTT
    // command and the state can be read back.
    ASSERT_TRUE(rig.set_conf("ptt_type", "RIG").ok());  // the dummy's own type is None
    ASSERT_TRUE(rig.set_ptt(kVfoCurrent, RIG_PTT_ON).ok());
    EXPECT_EQ(rig.get_ptt(kVfoCurrent).value_or(-1), RIG_PTT_ON);
    ASSERT_TRUE(rig.set_ptt(kVfoCurrent, RIG_PTT_OFF).ok());
    EXPECT_EQ(rig.get_ptt(kVfoCurrent).value_or(-1), RIG_PTT_OFF);
    EXPECT_TRUE(rig.get_vfo().ok());
    // Split is switched on with B as the transmit VFO, and the read must return both facts, not
    // only the flag.
    ASSERT_TRUE(rig.set_split_vfo(RIG_VFO_A, true, RIG_VFO_B).ok());
    auto split = rig.get_split_vfo(RIG_VFO_A);
    ASSERT_TRUE(split.ok()) << split.error();
    EXPECT_TRUE(split->on);
    EXPECT_EQ(split->tx_vfo, static_cast<std::uint32_t>(RIG_VFO_B));
    EXPECT_TRUE(rig.get_level(kVfoCurrent, RIG_LEVEL_AF).ok());
    EXPECT_TRUE(rig.get_func(kVfoCurrent, RIG_FUNC_NB).ok());
    // The offset kinds share one getter, so each is read once; the text of the kind tells which
    // one failed.
    for (auto kind : {OffsetKind::Rit, OffsetKind::Xit, OffsetKind::Step})
        EXPECT_TRUE(rig.get_offset(kVfoCurrent, kind).ok()) << offset_kind_text(kind);
}

TEST(HamlibRigOps, FailuresNameTheOperation) {
    auto rig = open_rig(6);  // the dummy without VFOs
    auto vfo = rig.get_vfo();
    ASSERT_FALSE(vfo.ok());
    // The operation's name comes from the binding, the text and the code -11 from Hamlib.
    EXPECT_EQ(vfo.error(), "get VFO: Feature not available (-11)");
    // A feature the model lacks must not close the handle or leave it in a failed state.
    EXPECT_TRUE(rig.get_freq(kVfoCurrent).ok());  // the rig stays usable
}

TEST(HamlibRigLife, CloseTwiceAndReopen) {
    auto rig = open_rig(1);
    EXPECT_TRUE(rig.opened());
    EXPECT_TRUE(rig.close().ok());
    EXPECT_FALSE(rig.opened());
    EXPECT_TRUE(rig.close().ok());  // does nothing
    // Closing keeps the rig and its configuration, so the same handle can be opened again without
    // a new create.
    ASSERT_TRUE(rig.open().ok());
    EXPECT_TRUE(rig.get_freq(kVfoCurrent).ok());
    // A move hands over the open rig together with its opened state; the old variable is not used
    // after this.
    HamlibRig moved = std::move(rig);
    EXPECT_TRUE(moved.opened());
    EXPECT_TRUE(moved.get_freq(kVfoCurrent).ok());
}

}  // namespace
}  // namespace corvane::hamlib_binding
