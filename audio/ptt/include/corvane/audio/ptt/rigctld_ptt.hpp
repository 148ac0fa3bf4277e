// Push-to-talk through a rigctld server (Hamlib's network daemon): "T 1" and
// "T 0" set the PTT and are answered "RPRT 0"; "t" reads it back and serves
// to measure the round trip. One request at a time owns the connection, so an
// answer is never taken for another command's.
//
// rigctld serves one connection in order but several connections side by
// side, so a "T 0" sent on a new connection can overtake a "T 1" still
// unread on the old one. A request whose answer did not come in time
// therefore keeps its connection: the next request goes out behind it and
// first takes the answers still owed. A "T 1" left unanswered counts as
// keyed, so the release always follows it.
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
    // Sends the line and reads one answer line, trimmed, after the answers
    // still owed to earlier requests. Unless raw, the answer must be rigctld's
    // report: "RPRT n" with n other than 0 is "rigctld {cmd}: RPRT {n}" (the
    // connection stays), any other answer is not rigctld's (the connection is
    // dropped). No answer in time keeps the connection with that answer
    // owed; any other I/O failure and "rigctld closed" drop it, and the next
    // request connects again.
    IoResult<std::string> request(const std::string& cmd, bool raw);
    // The median round trip of n "t" requests (n 0 counts as 1), kept as the
    // latency. The first failure is the error and the latency stays.
    IoResult<double> measure_latency(size_t n);
    // "T 0" when keyed; an error is ignored.
    void release();

    // A "T 1" sent but not answered fails as `IoKind::Unanswered` and leaves
    // it keyed (it may be).
    IoStatus key(bool on) override;
    double lead() const override { return lead_; }
    double tail() const override { return tail_; }
    double latency() const override { return latency_; }
    // "rigctld 127.0.0.1:4532 (lead 0.050 s, latency 0.004 s, tail 0.020 s)"
    std::string describe() const override;
    IoResult<std::string> status() override { return describe(); }
    void note_key_at(double) override {}
    void note_release_at(double) override {}
    // "T 0" on the open connection, or on a new one to the address last
    // connected to, waiting up to the answer time for what is owed: only
    // system calls, nothing allocated.
    void release_in_signal() override;

    bool keyed() const { return keyed_; }
    bool connected() const { return conn_.has_value(); }

private:
    RigctldPtt(std::string addr, double lead, double tail, RigctldLimits limits)
        : addr_(std::move(addr)), lead_(lead), tail_(tail), limits_(limits) {}

    struct Connection {
        Socket sender;
        Socket reader;
        std::string buffered;  // read but not yet taken (at most one buffer's worth)
        size_t owed = 0;       // answers of earlier requests that did not come in time
    };
    IoResult<std::string> read_line(Connection& c);

    std::string addr_;
    double lead_;
    double tail_;
    double latency_ = 0;
    bool keyed_ = false;
    RigctldLimits limits_;
    std::optional<Connection> conn_;
    std::optional<SocketAddr> peer_;  // the address last connected to, for the signal path
    bool unanswered_ = false;         // the last request went out and got no answer
};

}  // namespace corvane::audio
