/*
 * Unpacks the table data built into the program and hands it out as raw bytes, parsed level tables
 * or widened phase tables. A StoredTables object works in steps, each on first request: texts
 * become bytes in blobs_, and bytes become tables in levels_ and widened_. Each step passes a
 * failure of the step before it on to the caller. The free functions at the end go through one
 * shared object.
 */
#include <string>

#include "corvane/base/text.hpp"
#include "corvane/modem_dsp/table_set.hpp"

namespace corvane::modem_dsp {
namespace {

// The stored data is part of the program; should it ever not decode, the
// error names which data it was and carries the decoder's text in quotes.
Error labelled(std::string_view label, const std::string& error) {
    return fail(std::string(label) + ": " + text::quoted(error));
}

Result<std::vector<uint8_t>> decode_blob(const Result<BlobTexts>& texts, size_t i) {
    // A failure to get the texts at all is passed on as it is; only a decoding failure gets the
    // label.
    TRY(texts.status());
    auto bytes = inflate_blob(texts.value()[i]);
    if (!bytes.ok()) return labelled("2027 table data", bytes.error());
    return bytes;
}

std::vector<uint32_t> widen(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// k must stay below 13: the first block ends at 410 + 411 * 12 = 5342, and k = 13 would run into
// the second block, which starts at 5343. Row 412 in column 2 sits at 5343 + 1 + 120 = 5464.
size_t reference_row_position(size_t r, size_t k) {
    // Column by column, in two blocks: rows 0..410 with a stride of 411, then rows 411..470.
    return r < 411 ? r + 411 * k : 5'343 + (r - 411) + 60 * k;
}

StoredTables::StoredTables(Result<BlobTexts> texts) : texts_(std::move(texts)) {}

Result<std::span<const uint8_t>> StoredTables::decoded(Blob blob) const {
    const size_t i = static_cast<size_t>(blob);
    const auto& r = blobs_[i].get_or_init([&] { return decode_blob(texts_, i); });
    TRY(r.status());
    // The span views bytes kept in blobs_, so it must not outlive this object.
    return std::span<const uint8_t>(r.value());
}

Result<std::span<const uint8_t>> StoredTables::level_data(size_t bandwidth) const {
    const Blob blob = bandwidth == 0 ? Blob::level_500 : bandwidth == 1 ? Blob::level_2300 : Blob::level_2750;
    return decoded(blob);
}

Result<std::span<const uint8_t>> StoredTables::table_data_a() const { return decoded(Blob::table_a); }
Result<std::span<const uint8_t>> StoredTables::table_data_b() const { return decoded(Blob::table_b); }

Result<PhaseTables> StoredTables::load_table_set() const {
    const auto& r = widened_.get_or_init([&]() -> Result<Widened> {
        Widened w;
        w.table_b = widen(TRY(table_data_b()));
        w.table_a = widen(TRY(table_data_a()));
        return w;
    });
    TRY(r.status());
    return PhaseTables{r.value().table_b, r.value().table_a};
}

Result<std::span<const LevelTables>> StoredTables::level_tables(size_t bandwidth) const {
    // Has to come before levels_ is indexed; level_data has no range check and takes any index
    // above 1 as the 2750 blob.
    if (bandwidth >= kBandwidths) return fail("bandwidth index " + std::to_string(bandwidth) + " is out of range");
    const auto& r = levels_[bandwidth].get_or_init([&]() -> Result<std::vector<LevelTables>> {
        auto data = TRY(level_data(bandwidth));
        auto parsed = parse_level_data(bandwidth, data, true);
        if (!parsed.ok()) return labelled("2027 level data", parsed.error());
        return std::move(parsed).value();
    });
    TRY(r.status());
    return std::span<const LevelTables>(r.value());
}

const StoredTables& stored_tables() {
    static const StoredTables tables(built_in_blobs());
    return tables;
}

Result<std::span<const uint8_t>> level_data(size_t bandwidth) { return stored_tables().level_data(bandwidth); }
Result<std::span<const uint8_t>> table_data_a() { return stored_tables().table_data_a(); }
Result<std::span<const uint8_t>> table_data_b() { return stored_tables().table_data_b(); }
Result<PhaseTables> load_table_set() { return stored_tables().load_table_set(); }

}  // namespace corvane::modem_dsp
