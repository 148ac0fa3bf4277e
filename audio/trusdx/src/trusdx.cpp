/*
 * Talks to a (tr)uSDX radio over a serial line, either to ask for its identity, frequency and mode
 * or to key it for a while with silent audio. For the check, the bytes read after the query pass
 * through a cutter that parts text answers from audio stream data, and the answers become one
 * summary line or an error. For the keying, the key command, the paced silence and the return to
 * receive go through one writer, so the radio gets them in that order. Both paths open the port
 * the same way, and neither keeps state from one call to the next.
 */
#include "corvane/audio/trusdx/trusdx.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <thread>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/audio/usb/usb_serial.hpp"
#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

using Clock = std::chrono::steady_clock;  // never steps back, so every wait ends
using Seconds = std::chrono::duration<double>;

// The leading ";" closes any partial command still on the line before this one starts.
constexpr std::string_view kOpen = ";UA0;";
constexpr std::string_view kQuery = ";ID;FA;MD;IF;";
constexpr std::string_view kQueryName = "ID;FA;MD;IF;";
constexpr std::string_view kKey = ";UA0;;TX0;";
constexpr std::string_view kReceive = ";RX;";
constexpr Seconds kQuietBeforeQuery{0.1};
constexpr size_t kMaxAnswer = 64;
// 115200 baud, as set on the USB path, at ten bits a byte with 8N1 framing: 115200 / 10.
constexpr double kSilenceRate = 11520;  // bytes per second
// About 20 ms of line time (230 / 11520 s), half of kAhead.
constexpr size_t kSilenceWrite = 230;
constexpr Seconds kAhead{0.04};
constexpr Seconds kDrainLimit{0.4};
constexpr auto kDrainPoll = std::chrono::milliseconds(2);
constexpr char kSilence = '\x80';

bool is_trim_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The result is a view into `s`, so it must not outlive the text behind it.
std::string_view trim_cat(std::string_view s) {
    while (!s.empty() && is_trim_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_trim_space(s.back())) s.remove_suffix(1);
    return s;
}

// The loop has no step of its own: next_utf8 moves `i` past what it decoded.
std::string utf8_lossy(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) text::append_utf8(out, text::next_utf8(s, i));
    return out;
}

// An unsigned decimal, a leading "+" allowed.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s) {
    // from_chars takes no "+" itself, so one is dropped here and "++5" still fails.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Overflow and trailing characters both give none, so "7074x" is not read as 7074.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string mhz(std::uint64_t hz) { return text::format_fixed(static_cast<double>(hz) / 1e6, 6); }

// Reads until `end`, or until `done` holds of the answers collected.
template <class Done>
IoStatus read_until(CatReader& r, TrusdxReader& cut, std::vector<std::string>& answers, Clock::time_point end,
                    Done&& done) {
    char buf[1024];
    while (Clock::now() < end) {
        // The clock is looked at only between reads, so the wait can run past `end` by one read.
        size_t n = TRY(r.read(buf, sizeof buf));
        cut.feed({buf, n});
        for (auto& a : cut.take_answers()) answers.push_back(std::move(a));
        if (done(answers)) break;
    }
    // Running out of time is no error here; the caller judges by the answers.
    return {};
}

}  // namespace

// `text_` and `streaming_` outlive the call, so an answer or a stream may be split over any number
// of reads. Only a ";" ends either of them.
void TrusdxReader::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == ';') {
            if (!streaming_) {
                // `answer` points into `text_`, so it must be copied out before the clear below. A
                // bare ";;" yields nothing.
                auto answer = trim_cat(text_);
                if (!answer.empty()) answers_.push_back(utf8_lossy(answer));
            }
            streaming_ = false;
            text_.clear();
        } else if (streaming_) {
            // Stream data: the radio's audio, which nothing here plays.
        } else {
            // The test below runs after every byte, so the switch comes at the "S" itself and no
            // audio enters `text_`. The length counts leading white space too: 64 bytes can still
            // be an answer, the 65th makes them stream data.
            text_ += c;
            std::string_view lead = text_;
            while (!lead.empty() && is_trim_space(lead.front())) lead.remove_prefix(1);
            // "US" opens the audio stream; more than any answer holds is
            // stream data whose opening was missed.
            if (lead == "US" || text_.size() > kMaxAnswer) {
                streaming_ = true;
                text_.clear();
            }
        }
    }
}

// Each answer is handed out once; an unfinished one stays in `text_` for the next feed.
std::vector<std::string> TrusdxReader::take_answers() { return std::exchange(answers_, {}); }

IoResult<CatPort> open_trusdx_port(const std::string& name) { return open_trusdx_port(name, usb_provider()); }

IoResult<CatPort> open_trusdx_port(const std::string& name, const std::shared_ptr<UsbProvider>& usb) {
    if (!is_usb_address(name)) return open_com_port(name);
    auto serial = TRY(open_usb_serial_port(name, 115200, kFraming8N1, usb));
    // If this fails, the return drops the last holder of the adapter, which releases its claimed
    // interfaces.
    TRY(usb_serial_set_dtr(*serial, true));
    return usb_cat_port(serial);
}

// One cutter serves both phases, so a stream that began while settling is still skipped after the
// query. `timeout` starts once the query is written, so the call may take about 0.1 s more.
IoResult<std::vector<std::string>> trusdx_query(CatPort& port, std::chrono::duration<double> timeout) {
    TrusdxReader cut;
    TRY(port.writer->write_all(kOpen));
    std::vector<std::string> dropped;  // what the radio says while it settles
    auto settle = Clock::now() + std::chrono::duration_cast<Clock::duration>(kQuietBeforeQuery);
    TRY(read_until(*port.reader, cut, dropped, settle, [](const auto&) { return false; }));
    TRY(port.writer->write_all(kQuery));
    std::vector<std::string> answers;
    auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
    TRY(read_until(*port.reader, cut, answers, end, [](const std::vector<std::string>& got) {
        // IF is asked last, so its answer ends the wait early. Without it the full time-out
        // passes, and whatever else came is still returned.
        for (const auto& a : got)
            if (a.size() >= 2 && a.starts_with("IF")) return true;
        return false;
    }));
    return answers;
}

std::optional<std::string> trusdx_summary(const std::vector<std::string>& answers) {
    static constexpr const char* kModes[] = {"LSB", "USB", "CW", "FM", "AM"};
    std::vector<std::string> pieces;
    bool id_seen = false, vfo_seen = false, status_seen = false;
    std::optional<std::uint64_t> status_hz;
    for (const auto& a : answers) {
        // With a single character, substr(2) below would throw.
        if (a.size() < 2) continue;
        std::string_view head = std::string_view(a).substr(0, 2), rest = std::string_view(a).substr(2);
        if (head == "ID") {
            id_seen = true;
            pieces.push_back(fmt::format("ID {}", rest));
        } else if (head == "FA") {
            // Only a readable frequency sets `vfo_seen`; after "FAabc" the one from IF can still
            // take its place.
            if (auto hz = unsigned_decimal(trim_cat(rest))) {
                pieces.push_back(fmt::format("VFO A {} MHz", mhz(*hz)));
                vfo_seen = true;
            }
        } else if (head == "MD") {
            auto m = trim_cat(rest);
            std::string mode(m);
            // '3' - '1' is 2, which gives "CW". Other text is shown as received: "MD9" becomes
            // "mode 9".
            if (m.size() == 1 && m[0] >= '1' && m[0] <= '5') mode = kModes[m[0] - '1'];
            pieces.push_back("mode " + mode);
        } else if (head == "IF") {
            status_seen = true;
            // The frequency is the first 11 characters: "IF00014074000xyz" gives 14074000. A later
            // IF replaces it only when its own frequency can be read.
            if (rest.size() >= 11)
                if (auto hz = unsigned_decimal(rest.substr(0, 11))) status_hz = hz;
        }
    }
    if (!vfo_seen) {
        if (status_hz) pieces.push_back(fmt::format("frequency {} MHz (IF)", mhz(*status_hz)));
        else if (status_seen) pieces.emplace_back("IF status");
    }
    if (pieces.empty()) return std::nullopt;
    std::string out;
    for (const auto& p : pieces) out += (out.empty() ? "" : ", ") + p;
    if (!id_seen) out += " (no reply to ID;)";
    return out;
}

IoResult<std::string> trusdx_report(const std::string& name, const std::vector<std::string>& answers) {
    if (auto summary = trusdx_summary(answers)) return fmt::format("{}: the (tr)uSDX answered: {}", name, *summary);
    if (answers.empty()) return io_error(IoKind::Other, fmt::format("{}: no answer to {}", name, kQueryName));
    std::string list = "[";
    for (const auto& a : answers) {
        if (list.size() > 1) list += ", ";
        list += '"';
        for (char c : a) {
            if (c == '"' || c == '\\') list += '\\';
            list += c;
        }
        list += '"';
    }
    list += "]";
    return io_error(IoKind::Other, fmt::format("{}: unexpected answer {}", name, list));
}

// Errors from opening or reading pass through unchanged; only trusdx_report adds the name.
IoResult<std::string> trusdx_check(const std::string& name, std::chrono::duration<double> timeout) {
    auto port = TRY(open_trusdx_port(name));
    auto answers = TRY(trusdx_query(port, timeout));
    return trusdx_report(name, answers);
}

// Once the key has been tried, each way out writes kReceive, whether or not the silence went
// through. The call blocks for about `seconds`.
IoStatus trusdx_key_with_silence(CatWriter& writer, double seconds) {
    if (auto key = writer.write_all(kKey); !key.ok()) {
        // Some of the key may have gone out: the return to receive follows
        // it on the same port, so the radio reads it after.
        auto back = writer.write_all(kReceive);
        (void)back;
        return key;
    }
    double product = seconds * kSilenceRate;
    // NaN, negative and unbounded times give none: the key must end.
    std::uint64_t total = std::isfinite(product) && product > 0 ? static_cast<std::uint64_t>(product) : 0;
    // TRY inside this lambda leaves only the lambda, so a failed write or pending() lands in
    // `keyed` and the return to receive still follows.
    auto keyed = [&]() -> IoStatus {
        const std::string block(kSilenceWrite, kSilence);
        const auto t0 = Clock::now();
        std::uint64_t sent = 0;
        while (sent < total) {
            // One second is 11520 bytes: 50 blocks of 230 and a last one of 20.
            auto n = static_cast<size_t>(std::min<std::uint64_t>(kSilenceWrite, total - sent));
            TRY(writer.write_all(std::string_view(block).substr(0, n)));
            sent += n;
            // Counted from `t0` and all bytes sent, so late wake-ups do not add up. After 460
            // bytes the due time is still before `t0` and nothing waits; after 690 it is 59.9 - 40
            // = 19.9 ms.
            auto due = t0 + std::chrono::duration_cast<Clock::duration>(Seconds(sent / kSilenceRate) - kAhead);
            for (auto now = Clock::now(); now < due; now = Clock::now()) {
                auto left = due - now;
                // A sleep may overrun, so a long wait stops 2 ms short and the loop sleeps the
                // rest.
                std::this_thread::sleep_for(left > std::chrono::milliseconds(4) ? left - std::chrono::milliseconds(2)
                                                                                : left);
            }
        }
        // Lets queued silence leave before ";RX;" is written, but a line that does not drain must
        // not hold the key for longer than this.
        const auto limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(kDrainLimit);
        while (TRY(writer.pending()) != 0 && Clock::now() < limit) std::this_thread::sleep_for(kDrainPoll);
        return {};
    }();
    if (!keyed.ok()) {
        // The line may still listen; the error told is the first one.
        auto back = writer.write_all(kReceive);
        (void)back;
        return keyed;
    }
    // Here a failure is the call's own error, since the radio may not have been told to receive.
    return writer.write_all(kReceive);
}

IoResult<std::string> trusdx_ptt_test(const std::string& name, double seconds) {
    auto port = TRY(open_trusdx_port(name));
    // The open may take long; an exit begun meanwhile has released everything.
    if (ptt_keying_ended()) return io_error(IoKind::Other, kKeyingEnded);
    TRY(trusdx_key_with_silence(*port.writer, seconds));
    return fmt::format("{}: keyed by CAT (TX0) for {} s with silence, then RX", name, text::format_float(seconds));
}

}  // namespace corvane::audio
