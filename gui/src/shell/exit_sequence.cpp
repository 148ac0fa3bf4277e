#include "corvane/gui/exit_sequence.hpp"

#include <chrono>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/log/log.hpp"
#include "corvane/mutex.hpp"

namespace corvane::gui {
namespace {

// The release the shell set, copied out under the lock and called without it.
struct ReleaseHook {
    Mutex mu;
    std::function<void()> fn GUARDED_BY(mu);
};
ReleaseHook& release_hook() {
    static ReleaseHook hook;
    return hook;
}

// A push-to-talk in the middle of a key (a rigctld answer takes up to 2 s)
// is waited for this long before the exit goes on without it.
constexpr std::chrono::seconds kReleaseLimit{3};

void log_status(const char* what, const Status& s) {
    if (!s.ok()) CV_WARN("corvane::gui", "exit: {}: {}", what, s.error());
}

}  // namespace

void set_release_all_ptt(std::function<void()> release) {
    auto& hook = release_hook();
    MutexLock lock(hook.mu);
    hook.fn = std::move(release);
}

std::vector<ExitStep> exit_steps(const SharedStates& s) {
    auto audio = s.audio;
    auto eng = s.eng;
    auto obs = s.obs;
    auto release_all = [] {
        std::function<void()> release;
        {
            auto& hook = release_hook();
            MutexLock lock(hook.mu);
            release = hook.fn;
        }
        if (release) release();
        else audio::release_all_ptts_before(std::chrono::steady_clock::now() + kReleaseLimit);
    };
    return {
        {"release every push-to-talk",
         [release_all] {
             // No key after this one: a test still opening (a slow rigctld,
             // a radio's open) would otherwise key during the steps below.
             audio::end_ptt_keying();
             release_all();
         }},
        {"stop the test tone", [audio] { audio->stop_tone(); }},
        {"stop the input preview", [audio] { audio->stop(); }},
        {"stop the engine", [eng] { log_status("stopping the engine", eng->stop()); }},
        {"stop the observer",
         [obs] { log_status("stopping the observer", obs->stop(std::chrono::milliseconds(2000))); }},
        // A key that was under way at the first release, or a release that
        // failed then, is taken down here.
        {"release every push-to-talk once more", release_all},
    };
}

void run_exit_sequence(const std::vector<ExitStep>& steps) {
    for (const auto& step : steps) {
        CV_INFO("corvane::gui", "exit: {}", step.name);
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
