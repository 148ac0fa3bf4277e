// The device list and hardware test bodies with their exact answers.
#include "corvane/host/webapi_devices.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "corvane/audio/ptt/ptt.hpp"

#include "fake_hid.hpp"
#include "pty_pair.hpp"
#include "recording_lines.hpp"
#include "rigctld_ptt_peers.hpp"

namespace corvane::host::webapi {
namespace {

using namespace std::chrono_literals;
using audio::PortListEntry;
using audio::testing::answer;
using audio::testing::LineServer;
using audio::testing::silence;

// The answers below say "keyed for 1 s" even with this hold of 20 ms, so that figure is no measure
// of the hold passed in.
constexpr auto kShortHold = 20ms;

TEST(ListSerial, UsbNamesThenUsbDescriptionsThenTheRestEachInNaturalOrder) {
    struct Case {
        std::vector<PortListEntry> enumerated;
        std::vector<std::string> names;
    };
    // In the first case the usb: name leads, COM3 follows because its description begins with USB,
    // and the remaining two are ordered by number, so COM2 precedes COM10 although plain text
    // order would reverse them.
    const Case cases[] = {
        {{{"COM10", ""}, {"COM2", ""}, {"usb:1a86:7523", "USB 1a86:7523"}, {"COM3", "USB Serial"}},
         {"usb:1a86:7523", "COM3", "COM2", "COM10"}},
        {{{"COM1", "Communications Port"}, {"COM10", "USB-SERIAL"}, {"COM2", "USB-SERIAL"}}, {"COM2", "COM10", "COM1"}},
        {{{"/dev/ttyUSB10", "USB x"}, {"/dev/ttyUSB9", "USB y"}, {"/dev/ttyACM0", "USB z"}},
         {"/dev/ttyACM0", "/dev/ttyUSB9", "/dev/ttyUSB10"}},
        // equal keys keep the order of enumeration
        {{{"COM4", "b"}, {"COM4", "a"}}, {"COM4", "COM4"}},
        // a digit run past 64 bits is above every number, below every letter
        {{{"COM99999999999999999999999", ""}, {"COMx", ""}, {"COM18446744073709551615", ""}},
         {"COM18446744073709551615", "COM99999999999999999999999", "COMx"}},
        {{{"COM", ""}, {"COM1", ""}, {"1", ""}}, {"1", "COM", "COM1"}},
        {{{"usb", "PCI"}, {"  USB:0403:6001", ""}}, {"  USB:0403:6001", "usb"}},
    };
    for (const auto& c : cases) {
        auto ports = c.enumerated;
        sort_serial_naturally(ports);
        std::vector<std::string> names;
        names.reserve(ports.size());
        for (const auto& p : ports) names.push_back(p.name);
        EXPECT_EQ(names, c.names);
    }
    // The table compares names only, and two entries called COM4 look alike there. Their
    // descriptions show that the first one enumerated stays first.
    std::vector<PortListEntry> equal{{"COM4", "b"}, {"COM4", "a"}};
    sort_serial_naturally(equal);
    EXPECT_EQ(equal[0].description, "b");
}

// Replaces the real serial port: the opener builds a SerialPtt over lines that record each change,
// and the test reads the changes back from the shared log.
struct SerialOpen {
    std::shared_ptr<audio::testing::LineLog> log = std::make_shared<audio::testing::LineLog>();
    SerialPttOpener opener() {
        // The lambda holds its own shared_ptr to the log, so the opener stays usable whatever
        // happens to this object.
        return [log = log](const std::string& port, audio::SerialLine line, bool invert) {
            return audio::SerialPtt::over(port, std::make_unique<audio::testing::RecordingLines>(log), line, invert, 0,
                                          0);
        };
    }
};

TEST(TestSerial, KeysTheChosenLineWithTheOtherHeldLow) {
    struct Case {
        const char* line;
        bool invert;
        const char* answer;
        std::vector<std::string> sets;  // open (released), other low, key, release, drop
    };
    // Only the exact lower-case "dtr" selects DTR; "DTR" and the empty string fall back to RTS.
    // Inverting swaps the levels of the keyed line alone: in the rts case RTS high is released and
    // RTS low is keyed, while DTR is still held low.
    const Case cases[] = {
        {"dtr", false, "COM3: DTR keyed for 1 s", {"DTR low", "RTS low", "DTR high", "DTR low", "DTR low"}},
        {"rts", true, "COM3: RTS keyed for 1 s", {"RTS high", "DTR low", "RTS low", "RTS high", "RTS high"}},
        {"DTR", false, "COM3: RTS keyed for 1 s", {"RTS low", "DTR low", "RTS high", "RTS low", "RTS low"}},
        {"", false, "COM3: RTS keyed for 1 s", {"RTS low", "DTR low", "RTS high", "RTS low", "RTS low"}},
    };
    for (const auto& c : cases) {
        // A new log for each case, as the comparison covers everything recorded since the open.
        SerialOpen s;
        auto r = test_serial("COM3", c.line, c.invert, kShortHold, s.opener());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.answer);
        EXPECT_EQ(s.log->sets, c.sets) << c.line;
    }
}

TEST(TestSerial, ReportsTheStepThatFailed) {
    // A pseudo-terminal opens like a serial port but has no modem control lines, so the failure
    // comes from setting a line and not from opening the port.
    audio::testing::PtyPair pty;
    struct Case {
        std::string port;
        std::string error;
    };
    const Case cases[] = {
        {"/nonexistent/ttyUSB9", "/nonexistent/ttyUSB9: No such file or directory (os error 2)"},
        {pty.path, pty.path + ": Inappropriate ioctl for device (os error 25)"},
        {"usb:1a86:7523", "usb:1a86:7523: USB devices by usb:VVVV:PPPP are not reachable on this platform"},
    };
    for (const auto& c : cases) {
        // No opener is passed, so this goes through the real way of opening a port.
        auto r = test_serial(c.port, "rts", false, kShortHold);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(TestSerial, AFailedKeyAnswersAtOnceAndTheDropStillReleases) {
    SerialOpen s;
    auto opener = s.opener();
    auto failing_after_open = [&](const std::string& port, audio::SerialLine line, bool invert) {
        auto ptt = opener(port, line, invert);
        // Switched on only after the open has returned, so that the two line changes of the open
        // are made normally and the key is the first to fail.
        s.log->fail = true;
        return ptt;
    };
    // With a hold of 10 s, waiting in spite of the failed key would show as a very slow test.
    auto r = test_serial("COM3", "rts", false, 10s, failing_after_open);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "COM3: the line that does not key: Input/output error (os error 5)");
    // The failed key leaves no "RTS high" entry. The first two entries are from the open, and the
    // last is the release made when the object is dropped.
    EXPECT_EQ(s.log->sets, (std::vector<std::string>{"RTS low", "DTR low", "RTS low"}));
}

TEST(TestSerial, AKeyedTestIsReleasedByTheFailurePathToo) {
    SerialOpen s;
    // The test runs on its own thread with a hold of 2 s, which leaves this thread time to see the
    // line keyed and to release it from outside.
    std::thread test([&] { EXPECT_TRUE(test_serial("COM3", "rts", false, 2s, s.opener()).ok()); });
    // Uses seen() because the other thread may be recording at the same moment.
    auto keyed = [&] {
        auto sets = s.log->seen();
        return !sets.empty() && sets.back() == "RTS high";
    };
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!keyed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(keyed());
    audio::release_all_ptts();  // what a crash on any thread runs
    // Has to be read while the hold is still running, since the release and the drop of the test
    // itself add further entries later.
    EXPECT_EQ(s.log->seen(), (std::vector<std::string>{"RTS low", "DTR low", "RTS high", "RTS low"}));
    test.join();
}

TEST(TestCm108, AnswersAndReports) {
    using Report = std::vector<std::uint8_t>;
    const audio::HidDeviceEntry card{"/dev/hidraw1", 0x0d8c, 0x0012, "USB Audio Device", false};
    // The two reports differ in the third byte only, which is 0 when released and 4 when keyed for
    // this pin.
    const Report off{0, 0, 0, 4, 0}, on{0, 0, 4, 4, 0};
    struct Case {
        bool key;
        int refuse_after;
        bool ok;
        const char* text;
        std::vector<Report> reports;
    };
    // The number is how many reports the device takes before it refuses; -1 means it never does.
    // With 1, the released report sent first gets through and the key fails. With 2, the key gets
    // through as well and the unkey fails. Refused reports are not in the log.
    const Case cases[] = {
        {false, -1, true, "/dev/hidraw1: GPIO3 released", {off, off}},
        {true, -1, true, "/dev/hidraw1: GPIO3 keyed for 1 s", {off, on, off, off}},
        {true, 1, false, "key: HID report: Broken pipe", {off}},
        {true, 2, false, "unkey: HID report: Broken pipe", {off, on}},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<audio::testing::HidLog>();
        log->refuse_writes_after = c.refuse_after;
        audio::testing::FakeHid hid({card}, log);
        auto r = test_cm108("", 3, c.key, kShortHold, hid);
        ASSERT_EQ(r.ok(), c.ok) << c.text;
        EXPECT_EQ(c.ok ? *r : r.error(), c.text);
        std::vector<Report> reports;
        for (const auto& w : log->writes) reports.push_back(w.second);
        EXPECT_EQ(reports, c.reports) << c.text;
    }
    auto log = std::make_shared<audio::testing::HidLog>();
    audio::testing::FakeHid hid({card}, log);
    // The pin is checked before any device is touched, so the log must show that nothing was
    // opened.
    auto pin = test_cm108("", 9, true, kShortHold, hid);
    EXPECT_EQ(pin.error(), "GPIO 9 (1-8)");
    EXPECT_TRUE(log->opened.empty());
}

TEST(TestRigctld, AgainstRigctldReportsTheFrequencyAndKeysTheRig) {
    audio::testing::RigctldPeer peer;
    ASSERT_TRUE(peer.ready()) << "rigctld did not start";
    const std::regex report(R"(rigctld answered: frequency 145000000 Hz, round trip \d+\.\d ms)");
    auto plain = test_rigctld(peer.addr(), false, kShortHold);
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_TRUE(std::regex_match(*plain, report)) << *plain;
    peer.settle();
    auto keyed = test_rigctld(peer.addr(), true, kShortHold);
    ASSERT_TRUE(keyed.ok()) << keyed.error();
    EXPECT_TRUE(std::regex_match(*keyed, std::regex(R"(rigctld answered: .* ms; keyed for 1 s)"))) << *keyed;
    peer.settle();
    // Asks over a new connection whether the rig is still keyed. The answer "0" shows that the
    // test really released it, which its own text could not prove.
    auto probe = audio::RigctldPtt::open(peer.addr(), 0, 0);
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(*(*probe)->request("t", true), "0");
}

TEST(TestRigctld, WhatTheServerSaysAndWhatItIsSent) {
    struct Case {
        const char* name;
        bool key;
        std::function<audio::testing::Reply(const std::string&)> server;
        bool ok;
        std::string text;                // the answer's or error's regular expression
        std::vector<std::string> lines;  // every line the server received
    };
    // Builds a server that answers "f" with the given text and everything else with success. Since
    // the text is passed through as it stands, it can also be an RPRT error in place of a
    // frequency.
    auto rprt0 = [](const char* freq) {
        return [freq](const std::string& l) { return answer(l == "f" ? std::string(freq) + "\n" : "RPRT 0\n"); };
    };
    const Case cases[] = {
        {"frequency only",
         false,
         rprt0("14074000"),
         true,
         R"(rigctld answered: frequency 14074000 Hz, round trip \d+\.\d ms)",
         {"f"}},
        // rigctld's report that the radio did not answer is no frequency.
        {"an RPRT answer to f is its error",
         false,
         rprt0("RPRT -11"),
         false,
         R"(127\.0\.0\.1:\d+: rigctld f: RPRT -11)",
         {"f"}},
        // Another server on the port does not pass for rigctld.
        {"an answer to f that is no frequency",
         true,
         [](const std::string&) { return answer("hello I am not rigctld\n"); },
         false,
         R"(127\.0\.0\.1:\d+: the answer "hello I am not rigctld" to "f" is not rigctld's \(a frequency in Hz\))",
         {"f"}},
        {"an answer to T 1 that is not rigctld's",
         true,
         [](const std::string& l) { return answer(l == "f" ? "7074000\n" : "hello\n"); },
         false,
         R"(key: rigctld T 1: the answer "hello" is not rigctld's \(RPRT and a number\))",
         {"f", "T 1", "T 0"}},
        {"keyed", true, rprt0("14074000"), true, R"(rigctld answered: .*; keyed for 1 s)", {"f", "T 1", "T 0"}},
        {"T 1 refused: T 0 all the same",
         true,
         [](const std::string& l) {
             // Only the key is refused, so the release sent after it succeeds and the lines end
             // with a single "T 0".
             return answer(l == "T 1" ? "RPRT -1\n" : l == "f" ? "7074000\n" : "RPRT 0\n");
         },
         false,
         "key: rigctld T 1: RPRT -1",
         {"f", "T 1", "T 0"}},
        // The key may have keyed: the release goes out behind it on the same
        // connection (here its answer is taken as the key's, which this
        // server never sent), and the drop sends it once more.
        {"T 1 unanswered: not confirmed, T 0 behind it",
         true,
         [](const std::string& l) { return l == "T 1" ? silence() : answer(l == "f" ? "7074000\n" : "RPRT 0\n"); },
         false,
         R"(key not confirmed: 127\.0\.0\.1:\d+: no answer within 1 s: release failed: .+)",
         {"f", "T 1", "T 0", "T 0"}},
        // The drop tries again: the registered wrapper's release; a line still
        // not released stays registered, for the exit to release.
        {"T 0 refused: the drop sends it again",
         true,
         [](const std::string& l) {
             // Every release is refused, the one after the hold and the one from the drop, so "T
             // 0" appears twice.
             return answer(l == "T 0" ? "RPRT -9\n" : l == "f" ? "7074000\n" : "RPRT 0\n");
         },
         false,
         "unkey: rigctld T 0: RPRT -9",
         {"f", "T 1", "T 0", "T 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineServer server([&](const std::string& line, int) { return c.server(line); });
        auto r = test_rigctld(server.addr(), c.key, kShortHold, {2s, 1s});  // 1 s: the silent case's wait
        ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? *r : r.error());
        // regex_match needs the whole text to fit, so extra words before or after the expected
        // answer would fail the case.
        EXPECT_TRUE(std::regex_match(c.ok ? *r : r.error(), std::regex(c.text))) << (r.ok() ? *r : r.error());
        // The server reads on its own time, so the last line may arrive after the call has
        // returned. Waiting for the expected number first keeps the exact comparison below from
        // running too early.
        EXPECT_TRUE(server.wait_lines([&](const auto& l) { return l.size() >= c.lines.size(); }));
        EXPECT_EQ(server.lines(), c.lines);
    }
}

TEST(TestRigctld, AServerThatIsNotThereIsNamed) {
    std::string refused;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of the block,
        // which leaves an address where nothing answers.
        auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
        refused = l->local_addr()->to_string();
    }
    // A key is requested, but the failed connection must be reported first, so the error names the
    // address and has no "key:" prefix.
    auto r = test_rigctld(refused, true, kShortHold, {1s, 300ms});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), refused + ": Connection refused (os error 111)");
}

}  // namespace
}  // namespace corvane::host::webapi
