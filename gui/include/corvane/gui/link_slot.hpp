// `LinkSlot`: what a link to the engine keeps beside the thread that reads it
// (the status link and the received-audio stream hold one each): the
// generation, a second descriptor of the live socket so that the link can be
// ended from outside, and the count of threads not yet ended.
//
// Every start and every stop adds one to the generation. A thread works for the
// generation its start produced and, once that is no longer current, ends at
// its next check without touching the slot. Threads are never joined: cutting
// the socket (a shutdown) wakes a blocked read.
//
// Lock: `mu` alone, held for short steps and for one frame written within its
// deadline, never across a connect or a read.
//
//   std::uint64_t gen;
//   { MutexLock l(slot_.mu); gen = slot_.advance(); slot_.cut(); }
//   auto started = slot_.spawn("corvane-conn", [self = shared_from_this(), gen] {
//       ... MutexLock l(self->slot_.mu); if (!self->slot_.current(gen)) return; ...
//   });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "corvane/base/result.hpp"
#include "corvane/mutex.hpp"
#include "corvane/socket.hpp"

namespace corvane::gui {

class LinkSlot {
public:
    mutable Mutex mu;

    std::uint64_t generation() const EXCLUDES(mu) {
        MutexLock lock(mu);
        return generation_;
    }
    // A socket is held: the link runs, or its end has not been seen yet.
    bool held() const EXCLUDES(mu) {
        MutexLock lock(mu);
        return socket_.valid();
    }
    // Link threads not yet ended, retired ones included.
    int threads_alive() const { return alive_.load(); }

    // Retires every thread started before: the new generation.
    std::uint64_t advance() REQUIRES(mu) { return ++generation_; }
    bool current(std::uint64_t gen) const REQUIRES(mu) { return generation_ == gen; }
    Socket& socket() REQUIRES(mu) { return socket_; }

    // Ends the held link without a close frame; a socket the peer reset
    // already refuses the shutdown, and is cut all the same.
    void cut() REQUIRES(mu);
    // Ends the held link with a close frame 1000 written within `limit`.
    void close(Duration limit) REQUIRES(mu);

    // Runs `body` on a detached thread named `name`, counted in
    // threads_alive() until it returns. The caller's `body` keeps the slot's
    // owner alive.
    Status spawn(const std::string& name, std::function<void()> body);

private:
    std::uint64_t generation_ GUARDED_BY(mu) = 0;
    Socket socket_ GUARDED_BY(mu);
    std::atomic<int> alive_{0};
};

// Ends `socket` with a close frame 1000 within `limit`, then shuts it down and
// closes it. The close frame is a courtesy: the peer may be gone already, and
// the shutdown ends the link either way.
void close_link(Socket& socket, Duration limit);

}  // namespace corvane::gui
