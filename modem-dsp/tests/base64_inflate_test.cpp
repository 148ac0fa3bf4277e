/*
 * Checks the two steps that turn a stored text into bytes: base64_decode, then raw inflate inside
 * inflate_blob. The inputs are short hand-written texts and larger data packed by the test_blobs
 * writers. An error message starts with "base64:" or "inflate:", which tells the step that refused
 * the input.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "blob_writer.hpp"
#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(Base64Decode, TableOfTexts) {
    struct Case {
        std::string text;
        Bytes want;
    };
    // Padding may be full, short or absent, and spaces, tabs and line ends are skipped. Left-over
    // bits that do not fill a byte are dropped: QUI holds 18 bits, which give 0x41, 0x42 and two
    // spare bits, and a lone Q holds six bits and gives nothing.
    const Case cases[] = {
        {"QQ==", {0x41}},
        {"QQ=", {0x41}},
        {"QQ", {0x41}},
        {"QUJD", {0x41, 0x42, 0x43}},
        {"QQ== \n", {0x41}},
        {"QUJD\r\nQUJD", {0x41, 0x42, 0x43, 0x41, 0x42, 0x43}},
        {"Q", {}},
        {"", {}},
        {"\t Q U J D \n", {0x41, 0x42, 0x43}},
        {"QUI", {0x41, 0x42}},
        {"+/+/", {0xfb, 0xff, 0xbf}},
        {"====", {}},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
        EXPECT_EQ(r.value(), c.want) << c.text;
    }
}

TEST(Base64Decode, Errors) {
    struct Case {
        std::string text;
        std::string want;
    };
    // One = already closes the data, so a later letter fails even on a new line. The NUL case
    // needs its explicit length, because the string would otherwise end before it.
    const Case cases[] = {
        {"QQ==\nQQ==", "base64: data after the padding"},
        {"QQ=A", "base64: data after the padding"},
        {"Q*", "base64: unexpected byte 0x2a"},
        {"QUJD-", "base64: unexpected byte 0x2d"},
        {std::string("QQ\0", 3), "base64: unexpected byte 0x00"},
        {"QQ\xc3\xa9", "base64: unexpected byte 0xc3"},
        {"QQ\v", "base64: unexpected byte 0x0b"},
    };
    for (const auto& c : cases) {
        auto r = base64_decode(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error(), c.want);
    }
}

TEST(Base64Decode, ReadsWhatTheLineWriterWrites) {
    Bytes all(1000);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 37 + 11);
    // The lengths cover each remainder modulo 3 and both sides of the line break: 58 bytes give 80
    // characters and so a second line.
    for (size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 1000u}) {
        const Bytes b(all.begin(), all.begin() + n);
        const std::string text = test_blobs::base64_lines(b);
        EXPECT_EQ(base64_decode(text).value(), b) << n;
    }
    // 57 bytes fill one 76-character line exactly.
    EXPECT_EQ(test_blobs::base64_lines(Bytes(57, 1)).size(), 77u);
}

TEST(InflateBlob, RoundTripOfRawDeflate) {
    Bytes data;
    // Unsigned: the square of an int past 46340 overflows.
    for (uint32_t i = 0; i < 200'000; ++i) data.push_back(static_cast<uint8_t>((i * i) >> 5));
    auto r = inflate_blob(test_blobs::blob_text(data));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), data);
    EXPECT_EQ(inflate_blob(test_blobs::blob_text(Bytes{})).value(), Bytes{});
}

TEST(InflateBlob, DecodingErrorsPassUnchanged) {
    EXPECT_EQ(inflate_blob("QQ*").error(), "base64: unexpected byte 0x2a");
}

TEST(InflateBlob, DamagedOrCutStreamsFail) {
    Bytes data(100'000, 7);
    for (size_t i = 0; i < data.size(); i += 3) data[i] = static_cast<uint8_t>(i);
    const Bytes packed = test_blobs::deflate_raw(data);

    // Half a stream has no end; the bytes decoded up to there must not come back as a result.
    const Bytes cut(packed.begin(), packed.begin() + packed.size() / 2);
    auto r = inflate_blob(test_blobs::base64_lines(cut));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("inflate: ", 0), 0u) << r.error();

    const Bytes garbage{0xff, 0xff, 0xff, 0xff, 0xff};  // block type 3 is reserved
    auto g = inflate_blob(test_blobs::base64_lines(garbage));
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().rfind("inflate: ", 0), 0u) << g.error();

    // A zlib header is not raw deflate.
    uLongf n = compressBound(data.size());
    // The first byte of the zlib header, 0x78, ends in the bits 000, which raw deflate reads as
    // the start of a stored block. The bytes after it do not form the length and complement such a
    // block needs.
    Bytes zlib(n);
    ASSERT_EQ(compress(zlib.data(), &n, data.data(), data.size()), Z_OK);
    zlib.resize(n);
    EXPECT_FALSE(inflate_blob(test_blobs::base64_lines(zlib)).ok());
}

}  // namespace
}  // namespace corvane::modem_dsp
