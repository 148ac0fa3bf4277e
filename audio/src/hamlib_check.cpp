#include "corvane/audio/hamlib_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "corvane/audio/hamlib_text.hpp"
#include "corvane/log/log.hpp"
#include "corvane/text.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio {

namespace hb = hamlib_binding;

namespace {

constexpr const char* kLogTarget = "corvane_audio::hamlib";

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What the caller and the test's rig thread share. The thread may outlive the
// caller's wait, so both hold it.
struct TestExchange {
    std::mutex mu;
    std::condition_variable changed;
    std::optional<Status> opened;                // behind mu
    std::optional<Result<std::string>> answer;   // behind mu
    bool ended = false;                          // behind mu: the radio is closed
    bool abandoned = false;                      // behind mu: nobody waits for the read any more
};

template <class Pred>
bool wait_for(TestExchange& x, std::chrono::milliseconds limit, Pred done) {
    std::unique_lock lock(x.mu);
    return x.changed.wait_until(lock, Clock::now() + limit, [&] { return done(); });
}

void post(TestExchange& x, const std::function<void()>& set) {
    {
        std::lock_guard lock(x.mu);
        set();
    }
    x.changed.notify_all();
}

void rig_test_thread(const RigSetup& setup, const std::shared_ptr<TestExchange>& x) {
    {
        auto opened = rig_open_configure(setup);
        if (!opened.ok()) {
            post(*x, [&] { x->opened = Status(fail(opened.error())); });
        } else {
            bool abandoned = false;
            post(*x, [&] {
                x->opened = Status();
                abandoned = x->abandoned;
            });
            // An open that came too late is closed again without a read.
            if (!abandoned) {
                auto reading = read_rig_state(*opened);
                Result<std::string> answer = reading.ok() ? Result<std::string>(reading->sentence)
                                                          : Result<std::string>(fail(reading.error()));
                post(*x, [&] { x->answer = std::move(answer); });
            }
        }
        // Leaving the scope closes the radio and frees it.
    }
    post(*x, [&] { x->ended = true; });
}

}  // namespace

std::string rig_state_sentence(std::string_view title, double offset_hz, const RigStateReading& r) {
    std::string width = r.width_hz >= 1 ? fmt::format(" {} Hz", r.width_hz) : "";
    std::string vfo = r.vfo ? fmt::format(", VFO {}", vfo_name(*r.vfo)) : "";
    return fmt::format("{} answered: {}{} {}{}{}; CAT round trip {} ms (frequency and mode read in {} ms)", title,
                       format_mhz(r.freq_hz), offset_text(offset_hz), r.mode, width, vfo,
                       text::format_fixed(r.rtt_ms, 1), text::format_fixed(r.read_ms, 0));
}

Result<RigStateReading> read_rig_state(OpenedRig& opened) {
    hb::HamlibRig& rig = opened.rig;
    TRY(reopen_rig(rig));
    RigStateReading r;
    auto start = Clock::now();
    r.freq_hz = TRY(rig.get_freq(hb::kVfoCurrent));
    auto mode = TRY(rig.get_mode(hb::kVfoCurrent));
    r.read_ms = ms_since(start);
    r.mode = std::move(mode.mode);
    r.width_hz = mode.width_hz;
    if (auto vfo = rig.get_vfo(); vfo.ok()) r.vfo = *vfo;
    std::array<double, 5> trips{};
    for (double& trip : trips) {
        auto t0 = Clock::now();
        // A rig that cannot read its PTT is timed by a frequency read.
        if (!rig.get_ptt(hb::kVfoCurrent).ok()) TRY(rig.get_freq(hb::kVfoCurrent));
        trip = ms_since(t0);
    }
    std::sort(trips.begin(), trips.end());
    r.rtt_ms = trips[2];
    r.updated = wall_seconds();
    r.sentence = rig_state_sentence(opened.title, rig.offset(), r);
    return r;
}

Result<std::string> run_rig_test(const RigSetup& setup, const RigTestLimits& limits) {
    std::string title = rig_title(setup);
    auto x = std::make_shared<TestExchange>();
    auto thread = TRY(spawn_thread("corvane-rig", [setup, x] { rig_test_thread(setup, x); }));
    auto finish = [&] {
        // The radio is closed before the caller hears the outcome, so a test
        // that follows can open the same port; a Hamlib call that never
        // returns leaves the thread running with the port.
        if (wait_for(*x, limits.close, [&] { return x->ended; })) {
            thread.join();
        } else {
            CV_ERROR(kLogTarget,
                     "rig: {}: the rig thread did not end within {} s (a Hamlib call not returning): left running, "
                     "port not closed",
                     title, text::format_float(std::chrono::duration<double>(limits.close).count()));
            thread.detach();
        }
    };
    if (!wait_for(*x, limits.open, [&] { return x->opened.has_value(); })) {
        post(*x, [&] { x->abandoned = true; });
        finish();
        return fail(fmt::format("{}: no answer within {} s", title,
                                text::format_fixed(std::chrono::duration<double>(limits.open).count(), 0)));
    }
    Status opened = [&] {
        std::lock_guard lock(x->mu);
        return *x->opened;
    }();
    if (!opened.ok()) {
        finish();
        return fail(opened.error());
    }
    if (!wait_for(*x, limits.read, [&] { return x->answer.has_value(); })) {
        finish();
        return fail(fmt::format("{}: no answer within {} s", title,
                                text::format_fixed(std::chrono::duration<double>(limits.read).count(), 1)));
    }
    Result<std::string> answer = [&] {
        std::lock_guard lock(x->mu);
        return *x->answer;
    }();
    finish();
    return answer;
}

}  // namespace corvane::audio
