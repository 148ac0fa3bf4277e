#include "corvane/gui/call.hpp"

namespace corvane::gui {
namespace {

template <class J>
Answer dump(const J& value) {
    try {
        return value.dump();
    } catch (const std::exception& e) {
        // The writer refuses text that is not UTF-8; the call is rejected with its message.
        return fail(e.what());
    }
}

}  // namespace

Answer answer_null() { return std::string("null"); }
Answer answer_text(std::string_view text) { return dump(nlohmann::json(std::string(text))); }
Answer answer_json(const nlohmann::json& value) { return dump(value); }
Answer answer_json(const nlohmann::ordered_json& value) { return dump(value); }

Reply::~Reply() {
    // A call dropped without an answer would leave the page's promise hanging.
    if (!done_.load()) send(fail("the command ended without an answer"));
}

void Reply::send(Answer answer) {
    if (done_.exchange(true)) return;
    if (!sink_) return;
    if (answer.ok()) sink_(true, std::move(answer).value());
    else sink_(false, std::move(answer).take_error().text);
}

}  // namespace corvane::gui
