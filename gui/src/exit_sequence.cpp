/*
 * Lists what must be stopped when the program ends and runs that list in order. The steps hold
 * their own shared handles, so they work whatever happens to the SharedStates they came from. The
 * push-to-talk release is looked up when its step runs, so it may be set after the list is built.
 */
#include "corvane/gui/exit_sequence.hpp"

#include <chrono>
#include <mutex>

#include "corvane/log/log.hpp"

namespace corvane::gui {
namespace {

std::mutex& release_mu() {
    static std::mutex mu;
    return mu;
}
std::function<void()>& release_fn() {
    static std::function<void()> fn;
    return fn;
}

void log_status(const char* what, const Status& s) {
    if (!s.ok()) CV_WARN("corvane::gui", "exit: {}: {}", what, s.error());
}

}  // namespace

void set_release_all_ptt(std::function<void()> release) {
    std::lock_guard lock(release_mu());
    release_fn() = std::move(release);
}

std::vector<ExitStep> exit_steps(const SharedStates& s) {
    auto audio = s.audio;
    auto eng = s.eng;
    auto obs = s.obs;
    return {
        {"release every push-to-talk",
         [] {
             std::function<void()> release;
             {
                 // Copied under the lock and called outside it: a callback that itself calls
                 // set_release_all_ptt would otherwise deadlock on this non-recursive mutex.
                 std::lock_guard lock(release_mu());
                 release = release_fn();
             }
             if (release) release();
         }},
        {"stop the test tone", [audio] { audio->stop_tone(); }},
        {"stop the input preview", [audio] { audio->stop(); }},
        {"stop the engine", [eng] { log_status("stopping the engine", eng->stop()); }},
        {"stop the observer",
         [obs] { log_status("stopping the observer", obs->stop(std::chrono::milliseconds(2000))); }},
    };
}

void run_exit_sequence(const std::vector<ExitStep>& steps) {
    for (const auto& step : steps) {
        CV_INFO("corvane::gui", "exit: {}", step.name);
        // Caught per step, so that one failing stop does not keep the later ones from running.
        try {
            step.run();
        } catch (const std::exception& e) {
            CV_WARN("corvane::gui", "exit: {} failed: {}", step.name, e.what());
        } catch (...) {
            CV_WARN("corvane::gui", "exit: {} failed", step.name);
        }
    }
    CV_INFO("corvane::gui", "exit: done");
}

}  // namespace corvane::gui
