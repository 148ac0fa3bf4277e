/*
 * Feeds in-memory JSON to the static deserialize of two option types and checks both the accepted
 * values and the exact refusal texts. Either type can come as an object by key or as an array by
 * position. ObserverOpts leaves absent fields at their defaults, while ToneOpts insists on its
 * three fields. A result is tested with ok() before its value or its error() is read, and the
 * cases share no state, so their order does not matter.
 */
#include "corvane/host/observer_opts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace corvane::host {
namespace {

using nlohmann::json;

// An array may stop early, even at zero elements, and the fields it does not reach keep their
// defaults. ToneOpts differs here: its empty array is refused.
TEST(ObserverOpts, EmptyObjectOrArrayIsTheDefault) {
    EXPECT_EQ(*ObserverOpts::deserialize(json::object()), ObserverOpts{});
    EXPECT_EQ(*ObserverOpts::deserialize(json::array()), ObserverOpts{});
}

TEST(ObserverOpts, EveryFieldFromAnObject) {
    // The last key matches no field. It must be skipped whole, nested value included, so that a
    // sender which knows more options is still accepted.
    auto j = json::parse(R"({
        "binary": "/opt/corvane-observer", "source": "wav", "device": "hw:1", "backend": "alsa",
        "wav": "rec.wav", "speed": 2, "mode": "2300", "transcript": true, "station": "caller",
        "calls": ["n0call", " k1abc "], "calls_file": "calls.txt", "jobs": 4, "modes": "500,2300",
        "http": "127.0.0.1:8400", "remote": "10.0.0.2:8400", "future_option": {"x": [1]}
    })");
    auto r = ObserverOpts::deserialize(j);
    ASSERT_TRUE(r.ok()) << r.error();
    ObserverOpts want;
    want.binary = "/opt/corvane-observer";
    want.source = "wav";
    want.device = "hw:1";
    want.backend = "alsa";
    want.wav = "rec.wav";
    // The JSON holds the integer 2, so this also shows that a floating-point field accepts an
    // integer.
    want.speed = 2.0;
    want.mode = "2300";
    want.transcript = true;
    want.station = "caller";
    want.calls = {"n0call", " k1abc "};  // kept as sent; the command line trims and upper-cases
    want.calls_file = "calls.txt";
    want.jobs = 4;
    want.modes = "500,2300";
    want.http = "127.0.0.1:8400";
    want.remote = "10.0.0.2:8400";
    // Comparing the whole struct also catches a value that landed in the wrong member, which
    // checks of single fields could miss.
    EXPECT_EQ(*r, want);
}

TEST(ObserverOpts, NullMeansNotGivenForTheOptionalFields) {
    auto r = ObserverOpts::deserialize(json{{"speed", nullptr}, {"jobs", nullptr}, {"jobs_x", 1}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->speed.has_value());
    EXPECT_FALSE(r->jobs.has_value());
    // Zero is a given value and must stay distinct from absent, so the optional holds 0 rather
    // than being empty.
    EXPECT_EQ(ObserverOpts::deserialize(json{{"jobs", 0}})->jobs, 0u);
    // 4294967295 is 2^32 - 1, the largest u32. The refusal cases below take the next integer up,
    // which fixes the limit from both sides.
    EXPECT_EQ(ObserverOpts::deserialize(json{{"jobs", 4294967295u}})->jobs, 4294967295u);
    EXPECT_EQ(ObserverOpts::deserialize(json{{"speed", 0.5}})->speed, 0.5);
}

TEST(ObserverOpts, ArrayByPosition) {
    // Positions follow the field order: index 1 is source, 2 is device, 5 is speed, where null
    // means not given, and 6 is mode. The array ends there, so transcript at index 7 keeps its
    // default of false.
    auto r = ObserverOpts::deserialize(json::parse(R"(["", "device", "hw:2", "", "", null, "monitor"])"));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->source, "device");
    EXPECT_EQ(r->device, "hw:2");
    EXPECT_EQ(r->mode, "monitor");
    EXPECT_FALSE(r->speed.has_value());
    EXPECT_FALSE(r->transcript);

    // Fifteen elements fill every position. Indexes 5, 7, 9 and 11 are speed, transcript, calls
    // and jobs and need their own kinds; the others take strings. The "x" at index 14 therefore
    // arrives in remote.
    json fifteen = json::array();
    for (int i = 0; i < 15; ++i)
        fifteen.push_back(i == 5    ? json(1.5)
                          : i == 7  ? json(true)
                          : i == 9  ? json::array()
                          : i == 11 ? json(3)
                                    : json("x"));
    r = ObserverOpts::deserialize(fifteen);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->remote, "x");
    EXPECT_EQ(r->jobs, 3u);
}

TEST(ObserverOpts, Refused) {
    // The first fifteen elements all have acceptable kinds, so nothing but the surplus sixteenth
    // can cause the refusal.
    json sixteen = json::array();
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(i == 5    ? json(nullptr)
                          : i == 7  ? json(false)
                          : i == 9  ? json::array()
                          : i == 11 ? json(nullptr)
                                    : json(""));
    // The wording separates two failures. A number of the right kind outside the range, such as -1
    // for jobs, is an "invalid value"; another kind, such as 1.5 or "2", is an "invalid type".
    // Null is refused for the fields that are not optional.
    struct Case {
        json value;
        const char* error;
    } cases[] = {
        {json{{"mode", nullptr}}, "invalid type: null, expected a string"},
        {json{{"transcript", nullptr}}, "invalid type: null, expected a boolean"},
        {json{{"calls", nullptr}}, "invalid type: null, expected a sequence"},
        {json{{"jobs", -1}}, "invalid value: integer `-1`, expected u32"},
        {json{{"jobs", 4294967296ll}}, "invalid value: integer `4294967296`, expected u32"},
        {json{{"jobs", 1.5}}, "invalid type: floating point `1.5`, expected u32"},
        {json{{"jobs", "2"}}, "invalid type: string \"2\", expected u32"},
        {json{{"speed", "fast"}}, "invalid type: string \"fast\", expected f64"},
        {json{{"calls", {"N0CALL", 5}}}, "invalid type: integer `5`, expected a string"},
        {json{{"transcript", "true"}}, "invalid type: string \"true\", expected a boolean"},
        {json{{"wav", json::object()}}, "invalid type: map, expected a string"},
        {json(5), "invalid type: integer `5`, expected struct ObserverOpts"},
        {json("demo"), "invalid type: string \"demo\", expected struct ObserverOpts"},
        {json(nullptr), "invalid type: null, expected struct ObserverOpts"},
        {json(true), "invalid type: boolean `true`, expected struct ObserverOpts"},
        {sixteen, "invalid length 16, expected fewer elements in array"},
        // entries are visited in key order: "jobs" before "mode"
        {json{{"mode", 1}, {"jobs", "x"}}, "invalid type: string \"x\", expected u32"},
        // elements present are read before the length is judged
        {json::array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
         "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = ObserverOpts::deserialize(c.value);
        ASSERT_FALSE(r.ok()) << c.value.dump();
        EXPECT_EQ(r.error(), c.error) << c.value.dump();
    }
}

TEST(ToneOpts, Read) {
    struct Case {
        json value;
        ToneOpts want;
    } cases[] = {
        {json::parse(R"({"secs": 3, "amp": 0.5, "ptt": true})"), {3.0, 0.5f, true}},
        {json::parse(R"({"secs": 100, "amp": 2, "ptt": false, "extra": null})"), {100.0, 2.0f, false}},
        {json::parse(R"([3, 0.5, true])"), {3.0, 0.5f, true}},
        {json::parse(R"({"secs": 1.5, "amp": 0.1, "ptt": false})"), {1.5, 0.1f, false}},
    };
    // Integers are accepted for secs and amp, the unknown "extra" is skipped although it is null,
    // and the array form gives the same result as the object form.
    for (const auto& c : cases) {
        auto r = ToneOpts::deserialize(c.value);
        ASSERT_TRUE(r.ok()) << c.value.dump() << ": " << r.error();
        EXPECT_EQ(*r, c.want) << c.value.dump();
    }
    // the nearest single-precision value, not a truncation
    EXPECT_EQ(ToneOpts::deserialize(json::parse(R"([1, 0.1, true])"))->amp, 0.1f);
    // beyond single precision: an infinity, which the tone test clamps
    EXPECT_EQ(ToneOpts::deserialize(json::parse(R"([1, 1e300, true])"))->amp, std::numeric_limits<float>::infinity());
    EXPECT_EQ(ToneOpts::deserialize(json::parse(R"([1, -1e300, true])"))->amp, -std::numeric_limits<float>::infinity());
    // just above the largest float, nearer to it than to infinity
    EXPECT_EQ(ToneOpts::deserialize(json::parse(R"([1, 3.4028235e38, true])"))->amp, std::numeric_limits<float>::max());
    // The largest float is about 3.40282347e38 and the midpoint between it and 2^128 about
    // 3.40282357e38. The input 3.4028235e38 lies between the two, so it rounds back to the largest
    // float, and the same holds with the sign reversed.
    EXPECT_EQ(ToneOpts::deserialize(json::parse(R"([1, -3.4028235e38, true])"))->amp,
              -std::numeric_limits<float>::max());
}

// When several fields are missing, the first in field order is named: an empty object lacks all
// three, yet the error says secs. A short array is reported by its length instead, with no field
// named.
TEST(ToneOpts, Refused) {
    struct Case {
        json value;
        const char* error;
    } cases[] = {
        {json::parse(R"({"secs": 3, "ptt": true})"), "missing field `amp`"},
        {json::object(), "missing field `secs`"},
        {json::parse(R"({"amp": 0.5})"), "missing field `secs`"},
        {json::parse(R"({"secs": 1, "amp": 0.5})"), "missing field `ptt`"},
        {json::parse(R"([3, 0.5])"), "invalid length 2, expected struct ToneOpts with 3 elements"},
        {json::array(), "invalid length 0, expected struct ToneOpts with 3 elements"},
        {json::parse(R"([3, 0.5, true, 1])"), "invalid length 4, expected fewer elements in array"},
        {json(true), "invalid type: boolean `true`, expected struct ToneOpts"},
        {json("x"), "invalid type: string \"x\", expected struct ToneOpts"},
        {json::parse(R"({"secs": "3", "amp": 0.5, "ptt": true})"), "invalid type: string \"3\", expected f64"},
        {json::parse(R"({"secs": 3, "amp": null, "ptt": true})"), "invalid type: null, expected f32"},
        {json::parse(R"({"secs": 3, "amp": 0.5, "ptt": 1})"), "invalid type: integer `1`, expected a boolean"},
        // a wrong kind is found while the entries are read, before any missing field
        {json::parse(R"({"ptt": "yes"})"), "invalid type: string \"yes\", expected a boolean"},
        {json::parse(R"([true, 0.5, true])"), "invalid type: boolean `true`, expected f64"},
    };
    for (const auto& c : cases) {
        auto r = ToneOpts::deserialize(c.value);
        ASSERT_FALSE(r.ok()) << c.value.dump();
        EXPECT_EQ(r.error(), c.error) << c.value.dump();
    }
}

}  // namespace
}  // namespace corvane::host
