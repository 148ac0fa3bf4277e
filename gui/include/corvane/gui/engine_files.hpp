// Saving a file the engine offers on its web port (a recording or a log file)
// where the operator picks, never leaving a half-written file under the
// chosen name: the body goes into "<chosen name>.part" beside it, which is
// renamed over the chosen path once the whole file has come, and removed on
// any failure.
#pragma once

#include <string>
#include <string_view>

#include "corvane/base/result.hpp"
#include "corvane/gui/app_handle.hpp"
#include "corvane/gui/engine_api.hpp"

namespace corvane::gui {

// The part file of a chosen path: its final name with ".part", in the same
// folder; "download.part" when the path has no final name that is valid UTF-8.
std::string part_file_path(std::string_view chosen);

// Asks where to save (the save dialog, offering `suggested`), fetches `path`
// from the engine into the part file and renames it. Answers the chosen path,
// "" when the operator cancels. A refusal of the disk names the part file, a
// failed rename the chosen path; a failed fetch answers the fetch's own error.
Result<std::string> download_to_file(std::string_view address, std::string_view path, std::string_view suggested,
                                     AppHandle& app, const EngineApiTimings& timings = {});

// The request path of an engine file: the prefix ("/recordings/", "/logs/")
// and the name with every byte outside ASCII letters, digits and "-._~" as %XX.
std::string engine_file_path(std::string_view prefix, std::string_view name);

// A name the engine may be asked for and the save dialog offered: what
// `safe_file_name` allows, less control characters (a line break in a name
// offered to the dialog, or written to disk, is never what the engine meant).
bool engine_file_name_ok(std::string_view name);

}  // namespace corvane::gui
