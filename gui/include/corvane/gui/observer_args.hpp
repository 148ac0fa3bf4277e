// The observer's command line from the options the front-end sends, or the
// one sentence that refuses them. Never goes through a shell: the list is the
// argument vector itself.
#pragma once

#include <string>
#include <vector>

#include "corvane/base/result.hpp"
#include "corvane/host/observer_opts.hpp"

namespace corvane::gui {

Result<std::vector<std::string>> build_observer_args(const host::ObserverOpts& opts);

}  // namespace corvane::gui
