/*
 * Tests how raw bytes become lines, first through the splitter alone and then through a relay that
 * reads a real pipe. In the pipe tests a second thread writes while the test's own thread relays,
 * and the write end must be closed for the relay to see the end of the stream.
 */
#include "corvane/line_reader.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace corvane {
namespace {

// Feeds the bytes in pieces of at most chunk, which must not be zero or the loop would not
// advance. The final finish hands out a last line that has no line feed.
std::vector<std::string> split(const std::string& bytes, size_t chunk, size_t max_line = kMaxOutputLine) {
    LineSplitter s(max_line);
    std::vector<std::string> out;
    auto take = [&](std::string l) { out.push_back(std::move(l)); };
    for (size_t i = 0; i < bytes.size(); i += chunk) s.feed(bytes.data() + i, std::min(chunk, bytes.size() - i), take);
    s.finish(take);
    return out;
}

TEST(LineSplitter, Table) {
    using V = std::vector<std::string>;
    struct Case {
        std::string bytes;
        V lines;
        size_t max_line = kMaxOutputLine;
    } cases[] = {
        {"a\nb\n", {"a", "b"}},
        {"crlf\r\n", {"crlf"}},
        {"two cr\r\r\n", {"two cr\r"}},  // only one carriage return goes
        {"last without end", {"last without end"}},
        {"last cr\r", {"last cr\r"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"abcdefgh\n", {"abc", "def", "gh"}, 3},
        // A cut never falls inside a character: "é" is two bytes.
        {"ab\xc3\xa9z\n", {"ab", "\xc3\xa9z"}, 3},
    };
    // One byte at a time parts "\r\n" and the two bytes of "é" across feeds; size plus one gives
    // everything in a single feed. The lines must not depend on it.
    for (const auto& c : cases)
        for (size_t chunk : {size_t(1), size_t(5), c.bytes.size() + 1})
            EXPECT_EQ(split(c.bytes, chunk, c.max_line), c.lines) << c.bytes << " chunk " << chunk;
}

TEST(RelayLines, StopsAtInvalidUtf8ButDrainsToTheEnd) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([w = fds[1]] {
        std::string data = "good\nbad \xff\n";
        // Far more than a pipe holds: the writer only finishes if the reader keeps reading.
        for (int i = 0; i < 2000; ++i) data += "after the bad line, still read\n";
        size_t done = 0;
        // A write to a pipe may take only part of the data, so the loop resumes at done.
        while (done < data.size()) {
            ssize_t n = ::write(w, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(w);
    });
    std::vector<std::string> got;
    relay_lines(fds[0], [&](const std::string& l) { got.push_back(l); });
    writer.join();
    ::close(fds[0]);
    // The line with the invalid byte is not delivered, nor is the valid text after it.
    EXPECT_EQ(got, std::vector<std::string>{"good"});
}

TEST(RelayLines, AHugeLineWithoutLineFeedArrivesInBoundedChunks) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // 8 MiB, sent as 128 blocks of 65536 bytes.
    constexpr size_t total = 8 * 1024 * 1024;
    std::thread writer([w = fds[1]] {
        std::string block(65536, 'x');
        for (size_t sent = 0; sent < total; sent += block.size())
            if (::write(w, block.data(), block.size()) <= 0) break;
        ::close(w);
    });
    size_t longest = 0, sum = 0;
    relay_lines(fds[0], [&](const std::string& l) {
        longest = std::max(longest, l.size());
        sum += l.size();
    });
    // Had the relay stopped reading early, the writer would stay blocked on a full pipe and this
    // join would hang.
    writer.join();
    ::close(fds[0]);
    // Equal sums show that the cuts neither lose nor add a byte.
    EXPECT_EQ(sum, total);
    EXPECT_LE(longest, kMaxOutputLine);
}

}  // namespace
}  // namespace corvane
