/*
 * Checks the conversion of raw device blocks into mono float samples, for signed, unsigned and
 * floating-point input. A small helper runs the converter on typed values and returns just what it
 * reports as written, so each comparison covers both the values and their count. The last test
 * calls the converter directly, as it needs control over the address of the block.
 */
#include "corvane/audio/sound/sample_format.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace corvane::audio {
namespace {

template <class T>
std::vector<float> convert(SampleFormat f, std::vector<T> in, int channels) {
    // One slot more than the input, filled with -9, a value no case expects, so a slot that is
    // counted but not written shows up in the comparison.
    std::vector<float> out(in.size() + 1, -9.0f);
    std::size_t n = first_channel_to_float(f, in.data(), in.size(), channels, out.data());
    out.resize(n);
    return out;
}

// Each format's extremes and its midpoint: an off-by-one bias or a signed /
// unsigned mix-up shows here.
TEST(SampleFormat, ExtremesAndMidpointOfEveryFormat) {
    // Integers are divided by half their range, so the minimum gives exactly -1 while the maximum
    // stays just below 1: 127 / 128.
    EXPECT_EQ(convert<std::int8_t>(SampleFormat::I8, {-128, 0, 127, 64}, 1),
              (std::vector<float>{-1.0f, 0.0f, 127.0f / 128, 0.5f}));
    // Unsigned formats have their midpoint taken off first: (192 - 128) / 128 = 0.5.
    EXPECT_EQ(convert<std::uint8_t>(SampleFormat::U8, {0, 128, 255, 192}, 1),
              (std::vector<float>{-1.0f, 0.0f, 127.0f / 128, 0.5f}));
    EXPECT_EQ(convert<std::int16_t>(SampleFormat::I16, {-32768, 0, 32767, 16384}, 1),
              (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768, 0.5f}));
    EXPECT_EQ(convert<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535, 49152}, 1),
              (std::vector<float>{-1.0f, 0.0f, 32767.0f / 32768, 0.5f}));
    EXPECT_EQ(convert<std::int32_t>(SampleFormat::I32, {std::numeric_limits<std::int32_t>::min(), 0, 1 << 30}, 1),
              (std::vector<float>{-1.0f, 0.0f, 0.5f}));
    EXPECT_EQ(convert<std::uint32_t>(SampleFormat::U32, {0u, 0x80000000u, 0xC0000000u}, 1),
              (std::vector<float>{-1.0f, 0.0f, 0.5f}));
    // Floating-point samples beyond full scale pass through unclipped.
    EXPECT_EQ(convert<float>(SampleFormat::F32, {-0.25f, 1.5f}, 1), (std::vector<float>{-0.25f, 1.5f}));
    EXPECT_EQ(convert<double>(SampleFormat::F64, {0.1, -2.0}, 1), (std::vector<float>{0.1f, -2.0f}));
}

TEST(SampleFormat, KeepsTheFirstChannelOfEachFrame) {
    // A stereo i16 block of 6 samples is 3 frames: the left samples.
    EXPECT_EQ(convert<std::int16_t>(SampleFormat::I16, {16384, -1, -16384, -1, 0, -1}, 2),
              (std::vector<float>{0.5f, -0.5f, 0.0f}));
    // A trailing partial frame gives its first sample.
    EXPECT_EQ(convert<std::int16_t>(SampleFormat::I16, {16384, 7, 7, -16384}, 3), (std::vector<float>{0.5f, -0.5f}));
    // A channel count below 1 counts as 1.
    EXPECT_EQ(convert<float>(SampleFormat::F32, {0.5f, 0.25f}, 0), (std::vector<float>{0.5f, 0.25f}));
}

TEST(SampleFormat, ReadsUnalignedBlocks) {
    std::vector<unsigned char> bytes(1 + 2 * sizeof(float));
    float v[2] = {0.75f, -0.5f};
    // One byte past the start of the allocation is misaligned for a float, so the converter may
    // not read the block through a plain float pointer.
    std::memcpy(bytes.data() + 1, v, sizeof v);
    float out[2];
    ASSERT_EQ(first_channel_to_float(SampleFormat::F32, bytes.data() + 1, 2, 1, out), 2u);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], -0.5f);
}

}  // namespace
}  // namespace corvane::audio
