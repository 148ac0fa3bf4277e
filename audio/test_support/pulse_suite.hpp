// The fixture of a suite that runs against the test server of
// pulse_fixture.hpp: the server answers before every test, and what a test
// did to it (paused, ended, the receive PCM taken out of the list) is undone
// after it, so that the next test finds it as the first one did.
//
//     class AudioCmd : public corvane::audio::testing::PulseSuite {};
//     TEST_F(AudioCmd, ...) { ... "corvane_tx" ... }
#pragma once

#include <gtest/gtest.h>

#include "pulse_fixture.hpp"

namespace corvane::audio::testing {

class PulseSuite : public ::testing::Test {
protected:
    void SetUp() override {
        auto& pa = pulse();
        if (pa.pid() <= 0) pa.start();
        ASSERT_TRUE(pa.ready()) << pa.problem();
    }
    void TearDown() override {
        auto& pa = pulse();
        pa.resume();
        pa.write_asoundrc(true);
        if (pa.pid() <= 0) pa.start();
    }
};

}  // namespace corvane::audio::testing
