/*
 * Pins how the configuration's words and numbers turn into the values a rig is opened with: split
 * plan, line levels, CI-V address, extra Hamlib settings and the whole setup. Most tests walk a
 * table of inputs and expected results, and many print the input on failure so that the row can be
 * found. A theme runs through them: option words are compared exactly, with no trimming or case
 * folding, and an unknown word falls back to a default instead of failing.
 */
#include "corvane/host/config_derived.hpp"

#include <gtest/gtest.h>
#include <hamlib/rig.h>

namespace corvane::host {
namespace {

// The codes are constants of our own, so nothing but this test ties them to the Hamlib header the
// build uses. Hamlib's are unsigned, hence the casts.
TEST(SplitPlan, VfoCodesAreHamlibs) {
    EXPECT_EQ(kVfoA, static_cast<std::int32_t>(RIG_VFO_A));
    EXPECT_EQ(kVfoB, static_cast<std::int32_t>(RIG_VFO_B));
    EXPECT_EQ(kVfoCurrent, static_cast<std::int32_t>(RIG_VFO_CURR));
}

// The kind needs control to be exactly "full" and split to be "rig" or "vfo"; anything else gives
// Off. The VFO is worked out apart from that: "A" and "B" name one whatever the kind, and any
// other word gives B for Rig and the current VFO otherwise. So "read", "vfo", "A" is Off and still
// carries kVfoA.
TEST(SplitPlan, KindAndVfo) {
    struct Case {
        const char* control;
        const char* split;
        const char* split_vfo;
        SplitKind kind;
        std::int32_t vfo;
    } cases[] = {
        {"full", "rig", "auto", SplitKind::Rig, kVfoB},       {"full", "rig", "A", SplitKind::Rig, kVfoA},
        {"full", "rig", "B", SplitKind::Rig, kVfoB},          {"full", "vfo", "auto", SplitKind::Vfo, kVfoCurrent},
        {"full", "vfo", "A", SplitKind::Vfo, kVfoA},          {"full", "off", "auto", SplitKind::Off, kVfoCurrent},
        {"full", "off", "B", SplitKind::Off, kVfoB},        // split_vfo counts whatever the kind
        {"full", "vfo", "b", SplitKind::Vfo, kVfoCurrent},  // "b" is taken like "auto"
        {"full", "VFO", "auto", SplitKind::Off, kVfoCurrent}, {"read", "rig", "auto", SplitKind::Off, kVfoCurrent},
        {"read", "vfo", "A", SplitKind::Off, kVfoA},          {"Full", "rig", "auto", SplitKind::Off, kVfoCurrent},
    };
    for (const auto& c : cases) {
        Config cfg;
        cfg.rig.control = c.control;
        cfg.rig.split = c.split;
        cfg.rig.split_vfo = c.split_vfo;
        auto plan = split_plan(cfg);
        EXPECT_EQ(plan.kind, c.kind) << c.control << ' ' << c.split << ' ' << c.split_vfo;
        EXPECT_EQ(plan.vfo, c.vfo) << c.control << ' ' << c.split << ' ' << c.split_vfo;
    }
}

// A transmit frequency of 0 means none is set, and the offset is then added to the receive
// frequency: 14074000 - 1000 = 14073000. The last row is the largest signed 64-bit number, which a
// double cannot hold exactly; the expected literal rounds the same way, so the exact comparison
// still works.
TEST(SplitPlan, Frequencies) {
    struct Case {
        std::uint64_t rx, tx;
        std::int64_t offset;
        double want_rx, want_tx;
    } cases[] = {
        {14074000, 0, -1000, 14074000, 14073000},
        {7074000, 0, 600, 7074000, 7074600},
        {0, 0, 600, 0, 600},
        {7074000, 7080000, 600, 7074000, 7080000},  // a transmit frequency wins over the offset
        {0, 0, 0, 0, 0},
        {9223372036854775807ull, 0, 0, 9223372036854775807.0, 9223372036854775807.0},
    };
    for (const auto& c : cases) {
        Config cfg;
        cfg.rig.rx_freq_hz = c.rx;
        cfg.rig.tx_freq_hz = c.tx;
        cfg.rig.tx_offset_hz = c.offset;
        auto plan = split_plan(cfg);
        EXPECT_EQ(plan.rx_hz, c.want_rx);
        EXPECT_EQ(plan.tx_hz, c.want_tx);
    }
}

// Only "high" and "leave" have a meaning of their own. Anything else, the empty word and " high"
// with its blank included, is Low.
TEST(LineLevel, WordsCompareExactly) {
    struct Case {
        const char* text;
        LineLevel level;
    } cases[] = {
        {"high", LineLevel::High}, {"leave", LineLevel::Leave}, {"low", LineLevel::Low}, {"High", LineLevel::Low},
        {" high", LineLevel::Low}, {"", LineLevel::Low},        {"on", LineLevel::Low},
    };
    for (const auto& c : cases) EXPECT_EQ(line_level_from_text(c.text), c.level) << c.text;
}

// serial_line names the line that keys, and the result is the configured level of the other one:
// with "dtr" keying, the level comes from rig.rts.
TEST(IdleLineLevel, TheLineThatDoesNotKey) {
    Config cfg;
    cfg.ptt.serial_line = "dtr";
    cfg.rig.rts = "high";
    cfg.rig.dtr = "leave";
    EXPECT_EQ(idle_line_level(cfg), LineLevel::High);
    cfg.ptt.serial_line = "rts";
    EXPECT_EQ(idle_line_level(cfg), LineLevel::Leave);
    // rts is still "high" here, so a comparison that ignored case would give High and be caught.
    cfg.ptt.serial_line = "DTR";  // not exactly "dtr": the DTR line is the idle one
    EXPECT_EQ(idle_line_level(cfg), LineLevel::Leave);
}

// Blanks around the text are ignored, and the value must lie in 0 to 255. Without a 0x prefix the
// digits are decimal, so "162" passes while "A2" and "256" do not. Leading zeros do not count
// against the length, and one plus sign may stand before the digits, after the prefix if there is
// one: "0x+A2" passes, "++7" does not.
TEST(IsCivaddr, Table) {
    for (const char* yes : {"0xA2", "0x0A2", "  0x0a2\t", "0X00", "0xff", "0x+A2", "0x000000FF", "162", "+7", "007",
                            "0", "255", "0255", " 162 "})
        EXPECT_TRUE(is_civaddr(yes)) << '"' << yes << '"';
    for (const char* no : {"", "   ", "0x", "0x+", "0X", "0x100", "256", "-1", "0xG2", "A2", "++7", "+", "0x-1", "1 2",
                           "0x A2", "1000", "0x1FF", "16 2", "\xd9\xa1"})
        EXPECT_FALSE(is_civaddr(no)) << '"' << no << '"';
}

// Semicolons and commas separate the pieces, and blank pieces are skipped. A piece is split at its
// first equals sign and both sides are trimmed, so "x = a=b c " gives the name "x" and the value
// "a=b c". An empty value is allowed, and a repeated name keeps both pairs in their order.
TEST(ParseRigConf, Pairs) {
    struct Case {
        const char* text;
        RigConfPairs pairs;
    } cases[] = {
        {"rts_state=OFF; serial_handshake = None", {{"rts_state", "OFF"}, {"serial_handshake", "None"}}},
        {"a=1,,b=2\n", {{"a", "1"}, {"b", "2"}}},
        {"timeout=", {{"timeout", ""}}},
        {"x = a=b c ", {{"x", "a=b c"}}},
        {"", {}},
        {" ;\n, ", {}},
        {"dup=1;dup=2", {{"dup", "1"}, {"dup", "2"}}},
        {"\xe3\x80\x80post_write_delay=2\xe3\x80\x80", {{"post_write_delay", "2"}}},
    };
    for (const auto& c : cases) {
        auto r = parse_rig_conf(c.text);
        // Fatal, because the next check reads the pairs, which a failed result does not have.
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.pairs) << c.text;
    }
}

// One bad piece refuses the whole text, and the message quotes the first such piece, trimmed and
// with a tab written as \t: "ok=1;bad;worse" names "bad". A piece is bad without an equals sign,
// with an empty name or with a blank inside the name. The literals with \xa0 are cut in two
// because the b after it would be read as one more hex digit.
TEST(ParseRigConf, Refused) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"a=1;rts_state", "rig.conf: \"rts_state\" is not name=value"},
        {"serial handshake=None", "rig.conf: \"serial handshake=None\" is not name=value"},
        {" =5 ", "rig.conf: \"=5\" is not name=value"},
        {"a\tb=1", "rig.conf: \"a\\tb=1\" is not name=value"},
        {"a\xc2\xa0"
         "b=1",
         "rig.conf: \"a\xc2\xa0"
         "b=1\" is not name=value"},
        {"ok=1;bad;worse", "rig.conf: \"bad\" is not name=value"},
    };
    for (const auto& c : cases) {
        auto r = parse_rig_conf(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

// First the setup of an untouched Config, then the same Config filled with other values, so that a
// field not carried over shows up as its default.
TEST(RigSetupFromConfig, DefaultsAndRoutes) {
    Config cfg;
    auto s = rig_setup_from_config(cfg);
    EXPECT_EQ(s.model, 0u);
    EXPECT_EQ(s.port, "");
    EXPECT_EQ(s.ptt_line, PttLine::Cat);
    EXPECT_TRUE(s.data_source);
    EXPECT_TRUE(s.may_key);
    EXPECT_FALSE(s.read_only);
    EXPECT_FALSE(s.set_mode);
    EXPECT_FALSE(s.set_freq);
    EXPECT_EQ(s.poll, 1.0);
    EXPECT_EQ(s.hf_mode, "PKTUSB");
    EXPECT_EQ(s.fm_mode, "PKTFM");
    EXPECT_FALSE(s.fm);
    EXPECT_EQ(s.split, SplitPlan{});
    EXPECT_EQ(s.rts, LineLevel::Low);

    cfg.rig.model = 3073;
    // The blanks and the line end around the port, and those around the CI-V address below, must
    // be gone in the setup.
    cfg.rig.port = "  /dev/ttyUSB0 \n";
    cfg.rig.baud = 19200;
    cfg.rig.civaddr = " 0x94 ";
    cfg.rig.conf = "timeout=500; retry=1";
    cfg.rig.rts = "high";
    cfg.rig.dtr = "leave";
    cfg.rig.set_mode = true;
    cfg.rig.set_freq = true;
    cfg.rig.poll = 0.5;
    cfg.rig.hf_width = 2400;
    cfg.rig.fm_width = 12000;
    cfg.rig.hf_freq_hz = 14105000;
    cfg.rig.fm_freq_hz = 145000000;
    cfg.rig.freq_offset_hz = -60;
    // rig.control is left at its default, which has to act as "full" for this split and for
    // set_mode and set_freq to take effect.
    cfg.rig.split = "rig";
    cfg.rig.rx_freq_hz = 14105000;
    cfg.rig.tx_offset_hz = 1000;
    cfg.ptt.hamlib_ptt = "dtr";
    cfg.ptt.hamlib_source = "mic";
    cfg.modem.mode = "fm";
    s = rig_setup_from_config(cfg);
    EXPECT_EQ(s.model, 3073u);
    EXPECT_EQ(s.port, "/dev/ttyUSB0");
    EXPECT_EQ(s.baud, 19200u);
    EXPECT_EQ(s.civaddr, "0x94");
    EXPECT_EQ(s.conf, (RigConfPairs{{"timeout", "500"}, {"retry", "1"}}));
    EXPECT_EQ(s.rts, LineLevel::High);
    EXPECT_EQ(s.dtr, LineLevel::Leave);
    EXPECT_EQ(s.ptt_line, PttLine::Dtr);
    EXPECT_FALSE(s.data_source);
    EXPECT_TRUE(s.set_mode);
    EXPECT_TRUE(s.set_freq);
    EXPECT_EQ(s.poll, 0.5);
    EXPECT_EQ(s.hf_width, 2400);
    EXPECT_EQ(s.fm_width, 12000);
    EXPECT_EQ(s.hf_freq, 14105000.0);
    EXPECT_EQ(s.fm_freq, 145000000.0);
    EXPECT_EQ(s.freq_offset, -60.0);
    EXPECT_TRUE(s.fm);
    EXPECT_EQ(s.split.kind, SplitKind::Rig);
    // No transmit frequency is set, so it is 14105000 + 1000; freq_offset_hz does not enter the
    // split plan.
    EXPECT_EQ(s.split.tx_hz, 14106000.0);
}

// Only "read" makes the setup read-only and only "full" lets it set mode and frequency, so "Full"
// does neither. " dtr" and "RTS" fall back to Cat, "Mic" still means the data source, and "FM" and
// "fm " are not FM.
TEST(RigSetupFromConfig, WordsCompareExactly) {
    struct Case {
        const char* control;
        const char* hamlib_ptt;
        const char* hamlib_source;
        const char* mode;
        bool read_only, set_mode;
        PttLine line;
        bool data, fm;
    } cases[] = {
        {"read", "rts", "data", "hf", true, false, PttLine::Rts, true, false},
        {"full", "RTS", "Mic", "FM", false, true, PttLine::Cat, true, false},
        {"Full", "cat", "mic", "fm", false, false, PttLine::Cat, false, true},
        {"full", " dtr", "", "fm ", false, true, PttLine::Cat, true, false},
    };
    for (const auto& c : cases) {
        Config cfg;
        cfg.rig.control = c.control;
        cfg.rig.set_mode = true;
        cfg.rig.set_freq = true;
        cfg.ptt.hamlib_ptt = c.hamlib_ptt;
        cfg.ptt.hamlib_source = c.hamlib_source;
        cfg.modem.mode = c.mode;
        auto s = rig_setup_from_config(cfg);
        EXPECT_EQ(s.read_only, c.read_only) << c.control;
        EXPECT_EQ(s.set_mode, c.set_mode) << c.control;
        // Both switches are turned on in each row and depend on control alone, so one column
        // serves for both.
        EXPECT_EQ(s.set_freq, c.set_mode) << c.control;
        EXPECT_EQ(s.ptt_line, c.line) << c.hamlib_ptt;
        EXPECT_EQ(s.data_source, c.data) << c.hamlib_source;
        EXPECT_EQ(s.fm, c.fm) << c.mode;
    }
}

// The setup has no way to report an error, so a text that parse_rig_conf refuses gives no pairs at
// all: the valid "good=1" is dropped along with "bad".
TEST(RigSetupFromConfig, BadConfGivesNoPairsAndBlankPortIsEmpty) {
    Config cfg;
    cfg.rig.conf = "good=1;bad";
    cfg.rig.port = " \t ";
    auto s = rig_setup_from_config(cfg);
    EXPECT_TRUE(s.conf.empty());
    EXPECT_EQ(s.port, "");
}

}  // namespace
}  // namespace corvane::host
