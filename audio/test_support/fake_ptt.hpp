// A push-to-talk method that records what it is asked and fails on request;
// its journal outlives it, so a test can see the release its drop made.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio::testing {

struct PttJournal {
    Mutex mu;
    std::vector<std::string> calls GUARDED_BY(mu);  // "key 1", "key 0", "describe", "drop", ...
    std::atomic<bool> fail_key_on{false};
    std::atomic<bool> fail_key_off{false};
    // A failed key(true) is one sent but not answered (it may have keyed).
    std::atomic<bool> key_on_unanswered{false};

    void note(std::string c) {
        MutexLock lock(mu);
        calls.push_back(std::move(c));
    }
    std::vector<std::string> seen() {
        MutexLock lock(mu);
        return calls;
    }
    size_t times(const std::string& c) {
        MutexLock lock(mu);
        size_t n = 0;
        for (const auto& x : calls) n += x == c;
        return n;
    }
    // Waits until `pred` holds for the journal, at most `limit`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& pred,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred(seen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred(seen());
    }
};

class FakePtt : public Ptt {
public:
    explicit FakePtt(std::shared_ptr<PttJournal> j, std::string desc = "fake on test (lead 0.050 s, tail 0.020 s)")
        : j_(std::move(j)), desc_(std::move(desc)) {}
    ~FakePtt() override { j_->note("drop"); }
    IoStatus key(bool on) override {
        j_->note(on ? "key 1" : "key 0");
        if ((on ? j_->fail_key_on : j_->fail_key_off).load())
            return io_error(on && j_->key_on_unanswered ? IoKind::Unanswered : IoKind::Other, "the line is gone");
        return {};
    }
    double lead() const override { return 0.05; }
    double tail() const override { return 0.02; }
    double latency() const override { return 0.004; }
    std::string describe() const override { return desc_; }
    IoResult<std::string> status() override {
        j_->note("status");
        return std::string("fake status");
    }
    void note_key_at(double t) override { j_->note("key at " + std::to_string(static_cast<long long>(t))); }
    void note_release_at(double t) override { j_->note("release at " + std::to_string(static_cast<long long>(t))); }

private:
    std::shared_ptr<PttJournal> j_;
    std::string desc_;
};

}  // namespace corvane::audio::testing
