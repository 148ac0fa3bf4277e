// The stored table data of table set 1: five base64 texts of raw deflate
// streams (level data for each bandwidth, the carrier phase sequences, the
// reference rows), decoded on first use and kept for the life of the process.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/base/once_cell.hpp"
#include "corvane/base/result.hpp"
#include "corvane/modem_dsp/level_tables.hpp"

namespace corvane::modem_dsp {

// RFC 4648 alphabet; white space skipped, padding optional, nothing after it.
Result<std::vector<uint8_t>> base64_decode(std::string_view text);

// base64_decode, then raw inflate (RFC 1951, no header) without an output limit.
Result<std::vector<uint8_t>> inflate_blob(std::string_view text);

enum class Blob : size_t { level_500 = 0, level_2300 = 1, level_2750 = 2, table_a = 3, table_b = 4 };
inline constexpr size_t kBlobs = 5;
using BlobTexts = std::array<std::string_view, kBlobs>;

// The program's stored text cut into its five blobs, or why it cannot be.
Result<BlobTexts> split_blob_store(std::string_view store);
// The five blobs this build carries; this build carries none.
Result<BlobTexts> built_in_blobs();

inline constexpr size_t kTableDataASize = 60'032;  // 409 phase indices per FFT bin
inline constexpr size_t kTableDataBSize = 6'123;   // 471 rows of 13, two column-major blocks
inline constexpr size_t kCarrierStride = 409;

// Row and carrier phase tables as the mode entries read them.
struct PhaseTables {
    std::span<const uint32_t> row_table;
    std::span<const uint32_t> carrier_table;
};

// Position of entry k (0..12) of reference row r (0..470) in a row table.
size_t reference_row_position(size_t r, size_t k);

// Everything of table set 1 that comes from one set of blob texts, each part
// built once on first use. Failures are kept: a blob that did not decode
// fails the same way on every later use.
class StoredTables {
public:
    explicit StoredTables(Result<BlobTexts> texts);

    // Decoded level data: 0 is 500 Hz, 1 is 2300 Hz, any other 2750 Hz.
    Result<std::span<const uint8_t>> level_data(size_t bandwidth) const;
    Result<std::span<const uint8_t>> table_data_a() const;
    Result<std::span<const uint8_t>> table_data_b() const;
    // Table data B as the row table and A as the carrier table, widened to 32 bits.
    Result<PhaseTables> load_table_set() const;
    // The parsed level tables of a bandwidth (0..2).
    Result<std::span<const LevelTables>> level_tables(size_t bandwidth) const;

private:
    struct Widened {
        std::vector<uint32_t> table_b;
        std::vector<uint32_t> table_a;
    };
    Result<std::span<const uint8_t>> decoded(Blob blob) const;

    Result<BlobTexts> texts_;
    std::array<OnceCell<std::vector<uint8_t>>, kBlobs> blobs_;
    OnceCell<Widened> widened_;
    std::array<OnceCell<std::vector<LevelTables>>, kBandwidths> levels_;
};

// The process's table set 1, from the built-in blobs.
const StoredTables& stored_tables();

Result<std::span<const uint8_t>> level_data(size_t bandwidth);
Result<std::span<const uint8_t>> table_data_a();
Result<std::span<const uint8_t>> table_data_b();
Result<PhaseTables> load_table_set();

}  // namespace corvane::modem_dsp
