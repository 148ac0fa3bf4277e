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
// Only a path that names nothing or a regular file is replaced; anything else
// there (a FIFO, a device node, a folder, a symbolic link: callers resolve a
// link first with check_write_target) is refused, never swapped for a file.
// Errors: "{path}: {system error}", "{path}: not a regular file".
Status write_file_atomic(const std::string& path, std::string_view data, mode_t mode);

// As write_file_atomic, but never replaces anything: false, with nothing
// written, when the name is taken (by whatever kind of file or link).
Result<bool> write_new_file_atomic(const std::string& path, std::string_view data, mode_t mode);

// Where a write to `path`, links followed, may go: the path when it names
// nothing, else the regular file it names or finally points to. A FIFO, a
// device, a folder, a link loop or a link to nothing is refused, so that a
// save never writes into a device nor puts a file where a link stood.
// Errors: "{path}: not a regular file", "{path}: the link points to no file",
// "{path}: {system error}".
Result<std::string> check_write_target(const std::string& path);

// Keeps the file at `path` whole as `backup` (an earlier backup replaced),
// without reading it: a second name for the same file, so that the file
// itself may then be replaced. Errors: "{backup}: {system error}".
Status keep_as_backup(const std::string& path, const std::string& backup);

// Creates a folder and its missing parents (mode 0755 less the umask).
// Errors: "{folder}: {system error}".
Status create_folders(const std::string& folder);

}  // namespace corvane
