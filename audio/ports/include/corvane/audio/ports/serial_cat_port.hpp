// A byte line to a transceiver's CAT port: a reader and a writer on the same
// open port, so one thread can wait for answers while another writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "corvane/io_error.hpp"

namespace corvane::audio {

class CatReader {
public:
    virtual ~CatReader() = default;
    // 0 bytes after the port's short time-out (20 ms) when nothing came; the
    // far end gone is "serial port closed" (unexpected end).
    virtual IoResult<size_t> read(char* buf, size_t len) = 0;
};

class CatWriter {
public:
    virtual ~CatWriter() = default;
    virtual IoStatus write_all(std::string_view bytes) = 0;
    // Bytes still queued in the driver.
    virtual IoResult<size_t> pending() = 0;
    // Drops what the driver still holds.
    virtual IoStatus discard() = 0;
};

struct CatPort {
    std::unique_ptr<CatReader> reader;
    std::unique_ptr<CatWriter> writer;
};

// A system serial port (the name exactly as given, untrimmed) at 115200 8N1,
// no flow control, 20 ms time-out, DTR on and RTS off (their failures are
// ignored: a port without modem lines still talks). The error is
// "{name}: {system text}".
IoResult<CatPort> open_com_port(const std::string& name);

}  // namespace corvane::audio
