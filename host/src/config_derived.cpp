/*
 * Turns the words and numbers of a configuration into the typed values a rig needs: line levels, a
 * split plan, a rig setup and name/value pairs. rig_setup_from_config draws on the level, split
 * and rig.conf functions here and copies or widens the remaining values. An unknown word falls to
 * a fixed choice instead of failing; parse_rig_conf alone returns an error. Nothing is kept
 * between calls.
 */
#include "corvane/host/config_derived.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"

namespace corvane::host {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that is_hex_digit accepts. Setting bit 0x20 makes a letter lower case, so 'B'
// becomes 'b' and gives 11.
int digit_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// An unsigned number of at most 255 in the given base, with one optional
// leading "+"; leading zeros do not count against the range.
bool fits_u8(std::string_view s, int base) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    int value = 0;
    for (char c : s) {
        bool ok = base == 16 ? is_hex_digit(c) : (c >= '0' && c <= '9');
        if (!ok) return false;
        value = value * base + digit_value(c);
        // Tested after each digit so that a long text cannot overflow value: it is at most 255
        // before a digit and 255 * 16 + 15 = 4095 after it.
        if (value > 255) return false;
    }
    return true;
}

bool has_unicode_space(std::string_view s) {
    // next_utf8 moves i past the character it reads, so the loop has no step of its own.
    for (size_t i = 0; i < s.size();)
        if (text::is_unicode_space(text::next_utf8(s, i))) return true;
    return false;
}

}  // namespace

LineLevel line_level_from_text(std::string_view text) {
    if (text == "high") return LineLevel::High;
    if (text == "leave") return LineLevel::Leave;
    return LineLevel::Low;
}

SplitPlan split_plan(const Config& config) {
    const RigConfig& rig = config.rig;
    SplitPlan plan;
    bool full = rig.control == "full";
    if (full && rig.split == "rig") plan.kind = SplitKind::Rig;
    else if (full && rig.split == "vfo") plan.kind = SplitKind::Vfo;
    // The kind sets the VFO first; an explicit A or B then replaces it, whatever the kind is.
    plan.vfo = plan.kind == SplitKind::Rig ? kVfoB : kVfoCurrent;
    if (rig.split_vfo == "A") plan.vfo = kVfoA;
    else if (rig.split_vfo == "B") plan.vfo = kVfoB;
    plan.rx_hz = static_cast<double>(rig.rx_freq_hz);
    // A transmit frequency of 0 means receive plus offset: 7100000 with offset 5000 gives 7105000.
    plan.tx_hz =
        rig.tx_freq_hz != 0 ? static_cast<double>(rig.tx_freq_hz) : static_cast<double>(rig.tx_offset_hz) + plan.rx_hz;
    return plan;
}

LineLevel idle_line_level(const Config& config) {
    return line_level_from_text(config.ptt.serial_line == "dtr" ? config.rig.rts : config.rig.dtr);
}

RigSetup rig_setup_from_config(const Config& config) {
    const RigConfig& rig = config.rig;
    const PttConfig& ptt = config.ptt;
    RigSetup s;
    s.model = rig.model;
    s.port = std::string(text::trim(rig.port));
    s.baud = rig.baud;
    s.civaddr = std::string(text::trim(rig.civaddr));
    // Validation refuses a bad rig.conf before a setup is built in normal use.
    s.conf = parse_rig_conf(rig.conf).value_or({});
    s.rts = line_level_from_text(rig.rts);
    s.dtr = line_level_from_text(rig.dtr);
    s.ptt_line = ptt.hamlib_ptt == "rts" ? PttLine::Rts : ptt.hamlib_ptt == "dtr" ? PttLine::Dtr : PttLine::Cat;
    s.data_source = ptt.hamlib_source != "mic";
    s.may_key = true;
    s.read_only = rig.control == "read";
    s.set_mode = rig.set_mode && rig.control == "full";
    s.set_freq = rig.set_freq && rig.control == "full";
    s.poll = rig.poll;
    s.hf_mode = rig.hf_mode;
    s.fm_mode = rig.fm_mode;
    s.hf_width = rig.hf_width;
    s.fm_width = rig.fm_width;
    s.hf_freq = static_cast<double>(rig.hf_freq_hz);
    s.fm_freq = static_cast<double>(rig.fm_freq_hz);
    s.fm = config.modem.mode == "fm";
    s.split = split_plan(config);
    s.freq_offset = static_cast<double>(rig.freq_offset_hz);
    return s;
}

bool is_civaddr(std::string_view raw) {
    std::string_view s = text::trim(raw);
    // The prefix picks the base: "0x5E" is read as hex and passes as 94, while a bare "5E" is read
    // as decimal and refused, as is "0x" alone.
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return fits_u8(s.substr(2), 16);
    return fits_u8(s, 10);
}

Result<RigConfPairs> parse_rig_conf(std::string_view text) {
    RigConfPairs pairs;
    size_t start = 0;
    // start may equal the size, which reads one empty item after a trailing separator and skips
    // it. After the last item start is size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text::trim(text.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        auto eq = item.find('=');
        std::string_view name = eq == std::string_view::npos ? std::string_view{} : text::trim(item.substr(0, eq));
        if (eq == std::string_view::npos || name.empty() || has_unicode_space(name))
            return fail(fmt::format("rig.conf: {} is not name=value", text::quoted(item)));
        // The first "=" alone splits, so "a=b=c" gives the value "b=c". An empty value is kept,
        // and repeated names stay as separate pairs in text order.
        pairs.emplace_back(std::string(name), std::string(text::trim(item.substr(eq + 1))));
    }
    return pairs;
}

}  // namespace corvane::host
