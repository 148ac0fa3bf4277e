/*
 * Settles on one path by testing candidates against the file system in turn and stopping at the
 * first hit. resolve_binary takes the folder and PATH from its LookupPlaces argument, which
 * this_program_places fills from the running process, so other places can be passed in.
 */
#include "corvane/exe_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "corvane/base/text.hpp"

namespace corvane {
namespace {

bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file type is tested first because folders usually carry the execute bit too.
bool executable_file(const std::string& path) { return regular_file(path) && ::access(path.c_str(), X_OK) == 0; }

std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

}  // namespace

LookupPlaces this_program_places() {
    LookupPlaces p;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // On failure program_dir stays unset, and resolve_binary skips that step.
    if (!ec && exe.has_parent_path()) p.program_dir = exe.parent_path().string();
    if (const char* path = std::getenv("PATH")) p.path_env = path;
    return p;
}

std::optional<std::string> resolve_binary(std::string_view configured, std::string_view file_name,
                                          const LookupPlaces& places) {
    std::string trimmed(text::trim(configured));
    // No execute bit is asked for here; a path that fails falls through to the search.
    if (!trimmed.empty() && regular_file(trimmed)) return trimmed;
    if (places.program_dir && !places.program_dir->empty()) {
        std::string beside = join(*places.program_dir, file_name);
        if (executable_file(beside)) return beside;
    }
    if (!places.path_env) return std::nullopt;
    std::string_view rest = *places.path_env;
    while (true) {
        auto colon = rest.find(':');
        // Without a colon the count is npos, so the last entry is taken whole: "/a::/b" gives
        // "/a", "" and "/b".
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate = join(entry, file_name);
            if (executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

}  // namespace corvane
