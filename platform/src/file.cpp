#include "corvane/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "corvane/io_error.hpp"

namespace corvane {
namespace {

Error file_error(std::string_view path, int code) { return fail(fmt::format("{}: {}", path, os_error(code).text)); }

std::string folder_of(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

Error not_regular(std::string_view path) { return fail(fmt::format("{}: not a regular file", path)); }

}  // namespace

Result<std::string> check_write_target(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return path;
        return file_error(path, errno);
    }
    if (S_ISREG(st.st_mode)) return path;
    if (!S_ISLNK(st.st_mode)) return not_regular(path);
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return fail(fmt::format("{}: the link points to no file", path));
        return file_error(path, errno);
    }
    if (!S_ISREG(st.st_mode)) return not_regular(path);
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return file_error(path, errno);
    std::string out(real);
    std::free(real);
    return out;
}

Status keep_as_backup(const std::string& path, const std::string& backup) {
    // link(2) will not replace a name, rename(2) will: the new name is made
    // beside the backup first and then renamed over it.
    std::string tmp = backup + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return file_error(backup, errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    if (::link(path.c_str(), tmp.c_str()) != 0) return file_error(backup, errno);
    if (::rename(tmp.c_str(), backup.c_str()) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return file_error(backup, code);
    }
    return {};
}

Status create_folders(const std::string& folder) {
    if (folder.empty()) return {};
    std::string partial;
    size_t i = 0;
    while (i <= folder.size()) {
        size_t next = folder.find('/', i);
        if (next == std::string::npos) next = folder.size();
        partial = folder.substr(0, next);
        if (!partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return file_error(folder, errno);
        i = next + 1;
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return file_error(folder, errno);
    if (!S_ISDIR(st.st_mode)) return file_error(folder, ENOTDIR);
    return {};
}

namespace {

// The data in a new temporary file beside `path`, flushed to disk with its
// mode; its name, or the error (the temporary file then removed).
Result<std::string> write_temporary(const std::string& path, std::string_view data, mode_t mode) {
    std::string tmp = path + ".XXXXXX.tmp";
    int fd = ::mkstemps(tmp.data(), 4);
    if (fd < 0) return file_error(path, errno);
    auto give_up = [&](int code) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return file_error(path, code);
    };
    for (size_t done = 0; done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) return give_up(errno);
    if (::fsync(fd) != 0) return give_up(errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return file_error(path, code);
    }
    return tmp;
}

// A new name lasts only once its folder is on disk too.
void sync_folder_of(const std::string& path) {
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode) {
    std::string tmp = TRY(write_temporary(path, data, mode));
    // Looked at as late as it can be: whatever is not a regular file at the
    // path stays as it is (rename would replace a device node or a link).
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ::unlink(tmp.c_str());
        return not_regular(path);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return file_error(path, code);
    }
    sync_folder_of(path);
    return {};
}

Result<bool> write_new_file_atomic(const std::string& path, std::string_view data, mode_t mode) {
    std::string tmp = TRY(write_temporary(path, data, mode));
    // link(2), unlike rename(2), never replaces what has the name already.
    int linked = ::link(tmp.c_str(), path.c_str());
    int code = errno;
    ::unlink(tmp.c_str());
    if (linked != 0) {
        if (code == EEXIST) return false;
        return file_error(path, code);
    }
    sync_folder_of(path);
    return true;
}

}  // namespace corvane
