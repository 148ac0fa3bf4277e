#include "corvane/base/text.hpp"
#include "corvane/web/routes.hpp"

namespace corvane::web {

namespace {

constexpr size_t kDownloadPiece = 8192;

bool is_head_safe(std::string_view s) { return s.find_first_of("\r\n") == std::string_view::npos; }

// Content type and headers come from the API's implementation and go into the
// response head as they are: a line break there would let file data forge
// headers, so such a file is not sent at all.
bool head_is_safe(const DownloadFile& f) {
    if (!is_head_safe(f.content_type)) return false;
    for (const auto& [name, value] : f.headers)
        if (name.empty() || !is_head_safe(name) || name.find(':') != std::string::npos || !is_head_safe(value))
            return false;
    return true;
}

}  // namespace

void serve_download(const HttpRequest& request, HttpConnection& connection, WebApi& api, const std::string& file_name,
                    DownloadKind kind) {
    if (request.method != "GET" && request.method != "HEAD") {
        respond(connection, request, response_with_header(json_error_response(405, "GET only"), "Allow", "GET, HEAD"));
        return;
    }
    // The name comes straight from the decoded path; an API that looks it up
    // as a file would otherwise be handed "../" and the like.
    if (!is_safe_file_name(file_name)) {
        respond(connection, request, json_error_response(400, "bad file name: " + text::quoted(file_name)));
        return;
    }

    DownloadResult found = kind == DownloadKind::Recording ? api.recording(file_name) : api.log_file(file_name);
    if (auto* err = std::get_if<DownloadError>(&found)) {
        respond(connection, request, json_error_response(err->status, err->message));
        return;
    }
    DownloadFile& file = std::get<DownloadFile>(found);
    if (!head_is_safe(file) || !file.file) {
        respond(connection, request, json_error_response(500, "the download has a bad header"));
        return;
    }

    HttpResponse head = response_new(200, file.content_type, "");
    head = response_with_header(std::move(head), "Content-Disposition",
                                "attachment; filename=\"" + sanitize_download_name(file.name) + "\"");
    head = response_with_header(std::move(head), "Cache-Control", "no-store");
    for (auto& [name, value] : file.headers) head = response_with_header(std::move(head), name, value);
    if (!connection.writer.write_all(format_response_head(head, file.length))) return;
    if (request.method == "HEAD") return;

    char buf[kDownloadPiece];
    uint64_t left = file.length;
    while (left > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, sizeof buf));
        file.file->read(buf, static_cast<std::streamsize>(want));
        const auto got = static_cast<size_t>(file.file->gcount());
        if (got == 0) break;  // the file ended early: the body is shorter than announced
        if (!connection.writer.write_all(std::string_view(buf, got))) break;
        left -= got;
        if (got < want) break;
    }
}

}  // namespace corvane::web
