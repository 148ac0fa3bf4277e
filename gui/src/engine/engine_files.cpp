#include "corvane/gui/engine_files.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "corvane/base/text.hpp"
#include "corvane/file.hpp"
#include "corvane/host/webapi_files.hpp"
#include "corvane/io_error.hpp"
#include "corvane/web/web_addr.hpp"

namespace corvane::gui {
namespace {

Error file_error(const std::string& path, int code) { return fail(path + ": " + os_error(code).text); }

// The part file, open for writing. It is opened without following a link: a
// link planted under the part file's name would otherwise send the download
// to wherever it points.
class PartFile : public DownloadSink {
public:
    static Result<PartFile> create(std::string path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return file_error(path, errno);
        return PartFile(std::move(path), fd);
    }
    PartFile(PartFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_), failure_(std::move(o.failure_)) {
        o.fd_ = -1;
    }
    ~PartFile() override { close(); }

    Status write(std::string_view bytes) override {
        while (!bytes.empty()) {
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return remember(file_error(path_, n < 0 ? errno : EIO));
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return {};
    }
    // Flushed to disk before the rename, so the chosen name never stands for
    // a file whose end is still in memory; a full disk may only show here.
    Status finish() {
        if (::fsync(fd_) != 0) return remember(file_error(path_, errno));
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return remember(file_error(path_, errno));
        return {};
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // The disk's own refusal, when it refused.
    const std::optional<std::string>& failure() const { return failure_; }
    const std::string& path() const { return path_; }

private:
    PartFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    Error remember(Error e) {
        failure_ = e.text;
        return e;
    }

    std::string path_;
    int fd_ = -1;
    std::optional<std::string> failure_;
};

}  // namespace

std::string part_file_path(std::string_view chosen) {
    std::filesystem::path p{std::string(chosen)};
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == ".." || !text::valid_utf8(name)) name = "download";
    return (p.parent_path() / (name + ".part")).string();
}

std::string engine_file_path(std::string_view prefix, std::string_view name) {
    return std::string(prefix) + web::percent_encode(name);
}

bool engine_file_name_ok(std::string_view name) {
    if (!host::webapi::safe_file_name(name)) return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

Result<std::string> download_to_file(std::string_view address, std::string_view path, std::string_view suggested,
                                     AppHandle& app, const EngineApiTimings& timings) {
    auto choice = app.dialogs().save_file({std::string(suggested), {}});
    if (!choice) return std::string();
    if (!choice->local) return fail(not_local_error(*choice));
    const std::string chosen = choice->location;
    // Only where nothing is or a regular file is, links followed: the rename
    // below would put the download in place of a device node or a FIFO.
    const std::string target = TRY(check_write_target(chosen));

    auto part = TRY(PartFile::create(part_file_path(target)));
    auto fetched = http_get_download(address, path, part, timings);
    Status finished = fetched.ok() ? part.finish() : Status{};
    part.close();
    if (!fetched.ok() || !finished.ok()) {
        // Removed whatever went wrong: a part file is never left to look like
        // a download that might still be going on.
        (void)::unlink(part.path().c_str());
        // The disk's refusal names the part file it refused; the engine's
        // own errors already say what went wrong (its address, its answer,
        // the bytes that came) and are answered as they stand.
        if (part.failure()) return fail(*part.failure());
        return fail(fetched.error());
    }
    // Looked at once more: the target may have changed during the download.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        (void)::unlink(part.path().c_str());
        return fail(chosen + ": not a regular file");
    }
    if (::rename(part.path().c_str(), target.c_str()) != 0) return file_error(chosen, errno);
    return chosen;
}

}  // namespace corvane::gui
