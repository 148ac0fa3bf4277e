// The received-audio stream against a stand-in engine's `/audio` (built on our
// own web server) and the demo engine, which streams none.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>

#include "corvane/gui/conn.hpp"
#include "corvane/gui/rx_audio.hpp"
#include "corvane/host/demo_server.hpp"
#include "corvane/web/web_addr.hpp"
#include "corvane/web/ws_frame.hpp"
#include "engine_peer.hpp"
#include "test_shell.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::EnginePeer;
using testing::FakeShell;
using testing::wait_until;

// Checks received audio from engine to page: a scripted `/audio` endpoint sends WebSocket frames,
// `RxAudio` carries them, and a `RecordingChannel` in the page's place keeps them. `streaming`
// builds the endpoint's script and notes in a `StreamLog` what the client sends back, so both ends
// can be compared. Most tests connect a `Rig` before starting the audio, because a start takes the
// engine from the connection. Frames and log entries arrive on other threads, so they are read
// under a lock and awaited with `wait_until`. The last test goes the same way through the command
// dispatcher.
struct RecordingChannel : BinaryChannel {
    std::mutex mu;
    std::vector<std::string> frames;
    size_t accept_max = SIZE_MAX;  // refuses once it holds this many, as a page that went away

    // The limit is checked before storing, so with `accept_max` at 3 three frames are kept and the
    // fourth is refused. The bytes are copied because the span does not own them.
    bool send(std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(mu);
        if (frames.size() >= accept_max) return false;
        frames.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    size_t count() {
        std::lock_guard lock(mu);
        return frames.size();
    }
    // Returns a copy, so a test can walk the frames while more arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(mu);
        return frames;
    }
};

// What one `/audio` stream of the stand-in saw of its client.
struct StreamLog {
    // Guards `pongs` and `close_code`; the two atomics are read without it. Streams may share a
    // log, and `close_code` then holds the latest close.
    std::mutex mu;
    std::vector<std::string> pongs;
    std::optional<uint16_t> close_code;
    std::atomic<bool> ended{false};
    std::atomic<int> streams{0};

    // An empty `close_code` equals no number, so this is simply false until a close arrives and
    // can be polled.
    bool closed_with(uint16_t code) {
        std::lock_guard lock(mu);
        return close_code == code;
    }
};

// Sends a text and a ping first (neither may end the stream), then numbered
// binary frames every 5 ms, until the client closes or `frames` are sent.
EnginePeer::AudioScript streaming(std::shared_ptr<StreamLog> log, int frames = INT_MAX) {
    // The script holds its own reference to the log, which therefore outlives the test body if the
    // stream does.
    return [log, frames](Socket& out, web::BufReader& in) {
        log->streams++;
        std::atomic<bool> client_closed{false};
        // Reading needs its own thread: it blocks until the client sends something, while the
        // frames must keep going out.
        std::thread reader([&] {
            web::WsReaderState state;
            for (;;) {
                auto msg = web::read_ws_message(in, state, web::kWsServerSide);
                if (!msg.ok()) break;
                // Locked only after the read has returned, so a silent client never keeps the
                // tests from looking at the log.
                std::lock_guard lock(log->mu);
                if (msg->kind == web::WsKind::Pong) log->pongs.push_back(msg->data);
                if (msg->kind == web::WsKind::Close) {
                    log->close_code = msg->code;
                    break;
                }
            }
            // Reached after a close and after a read error alike, so the sending loop stops either
            // way.
            client_closed = true;
        });
        (void)out.write_all(web::encode_ws_frame(web::ws_op::kText, R"({"type":"hello"})"));
        (void)out.write_all(web::encode_ws_frame(web::ws_op::kPing, "are you there"));
        for (int i = 0; i < frames && !client_closed; ++i) {
            if (!out.write_all(web::encode_ws_frame(web::ws_op::kBinary, "frame-" + std::to_string(i))).ok()) break;
            std::this_thread::sleep_for(5ms);
        }
        // Also lets the reader finish: without an end to the connection, its read could block and
        // the join below would wait for a client with no reason to close.
        if (!client_closed) (void)out.shutdown();  // the engine ends the stream
        reader.join();
        // Set last, when the reader is joined and nothing in this stream will touch the log again.
        log->ended = true;
    };
}

ConnTimings quick_conn() {
    ConnTimings t;
    t.connect_timeout = 5s;
    t.wait_step = 10ms;
    t.wait_steps = 5;
    return t;
}

// The listener goes away on return and leaves an address where nothing listens.
std::string closed_addr() {
    auto l = TcpListener::bind(*SocketAddr::parse("127.0.0.1:0"));
    return l->local_addr()->to_string();
}

struct Rig {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<Conn> conn = std::make_shared<Conn>(quick_conn());
    std::shared_ptr<RxAudio> rx = std::make_shared<RxAudio>();

    // Stops the audio before the connection, then waits until no thread of either is left. Tests
    // declare their `EnginePeer` before the `Rig`, so this runs while the peer still exists.
    ~Rig() {
        rx->stop();
        conn->disconnect(*shell);
        EXPECT_TRUE(wait_until([&] { return rx->readers_alive() == 0 && conn->threads_alive() == 0; }));
    }
};

TEST(RxAudio, BinaryMessagesReachTheChannelUnchangedUntilAStop) {
    auto log = std::make_shared<StreamLog>();
    EnginePeer peer({}, streaming(log));
    Rig r;
    r.conn->connect(r.shell, peer.addr());
    auto ch = std::make_shared<RecordingChannel>();
    auto started = r.rx->start(*r.conn, ch);
    ASSERT_TRUE(started.ok()) << started.error();
    EXPECT_TRUE(r.rx->streaming());
    ASSERT_TRUE(wait_until([&] { return ch->count() >= 5; }));
    auto frames = ch->all();
    // Starting at frame-0 also shows that the text message sent first was not passed on as audio.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], "frame-" + std::to_string(i));
    // A pong must carry the payload of its ping, and the single ping must get a single answer.
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard lock(log->mu);
        return log->pongs == std::vector<std::string>{"are you there"};
    }));

    r.rx->stop();
    // Counted as soon as `stop` returns: from here on no frame may be delivered, even if the
    // reader has not ended yet. The comparison waits until the reader is gone, so a late frame
    // would show.
    const size_t after_stop = ch->count();
    EXPECT_TRUE(wait_until([&] { return log->closed_with(1000); }));
    EXPECT_TRUE(wait_until([&] { return r.rx->readers_alive() == 0; }));
    EXPECT_EQ(ch->count(), after_stop) << "a frame reached the page after the stop";
    EXPECT_FALSE(r.rx->streaming());
    r.rx->stop();  // a second stop has nothing to do and does not fail
}

TEST(RxAudio, ASecondStartRetiresTheFirstStream) {
    auto log = std::make_shared<StreamLog>();
    EnginePeer peer({}, streaming(log));
    Rig r;
    r.conn->connect(r.shell, peer.addr());
    auto first = std::make_shared<RecordingChannel>();
    auto second = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(r.rx->start(*r.conn, first).ok());
    ASSERT_TRUE(wait_until([&] { return first->count() >= 2; }));
    const auto gen = r.rx->generation();
    ASSERT_TRUE(r.rx->start(*r.conn, second).ok());
    EXPECT_EQ(r.rx->generation(), gen + 2);  // its stop of the first, and its own
    // The second start has returned, so the first channel must already be final. Waiting for three
    // frames on the second gives a stray one time to appear.
    const size_t first_had = first->count();
    ASSERT_TRUE(wait_until([&] { return second->count() >= 3; }));
    EXPECT_TRUE(wait_until([&] { return r.rx->readers_alive() == 1; }));
    EXPECT_EQ(first->count(), first_had);
    EXPECT_EQ(second->all()[0], "frame-0");  // a stream of its own
    // The second stream is still running, so the close with 1000 can only come from the first. Two
    // streams show that the second start opened its own.
    EXPECT_TRUE(wait_until([&] { return log->closed_with(1000) && log->streams == 2; }));
}

TEST(RxAudio, AFailedStartSaysWhyAndLeavesTheRunningStreamRunning) {
    auto log = std::make_shared<StreamLog>();
    EnginePeer peer({}, streaming(log));
    // Refuses `/audio` with a 401, which must be reported as a missing token and not as an engine
    // without audio.
    EnginePeer guarded({{"/audio", EnginePeer::raw(testing::http_answer(401, "a token is needed"))}});
    auto demo = host::demo_server_start_hf();
    ASSERT_TRUE(demo.ok()) << demo.error();
    const std::string demo_addr = (*demo)->address();
    const std::string closed = closed_addr();
    struct Case {
        std::optional<std::string> addr;  // none: disconnected
        std::string error;
    };
    // The last row takes its text from the address parser, so the start must pass that error on
    // unchanged.
    const Case cases[] = {
        {std::nullopt, "not connected to an engine"},
        {demo_addr, demo_addr + " does not stream its received audio (an older engine, or the demo)"},
        {closed, "nothing answers at " + closed +
                     ": is the engine running, with its status port on (host.status_port; 0 turns it off)?"},
        {guarded.addr(), guarded.addr() + " needs its token: connect to http://" + guarded.addr() + "/?token=TOKEN"},
        {"https://station:8320", web::parse_web_addr("https://station:8320").error()},
    };
    Rig r;
    r.conn->connect(r.shell, peer.addr());
    auto ch = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(r.rx->start(*r.conn, ch).ok());
    for (const auto& c : cases) {
        // Moves only the connection. The running stream stays with the first peer, which is why
        // its channel must keep filling below.
        if (c.addr) r.conn->connect(r.shell, *c.addr);
        else r.conn->disconnect(*r.shell);
        auto other = std::make_shared<RecordingChannel>();
        auto st = r.rx->start(*r.conn, other);
        ASSERT_FALSE(st.ok()) << c.error;
        EXPECT_EQ(st.error(), c.error);
        // Counted after the failed start, so a later rise proves that the old stream survived it.
        const size_t had = ch->count();
        EXPECT_TRUE(wait_until([&] { return ch->count() > had; })) << "the running stream stopped: " << c.error;
        EXPECT_EQ(other->count(), 0u);
    }
    // Only the original reader is left; the failed starts added none.
    EXPECT_EQ(r.rx->readers_alive(), 1);
}

TEST(RxAudio, AStreamEndedByEitherSideEndsSilently) {
    struct Case {
        const char* what;
        int engine_frames;  // the engine ends after these
        size_t page_takes;  // the page's channel refuses after these
        // False where the engine shuts the stream down first; no close code is then looked for.
        bool engine_hears_close;
    };
    const Case cases[] = {
        {"the engine ends it", 4, SIZE_MAX, false},
        {"the page went away", INT_MAX, 3, true},
    };
    for (const auto& c : cases) {
        auto log = std::make_shared<StreamLog>();
        EnginePeer peer({}, streaming(log, c.engine_frames));
        Rig r;
        r.conn->connect(r.shell, peer.addr());
        auto ch = std::make_shared<RecordingChannel>();
        // Set before the start, since `send` reads it on another thread once frames flow.
        ch->accept_max = c.page_takes;
        ASSERT_TRUE(r.rx->start(*r.conn, ch).ok()) << c.what;
        EXPECT_TRUE(wait_until([&] { return r.rx->readers_alive() == 0; })) << c.what;
        EXPECT_FALSE(r.rx->streaming()) << c.what;
        // The smaller limit decides: 4 frames when the engine ends the stream, 3 when the channel
        // refuses the fourth.
        EXPECT_EQ(ch->count(), std::min<size_t>(c.page_takes, c.engine_frames)) << c.what;
        if (c.engine_hears_close) {
            EXPECT_TRUE(wait_until([&] { return log->closed_with(1000); })) << c.what;
        }
        EXPECT_TRUE(wait_until([&] { return log->ended.load(); })) << c.what;
    }
}

// A shell whose pages hand over one recording channel.
struct ChannelShell : FakeShell {
    std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
    // Only the presence of the key counts, so the value 1 the test passes is arbitrary. A plain 5
    // is refused, which the test below uses to get an invalid argument.
    Result<std::shared_ptr<BinaryChannel>> channel_from(const json& v) override {
        if (v.is_object() && v.contains("__corvaneChannel")) return std::shared_ptr<BinaryChannel>(channel);
        return fail("expected a binary channel of this page");
    }
};

TEST(RxAudioCommands, StartStopAndDisconnectThroughTheDispatcher) {
    auto log = std::make_shared<StreamLog>();
    EnginePeer peer({}, streaming(log));
    testing::Harness h;
    auto shell = std::make_shared<ChannelShell>();
    // The same shell under two types: the harness takes it as its own, while `shell` keeps
    // `channel` within reach.
    h.shell = shell;
    CommandTable table;
    register_all_commands(table);
    // Built here so that the commands run with the `ChannelShell` and can turn their argument into
    // its channel.
    h.dispatcher =
        std::make_shared<Dispatcher>(std::move(table), CommandEnv{h.states, shell}, std::make_shared<WorkerPool>());
    const json channel_arg = {{"onAudio", {{"__corvaneChannel", 1}}}};

    // Stopping with no stream running is a success with a null result.
    EXPECT_EQ(h.call("rx_audio_stop").text, "null");
    EXPECT_EQ(h.call("rx_audio_start", channel_arg).text, "not connected to an engine");
    auto bad = h.call("rx_audio_start", json{{"onAudio", 5}});
    EXPECT_FALSE(bad.ok);
    // Only the beginning is compared, up to where the reason for the refusal follows.
    EXPECT_TRUE(bad.text.starts_with("invalid args `onAudio` for command `rx_audio_start`: ")) << bad.text;

    ASSERT_TRUE(h.call("connect", json{{"addr", peer.addr()}}).ok);
    auto started = h.call("rx_audio_start", channel_arg);
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(started.text, "null");
    ASSERT_TRUE(wait_until([&] { return shell->channel->count() >= 3; }));

    // No stop command comes first: the disconnect command has to end the audio itself, unlike
    // `Conn::disconnect` alone, which leaves a running stream going in the failed-start test.
    EXPECT_EQ(h.call("disconnect").text, "null");
    const size_t at_disconnect = shell->channel->count();
    EXPECT_TRUE(wait_until([&] { return log->closed_with(1000); }));
    // Once these threads are gone no frame can still be on its way, so the count below is final.
    EXPECT_TRUE(wait_until([&] { return h.states.rx->readers_alive() == 0 && h.states.conn->threads_alive() == 0; }));
    EXPECT_EQ(shell->channel->count(), at_disconnect);
    EXPECT_EQ(h.states.conn->address().error(), "not connected to an engine");
}

}  // namespace
}  // namespace corvane::gui
