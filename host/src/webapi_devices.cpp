#include "corvane/host/webapi_devices.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <thread>

#include "corvane/audio/ptt/cm108_ptt.hpp"
#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/ptt/serial_ptt.hpp"
#include "corvane/base/text.hpp"

namespace corvane::host::webapi {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One run of a name: digits by value (an overflowing run is above every
// number and below every other run), other characters by their bytes.
struct Run {
    bool digits;
    bool overflow = false;
    std::uint64_t value = 0;
    std::string_view text;
};

std::vector<Run> runs_of(std::string_view s) {
    std::vector<Run> out;
    for (size_t i = 0; i < s.size();) {
        size_t j = i;
        bool digits = is_digit(s[i]);
        while (j < s.size() && is_digit(s[j]) == digits) ++j;
        Run r{digits, false, 0, s.substr(i, j - i)};
        if (digits)
            for (char c : r.text) {
                auto d = static_cast<std::uint64_t>(c - '0');
                if (r.value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                    r.overflow = true;
                    break;
                }
                r.value = r.value * 10 + d;
            }
        out.push_back(r);
        i = j;
    }
    return out;
}

// <0, 0, >0 as a is before, level with, after b.
int compare_runs(const Run& a, const Run& b) {
    if (a.digits != b.digits) return a.digits ? -1 : 1;
    if (!a.digits) return a.text.compare(b.text) < 0 ? -1 : a.text == b.text ? 0 : 1;
    if (a.overflow != b.overflow) return a.overflow ? 1 : -1;
    if (a.overflow) return 0;
    return a.value < b.value ? -1 : a.value == b.value ? 0 : 1;
}

int natural_compare(std::string_view a, std::string_view b) {
    auto ra = runs_of(a), rb = runs_of(b);
    for (size_t i = 0; i < std::min(ra.size(), rb.size()); ++i)
        if (int c = compare_runs(ra[i], rb[i]); c != 0) return c;
    return ra.size() < rb.size() ? -1 : ra.size() == rb.size() ? 0 : 1;
}

int group_of(const audio::PortListEntry& p) {
    if (audio::names_usb_device(p.name)) return 0;
    if (p.description.rfind("USB", 0) == 0) return 1;
    return 2;
}

}  // namespace

void sort_serial_naturally(std::vector<audio::PortListEntry>& ports) {
    if (ports.size() < 2) return;
    std::stable_sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
        int ga = group_of(a), gb = group_of(b);
        if (ga != gb) return ga < gb;
        return natural_compare(a.name, b.name) < 0;
    });
}

std::vector<audio::PortListEntry> list_serial() {
    auto ports = audio::list_serial_ports();
    sort_serial_naturally(ports);
    return ports;
}

std::vector<std::string> list_serial_names() {
    std::vector<std::string> names;
    for (auto& p : list_serial()) names.push_back(std::move(p.name));
    return names;
}

IoResult<std::unique_ptr<audio::SerialPtt>> open_serial_ptt(const std::string& port, audio::SerialLine line,
                                                            bool invert) {
    return audio::SerialPtt::open(port, line, invert, 0, 0);
}

namespace {

// A test's push-to-talk is entered in the registry without a limit, so that
// a crash or the program's exit in the middle of the keyed second releases it
// as it would any other. Registering without a limit cannot fail.
std::shared_ptr<audio::WatchedPtt> watched(std::unique_ptr<audio::Ptt> method) {
    return std::move(audio::register_ptt(std::move(method), 0)).value();
}

// Digits with at most one decimal point among them.
bool is_frequency(std::string_view s) {
    bool digit = false, point = false;
    for (char c : s) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.' && !point) point = true;
        else return false;
    }
    return digit;
}

}  // namespace

Result<std::string> test_serial(const std::string& port, const std::string& line, bool invert,
                                std::chrono::milliseconds hold, const SerialPttOpener& open) {
    auto keying = line == "dtr" ? audio::SerialLine::Dtr : audio::SerialLine::Rts;
    auto ptt = TRY_CTX(port, open(port, keying, invert));
    TRY_CTX(fmt::format("{}: the line that does not key", port), ptt->set_line(false));
    auto p = watched(std::move(ptt));
    TRY_CTX("key", p->key(true));
    std::this_thread::sleep_for(hold);
    TRY_CTX("unkey", p->key(false));
    return fmt::format("{}: {} keyed for 1 s", port, keying == audio::SerialLine::Dtr ? "DTR" : "RTS");
}

Result<std::string> test_cm108(const std::string& device, std::uint8_t gpio, bool key, std::chrono::milliseconds hold,
                               audio::HidBackend& hid) {
    auto ptt = TRY(audio::Cm108Ptt::open(device, gpio, 0, 0, hid));
    std::string label = ptt->label();
    if (!key) return fmt::format("{}: GPIO{} released", label, gpio);
    auto p = watched(std::move(ptt));
    TRY_CTX("key", p->key(true));
    std::this_thread::sleep_for(hold);
    TRY_CTX("unkey", p->key(false));
    return fmt::format("{}: GPIO{} keyed for 1 s", label, gpio);
}

Result<std::string> test_rigctld(const std::string& addr, bool key, std::chrono::milliseconds hold,
                                 audio::RigctldLimits limits) {
    auto ptt = TRY_CTX(addr, audio::RigctldPtt::open(addr, 0, 0, limits));
    auto start = std::chrono::steady_clock::now();
    std::string freq = TRY_CTX(addr, ptt->request("f", true));
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // rigctld answers "f" with the frequency in hertz, or with its report of
    // a failure; anything else is another server on that port.
    if (freq.rfind("RPRT ", 0) == 0) return fail(fmt::format("{}: rigctld f: {}", addr, freq));
    if (!is_frequency(freq))
        return fail(
            fmt::format("{}: the answer {} to \"f\" is not rigctld's (a frequency in Hz)", addr, text::quoted(freq)));
    auto report = fmt::format("rigctld answered: frequency {} Hz, round trip {} ms", freq, text::format_fixed(ms, 1));
    if (!key) return report;
    auto p = watched(std::move(ptt));
    if (auto r = p->key(true); !r.ok()) {
        // The server may have keyed even though its answer failed or never
        // came: "T 0" goes out whatever "T 1" answered (nothing is marked
        // keyed, so nothing else would send it).
        // The key failure is what the operator is told; a refused release
        // leaves it marked keyed, so the drop sends "T 0" again.
        auto back = p->key(false);
        if (audio::key_unconfirmed(r.failure()))
            return fail("key not confirmed: " + r.error() +
                        (back.ok() ? ": released" : ": release failed: " + back.error()));
        return fail("key: " + r.error());
    }
    std::this_thread::sleep_for(hold);
    // A refused "T 0" leaves it marked keyed: the drop sends it again.
    if (auto r = p->key(false); !r.ok()) return fail("unkey: " + r.error());
    return report + "; keyed for 1 s";
}

}  // namespace corvane::host::webapi
