// Two records the front-end sends as command arguments and the program never
// stores: the observer's start options and one test-tone request. They are
// read from JSON only, by the configuration's reading rules, except that keys
// they do not know are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/base/result.hpp"

namespace corvane::host {

struct ObserverOpts {
    std::string binary;   // empty: looked for next to the program and on PATH
    std::string source;   // "demo", "remote", "wav" or "device"
    std::string device;   // for "device"; empty once trimmed means "default"
    std::string backend;  // not used: the observer always gets the system back end
    std::string wav;      // for "wav"
    std::optional<double> speed;
    std::string mode;  // "500", "2300", "2750", or "monitor" / empty
    bool transcript = false;
    std::string station;
    std::vector<std::string> calls;
    std::string calls_file;
    std::optional<std::uint32_t> jobs;
    std::string modes;  // in monitor mode: comma-separated bandwidths
    std::string http;   // empty means "127.0.0.1:0"
    std::string remote;
    bool operator==(const ObserverOpts&) const = default;

    // An object (null speed / jobs: not given), or an array of up to fifteen
    // values in declaration order.
    static Result<ObserverOpts> deserialize(const nlohmann::json& value);
};

struct ToneOpts {
    double secs = 0;  // the tone test clamps it to 0.5 to 10
    float amp = 0;    // the tone test clamps it to 0.01 to 1.0
    bool ptt = false;
    bool operator==(const ToneOpts&) const = default;

    // Every field required: an object with all three, or an array of exactly three.
    static Result<ToneOpts> deserialize(const nlohmann::json& value);
};

}  // namespace corvane::host
