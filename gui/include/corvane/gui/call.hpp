// One call of the front-end: a command name, its arguments and the way to
// answer it exactly once.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "corvane/base/result.hpp"

namespace corvane::gui {

// A command's answer: the JSON text of its value, or the error text that
// rejects the call.
using Answer = Result<std::string>;

Answer answer_null();
Answer answer_text(std::string_view text);                // a JSON string
Answer answer_json(const nlohmann::json& value);          // run-time maps: keys sorted
Answer answer_json(const nlohmann::ordered_json& value);  // records: declared order

// Either the JSON object of named arguments or, when the page sent raw bytes,
// those bytes (no command takes them; every argument then refuses).
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Answers once: later answers are dropped, so no path can reply twice.
class Reply {
public:
    // `sink(ok, text)`: ok with the answer's JSON text, or not ok with the error text.
    using Sink = std::function<void(bool ok, std::string text)>;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    ~Reply();
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;

    void send(Answer answer);
    void reject(std::string text) { send(Answer(fail(std::move(text)))); }
    bool answered() const { return done_.load(); }

private:
    Sink sink_;
    std::atomic<bool> done_{false};
};

struct Call {
    std::string name;
    Payload payload = nlohmann::json::object();
    std::shared_ptr<Reply> reply;
};

}  // namespace corvane::gui
