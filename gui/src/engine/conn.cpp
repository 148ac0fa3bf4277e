/*
 * Keeps one WebSocket link to an engine's status port and tells the page its state in "status-msg"
 * events of type "conn". connect and disconnect each advance the slot's generation, which retires
 * the status thread of the earlier link; the new thread runs ConnStatusLoop, which dials, relays
 * and retries. The address, the generation and the socket are shared under slot_.mu, so that send
 * can write on the socket the loop put there.
 */
#include "corvane/gui/conn.hpp"

#include <fmt/format.h>

#include "conn_status_loop.hpp"
#include "corvane/base/json_text.hpp"
#include "corvane/base/text.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/ws_client.hpp"

namespace corvane::gui {

static_assert(kEngineMessageLimit == web::kWsServerSide.max_message, "the engine reads clients as our server does");

nlohmann::json link_state(bool up, std::string_view address, std::optional<std::string> error) {
    nlohmann::json msg = nlohmann::json::object();
    msg["addr"] = std::string(address);
    msg["error"] = error ? nlohmann::json(*error) : nlohmann::json(nullptr);
    msg["type"] = "conn";
    msg["up"] = up;
    return msg;
}

void emit_link_state(AppHandle& shell, bool up, std::string_view address, std::optional<std::string> error) {
    emit_json(shell, "status-msg", link_state(up, address, std::move(error)));
}

std::string describe_connect_error(std::string_view address, const web::WsConnectError& failure) {
    if (const auto* io = failure.io()) {
        if (io->kind == IoKind::ConnectionRefused)
            return fmt::format(
                "nothing answers at {}: is the engine running, with its status port on "
                "(host.status_port; 0 turns it off)?",
                address);
        return context(address, *io).text;
    }
    // Without an I/O failure the peer did answer, with an HTTP status in place of the WebSocket
    // upgrade.
    const auto* http = failure.http();
    switch (http->status) {
        case 401: return fmt::format("{} needs its token: connect to http://{}/?token=TOKEN", address, address);
        case 403: return fmt::format("{} refused this app: {}", address, text::trim(http->body));
        default:
            return fmt::format(
                "{} answered HTTP {}: not a Corvane status port (an engine older than its web interface, or "
                "another program)",
                address, http->status);
    }
}

void Conn::connect(std::shared_ptr<AppHandle> shell, std::string_view address) {
    std::uint64_t gen;
    {
        // Generation and address change in one locked step: the old thread checks the generation
        // under the same lock, so it never takes the new address for its own.
        MutexLock lock(slot_.mu);
        gen = slot_.advance();
        addr_ = std::string(text::trim(address));
        // No close frame: the old link is simply cut, which also wakes the
        // old thread's blocked read.
        slot_.cut();
    }
    // The thread shares ownership of the shell and of this Conn, so both outlive it. If another
    // connect comes before it first runs, its gen is already stale and the loop returns at once.
    auto started = slot_.spawn("corvane-conn", [shell = std::move(shell), self = shared_from_this(), gen] {
        ConnStatusLoop(shell, self, gen).run();
    });
    if (!started.ok()) CV_ERROR("corvane::gui", "the status link thread did not start: {}", started.error());
}

void Conn::disconnect(AppHandle& shell) {
    std::string old;
    {
        MutexLock lock(slot_.mu);
        slot_.advance();
        slot_.close(timings_.send_timeout);
        old = std::move(addr_);
        // A moved-from string has no promised content; address() relies on an empty one meaning
        // "not connected".
        addr_.clear();
    }
    emit_link_state(shell, false, old, std::nullopt);
}

Result<std::string> Conn::address() const {
    MutexLock lock(slot_.mu);
    // The address stays set while the loop waits between attempts, so this can succeed while send
    // finds no socket.
    if (addr_.empty()) return fail("not connected to an engine");
    return addr_;
}

Status Conn::send(const nlohmann::json& value) {
    std::string text = json_text(value);
    MutexLock lock(slot_.mu);
    Socket& link = slot_.socket();
    if (!link.valid()) return fail("not connected to corvane");
    if (text.size() > kEngineMessageLimit)
        return fail(fmt::format("the message is {} bytes, more than the engine takes ({} bytes); nothing was sent",
                                text.size(), kEngineMessageLimit));
    // Sent under the lock because the status thread answers pings on the same socket: two frames
    // must not mix.
    auto sent = web::ws_send_masked(link, web::ws_op::kText, text, timings_.send_timeout);
    if (!sent.ok()) {
        // Part of the frame may have gone out; whatever followed would be
        // misread. The status thread sees the end and links again; the
        // requests meanwhile find no link rather than a broken pipe.
        slot_.cut();
        return fail(sent.error());
    }
    return {};
}

}  // namespace corvane::gui
