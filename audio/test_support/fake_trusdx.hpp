// A small (tr)uSDX on the far side of a pty: it reads what the program
// sends, cut at ";", and answers each command as the test's script says,
// possibly late, garbled or not at all, or goes away (closes its side).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"
#include "pty_pair.hpp"

namespace corvane::audio::testing {

struct RadioReply {
    std::string bytes;                   // sent back (may hold several answers, or noise)
    std::chrono::milliseconds delay{0};  // before sending
    bool vanish = false;                 // close the line instead
};

class FakeTrusdx {
public:
    // `script` answers one command (the text between ";"s, empty ones skipped).
    // The pty must outlive the radio.
    FakeTrusdx(PtyPair& pty, std::function<RadioReply(const std::string& cmd)> script)
        : pty_(pty), fd_(pty.far), script_(std::move(script)) {
        thread_ = spawn_thread("fake-trusdx", [this] { run(); }).value();
    }
    ~FakeTrusdx() {
        stop_ = true;
        thread_.join();
    }
    std::string received() {
        MutexLock l(mu_);
        return received_;
    }
    bool vanished() const { return vanished_; }

    static RadioReply gone() {
        RadioReply r;
        r.vanish = true;
        return r;
    }
    // The radio as it answers the check.
    static RadioReply standard(const std::string& cmd) {
        if (cmd == "ID") return {"ID020;"};
        if (cmd == "FA") return {"FA00007074000;"};
        if (cmd == "MD") return {"MD2;"};
        if (cmd == "IF") return {"IF00007074000     +00000000002000000 ;"};
        return {};
    }

private:
    void run() {
        std::string pending;
        while (!stop_ && !vanished_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0) continue;
            char buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            {
                MutexLock l(mu_);
                received_.append(buf, static_cast<size_t>(n));
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t semi; (semi = pending.find(';')) != std::string::npos;) {
                std::string cmd = pending.substr(0, semi);
                pending.erase(0, semi + 1);
                if (cmd.empty()) continue;
                auto reply = script_(cmd);
                if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
                if (reply.vanish) {
                    pty_.close_far();
                    vanished_ = true;
                    return;
                }
                if (!reply.bytes.empty()) {
                    ssize_t w = ::write(fd_, reply.bytes.data(), reply.bytes.size());
                    (void)w;  // a full pty only shortens the answer the test looks at
                }
            }
            // Silence bytes carry no ";": keep only a short tail to look in.
            if (pending.size() > 64) pending.erase(0, pending.size() - 64);
        }
    }

    PtyPair& pty_;
    int fd_;
    std::function<RadioReply(const std::string&)> script_;
    std::atomic<bool> stop_{false}, vanished_{false};
    Mutex mu_;
    std::string received_ GUARDED_BY(mu_);
    std::thread thread_;
};

}  // namespace corvane::audio::testing
