/*
 * Turns the observer's options into the argument list for its command line, or into an error text.
 * The checks run in a fixed order, mode first and then source, and the first bad value ends the
 * build. Blank optional fields fall back to a default or leave their flag out.
 */
#include "corvane/gui/observer_args.hpp"

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/host/config.hpp"

namespace corvane::gui {
namespace {

bool bandwidth(std::string_view s) { return s == "500" || s == "2300" || s == "2750"; }

}  // namespace

Result<std::vector<std::string>> build_observer_args(const host::ObserverOpts& o) {
    std::vector<std::string> a = {"--spectrum", "--progress", "--stdin-quit"};
    std::string http(text::trim(o.http));
    // Port 0 lets the system pick a free port; ObserverProc learns the real one from the
    // observer's stderr.
    a.insert(a.end(), {"--http", http.empty() ? "127.0.0.1:0" : http, "--http-hold"});

    bool monitor = o.mode.empty() || o.mode == "monitor";
    if (bandwidth(o.mode)) {
        a.insert(a.end(), {"--mode", o.mode});
    } else if (monitor) {
        a.push_back("--monitor");
        std::string modes(text::trim(o.modes));
        if (!modes.empty()) {
            size_t from = 0;
            for (;;) {
                size_t comma = modes.find(',', from);
                // For the last item comma is npos, and the huge count that gives is clamped by
                // substr to the rest of the text. "500, 2300" gives "500" and "2300" and is passed
                // on as "500,2300"; "500," fails on its empty second item.
                auto item = text::trim(std::string_view(modes).substr(from, comma - from));
                if (!bandwidth(item)) return fail(fmt::format("monitor bandwidths {}: 500, 2300, 2750", modes));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            std::string packed;
            for (char c : modes)
                if (c != ' ') packed += c;
            a.insert(a.end(), {"--modes", packed});
        }
    } else {
        return fail(fmt::format("mode {}: monitor, 500, 2300 or 2750", o.mode));
    }

    if (o.source == "wav") {
        std::string wav(text::trim(o.wav));
        if (wav.empty()) return fail("choose a WAV file");
        a.insert(a.end(), {"--wav", wav});
        // An unset, zero or negative speed leaves the flag out, so the observer's own default
        // applies.
        if (o.speed && *o.speed > 0) a.insert(a.end(), {"--speed", text::format_float(*o.speed)});
    } else if (o.source == "device") {
        std::string device(text::trim(o.device));
        a.insert(a.end(), {"--device", device.empty() ? "default" : device, "--backend",
                           std::string(host::kSystemAudioBackend)});
    } else {
        return fail(fmt::format("source {}: device or wav", o.source));
    }

    if (o.transcript) {
        a.push_back("--transcript");
        // A station is passed on only with a fixed bandwidth; in monitor mode it is ignored
        // without an error.
        if (!monitor && (o.station == "listener" || o.station == "caller")) a.insert(a.end(), {"--station", o.station});
        for (const auto& call : o.calls) {
            std::string c(text::trim(call));
            if (!c.empty()) a.insert(a.end(), {"--call", c});
        }
        std::string calls_file(text::trim(o.calls_file));
        if (!calls_file.empty()) a.insert(a.end(), {"--calls", calls_file});
    }
    if (o.jobs && *o.jobs != 0) a.insert(a.end(), {"--jobs", std::to_string(*o.jobs)});
    return a;
}

}  // namespace corvane::gui
