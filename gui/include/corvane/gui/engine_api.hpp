// The engine's small web API beside its status WebSocket: POST /api/<name>
// with a JSON object, answering JSON, and plain GET downloads of its log files
// and recordings. The address is always the status link's (`Conn::address`),
// passed in as text; these calls work whether or not the link is up.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/socket.hpp"

namespace corvane::gui {

struct EngineApiTimings {
    Duration call_timeout = std::chrono::seconds(10);          // a whole API call
    Duration connect_timeout = std::chrono::seconds(5);        // a download's connect
    Duration read_timeout = std::chrono::milliseconds(30000);  // each read of a download
};

// POSTs `args` (compact JSON) to /api/<name> and answers the engine's JSON.
// A 404 names what this engine lacks: "this engine does not offer its
// recordings (an older version)" for names beginning "recording", "... its
// log files ..." for "logs"; any other refusal goes through http_error_text.
Result<nlohmann::json> engine_api_call(std::string_view address, std::string_view name, const nlohmann::json& args,
                                       const EngineApiTimings& timings = {});

// The operator's text for an HTTP refusal: the string member "error" of a JSON
// object body, else the body trimmed (invalid UTF-8 replaced), else "HTTP <status>".
std::string http_error_text(std::uint16_t status, std::string_view body);

// Where a download's body goes. A failure's text is the download's answer as
// it stands, so a sink that writes a file names the file in it.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    virtual Status write(std::string_view bytes) = 0;
};

// GETs `path` (the caller encodes it) and copies the body into the sink: the
// bytes written, or the error. A body shorter than its Content-Length is
// "the download ended early (<got> of <length> bytes)".
Result<std::uint64_t> http_get_download(std::string_view address, std::string_view path, DownloadSink& sink,
                                        const EngineApiTimings& timings = {});

}  // namespace corvane::gui
