// The application handle: what commands and the program's threads reach of
// the running shell. Safe to use from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "corvane/base/json_text.hpp"
#include "corvane/base/result.hpp"
#include "corvane/gui/channel.hpp"
#include "corvane/gui/dialogs.hpp"

namespace corvane::gui {

class AppHandle {
public:
    virtual ~AppHandle() = default;
    // Pushes one event to the page: `payload_json` is the JSON text of its payload.
    virtual void emit(std::string_view event, std::string payload_json) = 0;
    virtual Dialogs& dialogs() = 0;
    // The channel a page's argument names, or the shell's refusal text.
    virtual Result<std::shared_ptr<BinaryChannel>> channel_from(const nlohmann::json& value) = 0;
    // Ends the event loop; the exit sequence follows.
    virtual void request_exit(int code) = 0;
};

// Convenience for event sources that hold a record or a map.
template <class J>
void emit_json(AppHandle& app, std::string_view event, const J& payload) {
    app.emit(event, json_text(payload));
}

}  // namespace corvane::gui
