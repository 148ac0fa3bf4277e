#include <zlib.h>

#include <fmt/format.h>

#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {
namespace {

constexpr size_t kInflateChunk = 64 * 1024;

// Raw deflate (RFC 1951): negative window bits tell zlib there is no header.
constexpr int kRawDeflateWindowBits = -15;

Error inflate_error(const z_stream& s, int status, size_t produced) {
    const char* what = s.msg ? s.msg : status == Z_BUF_ERROR ? "the stream ends early" : zError(status);
    return fail(fmt::format("inflate: {} (status {}, {} bytes out)", what, status, produced));
}

}  // namespace

Result<std::vector<uint8_t>> inflate_blob(std::string_view text) {
    std::vector<uint8_t> packed = TRY(base64_decode(text));

    z_stream s{};
    if (int rc = inflateInit2(&s, kRawDeflateWindowBits); rc != Z_OK) return inflate_error(s, rc, 0);
    std::vector<uint8_t> out;
    out.reserve(packed.size() * 2);
    s.next_in = packed.data();
    s.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const size_t have = out.size();
        out.resize(have + kInflateChunk);
        s.next_out = out.data() + have;
        s.avail_out = static_cast<uInt>(kInflateChunk);
        rc = inflate(&s, Z_NO_FLUSH);
        out.resize(have + (kInflateChunk - s.avail_out));
        // Z_BUF_ERROR with input left means "no progress possible": the stream
        // was cut short (all input read, no end block) or is damaged.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            Error e = inflate_error(s, rc, out.size());
            inflateEnd(&s);
            return e;
        }
        if (rc == Z_OK && s.avail_in == 0 && s.avail_out != 0) {
            Error e = inflate_error(s, Z_BUF_ERROR, out.size());
            inflateEnd(&s);
            return e;
        }
    }
    inflateEnd(&s);
    return out;
}

}  // namespace corvane::modem_dsp
