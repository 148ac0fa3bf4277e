// The six shared states every command and handler works on, created once by
// `run` and living until the process ends.
#pragma once

#include <memory>

#include "corvane/gui/app_state.hpp"
#include "corvane/gui/audio_test_panel.hpp"
#include "corvane/gui/conn.hpp"
#include "corvane/gui/engine_proc.hpp"
#include "corvane/gui/observer_proc.hpp"
#include "corvane/gui/rx_audio.hpp"

namespace corvane::gui {

struct SharedStates {
    std::shared_ptr<Conn> conn;
    std::shared_ptr<RxAudio> rx;
    std::shared_ptr<EngineProc> eng;
    std::shared_ptr<ObserverProc> obs;
    std::shared_ptr<AudioTest> audio;
    std::shared_ptr<App> app;
};

}  // namespace corvane::gui
