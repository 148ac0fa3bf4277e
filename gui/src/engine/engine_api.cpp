/*
 * Calls the engine over HTTP: engine_api_call posts JSON arguments and parses the JSON answer,
 * while http_get_download streams a body into the caller's sink piece by piece. Both turn a
 * refusal into one sentence through http_error_text. The download drives its own socket, in a
 * fixed order: connect, timeouts, request, response head, body.
 */
#include "corvane/gui/engine_api.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "corvane/base/json_text.hpp"
#include "corvane/base/text.hpp"
#include "corvane/web/buf_reader.hpp"
#include "corvane/web/client_json.hpp"
#include "corvane/web/http_client.hpp"
#include "corvane/web/http_message.hpp"
#include "corvane/web/utf8_lossy.hpp"
#include "corvane/web/web_addr.hpp"

namespace corvane::gui {
namespace {

// The most of an error body that is read: enough for any sentence.
constexpr std::uint64_t kErrorBodyMax = 65536;

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string json_parse_message(std::string_view body) {
    // Parsed a second time only for the message, since the first parse reports no more than a
    // discarded value.
    try {
        nlohmann::json whole = nlohmann::json::parse(body);  // thrown for text that is not JSON
    } catch (const nlohmann::json::exception& e) {
        std::string_view what = e.what();
        if (what.starts_with('[')) {
            if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        return std::string(what);
    }
    // It parses, so it was refused for its depth: copying it on to the page
    // would recurse that deep.
    return fmt::format("the answer nests deeper than {} levels", web::kMaxClientJsonDepth);
}

}  // namespace

std::string http_error_text(std::uint16_t status, std::string_view body) {
    // The engine's own "error" string comes first, then the body as plain text, then the bare
    // status: {"error":"busy"} gives "busy", and an empty body with status 500 gives "HTTP 500".
    auto value = web::parse_client_json(body);
    if (value.is_object()) {
        auto it = value.find("error");
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    if (!body.empty()) return std::string(text::trim(web::utf8_lossy(body)));
    return fmt::format("HTTP {}", status);
}

Result<nlohmann::json> engine_api_call(std::string_view address, std::string_view name, const nlohmann::json& args,
                                       const EngineApiTimings& timings) {
    auto answer = web::http_post_json(address, fmt::format("/api/{}", name), json_text(args), timings.call_timeout);
    if (!answer.ok()) return context(address, answer.failure());
    auto& [status, reply] = *answer;
    if (status == 200) {
        auto value = web::parse_client_json(reply);
        // Discarded means either broken JSON or too deep a nesting; json_parse_message finds out
        // which.
        if (value.is_discarded()) return fail(fmt::format("{}: {}", address, json_parse_message(reply)));
        return value;
    }
    // For these names a 404 is taken to mean that the engine lacks the call, so its body is not
    // shown.
    if (status == 404 && name.starts_with("recording"))
        return fail("this engine does not offer its recordings (an older version)");
    if (status == 404 && name == "logs") return fail("this engine does not offer its log files (an older version)");
    return fail(http_error_text(status, reply));
}

Result<std::uint64_t> http_get_download(std::string_view address, std::string_view path, DownloadSink& sink,
                                        const EngineApiTimings& timings) {
    auto parsed = web::parse_web_addr(address);
    if (!parsed.ok()) return fail(parsed.error());
    const web::WebAddr& addr = *parsed;
    auto connected = web::connect_with_timeout(addr, timings.connect_timeout);
    if (!connected.ok()) return context(address, connected.failure());
    Socket sock = std::move(connected).value();
    // The limit is on a single wait for data, not on the whole download: a long file may take
    // longer as long as bytes keep coming.
    if (auto st = sock.set_read_timeout(timings.read_timeout); !st.ok()) return fail(st.error());
    // The request is small enough for any socket buffer; the limit only keeps
    // a peer that never reads from holding the worker for ever.
    if (auto st = sock.set_write_timeout(timings.read_timeout); !st.ok()) return fail(st.error());
    // "Connection: close" makes the server end the connection after the body, which is the only
    // end mark when no Content-Length is sent.
    std::string request = fmt::format("GET {} HTTP/1.1\r\nHost: {}\r\nConnection: close\r\n\r\n",
                                      web::path_with_token(addr, path), addr.authority);
    if (auto st = sock.write_all(request); !st.ok()) return context(address, st.failure());

    // Head and body must come through the same reader: it may already have buffered the first body
    // bytes while reading the head.
    web::BufReader reader(std::make_unique<Socket>(std::move(sock)));
    auto head = web::read_response_head(reader);
    if (!head.ok()) return context(address, head.failure());
    // Stays empty when the header is absent or does not parse; the body is then read until the
    // connection ends.
    std::optional<std::uint64_t> length;
    if (auto cl = web::response_header(*head, "content-length")) {
        if (auto n = web::parse_content_length(*cl); n.ok()) length = *n;
    }

    char chunk[8192];
    if (head->status != 200) {
        std::string body;
        // A length of 200 caps the text at 200 bytes; no length, or a larger one than
        // kErrorBodyMax, caps it at 65536.
        const std::uint64_t cap = std::min(length.value_or(kErrorBodyMax), kErrorBodyMax);
        while (body.size() < cap) {
            auto n = reader.read(chunk, static_cast<size_t>(std::min<std::uint64_t>(sizeof chunk, cap - body.size())));
            if (!n.ok() || *n == 0) break;  // what came is the text
            body.append(chunk, *n);
        }
        return fail(http_error_text(head->status, body));
    }

    std::uint64_t copied = 0;
    while (!length || copied < *length) {
        size_t want = sizeof chunk;
        // Never asks past the announced end: for 10000 bytes, a full first chunk of 8192 leaves
        // 1808 to ask for.
        if (length) want = static_cast<size_t>(std::min<std::uint64_t>(want, *length - copied));
        auto n = reader.read(chunk, want);
        if (!n.ok()) return fail(n.error());
        if (*n == 0) break;
        // A sink that refuses ends the download at once. What it took before stays with it, so the
        // caller has to clean up after any failure.
        TRY(sink.write(std::string_view(chunk, *n)));
        copied += *n;
    }
    // Only an announced length can show that bytes are missing; without one, the end of the stream
    // is the end of the file.
    if (length && copied < *length)
        return fail(fmt::format("the download ended early ({} of {} bytes)", copied, *length));
    return copied;
}

}  // namespace corvane::gui
