/*
 * Converts interleaved device samples of several formats to mono floats by taking the first
 * channel of each frame. first_channel_to_float picks the sample type and leaves the loop to
 * convert; the other functions give a format's name and its size in bytes.
 */
#include "corvane/audio/sound/sample_format.hpp"

#include <cstring>

namespace corvane::audio {
namespace {

// Reads every step-th sample and returns how many were written. A partial last frame counts too: 5
// samples with step 2 read indexes 0, 2 and 4, so out needs room for samples / step rounded up.
template <class T>
std::size_t convert(const void* data, std::size_t samples, std::size_t step, float* out) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::size_t n = 0;
    for (std::size_t i = 0; i < samples; i += step) {
        T x;
        std::memcpy(&x, in + i * sizeof(T), sizeof(T));  // blocks need not be aligned
        out[n++] = sample_to_float(x);
    }
    return n;
}

}  // namespace

std::string_view format_name(SampleFormat f) {
    switch (f) {
        case SampleFormat::F32: return "f32";
        case SampleFormat::I16: return "i16";
        case SampleFormat::I32: return "i32";
        case SampleFormat::F64: return "f64";
        case SampleFormat::U16: return "u16";
        case SampleFormat::I8: return "i8";
        case SampleFormat::U8: return "u8";
        case SampleFormat::U32: return "u32";
    }
    // Reached only by a value outside the named formats.
    return "?";
}

std::size_t format_bytes(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::F32:
        case SampleFormat::I32:
        case SampleFormat::U32: return 4;
        case SampleFormat::F64: return 8;
    }
    // A value outside the named formats is treated as 4 bytes wide.
    return 4;
}

std::size_t first_channel_to_float(SampleFormat format, const void* data, std::size_t samples, int channels,
                                   float* out) {
    // A step of 0 would keep the loop in convert from ever advancing, so channel counts below 1
    // become 1.
    std::size_t step = channels < 1 ? 1 : static_cast<std::size_t>(channels);
    switch (format) {
        case SampleFormat::F32: return convert<float>(data, samples, step, out);
        case SampleFormat::I16: return convert<std::int16_t>(data, samples, step, out);
        case SampleFormat::I32: return convert<std::int32_t>(data, samples, step, out);
        case SampleFormat::F64: return convert<double>(data, samples, step, out);
        case SampleFormat::U16: return convert<std::uint16_t>(data, samples, step, out);
        case SampleFormat::I8: return convert<std::int8_t>(data, samples, step, out);
        case SampleFormat::U8: return convert<std::uint8_t>(data, samples, step, out);
        case SampleFormat::U32: return convert<std::uint32_t>(data, samples, step, out);
    }
    // For an unknown format nothing is written to out.
    return 0;
}

}  // namespace corvane::audio
