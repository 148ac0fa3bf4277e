/*
 * Cuts the bytes read from a descriptor into lines and hands each to a callback. The read loop
 * feeds whatever arrives into a splitter, which keeps an unfinished line in pending_ from one feed
 * to the next; at end of input or on a read error the remainder is handed on too. A second loop
 * only reads and discards until the pipe ends.
 */
#include "corvane/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "corvane/base/text.hpp"

namespace corvane {

void LineSplitter::emit(std::string&& line, const std::function<void(std::string)>& on_line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on_line(std::move(line));
}

void LineSplitter::feed(const char* data, std::size_t len, const std::function<void(std::string)>& on_line) {
    std::size_t i = 0;
    while (i < len) {
        const void* nl = std::memchr(data + i, '\n', len - i);
        std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - data) : len;
        pending_.append(data + i, end - i);
        i = end;
        // Hand on full chunks of a line grown too long, never cutting inside a
        // character (move back over continuation bytes).
        while (pending_.size() > max_) {
            std::size_t cut = max_;
            // With max_ 4 and a two-byte character at bytes 3 and 4, pending_[4] is a continuation
            // byte, so cut drops to 3 and the character stays whole in pending_. Three steps are
            // enough, as a UTF-8 character has at most four bytes.
            for (int k = 0; k < 3 && cut > 1 && (static_cast<unsigned char>(pending_[cut]) & 0xc0) == 0x80; ++k) --cut;
            std::string chunk = pending_.substr(0, cut);
            pending_.erase(0, cut);
            on_line(std::move(chunk));
        }
        if (nl) {
            ++i;
            emit(std::move(pending_), on_line);
            pending_.clear();
        }
    }
}

void LineSplitter::finish(const std::function<void(std::string)>& on_line) {
    if (pending_.empty()) return;
    // A last line without a line feed keeps a trailing carriage return.
    on_line(std::move(pending_));
    pending_.clear();
}

void relay_lines(int fd, const std::function<void(std::string)>& on_line, std::size_t max_line) {
    LineSplitter split(max_line);
    bool relaying = true;
    auto take = [&](std::string line) {
        if (!relaying) return;
        if (!text::valid_utf8(line)) {
            // The first line that is not UTF-8 ends the relaying for good, but the loop below
            // reads on, so that the writer does not block on a full pipe.
            relaying = false;
            return;
        }
        on_line(std::move(line));
    };
    char buf[kPipeBufferBytes];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (relaying) split.feed(buf, static_cast<std::size_t>(n), take);
    }
    if (relaying) split.finish(take);
}

void drain_pipe(int fd) {
    char buf[kPipeBufferBytes];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
}

}  // namespace corvane
