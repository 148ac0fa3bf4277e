/*
 * Supplies the far ends that web tests talk to: raw sockets, shell children read through a pipe, a
 * server for one request, and a WebSocket echo loop. Setup failures are reported through gtest
 * expectations, which do not stop the caller. OneShotServer does its exchange on its own thread
 * and shares the request text with the test under a mutex. Its destructor, like that of
 * PeerProcess, blocks until the other side's work has ended.
 */
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "corvane/base/text.hpp"

#include "corvane/web/ws_frame.hpp"
#include "corvane/web/ws_handshake.hpp"

namespace corvane::web::testing {

// Port 0 lets the system pick a free port, so tests running side by side do not collide; the
// chosen one is read back with local_addr().
TcpListener local_listener() {
    auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    EXPECT_TRUE(l.ok()) << l.error();
    return std::move(l).value();
}

// A failed connect is recorded as a test failure and gives a default Socket, so the caller still
// runs on.
Socket raw_connect(const SocketAddr& addr) {
    auto s = connect_timeout(addr, std::chrono::seconds(2));
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? std::move(s).value() : Socket();
}

std::string read_until_close(Socket& s, std::chrono::milliseconds limit) {
    std::string out;
    // The deadline is one point in time set before the loop, so it limits the whole read and not
    // each call. Running into it looks the same as a close: the bytes received so far are
    // returned.
    s.set_read_deadline(std::chrono::steady_clock::now() + limit);
    char buf[4096];
    for (;;) {
        auto n = s.read(buf, sizeof buf);
        if (!n.ok() || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

std::string exchange(const SocketAddr& addr, const std::string& bytes) {
    Socket s = raw_connect(addr);
    EXPECT_TRUE(s.write_all(bytes).ok());
    return read_until_close(s);
}

CommandResult run_command(const std::string& command) {
    CommandResult r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    // A child ended by a signal has no exit status and counts as -1, like one that could not be
    // started.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string tests_dir() { return CORVANE_WEB_TESTS_DIR; }

PeerProcess::PeerProcess(const std::string& command, int timeout_s) {
    // The prefix and the redirection bind to a single simple command. In "a | b" the time limit
    // would cover just a, and the error output of b alone would be merged. When the limit passes,
    // timeout itself exits with 124.
    std::string full = "timeout " + std::to_string(timeout_s) + " " + command + " 2>&1";
    pipe_ = popen(full.c_str(), "r");
    EXPECT_NE(pipe_, nullptr) << command;
}

PeerProcess::~PeerProcess() { wait(); }

std::string PeerProcess::read_line() {
    std::string line;
    if (!pipe_) return line;
    // An int keeps EOF apart from the byte 0xff, which a char could confuse with it.
    int c;
    while ((c = fgetc(pipe_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return line;
}

std::string PeerProcess::read_rest() {
    std::string out;
    if (!pipe_) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe_)) > 0) out.append(buf, n);
    return out;
}

int PeerProcess::wait() {
    if (pipe_) {
        // The output is drained before pclose(), since closing the pipe early could kill a child
        // that is still writing and change its exit status. Clearing pipe_ afterwards lets the
        // destructor call wait() again and just get the stored status.
        read_rest();
        int st = pclose(pipe_);
        pipe_ = nullptr;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    return status_;
}

OneShotServer::OneShotServer(std::function<std::string(const std::string&)> answer, bool keep_open)
    : listener_(local_listener()), addr_(*listener_.local_addr()) {
    // The thread starts in the constructor's body, when each member is built. In the initialiser
    // list it could run before mu_ and request_, which are declared after thread_.
    thread_ = std::thread([this, answer = std::move(answer), keep_open] {
        auto accepted = listener_.accept();
        if (!accepted.ok()) return;
        Socket& s = accepted->first;
        s.set_read_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
        std::string got;
        char buf[4096];
        // The head, then the body it announces: a client may send them in
        // separate writes, and the test compares the request whole.
        auto complete = [&got] {
            // Lower-casing the head makes the header name match in any case, and the leading line
            // break ties it to the start of a line. 17 is the length of the searched text, line
            // break included. For "POST / HTTP/1.1" with "Content-Length: 3", end is 34 and the
            // request is complete at 34 + 4 + 3 = 41 bytes.
            size_t end = got.find("\r\n\r\n");
            if (end == std::string::npos) return false;
            std::string head = text::ascii_lower(std::string_view(got).substr(0, end));
            size_t at = head.find("\r\ncontent-length:");
            if (at == std::string::npos) return true;
            size_t length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
            return got.size() >= end + 4 + length;
        };
        while (!complete()) {
            auto n = s.read(buf, sizeof buf);
            if (!n.ok() || *n == 0) break;
            got.append(buf, *n);
        }
        {
            // The request is stored before the answer goes out, so a test that has received the
            // answer can already read it with request().
            std::lock_guard l(mu_);
            request_ = got;
        }
        (void)s.write_all(answer(got));
        if (keep_open) {
            // Until the client goes away (or the deadline), so the client sees no end of stream.
            s.set_read_deadline(std::chrono::steady_clock::now() + std::chrono::seconds(5));
            while (true) {
                auto n = s.read(buf, sizeof buf);
                if (!n.ok() || *n == 0) break;
            }
        }
    });
}

OneShotServer::~OneShotServer() {
    (void)listener_.socket().shutdown();
    // The thread uses this object's members, so it must end before they are destroyed. Without the
    // shutdown above, a thread still in accept() would block this join if no client came.
    if (thread_.joinable()) thread_.join();
}

std::string OneShotServer::request() {
    std::lock_guard l(mu_);
    return request_;
}

void serve_ws_echo(const HttpRequest& req, HttpConnection conn) {
    auto accepted = ws_accept(req);
    // The handshake yields either a refusal to send as an ordinary response or the raw bytes that
    // switch the connection to WebSocket.
    if (auto* refusal = std::get_if<HttpResponse>(&accepted)) {
        respond(conn, req, *refusal);
        return;
    }
    if (!conn.writer.write_all(std::get<std::string>(accepted)).ok()) return;
    (void)conn.writer.set_read_timeout(std::nullopt);
    // Kept outside the loop so that what the reader holds carries over from one message to the
    // next.
    WsReaderState state;
    for (;;) {
        auto m = read_ws_message(*conn.reader, state, kWsServerSide);
        if (!m.ok()) return;
        std::string frame;
        switch (m->kind) {
            case WsKind::Text: frame = encode_ws_frame(ws_op::kText, m->data); break;
            case WsKind::Binary: frame = encode_ws_frame(ws_op::kBinary, m->data); break;
            case WsKind::Ping: frame = encode_ws_frame(ws_op::kPong, m->data); break;
            // An unasked pong needs no answer, so the write after the switch is skipped.
            case WsKind::Pong: continue;
            // A close payload starts with the code as two bytes, high byte first: 0x03e8 is 3 *
            // 256 + 232 = 1000.
            case WsKind::Close:
                (void)conn.writer.write_all(encode_ws_frame(ws_op::kClose, std::string("\x03\xe8", 2)));
                return;
        }
        if (!conn.writer.write_all(frame).ok()) return;
    }
}

}  // namespace corvane::web::testing
