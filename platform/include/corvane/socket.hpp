// TCP sockets with owned descriptors, time-outs and deadlines. Every send uses
// MSG_NOSIGNAL, so a peer that goes away is an error value, never SIGPIPE.
// Socket time-outs are durations above zero: Linux reads a zero time-out as
// "no limit", so a zero asked for is refused instead of silently meaning forever.
//
// A read or write that ends on its time-out or deadline says so here, once,
// for every caller: "127.0.0.1:4532: no answer within 2 s" or
// "127.0.0.1:8320: the send did not finish within 2 s" (the peer's name, what
// did not happen, the limit), of the kind "would block".
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/io_error.hpp"

namespace corvane {

using Duration = std::chrono::nanoseconds;
using Deadline = std::chrono::steady_clock::time_point;

// Whole milliseconds of a duration, rounded up (1 ns gives 1 ms).
int64_t ceil_millis(Duration d);

// An IPv4 or IPv6 socket address.
class SocketAddr {
public:
    SocketAddr();
    static std::optional<SocketAddr> from_sockaddr(const sockaddr* sa, socklen_t len);
    // "127.0.0.1:8320", "[::1]:8320" (IPv6 in brackets, scope id not accepted).
    static std::optional<SocketAddr> parse(std::string_view text);
    // An address literal ("127.0.0.1", "::1") with a port.
    static std::optional<SocketAddr> from_ip(std::string_view ip, uint16_t port);

    bool is_ipv4() const { return storage_.ss_family == AF_INET; }
    bool is_ipv6() const { return storage_.ss_family == AF_INET6; }
    uint16_t port() const;
    void set_port(uint16_t port);
    // The IP in its usual text form (IPv6 compressed as RFC 5952 writes it).
    std::string ip_string() const;
    // ip:port, IPv6 in brackets.
    std::string to_string() const;

    // 127.0.0.0/8 or ::1 (an IPv4-mapped address is not loopback here).
    bool is_loopback() const;
    // 0.0.0.0 or ::
    bool is_unspecified() const;
    // The IPv4 address inside ::ffff:a.b.c.d, in host order.
    std::optional<uint32_t> mapped_ipv4() const;
    // The IPv4 address in host order when this is IPv4.
    std::optional<uint32_t> ipv4() const;

    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t raw_len() const;

    bool operator==(const SocketAddr& other) const;

private:
    sockaddr_storage storage_{};
};

// A source of bytes; a socket, or a buffer in tests and fuzz targets.
class ByteReader {
public:
    virtual ~ByteReader() = default;
    // At most `len` bytes; 0 means the end of the stream.
    virtual IoResult<size_t> read(char* buf, size_t len) = 0;
};

// An owned TCP socket descriptor; closed when dropped.
class Socket : public ByteReader {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() override;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    int release();
    void close();

    // A second descriptor of the same socket (options and shutdown are shared).
    IoResult<Socket> try_clone() const;

    // Receive and send time-outs; nullopt removes the limit; zero is refused.
    IoStatus set_read_timeout(std::optional<Duration> timeout);
    IoStatus set_write_timeout(std::optional<Duration> timeout);
    IoStatus set_nodelay(bool on);
    IoResult<SocketAddr> peer_addr() const;
    IoResult<SocketAddr> local_addr() const;
    // Wakes every blocked read and write on every descriptor of the socket.
    IoStatus shutdown(int how = SHUT_RDWR);

    // A deadline for reads on this descriptor only: a read waits at most until
    // then, whatever the socket's receive time-out; past it reads fail as a
    // receive time-out does (would block). nullopt lifts it.
    void set_read_deadline(std::optional<Deadline> deadline);
    std::optional<Deadline> read_deadline() const { return read_deadline_; }

    // The name the time-out texts give the peer: the address connected to or
    // accepted from, or the name the caller dialled ("localhost:8320").
    // Copied to a clone.
    void set_peer_name(std::string name) { peer_name_ = std::move(name); }
    const std::string& peer_name() const { return peer_name_; }

    IoResult<size_t> read(char* buf, size_t len) override;
    IoResult<size_t> write(const char* buf, size_t len);
    // Writes everything; interrupted writes are retried, a write of zero bytes
    // is the "write zero" failure. Each write waits up to the send time-out.
    IoStatus write_all(std::string_view bytes);
    // Writes everything within one limit for the whole, however the peer
    // takes it (the send time-out bounds each write, not the sum). Past the
    // limit part of the bytes may have gone out. Zero is refused.
    IoStatus write_all_within(std::string_view bytes, Duration limit);

private:
    // The time-out text of a read or write that ended on a limit of `ms`.
    IoError limit_error(bool reading, int64_t ms) const;

    int fd_ = -1;
    std::optional<Deadline> read_deadline_;
    int64_t read_deadline_ms_ = 0;  // the deadline as a limit, for its text
    std::string peer_name_;
};

class TcpListener {
public:
    TcpListener() = default;
    // Binds with SO_REUSEADDR and listens.
    static IoResult<TcpListener> bind(const SocketAddr& addr, int backlog = 128);
    IoResult<std::pair<Socket, SocketAddr>> accept();
    IoResult<SocketAddr> local_addr() const { return sock_.local_addr(); }
    Socket& socket() { return sock_; }
    bool valid() const { return sock_.valid(); }

private:
    Socket sock_;
};

// Resolves host and port with the system resolver, in its order. An address
// literal is taken as it is. Failures carry the resolver's text (no os code).
IoResult<std::vector<SocketAddr>> resolve(const std::string& host, uint16_t port);

// Connects within the time-out (zero is refused); a connect that does not
// finish in time is "Connection timed out (os error 110)". The socket's peer
// name is the address.
IoResult<Socket> connect_timeout(const SocketAddr& addr, Duration timeout);

}  // namespace corvane
