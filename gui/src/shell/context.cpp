/*
 * Checks the embedded page assets before the shell relies on them, and gathers version, page
 * policy and window settings into a ShellContext. The work runs on a thread with a larger stack,
 * and a failure there ends the process.
 */
#include "corvane/gui/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>

#include "corvane/thread.hpp"
#include "corvane/web/ui_assets.hpp"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0.0.0"
#endif

namespace corvane::gui {

Result<ShellContext> build_context() {
    ShellContext ctx;
    ctx.version = CORVANE_VERSION;
    ctx.csp = web::window_csp();
    // Holds views into the asset names, not copies, so it serves only while the table is walked.
    std::set<std::string_view> seen;
    for (const auto& asset : web::ui_assets()) {
        if (asset.name.empty() || asset.name.front() == '/')
            return fail("the page assets hold a file without a proper name");
        if (!seen.insert(asset.name).second) return fail("the page assets hold " + std::string(asset.name) + " twice");
        if (asset.bytes.data() == nullptr && !asset.bytes.empty())
            return fail("the page asset " + std::string(asset.name) + " has no bytes");
    }
    return ctx;
}

ShellContext build_context_on_big_stack(const std::function<Result<ShellContext>()>& builder) {
    std::optional<Result<ShellContext>> built;
    auto thread = spawn_thread_with_stack("corvane-context", kContextStackBytes, [&] { built.emplace(builder()); });
    if (!thread.ok()) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::fflush(stderr);
        std::_Exit(101);
    }
    // The thread writes to the local built by reference; it may be read only after this join.
    thread->join();
    if (!built || !built->ok()) {
        std::fprintf(stderr, "corvane-gui: building the generated shell context failed during creation: %s\n",
                     built ? built->error().c_str() : "the builder did not finish");
        std::fflush(stderr);
        // _Exit runs no exit handlers and need not flush stdio, hence the explicit flush.
        std::_Exit(101);
    }
    return std::move(*built).value();
}

}  // namespace corvane::gui
