// The shell of corvane-cmd: no window. Events and answers go to standard
// output as NDJSON lines, one writer at a time so that lines never mix.
#pragma once

#include <string>

#include "corvane/gui/app_handle.hpp"
#include "corvane/mutex.hpp"

namespace corvane::gui {

class NdjsonOut {
public:
    void line(std::string text);

private:
    Mutex mu_;  // held for one line's write and flush
};

// Dialogs need the window: without one every dialog is answered as cancelled.
struct NoDialogs : Dialogs {
    std::optional<DialogChoice> open_file(const DialogRequest&) override { return std::nullopt; }
    std::optional<DialogChoice> save_file(const DialogRequest&) override { return std::nullopt; }
};

class HeadlessShell : public AppHandle {
public:
    explicit HeadlessShell(NdjsonOut& out) : out_(out) {}
    // {"event":"NAME","payload":VALUE}
    void emit(std::string_view event, std::string payload_json) override;
    Dialogs& dialogs() override { return dialogs_; }
    // No page, so no channel: every value gets the window's refusal of a value
    // that is not one of its page's channels.
    Result<std::shared_ptr<BinaryChannel>> channel_from(const nlohmann::json& value) override;
    void request_exit(int) override {}

private:
    NdjsonOut& out_;
    NoDialogs dialogs_;
};

}  // namespace corvane::gui
