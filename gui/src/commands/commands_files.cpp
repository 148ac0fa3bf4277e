// Saving bytes the page made and picking a file, through the native dialogs.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "corvane/gui/commands.hpp"
#include "corvane/io_error.hpp"

namespace corvane::gui {
namespace {

// Creates or replaces the file with all of the bytes.
Status write_whole_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path + ": " + os_error(errno).text);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int code = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(path + ": " + os_error(code).text);
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) return fail(path + ": " + os_error(errno).text);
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
        return answer_text(choice->location);
    });
    t.add("pick_file", RunMode::Task, [](const Args& a, const CommandEnv& env) -> Answer {
        auto kind = TRY(a.text("kind"));
        DialogRequest request;
        if (kind == "wav") request.filters = {{"WAV audio", {"wav", "WAV"}}};
        else request.filters = {{"Text", {"txt", "lst"}}, {"All files", {"*"}}};
        auto choice = env.app->dialogs().open_file(request);
        return answer_text(choice ? choice->location : "");
    });
}

}  // namespace corvane::gui
