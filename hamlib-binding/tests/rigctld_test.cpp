// The binding's error texts against a real peer: Hamlib's network client
// talking to rigctld serving the dummy rig.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hamlib/rig.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "corvane/hamlib_binding/error.hpp"
#include "corvane/hamlib_binding/global.hpp"

extern char** environ;

namespace corvane::hamlib_binding {
namespace {

// A loopback port that no other process is handed while rigctld starts: the
// socket is bound with SO_REUSEADDR and never listens, so rigctld (which sets
// SO_REUSEADDR too) can still bind and listen on the port.
struct PortHold {
    PortHold() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    ~PortHold() { close(fd); }
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;
    int fd = -1;
    int port = 0;
};

bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(s);
    return ok;
}

class Rigctld : public ::testing::Test {
protected:
    // Generous for a loaded machine; a lost peer is found at once, not by these.
    static constexpr std::chrono::seconds kStartLimit{20};
    static constexpr std::chrono::milliseconds kReplyLimit{5000};
    void SetUp() override {
        PortHold hold;
        port_ = hold.port;
        std::string port = std::to_string(port_);
        const char* argv[] = {"rigctld", "-m", "1", "-T", "127.0.0.1", "-t", port.c_str(), nullptr};
        posix_spawn_file_actions_t quiet;  // rigctld's own chatter stays out of the test log
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "rigctld", &quiet, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(rc, 0);
        auto deadline = std::chrono::steady_clock::now() + kStartLimit;
        while (!accepts(port_)) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                FAIL() << "rigctld ended before it listened";
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "rigctld did not listen";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void TearDown() override {
        if (rig_ != nullptr) {
            rig_close(rig_);
            auto held = hamlib_lock();
            rig_cleanup(rig_);
        }
        stop_peer();
    }
    void stop_peer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    RIG* open_network_rig() {
        std::string path = "127.0.0.1:" + std::to_string(port_);
        {
            auto held = hamlib_lock();
            rig_ = rig_init(2);
            if (rig_ == nullptr) return nullptr;
            rig_set_conf(rig_, rig_token_lookup(rig_, "rig_pathname"), path.c_str());
            rig_set_conf(rig_, rig_token_lookup(rig_, "timeout"), std::to_string(kReplyLimit.count()).c_str());
            rig_set_conf(rig_, rig_token_lookup(rig_, "retry"), "0");
        }
        return rig_;
    }
    int port_ = 0;
    pid_t pid_ = -1;
    RIG* rig_ = nullptr;
};

TEST_F(Rigctld, ReadsThroughThePeerThenReportsItsLossInOneLine) {
    RIG* rig = open_network_rig();
    ASSERT_NE(rig, nullptr);
    ASSERT_TRUE(check_status(rig_open(rig), "open").ok());
    rig_set_cache_timeout_ms(rig, HAMLIB_CACHE_ALL, 0);  // every read goes to the peer
    freq_t freq = 0;
    ASSERT_TRUE(check_status(rig_get_freq(rig, RIG_VFO_CURR, &freq), "get frequency").ok());
    EXPECT_EQ(freq, 145000000.0);

    stop_peer();
    auto r = check_status(rig_get_freq(rig, RIG_VFO_CURR, &freq), "get frequency");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("get frequency: ", 0), 0u) << r.error();
    EXPECT_EQ(r.error().find('\n'), std::string::npos) << r.error();
    EXPECT_EQ(r.error().back(), ')') << r.error();
}

}  // namespace
}  // namespace corvane::hamlib_binding
