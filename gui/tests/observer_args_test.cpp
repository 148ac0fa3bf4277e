/*
 * Turns observer options, written as JSON, into the observer's command line and compares the whole
 * argument list or the exact refusal text. Each table row passes through opts() and
 * build_observer_args(), and its `error` field decides which of the two results is expected.
 * Arguments are compared in order, so moving a flag in the builder fails the rows that contain it.
 */
#include "corvane/gui/observer_args.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::gui {
namespace {

using V = std::vector<std::string>;

// The result is dereferenced unchecked, so a row's JSON must deserialise; the refusals in the
// table come from the builder, not from here.
host::ObserverOpts opts(const char* json) { return *host::ObserverOpts::deserialize(nlohmann::json::parse(json)); }

// Starts each accepted command line that keeps the default HTTP address. The row with its own
// address spells out the full list, as the address sits inside this head.
const V kHead = {"--spectrum", "--progress", "--stdin-quit", "--http", "127.0.0.1:0", "--http-hold"};
V with_head(V rest) {
    V out = kHead;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Values that change nothing are left out: speed 0 and jobs 0 add no flag, and station `caller`
// adds none even with a transcript, while `listener` does. Without a transcript, stations and
// calls are dropped. Spaces around devices, files and bandwidths are trimmed, but the mode ` 500`
// is refused as written.
TEST(ObserverArgs, Table) {
    struct Case {
        const char* opts;
        V args;             // when accepted
        const char* error;  // when refused
    } cases[] = {
        {R"({})", {}, "source : device or wav"},
        {R"({"source":"device"})", with_head({"--monitor", "--device", "default", "--backend", "alsa"}), nullptr},
        {R"({"source":"device","device":" hw:1 ","http":" 0.0.0.0:8081 "})",
         {"--spectrum", "--progress", "--stdin-quit", "--http", "0.0.0.0:8081", "--http-hold", "--monitor", "--device",
          "hw:1", "--backend", "alsa"},
         nullptr},
        {R"({"source":"device","mode":" 500"})", {}, "mode  500: monitor, 500, 2300 or 2750"},
        {R"({"source":"device","mode":"monitor","modes":" 500, 2750 "})",
         with_head({"--monitor", "--modes", "500,2750", "--device", "default", "--backend", "alsa"}), nullptr},
        {R"({"source":"device","modes":"500,,2750"})", {}, "monitor bandwidths 500,,2750: 500, 2300, 2750"},
        {R"({"source":"device","modes":"300"})", {}, "monitor bandwidths 300: 500, 2300, 2750"},
        {R"({"source":"wav","mode":"2300","wav":" a.wav ","speed":0})", with_head({"--mode", "2300", "--wav", "a.wav"}),
         nullptr},
        {R"({"source":"wav","mode":"2300","wav":"a.wav","speed":2})",
         with_head({"--mode", "2300", "--wav", "a.wav", "--speed", "2"}), nullptr},
        {R"({"source":"wav","wav":"a.wav","speed":1.25})",
         with_head({"--monitor", "--wav", "a.wav", "--speed", "1.25"}), nullptr},
        {R"({"source":"wav","wav":"  "})", {}, "choose a WAV file"},
        {R"({"source":"Demo"})", {}, "source Demo: device or wav"},
        {R"({"source":"wav","mode":"bad"})", {}, "mode bad: monitor, 500, 2300 or 2750"},  // the mode hides the source
        {R"({"source":"device","mode":"monitor","transcript":true,"station":"caller"})",
         with_head({"--monitor", "--device", "default", "--backend", "alsa", "--transcript"}), nullptr},
        {R"({"source":"device","mode":"500","transcript":true,"station":"listener","calls":[" N0CALL ","  ","n1call"],
             "calls_file":" calls.txt ","jobs":4})",
         with_head({"--mode", "500", "--device", "default", "--backend", "alsa", "--transcript", "--station",
                    "listener", "--call", "N0CALL", "--call", "n1call", "--calls", "calls.txt", "--jobs", "4"}),
         nullptr},
        {R"({"source":"device","station":"caller","calls":["X"],"jobs":0})",
         with_head({"--monitor", "--device", "default", "--backend", "alsa"}), nullptr},
    };
    for (const auto& c : cases) {
        auto r = build_observer_args(opts(c.opts));
        // A null `error` marks a row that must be accepted; an empty `args` in a refused row is
        // not looked at.
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.opts;
            EXPECT_EQ(r.error(), c.error);
        } else {
            ASSERT_TRUE(r.ok()) << c.opts << ": " << r.error();
            EXPECT_EQ(*r, c.args) << c.opts;
        }
    }
}

}  // namespace
}  // namespace corvane::gui
