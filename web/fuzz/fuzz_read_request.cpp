// Any bytes as a request: read_request must answer a request, a refusal or
// nothing, within its limits, and never crash; parse_request_head likewise.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/web/http_message.hpp"

using namespace corvane::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t chunk = data[0] % 9 + 1;  // how the bytes are split into reads
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto head = parse_request_head(bytes);
    if (head.ok() && head->method.find(' ') != std::string::npos) std::abort();

    BufReader reader(std::make_unique<StringReader>(bytes, chunk));
    ReadOutcome o = read_request(reader);
    if (auto* req = std::get_if<HttpRequest>(&o)) {
        if (req->body.size() > kMaxRequestBody) std::abort();
        for (const auto& [name, value] : req->headers)
            if (name.find(':') != std::string::npos) std::abort();
    } else if (auto* resp = std::get_if<HttpResponse>(&o)) {
        if (resp->status != 400 && resp->status != 411 && resp->status != 413 && resp->status != 431) std::abort();
        (void)format_response_head(*resp, resp->body.size());  // formatted only to be run over the odd answer
    }
    return 0;
}
