// The binary channel a page hands to a command: bytes pushed into it arrive at
// the page as one ArrayBuffer per send, in order.
#pragma once

#include <cstdint>
#include <span>

namespace corvane::gui {

class BinaryChannel {
public:
    virtual ~BinaryChannel() = default;
    // False once the page that made the channel is gone (reloaded, closed).
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace corvane::gui
