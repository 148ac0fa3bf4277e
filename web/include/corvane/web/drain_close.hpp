// The close after a refusal (503, 413, a bad head): the request's input has
// not been read, and closing a socket with unread input makes the kernel send
// a reset, which throws away the answer a client has not read yet. So the
// sending side is shut down first (the answer, then the end of the stream),
// and the input is read and dropped until the client closes, for a bounded
// time and a bounded number of bytes, before the close.
#pragma once

#include <cstddef>

#include "corvane/socket.hpp"

namespace corvane::web {

// What a refused client may still send before its connection is cut.
inline constexpr size_t kDrainBytesMax = size_t{16} << 20;

// Shuts the sending side down, then reads and drops the input until its end,
// `limit` or kDrainBytesMax bytes, whichever comes first. The caller closes.
void drain_before_close(Socket& socket, Duration limit);

}  // namespace corvane::web
