#include "corvane/web/drain_close.hpp"

#include <sys/socket.h>

#include <chrono>

namespace corvane::web {

void drain_before_close(Socket& socket, Duration limit) {
    // A failed shutdown means the peer is gone already: nothing to drain.
    if (!socket.shutdown(SHUT_WR)) return;
    socket.set_read_deadline(std::chrono::steady_clock::now() + limit);
    char buf[16384];
    size_t dropped = 0;
    while (dropped < kDrainBytesMax) {
        auto n = socket.read(buf, sizeof buf);
        if (!n || *n == 0) break;
        dropped += *n;
    }
}

}  // namespace corvane::web
