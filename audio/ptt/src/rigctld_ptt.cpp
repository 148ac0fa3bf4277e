#include "corvane/audio/ptt/rigctld_ptt.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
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

// --- the signal path: system calls on prepared data only ---

int64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A connected socket to addr within the limit, or -1.
int connect_in_signal(const SocketAddr& addr, Duration limit) {
    int fd = ::socket(addr.raw()->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, addr.raw(), addr.raw_len()) != 0) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        if (errno != EINPROGRESS || ::poll(&p, 1, static_cast<int>(ceil_millis(limit))) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Reads until `lines` line ends have come, the peer is gone or the limit passed.
void await_lines(int fd, size_t lines, Duration limit) {
    const int64_t end = monotonic_ms() + ceil_millis(limit);
    char buf[256];
    while (lines > 0) {
        int64_t left = end - monotonic_ms();
        if (left <= 0) return;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r != 1) return;
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n && lines > 0; ++i)
            if (buf[i] == '\n') --lines;
    }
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
            peer_ = a;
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
    conn_ = Connection{std::move(*sock), std::move(reader), {}, 0};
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
    unanswered_ = false;
    if (!conn_) TRY(connect());
    if (auto sent = conn_->sender.write_all(cmd + "\n"); !sent.ok()) {
        conn_.reset();
        return std::move(sent).take_error();
    }
    auto outcome = [&]() -> IoResult<std::string> {
        for (;;) {
            auto line = read_line(*conn_);
            if (!line.ok()) return line;
            if (line->empty()) return io_error(IoKind::UnexpectedEof, "rigctld closed");
            // A late answer to an earlier request, in the order they were sent.
            if (conn_->owed > 0) {
                --conn_->owed;
                continue;
            }
            if (!text::valid_utf8(*line)) return io_error(IoKind::InvalidData, "rigctld answer is not valid UTF-8");
            return std::string(text::trim(*line));
        }
    }();
    if (!outcome.ok()) {
        auto kind = outcome.kind();
        if (kind == IoKind::WouldBlock || kind == IoKind::TimedOut) {
            // Kept, so that what is sent next is served after this request.
            conn_->owed += 1;
            unanswered_ = true;
        } else {
            // The server went after the request reached it: it may have acted on it.
            unanswered_ = kind == IoKind::UnexpectedEof || kind == IoKind::ConnectionReset;
            conn_.reset();
        }
        return outcome;
    }
    if (raw) return outcome;
    const std::string& answer = *outcome;
    if (answer.size() > 4 && answer.compare(0, 5, "RPRT ") == 0) {
        std::string rest = answer.substr(5);
        if (text::trim(rest) != "0") return io_error(IoKind::Other, fmt::format("rigctld {}: RPRT {}", cmd, rest));
        return outcome;
    }
    // Whatever answers here is not rigctld: none of its answers can be trusted.
    conn_.reset();
    return io_error(IoKind::InvalidData, fmt::format("rigctld {}: the answer {} is not rigctld's (RPRT and a number)",
                                                     cmd, text::quoted(answer)));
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
    auto r = request(on ? "T 1" : "T 0", false);
    if (r.ok()) {
        keyed_ = on;
        return {};
    }
    if (!unanswered_) return std::move(r).take_error();
    // It may have keyed: marked keyed, so that a release is sent after it.
    if (on) keyed_ = true;
    return IoError(IoKind::Unanswered, r.error());
}

void RigctldPtt::release_in_signal() {
    static constexpr char kRelease[] = "T 0\n";
    int fd = -1;
    bool own = false;
    size_t lines = 1;
    if (conn_ && conn_->sender.valid()) {
        fd = conn_->sender.fd();
        lines += conn_->owed;
        // Answers already read but not taken are no longer awaited.
        for (char c : conn_->buffered)
            if (c == '\n' && lines > 1) --lines;
    } else if (peer_) {
        fd = connect_in_signal(*peer_, limits_.connect);
        own = fd >= 0;
    }
    if (fd < 0) return;
    // The answers tell that rigctld has read the release: a process ending
    // before they come may reset the connection with the release unread.
    if (::send(fd, kRelease, sizeof kRelease - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof kRelease - 1))
        await_lines(fd, lines, limits_.io);
    if (own) ::close(fd);
}

void RigctldPtt::release() {
    if (!keyed_) return;
    if (request("T 0", false).ok()) keyed_ = false;
}

std::string RigctldPtt::describe() const {
    return fmt::format("rigctld {} (lead {:.3f} s, latency {:.3f} s, tail {:.3f} s)", addr_, lead_, latency_, tail_);
}

}  // namespace corvane::audio
