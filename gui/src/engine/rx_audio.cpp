#include "corvane/gui/rx_audio.hpp"

#include <fmt/format.h>

#include "corvane/gui/conn.hpp"
#include "corvane/log/log.hpp"
#include "corvane/web/web_addr.hpp"
#include "corvane/web/ws_client.hpp"

namespace corvane::gui {

Status RxAudio::start(const Conn& conn, std::shared_ptr<BinaryChannel> channel) {
    const std::string address = TRY(conn.address());
    auto parsed = web::parse_web_addr(address);
    if (!parsed.ok()) return fail(parsed.error());
    auto opened = web::ws_connect(*parsed, "/audio", timings_.connect_timeout);
    if (!opened.ok()) {
        // The running stream, if any, is left as it is.
        const auto* http = opened.failure().http();
        if (http && http->status == 404)
            return fail(fmt::format("{} does not stream its received audio (an older engine, or the demo)", address));
        return fail(describe_connect_error(address, opened.failure()));
    }
    auto client = std::make_shared<web::WsClient>(std::move(opened).value());

    stop();
    std::uint64_t gen;
    {
        MutexLock lock(slot_.mu);
        gen = slot_.advance();
        slot_.socket().close();
        // Without a second descriptor the stream can only end by itself.
        if (auto dup = client->writer.try_clone(); dup.ok()) slot_.socket() = std::move(dup).value();
    }
    auto reader = [self = shared_from_this(), client, channel = std::move(channel), gen]() mutable {
        self->read_stream(*client, *channel, gen);
        self->end_stream(*client, gen);
        channel.reset();  // the page's channel is released with the stream
    };
    auto started = slot_.spawn("corvane-rxaudio", std::move(reader));
    if (started.ok()) return {};
    CV_ERROR("corvane::gui", "the received-audio thread did not start: {}", started.error());
    end_stream(*client, gen);
    return fail(started.error());
}

void RxAudio::read_stream(web::WsClient& client, BinaryChannel& channel, std::uint64_t gen) {
    for (;;) {
        auto msg = client.read();  // no lock: a stop shuts the socket down to wake it
        if (!msg.ok()) {
            // A read time-out is a pause in the audio, not its end.
            const bool pause = msg.kind() == IoKind::TimedOut || msg.kind() == IoKind::WouldBlock;
            if (!pause) return;
            MutexLock lock(slot_.mu);
            if (!slot_.current(gen)) return;
            continue;
        }
        switch (msg->kind) {
            case web::WsKind::Binary: {
                MutexLock lock(slot_.mu);
                if (!slot_.current(gen)) return;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(msg->data.data());
                if (!channel.send({bytes, msg->data.size()})) return;  // the page is gone
                break;
            }
            case web::WsKind::Ping:
                // On this stream's own writer: no other thread writes on it
                // but a stop's close frame.
                (void)web::ws_send_masked(client, web::ws_op::kPong, msg->data);  // a lost pong ends nothing
                break;
            case web::WsKind::Text:
            case web::WsKind::Pong: break;
            case web::WsKind::Close: return;
        }
    }
}

void RxAudio::end_stream(web::WsClient& client, std::uint64_t gen) {
    {
        MutexLock lock(slot_.mu);
        if (slot_.current(gen)) slot_.socket().close();  // a newer stream's handle is never touched
    }
    close_link(client.writer, timings_.close_timeout);
}

void RxAudio::stop() {
    MutexLock lock(slot_.mu);
    slot_.advance();
    slot_.close(timings_.close_timeout);
}

}  // namespace corvane::gui
