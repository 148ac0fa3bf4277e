#include "corvane/host/webapi_files.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fmt/format.h>
#include <glib.h>

#include "corvane/file.hpp"

namespace corvane::host::webapi {
namespace {

// The export is the operator's own log, not a secret.
constexpr mode_t kActivityFileMode = 0644;
// How many exports one second's name can carry before the export gives up.
constexpr int kActivityNamesPerSecond = 1000;

bool folder_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

}  // namespace

std::string file_time_stamp(double secs) {
    if (!std::isfinite(secs)) return {};
    double whole = std::floor(secs);
    // Outside time_t, or a year that does not fill the stamp's four digits.
    if (whole < -9.3e15 || whole > 9.3e15) return {};
    std::time_t t = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    long year = static_cast<long>(local.tm_year) + 1900;
    if (year < 0 || year > 9999) return {};
    // Written field by field: strftime's %Y drops the leading zeros of a year
    // before 1000, and the stamp always has eight digits of date.
    return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", year, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
}

std::string choose_downloads_folder(const std::optional<std::string>& user_dir, const std::optional<std::string>& home,
                                    bool (*is_folder)(const std::string&)) {
    if (user_dir && !user_dir->empty() && is_folder(*user_dir)) return *user_dir;
    if (!home || home->empty()) return ".";
    std::string downloads = *home + (home->ends_with('/') ? "" : "/") + "Downloads";
    if (is_folder(downloads)) return downloads;
    return *home;
}

std::string downloads_folder() {
    std::optional<std::string> user_dir;
    if (const gchar* d = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) user_dir = std::string(d);
    return choose_downloads_folder(user_dir, env_text("HOME"), folder_exists);
}

Result<std::string> save_activity(std::string_view text) {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    double now = std::chrono::duration<double>(since_epoch).count();
    if (now < 0) now = 0;
    std::string folder = downloads_folder();
    std::string stem =
        fmt::format("{}{}corvane-activity-{}", folder, folder.ends_with('/') ? "" : "/", file_time_stamp(now));
    // An earlier export is never replaced: two in one second, or a name
    // already taken, get a counter ("-2", "-3", ...) before the extension.
    for (int n = 1; n <= kActivityNamesPerSecond; ++n) {
        std::string path = n == 1 ? stem + ".log" : fmt::format("{}-{}.log", stem, n);
        if (TRY(write_new_file_atomic(path, text, kActivityFileMode))) return path;
    }
    return fail(fmt::format("{}.log: every name up to -{} is taken", stem, kActivityNamesPerSecond));
}

bool safe_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return name.front() != '.';
}

std::string mime_for_file(std::string_view name) {
    if (name.ends_with(".flac")) return "audio/flac";
    if (name.ends_with(".wav")) return "audio/wav";
    if (name.ends_with(".json")) return "application/json";
    return "application/octet-stream";
}

}  // namespace corvane::host::webapi
