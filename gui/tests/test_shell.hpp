// A stand-in for the GTK shell: records events, answers dialogs from a script,
// and lets a test call commands as the page does and wait for the answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "corvane/gui/dispatcher.hpp"

namespace corvane::gui::testing {

struct FakeDialogs : Dialogs {
    std::mutex mu;
    std::deque<std::optional<DialogChoice>> answers;  // next answers, in order
    std::vector<DialogRequest> seen;
    std::vector<bool> seen_save;
    std::chrono::milliseconds delay{0};  // how long a dialog stays open, unless released sooner
    std::condition_variable released_cv;
    bool released = false;

    // Closes the dialogs that are open, and answers later ones at once.
    void release() {
        {
            std::lock_guard lock(mu);
            released = true;
        }
        released_cv.notify_all();
    }

    std::optional<DialogChoice> next(bool save, const DialogRequest& r) {
        std::unique_lock lock(mu);
        released_cv.wait_for(lock, delay, [&] { return released; });
        seen.push_back(r);
        seen_save.push_back(save);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<DialogChoice> open_file(const DialogRequest& r) override { return next(false, r); }
    std::optional<DialogChoice> save_file(const DialogRequest& r) override { return next(true, r); }
};

struct FakeShell : AppHandle {
    FakeDialogs fake_dialogs;
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> events;
    int exit_code = -1;

    void emit(std::string_view event, std::string payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(event), std::move(payload));
    }
    Dialogs& dialogs() override { return fake_dialogs; }
    Result<std::shared_ptr<BinaryChannel>> channel_from(const nlohmann::json& v) override {
        if (v.is_object() && v.contains("__corvaneChannel")) return std::shared_ptr<BinaryChannel>();
        return fail("expected a binary channel");
    }
    void request_exit(int code) override { exit_code = code; }
};

struct Outcome {
    bool ok = false;
    std::string text;  // JSON text of the answer, or the error text
    bool answered = true;
};

inline SharedStates fresh_states() {
    SharedStates s;
    s.conn = std::make_shared<Conn>();
    s.rx = std::make_shared<RxAudio>();
    s.eng = std::make_shared<EngineProc>();
    s.obs = std::make_shared<ObserverProc>();
    s.audio = std::make_shared<AudioTest>();
    s.app = std::make_shared<App>("127.0.0.1:8320", std::nullopt);
    return s;
}

// A dispatcher over the program's own table (or the one given).
struct Harness {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    SharedStates states = fresh_states();
    std::shared_ptr<Dispatcher> dispatcher;

    explicit Harness(std::optional<CommandTable> table = std::nullopt, SharedStates s = fresh_states())
        : states(std::move(s)) {
        CommandTable t;
        if (table) t = std::move(*table);
        else register_all_commands(t);
        dispatcher =
            std::make_shared<Dispatcher>(std::move(t), CommandEnv{states, shell}, std::make_shared<WorkerPool>());
    }

    // Starts a call; the future gets its one answer.
    std::future<Outcome> start(const std::string& name, Payload payload) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        Call call{name, std::move(payload), std::make_shared<Reply>([promise](bool ok, std::string text) {
                      promise->set_value({ok, std::move(text)});
                  })};
        dispatcher->handle(std::move(call));
        return future;
    }

    Outcome call(const std::string& name, Payload payload = nlohmann::json::object(),
                 std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        auto f = start(name, std::move(payload));
        if (f.wait_for(wait) != std::future_status::ready) return {false, "", false};
        return f.get();
    }
};

inline Outcome call_json(Harness& h, const std::string& name, const char* args_json) {
    return h.call(name, nlohmann::json::parse(args_json));
}

}  // namespace corvane::gui::testing
