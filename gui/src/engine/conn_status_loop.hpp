// The status thread of one generation of the link: connect, relay, retry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/conn.hpp"

namespace corvane::web {
struct WsClient;
}

namespace corvane::gui {

class ConnStatusLoop {
public:
    ConnStatusLoop(std::shared_ptr<AppHandle> shell, std::shared_ptr<Conn> conn, std::uint64_t gen)
        : shell_(std::move(shell)), conn_(std::move(conn)), gen_(gen) {}
    // Returns once a newer connect or disconnect has happened.
    void run();

private:
    // The address while this generation is current.
    std::optional<std::string> current_address() const;
    bool current() const;
    // Reads until the link ends; false when the thread was retired meanwhile.
    // `why` gets the reason when the engine's stream was refused (empty for
    // a plain end: a close, the connection cut or reset).
    bool relay(web::WsClient& client, std::string& why);
    // The pause before the next attempt; false when retired during it.
    bool wait_before_retry() const;

    std::shared_ptr<AppHandle> shell_;
    std::shared_ptr<Conn> conn_;
    std::uint64_t gen_;
};

}  // namespace corvane::gui
