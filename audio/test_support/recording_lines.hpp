// Modem lines that record every level set, and fail on request.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "corvane/audio/ports/serial_port.hpp"
#include "corvane/mutex.hpp"

namespace corvane::audio::testing {

struct LineLog {
    std::vector<std::string> sets;  // "RTS high", "DTR low"; read once the port is done with
    bool fail = false;
    Mutex mu;  // for a test that reads while the port is in use
    std::vector<std::string> seen() {
        MutexLock lock(mu);
        return sets;
    }
};

class RecordingLines : public SerialLines {
public:
    explicit RecordingLines(std::shared_ptr<LineLog> log) : log_(std::move(log)) {}
    IoStatus set_line(SerialLine line, bool high) override {
        MutexLock lock(log_->mu);
        log_->sets.push_back(std::string(line == SerialLine::Rts ? "RTS" : "DTR") + (high ? " high" : " low"));
        if (log_->fail) return io_error(IoKind::Other, "Input/output error (os error 5)");
        return {};
    }

private:
    std::shared_ptr<LineLog> log_;
};

}  // namespace corvane::audio::testing
