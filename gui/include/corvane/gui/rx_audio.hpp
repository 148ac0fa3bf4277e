// `RxAudio`: the received-audio stream. The engine streams what it receives
// over a second WebSocket on its status port, `/audio` (16-bit little-endian
// mono at 16 kHz); `start` opens it for the status link's address and a
// reader thread passes every binary message to the page's channel unchanged,
// until a stop, a newer start, the engine's end or the page going away.
//
// Created stopped (generation 0). Every start and every stop adds one to the
// generation of its `LinkSlot`; a reader works for the generation its start
// produced and, once that is no longer current, drops what it reads and ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "corvane/base/result.hpp"
#include "corvane/gui/channel.hpp"
#include "corvane/gui/link_slot.hpp"

namespace corvane::web {
struct WsClient;
}

namespace corvane::gui {

class Conn;

struct RxAudioTimings {
    Duration connect_timeout = std::chrono::seconds(2);  // connect and handshake
    // The close frame of a stop is written under the lock on the main thread.
    Duration close_timeout = std::chrono::seconds(2);
};

class RxAudio : public std::enable_shared_from_this<RxAudio> {
public:
    explicit RxAudio(RxAudioTimings timings = {}) : timings_(timings) {}

    // Opens `/audio` of the link's address and streams it into `channel`. A
    // failed start leaves a running stream running; a successful one stops it
    // first. Errors: "not connected to an engine", the address's parse error,
    // "<addr> does not stream its received audio (an older engine, or the
    // demo)" for a 404, else the status link's connect texts.
    Status start(const Conn& conn, std::shared_ptr<BinaryChannel> channel);
    // Ends the stream with a close frame 1000. Never fails; once it returns
    // the channel gets nothing more.
    void stop();

    std::uint64_t generation() const { return slot_.generation(); }
    // A stream's handle is held: it runs, or its end has not been seen yet.
    bool streaming() const { return slot_.held(); }
    // Reader threads not yet ended, retired ones included.
    int readers_alive() const { return slot_.threads_alive(); }

private:
    void read_stream(web::WsClient& client, BinaryChannel& channel, std::uint64_t gen);
    void end_stream(web::WsClient& client, std::uint64_t gen);

    RxAudioTimings timings_;
    // Its lock is also held while a frame is handed to the channel (which
    // only queues it), so that nothing reaches the page after a stop has
    // returned.
    LinkSlot slot_;
};

}  // namespace corvane::gui
