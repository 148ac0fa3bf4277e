#include "conn_status_loop.hpp"

#include <thread>

#include <fmt/format.h>

#include "corvane/web/client_json.hpp"
#include "corvane/web/web_addr.hpp"
#include "corvane/web/ws_client.hpp"

namespace corvane::gui {
namespace {

// Why the link was cut, when the reader refused what the engine sent.
std::string refusal_reason(const IoError& e) {
    if (e.kind != IoKind::InvalidData) return {};
    if (e.text == "message too large")
        return fmt::format("the engine sent a message over the limit of {} bytes", web::kWsClientSide.max_message);
    if (e.text == "text not UTF-8") return "the engine sent a text message that is not UTF-8";
    return "the engine broke the WebSocket protocol: " + e.text;
}

}  // namespace

std::optional<std::string> ConnStatusLoop::current_address() const {
    MutexLock lock(conn_->slot_.mu);
    if (!conn_->slot_.current(gen_)) return std::nullopt;
    return conn_->addr_;
}

bool ConnStatusLoop::current() const {
    MutexLock lock(conn_->slot_.mu);
    return conn_->slot_.current(gen_);
}

void ConnStatusLoop::run() {
    for (;;) {
        auto addr = current_address();
        if (!addr) return;

        std::optional<std::string> failure;
        std::optional<web::WsClient> client;
        auto parsed = web::parse_web_addr(*addr);
        if (!parsed.ok()) {
            failure = describe_connect_error(*addr, web::WsConnectError(IoError(IoKind::InvalidInput, parsed.error())));
        } else {
            auto opened = web::ws_connect(*parsed, "/ws", conn_->timings_.connect_timeout);
            if (opened.ok()) client.emplace(std::move(opened).value());
            else failure = describe_connect_error(*addr, opened.failure());
        }

        if (client) {
            {
                // Checked and reported under the lock, so that a link state of
                // a retired thread can never follow the newer one's.
                auto& slot = conn_->slot_;
                MutexLock lock(slot.mu);
                if (!slot.current(gen_)) return;
                slot.socket() = std::move(client->writer);
                // setsockopt on a connected socket does not fail; should it, a
                // send blocks only until the link's read side sees the end.
                (void)slot.socket().set_write_timeout(conn_->timings_.send_timeout);
                emit_link_state(*shell_, true, *addr, std::nullopt);
            }
            std::string why;
            if (!relay(*client, why)) return;
            MutexLock lock(conn_->slot_.mu);
            if (!conn_->slot_.current(gen_)) return;
            conn_->slot_.socket().close();
            std::string ended = fmt::format("{}: the connection ended", *addr);
            if (!why.empty()) ended += ": " + why;
            emit_link_state(*shell_, false, *addr, ended);
        } else {
            MutexLock lock(conn_->slot_.mu);
            if (!conn_->slot_.current(gen_)) return;
            emit_link_state(*shell_, false, *addr, failure);
        }
        client.reset();
        if (!wait_before_retry()) return;
    }
}

bool ConnStatusLoop::relay(web::WsClient& client, std::string& why) {
    for (;;) {
        auto msg = client.read();  // no lock: a connect or disconnect shuts the socket down to wake it
        if (!msg.ok()) {
            why = refusal_reason(msg.failure());
            return true;
        }
        switch (msg->kind) {
            case web::WsKind::Text: {
                // Bounded nesting: the value is copied and written again on
                // its way to the page, which recurses.
                auto value = web::parse_client_json(msg->data);
                MutexLock lock(conn_->slot_.mu);
                if (!conn_->slot_.current(gen_)) return false;
                if (!value.is_discarded()) shell_->emit("status-msg", std::move(msg->data));
                break;
            }
            case web::WsKind::Ping: {
                // Only on our own link: a retired thread must not write on a
                // newer connection's socket.
                auto& slot = conn_->slot_;
                MutexLock lock(slot.mu);
                if (slot.current(gen_) && slot.socket().valid())
                    (void)web::ws_send_masked(slot.socket(), web::ws_op::kPong, msg->data,
                                              conn_->timings_.send_timeout);  // a lost pong ends nothing
                break;
            }
            case web::WsKind::Close: return true;
            case web::WsKind::Binary:
            case web::WsKind::Pong: break;
        }
    }
}

bool ConnStatusLoop::wait_before_retry() const {
    for (int i = 0; i < conn_->timings_.wait_steps; ++i) {
        std::this_thread::sleep_for(conn_->timings_.wait_step);
        if (!current()) return false;
    }
    return true;
}

}  // namespace corvane::gui
