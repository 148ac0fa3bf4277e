/*
 * Fills a buffer from the kernel's random source, looping because getrandom may give fewer bytes
 * than asked for; after an error the buffer may be partly filled and must not be used.
 */
#include "corvane/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "corvane/io_error.hpp"

namespace corvane {

Status random_bytes(void* out, size_t len) {
    auto* p = static_cast<unsigned char*>(out);
    while (len > 0) {
        ssize_t n = getrandom(p, len, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            return fail("reading the system's random source: " + os_error(e).text);
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return {};
}

}  // namespace corvane
