// The commands that find, start, stop and query the engine and the observer.
#pragma once

#include "corvane/gui/dispatcher.hpp"

namespace corvane::gui {

// engine_find, engine_start, engine_stop, engine_state, observer_find,
// observer_args, observer_start, observer_stop, observer_state.
void register_process_commands(CommandTable& table);

}  // namespace corvane::gui
