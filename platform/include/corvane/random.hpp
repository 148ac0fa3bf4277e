// The system's random source (getrandom(2)), for tokens, WebSocket keys and masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "corvane/base/result.hpp"

namespace corvane {

Status random_bytes(void* out, size_t len);

}  // namespace corvane
