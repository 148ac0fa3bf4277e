#include "corvane/host/demo_feed.hpp"

namespace corvane::host {

void demo_feed_pass(DemoState& s, double x, uint64_t pass, DemoOut& out) {
    demo_tick(s, x, out);
    auto row = demo_spectrum(s, x);
    out.push_back(demo_spectrum_json(s, row, x));
    // Spectra go out 20 times a second, status 4 times, the first on the fifth pass.
    if (pass % 5 == 0) out.push_back(demo_status_json(s, x));
}

}  // namespace corvane::host
