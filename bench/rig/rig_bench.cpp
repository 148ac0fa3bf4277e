// The radio control against rigctld on loopback (the dummy rig behind
// Hamlib's network client, model 2):
//   - the CAT round trip: a job queued for the rig thread that reads PTT once,
//     from the call to its reply, and the Hamlib read alone inside the job;
//   - key request to keyed: HamlibPtt::key(true) until the radio confirmed it,
//     each followed by a release (timed too: Hamlib and rigctld's dummy hold
//     every release 50 ms each);
//   - the polling's CPU: this process's CPU time per second of wall time
//     while the rig thread polls one radio at a given period.
//
// usage: corvane-rig-bench [tries] [poll seconds...]   (default 1000, 1 0.2)
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "corvane/audio/rig/hamlib_ptt.hpp"
#include "corvane/audio/rig/rig_handle.hpp"
#include "corvane/log/log.hpp"
#include "rigctld_peer.hpp"

using namespace corvane;
using namespace corvane::audio;
using Clock = std::chrono::steady_clock;

namespace {

struct Spread {
    double p50, p99, max;
};

Spread spread(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    return {at(0.50), at(0.99), ms.back()};
}

void print(const char* what, const Spread& s, size_t n) {
    std::printf("%-40s n=%zu  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", what, n, s.p50, s.p99, s.max);
}

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

RigSetup setup_for(const std::string& where, double poll) {
    RigSetup s;
    s.model = 2;
    s.port = where;
    s.poll = poll;
    s.conf = {{"timeout", "5000"}, {"retry", "0"}};
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    log::set_max_level(log::Level::Error);
    size_t tries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    std::vector<double> polls;
    for (int i = 2; i < argc; ++i) polls.push_back(std::atof(argv[i]));
    if (polls.empty()) polls = {1.0, 0.2};

    hamlib_binding::testing::RigctldPeer peer;
    if (auto e = peer.start({"-P", "RIG"}); !e.empty()) {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    {
        auto opened = open_rig(setup_for(peer.address(), 0), std::chrono::seconds(20));
        if (!opened.ok()) {
            std::fprintf(stderr, "%s\n", opened.error().c_str());
            return 1;
        }
        auto rig = *opened;
        std::vector<double> call_ms, read_ms;
        for (size_t i = 0; i < tries; ++i) {
            auto t0 = Clock::now();
            auto inner =
                rig->call<double>(RigQueue::General, std::chrono::seconds(10), [](RigThreadState& r) -> Result<double> {
                    auto r0 = Clock::now();
                    TRY(r.rig().get_ptt(hamlib_binding::kVfoCurrent));
                    return std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
                });
            if (!inner.ok()) {
                std::fprintf(stderr, "%s\n", inner.error().c_str());
                return 1;
            }
            call_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            read_ms.push_back(*inner);
        }
        print("CAT round trip (job call to reply)", spread(call_ms), tries);
        print("CAT read alone (Hamlib get_ptt)", spread(read_ms), tries);
    }
    // Keyed for data (the rear input, Hamlib's value 3) and for the
    // microphone (value 2); Hamlib answers the two differently.
    for (bool data : {true, false}) {
        RigSetup setup = setup_for(peer.address(), 0);
        setup.data_source = data;
        auto opened = open_rig(setup, std::chrono::seconds(20));
        if (!opened.ok()) return 1;
        HamlibPtt ptt(*opened, 0, 0, 0);
        std::vector<double> key_ms, release_ms;
        for (size_t i = 0; i < tries; ++i) {
            auto t0 = Clock::now();
            auto keyed = ptt.key(true);
            auto t1 = Clock::now();
            key_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            auto released = ptt.key(false);
            release_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
            if (!keyed.ok() || !released.ok()) {
                std::fprintf(stderr, "%s\n", (keyed.ok() ? released.error() : keyed.error()).c_str());
                return 1;
            }
        }
        print(data ? "key request to keyed, data (3)" : "key request to keyed, microphone (2)", spread(key_ms), tries);
        print(data ? "release request to released, data" : "release request to released, microphone",
              spread(release_ms), tries);
    }
    for (double poll : polls) {
        auto opened = open_rig(setup_for(peer.address(), poll), std::chrono::seconds(20));
        if (!opened.ok()) return 1;
        std::this_thread::sleep_for(std::chrono::seconds(1));  // past the open
        constexpr double kSecs = 10;
        double c0 = cpu_seconds();
        auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kSecs));
        double cpu = cpu_seconds() - c0;
        double wall = std::chrono::duration<double>(Clock::now() - w0).count();
        std::printf("polling every %.1f s, one radio: %.3f ms CPU per s (%.4f %% of a core)\n", poll, cpu / wall * 1000,
                    cpu / wall * 100);
    }
    return 0;
}
