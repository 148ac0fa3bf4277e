#include "corvane/web/server.hpp"

#include <atomic>
#include <thread>

#include "corvane/log/log.hpp"
#include "corvane/mutex.hpp"
#include "corvane/thread.hpp"
#include "corvane/thread_reuse.hpp"
#include "corvane/web/drain_close.hpp"

namespace corvane::web {

namespace detail {

// Lock order: `mu` alone; no socket I/O happens while it is held (shutdown
// only wakes threads, it does not block).
struct ServerState {
    std::string name;
    size_t limit = 0;
    ServerTimeouts timeouts;
    std::shared_ptr<const Handler> handler;
    std::atomic<uint64_t> next_id{0};
    std::atomic<int> busy_answers{0};  // 503 answers being written and drained

    mutable Mutex mu;
    CondVar changed;  // an entry left the table, or the accept thread ended
    ConnectionTable table GUARDED_BY(mu);
    size_t untracked GUARDED_BY(mu) = 0;  // connections served without an entry (no second handle)
    bool stopping GUARDED_BY(mu) = false;
    bool accept_done GUARDED_BY(mu) = false;
    Socket listener_wake GUARDED_BY(mu);  // a second handle of the listener, for stop()
    // Each live connection has a thread of its own; a thread whose connection
    // has ended takes the next one, so a connection costs no thread start.
    std::unique_ptr<ThreadReuse> conn_threads;
};

}  // namespace detail

using detail::ServerState;

void register_connection(ConnectionTable& table, uint64_t id, Socket handle) {
    table.insert_or_assign(id, std::move(handle));  // the replaced handle closes here
}

namespace {

void remove_connection(ServerState& st, uint64_t id) {
    Socket old;
    {
        MutexLock lock(st.mu);
        auto it = st.table.find(id);
        if (it != st.table.end()) {
            old = std::move(it->second);
            st.table.erase(it);
        }
    }
    st.changed.notify_all();
}

// Gives the connection's slot back however its thread ends, also when the
// handler throws (the thread wrapper logs that), so a failing route cannot
// leak slots until the server answers only 503.
struct SlotRelease {
    ServerState& st;
    uint64_t id;
    bool tracked;
    ~SlotRelease() {
        remove_connection(st, id);
        if (!tracked) {
            {
                MutexLock l(st.mu);
                --st.untracked;
            }
            st.changed.notify_all();
        }
    }
};

void serve_connection(const std::shared_ptr<ServerState>& st, Socket sock, uint64_t id, bool tracked) {
    SlotRelease release{*st, id, tracked};
    // A connection without its time-outs could hold its slot for ever: it is
    // not served. Without Nagle's switch off an answer only waits a little longer.
    if (!sock.set_read_timeout(st->timeouts.receive).ok() || !sock.set_write_timeout(st->timeouts.send).ok()) return;
    (void)sock.set_nodelay(true);
    auto peer = sock.peer_addr();
    auto writer = peer.ok() ? sock.try_clone() : IoResult<Socket>(io_error(IoKind::Other, ""));
    if (peer.ok() && writer.ok()) {
        // One deadline for the whole head and body: a client that trickles
        // bytes cannot hold its slot longer than a silent one.
        sock.set_read_deadline(std::chrono::steady_clock::now() + st->timeouts.receive);
        auto reader = std::make_unique<BufReader>(std::make_unique<Socket>(std::move(sock)));
        ReadOutcome outcome = read_request(*reader);
        if (auto* refusal = std::get_if<HttpResponse>(&outcome)) {
            if (write_response(*refusal, *writer, false)) drain_before_close(*writer, st->timeouts.refusal_drain);
        } else if (auto* req = std::get_if<HttpRequest>(&outcome)) {
            reader->socket()->set_read_deadline(std::nullopt);
            (*st->handler)(std::move(*req), HttpConnection{*peer, std::move(reader), std::move(writer).value()});
        }
    }
}

void write_busy(const ServerState& st, Socket& sock) {
    if (!sock.set_write_timeout(st.timeouts.busy_send).ok()) return;  // no answer rather than one without a deadline
    if (write_response(text_response(503, "too many connections\n"), sock, false))
        drain_before_close(sock, st.timeouts.refusal_drain);
}

// The 503 of a full server, written and drained off the accept thread so that
// a slow client does not hold up the next accept; under a flood of them the
// accept thread answers and closes at once rather than start more threads.
void answer_busy(const std::shared_ptr<ServerState>& st, Socket sock) {
    if (st->busy_answers.fetch_add(1) < kBusyAnswersMax) {
        auto shared = std::make_shared<Socket>(std::move(sock));
        auto started = st->conn_threads->run([st, shared] {
            write_busy(*st, *shared);
            shared->close();
            st->busy_answers.fetch_sub(1);
        });
        if (started.ok()) return;
        sock = std::move(*shared);
    }
    st->busy_answers.fetch_sub(1);
    if (!sock.set_write_timeout(st->timeouts.busy_send).ok()) return;  // no answer rather than one without a deadline
    (void)write_response(text_response(503, "too many connections\n"), sock, false);  // the busy answer is a courtesy
}

void accept_loop(const std::shared_ptr<ServerState>& st, TcpListener listener) {
    for (;;) {
        auto accepted = listener.accept();
        if (!accepted.ok()) {
            {
                MutexLock lock(st->mu);
                if (st->stopping) break;
            }
            std::this_thread::sleep_for(st->timeouts.accept_retry);
            continue;
        }
        Socket sock = std::move(accepted->first);
        uint64_t id = st->next_id.fetch_add(1);
        MutexLock lock(st->mu);
        if (st->stopping) break;
        if (st->table.size() >= st->limit) {
            lock.unlock();
            answer_busy(st, std::move(sock));
            continue;
        }
        auto second = sock.try_clone();
        bool tracked = second.ok();
        if (tracked) register_connection(st->table, id, std::move(second).value());
        else ++st->untracked;
        lock.unlock();
        auto thread = st->conn_threads->run([st, id, tracked, s = std::make_shared<Socket>(std::move(sock))]() mutable {
            serve_connection(st, std::move(*s), id, tracked);
        });
        if (!thread.ok()) {
            CV_WARN("corvane::web", "{}: {}", st->name, thread.error());
            remove_connection(*st, id);
            if (!tracked) {
                MutexLock l(st->mu);
                --st->untracked;
            }
        }
    }
    {
        MutexLock lock(st->mu);
        st->accept_done = true;
    }
    st->changed.notify_all();
}

}  // namespace

WebServer::WebServer(std::shared_ptr<ServerState> state, SocketAddr local) : state_(std::move(state)), local_(local) {}
WebServer::WebServer(WebServer&&) noexcept = default;
WebServer& WebServer::operator=(WebServer&& other) noexcept {
    if (this != &other) {
        stop();
        state_ = std::move(other.state_);
        local_ = other.local_;
    }
    return *this;
}
WebServer::~WebServer() { stop(); }

size_t WebServer::live_connections() const {
    if (!state_) return 0;
    MutexLock lock(state_->mu);
    return state_->table.size() + state_->untracked;
}

void WebServer::stop(Duration wait) {
    if (!state_) return;
    auto st = std::move(state_);
    MutexLock lock(st->mu);
    if (!st->stopping) {
        st->stopping = true;
        // A socket the peer reset refuses the shutdown; it ends with its thread all the same.
        (void)st->listener_wake.shutdown();
        for (auto& [id, s] : st->table) (void)s.shutdown();
    }
    bool ended = st->changed.wait_for(lock, wait, [&] {
        st->mu.assert_held();
        return st->accept_done && st->table.empty() && st->untracked == 0;
    });
    if (!ended)
        CV_WARN("corvane::web", "{}: connections still running {} ms after the stop", st->name, ceil_millis(wait));
}

ServerThreadNames server_thread_names(std::string_view name) {
    return {std::string(name) + "-acc", std::string(name) + "-con"};
}

IoResult<WebServer> server_start(TcpListener listener, std::string name, size_t limit, Handler handler,
                                 ServerTimeouts timeouts) {
    SocketAddr local = TRY(listener.local_addr());
    auto st = std::make_shared<ServerState>();
    st->name = std::move(name);
    st->limit = limit;
    st->timeouts = timeouts;
    st->handler = std::make_shared<const Handler>(std::move(handler));
    ServerThreadNames names = server_thread_names(st->name);
    // thread-name: server_thread_names, held to the rule by its test
    st->conn_threads = std::make_unique<ThreadReuse>(names.conn);
    Socket wake = TRY(listener.socket().try_clone());
    {
        MutexLock lock(st->mu);
        st->listener_wake = std::move(wake);
    }
    auto thread = spawn_thread(  // thread-name: as above
        names.accept,
        [st, l = std::make_shared<TcpListener>(std::move(listener))]() mutable { accept_loop(st, std::move(*l)); });
    if (!thread.ok()) return io_error(IoKind::Other, thread.error());
    thread->detach();
    return WebServer(st, local);
}

}  // namespace corvane::web
