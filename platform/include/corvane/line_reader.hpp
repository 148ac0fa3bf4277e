// Reading a child's output pipe line by line. A line is every byte up to the
// next line feed; the line feed and one carriage return before it are
// removed; the last line may end without one. A line that grows past
// `max_line` bytes without a line feed is handed on in chunks (cut on a
// character boundary), so a child that never writes a line feed cannot make
// this program's memory grow.
//
// At the first line that is not valid UTF-8 the reader stops handing lines
// on but keeps reading and dropping to the end: closing the pipe instead
// would kill the child with SIGPIPE at its next write.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

inline constexpr std::size_t kPipeBufferBytes = 8192;
inline constexpr std::size_t kMaxOutputLine = 64 * 1024;

// Reads `fd` to its end (or a read error); `on_line` gets each valid line.
void relay_lines(int fd, const std::function<void(std::string line)>& on_line, std::size_t max_line = kMaxOutputLine);

// Reads `fd` to its end and drops what it reads.
void drain_pipe(int fd);

// Splits a byte stream into lines as `relay_lines` does; pure, for the
// readers above and their tests.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line = kMaxOutputLine) : max_(max_line) {}
    // Feeds bytes; `on_line` gets every line completed (or cut) by them.
    void feed(const char* data, std::size_t len, const std::function<void(std::string)>& on_line);
    // The end of the stream: the pending bytes, if any, as the last line.
    void finish(const std::function<void(std::string)>& on_line);

private:
    void emit(std::string&& line, const std::function<void(std::string)>& on_line);
    std::size_t max_;
    std::string pending_;
};

}  // namespace corvane
