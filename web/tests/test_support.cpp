#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

namespace corvane::web::testing {

TcpListener local_listener() {
    auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    EXPECT_TRUE(l.ok()) << l.error();
    return std::move(l).value();
}

Socket raw_connect(const SocketAddr& addr) {
    auto s = connect_timeout(addr, std::chrono::seconds(2));
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? std::move(s).value() : Socket();
}

std::string read_until_close(Socket& s, std::chrono::milliseconds limit) {
    std::string out;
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
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string tests_dir() { return CORVANE_WEB_TESTS_DIR; }

}  // namespace corvane::web::testing
