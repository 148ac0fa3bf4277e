// Files that must never be left half written.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane {

// Replaces `path` with `data` so that a reader sees either the old file whole
// or the new one whole: a temporary file in the same folder, written, flushed
// to disk (fsync), given `mode`, then renamed over the path, and the folder
// flushed. On failure the temporary file is removed and the old file stays.
// Errors: "{path}: {system error}".
Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode);

// Creates a folder and its missing parents (mode 0755 less the umask).
// Errors: "{folder}: {system error}".
Status create_folders(const std::string& folder);

}  // namespace corvane
