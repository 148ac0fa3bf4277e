// Saving bytes the page made and picking a file, through the native dialogs.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "corvane/file.hpp"
#include "corvane/gui/commands.hpp"
#include "corvane/io_error.hpp"
#include "corvane/web/utf8_lossy.hpp"

namespace corvane::gui {
namespace {

// Creates or replaces the file with all of the bytes, only where nothing is
// or a regular file is (links followed): a FIFO would hold the task, a
// device node would take the bytes. The open does not wait and does not take
// a terminal, and what it opened is looked at once more before anything is
// written, as the target may have changed since it was checked.
Status write_whole_file(const std::string& chosen, const std::vector<std::uint8_t>& bytes) {
    std::string path = TRY(check_write_target(chosen));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(chosen + ": " + os_error(errno).text);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(chosen + ": not a regular file");
    }
    if (::ftruncate(fd, 0) != 0) {
        int code = errno;
        ::close(fd);
        return fail(chosen + ": " + os_error(code).text);
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(chosen + ": " + os_error(code).text);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(chosen + ": " + os_error(errno).text);
    return {};
}

}  // namespace

std::string not_local_error(const DialogChoice& choice) { return fmt::format("{}: not a local file", choice.location); }

void register_file_commands(CommandTable& t) {
    t.add("save_file", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto name = TRY(a.text("name"));
        auto bytes = TRY(a.bytes("bytes"));
        auto choice = env.app->dialogs().save_file({name, {}});
        if (!choice) return answer_text("");
        if (!choice->local) return fail(not_local_error(*choice));
        TRY(write_whole_file(choice->location, bytes));
        return answer_text(web::utf8_lossy(choice->location));
    });
    t.add("pick_file", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto kind = TRY(a.text("kind"));
        DialogRequest request;
        if (kind == "wav") request.filters = {{"WAV audio", {"wav", "WAV"}}};
        else request.filters = {{"Text", {"txt", "lst"}}, {"All files", {"*"}}};
        auto choice = env.app->dialogs().open_file(request);
        return answer_text(choice ? web::utf8_lossy(choice->location) : "");
    });
}

}  // namespace corvane::gui
