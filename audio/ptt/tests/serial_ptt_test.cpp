// Serial-line push-to-talk: the line levels through a recording seam (ptys
// have no modem lines), and the real termios path on a pty.
#include "corvane/audio/ptt/serial_ptt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "corvane/log/log.hpp"
#include "pty_pair.hpp"
#include "recording_lines.hpp"

namespace corvane::audio {
namespace {

using testing::LineLog;
using testing::RecordingLines;
using Sets = std::vector<std::string>;

TEST(SerialPtt, KeyingLineIsKeyedXorInvertFromOpeningToDrop) {
    struct Case {
        SerialLine line;
        bool invert;
        Sets expected;  // open, key, release, other line high, drop
    };
    const Case cases[] = {
        {SerialLine::Rts, false, {"RTS low", "RTS high", "RTS low", "DTR high", "RTS low"}},
        {SerialLine::Rts, true, {"RTS high", "RTS low", "RTS high", "DTR high", "RTS high"}},
        {SerialLine::Dtr, false, {"DTR low", "DTR high", "DTR low", "RTS high", "DTR low"}},
        {SerialLine::Dtr, true, {"DTR high", "DTR low", "DTR high", "RTS high", "DTR high"}},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<LineLog>();
        auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(log), c.line, c.invert, 0, 0);
        ASSERT_TRUE(ptt.ok());
        ASSERT_TRUE((*ptt)->key(true).ok());
        ASSERT_TRUE((*ptt)->key(false).ok());
        ASSERT_TRUE((*ptt)->set_line(true).ok());
        ptt->reset();
        EXPECT_EQ(log->sets, c.expected) << serial_line_name(c.line) << " invert " << c.invert;
    }
}

// What the kernel does with the lines once nothing of this process runs (a
// SIGKILL, the out-of-memory killer): HUPCL drops both at close, which
// releases a line keyed high and would key an inverted one. The settings are
// read on a descriptor held beside the port's, since a pty refuses the line
// control and so the opening fails after making them.
TEST(SerialPtt, OnlyANonInvertedKeyingPortIsReleasedByTheKernelAtClose) {
    for (bool invert : {false, true}) {
        testing::PtyPair pty;
        int held = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        auto ptt = SerialPtt::open(pty.path, SerialLine::Rts, invert, 0, 0);
        EXPECT_FALSE(ptt.ok()) << "a pty has no modem lines";
        termios tio{};
        ASSERT_EQ(tcgetattr(held, &tio), 0);
        EXPECT_EQ((tio.c_cflag & HUPCL) != 0, !invert) << "invert " << invert;
        ::close(held);
    }
}

TEST(SerialPtt, AFailedReleaseAtOpeningFailsIt) {
    auto log = std::make_shared<LineLog>();
    log->fail = true;
    auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(log), SerialLine::Rts, true, 0, 0);
    ASSERT_FALSE(ptt.ok());
    EXPECT_EQ(ptt.error(), "Input/output error (os error 5)");
    EXPECT_EQ(log->sets, (Sets{"RTS high", "RTS high"})) << "one more release attempt as it goes";
}

TEST(SerialPtt, ADropAfterAFailedKeyStillReleases) {
    auto log = std::make_shared<LineLog>();
    auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(log), SerialLine::Dtr, false, 0, 0);
    ASSERT_TRUE(ptt.ok());
    log->fail = true;
    EXPECT_FALSE((*ptt)->key(true).ok());
    ptt->reset();
    EXPECT_EQ(log->sets, (Sets{"DTR low", "DTR high", "DTR low"}));
}

TEST(SerialPtt, DroppingAKeyedRegisteredOneReleasesTheLineTwice) {
    auto log = std::make_shared<LineLog>();
    auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(log), SerialLine::Rts, false, 0.05, 0.02);
    ASSERT_TRUE(ptt.ok());
    auto watched = register_ptt(std::move(ptt).value(), 1);
    ASSERT_TRUE(watched.ok());
    EXPECT_EQ((*watched)->describe(), "serial COM3 Rts (lead 0.050 s, tail 0.020 s), max 1 s");
    ASSERT_TRUE((*watched)->key(true).ok());
    watched->reset();
    // opening, key, the wrapper's release, the method's own release
    EXPECT_EQ(log->sets, (Sets{"RTS low", "RTS high", "RTS low", "RTS low"}));
}

TEST(SerialPtt, TheWatchdogReleasesALineKeyedPastItsLimitWithOneWarning) {
    log::Capture logs;
    auto log = std::make_shared<LineLog>();
    auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(log), SerialLine::Rts, false, 0.05, 0.02);
    ASSERT_TRUE(ptt.ok());
    auto watched = *register_ptt(std::move(ptt).value(), 1);
    ASSERT_TRUE(watched->key(true).ok());
    const std::string warning =
        "ptt: keyed longer than 1 s (ptt.max): released serial COM3 Rts (lead 0.050 s, tail 0.020 s)";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!logs.contains(warning) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(logs.contains(warning));
    // The log line follows the release, so the line's record is complete here.
    EXPECT_EQ(log->seen(), (Sets{"RTS low", "RTS high", "RTS low"}));  // under its lock: the watchdog wrote it
    EXPECT_FALSE(watched->keyed());
}

TEST(SerialPtt, Describes) {
    struct Case {
        SerialLine line;
        bool invert;
        double lead, tail;
        const char* text;
    };
    const Case cases[] = {
        {SerialLine::Rts, true, 0.05, 0.02, "serial COM3 Rts inverted (lead 0.050 s, tail 0.020 s)"},
        {SerialLine::Dtr, false, 0, 0.25, "serial COM3 Dtr (lead 0.000 s, tail 0.250 s)"},
    };
    for (const auto& c : cases) {
        auto ptt = SerialPtt::over("COM3", std::make_unique<RecordingLines>(std::make_shared<LineLog>()), c.line,
                                   c.invert, c.lead, c.tail);
        EXPECT_EQ((*ptt)->describe(), c.text);
        EXPECT_EQ(*(*ptt)->status(), c.text);
        EXPECT_EQ((*ptt)->latency(), 0);
    }
}

TEST(SerialPtt, UsbNamesTakeTheUsbPathEveryOtherNameTheSystemPort) {
    struct Case {
        const char* name;
        const char* error;
    };
    const Case cases[] = {
        {"usb:1a86:7523", "USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        {"USB:1A86:7523", "USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        {"  usb:1a86:7523", "USB devices by usb:VVVV:PPPP are not reachable on this platform"},
        // The address is read before the missing facility is noticed.
        {"usb:1a86 ", "usb:1a86: a USB device is usb:VVVV:PPPP"},
        {"usb", "No such file or directory (os error 2)"},
        {"/nonexistent/ttyUSB9", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto ptt = SerialPtt::open(c.name, SerialLine::Rts, false, 0, 0);
        ASSERT_FALSE(ptt.ok()) << c.name;
        EXPECT_EQ(ptt.error(), c.error) << c.name;
    }
}

TEST(SerialPtt, APortWithoutModemLinesFailsAtOpening) {
    testing::PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    auto ptt = SerialPtt::open(pty.path, SerialLine::Rts, false, 0, 0);
    ASSERT_FALSE(ptt.ok());
    EXPECT_EQ(ptt.error(), "Inappropriate ioctl for device (os error 25)");
}

}  // namespace
}  // namespace corvane::audio
