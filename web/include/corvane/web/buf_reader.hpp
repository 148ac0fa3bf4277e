// A buffered reader over a byte source (a socket, or a text in tests). Whoever
// continues on a connection after a request or a handshake reads through the
// same reader, since its buffer may already hold the peer's next bytes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/socket.hpp"

namespace corvane::web {

class BufReader : public ByteReader {
public:
    static constexpr size_t kCapacity = 8192;

    explicit BufReader(std::unique_ptr<ByteReader> inner, size_t capacity = kCapacity);
    BufReader(BufReader&&) = default;
    BufReader& operator=(BufReader&&) = default;

    ByteReader& inner() { return *inner_; }
    // The socket under the reader, when it reads a socket.
    Socket* socket() { return dynamic_cast<Socket*>(inner_.get()); }

    // Buffered bytes first; a large read with an empty buffer goes straight through.
    IoResult<size_t> read(char* buf, size_t len) override;
    // Appends bytes up to and including `delim`, but at most `max` bytes; the
    // count appended, 0 at the end of the stream.
    IoResult<size_t> read_until(char delim, std::string& out, size_t max);
    // Exactly len bytes; the end of the stream first is "unexpected end of file".
    IoStatus read_exact(char* buf, size_t len);
    // Reads until the end of the stream, failing once more than `max` bytes came.
    IoStatus read_to_end(std::string& out, size_t max);

    std::string_view buffered() const { return {buf_.data() + pos_, end_ - pos_}; }

private:
    IoStatus fill();

    std::unique_ptr<ByteReader> inner_;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
};

// A byte source over a fixed text, delivered in pieces of at most `chunk`
// bytes (tests and fuzz targets use it to split reads).
class StringReader : public ByteReader {
public:
    explicit StringReader(std::string data, size_t chunk = SIZE_MAX)
        : data_(std::move(data)), chunk_(chunk ? chunk : 1) {}
    IoResult<size_t> read(char* buf, size_t len) override;

private:
    std::string data_;
    size_t pos_ = 0;
    size_t chunk_;
};

}  // namespace corvane::web
