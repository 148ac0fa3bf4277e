// Finding an executable: the configured path, else the file beside this
// program, else the first folder of PATH that has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct LookupPlaces {
    std::optional<std::string> program_dir;  // the folder of this program's executable
    std::optional<std::string> path_env;     // the value of PATH, when set
};

// The places of the running program: the folder of /proc/self/exe and PATH.
LookupPlaces this_program_places();

// 1. `configured` trimmed, when it names an existing regular file (links
//    followed; a folder does not count);
// 2. else `file_name` in the program's folder;
// 3. else `file_name` in each PATH entry in order, entries split at ":",
//    empty and relative entries skipped (they would mean the working folder);
// 4. else nothing.
// Steps 2 and 3 also want the execute bit, as the shell's own search does,
// so a file merely downloaded there is never picked up.
std::optional<std::string> resolve_binary(std::string_view configured, std::string_view file_name,
                                          const LookupPlaces& places);

}  // namespace corvane
