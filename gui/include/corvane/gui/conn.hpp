// `Conn`: the engine status link. It holds the engine address the operator
// chose, keeps a WebSocket open on `/ws` of it from a thread of its own, and
// passes every status message to the page as "status-msg", beside its own
// link state {"addr","error","type":"conn","up"}. After a failure it tries
// again every 2 s for as long as it is the current connection.
//
// Created empty (no address, generation 0). Every connect and disconnect adds
// one to the generation of its `LinkSlot`; a status thread works for the
// generation it was started with and ends, silently, at its next check once
// that is no longer current.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/link_slot.hpp"
#include "corvane/socket.hpp"

namespace corvane::web {
struct WsConnectError;
}

namespace corvane::gui {

struct ConnTimings {
    Duration connect_timeout = std::chrono::seconds(2);  // connect and handshake
    std::chrono::milliseconds wait_step{100};            // between generation checks
    int wait_steps = 20;                                 // steps before the next attempt
    // A frame is written on the main thread under the lock: an engine that
    // stops reading may hold the window this long at most, for the whole
    // frame however the engine takes it.
    Duration send_timeout = std::chrono::seconds(2);
};

// The largest message the engine reads from a client (its WebSocket server's
// limit); a larger one would end the link, so it is refused before sending.
inline constexpr std::uint64_t kEngineMessageLimit = 1048576;

class Conn : public std::enable_shared_from_this<Conn> {
public:
    explicit Conn(ConnTimings timings = {}) : timings_(timings) {}

    // Replaces any link by a new one to `address` (trimmed), reported later
    // through "status-msg". Never fails; an unreachable engine is retried.
    void connect(std::shared_ptr<AppHandle> shell, std::string_view address);
    // Ends the link (a close frame 1000 when it is up), forgets the address
    // and reports the link down with error null.
    void disconnect(AppHandle& shell);
    // The stored address, also while the link is down; "not connected to an
    // engine" when there is none.
    Result<std::string> address() const;
    // One compact JSON text frame on the live link, within the frame's time
    // limit; "not connected to corvane" without one, and a message over
    // kEngineMessageLimit is refused unsent. A frame that could not be
    // written whole leaves the stream unusable, so the link is then cut (and
    // made again by its thread); until then requests are not connected.
    Status send(const nlohmann::json& value);

    std::uint64_t generation() const { return slot_.generation(); }
    // A link is up at this moment.
    bool link_up() const { return slot_.held(); }

    // Status threads not yet ended, retired ones included.
    int threads_alive() const { return slot_.threads_alive(); }

private:
    friend class ConnStatusLoop;

    ConnTimings timings_;
    // Its socket is the write side of the live link, a second descriptor.
    LinkSlot slot_;
    std::string addr_ GUARDED_BY(slot_.mu);  // empty: no address
};

// The link-state message, keys sorted: {"addr","error","type":"conn","up"}.
nlohmann::json link_state(bool up, std::string_view address, std::optional<std::string> error);
void emit_link_state(AppHandle& shell, bool up, std::string_view address, std::optional<std::string> error);

// The operator's text for a failed connect or handshake to `address`.
std::string describe_connect_error(std::string_view address, const web::WsConnectError& failure);

}  // namespace corvane::gui
