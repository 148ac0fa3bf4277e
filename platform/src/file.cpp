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

}  // namespace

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

Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode) {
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
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int code = errno;
        ::unlink(tmp.c_str());
        return file_error(path, code);
    }
    // The rename itself lasts only once the folder is on disk too.
    int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace corvane
