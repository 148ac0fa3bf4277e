// The rig test: its sentence as a table, and whole runs against the dummy
// rig in-process, against rigctld, and against a peer that never answers.
#include "corvane/audio/rig/hamlib_check.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <hamlib/rig.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "corvane/log/log.hpp"
#include "rig_clones.hpp"
#include "rigctld_peer.hpp"

namespace corvane::audio {
namespace {

TEST(RigStateSentence, ByTable) {
    struct Case {
        double offset;
        RigStateReading r;
        const char* sentence;
    } cases[] = {
        {0,
         {7074000, "PKTUSB", 3000, std::nullopt, 0.1234, 2.5, 0, ""},
         "R answered: 7.074.000 MHz PKTUSB 3000 Hz; CAT round trip 0.1 ms (frequency and mode read in 2 ms)"},
        {0,
         {14074000, "USB", 0, RIG_VFO_A, 12.35, 40, 0, ""},
         "R answered: 14.074.000 MHz USB, VFO A; CAT round trip 12.3 ms (frequency and mode read in 40 ms)"},
        {-0.4,
         {145000000, "FM", 1, RIG_VFO_CURR, 0, 0, 0, ""},
         "R answered: 145.000.000 MHz FM 1 Hz, VFO current; CAT round trip 0.0 ms (frequency and mode read in 0 ms)"},
        {120,
         {7074000, "PKTUSB", 2400, RIG_VFO_B, 1, 3, 0, ""},
         "R answered: 7.074.000 MHz (offset +120 Hz) PKTUSB 2400 Hz, VFO B; CAT round trip 1.0 ms (frequency and mode "
         "read in 3 ms)"},
    };
    for (const auto& c : cases) EXPECT_EQ(rig_state_sentence("R", c.offset, c.r), c.sentence);
}

RigSetup setup_of(std::uint32_t model, std::string port = "") {
    RigSetup s;
    s.model = model;
    s.port = std::move(port);
    return s;
}

// Times vary; the rest of the sentence is exact.
void expect_sentence(const Result<std::string>& r, const std::string& head) {
    ASSERT_TRUE(r.ok()) << r.error();
    std::regex tail(R"(; CAT round trip \d+\.\d ms \(frequency and mode read in \d+ ms\)$)");
    EXPECT_EQ(r->rfind(head + ";", 0), 0u) << *r;
    EXPECT_TRUE(std::regex_search(*r, tail)) << *r;
}

TEST(ReadRigState, TheDummyWithoutVfo) {
    auto opened = rig_open_configure(setup_of(6));
    ASSERT_TRUE(opened.ok()) << opened.error();
    auto reading = read_rig_state(*opened);
    ASSERT_TRUE(reading.ok()) << reading.error();
    EXPECT_EQ(reading->freq_hz, 145000000.0);
    EXPECT_EQ(reading->mode, "FM");
    EXPECT_FALSE(reading->vfo.has_value());
    EXPECT_GT(reading->updated, 0);
    expect_sentence(reading->sentence, "Hamlib Dummy No VFO answered: 145.000.000 MHz FM 15000 Hz");

    // A closed rig is opened again first.
    ASSERT_TRUE(opened->rig.close().ok());
    EXPECT_TRUE(read_rig_state(*opened).ok());
}

// A radio whose frequency answers once and then no more, and which cannot
// read its PTT: the round trips fall back to the frequency and fail with it.
int frequency_reads = 0;
extern "C" int frequency_once(RIG*, vfo_t, freq_t* hz) {
    if (frequency_reads++ > 0) return -RIG_ETIMEOUT;
    *hz = 7074000;
    return RIG_OK;
}
extern "C" int ptt_unreadable(RIG*, vfo_t, ptt_t*) { return -RIG_EIO; }

TEST(ReadRigState, TheRoundTripsFallBackToTheFrequency) {
    hamlib_binding::testing::register_clone(
        999601, "Frequency once",
        [](rig_caps& c) {
            c.get_ptt = ptt_unreadable;
            c.get_freq = frequency_once;
        },
        6);
    auto opened = rig_open_configure(setup_of(999601));
    ASSERT_TRUE(opened.ok()) << opened.error();
    frequency_reads = 0;
    auto reading = read_rig_state(*opened);
    ASSERT_FALSE(reading.ok());
    EXPECT_EQ(reading.error(), "get frequency: Communication timed out (-5)");
    EXPECT_EQ(frequency_reads, 2);  // the first read, then the first round trip's fallback
}

TEST(RunRigTest, InProcessDummy) {
    expect_sentence(run_rig_test(setup_of(6)), "Hamlib Dummy No VFO answered: 145.000.000 MHz FM 15000 Hz");
    auto refused = run_rig_test(setup_of(1));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "Hamlib Dummy: Hamlib has no CAT PTT for this model; key it by RTS or DTR (ptt.hamlib_ptt)");
}

TEST(RunRigTest, ThroughRigctld) {
    hamlib_binding::testing::RigctldPeer peer;
    ASSERT_EQ(peer.start({"-P", "RIG"}), "");
    std::string title = "Hamlib NET rigctl on " + peer.address();
    auto setup = setup_of(2, peer.address());
    setup.conf = {{"timeout", "5000"}, {"retry", "0"}};
    // The sentence names the model; the errors name the rig with its port.
    expect_sentence(run_rig_test(setup), "Hamlib NET rigctl answered: 145.000.000 MHz FM 15000 Hz, VFO A");

    peer.stop();
    auto gone = run_rig_test(setup);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), title + ": open: IO error (-6)");
}

// A peer that takes the connection and never answers: the test gives up at
// its open limit while Hamlib still waits, and leaves the thread, which is
// stuck in Hamlib past the close limit, running with an error line.
TEST(RunRigTest, GivesUpAtTheOpenLimit) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(s, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string where = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    auto setup = setup_of(2, where);
    setup.conf = {{"timeout", "3000"}, {"retry", "0"}};
    RigTestLimits limits;
    limits.open = std::chrono::milliseconds(1000);
    limits.close = std::chrono::milliseconds(200);
    log::Capture cap;
    auto start = std::chrono::steady_clock::now();
    auto r = run_rig_test(setup, limits);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Hamlib NET rigctl on " + where + ": no answer within 1 s");
    EXPECT_LT(took, std::chrono::milliseconds(2900));  // before Hamlib's own time-out
    EXPECT_TRUE(cap.contains("rig: Hamlib NET rigctl on " + where +
                             ": the rig thread did not end within 0.2 s (a Hamlib call not returning): left running, "
                             "port not closed"));
    close(s);
}

}  // namespace
}  // namespace corvane::audio
