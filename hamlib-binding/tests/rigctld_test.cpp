// The binding's error texts against a real peer: Hamlib's network client
// talking to rigctld serving the dummy rig.
#include <gtest/gtest.h>
#include <hamlib/rig.h>

#include <chrono>
#include <string>

#include "corvane/hamlib_binding/error.hpp"
#include "corvane/hamlib_binding/global.hpp"
#include "rigctld_peer.hpp"

namespace corvane::hamlib_binding {
namespace {

class Rigctld : public ::testing::Test {
protected:
    // Generous for a loaded machine; a lost peer is found at once, not by these.
    static constexpr std::chrono::milliseconds kReplyLimit{5000};
    void SetUp() override {
        auto why = peer_.start();
        ASSERT_EQ(why, "");
        port_ = peer_.port();
    }
    void TearDown() override {
        if (rig_ != nullptr) {
            rig_close(rig_);
            auto held = hamlib_lock();
            rig_cleanup(rig_);
        }
        stop_peer();
    }
    void stop_peer() { peer_.stop(); }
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
    testing::RigctldPeer peer_;
    int port_ = 0;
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
