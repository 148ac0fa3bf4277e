// Small file bodies of the web API: the activity log export into the
// operator's Downloads folder, and the checks and content types of engine
// file downloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "corvane/base/result.hpp"

namespace corvane::host::webapi {

// Writes the front-end's activity log as "corvane-activity-YYYYmmdd-HHMMSS.log"
// (local time) in the Downloads folder, replacing a file of the same second.
// The folder is not created. Answers the full path.
Result<std::string> save_activity(std::string_view text);

// "%Y%m%d-%H%M%S" of the local time at the whole second at or before `secs`
// (seconds since 1970 UTC); empty when no date can be made of it.
std::string file_time_stamp(double secs);

// The Downloads folder: GLib's user download directory when it is a folder,
// else $HOME/Downloads when that is a folder, else $HOME, else ".".
std::string downloads_folder();
// The same choice from given facts (for tests): `is_folder` is asked of the
// candidates in order.
std::string choose_downloads_folder(const std::optional<std::string>& user_dir, const std::optional<std::string>& home,
                                    bool (*is_folder)(const std::string&));

// A name that may be asked of the engine as a file: 1 to 255 bytes, none of
// "/", "\", ":" or NUL, no "..", not starting with ".".
bool safe_file_name(std::string_view name);

// By the name's ending, letter case as written: .flac, .wav, .json, else
// "application/octet-stream".
std::string mime_for_file(std::string_view name);

}  // namespace corvane::host::webapi
