/*
 * Prints each event as one flushed line and refuses every request for a binary channel.
 */
#include "headless_shell.hpp"

#include <cstdio>

#include "corvane/base/json_text.hpp"

namespace corvane::gui {

void NdjsonOut::line(std::string text) {
    text += '\n';
    MutexLock lock(mu_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HeadlessShell::emit(std::string_view event, std::string payload_json) {
    // The payload goes in as it is, so it must already be JSON without line breaks.
    out_.line("{\"event\":" + json_text(nlohmann::json(std::string(event))) + ",\"payload\":" + payload_json + "}");
}

Result<std::shared_ptr<BinaryChannel>> HeadlessShell::channel_from(const nlohmann::json&) {
    return fail("expected a binary channel of this page ({\"__corvaneChannel\": id})");
}

}  // namespace corvane::gui
