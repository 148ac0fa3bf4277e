// The small texts the rig wrapper writes about radios: titles, frequencies,
// offsets, VFO names and the choice of a mode from a model's list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::audio {

// "{maker} {model}" from Hamlib's record (under the Hamlib lock), or
// "model {}" for a number Hamlib does not list.
std::string model_title(std::uint32_t model);

// Rounded to whole Hz (halves away from zero), negatives as 0:
// 14105000 -> "14.105.000 MHz".
std::string format_mhz(double hz);

// "" when the offset rounds to 0, else " (offset +120 Hz)" with the sign.
std::string offset_text(double hz);

// "A", "B", "Sub", "Main", "current", "Main A" ... or "0x" and the value in
// lower-case hexadecimal.
std::string vfo_name(std::uint32_t vfo);

// The first choice when the list holds it, else the second when it does,
// else the first (exact comparison).
std::string pick_mode(const std::vector<std::string>& modes, std::string_view first, std::string_view second);

}  // namespace corvane::audio
