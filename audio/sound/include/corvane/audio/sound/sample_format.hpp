// The sample formats a sound card may deliver, and their conversion to the
// 32-bit float samples the meter works on. Only the first channel of each
// frame is kept: the modem listens to one channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::audio {

enum class SampleFormat { F32, I16, I32, F64, U16, I8, U8, U32 };

// The order in which input formats are tried: float first (no conversion
// loss), then the common integer formats.
inline constexpr std::array<SampleFormat, 8> kInputFormatOrder = {
    SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::F64,
    SampleFormat::U16, SampleFormat::I8,  SampleFormat::U8,  SampleFormat::U32};

std::string_view format_name(SampleFormat f);  // "f32", "i16", ...
std::size_t format_bytes(SampleFormat f);

// One sample to float: signed x / 2^(bits-1), unsigned (x - 2^(bits-1)) / 2^(bits-1),
// f32 copied, f64 rounded.
inline float sample_to_float(std::int8_t x) { return static_cast<float>(x) / 128.0f; }
inline float sample_to_float(std::uint8_t x) { return (static_cast<float>(x) - 128.0f) / 128.0f; }
inline float sample_to_float(std::int16_t x) { return static_cast<float>(x) / 32768.0f; }
inline float sample_to_float(std::uint16_t x) { return (static_cast<float>(x) - 32768.0f) / 32768.0f; }
inline float sample_to_float(std::int32_t x) { return static_cast<float>(x) / 2147483648.0f; }
inline float sample_to_float(std::uint32_t x) {
    // x - 2^31 as a signed 32-bit number, which flipping the top bit gives exactly.
    return static_cast<float>(static_cast<std::int32_t>(x ^ 0x80000000u)) / 2147483648.0f;
}
inline float sample_to_float(float x) { return x; }
inline float sample_to_float(double x) { return static_cast<float>(x); }

// Converts the first channel of every frame of an interleaved block of
// `samples` values (and the first sample of a trailing partial frame) into
// `out`, which must hold (samples + channels - 1) / channels floats. Returns
// the number written. `channels` below 1 counts as 1.
std::size_t first_channel_to_float(SampleFormat format, const void* data, std::size_t samples, int channels,
                                   float* out);

}  // namespace corvane::audio
