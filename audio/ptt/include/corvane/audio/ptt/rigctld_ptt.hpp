// Push-to-talk through a rigctld server (Hamlib's network daemon): "T 1" and
// "T 0" set the PTT and are answered "RPRT 0"; "t" reads it back and serves
// to measure the round trip. One request at a time owns the connection, so an
// answer is never taken for another command's.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "corvane/audio/ptt/ptt.hpp"
#include "corvane/socket.hpp"

namespace corvane::audio {

struct RigctldLimits {
    Duration connect = std::chrono::seconds(3);     // per resolved address
    Duration io = std::chrono::milliseconds(2000);  // each send and each answer
};

class RigctldPtt : public Ptt {
public:
    // Connects at once; the connection error is the opening's.
    static IoResult<std::unique_ptr<RigctldPtt>> open(const std::string& addr, double lead, double tail,
                                                      RigctldLimits limits = {});
    // Sends "T 0" when the last "T" left it keyed, then closes.
    ~RigctldPtt() override;

    // Resolves "host:port" and tries each address in the resolver's order;
    // the last failure is the error, "{addr}: no address" when none resolved.
    IoStatus connect();
    // Sends the line and reads one answer line, trimmed. Unless raw, an
    // answer "RPRT n" with n other than 0 is "rigctld {cmd}: RPRT {n}" (the
    // connection stays). Any I/O failure and "rigctld closed" drop the
    // connection; the next request connects again.
    IoResult<std::string> request(const std::string& cmd, bool raw);
    // The median round trip of n "t" requests (n 0 counts as 1), kept as the
    // latency. The first failure is the error and the latency stays.
    IoResult<double> measure_latency(size_t n);
    // "T 0" when keyed; an error is ignored.
    void release();

    IoStatus key(bool on) override;
    double lead() const override { return lead_; }
    double tail() const override { return tail_; }
    double latency() const override { return latency_; }
    // "rigctld 127.0.0.1:4532 (lead 0.050 s, latency 0.004 s, tail 0.020 s)"
    std::string describe() const override;
    IoResult<std::string> status() override { return describe(); }
    void note_key_at(double) override {}
    void note_release_at(double) override {}

    bool keyed() const { return keyed_; }
    bool connected() const { return conn_.has_value(); }

private:
    RigctldPtt(std::string addr, double lead, double tail, RigctldLimits limits)
        : addr_(std::move(addr)), lead_(lead), tail_(tail), limits_(limits) {}

    struct Connection {
        Socket sender;
        Socket reader;
        std::string buffered;  // read but not yet taken (at most one buffer's worth)
    };
    IoResult<std::string> read_line(Connection& c);

    std::string addr_;
    double lead_;
    double tail_;
    double latency_ = 0;
    bool keyed_ = false;
    RigctldLimits limits_;
    std::optional<Connection> conn_;
};

}  // namespace corvane::audio
