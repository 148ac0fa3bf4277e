/*
 * Reads a whole file into memory as text, and fails on a system error, on too many bytes or on
 * invalid UTF-8.
 */
#include "text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "corvane/base/text.hpp"
#include "corvane/host/config_value.hpp"

namespace corvane::host {

IoResult<std::string> read_text_file(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return last_os_error();
    std::string out;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Taken before close, which may overwrite errno.
            IoError e = last_os_error();
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Tested after each chunk, so the text never exceeds the limit by more than one buffer.
        if (out.size() > kMaxConfigTextBytes) {
            ::close(fd);
            return io_error(IoKind::InvalidData,
                            fmt::format("the file is larger than {} KiB", kMaxConfigTextBytes / 1024));
        }
    }
    ::close(fd);
    if (!text::valid_utf8(out)) return io_error(IoKind::InvalidData, "stream did not contain valid UTF-8");
    return out;
}

}  // namespace corvane::host
