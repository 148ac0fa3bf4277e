/*
 * Maps the configured push-to-talk method to a keyer for testing, or to a sentence saying why it
 * can't be tested here.
 */
#include "corvane/gui/test_ptt.hpp"

namespace corvane::gui {

Result<std::shared_ptr<audio::TxKeyer>> build_ptt(const host::Config& config) {
    const auto& method = config.ptt.method;
    // Success with a null keyer: callers must check the pointer as well as the result.
    if (method == "vox") return std::shared_ptr<audio::TxKeyer>();
    if (method == "host")
        return fail(
            "the client keys the radio on the engine's PTT ON / PTT OFF lines: start the engine and connect the "
            "client to test it");
    if (method == "trusdx")
        return fail(
            "the (tr)uSDX keys over its own port: test it with the engine running, or with Key in its Audio "
            "settings");
    return fail("ptt method " + method);
}

}  // namespace corvane::gui
