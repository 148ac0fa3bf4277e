#include "corvane/audio/ptt/rigctld_ptt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "corvane/base/text.hpp"

namespace corvane::audio {
namespace {

// The reader's buffer; an answer line longer than this is not rigctld's.
constexpr size_t kReaderBuffer = 8192;

struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// "host:port", "[v6]:port". The resolver's own kind of error for the rest.
IoResult<HostPort> split_host_port(const std::string& addr) {
    auto colon = addr.rfind(':');
    if (colon == std::string::npos) return io_error(IoKind::InvalidInput, "invalid socket address");
    std::string host = addr.substr(0, colon);
    std::string_view port_text(addr.data() + colon + 1, addr.size() - colon - 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty() || port > 65535)
        return io_error(IoKind::InvalidInput, "invalid port value");
    return HostPort{host, static_cast<uint16_t>(port)};
}

}  // namespace

IoResult<std::unique_ptr<RigctldPtt>> RigctldPtt::open(const std::string& addr, double lead, double tail,
                                                       RigctldLimits limits) {
    std::unique_ptr<RigctldPtt> ptt(new RigctldPtt(addr, lead, tail, limits));
    TRY(ptt->connect());
    return ptt;
}

RigctldPtt::~RigctldPtt() { release(); }

IoStatus RigctldPtt::connect() {
    auto hp = TRY(split_host_port(addr_));
    auto addrs = TRY(resolve(hp.host, hp.port));
    if (addrs.empty()) return io_error(IoKind::NotFound, addr_ + ": no address");
    std::optional<IoError> last;
    std::optional<Socket> sock;
    for (const auto& a : addrs) {
        auto s = connect_timeout(a, limits_.connect);
        if (s.ok()) {
            sock = std::move(s).value();
            break;
        }
        last = std::move(s).take_error();
    }
    if (!sock) return *last;
    TRY(sock->set_nodelay(true));
    TRY(sock->set_read_timeout(limits_.io));
    TRY(sock->set_write_timeout(limits_.io));
    auto reader = TRY(sock->try_clone());
    conn_.reset();  // the previous connection's sockets close here
    conn_ = Connection{std::move(*sock), std::move(reader), {}};
    return {};
}

IoResult<std::string> RigctldPtt::read_line(Connection& c) {
    for (;;) {
        auto nl = c.buffered.find('\n');
        if (nl != std::string::npos) {
            std::string line = c.buffered.substr(0, nl + 1);
            c.buffered.erase(0, nl + 1);
            return line;
        }
        if (c.buffered.size() >= kReaderBuffer)
            return io_error(IoKind::InvalidData, "rigctld answer longer than 8192 bytes");
        char buf[kReaderBuffer];
        size_t n = TRY(c.reader.read(buf, kReaderBuffer - c.buffered.size()));
        if (n == 0) return std::exchange(c.buffered, {});  // the end of the stream ends the line
        c.buffered.append(buf, n);
    }
}

IoResult<std::string> RigctldPtt::request(const std::string& cmd, bool raw) {
    if (!conn_) TRY(connect());
    auto outcome = [&]() -> IoResult<std::string> {
        TRY(conn_->sender.write_all(cmd + "\n"));
        auto line = read_line(*conn_);
        if (!line.ok()) return line;
        if (line->empty()) return io_error(IoKind::UnexpectedEof, "rigctld closed");
        if (!text::valid_utf8(*line)) return io_error(IoKind::InvalidData, "rigctld answer is not valid UTF-8");
        return std::string(text::trim(*line));
    }();
    if (!outcome.ok()) {
        conn_.reset();
        return outcome;
    }
    const std::string& answer = *outcome;
    if (!raw && answer.size() > 4 && answer.compare(0, 5, "RPRT ") == 0) {
        std::string rest = answer.substr(5);
        if (text::trim(rest) != "0") return io_error(IoKind::Other, fmt::format("rigctld {}: RPRT {}", cmd, rest));
    }
    return outcome;
}

IoResult<double> RigctldPtt::measure_latency(size_t n) {
    n = std::max<size_t>(n, 1);
    std::vector<double> times;
    for (size_t i = 0; i < n; ++i) {
        auto start = std::chrono::steady_clock::now();
        TRY(request("t", true));
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    latency_ = times[n / 2];
    return latency_;
}

IoStatus RigctldPtt::key(bool on) {
    TRY(request(on ? "T 1" : "T 0", false));
    keyed_ = on;
    return {};
}

void RigctldPtt::release() {
    if (!keyed_) return;
    if (request("T 0", false).ok()) keyed_ = false;
}

std::string RigctldPtt::describe() const {
    return fmt::format("rigctld {} (lead {:.3f} s, latency {:.3f} s, tail {:.3f} s)", addr_, lead_, latency_, tail_);
}

}  // namespace corvane::audio
