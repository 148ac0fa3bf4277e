// Taking a command's arguments out of the call's JSON object by name. Every
// refusal is the full rejection text:
//   invalid args `<key>` for command `<command>`: <detail>
// so an entry reads its arguments in order with TRY and the first refusal
// rejects the call before the body runs.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/gui/call.hpp"
#include "corvane/gui/channel.hpp"

namespace corvane::gui {

class AppHandle;

class Args {
public:
    Args(const Call& call, AppHandle* app) : call_(call), app_(app) {}

    const std::string& command() const { return call_.name; }

    Result<std::string> text(std::string_view key) const;
    Result<bool> flag(std::string_view key) const;
    Result<std::optional<bool>> opt_flag(std::string_view key) const;  // absent or null: none
    Result<std::uint8_t> u8(std::string_view key) const;
    Result<std::uint16_t> u16(std::string_view key) const;
    Result<std::uint32_t> u32(std::string_view key) const;
    Result<double> f64(std::string_view key) const;
    Result<float> f32(std::string_view key) const;
    Result<nlohmann::json> value(std::string_view key) const;  // anything, null included
    Result<std::vector<std::uint8_t>> bytes(std::string_view key) const;
    Result<std::shared_ptr<BinaryChannel>> channel(std::string_view key) const;

    // A record read by its own reader (Config, ObserverOpts, ToneOpts): the
    // reader's error text becomes the detail.
    template <class T>
    Result<T> read(std::string_view key, const std::function<Result<T>(const nlohmann::json&)>& reader) const {
        auto v = TRY(lookup(key));
        auto r = reader(*v);
        if (!r.ok()) return refuse(key, r.error());
        return r;
    }

    // The rejection text for `key` with the given detail.
    Error refuse(std::string_view key, std::string_view detail) const;

private:
    // The value under `key`; an absent key is a refusal unless `optional`
    // (then nullptr).
    Result<const nlohmann::json*> lookup(std::string_view key, bool optional = false) const;

    const Call& call_;
    AppHandle* app_;
};

// The JSON reader's description of a mismatch: "invalid type: integer `42`,
// expected a string".
std::string json_mismatch(const nlohmann::json& got, std::string_view expected);
std::string json_out_of_range(const nlohmann::json& got, std::string_view expected);

}  // namespace corvane::gui
