// What the rig-thread tests share: setups, waits with deadlines, a job run on
// the rig thread, and clones of the dummy rigs whose frequency or mode does
// not quite follow what is asked.
#pragma once

#include <hamlib/rig.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "corvane/audio/rig/rig_handle.hpp"
#include "rig_clones.hpp"

namespace corvane::audio::testing {

using namespace std::chrono_literals;

// Bounds on a loaded machine; the waits end as soon as their condition holds.
inline constexpr auto kOpenLimit = std::chrono::seconds(20);
inline constexpr auto kJobLimit = std::chrono::seconds(30);

inline RigSetup setup_of(std::uint32_t model, std::string port = "", double poll = 0) {
    RigSetup s;
    s.model = model;
    s.port = std::move(port);
    s.poll = poll;
    return s;
}

template <class Pred>
bool wait_until(Pred done, std::chrono::nanoseconds limit = std::chrono::seconds(20)) {
    auto deadline = RigClock::now() + limit;
    while (!done()) {
        if (RigClock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs `job` on the rig thread and answers its result.
template <class T>
Result<T> on_rig(RigHandle& rig, std::function<Result<T>(RigThreadState&)> job) {
    return rig.call<T>(RigQueue::General, kJobLimit, std::move(job));
}

// The dummy's own operations, which the clones wrap.
inline int (*g_dummy_set_freq)(RIG*, vfo_t, freq_t) = nullptr;
inline int (*g_dummy_set_mode)(RIG*, vfo_t, rmode_t, pbwidth_t) = nullptr;
inline int (*g_dummy_set_ptt)(RIG*, vfo_t, ptt_t) = nullptr;
inline std::atomic<int> g_retune_calls{0};
inline std::atomic<int> g_ptt_failures_left{0};  // set_ptt calls still to fail

inline int (*g_dummy_get_freq)(RIG*, vfo_t, freq_t*) = nullptr;
inline std::atomic<int> g_slow_reads{0};  // slow frequency reads begun
// While set, a slow read lasts until it is cleared (at most 10 s), so that
// what a test does meanwhile falls within the read on any machine.
inline std::atomic<bool> g_hold_slow_reads{false};
inline int get_freq_slowly(RIG* rig, vfo_t vfo, freq_t* f) {
    ++g_slow_reads;
    if (g_hold_slow_reads) {
        for (auto end = std::chrono::steady_clock::now() + 10s;
             g_hold_slow_reads && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(1ms);
    } else {
        std::this_thread::sleep_for(300ms);
    }
    return g_dummy_get_freq(rig, vfo, f);
}
inline int set_freq_3_hz_high(RIG* rig, vfo_t vfo, freq_t f) { return g_dummy_set_freq(rig, vfo, f + 3); }
inline int set_freq_slowly(RIG* rig, vfo_t vfo, freq_t f) {
    std::this_thread::sleep_for(300ms);
    return g_dummy_set_freq(rig, vfo, f);
}
// 40 ms, then 60 ms, then 40 ms ...: a retune to TX faster than the one back.
inline int set_freq_40_then_60(RIG* rig, vfo_t vfo, freq_t f) {
    std::this_thread::sleep_for(g_retune_calls++ % 2 == 0 ? 40ms : 60ms);
    return g_dummy_set_freq(rig, vfo, f);
}
inline int set_mode_lsb_data(RIG* rig, vfo_t vfo, rmode_t m, pbwidth_t w) {
    return g_dummy_set_mode(rig, vfo, m == RIG_MODE_PKTUSB ? RIG_MODE_PKTLSB : m, w);
}
inline int set_mode_usb(RIG* rig, vfo_t vfo, rmode_t m, pbwidth_t w) {
    return g_dummy_set_mode(rig, vfo, m == RIG_MODE_FM ? RIG_MODE_USB : m, w);
}
inline int set_ptt_failing(RIG* rig, vfo_t vfo, ptt_t p) {
    if (g_ptt_failures_left > 0) {
        --g_ptt_failures_left;
        return -RIG_EIO;
    }
    return g_dummy_set_ptt(rig, vfo, p);
}

// Clones of the dummy rig (model 1) that key by CAT. The dummy without a VFO
// (model 6) keys by CAT too, but this Hamlib's copy of it does not keep a
// frequency set on the current VFO.
inline constexpr std::uint32_t kThreeHzHigh = 999701, kTakesLsbData = 999702, kTakesUsb = 999703, kSlowRetune = 999704,
                               kRetune40And60 = 999705, kDummyByCat = 999706, kPttFailing = 999707, kNoSplit = 999708,
                               kSlowRead = 999709;

inline void register_tuning_clones() {
    using hamlib_binding::testing::register_clone;
    {
        auto held = hamlib_binding::hamlib_lock();
        const rig_caps* dummy = rig_get_caps(1);
        g_dummy_set_freq = dummy->set_freq;
        g_dummy_get_freq = dummy->get_freq;
        g_dummy_set_mode = dummy->set_mode;
        g_dummy_set_ptt = dummy->set_ptt;
    }
    auto by_cat = [](void (*edit)(rig_caps&)) {
        return [edit](rig_caps& c) {
            c.ptt_type = RIG_PTT_RIG;
            edit(c);
        };
    };
    register_clone(kDummyByCat, "Dummy by CAT", by_cat([](rig_caps&) {}));
    register_clone(kThreeHzHigh, "Three Hz high", by_cat([](rig_caps& c) { c.set_freq = set_freq_3_hz_high; }));
    register_clone(kTakesLsbData, "Takes LSB data", by_cat([](rig_caps& c) { c.set_mode = set_mode_lsb_data; }));
    register_clone(kTakesUsb, "Takes USB", by_cat([](rig_caps& c) { c.set_mode = set_mode_usb; }));
    register_clone(kSlowRetune, "Slow retune", by_cat([](rig_caps& c) { c.set_freq = set_freq_slowly; }));
    register_clone(kRetune40And60, "Retune 40 and 60", by_cat([](rig_caps& c) { c.set_freq = set_freq_40_then_60; }));
    register_clone(kPttFailing, "PTT failing", by_cat([](rig_caps& c) { c.set_ptt = set_ptt_failing; }));
    register_clone(kNoSplit, "No split", by_cat([](rig_caps& c) {
                       c.set_split_vfo = nullptr;
                       c.get_split_vfo = nullptr;
                       c.set_split_freq = nullptr;
                       c.get_split_freq = nullptr;
                   }));
    register_clone(kSlowRead, "Slow read", by_cat([](rig_caps& c) { c.get_freq = get_freq_slowly; }));
}

}  // namespace corvane::audio::testing
