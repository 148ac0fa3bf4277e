// The log target of the rig wrapper's lines, spelled once for its files.
#pragma once

namespace corvane::audio {

inline constexpr const char* kRigLogTarget = "corvane_audio::hamlib";

}  // namespace corvane::audio
