// The scripted 150 s cycles the demo plays: one HF session timeline and one FM
// timeline. Each call builds a fresh list of steps (times from the cycle
// start, sorted, equal times in building order), drawing its random values
// from the state's generator in a fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "corvane/host/demo_state.hpp"

namespace corvane::host {

inline constexpr double kDemoCycleSecs = 150.0;

std::vector<ScriptStep> demo_script_hf(DemoState& s, bool first);
// Any mode other than FM narrow plays the wide plan.
std::vector<ScriptStep> demo_script_fm(DemoState& s, bool first, DemoMode mode);

// Bytes a burst of `seconds` at `rate` bit/s carries, truncated.
uint64_t burst_bytes(double rate, double seconds);

// A KISS data frame for port 0: an AX.25 UI frame from N2CALL-2 to CQ with the
// text "QRV on 14.105 MHz, 73", as "<length> <hex>".
extern const char* const kDemoKissLine;
extern const char* const kDemoNoAppWarning;

namespace detail {

// Collects steps in building order; `sorted` orders them by time, stably.
class ScriptBuilder {
public:
    void in(double t, std::string line) { host(t, "<", std::move(line)); }
    void out(double t, std::string line) { host(t, ">", std::move(line)); }
    void host(double t, std::string dir, std::string line) { add(t, step::HostLine{std::move(dir), std::move(line)}); }
    void frame0(double a, double b, double width, double level) { add(a, step::Frame{0, 0, 0, a, b, width, level}); }
    void frame1(double lo, double hi, double a, double b, double level) {
        add(a, step::Frame{1, lo, hi, a, b, 1, level});
    }
    void light(double t, uint8_t dir, std::string code, double secs, bool red = false) {
        add(t, step::Light{std::move(code), secs, dir, red});
    }
    void event(double t, EngineEvent e) { add(t, step::Engine{std::move(e)}); }
    void add(double t, StepKind k) { steps_.push_back(ScriptStep{t, std::move(k)}); }
    std::vector<ScriptStep> sorted() &&;

private:
    std::vector<ScriptStep> steps_;
};

}  // namespace detail

}  // namespace corvane::host
