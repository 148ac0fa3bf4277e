// A pseudo-terminal pair for serial tests: the port side is opened by name
// like a serial device, the far side is held by the test.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace corvane::audio::testing {

struct PtyPair {
    PtyPair() {
        char name[128] = {};
        int port_side = -1;
        if (openpty(&far, &port_side, name, nullptr, nullptr) == 0) {
            path = name;
            ::close(port_side);  // the code under test opens it by name
        }
    }
    ~PtyPair() { close_far(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    void close_far() {
        if (far >= 0) ::close(far);
        far = -1;
    }
    int far = -1;
    std::string path;
};

}  // namespace corvane::audio::testing
