/*
 * Wraps IPv4 and IPv6 stream sockets: addresses, host lookup, connecting, listening, and reads and
 * writes with time limits. A text or host name becomes an address, the address goes to the connect
 * or listen call, and the resulting object owns its descriptor and closes it when destroyed.
 * Limits come in two forms, the kernel's time-out for a single call and an absolute deadline
 * waited for with poll; for reads and writes both end in the same error, which names the peer when
 * it is known. Reads, writes, polls and accepts interrupted by a signal are tried again.
 */
#include "corvane/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace corvane {

// Rounds up, so 1 ns gives 1 ms and 1,500,000 ns gives 2 ms. Rounded down, the last part of a
// millisecond before a deadline would become a poll of 0 that returns at once.
int64_t ceil_millis(Duration d) {
    auto ns = d.count();
    if (ns <= 0) return 0;
    return (ns + 999'999) / 1'000'000;
}

namespace {

// Milliseconds left until a deadline for poll(2), rounded up, at least 0.
int poll_millis(Deadline deadline) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= Duration::zero()) return 0;
    int64_t ms = ceil_millis(left);
    // The cap, about 11.5 days, keeps the cast to int from overflowing.
    return ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms);
}

// A limit as the operator reads it: "2 s", "0.25 s".
std::string seconds_text(int64_t ms) {
    if (ms % 1000 == 0) return fmt::format("{} s", ms / 1000);
    // 250 ms is printed as "0.250" and trimmed to "0.25". As ms is no multiple of 1000 here, a
    // nonzero decimal stops the trimming before it reaches the point.
    std::string s = fmt::format("{:.3f}", static_cast<double>(ms) / 1000.0);
    while (s.back() == '0') s.pop_back();
    return s + " s";
}

// The socket's receive or send time-out in whole milliseconds; none when no
// limit is set (a blocking call that gives EAGAIN then did not time out).
std::optional<int64_t> timeout_millis(int fd, int option) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return std::nullopt;
    // Microseconds are rounded up too, so a limit below 1 ms counts as 1 ms and is not taken for
    // no limit.
    int64_t ms = static_cast<int64_t>(tv.tv_sec) * 1000 + (static_cast<int64_t>(tv.tv_usec) + 999) / 1000;
    if (ms <= 0) return std::nullopt;
    return ms;
}

IoStatus set_timeout(int fd, int option, std::optional<Duration> timeout) {
    timeval tv{};
    if (timeout) {
        // To the kernel a zero timeval means no time-out, so a zero duration is refused here.
        // Passing no duration leaves tv at zero and so lifts the limit.
        if (timeout->count() <= 0) return io_error(IoKind::InvalidInput, "cannot set a 0 duration timeout");
        int64_t ms = ceil_millis(*timeout);
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    }
    if (setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return last_os_error();
    return {};
}

}  // namespace

// ---- SocketAddr ----

SocketAddr::SocketAddr() {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage_);
    in->sin_family = AF_INET;
}

// The length is checked against the family before the copy, so a truncated address is refused, as
// is another family such as AF_UNIX.
std::optional<SocketAddr> SocketAddr::from_sockaddr(const sockaddr* sa, socklen_t len) {
    SocketAddr a;
    if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        std::memcpy(&a.storage_, sa, sizeof(sockaddr_in));
        return a;
    }
    if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        std::memcpy(&a.storage_, sa, sizeof(sockaddr_in6));
        return a;
    }
    return std::nullopt;
}

std::optional<SocketAddr> SocketAddr::from_ip(std::string_view ip, uint16_t port) {
    // inet_pton needs a terminating NUL, which a string_view does not promise. Only numeric
    // addresses pass; a host name gives nothing, which is how resolve tells the two apart.
    std::string s(ip);
    SocketAddr a;
    sockaddr_in v4{};
    if (inet_pton(AF_INET, s.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        std::memcpy(&a.storage_, &v4, sizeof v4);
        return a;
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, s.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        std::memcpy(&a.storage_, &v6, sizeof v6);
        return a;
    }
    return std::nullopt;
}

std::optional<SocketAddr> SocketAddr::parse(std::string_view text) {
    std::string_view host, port;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        // In "[::1]:80" close is 4, so the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        auto colon = text.rfind(':');
        // More than one colon without brackets is refused: in "::1" the last group would otherwise
        // be read as a port.
        if (colon == std::string_view::npos || text.find(':') != colon) return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    uint16_t p = 0;
    if (port.empty()) return std::nullopt;
    // Parsing into 16 bits makes "70000" an out-of-range error, and the check of end refuses
    // trailing characters as in "80x".
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
    auto a = from_ip(host, p);
    if (a && text.front() != '[' && a->is_ipv6()) return std::nullopt;
    if (a && text.front() == '[' && a->is_ipv4()) return std::nullopt;
    return a;
}

uint16_t SocketAddr::port() const {
    if (is_ipv6()) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
}

void SocketAddr::set_port(uint16_t port) {
    if (is_ipv6()) reinterpret_cast<sockaddr_in6*>(&storage_)->sin6_port = htons(port);
    else reinterpret_cast<sockaddr_in*>(&storage_)->sin_port = htons(port);
}

std::string SocketAddr::ip_string() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (is_ipv6()) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf, sizeof buf);
    else inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof buf);
    return buf;
}

std::string SocketAddr::to_string() const {
    if (is_ipv6()) return fmt::format("[{}]:{}", ip_string(), port());
    return fmt::format("{}:{}", ip_string(), port());
}

std::optional<uint32_t> SocketAddr::ipv4() const {
    if (!is_ipv4()) return std::nullopt;
    return ntohl(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr.s_addr);
}

std::optional<uint32_t> SocketAddr::mapped_ipv4() const {
    if (!is_ipv6()) return std::nullopt;
    const auto& a = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
    if (!IN6_IS_ADDR_V4MAPPED(&a)) return std::nullopt;
    return (uint32_t(a.s6_addr[12]) << 24) | (uint32_t(a.s6_addr[13]) << 16) | (uint32_t(a.s6_addr[14]) << 8) |
           uint32_t(a.s6_addr[15]);
}

bool SocketAddr::is_loopback() const {
    if (auto v4 = ipv4()) return (*v4 >> 24) == 127;
    const auto& a = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a);
}

bool SocketAddr::is_unspecified() const {
    if (auto v4 = ipv4()) return *v4 == 0;
    const auto& a = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
    return IN6_IS_ADDR_UNSPECIFIED(&a);
}

socklen_t SocketAddr::raw_len() const { return is_ipv6() ? sizeof(sockaddr_in6) : sizeof(sockaddr_in); }

// Compares family, port and address bytes; the IPv6 scope id and flow label play no part. An IPv4
// address and its mapped IPv6 form differ, since their families do.
bool SocketAddr::operator==(const SocketAddr& o) const {
    if (storage_.ss_family != o.storage_.ss_family || port() != o.port()) return false;
    if (is_ipv4()) return ipv4() == o.ipv4();
    const auto& a = reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr;
    const auto& b = reinterpret_cast<const sockaddr_in6*>(&o.storage_)->sin6_addr;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- Socket ----

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept
    : fd_(other.fd_),
      read_deadline_(other.read_deadline_),
      read_deadline_ms_(other.read_deadline_ms_),
      peer_name_(std::move(other.peer_name_)) {
    // Without this both objects would close the same descriptor.
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        read_deadline_ = other.read_deadline_;
        read_deadline_ms_ = other.read_deadline_ms_;
        peer_name_ = std::move(other.peer_name_);
        other.fd_ = -1;
    }
    return *this;
}

// The caller takes over the descriptor and must close it; the destructor then finds -1 and does
// nothing.
int Socket::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing, so it cannot hit a descriptor that has since been given the
    // same number.
    fd_ = -1;
}

// Both objects refer to the same kernel socket, so a time-out set or a shutdown made through one
// acts on the other as well. The read deadline lives in the object and is not carried over.
IoResult<Socket> Socket::try_clone() const {
    int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return last_os_error();
    Socket clone(fd);
    clone.peer_name_ = peer_name_;
    return clone;
}

void Socket::set_read_deadline(std::optional<Deadline> deadline) {
    read_deadline_ = deadline;
    // The length of the limit is kept for the error text only, and is at least 1 ms even when the
    // deadline has already passed.
    if (deadline) read_deadline_ms_ = std::max<int64_t>(1, ceil_millis(*deadline - std::chrono::steady_clock::now()));
}

IoError Socket::limit_error(bool reading, int64_t ms) const {
    std::string what =
        fmt::format("{} {}", reading ? "no answer within" : "the send did not finish within", seconds_text(ms));
    std::string peer = peer_name_;
    if (peer.empty()) {
        if (auto a = peer_addr(); a.ok()) peer = a->to_string();
    }
    return IoError(IoKind::WouldBlock, peer.empty() ? what : peer + ": " + what, EAGAIN);
}

IoStatus Socket::set_read_timeout(std::optional<Duration> t) { return set_timeout(fd_, SO_RCVTIMEO, t); }
IoStatus Socket::set_write_timeout(std::optional<Duration> t) { return set_timeout(fd_, SO_SNDTIMEO, t); }

IoStatus Socket::set_nodelay(bool on) {
    int v = on ? 1 : 0;
    if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return last_os_error();
    return {};
}

IoResult<SocketAddr> Socket::peer_addr() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_os_error();
    auto a = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
    if (!a) return io_error(IoKind::InvalidData, "not an IP socket address");
    return *a;
}

IoResult<SocketAddr> Socket::local_addr() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return last_os_error();
    auto a = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
    if (!a) return io_error(IoKind::InvalidData, "not an IP socket address");
    return *a;
}

IoStatus Socket::shutdown(int how) {
    if (::shutdown(fd_, how) != 0) return last_os_error();
    return {};
}

// A result of 0 for a nonzero len means that the peer has closed its side. The deadline is a point
// in time, so it bounds a series of reads together, while the kernel's time-out starts afresh with
// each recv.
IoResult<size_t> Socket::read(char* buf, size_t len) {
    for (;;) {
        if (read_deadline_) {
            pollfd p{fd_, POLLIN, 0};
            int r = ::poll(&p, 1, poll_millis(*read_deadline_));
            if (r < 0) {
                if (errno == EINTR) continue;
                return last_os_error();
            }
            if (r == 0) return limit_error(true, read_deadline_ms_);
        }
        ssize_t n = ::recv(fd_, buf, len, 0);
        if (n >= 0) return static_cast<size_t>(n);
        // Saved at once, because the getsockopt in timeout_millis may change errno.
        const int code = errno;
        if (code == EINTR) continue;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            if (auto ms = timeout_millis(fd_, SO_RCVTIMEO)) return limit_error(true, *ms);
        }
        return os_error(code);
    }
}

IoResult<size_t> Socket::write(const char* buf, size_t len) {
    for (;;) {
        // With MSG_NOSIGNAL a write to a closed connection gives EPIPE here and raises no SIGPIPE,
        // which by default ends the process.
        ssize_t n = ::send(fd_, buf, len, MSG_NOSIGNAL);
        if (n >= 0) return static_cast<size_t>(n);
        const int code = errno;
        if (code == EINTR) continue;
        if (code == EAGAIN || code == EWOULDBLOCK) {
            if (auto ms = timeout_millis(fd_, SO_SNDTIMEO)) return limit_error(false, *ms);
        }
        return os_error(code);
    }
}

// send may take only part of the bytes, so the rest is offered again. After an error some bytes
// may already be sent, and the caller is not told how many.
IoStatus Socket::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        size_t n = TRY(write(bytes.data(), bytes.size()));
        if (n == 0) return io_error(IoKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(n);
    }
    return {};
}

// One deadline, fixed at the start, covers the whole buffer however many sends it takes. As with
// write_all, a failure can leave part of the bytes sent.
IoStatus Socket::write_all_within(std::string_view bytes, Duration limit) {
    if (limit.count() <= 0) return io_error(IoKind::InvalidInput, "cannot set a 0 duration timeout");
    const Deadline deadline = std::chrono::steady_clock::now() + limit;
    while (!bytes.empty()) {
        // Waited for with poll and written without blocking, so the socket's
        // own send time-out (per write) cannot stretch the whole.
        pollfd p{fd_, POLLOUT, 0};
        int r = ::poll(&p, 1, poll_millis(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        if (r == 0) return limit_error(false, ceil_millis(limit));
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            const int code = errno;
            if (code == EINTR || code == EAGAIN || code == EWOULDBLOCK) {
                // A socket that poll called writable may still refuse the send. Without this check
                // a repeat of that could run on past the deadline, since a poll of 0 ms still
                // reports a ready socket.
                if (std::chrono::steady_clock::now() >= deadline) return limit_error(false, ceil_millis(limit));
                continue;
            }
            return os_error(code);
        }
        if (n == 0) return io_error(IoKind::WriteZero, "failed to write whole buffer");
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// ---- TcpListener ----

IoResult<TcpListener> TcpListener::bind(const SocketAddr& addr, int backlog) {
    int fd = ::socket(addr.is_ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return last_os_error();
    TcpListener l;
    // Owned from here on, so the early returns below close it. Their error is built before l is
    // destroyed, so that close cannot change the errno it reads.
    l.sock_ = Socket(fd);
    int one = 1;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT. The result
    // is not checked: a real conflict shows up in bind.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, addr.raw(), addr.raw_len()) != 0) return last_os_error();
    if (::listen(fd, backlog) != 0) return last_os_error();
    return l;
}

IoResult<std::pair<Socket, SocketAddr>> TcpListener::accept() {
    for (;;) {
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = ::accept4(sock_.fd(), reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        Socket s(fd);
        auto a = SocketAddr::from_sockaddr(reinterpret_cast<sockaddr*>(&ss), len);
        if (!a) return io_error(IoKind::InvalidData, "not an IP socket address");
        // Stored now because getpeername fails once the connection is gone, and limit_error still
        // wants a name.
        s.set_peer_name(a->to_string());
        return std::pair<Socket, SocketAddr>(std::move(s), *a);
    }
}

// ---- resolution and connect ----

IoResult<std::vector<SocketAddr>> resolve(const std::string& host, uint16_t port) {
    // A numeric address needs no lookup and so cannot wait on a name server.
    if (auto lit = SocketAddr::from_ip(host, port)) return std::vector<SocketAddr>{*lit};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string service = std::to_string(port);
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
    if (rc != 0) {
        // For EAI_SYSTEM alone the cause is in errno; the other codes have their own texts.
        if (rc == EAI_SYSTEM) return last_os_error();
        return io_error(rc == EAI_NONAME ? IoKind::NotFound : IoKind::Other, gai_strerror(rc));
    }
    std::vector<SocketAddr> out;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (auto a = SocketAddr::from_sockaddr(ai->ai_addr, ai->ai_addrlen)) out.push_back(*a);
    }
    freeaddrinfo(res);
    return out;
}

IoResult<Socket> connect_timeout(const SocketAddr& addr, Duration timeout) {
    if (timeout.count() <= 0) return io_error(IoKind::InvalidInput, "cannot set a 0 duration timeout");
    // Non-blocking, so that connect returns at once with EINPROGRESS and the wait is bounded by
    // poll, not by the kernel's own connect limit.
    int fd = ::socket(addr.is_ipv6() ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return last_os_error();
    Socket s(fd);
    if (::connect(fd, addr.raw(), addr.raw_len()) != 0) {
        if (errno != EINPROGRESS) return last_os_error();
        Deadline deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd p{fd, POLLOUT, 0};
            int r = ::poll(&p, 1, poll_millis(deadline));
            if (r < 0) {
                if (errno == EINTR) continue;
                return last_os_error();
            }
            if (r == 0) return os_error(ETIMEDOUT);
            int err = 0;
            socklen_t len = sizeof err;
            // A failed connect makes the socket writable too; only SO_ERROR tells success, 0, from
            // a failure such as ECONNREFUSED.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return last_os_error();
            if (err != 0) return os_error(err);
            break;
        }
    }
    // Back to blocking mode: otherwise a read with no data would give EAGAIN at once, and the
    // kernel time-outs would have no effect.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return last_os_error();
    s.set_peer_name(addr.to_string());
    return s;
}

}  // namespace corvane
