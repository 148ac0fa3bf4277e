/*
 * Ends WebSocket links, abruptly or after a close frame, and runs link threads detached while
 * alive_ counts those not yet finished.
 */
#include "corvane/gui/link_slot.hpp"

#include "corvane/thread.hpp"
#include "corvane/web/ws_client.hpp"

namespace corvane::gui {

void LinkSlot::cut() {
    if (!socket_.valid()) return;
    (void)socket_.shutdown();
    socket_.close();
}

void LinkSlot::close(Duration limit) {
    if (socket_.valid()) close_link(socket_, limit);
}

Status LinkSlot::spawn(const std::string& name, std::function<void()> body) {
    // Counted before the thread exists, so the Count destructor cannot subtract first, even when
    // body() returns at once or throws; a failed start takes the one back below.
    alive_.fetch_add(1);
    auto started = spawn_thread(name, [this, body = std::move(body)] {
        struct Count {
            std::atomic<int>& alive;
            ~Count() { alive.fetch_sub(1); }
        } count{alive_};
        body();
    });
    if (!started.ok()) {
        alive_.fetch_sub(1);
        return fail(started.error());
    }
    started->detach();
    return {};
}

void close_link(Socket& socket, Duration limit) {
    (void)web::ws_send_close_masked(socket, 1000, limit);
    (void)socket.shutdown();
    socket.close();
}

}  // namespace corvane::gui
