/*
 * Plays a repeating demo from a scripted timetable. Each tick turns the clock into a cycle number,
 * queues that cycle's script when the number changes, runs the steps that are due, and then drops
 * finished frames. A step is a variant whose overload either changes the shared state or appends
 * messages to the output. The state carries the cycle, queue and frames from one tick to the next,
 * so ticks must reuse the same object.
 */
#include "corvane/host/demo_tick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "corvane/host/demo_constellation.hpp"
#include "corvane/host/demo_host_line.hpp"
#include "corvane/host/demo_script.hpp"

namespace corvane::host {

namespace {

int64_t cycle_of(double x) {
    if (std::isnan(x)) return 0;
    double c = std::floor(x / kDemoCycleSecs);
    // Casting a double outside the int64_t range is undefined, so both ends are clamped just
    // inside 2^63, about 9.22e18.
    if (c >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (c <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(c);
}

struct StepRunner {
    DemoState& s;
    double c0;
    DemoOut& out;

    void operator()(const step::Frame& f) const {
        s.frames.push_back(DemoFrame{f.kind, f.lo, f.hi, f.start + c0, f.end + c0, f.width, f.level});
    }
    void operator()(const step::HostLine& h) const { demo_host_line(s, h.dir, h.line, out); }
    void operator()(const step::ClipUntil& c) const { s.clip_until = c.until + c0; }
    void operator()(const step::CallsKnown& c) const { s.calls_known = c.known; }
    void operator()(const step::Engine& e) const {
        demo_activity_events(s, demo_engine_event_line(s.session_log, e.event, demo_now(s)), out);
    }
    void operator()(const step::IncomingFailed&) const {
        demo_activity_events(s, demo_incoming_failed_line(s.session_log, demo_now(s)), out);
    }
    void operator()(const step::Activity& a) const {
        demo_activity_events(s, {ActivityRecord{a.text, a.kind, demo_now(s)}}, out);
    }
    void operator()(const step::HfConstellation& c) const {
        if (auto m = demo_hf_constellation(s, c.snr, c.bw, c.level, demo_now(s))) out.push_back(std::move(*m));
    }
    void operator()(const step::FmConstellation& c) const {
        if (auto m = demo_fm_constellation(s, c.snr, c.level, demo_now(s))) out.push_back(std::move(*m));
    }
    void operator()(const step::Light& l) const {
        out.push_back(demo_light_json(l.code, l.secs, l.dir, l.red, demo_now(s)));
    }
};

}  // namespace

void demo_run_step(DemoState& s, const ScriptStep& st, double c0, DemoOut& out) {
    std::visit(StepRunner{s, c0, out}, st.kind);
}

void demo_frames_retain(std::vector<DemoFrame>& frames, double x) {
    // The negated test also drops a frame whose end is NaN; other frames stay for one second after
    // their end.
    std::erase_if(frames, [x](const DemoFrame& f) { return !(f.end > x - 1); });
}

void demo_tick(DemoState& s, double x, DemoOut& out) {
    const int64_t c = cycle_of(x);
    const double c0 = static_cast<double>(c) * kDemoCycleSecs;
    if (c != s.cycle) {
        const bool first = s.cycle < 0;
        s.cycle = c;
        auto steps = demo_is_hf(s.mode) ? demo_script_hf(s, first) : demo_script_fm(s, first, s.mode);
        // Steps of an earlier cycle that have not run yet stay in front.
        for (auto& st : steps) {
            st.time += c0;
            s.schedule.push_back(std::move(st));
        }
    }
    // Looks at the front alone: a step that is not yet due holds back those queued behind it, so
    // scripts must list their steps in time order.
    while (!s.schedule.empty() && x >= s.schedule.front().time) {
        ScriptStep st = std::move(s.schedule.front());
        s.schedule.pop_front();
        demo_run_step(s, st, c0, out);
    }
    demo_frames_retain(s.frames, x);
}

}  // namespace corvane::host
