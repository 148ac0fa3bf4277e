/*
 * Buffers a byte source for line-wise and exact reads. The unread bytes are those from pos_ up to
 * end_; when the two meet, the next read refills the buffer or bypasses it. A read of 0 bytes
 * means the end of the stream, and the helpers build on that.
 */
#include "corvane/web/buf_reader.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace corvane::web {

// A zero capacity becomes 1, since a zero-length read would look like the end of the stream.
BufReader::BufReader(std::unique_ptr<ByteReader> inner, size_t capacity)
    : inner_(std::move(inner)), buf_(capacity ? capacity : 1) {}

IoStatus BufReader::fill() {
    // Emptied before the read, so a failed read leaves no stale bytes to be served again.
    pos_ = 0;
    end_ = 0;
    end_ = TRY(inner_->read(buf_.data(), buf_.size()));
    return {};
}

IoResult<size_t> BufReader::read(char* out, size_t len) {
    if (len == 0) return size_t{0};
    if (pos_ == end_) {
        // A large request with nothing buffered goes straight to the source and saves a copy.
        if (len >= buf_.size()) return inner_->read(out, len);
        TRY(fill());
        if (end_ == 0) return size_t{0};
    }
    size_t n = std::min(len, end_ - pos_);
    std::memcpy(out, buf_.data() + pos_, n);
    pos_ += n;
    return n;
}

// Appends up to and including the delimiter, or stops at max or the stream's end. With "ab\ncd"
// and max 2 it appends "ab" and returns 2, so callers must look at the last byte to know whether a
// line is whole.
IoResult<size_t> BufReader::read_until(char delim, std::string& out, size_t max) {
    size_t total = 0;
    while (total < max) {
        if (pos_ == end_) {
            TRY(fill());
            if (end_ == 0) break;
        }
        size_t avail = std::min(end_ - pos_, max - total);
        const char* start = buf_.data() + pos_;
        const void* hit = std::memchr(start, delim, avail);
        size_t take = hit ? static_cast<size_t>(static_cast<const char*>(hit) - start) + 1 : avail;
        out.append(start, take);
        pos_ += take;
        total += take;
        if (hit) break;
    }
    return total;
}

IoStatus BufReader::read_exact(char* out, size_t len) {
    for (size_t got = 0; got < len;) {
        size_t n = TRY(read(out + got, len - got));
        if (n == 0)
            return io_error(IoKind::UnexpectedEof, fmt::format("the stream ended early ({} of {} bytes)", got, len));
        got += n;
    }
    return {};
}

IoStatus BufReader::read_to_end(std::string& out, size_t max) {
    char chunk[8192];
    for (;;) {
        size_t n = TRY(read(chunk, sizeof chunk));
        if (n == 0) return {};
        // Counts what out held on entry too; exactly max bytes are still accepted.
        if (out.size() + n > max)
            return io_error(IoKind::InvalidData, "the answer is longer than " + std::to_string(max) + " bytes");
        out.append(chunk, n);
    }
}

IoResult<size_t> StringReader::read(char* buf, size_t len) {
    size_t n = std::min({len, data_.size() - pos_, chunk_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

}  // namespace corvane::web
