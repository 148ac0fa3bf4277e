// Any text as a web address: parse_web_addr answers an address with a port or
// an error; the token goes out and comes back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "corvane/web/http_message.hpp"
#include "corvane/web/utf8_lossy.hpp"
#include "corvane/web/web_addr.hpp"

using namespace corvane::web;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto addr = parse_web_addr(text);
    if (addr.ok()) {
        if (addr->authority.empty() || addr->authority.find(':') == std::string::npos) std::abort();
        if (addr->token && addr->token->empty()) std::abort();
        std::string target = path_with_token(*addr, "/ws");
        auto q =
            parse_query(target.substr(target.find('?') == std::string::npos ? target.size() : target.find('?') + 1));
        if (addr->token && (q.empty() || q.front().first != "token" || q.front().second != *addr->token)) std::abort();
    } else if (addr.error().empty()) {
        std::abort();
    }
    if (percent_decode(percent_encode(text)) != utf8_lossy(text)) std::abort();
    return 0;
}
