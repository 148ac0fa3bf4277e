// A full disk for this process alone: a file-size limit (RLIMIT_FSIZE) makes a
// write past `bytes` fail with EFBIG ("File too large (os error 27)"), which
// also stops root, whom read-only folders and quotas do not. SIGXFSZ, which
// would end the process at the limit, is ignored meanwhile; the limit and the
// signal's handler are restored when the scope ends.
//
//     {
//         corvane::testing::FileSizeLimit full(64);
//         ASSERT_TRUE(full.ok());
//         result = write_config_file(path, text);
//     }
//     EXPECT_EQ(result.error(), path + ": File too large (os error 27)");
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace corvane::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        rlimit low = saved_;
        low.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    ~FileSizeLimit() {
        if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit is in force.
    bool ok() const { return set_; }

private:
    void (*old_handler_)(int);
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace corvane::testing
