// What every event stream (/ws and /events) shares: the writer with a deadline
// per write, the type scan of a message and the coalescing that lets a client
// that has fallen behind skip stale "status" and "spectrum" messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/io_error.hpp"
#include "corvane/mutex.hpp"
#include "corvane/socket.hpp"
#include "corvane/web/event_bus.hpp"

namespace corvane::web {

// The time limits of an event stream; tests shorten them.
struct StreamTimes {
    Duration write_limit = std::chrono::seconds(15);  // for each whole write
    Duration idle = std::chrono::seconds(15);         // ping (/ws) or keep-alive (/events)
    Duration batch_limit = std::chrono::seconds(30);  // a batch still being written is abandoned
    // A /ws frame from the client that has begun must be whole within this
    // (the head's own limit); between frames the wait has none.
    Duration frame_limit = std::chrono::seconds(15);
};

// The sending side of one stream connection: a socket handle of its own and
// the limit for each write.
struct StreamWriter {
    Socket socket;
    Duration limit = std::chrono::seconds(15);
};

// Writes all of `bytes` before now + the writer's limit (the socket's
// write_all_within, whatever its send time-out). Fails "the client takes
// nothing" (timed out) once no time is left.
IoResult<size_t> write_all_before_deadline(StreamWriter& writer, std::string_view bytes);

// A StreamWriter shared by a /ws client's reading thread and its writer thread.
// The lock is held for each whole frame so that frames never interleave.
// Closed means the socket has been taken out, which closes it for both.
class SharedStreamWriter {
public:
    SharedStreamWriter(std::optional<Socket> socket, Duration limit);

    // Runs f(StreamWriter&) under the lock when the writer is open; false when closed.
    template <class F>
    bool with_open(F&& f) {
        MutexLock lock(mu_);
        if (!writer_) return false;
        f(*writer_);
        return true;
    }
    // Takes the socket out; nothing when another thread already did.
    std::optional<Socket> take();
    bool is_open();

private:
    Mutex mu_;
    std::optional<StreamWriter> writer_ GUARDED_BY(mu_);
};

// The "type" of a message text by a plain scan (no parsing, no unescaping):
// after a leading {"type":" or the first "type":", up to the next double quote.
// Empty when there is none.
std::string event_type_of(std::string_view text);

// One flag per type: false for a "status" or "spectrum" that a later message
// of the same batch supersedes.
std::vector<bool> coalesce_keep_flags(const std::vector<std::string>& types);

// `first` and everything the queue hands over without waiting, with the
// superseded "status" and "spectrum" messages left out.
std::vector<Message> drain_coalesced(Message first, QueueReceiver& receiver);

}  // namespace corvane::web
