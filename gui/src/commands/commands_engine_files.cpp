// The engine's recordings and log files: listing them, closing the recording
// being written, and saving one where the operator picks.
#include "corvane/base/text.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/gui/engine_api.hpp"
#include "corvane/gui/engine_files.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::gui {
namespace {

// The engine's answer unchanged; the address is copied out of `Conn` and the
// call runs without its lock, so a disconnect never waits for the engine.
Entry api_call(const char* name) {
    return [name](const Args&, const CommandEnv& env) -> Answer {
        auto address = TRY(env.states.conn->address());
        auto value = TRY(engine_api_call(address, name, nlohmann::json::object()));
        return answer_json(value);
    };
}

struct FileKind {
    const char* prefix;   // the engine's download path
    const char* refusal;  // after the name
};
constexpr FileKind kRecording{"/recordings/", ": not a recording's file name"};
constexpr FileKind kLogFile{"/logs/", ": not a log file's name"};

Entry save_engine_file(FileKind kind) {
    return [kind](const Args& a, const CommandEnv& env) -> Answer {
        auto name = TRY(a.text("name"));
        auto address = TRY(env.states.conn->address());
        // The name comes from the engine's list by way of the page: it is
        // only ever a request path (encoded) and the dialog's suggestion.
        // Quoted with escapes: a refused name may hold a line feed or a NUL,
        // and the sentence must stay one line.
        if (!engine_file_name_ok(name)) return fail(text::quoted(name) + kind.refusal);
        auto saved = TRY(download_to_file(address, engine_file_path(kind.prefix, name), name, *env.app));
        return answer_text(web::utf8_lossy(saved));
    };
}

}  // namespace

void register_engine_file_commands(CommandTable& t) {
    t.add("recordings", RunMode::Task, api_call("recordings"));
    t.add("recording_rotate", RunMode::Task, api_call("recording_rotate"));
    t.add("logs", RunMode::Task, api_call("logs"));
    t.add("recording_save", RunMode::Task, save_engine_file(kRecording));
    t.add("log_save", RunMode::Task, save_engine_file(kLogFile));
}

}  // namespace corvane::gui
