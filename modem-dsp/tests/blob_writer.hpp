// Writes table data in the stored blob format, so that the decoder, the caches
// and the parser can be tested on blobs the tests make themselves. What it
// writes is not the modem's stored data: it is table set 0 in that layout.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "corvane/modem_dsp/tables.hpp"

namespace corvane::modem_dsp::test_blobs {

// Level blocks 1..17 in the stored order, then `trailing_word`.
std::vector<uint8_t> write_level_data(std::span<const LevelGeometry, kLevels> geometries,
                                      std::span<const LevelTables> tables, uint16_t trailing_word,
                                      bool info_first = true);

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> bytes);

// RFC 4648 with "=" padding, in lines of 76 characters, each ending in a line feed.
std::string base64_lines(std::span<const uint8_t> bytes);

std::string blob_text(std::span<const uint8_t> bytes);  // deflate_raw, then base64_lines

struct GeneratedBlobs {
    std::array<std::vector<uint8_t>, kBlobs> decoded;
    std::array<std::string, kBlobs> texts;
    BlobTexts views() const;
};

// Table set 0 written as the five blobs: its level tables, and the first
// entries of its synthetic phase table as table data A and B.
const GeneratedBlobs& blobs_from_set0();

}  // namespace corvane::modem_dsp::test_blobs
