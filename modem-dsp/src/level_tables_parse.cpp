// Table set 1: frame maps read from the stored level data.
#include <string>

#include "corvane/modem_dsp/level_tables.hpp"

namespace corvane::modem_dsp {
namespace {

// Big-endian 16-bit words, taken block by block; a block that would run past
// the end is refused before any of it is read.
class WordReader {
public:
    explicit WordReader(std::span<const uint8_t> data) : data_(data) {}

    // Returns a view into the caller's data, which must outlive its use. From position 4, three
    // words cover bytes 4 to 9 and leave the position at 10.
    Result<std::span<const uint8_t>> block(uint64_t words) {
        const uint64_t end = pos_ + 2 * words;
        if (end > data_.size())
            return fail("level data ends at " + std::to_string(data_.size()) + " of " + std::to_string(end) + " bytes");
        std::span<const uint8_t> b = data_.subspan(pos_, 2 * words);
        // The position moves only after the length check, so a refused block leaves it where it
        // was.
        pos_ = end;
        return b;
    }
    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }

private:
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

uint16_t word(std::span<const uint8_t> block, size_t i) {
    // Bytes 1 and 44 make 256 + 44 = 300.
    return static_cast<uint16_t>(block[2 * i] << 8 | block[2 * i + 1]);
}
// For values kept in one byte though stored as a word; the high byte is passed over.
uint8_t low_byte(std::span<const uint8_t> block, size_t i) { return block[2 * i + 1]; }

// Reads n indices in stored order. Each is one word, so none can be above 65,535.
Result<std::vector<uint32_t>> read_permutation(WordReader& in, uint64_t n) {
    auto b = TRY(in.block(n));
    std::vector<uint32_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = word(b, i);
    return out;
}

// Reads three blocks in the order they are stored: hop bins, known positions, then pairs of mask
// and value. Each block starts where the one before ended, so the calls cannot change places.
Status read_hop_maps(const LevelGeometry& g, WordReader& in, LevelTables& t) {
    const uint64_t r = g.rows, h1 = g.symbols_per_row - 1, k = g.known_per_row;
    // A row of known_positions has kKnownSlots places, so a larger count would write past its end.
    // With a smaller one the remaining places stay 0.
    if (k > kKnownSlots)
        return fail("level " + std::to_string(g.level) + ": " + std::to_string(k) + " known symbols per row");
    // Hop bins are stored symbol by symbol, the rows of one symbol together.
    auto bins = TRY(in.block(r * h1));
    // With two rows, word 5 belongs to symbol 2 of row 1.
    for (size_t p = 0; p < h1; ++p)
        for (size_t row = 0; row < r; ++row) t.hop_bins[row][p] = low_byte(bins, p * r + row);
    auto known = TRY(in.block(r * k));
    for (size_t row = 0; row < r; ++row)
        for (size_t i = 0; i < k; ++i) t.known_positions[row][i] = static_cast<int16_t>(word(known, row * k + i));
    auto pairs = TRY(in.block(2 * r * h1));
    for (size_t row = 0; row < r; ++row)
        for (size_t p = 0; p < h1; ++p) {
            // Here the rows follow one another, unlike the hop bins, and each symbol takes two
            // words. With h1 = 10, symbol 3 of row 1 has its mask in word 26 and its value in word
            // 27.
            const size_t at = 2 * (row * h1 + p);
            t.known_mask[row][p] = low_byte(pairs, at);
            t.known_values[row][p] = low_byte(pairs, at + 1);
        }
    return {};
}

Status read_row_maps(const LevelGeometry& g, WordReader& in, LevelTables& t) {
    // The row numbers are listed first because both block sizes depend on how many there are.
    // Stored rows count from 0, and rows[j] turns that count into the number that indexes
    // row_mask.
    std::vector<uint64_t> rows;
    for (uint64_t j = g.first_row; j <= g.last_row; j += g.row_step) {
        rows.push_back(j);
        if (g.row_step == 0) break;
    }
    const uint64_t k = g.known_per_row, h1 = g.symbols_per_row - 1;
    auto positions = TRY(in.block(rows.size() * k));
    for (size_t j = 0; j < rows.size(); ++j) {
        std::vector<int16_t> row(k);
        for (size_t i = 0; i < k; ++i) row[i] = static_cast<int16_t>(word(positions, j * k + i));
        // row_positions holds only the rows in use, so its entry 0 belongs to first_row, while
        // row_mask is indexed by the row number itself.
        t.row_positions.push_back(std::move(row));
    }
    // Masks skip the first two symbols of a row, which never carry a known one.
    auto masks = TRY(in.block(rows.size() * h1));
    // The last p is h1 - 1, which lands on column h, the final one of a mask h + 1 wide.
    for (size_t j = 0; j < rows.size(); ++j)
        for (size_t p = 0; p < h1; ++p) t.row_mask[rows[j]][p + 2] = low_byte(masks, j * h1 + p);
    return {};
}

}  // namespace

// Reads the levels one after another with a single reader. The data holds no lengths, so the
// geometries alone decide where each block ends. info_first must match the data: both orders take
// up the same number of words, and the closing length check cannot tell them apart.
Result<std::vector<LevelTables>> parse_level_data(std::span<const LevelGeometry, kLevels> geometries,
                                                  std::span<const uint8_t> data, bool info_first) {
    WordReader in(data);
    std::vector<LevelTables> out;
    out.reserve(kLevels);
    for (const LevelGeometry& g : geometries) {
        // Starting from zeroed maps matters, because the readers leave the first two mask columns
        // and the rows below first_row untouched.
        LevelTables t = empty_level_tables(g);
        if (info_first) {
            t.info_perm = TRY(read_permutation(in, g.info_bits));
            t.coded_perm = TRY(read_permutation(in, g.coded_bits));
        } else {
            t.coded_perm = TRY(read_permutation(in, g.coded_bits));
            t.info_perm = TRY(read_permutation(in, g.info_bits));
        }
        if (g.family == Family::fsk) {
            TRY(read_hop_maps(g, in, t));
        } else {
            TRY(read_row_maps(g, in, t));
        }
        out.push_back(std::move(t));
    }
    // The stored data carries one word after level 17, which is not read.
    if (in.size() != in.position() + 2)
        return fail("level data: 17 levels end at " + std::to_string(in.position()) + ", the file at " +
                    std::to_string(in.size()) + " (want 2 more)");
    return out;
}

Result<std::vector<LevelTables>> parse_level_data(size_t bandwidth, std::span<const uint8_t> data, bool info_first) {
    auto geometries = TRY(level_geometries(bandwidth));
    return parse_level_data(geometries, data, info_first);
}

}  // namespace corvane::modem_dsp
