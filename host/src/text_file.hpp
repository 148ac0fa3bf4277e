// Reading a configuration file as text for the commands, with the kind of a
// failure kept so that a missing file can be told from an unreadable one.
#pragma once

#include <string>

#include "corvane/io_error.hpp"

namespace corvane::host {

// The file's bytes, which must be UTF-8. Errors carry the system's text
// ("No such file or directory (os error 2)", kind NotFound for a missing
// file). The path comes from the page, so nothing here can hang the main
// thread on a FIFO or fill memory from a device: the file is opened without
// blocking and at most kMaxConfigTextBytes are read.
IoResult<std::string> read_text_file(const std::string& path);

}  // namespace corvane::host
