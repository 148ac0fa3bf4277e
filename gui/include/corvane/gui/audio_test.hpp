// `AudioTest`: the audio test panel. Created idle; the preview, the tone and
// the push-to-talk test come with the audio tests.
#pragma once

#include <atomic>
#include <mutex>

namespace corvane::gui {

class AudioTest {
public:
    // Asks a running test tone to end (it is not waited for).
    void stop_tone() { tone_stop_.store(true); }
    // Stops the input preview and waits for it; with none running there is nothing to do.
    void stop() { std::lock_guard lock(mu_); }

private:
    std::mutex mu_;
    std::atomic<bool> tone_stop_{false};
};

}  // namespace corvane::gui
