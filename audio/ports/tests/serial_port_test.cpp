// The termios port and the CAT line over it, on a pty.
#include "corvane/audio/ports/serial_port.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include "corvane/audio/ports/serial_cat_port.hpp"
#include "pty_pair.hpp"

namespace corvane::audio {
namespace {

using namespace std::chrono_literals;

// The settings are read back from the tty itself, so the test sees what the kernel took and not
// what open asked for.
TEST(SerialPort, OpensExclusiveRawAndKeepsTheLinesAtClose) {
    testing::PtyPair pty;
    auto port = SerialPort::open(pty.path, 9600, 100ms);
    ASSERT_TRUE(port.ok()) << port.error();
    int excl = 0;
    ASSERT_EQ(ioctl(port->fd(), TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1) << "another program must not open the keying port beside us";
    termios tio{};
    ASSERT_EQ(tcgetattr(port->fd(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & HUPCL, 0u) << "closing must not drop RTS and DTR";
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
}

// 12345 has no entry in speed_of, and the rate is checked before the path is opened.
TEST(SerialPort, RefusesAnUnknownRate) {
    testing::PtyPair pty;
    auto port = SerialPort::open(pty.path, 12345, 100ms);
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error(), "unsupported baud rate 12345");
}

TEST(ComPort, CarriesBytesBothWaysAndReadsNothingAsZero) {
    testing::PtyPair pty;
    auto cat = open_com_port(pty.path);
    ASSERT_TRUE(cat.ok()) << cat.error();

    char buf[64];
    auto start = std::chrono::steady_clock::now();
    auto none = cat->reader->read(buf, sizeof buf);
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(*none, 0u);
    // The CAT time-out is 20 ms; a bound of 15 allows for timer rounding and still shows that the
    // read waited.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 15ms) << "waits its short time-out first";

    ASSERT_TRUE(cat->writer->write_all(";ID;").ok());
    std::string got;
    // One deadline serves the three loops below. Bytes may come in pieces, so the first two gather
    // until the full text is there.
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (got.size() < 4 && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = ::read(pty.far, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, ";ID;");

    ASSERT_EQ(::write(pty.far, "ID020;", 6), 6);
    std::string answer;
    while (answer.size() < 6 && std::chrono::steady_clock::now() < deadline) {
        auto n = cat->reader->read(buf, sizeof buf);
        ASSERT_TRUE(n.ok());
        // A read that timed out gives 0, which adds nothing, and the loop asks again.
        answer.append(buf, *n);
    }
    EXPECT_EQ(answer, "ID020;");

    EXPECT_TRUE(cat->writer->pending().ok());
    EXPECT_TRUE(cat->writer->discard().ok());

    pty.close_far();
    // Starts as a success so that the loop runs; a read may still give 0 before the closing shows,
    // and the first failure ends it.
    IoResult<size_t> closed = size_t{0};
    while (closed.ok() && std::chrono::steady_clock::now() < deadline) closed = cat->reader->read(buf, sizeof buf);
    ASSERT_FALSE(closed.ok());
    // Read errors come without the port's name, unlike those of open_com_port.
    EXPECT_EQ(closed.error(), "serial port closed");
    EXPECT_EQ(closed.kind(), IoKind::UnexpectedEof);
}

// The added blank makes a path that does not exist, which shows that the name is not trimmed; in
// the message it stands before the colon.
TEST(ComPort, TheNameIsUsedAsGivenAndLeadsTheError) {
    testing::PtyPair pty;
    auto spaced = open_com_port(pty.path + " ");
    ASSERT_FALSE(spaced.ok());
    EXPECT_EQ(spaced.error(), pty.path + " : No such file or directory (os error 2)");
}

}  // namespace
}  // namespace corvane::audio
