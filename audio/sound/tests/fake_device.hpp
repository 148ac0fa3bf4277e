// Test stand-ins: a device that drives an `Output` in real time, and a
// push-to-talk that records every call with its wall time.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/audio/sound/output.hpp"
#include "corvane/audio/sound/transmission.hpp"
#include "corvane/base/wall_clock.hpp"
#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"

namespace corvane::audio::testing {

// Calls pull and note_callback every `period` samples at the pace of the
// wall clock, as a sound card with `latency` seconds between hand-over and
// play would. Keeps the buffers it played.
class FakeDevice {
public:
    FakeDevice(std::shared_ptr<Output> out, std::size_t period = 480, double latency = 0.03)
        : out_(std::move(out)), period_(period), latency_(latency) {
        auto t = spawn_thread("fake-device", [this] { run(); });
        if (t.ok()) thread_ = std::move(t.value());
    }
    ~FakeDevice() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void pause(bool on) { paused_ = on; }
    std::vector<float> played() {
        MutexLock lock(mu_);
        return played_;
    }

private:
    void run() {
        std::vector<float> buf(period_);
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            if (!paused_) {
                double now = wall_seconds();
                out_->pull(buf.data(), period_);
                out_->note_callback(out_->handed_position(), now,
                                    static_cast<double>(period_) / Output::kRate + latency_);
                MutexLock lock(mu_);
                played_.insert(played_.end(), buf.begin(), buf.end());
            }
            next += std::chrono::microseconds(static_cast<long>(period_ * 1e6 / Output::kRate));
            std::this_thread::sleep_until(next);
        }
    }
    std::shared_ptr<Output> out_;
    std::size_t period_;
    double latency_;
    std::atomic<bool> stop_{false}, paused_{false};
    Mutex mu_;
    std::vector<float> played_ GUARDED_BY(mu_);
    std::thread thread_;
};

struct KeyerCall {
    std::string what;  // "lead", "latency", "tail", "note_key_at", "key", "note_release_at"
    double arg;        // the time noted, or 1/0 for key(true/false)
    double at;         // wall time of the call
};

class RecordingKeyer : public TxKeyer {
public:
    RecordingKeyer(double lead, double latency, double tail) : lead_(lead), latency_(latency), tail_(tail) {}
    Status key(bool on) override {
        note("key", on ? 1 : 0);
        if (fail_key_) return fail("the port is gone");
        return {};
    }
    double lead() override { return note("lead", 0), lead_; }
    double tail() override { return note("tail", 0), tail_; }
    double latency() override { return note("latency", 0), latency_; }
    void note_key_at(double t) override { note("note_key_at", t); }
    void note_release_at(double t) override { note("note_release_at", t); }

    void fail_keying() { fail_key_ = true; }
    std::vector<KeyerCall> calls() {
        MutexLock lock(mu_);
        return calls_;
    }
    std::vector<std::string> order() {
        std::vector<std::string> out;
        for (const auto& c : calls()) out.push_back(c.what == "key" ? (c.arg ? "key(true)" : "key(false)") : c.what);
        return out;
    }
    const KeyerCall* find(const std::string& what, double arg = -1) {
        MutexLock lock(mu_);
        for (const auto& c : calls_)
            if (c.what == what && (arg < 0 || c.arg == arg)) return &c;
        return nullptr;
    }

private:
    void note(const char* what, double arg) {
        MutexLock lock(mu_);
        calls_.push_back({what, arg, wall_seconds()});
    }
    double lead_, latency_, tail_;
    std::atomic<bool> fail_key_{false};
    Mutex mu_;
    std::vector<KeyerCall> calls_ GUARDED_BY(mu_);
};

// A sound of constant value that records what it was asked for; it may end early.
class StepSource : public SampleSource {
public:
    explicit StepSource(float value, std::int64_t ends_at = INT64_MAX) : value_(value), ends_at_(ends_at) {}
    std::vector<float> next(std::int64_t start, std::int64_t count) override {
        MutexLock lock(mu_);
        asked_.emplace_back(start, count);
        std::int64_t n = std::max<std::int64_t>(0, std::min(count, ends_at_ - start));
        return std::vector<float>(static_cast<std::size_t>(n), value_);
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> asked() {
        MutexLock lock(mu_);
        return asked_;
    }

private:
    float value_;
    std::int64_t ends_at_;
    Mutex mu_;
    std::vector<std::pair<std::int64_t, std::int64_t>> asked_ GUARDED_BY(mu_);
};

}  // namespace corvane::audio::testing
